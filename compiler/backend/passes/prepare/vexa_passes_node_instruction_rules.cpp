#include "compiler/backend/passes/prepare/vexa_passes_node_rules.h"
#include "compiler/backend/passes/support/vexa_passes_lane_pairs.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace vexa {

namespace vi = intrinsic;

namespace {

bool vexaNodepConstantIndex(const Value *V, uint64_t &Index)
{
    const auto *C = dyn_cast<ConstantInt>(V);
    if (C == nullptr || C->getValue().getActiveBits() > 64)
        return false;
    Index = C->getZExtValue();
    return true;
}

// The vector v that V negates: fsub(<-0.0 splat>, v), or fneg v, LLVM's
// own form of the same negation.
Value *vexaNodepNegated(Value *V)
{
    if (auto *Neg = dyn_cast<UnaryOperator>(V))
        return Neg->getOpcode() == Instruction::FNeg ? Neg->getOperand(0) : nullptr;
    auto *Sub = dyn_cast<BinaryOperator>(V);
    if (Sub == nullptr || Sub->getOpcode() != Instruction::FSub)
        return nullptr;
    auto *Data = dyn_cast<ConstantDataVector>(Sub->getOperand(0));
    auto *Splat = Data != nullptr ? dyn_cast_or_null<ConstantFP>(Data->getSplatValue()) : nullptr;
    if (Splat == nullptr || !Splat->isZero() || !Splat->isNegative())
        return nullptr;
    return Sub->getOperand(1);
}

// V is extractelement(Source, Lane) with a constant lane.
bool vexaNodepExtractOf(Value *V, Value *&Source, uint64_t &Lane)
{
    auto *Extract = dyn_cast<ExtractElementInst>(V);
    if (Extract == nullptr || !vexaNodepConstantIndex(Extract->getIndexOperand(), Lane))
        return false;
    Source = Extract->getVectorOperand();
    return true;
}

bool vexaNodepIsTwoHalves(const Type *Ty)
{
    const auto *Vector = dyn_cast<FixedVectorType>(Ty);
    return Vector != nullptr && Vector->getNumElements() == 2 && Vector->getElementType()->isHalfTy();
}

} // namespace

Value *vexa_reextract(Value *V, ExtractElementInst *E)
{
    if (E == nullptr)
        return V;
    uint64_t Wanted;
    if (vexaNodepConstantIndex(E->getIndexOperand(), Wanted)) {
        Value *W = V;
        while (auto *Insert = dyn_cast<InsertElementInst>(W)) {
            uint64_t Index;
            if (!vexaNodepConstantIndex(Insert->getOperand(2), Index))
                break;
            if (Index == Wanted)
                return Insert->getOperand(1);
            W = Insert->getOperand(0);
        }
    }
    return IRBuilder<>(E).CreateExtractElement(V, E->getIndexOperand());
}

unsigned vexa_conversion_intrinsic_kind(intrinsic::ID Id)
{
    if (Id >= 1436 && Id <= 1443)
        return 1;
    if (Id >= 1444 && Id <= 1451)
        return 2;
    if (Id == 1429 || (Id >= 1452 && Id <= 1456) || Id == 1459 || Id == 1568 || (Id >= 1630 && Id <= 1634) ||
        (Id >= 1649 && Id <= 1653))
        return 3;
    return 0;
}

Value *vexa_node_square_negated_lane(Instruction *I)
{
    auto *Ext = dyn_cast<FPExtInst>(I->getOperand(0));
    if (Ext == nullptr || I->getOperand(1) != Ext)
        return I;
    auto *Lane = dyn_cast<ExtractElementInst>(Ext->getOperand(0));
    Value *V = Lane != nullptr ? vexaNodepNegated(Lane->getVectorOperand()) : nullptr;
    if (V == nullptr)
        return I;
    IRBuilder<> Builder(I);
    Value *Z = Builder.CreateFPExt(Builder.CreateExtractElement(V, Lane->getIndexOperand()), Ext->getType());
    Value *R = Builder.CreateFMul(Z, Z);
    if (auto *Product = dyn_cast<Instruction>(R))
        Product->copyFastMathFlags(I);
    return R;
}

