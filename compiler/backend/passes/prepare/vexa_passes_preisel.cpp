/*
 * Walks a snapshot of a function's instructions and offers each one to an ordered chain of small
 * local rewrites, of which the first that applies wins. A rewrite usually builds its replacement
 * in front of the instruction and redirects the uses to it, and a few edit the instruction in
 * place; the driver then removes what has become trivially dead. The computed-lane rewrites share
 * a bit set of the lanes an index can take, derived from PHI constants and known bits. A second
 * walk over the same snapshot legalises one intrinsic's operand once the chain is finished.
 */
#include "compiler/backend/passes/prepare/vexa_passes_preisel.h"

#include "compiler/backend/passes/prepare/vexa_passes_clamp.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/ValueTracking.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PatternMatch.h>
#include <llvm/IR/ValueHandle.h>
#include <llvm/Support/KnownBits.h>
#include <llvm/Support/MathExtras.h>
#include <llvm/Transforms/Utils/Local.h>

using namespace llvm;

namespace vexa {

namespace {

// Sets of lanes are kept in a uint32_t with one bit per lane, so vectors with more lanes are left
// alone by the computed-lane rewrites.
constexpr unsigned MaxLanes = 32;

bool replaceBy(Instruction &I, Value *V)
{
    I.replaceAllUsesWith(V);
    return true;
}

// The lookup goes by the callee's name. An indirect call, or a callee without LLVM's intrinsic
// name prefix, gives not_intrinsic, which the callers' switch sends to its default.
intrinsic::ID drovaneIntrinsicOf(const CallInst &Call)
{
    const Function *Callee = Call.getCalledFunction();
    if (Callee == nullptr || !Callee->isIntrinsic())
        return intrinsic::not_intrinsic;
    return intrinsic::lookupIntrinsicID(Callee->getName());
}

// Variant tests: calls that pick one of two values by the bits of the
// variant being compiled.
bool rewriteVariantTest(Instruction &I, uint32_t Variant)
{
    auto *Call = dyn_cast<CallInst>(&I);
    if (Call == nullptr || Call->arg_size() < 3)
        return false;
    uint64_t Mask;
    // The choice can be made here only when the mask is a constant; otherwise the call stays.
    if (!vexa_constant_low64(Call->getArgOperand(2), Mask))
        return false;
    bool Any;
    switch (drovaneIntrinsicOf(*Call)) {
    case intrinsic::drovane_private_variant_select_anyV3:
    case intrinsic::drovane_variant_select_any:
        // One shared bit is enough: variant 0b0110 with mask 0b0010 picks argument 0, with mask
        // 0b1001 argument 1. A zero mask shares no bit and picks argument 1.
        Any = (Variant & static_cast<uint32_t>(Mask)) != 0;
        return replaceBy(I, Call->getArgOperand(Any ? 0 : 1));
    case intrinsic::drovane_private_variant_select_allV3:
    case intrinsic::drovane_variant_select_all:
        // Every mask bit must be set in the variant: variant 0b0110 with mask 0b0110 picks
        // argument 0, with mask 0b0011 argument 1. A zero mask is trivially satisfied and picks
        // argument 0, the opposite of the "any" tests.
        return replaceBy(I, Call->getArgOperand((Variant & Mask) == Mask ? 0 : 1));
    default:
        return false;
    }
}

// An insert into a constant vector becomes inserts of its defined lanes
// into an undefined vector, so that no constant vector is materialised.
bool rewriteInsertIntoConstant(Instruction &I)
{
    auto *Insert = dyn_cast<InsertElementInst>(&I);
    if (Insert == nullptr)
        return false;
    auto *K = dyn_cast<Constant>(Insert->getOperand(0));
    auto *VT = dyn_cast<FixedVectorType>(Insert->getType());
    // An insert into an undefined vector already has the form this rewrite produces.
    if (K == nullptr || VT == nullptr || isa<UndefValue>(K))
        return false;
    SmallVector<std::pair<Constant *, unsigned>, 8> Defined;
    for (unsigned Lane = 0; Lane < VT->getNumElements(); ++Lane) {
        Constant *E = K->getAggregateElement(Lane);
        // Some constants, such as constant expressions, cannot be taken apart lane by lane.
        // Nothing has been inserted yet, so giving up here leaves the IR as it was.
        if (E == nullptr)
            return false;
        if (!isa<UndefValue>(E))
            Defined.push_back({E, Lane});
    }
    if (Defined.empty())
        return false;
    Type *I32 = Type::getInt32Ty(I.getContext());
    Value *Result = UndefValue::get(VT);
    // Made by hand: a builder would fold them back into the constant.
    for (const auto &Lane : Defined) {
        auto *New = InsertElementInst::Create(Result, Lane.first, ConstantInt::get(I32, Lane.second), "", &I);
        New->setDebugLoc(I.getDebugLoc());
        Result = New;
    }
    // The original insert comes last so that it overwrites the constant of its lane, even when the
    // lane is computed. Inserting x at lane 1 of <1, undef, 3, undef> becomes 1 at lane 0, 3 at
    // lane 2, then x at lane 1.
    auto *Last = InsertElementInst::Create(Result, Insert->getOperand(1), Insert->getOperand(2), "", &I);
    Last->setDebugLoc(I.getDebugLoc());
    return replaceBy(I, Last);
}

// trunc(lshr(v, s)) with s >= 32 reads the high word of v.
bool rewriteHighWordShift(Instruction &I)
{
    auto *Trunc = dyn_cast<TruncInst>(&I);
    if (Trunc == nullptr || !Trunc->getType()->isIntegerTy(32))
        return false;
    auto *Shift = dyn_cast<BinaryOperator>(Trunc->getOperand(0));
    uint64_t Amount;
    if (Shift == nullptr || Shift->getOpcode() != Instruction::LShr || !Shift->getType()->isIntegerTy(64) ||
        !vexa_constant_low64(Shift->getOperand(1), Amount) || Amount < 32)
        return false;
    IRBuilder<> B(&I);
    Value *Words = B.CreateBitCast(Shift->getOperand(0), FixedVectorType::get(B.getInt32Ty(), 2));
    // With little-endian lane order, lane 1 of the pair holds bits 32 to 63.
    Value *High = B.CreateExtractElement(Words, B.getInt32(1));
    // The part of the shift beyond 32 remains to be done on the high word. For v =
    // 0x1122334455667788 and an amount of 40, the high word 0x11223344 shifted right by 8 gives
    // 0x112233, the low half of the 64-bit shift.
    if (Amount != 32)
        High = B.CreateLShr(High, Amount - 32);
    return replaceBy(I, High);
}

// The GPU masks shift amounts itself.
bool rewriteMaskedShift(Instruction &I)
{
    if (!I.isShift())
        return false;
    Value *Amount = I.getOperand(1);
    Value *Masked = Amount;
    // The mask may also sit below a zero extension of the amount, which is looked through here and
    // rebuilt around the unmasked value below.
    if (auto *Ext = dyn_cast<ZExtInst>(Amount))
        Masked = Ext->getOperand(0);
    auto *And = dyn_cast<BinaryOperator>(Masked);
    if (And == nullptr || And->getOpcode() != Instruction::And)
        return false;
    const APInt *Mask;
    // Only the mask that is exactly the width minus one matches, such as 31 for a 32-bit shift or
    // 63 for a 64-bit one; m_APInt accepts a splat vector too. The test on active bits comes first
    // because getZExtValue asserts on values that need more than 64 bits.
    if (!PatternMatch::match(And->getOperand(1), PatternMatch::m_APInt(Mask)) || Mask->getActiveBits() > 64 ||
        Mask->getZExtValue() != Amount->getType()->getScalarSizeInBits() - 1)
        return false;
    IRBuilder<> B(&I);
    Value *Y = And->getOperand(0);
    if (Y->getType() != Amount->getType())
        Y = B.CreateZExt(Y, Amount->getType());
    // The new shift is built from the opcode alone, so it carries no nuw, nsw or exact flag of the
    // old one.
    return replaceBy(I, B.CreateBinOp(static_cast<Instruction::BinaryOps>(I.getOpcode()), I.getOperand(0), Y));
}

// Vector arithmetic of which one lane is read becomes scalar arithmetic.
bool rewriteSingleLaneArithmetic(Instruction &I)
{
    auto *Op = dyn_cast<BinaryOperator>(&I);
    // Without a use there would be no extract to take the lane from.
    if (Op == nullptr || !Op->getType()->isVectorTy() || Op->use_empty())
        return false;
    SmallVector<ExtractElementInst *, 4> Readers;
    Value *Index = nullptr;
    uint64_t Lane = 0;
    // One user that is not an extract at the same constant lane needs the whole vector, so the
    // rewrite is given up before anything is built. An fadd of a and b read only at lane 2 becomes
    // an fadd of a's and b's lane 2.
    for (User *U : Op->users()) {
        auto *Extract = dyn_cast<ExtractElementInst>(U);
        uint64_t This;
        if (Extract == nullptr || Extract->getVectorOperand() != Op ||
            !vexa_constant_low64(Extract->getIndexOperand(), This) || (Index != nullptr && This != Lane))
            return false;
        if (Index == nullptr) {
            Index = Extract->getIndexOperand();
            Lane = This;
        }
        Readers.push_back(Extract);
    }
    IRBuilder<> B(&I);
    Value *A = B.CreateExtractElement(Op->getOperand(0), Index);
    Value *C = B.CreateExtractElement(Op->getOperand(1), Index);
    Value *Result = B.CreateBinOp(Op->getOpcode(), A, C);
    // The builder may have folded the operation to a constant, which has no flags to set; hence
    // the cast is checked.
    if (isa<FPMathOperator>(Op))
        if (auto *New = dyn_cast<Instruction>(Result))
            New->setFastMathFlags(Op->getFastMathFlags());
    // The extracts were gathered first because erasing them while walking the user list would
    // break the walk. Their entries in the driver's work list become null, and Op is left without
    // uses for the driver to delete.
    for (ExtractElementInst *Extract : Readers) {
        Extract->replaceAllUsesWith(Result);
        Extract->eraseFromParent();
    }
    return true;
}

// A PHI whose every incoming value stands for one branch condition Q is Q.
bool rewriteBranchConditionPhi(Instruction &I, DominatorTree &DT)
{
    auto *Phi = dyn_cast<PHINode>(&I);
    if (Phi == nullptr || Phi->getNumIncomingValues() == 0)
        return false;
    BasicBlock *Block = Phi->getParent();
    Value *Condition = nullptr;
    for (unsigned K = 0; K < Phi->getNumIncomingValues(); ++K) {
        Value *In = Phi->getIncomingValue(K);
        Value *Stands = In;
        // A constant stands for the condition of the branch that led here: if the incoming block
        // comes to this one only on its true edge and the PHI takes true from it, the PHI has the
        // condition's value on that edge. False on the false edge works the same way.
        if (auto *C = dyn_cast<ConstantInt>(In)) {
            auto *Branch = dyn_cast<BranchInst>(Phi->getIncomingBlock(K)->getTerminator());
            if (!C->getType()->isIntegerTy(1) || Branch == nullptr || !Branch->isConditional())
                return false;
            // The edge of the constant's truth, and only that one, reaches
            // the PHI.
            unsigned Edge = C->isOne() ? 0 : 1;
            if (Branch->getSuccessor(Edge) != Block || Branch->getSuccessor(1 - Edge) == Block)
                return false;
            Stands = Branch->getCondition();
        } else if (isa<Constant>(In)) {
            return false;
        }
        // Two edges that stand for different conditions leave no single value to replace the PHI
        // with.
        if (Condition != nullptr && Stands != Condition)
            return false;
        Condition = Stands;
    }
    auto *Compare = dyn_cast<ICmpInst>(Condition);
    // A block may have no place for ordinary instructions, in which case this is its end.
    BasicBlock::iterator At = Block->getFirstInsertionPt();
    // Only a condition that dominates the block has, there, the value every
    // edge saw; its operands are then the same too.
    if (Compare == nullptr || At == Block->end() || !DT.dominates(Compare, &*At))
        return false;
    // The clone goes behind the PHIs of this block and gives the users a compare in the PHI's own
    // block; the original stays for its other users.
    Instruction *Clone = Compare->clone();
    Clone->insertBefore(&*At);
    return replaceBy(I, Clone);
}

// Counts trailing zeros as the leading zeros of the reversed bits: the i8 value 0b00001000
// reverses to 0b00010000, and both counts are 3. Zero reverses to zero, so the second argument,
// which says whether a zero input is poison, is passed on unchanged.
bool rewriteTrailingZeros(Instruction &I)
{
    auto *Call = dyn_cast<IntrinsicInst>(&I);
    if (Call == nullptr || Call->getIntrinsicID() != Intrinsic::cttz)
        return false;
    Module *M = I.getModule();
    Value *X = Call->getArgOperand(0);
    Type *Ty = X->getType();
    IRBuilder<> B(&I);
    Value *Reversed = B.CreateCall(Intrinsic::getDeclaration(M, Intrinsic::bitreverse, {Ty}), {X});
    Value *Args[] = {Reversed, Call->getArgOperand(1)};
    return replaceBy(I, B.CreateCall(Intrinsic::getDeclaration(M, Intrinsic::ctlz, {Ty}), Args));
}

// An insert at a computed lane: at the one lane it can take, or a select
// per possible lane.
bool rewriteInsertAtComputedLane(Instruction &I, const DataLayout &DL)
{
    auto *Insert = dyn_cast<InsertElementInst>(&I);
    auto *VT = Insert != nullptr ? dyn_cast<FixedVectorType>(Insert->getType()) : nullptr;
    if (VT == nullptr || isa<Constant>(Insert->getOperand(2)) || VT->getNumElements() > MaxLanes)
        return false;
    Value *Index = Insert->getOperand(2);
    uint32_t Possible;
    drovane_possible_lanes(Possible, Index, DL, VT->getNumElements());
    // With one candidate lane the insert keeps its place and its users and only gets a constant
    // index. The old index computation may have lost its last use, so it is cleaned up here.
    if (ConstantInt *Lane = drovane_single_possible_lane(Possible, Index->getType())) {
        Insert->setOperand(2, Lane);
        drovane_delete_if_dead(Index);
        return true;
    }
    IRBuilder<> B(&I);
    Value *Result = UndefValue::get(VT);
    // The vector is rebuilt lane by lane, and only a lane the index can reach pays for a compare
    // and select. With four lanes and an index known to be even, the set is 0b0101: lanes 0 and 2
    // choose between the old element and the new, while 1 and 3 are copied.
    for (unsigned Lane = 0; Lane < VT->getNumElements(); ++Lane) {
        Value *E = B.CreateExtractElement(Insert->getOperand(0), B.getInt32(Lane));
        if ((Possible >> Lane) & 1)
            E = B.CreateSelect(B.CreateICmpEQ(Index, ConstantInt::get(Index->getType(), Lane)), Insert->getOperand(1),
                               E);
        Result = B.CreateInsertElement(Result, E, B.getInt32(Lane));
    }
    return replaceBy(I, Result);
}

// Narrow means that the vector is loaded for this extract alone, so the extract is left as it is
// for the load narrowing. rewriteInstruction goes on to that narrowing for both Narrow and
// NotApplicable.
enum class ExtractRewrite { Rewritten, NotApplicable, Narrow };

ExtractRewrite rewriteExtractAtComputedLane(Instruction &I, const DataLayout &DL)
{
    auto *Extract = dyn_cast<ExtractElementInst>(&I);
    auto *VT = Extract != nullptr ? dyn_cast<FixedVectorType>(Extract->getVectorOperandType()) : nullptr;
    if (VT == nullptr || isa<Constant>(Extract->getIndexOperand()) || VT->getNumElements() > MaxLanes)
        return ExtractRewrite::NotApplicable;
    Value *Index = Extract->getIndexOperand();
    uint32_t Possible;
    drovane_possible_lanes(Possible, Index, DL, VT->getNumElements());
    if (ConstantInt *Lane = drovane_single_possible_lane(Possible, Index->getType())) {
        Extract->setOperand(1, Lane);
        drovane_delete_if_dead(Index);
        return ExtractRewrite::Rewritten;
    }
    Value *Source = Extract->getVectorOperand();
    // Selects over each possible lane would give the load several extracts as users, so this test
    // must come before they are built.
    if (Source->hasOneUse() &&
        (isa<LoadInst>(Source) || vexa_intrinsic_call(Source, intrinsic::drovane_ld_uniform) != nullptr))
        return ExtractRewrite::Narrow;
    IRBuilder<> B(&I);
    Value *Result = UndefValue::get(VT->getElementType());
    // Builds a chain in which the highest lane is tested first. For the set 0b0101 the result is
    // lane 2 if the index is 2, else lane 0 if it is 0, else undefined.
    for (unsigned Lane = 0; Lane < VT->getNumElements(); ++Lane)
        if ((Possible >> Lane) & 1)
            Result = B.CreateSelect(B.CreateICmpEQ(Index, ConstantInt::get(Index->getType(), Lane)),
                                    B.CreateExtractElement(Source, B.getInt32(Lane)), Result);
    replaceBy(I, Result);
    return ExtractRewrite::Rewritten;
}

// A narrow add or sub of a truncated shift is done in the shift's width
// and truncated once, so that the shift and the arithmetic meet in one
// width and can be selected together. I stays, without uses.
bool rewriteTruncatedShiftOperand(Instruction &I)
{
    if (I.getOpcode() != Instruction::Add && I.getOpcode() != Instruction::Sub)
        return false;
    for (unsigned TruncAt = 0; TruncAt < 2; ++TruncAt) {
        auto *Trunc = dyn_cast<TruncInst>(I.getOperand(TruncAt));
        auto *Shift = Trunc != nullptr ? dyn_cast<BinaryOperator>(Trunc->getOperand(0)) : nullptr;
        if (Shift == nullptr || !Shift->isShift())
            continue;
        IRBuilder<> B(&I);
        // Zero extension is enough whatever the sign of the operand: the low bits of a sum or
        // difference depend only on the low bits of its inputs, and the final truncation drops the
        // rest.
        Value *X = B.CreateZExt(I.getOperand(1 - TruncAt), Shift->getType());
        // The operand order is kept because subtraction does not commute.
        Value *Wide = TruncAt == 0 ? B.CreateBinOp(static_cast<Instruction::BinaryOps>(I.getOpcode()), Shift, X)
                                   : B.CreateBinOp(static_cast<Instruction::BinaryOps>(I.getOpcode()), X, Shift);
        return replaceBy(I, B.CreateTrunc(Wide, I.getType()));
    }
    return false;
}

// The selector sees only its own block: an extended first index made in
// another block is brought next to the getelementptr, moved when that is
// its only use, else cloned.
bool bringIndexExtensionClose(Instruction &I)
{
    auto *GEP = dyn_cast<GetElementPtrInst>(&I);
    if (GEP == nullptr || GEP->getNumOperands() < 2)
        return false;
    auto *Ext = dyn_cast<CastInst>(GEP->getOperand(1));
    if (Ext == nullptr || (!isa<ZExtInst>(Ext) && !isa<SExtInst>(Ext)) || Ext->getParent() == GEP->getParent())
        return false;
    // Moving the cast down is valid because whatever dominates it also dominates the getelementptr
    // it feeds. A cast used twice by the same getelementptr counts as two uses and is cloned.
    if (Ext->hasOneUse()) {
        Ext->moveBefore(GEP);
        return true;
    }
    Instruction *Clone = Ext->clone();
    Clone->insertBefore(GEP);
    // Only the first index reads the clone; other uses keep the original cast.
    GEP->setOperand(1, Clone);
    return true;
}

} // namespace

uint32_t drovane_function_variant(const Function &F)
{
    const VexaFunctionMetadata *Record = getFunctionMD(F).getRecord();
    return Record != nullptr ? Record->fsha.variant : 0;
}

char DrovanePreISel::ID = 0;

DrovanePreISel::DrovanePreISel() : FunctionPass(ID) {}

StringRef DrovanePreISel::getPassName() const
{
    return "Drovane Pre-ISelect";
}

void DrovanePreISel::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetPassConfig>();
    AU.setPreservesCFG();
}

