// The remappers' hooks and destructors, and the vector pair join.

#include "compiler/clcc/support/vexa_clcc_remappers.h"

#include <llvm/IR/Constants.h>

namespace clcc {

// Supplies the type mapping's default hooks, which answer null so that the mapping builds the type
// itself, and the overrides that swap a count of 5 for a chosen width. The vector join stands
// apart from the remappers and rewrites a value list in place.
llvm::Type *bifl_type_remapper::remap_struct(llvm::StructType *)
{
    return nullptr;
}

llvm::Type *bifl_type_remapper::hook_after_struct(llvm::Type *)
{
    return nullptr;
}

llvm::Type *bifl_type_remapper::remap_array(llvm::ArrayType *)
{
    return nullptr;
}

llvm::Type *bifl_type_remapper::remap_vector(llvm::VectorType *)
{
    return nullptr;
}

llvm::Type *bifl_type_remapper::hook_after_vector(llvm::Type *)
{
    return nullptr;
}

llvm::Type *bifl_width_remapper::remap_array(llvm::ArrayType *type)
{
    // With width 4, [5 x float] becomes [4 x float], while [3 x float] answers null.
    return type->getNumElements() == 5 ? llvm::ArrayType::get(type->getElementType(), width) : nullptr;
}

llvm::Type *bifl_width_remapper::remap_vector(llvm::VectorType *type)
{
    // A scalable vector fails this cast and so answers null.
    auto *fixed = llvm::dyn_cast<llvm::FixedVectorType>(type);
    return fixed != nullptr && fixed->getNumElements() == 5 ? llvm::FixedVectorType::get(fixed->getElementType(), width)
                                                            : nullptr;
}

// The struct list is a snapshot: identified structs the destination gains later are not in it.
bifl_struct_remapper::bifl_struct_remapper(llvm::Module &destination_module)
    : destination(destination_module), identified_structs(destination_module.getIdentifiedStructTypes())
{
}

bifl_struct_remapper::~bifl_struct_remapper() = default;

address_space_type_remapper::~address_space_type_remapper() = default;

void join_vector_pairs(llvm::IRBuilder<> &builder, llvm::SmallVectorImpl<llvm::Value *> &values)
{
    // The caller passes an even number of vectors of one type; anything
    // else is left as it is.
    auto *type = values.empty() ? nullptr : llvm::dyn_cast<llvm::FixedVectorType>(values.front()->getType());
    if (type == nullptr || values.size() % 2 != 0)
        return;
    unsigned lanes = type->getNumElements();
    llvm::SmallVector<int, 32> mask;
    // Indices from `lanes` upwards select from the second vector, so two 4-lane inputs use mask 0
    // to 7.
    for (unsigned i = 0; i < 2 * lanes; i++)
        mask.push_back(static_cast<int>(i));
    llvm::SmallVector<llvm::Value *, 16> joined;
    for (size_t j = 0; j + 1 < values.size(); j += 2)
        joined.push_back(builder.CreateShuffleVector(values[j], values[j + 1], mask));
    // The list is now half as long: a, b, c, d became ab, cd.
    values.swap(joined);
}

} // namespace clcc