Value *vexa_node_compare_pair_to_minmax(Instruction *I)
{
    auto *A = dyn_cast<FCmpInst>(I->getOperand(0));
    auto *B = dyn_cast<FCmpInst>(I->getOperand(1));
    if (A == nullptr || B == nullptr)
        return I;
    CmpInst::Predicate P = A->getPredicate();
    CmpInst::Predicate Q = B->getPredicate();
    Value *B0 = B->getOperand(0);
    Value *B1 = B->getOperand(1);
    // B is read in A's direction: as it stands when its predicate is A's
    // swapped, with its operands exchanged when it is A's own.
    if (P != CmpInst::getSwappedPredicate(Q)) {
        if (P != Q)
            return I;
        std::swap(B0, B1);
    }
    Value *Common, *First, *Second;
    if (A->getOperand(1) == B0) {
        Common = B0;
        P = CmpInst::getSwappedPredicate(P);
        First = A->getOperand(0);
        Second = B1;
    } else if (B1 == A->getOperand(0)) {
        Common = B1;
        First = A->getOperand(1);
        Second = B0;
    } else {
        return I;
    }
    Intrinsic::ID Select;
    if (P == CmpInst::FCMP_OGT || P == CmpInst::FCMP_OGE)
        Select = Intrinsic::maximum;
    else if (P == CmpInst::FCMP_OLT || P == CmpInst::FCMP_OLE)
        Select = Intrinsic::minimum;
    else
        return I;
    IRBuilder<> Builder(I);
    Function *Declaration = Intrinsic::getDeclaration(I->getModule(), Select, {First->getType()});
    return Builder.CreateFCmp(P, Common, Builder.CreateCall(Declaration, {First, Second}));
}

Value *vexa_node_widen_conversion(Instruction *I)
{
    auto *S = dyn_cast<Instruction>(I->getOperand(0));
    if (S == nullptr || S->getNumOperands() == 0)
        return I;
    Value *X = S->getOperand(0);
    if (X->getType()->getScalarSizeInBits() != 16 || S->getType()->getScalarSizeInBits() != 16 ||
        I->getType()->getScalarSizeInBits() != 32)
        return I;
    bool Signed = isa<SExtInst>(I);
    IRBuilder<> Builder(I);
    auto *Call = dyn_cast<CallInst>(S);
    if (Call != nullptr && Call->getCalledFunction() != nullptr && Call->getCalledFunction()->isIntrinsic()) {
        vi::ID Id = vexa_node_drovane_id(Call);
        unsigned Kind = vexa_conversion_intrinsic_kind(Id);
        if (!(Signed ? Kind == 1 : Kind == 2))
            return I;
        Function *Declaration = vi::getDeclaration(I->getModule(), Id, {I->getType(), X->getType()});
        return Declaration != nullptr ? Builder.CreateCall(Declaration, {X}) : static_cast<Value *>(I);
    }
    if (Signed && isa<FPToSIInst>(S))
        return Builder.CreateFPToSI(X, I->getType());
    if (!Signed && isa<FPToUIInst>(S))
        return Builder.CreateFPToUI(X, I->getType());
    return I;
}

Value *vexa_node_remove_conversion_pair(Instruction *I)
{
    auto *S = dyn_cast<Instruction>(I->getOperand(0));
    if (S == nullptr)
        return I;
    auto *E = dyn_cast<ExtractElementInst>(S);
    Value *Source = E != nullptr ? E->getVectorOperand() : S;
    auto fits = [I, E](const Value *X) {
        return E != nullptr ? X->getType()->isVectorTy() && X->getType()->getScalarType() == I->getType()
                            : X->getType() == I->getType();
    };
    if (auto *Trunc = dyn_cast<FPTruncInst>(Source))
        return fits(Trunc->getOperand(0)) ? vexa_reextract(Trunc->getOperand(0), E) : I;
    vi::ID Id = vexa_node_drovane_id(Source);
    if (Id == vi::not_intrinsic)
        return I;
    Value *Operand = cast<CallInst>(Source)->getArgOperand(0);
    if (Id >= 1452 && Id <= 1456)
        return fits(Operand) ? vexa_reextract(Operand, E) : I;
    bool FromSigned = Id >= 1630 && Id <= 1634;
    if ((FromSigned || (Id >= 1649 && Id <= 1653)) && Operand->getType()->getScalarSizeInBits() == 16 &&
        I->getType()->getScalarSizeInBits() == 32) {
        Value *Y = vexa_reextract(Operand, E);
        IRBuilder<> Builder(I);
        // A 16-bit integer is exact in float: the conversion keeps its
        // signedness.
        return FromSigned ? Builder.CreateSIToFP(Y, I->getType()) : Builder.CreateUIToFP(Y, I->getType());
    }
    return I;
}

