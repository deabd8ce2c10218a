// The two-lane rebuilds of the node rules: a two-lane vector whose lanes
// are scalar computations of the same shape, one per lane, becomes the
// same computation done once on two-lane vectors.

#include "compiler/backend/passes/support/vexa_passes_lane_pairs.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>

using namespace llvm;

namespace vexa {

namespace {

bool isTwoLanes(const Value *V)
{
    auto *VT = dyn_cast<FixedVectorType>(V->getType());
    return VT != nullptr && VT->getNumElements() == 2;
}

// V is extractelement(Vector, Lane) at exactly that constant lane.
bool extractAt(Value *V, uint64_t Lane, Value *&Vector)
{
    auto *Extract = dyn_cast<ExtractElementInst>(V);
    auto *Index = Extract != nullptr ? dyn_cast<ConstantInt>(Extract->getIndexOperand()) : nullptr;
    if (Index == nullptr || !Index->equalsInt(Lane))
        return false;
    Vector = Extract->getVectorOperand();
    return true;
}

// V spreads lane K of the two-lane vector X over both lanes: a shuffle of X
// alone by (K, K), or two inserts of extractelement(X, K) at lanes 0 and 1.
bool splatOfLane(Value *V, uint64_t K, Value *&X)
{
    if (auto *Shuffle = dyn_cast<ShuffleVectorInst>(V)) {
        ArrayRef<int> Mask = Shuffle->getShuffleMask();
        X = Shuffle->getOperand(0);
        return isa<UndefValue>(Shuffle->getOperand(1)) && isTwoLanes(X) && Mask.size() == 2 && Mask[0] == int(K) &&
               Mask[1] == int(K);
    }
    auto *Outer = dyn_cast<InsertElementInst>(V);
    auto *Inner = Outer != nullptr ? dyn_cast<InsertElementInst>(Outer->getOperand(0)) : nullptr;
    if (Inner == nullptr || !isa<UndefValue>(Inner->getOperand(0)) || Inner->getOperand(1) != Outer->getOperand(1))
        return false;
    auto *D = dyn_cast<ConstantInt>(Inner->getOperand(2));
    auto *E = dyn_cast<ConstantInt>(Outer->getOperand(2));
    if (D == nullptr || E == nullptr || !((D->isZero() && E->isOne()) || (D->isOne() && E->isZero())))
        return false;
    return extractAt(Outer->getOperand(1), K, X) && isTwoLanes(X);
}

// One lane of a select chain: what it compares and selects.
struct ChainLane {
    FCmpInst *Compare = nullptr;
    Value *T = nullptr;
    Value *F = nullptr;
    Value *X = nullptr;
    Constant *A = nullptr;
    Constant *B = nullptr;
    Constant *K = nullptr;
};

// V = select(C[0], T[Lane], select(C[1], F[Lane], K)) with C = fcmp(splat
// of X[Lane], <A, B>) of two half lanes.
bool matchChainLane(Value *V, uint64_t Lane, ChainLane &Out)
{
    auto *Outer = dyn_cast<SelectInst>(V);
    auto *Inner = Outer != nullptr ? dyn_cast<SelectInst>(Outer->getFalseValue()) : nullptr;
    if (Inner == nullptr)
        return false;
    Value *C0, *C1;
    if (!extractAt(Outer->getCondition(), 0, C0) || !extractAt(Inner->getCondition(), 1, C1) || C0 != C1 ||
        !extractAt(Outer->getTrueValue(), Lane, Out.T) || !extractAt(Inner->getTrueValue(), Lane, Out.F) ||
        !isTwoLanes(Out.T) || !isTwoLanes(Out.F))
        return false;
    Out.Compare = dyn_cast<FCmpInst>(C0);
    Out.K = dyn_cast<Constant>(Inner->getFalseValue());
    if (Out.Compare == nullptr || Out.K == nullptr || !splatOfLane(Out.Compare->getOperand(0), Lane, Out.X))
        return false;
    auto *Thresholds = dyn_cast<ConstantDataVector>(Out.Compare->getOperand(1));
    if (Thresholds == nullptr || !Thresholds->getElementType()->isHalfTy() || Thresholds->getNumElements() != 2)
        return false;
    Out.A = Thresholds->getElementAsConstant(0);
    Out.B = Thresholds->getElementAsConstant(1);
    return true;
}

Constant *splat2(Constant *C)
{
    return ConstantVector::getSplat(ElementCount::getFixed(2), C);
}

} // namespace

Value *vexa_vectorize_swapped_fsub_pair(Instruction *I, Value *V0, Value *V1)
{
    auto *Sub0 = dyn_cast<BinaryOperator>(V0);
    auto *Sub1 = dyn_cast<BinaryOperator>(V1);
    if (Sub0 == nullptr || Sub1 == nullptr || Sub0->getOpcode() != Instruction::FSub ||
        Sub1->getOpcode() != Instruction::FSub)
        return nullptr;
    Value *A = Sub0->getOperand(0);
    Value *B = Sub0->getOperand(1);
    auto *VT = dyn_cast<FixedVectorType>(I->getType());
    if (Sub1->getOperand(0) != B || Sub1->getOperand(1) != A || VT == nullptr || VT->getNumElements() != 2 ||
        VT->getElementType() != A->getType())
        return nullptr;
    IRBuilder<> Builder(I);
    Value *V = Builder.CreateInsertElement(UndefValue::get(VT), A, Builder.getInt32(0));
    V = Builder.CreateInsertElement(V, B, Builder.getInt32(1));
    Value *W = Builder.CreateShuffleVector(V, UndefValue::get(VT), ArrayRef<int>{1, 0});
    return Builder.CreateFSubFMF(V, W, Sub0);
}

Value *vexa_vectorize_select_chain_pair(Instruction *I, Value *V0, Value *V1)
{
    ChainLane L0, L1;
    if (!matchChainLane(V0, 0, L0) || !matchChainLane(V1, 1, L1))
        return nullptr;
    if (L0.T != L1.T || L0.F != L1.F || L0.X != L1.X || L0.A != L1.A || L0.B != L1.B || L0.K != L1.K ||
        L0.Compare->getPredicate() != L1.Compare->getPredicate())
        return nullptr;
    // The chain's result takes I's place: it must be of I's type.
    if (L0.T->getType() != I->getType() || L0.F->getType() != I->getType() ||
        L0.K->getType() != cast<VectorType>(I->getType())->getElementType())
        return nullptr;
    const CmpInst::Predicate P = L0.Compare->getPredicate();
    IRBuilder<> Builder(I);
    Value *Inner = Builder.CreateFCmp(P, L0.X, splat2(L0.B));
    Value *Outer = Builder.CreateFCmp(P, L0.X, splat2(L0.A));
    Value *S = Builder.CreateSelect(Inner, L0.F, splat2(L0.K));
    return Builder.CreateSelect(Outer, L0.T, S);
}

} // namespace vexa
