// The gathering of a program's global-space variables into the one block
// the runtime allocates for them.

#include "compiler/clcc/bifl/vexa_clcc_bifl_psv.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/GlobalVariable.h>

#include <vector>

namespace clcc {

namespace {

// Rewrites a module so that uses of its defined global-space variables become member addresses
// inside a single struct, and emits a constant image of their starting values. Control enters
// through the pass's run method, and handle_program_scope_variables then works in a fixed order:
// decide on folding, pick the members, build the block, clean up after a fold. The old-to-new map
// filled by the fold is shared by the later steps, which use it to tell replaced globals from live
// ones. The type walk drives the folding decision, while the sweep and the dead-constant collector
// serve only the cleanup.
const unsigned clccp_global_space = 1;
const unsigned clccp_constant_space = 2;
const unsigned clccp_generic_space = 4;
const char clccp_block_pointer_name[] = "__bifl_psv_struct_ptr";
const char clccp_block_image_name[] = "__bifl_psv_const_init";

// Depth-first walk that stops at the first hit. A type met again is either still being walked or
// has already come out false, so answering false loses nothing, and it ends the recursion for a
// struct that points at itself.
bool clccp_mentions(llvm::Type *type, unsigned space, llvm::SmallPtrSetImpl<llvm::Type *> &seen)
{
    if (!seen.insert(type).second)
        return false;
    if (auto *pointer = llvm::dyn_cast<llvm::PointerType>(type)) {
        if (pointer->getAddressSpace() == space)
            return true;
        // An opaque pointer has no pointee to follow, so only its own address space counts.
        return !pointer->isOpaque() && clccp_mentions(pointer->getNonOpaquePointerElementType(), space, seen);
    }
    if (auto *array = llvm::dyn_cast<llvm::ArrayType>(type))
        return clccp_mentions(array->getElementType(), space, seen);
    if (auto *structure = llvm::dyn_cast<llvm::StructType>(type))
        for (llvm::Type *member : structure->elements())
            if (clccp_mentions(member, space, seen))
                return true;
    return false;
}

// Pointers to functions and to the generic block literal are not data the
// block can hold.
bool clccp_passed_over(const llvm::GlobalVariable &global)
{
    auto *pointer = llvm::dyn_cast<llvm::PointerType>(global.getValueType());
    if (pointer == nullptr || pointer->isOpaque())
        return false;
    llvm::Type *pointee = pointer->getNonOpaquePointerElementType();
    if (pointee->isFunctionTy())
        return true;
    auto *structure = llvm::dyn_cast<llvm::StructType>(pointee);
    // hasName comes first because getName must not be called on a literal struct.
    return structure != nullptr && structure->hasName() &&
           structure->getName() == "struct.__opencl_block_literal_generic";
}

// A new global under `name`; one the module has already (a library
// declaration of the interface symbol) hands its uses and name over.
void clccp_take_over(llvm::GlobalVariable *made, llvm::Module &module, llvm::StringRef name)
{
    llvm::GlobalVariable *existing = module.getGlobalVariable(name, true);
    if (existing != nullptr && existing != made) {
        // The name moves before the old global is erased, so the symbol keeps its exact spelling;
        // setting it while the old one still held it would make LLVM add a suffix. The cast on the
        // next line is needed because the old declaration may have another type or address space,
        // and replaceAllUsesWith demands equal types.
        made->takeName(existing);
        existing->replaceAllUsesWith(llvm::ConstantExpr::getPointerBitCastOrAddrSpaceCast(made, existing->getType()));
        existing->eraseFromParent();
    } else {
        made->setName(name);
    }
}

// Repeated until nothing more goes: use-free constant expressions above
// the values, and (for variables) the use-free values themselves.
template <typename Value> void clccp_sweep(llvm::ArrayRef<Value *> values, bool erase_unused)
{
    // Marks erased entries by index, since their pointers must not be touched in later rounds.
    std::vector<bool> gone(values.size(), false);
    for (bool changed = true; changed;) {
        changed = false;
        // Dead constants are only collected during the walk and destroyed after it, because
        // destroying one changes the user lists being iterated. The set also keeps a constant
        // reached by two paths from being destroyed twice.
        llvm::SmallPtrSet<llvm::Constant *, 16> dead_constants;
        std::vector<size_t> dead_values;
        for (size_t i = 0; i < values.size(); i++) {
            if (gone[i])
                continue;
            Value *value = values[i];
            if (value->use_empty()) {
                if (erase_unused)
                    dead_values.push_back(i);
                continue;
            }
            for (llvm::User *user : value->users())
                if (auto *expression = llvm::dyn_cast<llvm::ConstantExpr>(user))
                    changed |= collect_dead_constant_users(expression, dead_constants);
        }
        for (llvm::Constant *constant : dead_constants)
            constant->destroyConstant();
        for (size_t i : dead_values) {
            values[i]->eraseFromParent();
            gone[i] = true;
            // Erasing a variable drops its initializer's references, which can free another value,
            // so another round is due. For a variable used only by a cast that is used only by an
            // unused GEP, round one destroys the GEP, round two the cast, round three erases the
            // variable and round four finds nothing.
            changed = true;
        }
    }
}

} // namespace

bool type_mentions_address_space(llvm::Type *type, unsigned address_space)
{
    llvm::SmallPtrSet<llvm::Type *, 16> seen;
    return clccp_mentions(type, address_space, seen);
}

// Only the use-free ends of each chain are collected; a constant above them becomes use-free once
// the caller has destroyed those, hence the repeated calls from clccp_sweep. Instruction users are
// ignored, so a constant that code still uses is not collected.
bool collect_dead_constant_users(llvm::Constant *constant, llvm::SmallPtrSetImpl<llvm::Constant *> &dead)
{
    if (constant->use_empty()) {
        dead.insert(constant);
        return true;
    }
    bool found = false;
    for (llvm::User *user : constant->users()) {
        auto *inner = llvm::dyn_cast<llvm::Constant>(user);
        if (inner != nullptr && !llvm::isa<llvm::GlobalValue>(inner))
            found |= collect_dead_constant_users(inner, dead);
    }
    return found;
}

bool handle_program_scope_variables(llvm::Module &module)
{
    llvm::ValueToValueMapTy map;
    llvm::SmallVector<llvm::Function *, 16> replaced;
    bool folded = false;
    for (llvm::GlobalVariable &global : module.globals()) {
        unsigned space = global.getAddressSpace();
        // The value type is what matters, not the variable's own space alone: a global-space
        // variable holding an i32 addrspace(2)* triggers the fold, a constant-space array of plain
        // integers does not.
        if ((space == clccp_global_space && type_mentions_address_space(global.getValueType(), clccp_constant_space)) ||
            (space == clccp_constant_space &&
             type_mentions_address_space(global.getValueType(), clccp_generic_space))) {
            fold_constant_address_space(module, map, replaced);
            folded = true;
            // One fold covers the whole module, and it adds globals to the list being walked, so
            // the loop must not go on.
            break;
        }
    }

    bool changed = folded;
    std::vector<llvm::GlobalVariable *> gathered;
    llvm::SmallVector<llvm::Type *, 16> members;
    // After a fold the module lists old and new globals side by side. The old ones are keys of the
    // map and are skipped, so a variable does not enter the block twice.
    for (llvm::GlobalVariable &global : module.globals()) {
        if (clccp_passed_over(global))
            continue;
        // A prefix test, so suffixed names such as "__block_literal_global.1" match too.
        if (global.getName().startswith("__block_literal_global")) {
            if (!global.use_empty()) {
                global.replaceAllUsesWith(llvm::ConstantPointerNull::get(global.getType()));
                changed = true;
            }
            continue;
        }
        // Declarations (weak ones too) have no storage here to move into
        // the block; globals already under the block's own names are taken
        // over by the block below, not made members of it.
        if (global.getAddressSpace() != clccp_global_space || map.count(&global) != 0 || global.isDeclaration() ||
            global.getName() == clccp_block_pointer_name || global.getName() == clccp_block_image_name)
            continue;
        // Both lists grow together: index i names the same variable in the struct type, in the
        // member address and in the image.
        gathered.push_back(&global);
        members.push_back(global.getValueType());
    }

    if (!gathered.empty()) {
        llvm::LLVMContext &context = module.getContext();
        llvm::StructType *block = llvm::StructType::create(context, members);
        // Without an initializer this is only a declaration. It is created unnamed so that
        // clccp_take_over can settle the name.
        auto *pointer = new llvm::GlobalVariable(module, block, false, llvm::GlobalValue::ExternalLinkage, nullptr, "",
                                                 nullptr, llvm::GlobalValue::NotThreadLocal, clccp_global_space, false);
        clccp_take_over(pointer, module, clccp_block_pointer_name);
        llvm::Type *i32 = llvm::Type::getInt32Ty(context);
        for (size_t i = 0; i < gathered.size(); i++) {
            // The leading 0 stays at the block itself and the second index picks the member, so
            // the third variable becomes {0, 2}. The result has the variable's own pointer type,
            // as the replacement requires.
            llvm::Constant *indices[] = {llvm::ConstantInt::get(i32, 0), llvm::ConstantInt::get(i32, i)};
            gathered[i]->replaceAllUsesWith(llvm::ConstantExpr::getGetElementPtr(block, pointer, indices, false));
        }
        block->setName("__bifl_psv_struct");
        llvm::SmallVector<llvm::Constant *, 16> image;
        // Initializers are read only after all uses have been replaced, so one that held another
        // gathered variable's address now holds that member's address in the block.
        for (llvm::GlobalVariable *global : gathered)
            // A variable without a value starts as zero.
            image.push_back(global->hasInitializer() ? global->getInitializer()
                                                     : llvm::Constant::getNullValue(global->getValueType()));
        auto *initial = new llvm::GlobalVariable(module, block, true, llvm::GlobalValue::ExternalLinkage,
                                                 llvm::ConstantStruct::get(block, image), "", nullptr,
                                                 llvm::GlobalValue::NotThreadLocal, 0, false);
        clccp_take_over(initial, module, clccp_block_image_name);
        changed = true;
    }

    if (folded) {
        // What the folding left behind: the old globals, once nothing uses
        // them, and the old functions.
        std::vector<llvm::GlobalVariable *> old_globals;
        // Copied into a list first, because the sweep erases globals from the module while it
        // works.
        for (llvm::GlobalVariable &global : module.globals())
            if (map.count(&global) != 0)
                old_globals.push_back(&global);
        // Variables go before functions, since erasing a variable can drop the last reference to
        // an old function.
        clccp_sweep<llvm::GlobalVariable>(old_globals, true);
        clccp_sweep<llvm::Function>(replaced, false);
        for (llvm::Function *function : replaced) {
            if (!function->use_empty()) {
                auto found = map.find(function);
                // An old function still in use but without a replacement stays, as erasing it
                // would leave its users dangling.
                if (found == map.end() || found->second == nullptr)
                    continue;
                // The new function's type can differ in its pointer address spaces, so remaining
                // users get it cast to the old type.
                function->replaceAllUsesWith(llvm::ConstantExpr::getPointerBitCastOrAddrSpaceCast(
                    llvm::cast<llvm::Constant>(found->second), function->getType()));
            }
            function->eraseFromParent();
        }
    }
    return changed;
}

llvm::PreservedAnalyses HandleProgramScopeVariablesPass::run(llvm::Module &module, llvm::ModuleAnalysisManager &)
{
    return handle_program_scope_variables(module) ? llvm::PreservedAnalyses::none() : llvm::PreservedAnalyses::all();
}

} // namespace clcc