bool DrovanePreISel::runOnFunction(Function &F)
{
    if (F.isDeclaration())
        return false;
    // One tree serves the whole function, which spares rewriteInstruction from building one for
    // each PHI it meets.
    DominatorTree DT(F);
    DrovanePreISelState State;
    State.DL = &F.getParent()->getDataLayout();
    State.DT = &DT;
    State.Variant = drovane_function_variant(F);
    State.Flags = vexa_pass_feature_view(*this);
    State.HwIssueGx01_8467 = State.Flags != nullptr && State.Flags->hw_issue_gx01_8467 != 0;

    // A rewrite may delete instructions still to be visited.
    SmallVector<WeakVH, 16> Work;
    // Instructions that the rewrites insert are not in this list and so are not visited. A WeakVH
    // becomes null when its instruction is deleted but does not follow replaceAllUsesWith, so an
    // entry never turns into the replacement.
    for (Instruction &I : instructions(F))
        Work.push_back(&I);
    bool Changed = false;
    for (WeakVH &Handle : Work) {
        auto *I = dyn_cast_or_null<Instruction>(static_cast<Value *>(Handle));
        if (I == nullptr)
            continue;
        if (rewriteInstruction(*I, State)) {
            Changed = true;
            // An instruction edited in place still has its users and survives this call; a
            // replaced one goes, together with operands nothing else reads.
            drovane_delete_if_dead(I);
        } else if (rewriteTruncatedShiftOperand(*I) || bringIndexExtensionClose(*I)) {
            Changed = true;
        }
    }
    // After every other rewrite, so that none sees the split stores.
    for (WeakVH &Handle : Work) {
        auto *I = dyn_cast_or_null<Instruction>(static_cast<Value *>(Handle));
        if (I != nullptr && vexa_legalize_intrinsic_1555_operand(I)) {
            // Erased outright, since the trivially-dead test would keep an instruction with side
            // effects.
            I->eraseFromParent();
            Changed = true;
        }
    }
    return Changed;
}

