/*
 * Replaces one instruction by a clone for each lane of the warp, each clone in its own guarded
 * block, and merges the results through PHI nodes. Serializing strings if-then blocks one after
 * another, so control passes every guard; the waterfall is a ladder of tests that leaves for a
 * common tail at the first match. Both settle the merge form before building blocks and keep the
 * original as the template for clones until the end. After true the original is erased and its
 * block split, so callers must not reuse it; after false it is still in place.
 */
#include "compiler/backend/passes/vector/vexa_passes_per_lane.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/Transforms/Utils/BasicBlockUtils.h>

using namespace llvm;

namespace vexa {

namespace {

// How the clones' results are merged, decided once for the instruction.
struct MergeForm {
    // The compare-exchange's one user, whose value is merged instead.
    ExtractValueInst *Extract = nullptr;
    // Without uses no PHI nodes are made, which also covers void instructions, whose type no PHI
    // node can have.
    bool HasUses = false;
    // One chain per element of a vector wider than 32 bits.
    bool Elements = false;
    unsigned Chains = 1;
    Type *ChainType = nullptr;

    bool decide(Instruction &I)
    {
        // These have a fixed place in their block, so a clone could not stand in the middle of a
        // guarded one.
        if (isa<PHINode>(I) || I.isTerminator() || I.isEHPad())
            return false;
        HasUses = !I.use_empty();
        if (isa<AtomicCmpXchgInst>(I) && HasUses) {
            // Its other users would read an instruction that is gone.
            Extract = I.hasOneUse() ? dyn_cast<ExtractValueInst>(*I.user_begin()) : nullptr;
            if (Extract == nullptr)
                return false;
            ChainType = Extract->getType();
            return true;
        }
        // For example, <4 x i32> has 128 bits and gets four i32 chains, while <2 x i16> has
        // exactly 32 and is merged whole in one chain.
        auto *VT = dyn_cast<FixedVectorType>(I.getType());
        if (VT != nullptr && VT->getPrimitiveSizeInBits().getFixedSize() > 32) {
            Elements = true;
            Chains = VT->getNumElements();
            ChainType = VT->getElementType();
            return true;
        }
        ChainType = I.getType();
        return true;
    }

    // The value of one clone that is merged: the clone or its extractvalue.
    Value *laneValue(IRBuilderBase &B, Instruction *Clone) const
    {
        // A compare-exchange yields a flat pair of old value and success bit, so a single index is
        // the whole path.
        return Extract != nullptr ? B.CreateExtractValue(Clone, Extract->getIndices().front()) : Clone;
    }

    // The values of one clone, one per chain.
    void chainValues(IRBuilderBase &B, Value *Lane, const Twine &Name, SmallVectorImpl<Value *> &Out) const
    {
        Out.clear();
        if (!Elements) {
            Out.push_back(Lane);
            return;
        }
        for (unsigned E = 0; E < Chains; ++E)
            Out.push_back(B.CreateExtractElement(Lane, B.getInt32(E), Name));
    }

