/*
 * Takes the phis of a loop header off a worklist, matches each as a counter, looks up its exit
 * test and applies at most one rewrite before the next phi is taken. Narrowing is tried first,
 * because the 32-bit phi it makes goes back on the list and so becomes open to the two rewrites
 * that ask for 32 bits. A rewrite may erase the phi, increment and compare it was given, so none
 * of them may be used after one succeeds.
 */
#include "compiler/backend/passes/prepare/vexa_passes_ind_var_simplify.h"

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>
#include <llvm/Transforms/Utils/Local.h>
#include <llvm/Transforms/Utils/LoopUtils.h>

using namespace llvm;

namespace vexa {

namespace {

// A header phi counting by a constant step: P = phi [S, preheader],
// [P + T, latch].
struct Counter {
    PHINode *P = nullptr;
    BinaryOperator *Increment = nullptr;
    ConstantInt *Step = nullptr;
    Value *Start = nullptr;
    BasicBlock *Preheader = nullptr;
    BasicBlock *Latch = nullptr;
};

bool matchCounter(PHINode *P, const Loop &L, Counter &C)
{
    if (P->getNumIncomingValues() != 2)
        return false;
    // In loop-simplify form one entry comes from the preheader and the other from the latch, in
    // either order.
    unsigned LatchEntry = L.contains(P->getIncomingBlock(0)) ? 0 : 1;
    // A subtraction does not match, so the phi that countDown puts on the list is dropped here and
    // not rewritten again.
    auto *Increment = dyn_cast<BinaryOperator>(P->getIncomingValue(LatchEntry));
    if (Increment == nullptr || Increment->getOpcode() != Instruction::Add || Increment->getOperand(0) != P)
        return false;
    auto *Step = dyn_cast<ConstantInt>(Increment->getOperand(1));
    if (Step == nullptr)
        return false;
    C = {P,
         Increment,
         Step,
         P->getIncomingValue(1 - LatchEntry),
         P->getIncomingBlock(1 - LatchEntry),
         P->getIncomingBlock(LatchEntry)};
    return true;
}

// The compare of the increment that alone decides, by eq or ne, whether the
// loop goes round again (when the values differ), or null.
ICmpInst *exitTest(const Counter &C, const Loop &L)
{
    // One use is the phi's latch entry, the other must be the compare; a third would still need
    // the old increment.
    if (!C.Increment->hasNUses(2))
        return nullptr;
    User *Other = nullptr;
    for (User *U : C.Increment->users())
        if (U != C.P)
            Other = U;
    auto *X = dyn_cast_or_null<ICmpInst>(Other);
    if (X == nullptr || !X->hasOneUse())
        return nullptr;
    auto *Branch = dyn_cast<BranchInst>(X->user_back());
    if (Branch == nullptr || !Branch->isConditional())
        return nullptr;
    BasicBlock *Header = L.getHeader();
    bool BackOnTrue = Branch->getSuccessor(0) == Header;
    if (!BackOnTrue && Branch->getSuccessor(1) != Header)
        return nullptr;
    if (L.contains(Branch->getSuccessor(BackOnTrue ? 1 : 0)))
        return nullptr;
    // The header has to be reached when the values differ: ne with the header on true, or eq with
    // the header on false.
    if (X->getPredicate() == ICmpInst::ICMP_NE)
        return BackOnTrue ? X : nullptr;
    if (X->getPredicate() == ICmpInst::ICMP_EQ)
        return BackOnTrue ? nullptr : X;
    return nullptr;
}

// Accepts -2^30 to 2^30 - 1 in one unsigned compare: 2^30 - 1 becomes 2^31 - 1 and passes, 2^30
// becomes 2^31 and fails, and values below -2^30 wrap to huge numbers and fail.
bool smallConstant(const ConstantInt *V)
{
    return uint64_t(V->getSExtValue()) + (uint64_t(1) << 30) <= (uint64_t(1) << 31) - 1;
}

// Narrowing keeps every value only when the bound is met on the way: else
// the wide counter runs past 32 bits where the narrow one wraps.
bool boundReached(int64_t Start, int64_t Step, int64_t Bound)
{
    // Start 0, Step 4 and Bound 20 leave remainder 0 and quotient 5, so the fifth increment meets
    // the bound. Bound equal to Start is refused, since the first value tested is already one step
    // further. Step is checked before it divides.
    int64_t Distance = Bound - Start;
    return Step != 0 && Distance % Step == 0 && Distance / Step >= 1;
}

bool narrow(const Counter &C, ICmpInst *X, SmallVectorImpl<PHINode *> &Worklist)
{
    auto *Start = dyn_cast<ConstantInt>(C.Start);
    auto *Bound = dyn_cast<ConstantInt>(X->getOperand(1));
    if (!C.P->getType()->isIntegerTy(64) || Start == nullptr || Bound == nullptr || !smallConstant(Start) ||
        !smallConstant(C.Step) || !smallConstant(Bound) ||
        !boundReached(Start->getSExtValue(), C.Step->getSExtValue(), Bound->getSExtValue()))
        return false;
    Type *I32 = Type::getInt32Ty(C.P->getContext());
    Type *I64 = C.P->getType();
    IRBuilder<> B(C.P);
    PHINode *Narrow = B.CreatePHI(I32, 2);
    Narrow->addIncoming(ConstantExpr::getTrunc(Start, I32), C.Preheader);
    B.SetInsertPoint(C.P->getParent()->getFirstNonPHI());
    // Other users of the counter keep reading a 64-bit value through this extension, which has to
    // stand below the block's phis.
    C.P->replaceAllUsesWith(B.CreateSExt(Narrow, I64));
    B.SetInsertPoint(C.Increment);
    Value *Add = B.CreateAdd(Narrow, ConstantExpr::getTrunc(C.Step, I32), "", C.Increment->hasNoUnsignedWrap(),
                             C.Increment->hasNoSignedWrap());
    Narrow->addIncoming(Add, C.Latch);
    C.Increment->replaceAllUsesWith(B.CreateSExt(Add, I64));
    B.SetInsertPoint(X);
    X->replaceAllUsesWith(B.CreateICmp(X->getPredicate(), Add, ConstantExpr::getTrunc(Bound, I32)));
    // The old phi goes first: its latch entry still uses the extension of the new add, which would
    // otherwise outlive the compare.
    C.P->eraseFromParent();
    RecursivelyDeleteTriviallyDeadInstructions(X);
    RecursivelyDeleteTriviallyDeadInstructions(C.Increment);
    Worklist.push_back(Narrow);
    return true;
}

// With start 0, step 1 and amount 3 the shift yields 0, 8, 16; the new phi starts at 0 << 3 and
// adds 1 << 3 = 8. Both agree modulo 2^32, so a wrapping counter needs no check. One shift is
// replaced per call.
bool reduceShift(const Counter &C, const Loop &L, SmallVectorImpl<PHINode *> &Worklist)
{
    BinaryOperator *Shift = nullptr;
    for (User *U : C.P->users()) {
        auto *Candidate = dyn_cast<BinaryOperator>(U);
        if (Candidate != nullptr && Candidate->getOpcode() == Instruction::Shl &&
            isa<ConstantInt>(Candidate->getOperand(1)) && L.contains(Candidate->getParent())) {
            Shift = Candidate;
            break;
        }
    }
    if (Shift == nullptr)
        return false;
    auto *Amount = cast<ConstantInt>(Shift->getOperand(1));
    IRBuilder<> B(C.P);
    PHINode *Shifted = B.CreatePHI(C.P->getType(), 2);
    B.SetInsertPoint(C.Preheader->getTerminator());
    Value *First = B.CreateShl(C.Start, Amount);
    B.SetInsertPoint(C.Latch->getTerminator());
    Value *Next = B.CreateAdd(Shifted, ConstantExpr::getShl(C.Step, Amount));
    Shifted->addIncoming(First, C.Preheader);
    Shifted->addIncoming(Next, C.Latch);
    Shift->replaceAllUsesWith(Shifted);
    Shift->eraseFromParent();
    // Phi and increment now use only each other; dropping the latch entry breaks that cycle so
    // both can be erased.
    if (C.P->hasOneUse() && C.Increment->hasOneUse()) {
        C.P->removeIncomingValue(C.Latch, false);
        C.Increment->eraseFromParent();
        C.P->eraseFromParent();
    } else {
        // The old counter is still in use and may feed further shifts, so it is looked at again.
        Worklist.push_back(C.P);
    }
    Worklist.push_back(Shifted);
    return true;
}

// With step 4 and bound 12 the increments 4, 8, 12 become remainders 8, 4, 0. Bound minus
// increment is zero exactly when the two are equal, even after wrapping, so the predicate carries
// over unchanged.
bool countDown(const Counter &C, ICmpInst *X, const Loop &L, SmallVectorImpl<PHINode *> &Worklist)
{
    auto *Start = dyn_cast<ConstantInt>(C.Start);
    if (Start == nullptr || !Start->isZero() || !C.P->hasOneUse() || !C.Increment->hasNUses(2))
        return false;
    Value *Distance = X->getOperand(0) == C.Increment ? X->getOperand(1) : X->getOperand(0);
    bool Hoisted = false;
    // The bound becomes the new phi's entry value, so it must be available in the preheader; a
    // bound that cannot be moved there ends the attempt.
    if (!L.makeLoopInvariant(Distance, Hoisted))
        return false;
    IRBuilder<> B(C.P);
    PHINode *Remaining = B.CreatePHI(C.P->getType(), 2);
    Remaining->addIncoming(Distance, C.Preheader);
    B.SetInsertPoint(X);
    Value *Next = B.CreateSub(Remaining, C.Step);
    Remaining->addIncoming(Next, C.Latch);
    X->replaceAllUsesWith(B.CreateICmp(X->getPredicate(), Next, ConstantInt::get(C.P->getType(), 0)));
    // The increment can be erased only once the phi's latch entry and the compare have stopped
    // using it, and the phi only after the increment.
    C.P->removeIncomingValue(C.Latch, false);
    X->eraseFromParent();
    C.Increment->eraseFromParent();
    C.P->eraseFromParent();
    Worklist.push_back(Remaining);
    return true;
}

} // namespace

char VexaIndVarSimplify::ID = 0;

VexaIndVarSimplify::VexaIndVarSimplify() : LoopPass(ID)
{
    // The loop analyses are scheduled by their registrations.
    initializeLoopPassPass(*PassRegistry::getPassRegistry());
}

void VexaIndVarSimplify::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesCFG();
    getLoopAnalysisUsage(AU);
}