bool DrovanePreISel::rewriteInstruction(Instruction &I, DrovanePreISelState &State)
{
    const DataLayout &DL = State.DL != nullptr ? *State.DL : I.getModule()->getDataLayout();
    if (rewriteVariantTest(I, State.Variant) || rewriteInsertIntoConstant(I) || rewriteHighWordShift(I) ||
        rewriteMaskedShift(I) || drovane_preisel_rewrite_fp_calls(&I) || drovane_preisel_rewrite_rounding_calls(&I) ||
        rewriteSingleLaneArithmetic(I) || drovane_preisel_rewrite_misc(&I))
        return true;
    if (isa<PHINode>(I)) {
        if (State.DT != nullptr && rewriteBranchConditionPhi(I, *State.DT))
            return true;
        // A caller may pass a state without a tree; one is then built for this PHI alone.
        if (State.DT == nullptr) {
            DominatorTree DT(*I.getFunction());
            if (rewriteBranchConditionPhi(I, DT))
                return true;
        }
    }
    if (rewriteTrailingZeros(I) || drovane_rewrite_as2_gep(&I) || rewriteInsertAtComputedLane(I, DL))
        return true;
    if (rewriteExtractAtComputedLane(I, DL) == ExtractRewrite::Rewritten)
        return true;
    return drovane_narrow_vector_load(&I, State);
}

