// Width specialisation: the library writes a width-generic built-in once,
// for 5 lanes ("Dv5_" in its name, ".v5" in the intrinsics it calls); a
// call for another width gets a copy of that body rewritten for the width,
// made inside the library module and kept there for every later link.

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <string>
#include <vector>

#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"

namespace clcc {

namespace {

// Every "Dv5_" and ".v5" of a width-5 name with the width in place of 5.
std::string clccp_name_for_width(llvm::StringRef name, uint32_t width)
{
    const std::string lanes = std::to_string(width);
    std::string out;
    size_t i = 0;
    while (i < name.size()) {
        llvm::StringRef rest = name.drop_front(i);
        if (rest.startswith("Dv5_")) {
            out += "Dv" + lanes + "_";
            i += 4;
        } else if (rest.startswith(".v5")) {
            out += ".v" + lanes;
            i += 3;
        } else {
            out += name[i++];
        }
    }
    return out;
}

bool clccp_names_width_five(llvm::StringRef name)
{
    return name.contains("Dv5_") || name.contains(".v5");
}

// A 5-lane shuffle mask for `width` lanes: a splat of one lane (the splat
// of a scalar operand) or one source's lanes in order; other masks have no
// meaning at another width and are left.
void clccp_fit_shuffle_masks(llvm::Function &function, uint32_t width)
{
    const int lanes = static_cast<int>(width);
    for (llvm::BasicBlock &block : function)
        for (llvm::Instruction &instruction : block) {
            auto *shuffle = llvm::dyn_cast<llvm::ShuffleVectorInst>(&instruction);
            if (shuffle == nullptr || shuffle->getShuffleMask().size() != 5)
                continue;
            llvm::ArrayRef<int> mask = shuffle->getShuffleMask();
            int splat = llvm::UndefMaskElem;
            bool is_splat = true, first_in_order = true, second_in_order = true;
            for (int i = 0; i < 5; i++) {
                if (mask[i] == llvm::UndefMaskElem)
                    continue;
                if (splat == llvm::UndefMaskElem)
                    splat = mask[i];
                is_splat = is_splat && mask[i] == splat;
                first_in_order = first_in_order && mask[i] == i;
                second_in_order = second_in_order && mask[i] == i + 5;
            }
            if (!is_splat && !first_in_order && !second_in_order)
                continue;
            // The second source's lanes follow the first's `width` lanes.
            if (is_splat && splat >= 5)
                splat += lanes - 5;
            llvm::SmallVector<int, 16> fitted;
            for (int i = 0; i < lanes; i++)
                fitted.push_back(is_splat ? splat : (first_in_order ? i : i + lanes));
            shuffle->setShuffleMask(fitted);
        }
}

} // namespace

uint32_t bifl_width_generic_name(llvm::StringRef name, std::string &generic)
{
    uint32_t count = 0;
    uint32_t width = 0;
    for (uint32_t j = 1; j <= 16; j++)
        if (name.contains("Dv" + std::to_string(j) + "_")) {
            count++;
            width = j;
        }
    if (count != 1)
        return 0;
    const std::string marker = "Dv" + std::to_string(width) + "_";
    generic.clear();
    size_t i = 0;
    while (i < name.size()) {
        if (name.drop_front(i).startswith(marker)) {
            generic += "Dv5_";
            i += marker.size();
        } else {
            generic += name[i++];
        }
    }
    return width;
}

void bifl_remap_typed_attributes(llvm::Function &function, llvm::ValueMapTypeRemapper &mapper)
{
    llvm::LLVMContext &context = function.getContext();
    llvm::AttributeList attributes = function.getAttributes();
    for (unsigned i = 0; i < function.arg_size(); i++)
        for (int kind = llvm::Attribute::FirstTypeAttr; kind <= llvm::Attribute::LastTypeAttr; kind++) {
            auto typed = static_cast<llvm::Attribute::AttrKind>(kind);
            llvm::Type *type = attributes.getParamAttr(i, typed).getValueAsType();
            if (type == nullptr)
                continue;
            llvm::Type *mapped = mapper.remapType(type);
            if (mapped != type)
                attributes = attributes.replaceAttributeTypeAtIndex(context, llvm::AttributeList::FirstArgIndex + i,
                                                                    typed, mapped);
        }
    function.setAttributes(attributes);
}

void bifl_clone_body(llvm::Function &into, const llvm::Function &from, llvm::ValueToValueMapTy &map,
                     llvm::CloneFunctionChangeType changes, llvm::ValueMapTypeRemapper &mapper)
{
    if (into.arg_size() != from.arg_size())
        return;
    auto argument = into.arg_begin();
    for (const llvm::Argument &source : from.args()) {
        argument->setName(source.getName());
        map[&source] = &*argument++;
    }
    llvm::SmallVector<llvm::ReturnInst *, 8> returns;
    llvm::CloneFunctionInto(&into, &from, map, changes, returns, "", nullptr, &mapper);
    bifl_remap_typed_attributes(into, mapper);
}

llvm::Function *bifl_specialise_width(llvm::StringRef name, llvm::Module &library)
{
    llvm::Function *function = library.getFunction(name);
    if (function == nullptr)
        return nullptr;
    // A body, or one still in the bitcode: made by an earlier link.
    if (!function->isDeclaration())
        return function;
    std::string generic_name;
    uint32_t width = bifl_width_generic_name(name, generic_name);
    // Width 5 is the generic function itself, which has no body here.
    if (width == 0 || width == 5)
        return nullptr;
    llvm::Function *generic = library.getFunction(generic_name);
    if (generic == nullptr)
        return nullptr;
    if (llvm::Error error = generic->materialize()) {
        llvm::consumeError(std::move(error));
        return nullptr;
    }
    if (generic->isDeclaration() || generic->arg_size() != function->arg_size())
        return nullptr;

    bifl_width_remapper mapper(width);
    llvm::ValueToValueMapTy map(128);
    std::vector<std::string> callees;
    for (llvm::BasicBlock &block : *generic)
        for (llvm::Instruction &instruction : block)
            for (llvm::Value *operand : instruction.operand_values()) {
                if (map.count(operand) != 0)
                    continue;
                if (auto *callee = llvm::dyn_cast<llvm::Function>(operand)) {
                    if (!clccp_names_width_five(callee->getName()))
                        continue;
                    std::string callee_name = clccp_name_for_width(callee->getName(), width);
                    llvm::Function *target = library.getFunction(callee_name);
                    if (target == nullptr) {
                        // External until it has a body: an intrinsic never
                        // gets one, and a declaration cannot be linkonce_odr.
                        target = llvm::Function::Create(mapper.remap_function_type(callee->getFunctionType()),
                                                        llvm::GlobalValue::ExternalLinkage, callee_name, &library);
                        target->copyAttributesFrom(callee);
                    }
                    map[callee] = target;
                    callees.push_back(callee_name);
                    continue;
                }
                auto *constant = llvm::dyn_cast<llvm::Constant>(operand);
                auto *vector =
                    constant != nullptr ? llvm::dyn_cast<llvm::FixedVectorType>(constant->getType()) : nullptr;
                if (vector == nullptr || vector->getNumElements() != 5)
                    continue;
                llvm::Type *wide = llvm::FixedVectorType::get(vector->getElementType(), width);
                if (llvm::isa<llvm::UndefValue>(constant))
                    map[constant] = llvm::UndefValue::get(wide);
                else if (llvm::isa<llvm::ConstantAggregateZero>(constant))
                    map[constant] = llvm::ConstantAggregateZero::get(wide);
                else if (llvm::Constant *lane = constant->getSplatValue())
                    map[constant] = llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(width), lane);
                else
                    // Not rewritten: copied as it is (LLVM's mapper cannot
                    // give such a constant another type).
                    map[constant] = constant;
            }

    bifl_clone_body(*function, *generic, map, llvm::CloneFunctionChangeType::GlobalChanges, mapper);
    clccp_fit_shuffle_masks(*function, width);
    // Kept in the library for every later link.
    function->setLinkage(llvm::GlobalValue::LinkOnceODRLinkage);
    noop_value_hook(function);
    // The width-specific callees get their bodies once this one has its
    // own, so that a callee reached again finds it made.
    for (const std::string &callee : callees)
        bifl_specialise_width(callee, library);
    return function;
}

} // namespace clcc