Value *vexa_node_high_half_to_lane0(Instruction *I)
{
    auto *Ty = dyn_cast<FixedVectorType>(I->getType());
    if (Ty == nullptr || Ty->getNumElements() != 2)
        return I;
    unsigned W = Ty->getScalarSizeInBits();
    auto *Zext = dyn_cast<ZExtInst>(I->getOperand(0));
    auto *Trunc = Zext != nullptr ? dyn_cast<TruncInst>(Zext->getOperand(0)) : nullptr;
    auto *Shift = Trunc != nullptr ? dyn_cast<BinaryOperator>(Trunc->getOperand(0)) : nullptr;
    if (Shift == nullptr || (Shift->getOpcode() != Instruction::LShr && Shift->getOpcode() != Instruction::AShr) ||
        Zext->getType()->getScalarSizeInBits() != 2 * W || Trunc->getType()->getScalarSizeInBits() != W ||
        Shift->getType()->getScalarSizeInBits() != 2 * W || Shift->getType()->isVectorTy())
        return I;
    auto *Amount = dyn_cast<ConstantInt>(Shift->getOperand(1));
    if (Amount == nullptr || Amount->getValue() != W)
        return I;
    IRBuilder<> Builder(I);
    Value *V = Builder.CreateBitCast(Shift->getOperand(0), Ty);
    Value *High = Builder.CreateExtractElement(V, uint64_t(1));
    Value *R = Builder.CreateInsertElement(UndefValue::get(Ty), High, uint64_t(0));
    return Builder.CreateInsertElement(R, Constant::getNullValue(Ty->getElementType()), uint64_t(1));
}

Value *vexa_node_splat_condition(Instruction *I)
{
    auto *Select = cast<SelectInst>(I);
    auto *Ty = dyn_cast<FixedVectorType>(Select->getCondition()->getType());
    if (Ty == nullptr || Ty->getNumElements() >= 32)
        return I;
    unsigned N = Ty->getNumElements();
    BitVector Covered(N);
    Value *Scalar = nullptr;
    Value *W = Select->getCondition();
    for (unsigned K = 0; K < N; ++K) {
        auto *Insert = dyn_cast<InsertElementInst>(W);
        uint64_t Index;
        if (Insert == nullptr || !Insert->hasOneUse() || !vexaNodepConstantIndex(Insert->getOperand(2), Index) ||
            (Scalar != nullptr && Insert->getOperand(1) != Scalar))
            return I;
        Scalar = Insert->getOperand(1);
        if (Index < N)
            Covered.set(static_cast<unsigned>(Index));
        W = Insert->getOperand(0);
    }
    if (!Covered.all())
        return I;
    return IRBuilder<>(I).CreateSelect(Scalar, Select->getTrueValue(), Select->getFalseValue());
}

Value *vexa_node_simplify_extract(Instruction *I)
{
    auto *Extract = cast<ExtractElementInst>(I);
    uint64_t Lane;
    if (!vexaNodepConstantIndex(Extract->getIndexOperand(), Lane))
        return I;
    Value *V = Extract->getVectorOperand();
    if (isa<InsertElementInst>(V)) {
        while (auto *Insert = dyn_cast<InsertElementInst>(V)) {
            uint64_t Index;
            if (!vexaNodepConstantIndex(Insert->getOperand(2), Index))
                return I;
            if (Index == Lane)
                return Insert->getOperand(1);
            V = Insert->getOperand(0);
        }
        return I;
    }
    auto *Shuffle = dyn_cast<ShuffleVectorInst>(V);
    if (Shuffle == nullptr)
        return I;
    ArrayRef<int> Mask = Shuffle->getShuffleMask();
    if (Lane >= Mask.size())
        return I;
    int From = Mask[Lane];
    if (From < 0)
        return UndefValue::get(I->getType());
    unsigned Count = cast<FixedVectorType>(Shuffle->getOperand(0)->getType())->getNumElements();
    IRBuilder<> Builder(I);
    unsigned Index = static_cast<unsigned>(From);
    if (Index < Count)
        return Builder.CreateExtractElement(Shuffle->getOperand(0), Builder.getInt32(Index));
    return Builder.CreateExtractElement(Shuffle->getOperand(1), Builder.getInt32(Index - Count));
}