bool VexaIndVarSimplify::runOnLoop(Loop *L, LPPassManager &)
{
    if (!L->isLoopSimplifyForm())
        return false;
    for (PHINode &P : L->getHeader()->phis())
        Worklist.push_back(&P);
    bool Changed = false;
    while (!Worklist.empty()) {
        PHINode *P = Worklist.pop_back_val();
        Counter C;
        if (!matchCounter(P, *L, C))
            continue;
        ICmpInst *X = exitTest(C, *L);
        if (X != nullptr && narrow(C, X, Worklist)) {
            Changed = true;
            continue;
        }
        if (!P->getType()->isIntegerTy(32))
            continue;
        // The order matters: reduceShift may erase the counter, so countDown runs only when no
        // shift was replaced.
        if (reduceShift(C, *L, Worklist) || (X != nullptr && countDown(C, X, *L, Worklist)))
            Changed = true;
    }
    // What scalar evolution knew of the old variables is stale; it stays
    // declared preserved for the loop passes after this one.
    if (Changed)
        if (auto *SE = getAnalysisIfAvailable<ScalarEvolutionWrapperPass>())
            SE->getSE().forgetLoop(L);
    return Changed;
}

Pass *createVexaIndVarSimplifyPass()
{
    return new VexaIndVarSimplify();
}

namespace {

RegisterPass<VexaIndVarSimplify> VexaIndVarSimplifyRegistration("VexaIndVarSimplify", "", false, false);

} // namespace

} // namespace vexa