FunctionPass *createDrovanePreISelPass()
{
    return new DrovanePreISel();
}

void drovane_possible_lanes(uint32_t &Lanes, Value *Index, const DataLayout &DL, unsigned N)
{
    Lanes = 0;
    N = std::min(N, MaxLanes);
    if (N == 0)
        return;
    if (auto *Phi = dyn_cast<PHINode>(Index)) {
        bool AllConstant = true;
        for (const Use &U : Phi->incoming_values()) {
            auto *Lane = dyn_cast<ConstantInt>(U.get());
            if (Lane == nullptr)
                AllConstant = false;
            else if (Lane->getValue().ult(N))
                Lanes |= 1u << Lane->getZExtValue();
        }
        // When all incoming values are constants the set is exact. Otherwise the lanes found so
        // far stay set and the known bits add theirs.
        if (AllConstant && Phi->getNumIncomingValues() > 0)
            return;
    }
    KnownBits Known = computeKnownBits(Index, DL);
    unsigned Width = Known.getBitWidth();
    // Enough bits to hold N itself, at most 6, so the first raw word of the known bits suffices.
    // Four lanes look at 3 bits, but an i1 index has only 1 and can reach just lanes 0 and 1.
    unsigned Length = std::min(Log2_32(N) + 1, Width);
    uint64_t Cut = maskTrailingOnes<uint64_t>(Length);
    uint64_t Zero = Known.Zero.getRawData()[0] & Cut;
    uint64_t One = Known.One.getRawData()[0] & Cut;
    for (uint64_t Lane = 0; Lane < N; ++Lane) {
        // A narrow index cannot reach the lanes past its width.
        if (Width < 64 && (Lane >> Width) != 0)
            break;
        // A lane fits if it sets no bit known to be zero and misses none known to be one. With
        // four lanes and the lowest bit known to be one, lanes 1 and 3 fit and the set is 0b1010.
        if ((Lane & Zero) == 0 && (~Lane & One) == 0)
            Lanes |= 1u << Lane;
    }
}