Value *vexa_node_expand_shuffle(Instruction *I)
{
    auto *Shuffle = cast<ShuffleVectorInst>(I);
    auto *Ty = dyn_cast<FixedVectorType>(Shuffle->getType());
    auto *OperandTy = dyn_cast<FixedVectorType>(Shuffle->getOperand(0)->getType());
    if (Ty == nullptr || OperandTy == nullptr)
        return I;
    unsigned Count = OperandTy->getNumElements();
    IRBuilder<> Builder(I);
    SmallVector<Instruction *, 16> Made;
    SmallVector<Value *, 16> Lanes[2];
    for (unsigned Side = 0; Side < 2; ++Side) {
        Value *Operand = Shuffle->getOperand(Side);
        Lanes[Side].assign(Count, nullptr);
        Value *W = Operand;
        while (auto *Insert = dyn_cast<InsertElementInst>(W)) {
            uint64_t Index;
            if (!vexaNodepConstantIndex(Insert->getOperand(2), Index) || Index >= Count)
                break;
            if (Lanes[Side][Index] == nullptr)
                Lanes[Side][Index] = Insert->getOperand(1);
            W = Insert->getOperand(0);
        }
        for (unsigned K = 0; K < Count; ++K)
            if (Lanes[Side][K] == nullptr) {
                Lanes[Side][K] = Builder.CreateExtractElement(Operand, Builder.getInt32(K));
                if (auto *New = dyn_cast<Instruction>(Lanes[Side][K]))
                    Made.push_back(New);
            }
    }
    Value *R = UndefValue::get(Ty);
    ArrayRef<int> Mask = Shuffle->getShuffleMask();
    for (unsigned K = 0; K < Mask.size(); ++K) {
        if (Mask[K] < 0)
            continue;
        unsigned From = static_cast<unsigned>(Mask[K]);
        Value *Scalar = From < Count ? Lanes[0][From] : Lanes[1][From - Count];
        if (isa<UndefValue>(Scalar))
            continue;
        R = Builder.CreateInsertElement(R, Scalar, Builder.getInt32(K));
    }
    // Only the extracts made here: the inserted scalars may still be queued.
    for (Instruction *New : Made)
        if (New->use_empty())
            New->eraseFromParent();
    return R;
}

Value *vexa_node_rebuilt_vector(Instruction *I)
{
    auto *Ty = cast<FixedVectorType>(I->getType());
    unsigned N = Ty->getNumElements();
    if (N > 16)
        return I;
    BitVector Marked(N);
    Value *Source = nullptr;
    Value *W = I;
    while (auto *Insert = dyn_cast<InsertElementInst>(W)) {
        uint64_t Index, Lane;
        Value *From;
        if (!vexaNodepConstantIndex(Insert->getOperand(2), Index) || Index >= N ||
            !vexaNodepExtractOf(Insert->getOperand(1), From, Lane) || Lane != Index ||
            (Source != nullptr && From != Source))
            return I;
        Source = From;
        Marked.set(static_cast<unsigned>(Index));
        W = Insert->getOperand(0);
    }
    if (!isa<UndefValue>(W) || Source == nullptr || Source == I || Source->getType() != Ty || !Marked.all())
        return I;
    return Source;
}

