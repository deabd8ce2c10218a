#include "compiler/backend/passes/prepare/vexa_passes_hoisting.h"

#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_memory_location.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsic_sets.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/ADT/Optional.h>
#include <llvm/ADT/STLExtras.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

namespace vexa {

namespace {

// The location of a memory access the conflict test looks at: LLVM's for
// the instructions that have a pointer, the metadata-only one for a call of
// the Drovane memory intrinsics; none for anything else.
Optional<MemoryLocation> accessLocation(const Instruction &I)
{
    if (isa<LoadInst>(I) || isa<StoreInst>(I) || isa<AtomicCmpXchgInst>(I) || isa<AtomicRMWInst>(I) ||
        isa<VAArgInst>(I))
        return MemoryLocation::get(&I);
    if (intrinsic::hasMetadataMemoryLocation(&I))
        return vexa_intrinsic_memory_location(cast<CallBase>(I));
    return None;
}

// Whether an access that may run between the entry block and the alpha
// test could touch what the test does: the instructions before it in its
// block, and every instruction of the blocks other than the entry block and
// its own (whether or not they can run before it). The test's location has
// no pointer, so only its metadata can set the two apart.
bool mayConflict(CallInst &Test, const BasicBlock &Entry)
{
    const MemoryLocation Location = vexa_intrinsic_memory_location(Test);
    auto conflicts = [&Location](const Instruction &I) {
        Optional<MemoryLocation> Other = accessLocation(I);
        return Other && !vexa_metadata_rules_out_alias(*Other, Location);
    };
    const BasicBlock *Own = Test.getParent();
    for (auto It = Test.getIterator(); It != Own->begin();)
        if (conflicts(*--It))
            return true;
    for (const BasicBlock &Block : *Test.getFunction()) {
        if (&Block == &Entry || &Block == Own)
            continue;
        for (const Instruction &I : reverse(Block))
            if (conflicts(I))
                return true;
    }
    return false;
}

// The comparison of the test's result with zero that alone feeds a
// discard, first in the result's use list; false without one.
bool findDiscardCompanion(CallInst &Test, ICmpInst *&Compare, CallInst *&Discard)
{
    for (User *U : Test.users()) {
        auto *Cmp = dyn_cast<ICmpInst>(U);
        if (!Cmp || Cmp->getPredicate() != ICmpInst::ICMP_EQ)
            continue;
        Value *Other = Cmp->getOperand(0) == &Test ? Cmp->getOperand(1) : Cmp->getOperand(0);
        const auto *Zero = dyn_cast<ConstantInt>(Other);
        if (!Zero || !Zero->isZero() || !Cmp->hasOneUse())
            continue;
        if (CallInst *D = vexa_intrinsic_call(*Cmp->user_begin(), intrinsic::drovane_discard)) {
            Compare = Cmp;
            Discard = D;
            return true;
        }
    }
    return false;
}

// The instructions outside the entry block that compute V, from V towards
// the entry block: each reads and writes no memory, is no PHI node (nor
// any other instruction bound to its block's place) and has at most one
// operand that is not a constant, an instruction. False when V cannot be
// moved so.
bool buildMoveChain(Value *V, const BasicBlock &Entry, SmallVectorImpl<Instruction *> &Chain)
{
    if (isa<Constant>(V))
        return true;
    auto *I = dyn_cast<Instruction>(V);
    if (!I)
        return false;
    while (I->getParent() != &Entry) {
        if (I->mayReadFromMemory() || I->mayWriteToMemory() || isa<PHINode>(I) || I->isEHPad() || I->isTerminator())
            return false;
        // Only unreachable code can hold such a cycle.
        if (is_contained(Chain, I))
            return false;
        Value *Next = nullptr;
        for (Value *Operand : I->operands()) {
            if (isa<Constant>(Operand) || Operand == Next)
                continue;
            if (Next)
                return false;
            Next = Operand;
        }
        if (Next && !isa<Instruction>(Next))
            return false;
        Chain.push_back(I);
        if (!Next)
            return true;
        I = cast<Instruction>(Next);
    }
    return true;
}

bool hoistTest(CallInst &Test, BasicBlock &Entry, Instruction &Terminator, bool DiscardOnly)
{
    if (Test.getParent() == &Entry || Test.arg_size() < 2)
        return false;
    ICmpInst *Compare = nullptr;
    CallInst *Discard = nullptr;
    if (DiscardOnly && !findDiscardCompanion(Test, Compare, Discard))
        return false;
    if (mayConflict(Test, Entry))
        return false;
    SmallVector<Instruction *, 4> Chain;
    if (!buildMoveChain(Test.getArgOperand(0), Entry, Chain))
        return false;
    const auto *Coverage = dyn_cast<Instruction>(Test.getArgOperand(1));
    if (!Coverage || Coverage->getParent() != &Entry)
        return false;
    // Operands first: the chain was found from the test towards the entry
    // block.
    for (Instruction *I : reverse(Chain))
        I->moveBefore(&Terminator);
    Test.moveBefore(&Terminator);
    if (Compare) {
        Compare->moveBefore(&Terminator);
        Discard->moveBefore(&Terminator);
    }
    return true;
}

} // namespace

char VexaHoisting::ID = 0;

VexaHoisting::VexaHoisting() : FunctionPass(ID)
{
    initializeTargetPassConfigPass(*PassRegistry::getPassRegistry());
    initializeAAResultsWrapperPassPass(*PassRegistry::getPassRegistry());
}

void VexaHoisting::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetPassConfig>();
    // The pipeline's alias analysis is scheduled as for every pass of this
    // place; the conflict queries themselves have a pointer-less location
    // on one side, which only the metadata analyses may take
    // (vexa_metadata_rules_out_alias).
    AU.addRequired<AAResultsWrapperPass>();
    AU.setPreservesCFG();
}

bool VexaHoisting::runOnFunction(Function &F)
{
    View = vexa_pass_feature_view(*this);
    BasicBlock &Entry = F.getEntryBlock();
    Instruction *Terminator = Entry.getTerminator();
    if (!Terminator)
        return false;
    const bool DiscardOnly = View && View->hw_issue_errk_2250;
    // Gathered first: every overload of the test, in module order, then its
    // calls in use-list order.
    SmallVector<CallInst *, 8> Tests;
    for (Function &Declaration : *F.getParent()) {
        if (!Declaration.isIntrinsic() ||
            intrinsic::lookupIntrinsicID(Declaration.getName()) != intrinsic::drovane_atest)
            continue;
        for (Use &U : Declaration.uses()) {
            auto *Call = dyn_cast<CallInst>(U.getUser());
            if (Call && Call->isCallee(&U) && Call->getFunction() == &F)
                Tests.push_back(Call);
        }
    }
    bool Changed = false;
    for (CallInst *Test : Tests)
        Changed |= hoistTest(*Test, Entry, *Terminator, DiscardOnly);
    return Changed;
}

FunctionPass *createVexaHoistingPass()
{
    return new VexaHoisting();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaHoisting> VexaHoistingRegistration("VexaHoisting", "", false, false);

} // namespace

} // namespace vexa