    // Hands I's users the last PHI nodes and erases I.
    void finish(Instruction *I, ArrayRef<PHINode *> Last, const Twine &AssembleName) const
    {
        if (HasUses) {
            if (Extract != nullptr) {
                Extract->replaceAllUsesWith(Last.front());
                Extract->eraseFromParent();
            } else if (!Elements) {
                I->replaceAllUsesWith(Last.front());
            } else {
                IRBuilder<> B(I);
                Value *Whole = UndefValue::get(I->getType());
                for (unsigned E = 0; E < Chains; ++E)
                    Whole = B.CreateInsertElement(Whole, Last[E], B.getInt32(E), AssembleName);
                I->replaceAllUsesWith(Whole);
            }
        }
        I->eraseFromParent();
    }
};

} // namespace

bool vexa_serialize_per_lane(Instruction *I, const VexaWarpWidthFlags &Flags, bool Masked)
{
    uint32_t Lanes = vexa_warp_lane_count(Flags);
    MergeForm Form;
    if (Lanes == 0 || !Form.decide(*I))
        return false;
    Function *LaneId = intrinsic::getDeclaration(I->getModule(), intrinsic::drovane_get_lane_id);
    if (LaneId == nullptr)
        return false;

    BasicBlock *Start = I->getParent();
    IRBuilder<> B(I);
    // Read once ahead of the first split, so the value dominates every later guard.
    Value *LaneValue = B.CreateCall(LaneId);
    SmallVector<PHINode *, 4> Previous, Current;
    SmallVector<Value *, 4> Values;
    BasicBlock *PreviousBlock = Start;
    for (uint32_t Lane = 0; Lane < Lanes; ++Lane) {
        B.SetInsertPoint(I);
        Value *Selected = Masked ? B.CreateAnd(LaneValue, B.getInt32(0x14003 + 256 * Lane)) : LaneValue;
        Value *Guard = B.CreateICmpEQ(Selected, B.getInt32(Lane));
        Instruction *ThenEnd = SplitBlockAndInsertIfThen(Guard, I, false);
        BasicBlock *Then = ThenEnd->getParent();

        Current.clear();
        if (Form.HasUses)
            for (unsigned C = 0; C < Form.Chains; ++C)
                Current.push_back(PHINode::Create(Form.ChainType, 2, "", I));

        Instruction *Clone = I->clone();
        Clone->insertBefore(ThenEnd);
        IRBuilder<> ThenB(ThenEnd);
        Value *Result = Form.laneValue(ThenB, Clone);
        if (Form.HasUses) {
            Form.chainValues(ThenB, Result, Result->getName() + ".elt", Values);
            for (unsigned C = 0; C < Form.Chains; ++C) {
                Current[C]->addIncoming(Values[C], Then);
                // Before lane 0 no clone has run, so the bypass edge from the starting block
                // carries undef.
                if (Lane == 0)
                    Current[C]->addIncoming(UndefValue::get(Form.ChainType), Start);
                else
                    Current[C]->addIncoming(Previous[C], PreviousBlock);
            }
        }
        Previous.swap(Current);
        // This tail holds the PHI nodes just made and will branch to the next tail, which makes it
        // the incoming block for the next lane's bypass edge.
        PreviousBlock = I->getParent();
    }
    Form.finish(I, Previous, "assemble");
    return true;
}

// A and B are operand indices; a negative B means that only operand A is compared. With both, a
// body is entered only when both comparisons hold for the same lane.
bool vexa_waterfall_per_lane(Instruction *I, const VexaWarpWidthFlags &Flags, unsigned A, int B)
{
    uint32_t Lanes = vexa_warp_lane_count(Flags);
    MergeForm Form;
    if (Lanes == 0 || A >= I->getNumOperands() || (B >= 0 && static_cast<unsigned>(B) >= I->getNumOperands()) ||
        !Form.decide(*I))
        return false;
    Module &M = *I->getModule();
    // Every comparison must be possible before anything is changed.
    if (intrinsic::getDeclaration(&M, intrinsic::drovane_clper, {I->getOperand(A)->getType()}) == nullptr ||
        (B >= 0 && intrinsic::getDeclaration(&M, intrinsic::drovane_clper, {I->getOperand(B)->getType()}) == nullptr))
        return false;

    LLVMContext &Context = I->getContext();
    Function *F = I->getFunction();
    BasicBlock *Head = I->getParent();
    BasicBlock *Tail = Head->splitBasicBlock(I);
    SmallVector<PHINode *, 4> Merged;
    // Each body branches straight to the tail, so a PHI node gets one entry per lane, 4 for 4
    // lanes, and none from the tests.
    if (Form.HasUses)
        for (unsigned C = 0; C < Form.Chains; ++C)
            Merged.push_back(PHINode::Create(Form.ChainType, Lanes, "", I));
    // The split left a branch to the tail here; the first test needs the end of the block for its
    // own conditional branch.
    Head->getTerminator()->eraseFromParent();

    SmallVector<Value *, 4> Values;
    BasicBlock *Test = Head;
    for (uint32_t Lane = 0; Lane < Lanes; ++Lane) {
        BasicBlock *Body = BasicBlock::Create(Context, "", F, Tail);
        BasicBlock *Next = BasicBlock::Create(Context, "", F, Tail);

        IRBuilder<> BodyB(Body);
        Instruction *Clone = BodyB.Insert(I->clone());
        Form.chainValues(BodyB, Form.laneValue(BodyB, Clone), "", Values);
        for (unsigned C = 0; C < Merged.size(); ++C)
            Merged[C]->addIncoming(Values[C], Body);
        BodyB.CreateBr(Tail);

        IRBuilder<> TestB(Test);
        Value *Cond = vexa_emit_lane_value_compare(TestB, M, Flags, I->getOperand(A), Lane);
        if (B >= 0)
            Cond = TestB.CreateAnd(Cond, vexa_emit_lane_value_compare(TestB, M, Flags, I->getOperand(B), Lane));
        TestB.CreateCondBr(Cond, Body, Next);
        Test = Next;
    }
    // The last test's false edge ends here: one of the comparisons is taken to hold, so the tail
    // needs no value for a lane that matched none.
    IRBuilder<>(Test).CreateUnreachable();
    Form.finish(I, Merged, "");
    return true;
}

} // namespace vexa
