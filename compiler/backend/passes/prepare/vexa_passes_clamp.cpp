// Clamp, negation and FAU-move operand rewrites done just before
// instruction selection.

#include "compiler/backend/passes/prepare/vexa_passes_clamp.h"

#include "compiler/backend/passes/prepare/vexa_passes_preisel.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>

using namespace llvm;

namespace vexa {

namespace vi = intrinsic;

namespace {

// The splat value of a floating-point constant, scalar or vector.
const ConstantFP *splatFP(const Value *V)
{
    if (const auto *C = dyn_cast<ConstantFP>(V))
        return C;
    if (const auto *C = dyn_cast<Constant>(V))
        if (V->getType()->isVectorTy())
            return dyn_cast_or_null<ConstantFP>(C->getSplatValue());
    return nullptr;
}

bool isZero(const Value *V)
{
    const ConstantFP *C = splatFP(V);
    return C != nullptr && C->isZero();
}

// Exact comparison with Value after conversion to the constant's type.
bool isExactly(const Value *V, double Value)
{
    const ConstantFP *C = splatFP(V);
    if (C == nullptr)
        return false;
    APFloat Wanted(Value);
    bool LosesInfo = false;
    Wanted.convert(C->getValueAPF().getSemantics(), APFloat::rmNearestTiesToEven, &LosesInfo);
    return C->getValueAPF().bitwiseIsEqual(Wanted);
}

// -0.0, every element of a vector (undefined elements allowed, one defined).
bool isNegativeZero(const Value *V)
{
    if (const auto *C = dyn_cast<ConstantFP>(V))
        return C->isNegativeZeroValue();
    const auto *C = dyn_cast<Constant>(V);
    auto *VT = dyn_cast<FixedVectorType>(V->getType());
    if (C == nullptr || VT == nullptr)
        return false;
    bool Any = false;
    for (unsigned Lane = 0; Lane < VT->getNumElements(); ++Lane) {
        const Constant *E = C->getAggregateElement(Lane);
        if (E != nullptr && isa<UndefValue>(E))
            continue;
        const auto *F = dyn_cast_or_null<ConstantFP>(E);
        if (F == nullptr || !F->isNegativeZeroValue())
            return false;
        Any = true;
    }
    return Any;
}

// The value V negates: fneg, fsub from -0.0, or fsub from any zero when
// signed zeros do not matter. Instructions and constant expressions alike.
Value *negatedValue(Value *V)
{
    const auto *Op = dyn_cast<Operator>(V);
    if (Op == nullptr)
        return nullptr;
    if (Op->getOpcode() == Instruction::FNeg)
        return Op->getOperand(0);
    if (Op->getOpcode() != Instruction::FSub)
        return nullptr;
    Value *First = Op->getOperand(0);
    if (isNegativeZero(First))
        return Op->getOperand(1);
    const auto *FP = dyn_cast<FPMathOperator>(Op);
    if (FP != nullptr && FP->hasNoSignedZeros() && isZero(First))
        return Op->getOperand(1);
    return nullptr;
}

Intrinsic::ID llvmIntrinsicOf(const Value *V)
{
    const auto *Call = dyn_cast<IntrinsicInst>(V);
    return Call != nullptr ? Call->getIntrinsicID() : Intrinsic::not_intrinsic;
}

vi::ID drovaneIntrinsicOf(const Value *V)
{
    const auto *Call = dyn_cast<CallInst>(V);
    const Function *Callee = Call != nullptr ? Call->getCalledFunction() : nullptr;
    return Callee != nullptr ? vi::lookupIntrinsicID(Callee->getName()) : vi::not_intrinsic;
}

// Operations whose result the hardware can clamp as it writes it.
bool isClampableElementOperation(const Instruction *I)
{
    switch (I->getOpcode()) {
    case Instruction::FAdd:
    case Instruction::FMul:
    case Instruction::FPTrunc:
        return true;
    default:
        break;
    }
    switch (llvmIntrinsicOf(I)) {
    case Intrinsic::fabs:
    case Intrinsic::fma:
    case Intrinsic::maximum:
    case Intrinsic::maxnum:
    case Intrinsic::minimum:
    case Intrinsic::minnum:
        return true;
    default:
        break;
    }
    switch (drovaneIntrinsicOf(I)) {
    case vi::drovane_fadd_round_tz:
    case vi::drovane_fma_round_down:
    case vi::drovane_fma_round_ne:
    case vi::drovane_fma_round_tz:
    case vi::drovane_fma_round_up:
    case vi::drovane_fmul_round_tz:
        return true;
    default:
        return false;
    }
}

bool isHoistableUnaryIntrinsic(Intrinsic::ID Id)
{
    switch (Id) {
    case Intrinsic::ceil:
    case Intrinsic::fabs:
    case Intrinsic::floor:
    case Intrinsic::nearbyint:
    case Intrinsic::rint:
    case Intrinsic::round:
    case Intrinsic::trunc:
        return true;
    default:
        return false;
    }
}

Value *createBinaryIntrinsic(IRBuilder<> &B, Intrinsic::ID Id, Value *X, double C)
{
    Function *Decl = Intrinsic::getDeclaration(B.GetInsertBlock()->getModule(), Id, {X->getType()});
    return B.CreateCall(Decl, {X, ConstantFP::get(X->getType(), C)});
}

} // namespace

bool vexa_sink_fneg_into_fmul(Instruction *I)
{
    if (I == nullptr || !isa<FPMathOperator>(I))
        return false;
    Value *X = negatedValue(I);
    if (X == nullptr || !X->hasOneUse())
        return false;
    const auto *Product = dyn_cast<Operator>(X);
    if (Product == nullptr || Product->getOpcode() != Instruction::FMul)
        return false;
    IRBuilder<> B(I);
    B.setFastMathFlags(I->getFastMathFlags());
    Value *N = B.CreateFSub(ConstantFP::getNegativeZero(I->getType()), Product->getOperand(0));
    Value *M = B.CreateFMul(N, Product->getOperand(1));
    I->replaceAllUsesWith(M);
    return true;
}

VexaClampMatch vexa_match_clamp(Instruction *I)
{
    VexaClampMatch Match;
    Intrinsic::ID Id = I != nullptr ? llvmIntrinsicOf(I) : Intrinsic::not_intrinsic;
    if (Id == Intrinsic::maxnum) {
        bool FeedsMin = any_of(I->users(), [](const User *U) { return llvmIntrinsicOf(U) == Intrinsic::minnum; });
        if (!FeedsMin && isZero(cast<CallInst>(I)->getArgOperand(1))) {
            Match.Kind = VexaClampKind::NonNegative;
            Match.X = cast<CallInst>(I)->getArgOperand(0);
            Match.Matched = true;
        }
        return Match;
    }
    if (Id != Intrinsic::minnum)
        return Match;
    auto *Min = cast<CallInst>(I);
    auto *Max = dyn_cast<CallInst>(Min->getArgOperand(0));
    Value *Upper = Min->getArgOperand(1);
    if (Max == nullptr || llvmIntrinsicOf(Max) != Intrinsic::maxnum || splatFP(Upper) == nullptr)
        return Match;
    Value *Lower = Max->getArgOperand(1);
    if (isZero(Lower) && isExactly(Upper, 1.0))
        Match.Kind = VexaClampKind::ZeroToOne;
    else if (isExactly(Lower, -1.0) && isExactly(Upper, 1.0))
        Match.Kind = VexaClampKind::MinusOneToOne;
    else
        return Match;
    Match.X = Max->getArgOperand(0);
    Match.Matched = true;
    return Match;
}

void vexa_collect_insertelement_sources(InsertElementInst *E, SmallPtrSetImpl<Value *> &Visited,
                                        SmallVectorImpl<Instruction *> &Sources)
{
    // An explicit stack: an insert chain can be as long as the function.
    SmallVector<Value *, 16> Stack{E};
    while (!Stack.empty()) {
        Value *V = Stack.pop_back_val();
        if (auto *Insert = dyn_cast<InsertElementInst>(V)) {
            Visited.insert(Insert);
            for (unsigned Index = Insert->getNumOperands(); Index-- > 0;)
                Stack.push_back(Insert->getOperand(Index));
        } else if (auto *Inst = dyn_cast<Instruction>(V)) {
            Sources.push_back(Inst);
        }
    }
}

bool vexa_distribute_vector_clamp(Instruction *I)
{
    VexaClampMatch Match = vexa_match_clamp(I);
    auto *Build = Match.Matched ? dyn_cast<InsertElementInst>(Match.X) : nullptr;
    auto *VT = Build != nullptr ? dyn_cast<FixedVectorType>(Build->getType()) : nullptr;
    if (VT == nullptr)
        return false;
    SmallPtrSet<Value *, 16> Visited;
    SmallVector<Instruction *, 16> Sources;
    vexa_collect_insertelement_sources(Build, Visited, Sources);
    if (Sources.size() != VT->getNumElements())
        return false;
    for (Instruction *E : Sources) {
        // The clamp intrinsics exist for floating-point values only.
        if (!E->getType()->isFloatingPointTy() || !isClampableElementOperation(E))
            return false;
        if (!all_of(E->users(), [&](User *U) { return Visited.count(U) != 0; }))
            return false;
    }
    SmallPtrSet<Instruction *, 16> Done;
    for (Instruction *E : Sources) {
        if (!Done.insert(E).second)
            continue;
        SmallVector<User *, 4> Users(E->users());
        IRBuilder<> B(E->getNextNode());
        Value *R;
        switch (Match.Kind) {
        case VexaClampKind::NonNegative:
            R = createBinaryIntrinsic(B, Intrinsic::maxnum, E, 0.0);
            break;
        case VexaClampKind::ZeroToOne:
            R = createBinaryIntrinsic(B, Intrinsic::minnum, createBinaryIntrinsic(B, Intrinsic::maxnum, E, 0.0), 1.0);
            break;
        case VexaClampKind::MinusOneToOne:
        default:
            R = createBinaryIntrinsic(B, Intrinsic::minnum, createBinaryIntrinsic(B, Intrinsic::maxnum, E, -1.0), 1.0);
            break;
        }
        for (User *U : Users)
            U->replaceUsesOfWith(E, R);
    }
    I->replaceAllUsesWith(Build);
    return true;
}

bool vexa_hoist_unary_over_fptrunc(Instruction *I)
{
    VexaClampMatch Match = vexa_match_clamp(I);
    auto *X = Match.Matched ? dyn_cast<Instruction>(Match.X) : nullptr;
    if (X == nullptr || !X->hasOneUse())
        return false;
    Value *H = negatedValue(X);
    Intrinsic::ID Id = Intrinsic::not_intrinsic;
    if (H == nullptr) {
        Id = llvmIntrinsicOf(X);
        if (!isHoistableUnaryIntrinsic(Id))
            return false;
        H = cast<CallInst>(X)->getArgOperand(0);
    }
    auto *Trunc = dyn_cast<FPTruncInst>(H);
    if (Trunc == nullptr || !Trunc->hasOneUse())
        return false;
    Value *Y = Trunc->getOperand(0);
    Value *W;
    if (Id == Intrinsic::not_intrinsic) {
        IRBuilder<> B(X);
        W = B.CreateFSub(ConstantFP::getNegativeZero(Y->getType()), Y);
    } else {
        IRBuilder<> B(X->getNextNode());
        W = B.CreateCall(Intrinsic::getDeclaration(X->getModule(), Id, {Y->getType()}), {Y});
    }
    auto *WI = dyn_cast<Instruction>(W);
    if (WI != nullptr && isa<FPMathOperator>(X) && isa<FPMathOperator>(WI))
        WI->copyFastMathFlags(X);
    IRBuilder<> B(WI != nullptr ? WI->getNextNode() : Trunc->getNextNode());
    Value *T = B.CreateFPTrunc(W, Trunc->getType());
    X->replaceAllUsesWith(T);
    return true;
}

bool vexa_legalize_intrinsic_1555_operand(Instruction *I)
{
    if (I == nullptr || drovaneIntrinsicOf(I) != vi::drovane_move_to_fau)
        return false;
    auto *Call = cast<CallInst>(I);
    if (Call->arg_size() < 3)
        return false;
    Value *V = Call->getArgOperand(1);
    auto *VT = dyn_cast<FixedVectorType>(V->getType());
    if (VT == nullptr)
        return false;
    LLVMContext &C = I->getContext();
    unsigned Width = VT->getScalarSizeInBits();
    unsigned Count = VT->getNumElements();
    auto *ThreeWords = FixedVectorType::get(Type::getInt32Ty(C), 3);
    auto *ThreeHalves = FixedVectorType::get(Type::getInt16Ty(C), 3);
    IRBuilder<> B(I);
    SmallVector<Value *, 2> Operands;
    if ((Width == 16 && Count == 6) || (Width == 8 && Count == 12)) {
        Operands.push_back(B.CreateBitCast(V, ThreeWords));
    } else if (Width == 8 && Count == 6) {
        Operands.push_back(B.CreateBitCast(V, ThreeHalves));
    } else if (Width == 8 && Count == 14) {
        Operands.push_back(B.CreateShuffleVector(V, ArrayRef<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        Operands.push_back(B.CreateBitCast(B.CreateShuffleVector(V, ArrayRef<int>{8, 9, 10, 11, 12, 13}), ThreeHalves));
    } else {
        return false;
    }
    for (Value *Operand : Operands)
        vexa_recreate_intrinsic_1555_call(B, Call, Operand->getType(), Operand);
    return true;
}

CallInst *vexa_recreate_intrinsic_1555_call(IRBuilder<> &B, CallInst *Call, Type *NewType, Value *NewOperand)
{
    Module *M = B.GetInsertBlock()->getModule();
    Function *Decl = vi::getDeclaration(M, vi::drovane_move_to_fau, {NewType});
    Value *Selector = Call->getArgOperand(0);
    if (auto *Constant = dyn_cast<ConstantInt>(Selector))
        Selector = B.getInt32(static_cast<uint32_t>(Constant->getZExtValue()));
    return B.CreateCall(Decl, {Selector, NewOperand, Call->getArgOperand(2)});
}

// The pre-selection pass's hooks: the vector clamp first, the fptrunc
// hoist when it did not apply, the negation later on.
bool drovane_preisel_rewrite_fp_calls(Instruction *I)
{
    return vexa_distribute_vector_clamp(I);
}

bool drovane_preisel_rewrite_rounding_calls(Instruction *I)
{
    return vexa_hoist_unary_over_fptrunc(I);
}

bool drovane_preisel_rewrite_misc(Instruction *I)
{
    return vexa_sink_fneg_into_fmul(I);
}

} // namespace vexa
