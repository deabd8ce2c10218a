// Target data layouts, function lists in named metadata, module stripping
// and scalar broadcasts.

#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SetVector.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/ValueHandle.h>

#include "compiler/clcc/bifl/vexa_clcc_bifl_interface.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

namespace clcc {

namespace {

struct clccp_target_layout {
    vexa::triple::ArchType arch;
    const char *layout;
};

const char clccp_layout_64[] = "e-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32";
const char clccp_layout_32[] = "e-m:e-p:32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";

const clccp_target_layout clccp_target_layouts[] = {
    {vexa::triple::drovane, clccp_layout_64},
    {vexa::triple::sylmark, clccp_layout_64},
    {vexa::triple::drovane32, clccp_layout_32},
    {vexa::triple::sylmark32, clccp_layout_32},
};

// The architecture name alone, or the triple of that architecture with the
// vbs2 object format and nothing else.
bool clccp_names_target(llvm::StringRef name, vexa::triple::ArchType arch)
{
    if (!name.consume_front(vexa::triple::getArchTypeName(arch)))
        return false;
    if (name.empty())
        return true;
    return name.consume_front("---") && name == vexa::triple::getObjectFormatTypeName(vexa::triple::VBS2);
}

// Removes a constant that only dead constants use. One that an instruction
// or a global still reaches is a real use of what it refers to, and
// destroying it would leave that user dangling.
void clccp_destroy_if_dead(llvm::Constant *constant)
{
    if (!constant->isConstantUsed())
        constant->destroyConstant();
}

// Constants that nothing reaches any longer (an erased function's or
// global's address in an expression) are not uses: they are dropped
// before asking.
bool clccp_unused(llvm::GlobalValue &value)
{
    value.removeDeadConstantUsers();
    return value.use_empty();
}

// Annotations name the functions they annotate, which would keep every one
// of them alive: the list goes, and with it the casts of the functions it
// names.
void clccp_drop_annotations(llvm::Module &module)
{
    llvm::GlobalVariable *annotations = module.getNamedGlobal("llvm.global.annotations");
    // Nothing should use the list; a module in which something does keeps
    // it rather than be left with a dangling use.
    if (annotations == nullptr || !clccp_unused(*annotations))
        return;
    llvm::SetVector<llvm::Constant *> dead;
    if (annotations->hasInitializer()) {
        const llvm::Constant *list = annotations->getInitializer();
        for (const llvm::Use &use : list->operands()) {
            auto *entry = llvm::dyn_cast<llvm::Constant>(use.get());
            if (entry == nullptr || entry->getNumOperands() == 0)
                continue;
            auto *annotated = llvm::cast<llvm::Constant>(entry->getOperand(0));
            if (!llvm::isa<llvm::Function>(annotated->stripPointerCasts()))
                continue;
            // A function that needed no cast cannot be destroyed; its entry
            // is the constant that uses it.
            dead.insert(llvm::isa<llvm::Function>(annotated) ? entry : annotated);
        }
    }
    annotations->eraseFromParent();
    // Destroying one constant destroys the dead constants that use it,
    // which may be among the others.
    llvm::SmallVector<llvm::WeakVH, 8> handles(dead.begin(), dead.end());
    for (llvm::WeakVH &handle : handles) {
        if (handle != nullptr)
            clccp_destroy_if_dead(llvm::cast<llvm::Constant>(handle));
    }
}

bool clccp_erase_unused_functions(llvm::Module &module, const llvm::GlobalValue *keep)
{
    bool changed = false;
    for (llvm::Function &function : llvm::make_early_inc_range(module.functions())) {
        if (&function != keep && clccp_unused(function)) {
            function.eraseFromParent();
            changed = true;
        }
    }
    return changed;
}

bool clccp_erase_unused_globals(llvm::Module &module, const llvm::GlobalValue *keep)
{
    const llvm::StringRef initial_image = bifl_interface_symbol_names[bifl_psv_const_init];
    bool changed = false;
    for (llvm::GlobalVariable &global : llvm::make_early_inc_range(module.globals())) {
        if (&global != keep && global.getName() != initial_image && clccp_unused(global)) {
            global.eraseFromParent();
            changed = true;
        }
    }
    return changed;
}

} // namespace

bool target_data_layout_matches(llvm::StringRef target, const llvm::DataLayout &layout)
{
    for (const clccp_target_layout &row : clccp_target_layouts) {
        if (clccp_names_target(target, row.arch))
            return llvm::DataLayout(row.layout) == layout;
    }
    return false;
}

bool is_in_named_metadata(const llvm::Module &module, const llvm::Function *function, llvm::StringRef name)
{
    const llvm::NamedMDNode *list = module.getNamedMetadata(name);
    if (list == nullptr)
        return false;
    for (const llvm::MDNode *node : list->operands()) {
        if (node->getNumOperands() == 0)
            continue;
        const auto *value = llvm::dyn_cast_or_null<llvm::ValueAsMetadata>(node->getOperand(0).get());
        if (value != nullptr && value->getValue() == function)
            return true;
    }
    return false;
}

void add_to_named_metadata(llvm::Module &module, llvm::Function *function, llvm::StringRef name)
{
    llvm::NamedMDNode *list = module.getOrInsertNamedMetadata(name);
    if (is_in_named_metadata(module, function, name))
        return;
    llvm::Metadata *operand = llvm::ValueAsMetadata::get(function);
    list->addOperand(llvm::MDNode::get(module.getContext(), operand));
}

void erase_named_metadata(llvm::Module &module, llvm::StringRef name)
{
    if (llvm::NamedMDNode *list = module.getNamedMetadata(name))
        module.eraseNamedMetadata(list);
}

void strip_module_except(llvm::Module &module, const llvm::GlobalValue *keep)
{
    clccp_drop_annotations(module);
    bool changed = true;
    while (changed) {
        changed = clccp_erase_unused_functions(module, keep);
        changed |= clccp_erase_unused_globals(module, keep);
    }
}

llvm::Value *splat_to_vector(llvm::Value *value, llvm::Type *type, llvm::Instruction *before)
{
    auto *shape = llvm::dyn_cast<llvm::VectorType>(type);
    llvm::Type *element = value->getType();
    if (shape == nullptr || element->isVectorTy() || !llvm::VectorType::isValidElementType(element))
        return value;
    const llvm::ElementCount count = shape->getElementCount();
    llvm::Type *index = llvm::Type::getInt32Ty(value->getContext());
    auto *vector = llvm::VectorType::get(element, count);
    auto *first = llvm::InsertElementInst::Create(llvm::UndefValue::get(vector), value,
                                                  llvm::ConstantInt::get(index, 0), "", before);
    llvm::Constant *mask = llvm::ConstantAggregateZero::get(llvm::VectorType::get(index, count));
    return new llvm::ShuffleVectorInst(first, llvm::UndefValue::get(vector), mask, "", before);
}

} // namespace clcc