ConstantInt *drovane_single_possible_lane(uint64_t Lanes, Type *IndexType)
{
    // An empty set is not a power of two and gives null, like a set of several lanes. 0b0100 gives
    // the constant 2.
    if (!isPowerOf2_64(Lanes) || !IndexType->isIntegerTy())
        return nullptr;
    return ConstantInt::get(cast<IntegerType>(IndexType), countTrailingZeros(Lanes));
}

bool drovane_delete_if_dead(Value *V)
{
    return RecursivelyDeleteTriviallyDeadInstructions(V);
}

bool drovane_rewrite_as2_gep(Instruction *I)
{
    auto *GEP = dyn_cast_or_null<GetElementPtrInst>(I);
    // A vector of pointers has no one 64-bit word to split.
    if (GEP == nullptr || !GEP->getType()->isPointerTy() || GEP->getPointerAddressSpace() != 2 ||
        !GEP->hasAllConstantIndices())
        return false;
    const DataLayout &DL = I->getModule()->getDataLayout();
    // The width LLVM accumulates offsets of address space 2 in: its
    // pointer size unless the layout gives an index width.
    APInt Offset(DL.getIndexSizeInBits(2), 0);
    // The indices are folded into one byte offset; if LLVM cannot do that, nothing has been built
    // yet and the getelementptr stays.
    if (!GEP->accumulateConstantOffset(DL, Offset))
        return false;
    IRBuilder<> B(I);
    Type *Words = FixedVectorType::get(B.getInt32Ty(), 2);
    Value *Pair = B.CreateBitCast(B.CreatePtrToInt(GEP->getPointerOperand(), B.getInt64Ty()), Words);
    // The 32-bit add wraps: a low word of 0xFFFFFFF0 plus 0x20 gives 0x10 with the high word
    // unchanged. A negative offset works the same way, -4 being added as 0xFFFFFFFC.
    Value *Low = B.CreateAdd(B.CreateExtractElement(Pair, B.getInt32(0)),
                             B.getInt32(static_cast<uint32_t>(Offset.sextOrTrunc(32).getZExtValue())));
    Pair = B.CreateInsertElement(Pair, Low, B.getInt32(0));
    Value *Pointer = B.CreateIntToPtr(B.CreateBitCast(Pair, B.getInt64Ty()), GEP->getType());
    I->replaceAllUsesWith(Pointer);
    return true;
}

} // namespace vexa