Value *vexa_node_two_lane_half(LoopInfo *Loops, Instruction *I)
{
    if (!vexaNodepIsTwoHalves(I->getType()))
        return I;
    for (const User *U : I->users())
        if (!isa<ShuffleVectorInst>(U) && !isa<ExtractElementInst>(U) && !isa<InsertElementInst>(U))
            return I;
    Value *Lane[2] = {nullptr, nullptr};
    Value *W = I;
    while (auto *Insert = dyn_cast<InsertElementInst>(W)) {
        uint64_t Index;
        if (!vexaNodepConstantIndex(Insert->getOperand(2), Index) || Index > 1)
            break;
        if (Lane[Index] == nullptr)
            Lane[Index] = Insert->getOperand(1);
        if (!Insert->getOperand(0)->hasOneUse())
            break;
        W = Insert->getOperand(0);
    }
    if (Lane[0] == nullptr || Lane[1] == nullptr)
        return I;

    // Both lanes phis of one block, fed along the loop by the lanes of one
    // two-lane vector: one vector phi.
    auto *Phi0 = dyn_cast<PHINode>(Lane[0]);
    auto *Phi1 = dyn_cast<PHINode>(Lane[1]);
    if (Phi0 != nullptr && Phi1 != nullptr && Phi0->getParent() == Phi1->getParent()) {
        Loop *L = Loops != nullptr ? Loops->getLoopFor(Phi0->getParent()) : nullptr;
        auto pairOf = [Phi0, Phi1](unsigned K) -> Value * {
            int Other = Phi1->getBasicBlockIndex(Phi0->getIncomingBlock(K));
            Value *S0, *S1;
            uint64_t L0, L1;
            if (Other < 0 || !vexaNodepExtractOf(Phi0->getIncomingValue(K), S0, L0) ||
                !vexaNodepExtractOf(Phi1->getIncomingValue(static_cast<unsigned>(Other)), S1, L1) || S0 != S1 ||
                L0 != 0 || L1 != 1 || !vexaNodepIsTwoHalves(S0->getType()))
                return nullptr;
            return S0;
        };
        bool Fits = true;
        for (unsigned K = 0, N = Phi0->getNumIncomingValues(); K < N && Fits; ++K)
            if (Phi1->getBasicBlockIndex(Phi0->getIncomingBlock(K)) < 0 ||
                ((L == nullptr || L->contains(Phi0->getIncomingBlock(K))) && pairOf(K) == nullptr))
                Fits = false;
        if (Fits) {
            PHINode *New = PHINode::Create(I->getType(), Phi0->getNumIncomingValues(), "", Phi0);
            New->setDebugLoc(Phi0->getDebugLoc());
            for (unsigned K = 0, N = Phi0->getNumIncomingValues(); K < N; ++K) {
                BasicBlock *From = Phi0->getIncomingBlock(K);
                Value *Vector = pairOf(K);
                if (Vector == nullptr) {
                    IRBuilder<> AtEnd(From->getTerminator());
                    Vector = AtEnd.CreateInsertElement(UndefValue::get(I->getType()), Phi0->getIncomingValue(K),
                                                       AtEnd.getInt32(0));
                    Vector = AtEnd.CreateInsertElement(Vector, Phi1->getIncomingValueForBlock(From), AtEnd.getInt32(1));
                }
                New->addIncoming(Vector, From);
            }
            return New;
        }
    }

    if (Lane[0] == Lane[1])
        return I;
    // Both lanes selects of the lanes of the same three vectors.
    auto *Select0 = dyn_cast<SelectInst>(Lane[0]);
    auto *Select1 = dyn_cast<SelectInst>(Lane[1]);
    if (Select0 != nullptr && Select1 != nullptr) {
        Value *Sources[2][3];
        uint64_t Lanes[2][3];
        bool Fits = true;
        SelectInst *Selects[2] = {Select0, Select1};
        for (unsigned K = 0; K < 2 && Fits; ++K)
            for (unsigned Op = 0; Op < 3 && Fits; ++Op)
                Fits = vexaNodepExtractOf(Selects[K]->getOperand(Op), Sources[K][Op], Lanes[K][Op]) &&
                       Lanes[K][Op] == Lanes[K][0];
        for (unsigned Op = 0; Op < 3 && Fits; ++Op) {
            auto *Ty = dyn_cast<FixedVectorType>(Sources[0][Op]->getType());
            Fits = Sources[0][Op] == Sources[1][Op] && Ty != nullptr && Ty->getNumElements() == 2;
        }
        if (Fits && Sources[0][1]->getType() == I->getType() && Lanes[0][0] < 2 && Lanes[1][0] < 2) {
            IRBuilder<> Builder(I);
            Value *R = Builder.CreateSelect(Sources[0][0], Sources[0][1], Sources[0][2]);
            if (Lanes[0][0] == 0 && Lanes[1][0] == 1)
                return R;
            int Mask[2] = {static_cast<int>(Lanes[0][0]), static_cast<int>(Lanes[1][0])};
            return Builder.CreateShuffleVector(R, UndefValue::get(R->getType()), Mask);
        }
    }
    if (Value *R = vexa_vectorize_swapped_fsub_pair(I, Lane[0], Lane[1]))
        return R;
    if (Value *R = vexa_vectorize_select_chain_pair(I, Lane[0], Lane[1]))
        return R;
    return I;
}

} // namespace vexa
