#include "compiler/backend/passes/prepare/vexa_passes_node_rules.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_memop_metadata.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/LoopInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

using namespace llvm;

namespace vexa {

namespace vi = intrinsic;

namespace {

// A floating-point constant, a vector one by its splat value.
ConstantFP *vexaNodepConstantFactor(Value *V)
{
    auto *C = dyn_cast<Constant>(V);
    if (C != nullptr && C->getType()->isVectorTy())
        C = C->getSplatValue();
    return dyn_cast_or_null<ConstantFP>(C);
}

bool vexaNodepIsFPExt(const Value *V)
{
    return Operator::getOpcode(V) == Instruction::FPExt;
}

// The fraction a conversion drops: the open bounds (Lo, Hi) of an addend
// that cannot change the converted integer; false for a kind without the
// fold.
bool vexaNodepFractionBounds(const Instruction *I, float &Lo, float &Hi)
{
    if (isa<FPToUIInst>(I)) {
        Lo = 0.0f;
        Hi = 1.0f;
        return true;
    }
    switch (vexa_node_drovane_id(I)) {
    case 1436:
    case 1437:
    case 1444:
    case 1445:
    case 1448:
        Lo = 0.0f;
        Hi = 1.0f;
        return true;
    case 1438:
    case 1439:
    case 1446:
    case 1447:
        Lo = -0.5f;
        Hi = 0.5f;
        return true;
    case 1442:
    case 1443:
    case 1450:
    case 1451:
        Lo = -1.0f;
        Hi = 0.0f;
        return true;
    default:
        return false;
    }
}

Type *vexaNodepWithScalar(Type *Shape, Type *Scalar)
{
    if (auto *Vector = dyn_cast<FixedVectorType>(Shape))
        return FixedVectorType::get(Scalar, Vector->getNumElements());
    return Scalar;
}

// The lanes of a vector load its users read, and the lowest and highest of
// them; false for a load of no fixed vector or offset, or one no lane of
// which is read.
bool vexaNodepDemandedSpan(CallInst *I, BitVector &Demanded, int &Lo, int &Hi)
{
    auto *Ty = dyn_cast<FixedVectorType>(I->getType());
    if (Ty == nullptr || I->arg_size() < 2)
        return false;
    Demanded.resize(Ty->getNumElements());
    vexa_demanded_vector_elements(I, Demanded);
    if (Demanded.none())
        return false;
    Lo = Demanded.find_first();
    Hi = Demanded.find_last();
    return true;
}

} // namespace

intrinsic::ID vexa_node_drovane_id(const Value *V)
{
    const auto *Call = dyn_cast_or_null<CallInst>(V);
    const Function *Callee = Call != nullptr ? Call->getCalledFunction() : nullptr;
    return Callee != nullptr ? vi::lookupIntrinsicID(Callee->getName()) : vi::not_intrinsic;
}

Value *vexa_fold_integer_fraction(Instruction *I, float Lo, float Hi)
{
    auto *Add = dyn_cast<BinaryOperator>(I->getOperand(0));
    if (Add == nullptr || Add->getOpcode() != Instruction::FAdd)
        return I;
    auto *C = dyn_cast<ConstantFP>(Add->getOperand(1));
    if (C == nullptr || !(C->getType()->isHalfTy() || C->getType()->isFloatTy()))
        return I;
    float Value = vexa_apfloat_to_float(C);
    if (!C->isZero() && !(Lo < Value && Value < Hi))
        return I;
    auto *Convert = dyn_cast<CastInst>(Add->getOperand(0));
    if (Convert == nullptr ||
        (Convert->getOpcode() != Instruction::UIToFP && Convert->getOpcode() != Instruction::SIToFP))
        return I;
    llvm::Value *X = Convert->getOperand(0);
    unsigned XWidth = X->getType()->getScalarSizeInBits();
    if (XWidth >= Convert->getType()->getScalarSizeInBits())
        return I;
    unsigned Width = I->getType()->getScalarSizeInBits();
    if (XWidth == Width)
        return X;
    if (XWidth > Width)
        return I;
    IRBuilder<> Builder(I);
    return Convert->getOpcode() == Instruction::UIToFP ? Builder.CreateZExt(X, I->getType())
                                                       : Builder.CreateSExt(X, I->getType());
}

Value *vexa_simplify_float_to_int(const bool *RelaxedPrecision, Instruction *I)
{
    float Lo, Hi;
    if (vexaNodepFractionBounds(I, Lo, Hi)) {
        Value *Folded = vexa_fold_integer_fraction(I, Lo, Hi);
        if (Folded != I)
            return Folded;
    }
    if (RelaxedPrecision == nullptr || !*RelaxedPrecision)
        return I;
    auto *Trunc = dyn_cast<FPTruncInst>(I->getOperand(0));
    if (Trunc == nullptr || Trunc->getType()->getScalarSizeInBits() != 16 || I->getType()->getScalarSizeInBits() != 32)
        return I;
    Value *X = Trunc->getOperand(0);
    if (X->getType()->getScalarSizeInBits() != 32)
        return I;
    IRBuilder<> Builder(I);
    if (vi::ID Id = vexa_node_drovane_id(I)) {
        Function *Declaration = vi::getDeclaration(I->getModule(), Id, {I->getType(), X->getType()});
        return Declaration != nullptr ? Builder.CreateCall(Declaration, {X}) : static_cast<Value *>(I);
    }
    if (isa<FPToSIInst>(I))
        return Builder.CreateFPToSI(X, I->getType());
    if (isa<FPToUIInst>(I))
        return Builder.CreateFPToUI(X, I->getType());
    return I;
}

Value *vexa_simplify_half_conversion(LoopInfo *Loops, Instruction *I)
{
    vi::ID Id = vexa_node_drovane_id(I);
    Value *Operand = I->getOperand(0);
    Type *Half = Type::getHalfTy(I->getContext());
    auto *P = dyn_cast<PHINode>(Operand);
    if (I->getType()->isHalfTy() && P != nullptr) {
        Loop *L = Loops != nullptr ? Loops->getLoopFor(P->getParent()) : nullptr;
        bool Truncates = isa<FPTruncInst>(I) || Id == 1454;
        bool Fits = true;
        for (unsigned K = 0, N = P->getNumIncomingValues(); K < N && Fits; ++K) {
            Value *In = P->getIncomingValue(K);
            // An extension of anything but half could not feed a half phi.
            if (L == nullptr || L->contains(P->getIncomingBlock(K)))
                Fits = vexaNodepIsFPExt(In) && cast<User>(In)->getOperand(0)->getType()->isHalfTy();
        }
        Function *Declaration = nullptr;
        if (Fits && !Truncates) {
            Declaration = vi::getDeclaration(I->getModule(), Id, {Half, P->getType()});
            Fits = Declaration != nullptr;
        }
        if (Fits) {
            IRBuilder<> Builder(P);
            PHINode *New = Builder.CreatePHI(Half, P->getNumOperands());
            New->setDebugLoc(P->getDebugLoc());
            for (unsigned K = 0, N = P->getNumIncomingValues(); K < N; ++K) {
                Value *In = P->getIncomingValue(K);
                BasicBlock *From = P->getIncomingBlock(K);
                if (vexaNodepIsFPExt(In) && cast<User>(In)->getOperand(0)->getType()->isHalfTy()) {
                    New->addIncoming(cast<User>(In)->getOperand(0), From);
                    continue;
                }
                IRBuilder<> AtEnd(From->getTerminator());
                Value *Converted = Truncates ? AtEnd.CreateFPTrunc(In, Half) : AtEnd.CreateCall(Declaration, {In});
                New->addIncoming(Converted, From);
            }
            return New;
        }
    }
    if (vexaNodepIsFPExt(Operand) && cast<User>(Operand)->getOperand(0)->getType() == I->getType())
        return cast<User>(Operand)->getOperand(0);
    if (Id == 1454)
        return IRBuilder<>(I).CreateFPTrunc(Operand, I->getType());
    return I;
}

bool vexa_users_extend_to_f32(Value *V)
{
    for (User *U : V->users()) {
        if (isa<ExtractElementInst>(U) || isa<ShuffleVectorInst>(U)) {
            if (!vexa_users_extend_to_f32(U))
                return false;
            continue;
        }
        if (!isa<FPExtInst>(U) || U->getType()->getScalarSizeInBits() != 32)
            return false;
    }
    return true;
}

Value *vexa_node_fold_multiply_add(CallInst *I)
{
    bool Fma = vexa_node_drovane_id(I) == vi::not_intrinsic;
    if (!isa<FPMathOperator>(I) || I->arg_size() < 2)
        return I;
    FastMathFlags Flags = I->getFastMathFlags();
    Value *X = I->getArgOperand(0);
    Value *KOperand = I->getArgOperand(1);
    if (!isa<Constant>(KOperand) && isa<Constant>(X))
        std::swap(X, KOperand);
    ConstantFP *K = isa<Constant>(KOperand) ? vexaNodepConstantFactor(KOperand) : nullptr;
    IRBuilder<> Builder(I);
    Builder.setFastMathFlags(Flags);
    if (K != nullptr) {
        if (K->isZero()) {
            if (Fma && Flags.noSignedZeros() && Flags.noNaNs())
                return I->getArgOperand(2);
            if (!Fma && Flags.noSignedZeros())
                return Constant::getNullValue(I->getType());
        } else if (K->isExactlyValue(1.0)) {
            return Fma ? Builder.CreateFAdd(X, I->getArgOperand(2)) : X;
        } else if (K->isExactlyValue(-1.0)) {
            Value *Negated = Builder.CreateFNeg(X);
            return Fma ? Builder.CreateFAdd(Negated, I->getArgOperand(2)) : Negated;
        }
    }
    if (Fma && Flags.noSignedZeros()) {
        ConstantFP *Addend = vexaNodepConstantFactor(I->getArgOperand(2));
        if (Addend != nullptr && Addend->isZero())
            return Builder.CreateFMul(I->getArgOperand(0), I->getArgOperand(1));
    }
    return I;
}

Value *vexa_node_widen_half_load(CallInst *I)
{
    auto *FlagWord = I->arg_size() >= 3 ? dyn_cast<ConstantInt>(I->getArgOperand(2)) : nullptr;
    if (I->getType()->getScalarSizeInBits() != 16 || FlagWord == nullptr || !vexa_users_extend_to_f32(I))
        return I;
    Type *Wide = vexaNodepWithScalar(I->getType(), Type::getFloatTy(I->getContext()));
    Function *Declaration = vi::getDeclaration(I->getModule(), vexa_node_drovane_id(I), {Wide});
    if (Declaration == nullptr)
        return I;
    uint64_t Word = (FlagWord->getZExtValue() & 0xFFFFFFFFu) | (1u << 24);
    IRBuilder<> Builder(I);
    CallInst *New = Builder.CreateCall(
        Declaration, {I->getArgOperand(0), I->getArgOperand(1), ConstantInt::get(FlagWord->getType(), Word)});
    vexa_copy_memop_metadata(New, I);
    if (isa<FPMathOperator>(I) && isa<FPMathOperator>(New))
        New->copyFastMathFlags(I);
    return Builder.CreateFPTrunc(New, I->getType());
}

Value *vexa_node_distribute_variant_select(CallInst *I)
{
    if (I->arg_size() < 3)
        return I;
    // Any value but a selection call (an argument, a constant, another
    // instruction) leaves I alone.
    vi::ID SelectId = vexa_node_drovane_id(I->getArgOperand(2));
    if (SelectId != 1656 && SelectId != 1657)
        return I;
    auto *Select = cast<CallInst>(I->getArgOperand(2));
    // Only the declaration check holds a selection to its three operands of
    // the types the calls built here take.
    if (Select->arg_size() < 3)
        return I;
    Type *Side = I->getArgOperand(2)->getType();
    Function *Declaration = vi::getDeclaration(I->getModule(), SelectId, {I->getType()});
    if (Declaration == nullptr || Select->getArgOperand(0)->getType() != Side ||
        Select->getArgOperand(1)->getType() != Side ||
        Declaration->getFunctionType()->getParamType(2) != Select->getArgOperand(2)->getType())
        return I;
    IRBuilder<> Builder(I);
    SmallVector<Value *, 4> Args(I->args());
    Args[2] = Select->getArgOperand(0);
    Value *A0 = Builder.CreateCall(I->getFunctionType(), I->getCalledOperand(), Args);
    Args[2] = Select->getArgOperand(1);
    Value *A1 = Builder.CreateCall(I->getFunctionType(), I->getCalledOperand(), Args);
    return Builder.CreateCall(Declaration, {A0, A1, Select->getArgOperand(2)});
}

Value *vexa_node_convert_extended_integer(CallInst *I)
{
    auto *Extend = dyn_cast<CastInst>(I->getArgOperand(0));
    if (Extend == nullptr || (!isa<ZExtInst>(Extend) && !isa<SExtInst>(Extend)) ||
        Extend->getOperand(0)->getType()->getScalarSizeInBits() != 16 || I->getType()->getScalarSizeInBits() != 32)
        return I;
    IRBuilder<> Builder(I);
    Value *X = Extend->getOperand(0);
    return isa<ZExtInst>(Extend) ? Builder.CreateUIToFP(X, I->getType()) : Builder.CreateSIToFP(X, I->getType());
}

bool vexa_node_round_texture_constant(const VexaFeatureView *View, CallInst *I)
{
    if (View == nullptr || View->Byte28 == 0 || I->arg_size() != 6)
        return false;
    uint64_t Descriptor;
    if (!vexa_constant_low64(I->getArgOperand(2), Descriptor) || (Descriptor & (1u << 17)) == 0)
        return false;
    auto *C = dyn_cast<ConstantFP>(I->getArgOperand(5));
    if (C == nullptr)
        return false;
    APFloat Rounded = C->getValueAPF();
    Rounded.roundToIntegral(APFloat::rmNearestTiesToEven);
    if (Rounded.bitwiseIsEqual(C->getValueAPF()))
        return false;
    I->setArgOperand(5, ConstantFP::get(C->getContext(), Rounded));
    return true;
}

Value *vexa_narrow_vector_load(CallInst *I)
{
    auto *Ty = dyn_cast<FixedVectorType>(I->getType());
    BitVector Demanded;
    int Lo, Hi;
    if (!vexaNodepDemandedSpan(I, Demanded, Lo, Hi))
        return I;
    unsigned N = Ty->getNumElements();
    unsigned Needed = static_cast<unsigned>(Hi - Lo + 1);
    if (Needed >= N)
        return I;
    static const unsigned Sizes[] = {1, 2, 3, 4, 6, 8, 12, 16};
    unsigned Width = N;
    for (unsigned Size : Sizes)
        if (Size >= Needed) {
            Width = Size;
            break;
        }
    if (Width >= N)
        return I;
    Type *Element = Ty->getElementType();
    Type *NewTy = Width == 1 ? Element : FixedVectorType::get(Element, Width);
    Function *Declaration = vi::getDeclaration(I->getModule(), vexa_node_drovane_id(I), {NewTy});
    if (Declaration == nullptr)
        return I;
    IRBuilder<> Builder(I);
    SmallVector<Value *, 4> Args(I->args());
    if (Lo > 0) {
        Value *Offset = Args[1];
        uint64_t Bytes = Element->getScalarSizeInBits() * uint64_t(Lo) / 8;
        Args[1] = Builder.CreateAdd(Offset, ConstantInt::get(Offset->getType(), Bytes));
    }
    CallInst *New = Builder.CreateCall(Declaration, Args);
    vexa_copy_memop_metadata(New, I);
    if (Width == 1)
        return Builder.CreateInsertElement(UndefValue::get(Ty), New, Builder.getInt32(static_cast<uint32_t>(Lo)));
    SmallVector<int, 16> Mask(N, -1);
    for (int Lane = Lo; Lane <= Hi; ++Lane)
        Mask[Lane] = Lane - Lo;
    return Builder.CreateShuffleVector(New, UndefValue::get(NewTy), Mask);
}

namespace {

// The offset of a uniform load from the fast-access memory is known: a
// constant, or constants added to a buffer offset of a constant buffer.
bool vexaNodepKnownOffset(Value *Offset)
{
    if (isa<ConstantInt>(Offset))
        return true;
    while (auto *Add = dyn_cast<BinaryOperator>(Offset)) {
        if (Add->getOpcode() != Instruction::Add || !isa<ConstantInt>(Add->getOperand(1)))
            return false;
        Offset = Add->getOperand(0);
    }
    CallInst *Base = vexa_intrinsic_call(Offset, vi::drovane_get_uniform_buffer_offset);
    return Base != nullptr && Base->arg_size() >= 2 && isa<ConstantInt>(Base->getArgOperand(1));
}

} // namespace

Value *vexa_split_vector_load(CallInst *I)
{
    auto *Ty = dyn_cast<FixedVectorType>(I->getType());
    BitVector Demanded;
    int Lo, Hi;
    if (!vexaNodepDemandedSpan(I, Demanded, Lo, Hi))
        return I;
    unsigned N = Ty->getNumElements();
    if (Demanded.count() == static_cast<unsigned>(Hi - Lo + 1))
        return I;
    if (vexa_node_drovane_id(I) == vi::drovane_ld_uniform_fau && !vexaNodepKnownOffset(I->getArgOperand(1)))
        return I;
    IRBuilder<> Builder(I);
    Value *Result = UndefValue::get(Ty);
    SmallVector<CallInst *, 4> Clones;
    // One load per run of used lanes, [A, B].
    for (int A = Lo; A >= 0;) {
        int End = Demanded.find_next_unset(A);
        int B = End < 0 ? static_cast<int>(N) - 1 : End - 1;
        auto *Clone = cast<CallInst>(I->clone());
        Clone->insertBefore(I);
        Clones.push_back(Clone);
        for (int Lane = A; Lane <= B; ++Lane)
            Result = Builder.CreateInsertElement(Result, Builder.CreateExtractElement(Clone, uint64_t(Lane)),
                                                 Builder.getInt32(static_cast<uint32_t>(Lane)));
        A = End < 0 ? -1 : Demanded.find_next(End);
    }
    for (CallInst *Clone : Clones) {
        Value *Narrow = vexa_narrow_vector_load(Clone);
        if (Narrow != Clone)
            Clone->replaceAllUsesWith(Narrow);
    }
    return Result;
}

} // namespace vexa
