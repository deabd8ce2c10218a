#include "compiler/backend/passes/vector/vexa_passes_vector_element.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Instructions.h>

using namespace llvm;

namespace vexa {

namespace {

// Whether Index is a constant equal to Idx (zero-extended); a non-constant
// index makes Constant false.
bool indexIs(const Value *Index, uint64_t Idx, bool &Constant)
{
    const auto *C = dyn_cast<ConstantInt>(Index);
    Constant = C != nullptr;
    return C != nullptr && C->getValue().getActiveBits() <= 64 && C->getZExtValue() == Idx;
}

} // namespace

Value *vexa_inserted_element(Value *Vec, uint64_t Idx)
{
    while (auto *Insert = dyn_cast<InsertElementInst>(Vec)) {
        bool Constant;
        if (indexIs(Insert->getOperand(2), Idx, Constant))
            return Insert->getOperand(1);
        if (!Constant)
            return nullptr;
        Vec = Insert->getOperand(0);
    }
    return nullptr;
}

Value *vexa_builder_extract_element(IRBuilderBase &Builder, uint32_t Idx, Value *Vec, const Twine &Name)
{
    if (Vec == nullptr || !isa<FixedVectorType>(Vec->getType()))
        return nullptr;
    while (auto *Shuffle = dyn_cast<ShuffleVectorInst>(Vec)) {
        auto *First = dyn_cast<FixedVectorType>(Shuffle->getOperand(0)->getType());
        if (First == nullptr || Idx >= Shuffle->getShuffleMask().size())
            break;
        const int Lane = Shuffle->getMaskValue(Idx);
        if (Lane < 0)
            return UndefValue::get(First->getElementType());
        const unsigned N = First->getNumElements();
        if (unsigned(Lane) < N) {
            Vec = Shuffle->getOperand(0);
            Idx = unsigned(Lane);
        } else {
            Vec = Shuffle->getOperand(1);
            Idx = unsigned(Lane) - N;
        }
    }
    if (Value *Inserted = vexa_inserted_element(Vec, Idx))
        return Inserted;
    Constant *Index = Builder.getInt32(Idx);
    if (auto *C = dyn_cast<Constant>(Vec))
        return ConstantExpr::getExtractElement(C, Index);
    return Builder.Insert(ExtractElementInst::Create(Vec, Index), Name);
}

Value *vexa_lookup_inserted_element(const ExtractElementInst *E, Value *Vec)
{
    if (E == nullptr || Vec == nullptr)
        return nullptr;
    const auto *Index = dyn_cast<ConstantInt>(E->getIndexOperand());
    if (Index == nullptr)
        return nullptr;
    return vexa_inserted_element(Vec, Index->getValue().getLoBits(32).getZExtValue());
}

Value *vexa_forward_extracted_element(ExtractElementInst *E)
{
    return E != nullptr ? vexa_lookup_inserted_element(E, E->getVectorOperand()) : nullptr;
}

} // namespace vexa
