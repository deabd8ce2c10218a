/*
 * Simplifies the instructions of each block in up to two rounds that share one worklist. The first
 * runs only under relaxed precision and folds several constants along a chain of one operation
 * into a single constant. The second takes the block from its front, picks a rule by opcode or,
 * for intrinsic calls, by identifier, and puts an instruction that a rule answers with back at the
 * head of the queue. runOnFunction must set Loops before a block is handled, because some rules
 * receive it; the other members are refreshed for each block.
 */
#include "compiler/backend/passes/prepare/vexa_passes_optimize_node.h"

#include "compiler/backend/passes/prepare/vexa_passes_node_rules.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>
#include <llvm/IR/ValueHandle.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <deque>

using namespace llvm;

namespace vexa {

namespace vi = intrinsic;

namespace {

// The languages whose precision is exact as written.
bool vexaNodepExactLanguage(uint32_t Lang)
{
    return Lang == 3 || Lang == 5;
}

// An fadd or fmul joins a chain only when it may be contracted.
bool vexaNodepReassociable(const Instruction &I)
{
    // Contract or full fast-math flags are enough for fadd and fmul. Other opcodes rely on LLVM's
    // isAssociative; the integer operations it accepts also commute, so a constant may stand on
    // either side.
    if (I.getOpcode() == Instruction::FAdd || I.getOpcode() == Instruction::FMul)
        return I.hasAllowContract() || I.isFast();
    return I.isAssociative();
}

// Folds the constants under I's chain of its own opcode into one: true when
// I was replaced.
bool vexaNodepReassociate(Instruction *I)
{
    // Constants holds the outermost constant first, and P ends as the operand that is not folded.
    // For I = (x + 1) + 2 the walk collects 2, then 1, stops at x, and x + 3 is built.
    SmallVector<Constant *, 4> Constants;
    Value *P = I;
    for (;;) {
        auto *Link = dyn_cast<Instruction>(P);
        if (Link == nullptr || Link->getOpcode() != I->getOpcode() || !vexaNodepReassociable(*Link))
            break;
        if (auto *C = dyn_cast<Constant>(Link->getOperand(0))) {
            Constants.push_back(C);
            P = Link->getOperand(1);
        } else if (auto *C = dyn_cast<Constant>(Link->getOperand(1))) {
            Constants.push_back(C);
            P = Link->getOperand(0);
        } else {
            break;
        }
    }
    if (isa<Constant>(P) || Constants.size() < 2)
        return false;
    Constant *Folded = Constants[0];
    for (size_t K = 1; K < Constants.size(); ++K)
        Folded = ConstantExpr::get(I->getOpcode(), Folded, Constants[K]);
    // Inner links are left in place, since they may have other users; one in this block that has
    // none left is erased by the caller at its turn. The new operation carries no nsw or nuw,
    // because the regrouped form need not keep those promises.
    auto *R = BinaryOperator::Create(static_cast<Instruction::BinaryOps>(I->getOpcode()), P, Folded, "", I);
    R->setDebugLoc(I->getDebugLoc());
    if (isa<FPMathOperator>(R))
        R->copyFastMathFlags(I);
    I->replaceAllUsesWith(R);
    I->eraseFromParent();
    return true;
}

} // namespace

bool vexa_node_relaxed_precision(const Module &M)
{
    const VexaModuleMetadata *Record = vexa_module_record(M);
    if (Record == nullptr)
        return false;
    if (Record->cble != nullptr)
        return true;
    const cmpbe_chunk_CMMN *Stage = vexa_module_stage_common(Record);
    return Stage != nullptr && !vexaNodepExactLanguage(Stage->vela.lang);
}

char VexaOptimizeNode::ID = 0;

VexaOptimizeNode::VexaOptimizeNode() : FunctionPass(ID)
{
    initializeTargetPassConfigPass(*PassRegistry::getPassRegistry());
    initializeLoopInfoWrapperPassPass(*PassRegistry::getPassRegistry());
}

void VexaOptimizeNode::getAnalysisUsage(AnalysisUsage &AU) const
{
    // TargetPassConfig cannot be built on demand without a target machine, so the pipeline must
    // already contain one.
    AU.addRequired<TargetPassConfig>();
    AU.addRequired<LoopInfoWrapperPass>();
    // Holds as long as the rules only add or replace instructions inside blocks; one that split a
    // block or edited a terminator would leave LoopInfo stale.
    AU.setPreservesCFG();
    FunctionPass::getAnalysisUsage(AU);
}

bool VexaOptimizeNode::runOnFunction(Function &F)
{
    Loops = &getAnalysis<LoopInfoWrapperPass>().getLoopInfo();
    bool Changed = false;
    for (BasicBlock &BB : F)
        Changed |= runOnBasicBlock(BB);
    return Changed;
}

bool VexaOptimizeNode::runOnBasicBlock(BasicBlock &BB)
{
    TargetFlags = vexa_pass_feature_view(*this);
    CurrentModule = BB.getModule();
    RelaxedPrecision = vexa_node_relaxed_precision(*CurrentModule);
    bool Changed = false;
    // Held weakly: a rule may answer with an instruction still queued, which
    // is then simplified, and perhaps erased, before its own turn.
    std::deque<WeakVH> Worklist;

    if (RelaxedPrecision) {
        for (Instruction &I : BB)
            if (vexaNodepReassociable(I))
                Worklist.push_back(&I);
        // Taking the last instruction first lets the outermost link see the whole chain. With a =
        // x + 1 and b = a + 2, b becomes x + 3 first, and a, if it has no other user, is erased
        // when it is popped.
        while (!Worklist.empty()) {
            auto *I = cast_or_null<Instruction>(Worklist.back());
            Worklist.pop_back();
            if (I == nullptr)
                continue;
            if (I->use_empty()) {
                I->eraseFromParent();
                Changed = true;
            } else if (vexaNodepReassociate(I)) {
                Changed = true;
            }
        }
    }

    for (Instruction &I : BB)
        Worklist.push_back(&I);
    while (!Worklist.empty()) {
        auto *I = cast_or_null<Instruction>(Worklist.front());
        Worklist.pop_front();
        if (I == nullptr)
            continue;
        Value *R = I;
        auto *Call = dyn_cast<CallInst>(I);
        Function *Callee = Call != nullptr ? Call->getCalledFunction() : nullptr;
        // isIntrinsic tests only the reserved name prefix, so the identifier still has to be
        // looked up by name; llvm.fma is searched for among the names that lookup does not know.
        if (Callee != nullptr && Callee->isIntrinsic()) {
            vi::ID Id = vi::lookupIntrinsicID(Callee->getName());
            // The conversion rules read the first argument; a declaration
            // without one matches none of them.
            bool Conversion = (Id >= 1436 && Id <= 1456) || (Id >= 1630 && Id <= 1634) || (Id >= 1649 && Id <= 1653);
            if (Conversion && Call->arg_size() == 0) {
                // No rule.
            } else if (Id == vi::not_intrinsic) {
                if (Callee->getIntrinsicID() == Intrinsic::fma)
                    R = vexa_node_fold_multiply_add(Call);
            } else if (Id == 1434) {
                R = vexa_node_fold_multiply_add(Call);
            } else if (Id >= 1436 && Id <= 1451) {
                R = vexa_simplify_float_to_int(&RelaxedPrecision, Call);
            } else if (Id >= 1452 && Id <= 1456) {
                R = vexa_simplify_half_conversion(Loops, Call);
            } else if (Id == 1512 || Id == 1514) {
                if (RelaxedPrecision)
                    R = vexa_node_widen_half_load(Call);
            } else if (Id == 1518) {
                R = vexa_split_vector_load(Call);
            } else if (Id == 1519) {
                R = vexa_split_vector_load(Call);
                if (R == I)
                    R = vexa_narrow_vector_load(Call);
            } else if (Id == 1533 || Id == 1534 || Id == 1545) {
                R = vexa_node_distribute_variant_select(Call);
            } else if ((Id >= 1630 && Id <= 1634) || (Id >= 1649 && Id <= 1653)) {
                R = vexa_node_convert_extended_integer(Call);
            } else if (Id == 1646 || Id == 1647) {
                Changed |= vexa_node_round_texture_constant(TargetFlags, Call);
            }
        } else {
            // Indirect calls and calls to ordinary functions arrive here too and leave unchanged
            // through the default case.
            R = simplifyInstruction(I);
        }
        if (R == I)
            continue;
        I->replaceAllUsesWith(R);
        I->eraseFromParent();
        Changed = true;
        if (auto *New = dyn_cast<Instruction>(R))
            Worklist.push_front(New);
    }
    return Changed;
}

Value *VexaOptimizeNode::simplifyInstruction(Instruction *I)
{
    switch (I->getOpcode()) {
    case Instruction::FMul:
        return vexa_node_square_negated_lane(I);
    case Instruction::And:
        return vexa_node_compare_pair_to_minmax(I);
    case Instruction::ZExt:
    case Instruction::SExt:
        // The widening rule takes no precision argument, so the mark has to be checked here.
        return RelaxedPrecision ? vexa_node_widen_conversion(I) : I;
    case Instruction::FPToUI:
    case Instruction::FPToSI:
        return vexa_simplify_float_to_int(&RelaxedPrecision, I);
    case Instruction::FPTrunc:
        return vexa_simplify_half_conversion(Loops, I);
    case Instruction::FPExt:
        return RelaxedPrecision ? vexa_node_remove_conversion_pair(I) : I;
    case Instruction::BitCast:
        return vexa_node_high_half_to_lane0(I);
    case Instruction::Select:
        return vexa_node_splat_condition(I);
    case Instruction::ExtractElement:
        return vexa_node_simplify_extract(I);
    case Instruction::InsertElement: {
        Value *R = vexa_node_rebuilt_vector(I);
        return R != I ? R : vexa_node_two_lane_half(Loops, I);
    }
    case Instruction::ShuffleVector:
        return vexa_node_expand_shuffle(I);
    default:
        return I;
    }
}

FunctionPass *createVexaOptimizeNodePass()
{
    return new VexaOptimizeNode();
}

namespace {

RegisterPass<VexaOptimizeNode> VexaOptimizeNodeRegistration("VexaOptimizeNode", "", false, false);

} // namespace

} // namespace vexa
