// VexaIndVarSimplify: 64-bit counters narrowed, shifts of 32-bit counters
// given counters of their own, counters that only feed their exit test
// counting down; every loop outside those patterns left as it was, and the
// computed values the same before and after.

#include "compiler/backend/passes/prepare/vexa_passes_ind_var_simplify.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/Analysis/LoopInfo.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/ExecutionEngine/GenericValue.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Dominators.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

using namespace llvm;

namespace {

// Only the first match is replaced, so the search text must be long enough to pick the right
// place. A text that isn't found fails the test: otherwise the case would quietly run on the
// unedited loop.
std::string replaced(std::string Text, const std::string &From, const std::string &To)
{
    size_t At = Text.find(From);
    EXPECT_NE(At, std::string::npos) << From;
    if (At != std::string::npos)
        Text.replace(At, From.size(), To);
    return Text;
}

// i64 from 0 by 4 while i + 4 ne 100; i stored, so it has other users.
const char Wide[] = R"(
define void @f(i64* %out) {
entry:
  br label %loop
loop:
  %i = phi i64 [ 0, %entry ], [ %next, %loop ]
  %slot = getelementptr i64, i64* %out, i64 %i
  store i64 %i, i64* %slot
  %next = add nsw i64 %i, 4
  %more = icmp ne i64 %next, 100
  br i1 %more, label %loop, label %exit
exit:
  ret void
}
)";

// i32 from 0 by 1 while i + 1 ne n, i used by its increment only. Written
// in the form the loop passes prepare (dedicated exits, values leaving the
// loop through phis), so that only this pass can change it.
const char Counted[] = R"(
define i32 @f(i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %sum, %loop ]
  %sum = add i32 %acc, 3
  %next = add i32 %i, 1
  %more = icmp ne i32 %next, %n
  br i1 %more, label %loop, label %exit
exit:
  %sum.lcssa = phi i32 [ %sum, %loop ]
  ret i32 %sum.lcssa
}
)";

struct Unchanged {
    const char *Name;
    std::string IR;
};

// Each case changes one of the two base loops, which the pass does rewrite, just enough to leave
// the pattern. The name says which condition is broken.
std::vector<Unchanged> unchangedCases()
{
    const std::string W = Wide, C = Counted;
    // The wide counter's bound must lie within 2^30: 1073741824 is 2^30 itself and -1073741825 is
    // one below -2^30. Steps of 4 from 0 reach 100 but skip 102, so that exit test is never met. A
    // step written as a subtraction of -4 has the same value as adding 4 but another form, and
    // stays. Starting at 1 or reading %i in the sum rules out counting down, and a shift behind
    // the loop gets no counter of its own.
    return {
        {"StepConstantFirst", replaced(W, "add nsw i64 %i, 4", "add nsw i64 4, %i")},
        {"StepBySub", replaced(W, "add nsw i64 %i, 4", "sub nsw i64 %i, -4")},
        {"WideBound2To30", replaced(replaced(W, "i64 %i, 4", "i64 %i, 1"), "i64 %next, 100", "i64 %next, 1073741824")},
        {"WideBoundBelowMinus2To30",
         replaced(replaced(W, "i64 %i, 4", "i64 %i, -1"), "i64 %next, 100", "i64 %next, -1073741825")},
        {"WideSlt", replaced(W, "icmp ne i64", "icmp slt i64")},
        {"WideLeavesWhenDifferent", replaced(W, "icmp ne i64", "icmp eq i64")},
        {"WideBoundNeverMet", replaced(W, "i64 %next, 100", "i64 %next, 102")},
        {"CountedFromOne", replaced(C, "[ 0, %entry ], [ %next", "[ 1, %entry ], [ %next")},
        {"CountedSecondUse", replaced(C, "%sum = add i32 %acc, 3", "%sum = add i32 %acc, %i")},
        {"ShiftAfterTheLoop", replaced(replaced(C, "ret i32 %sum.lcssa", "%s = shl i32 %i.lcssa, 2\n  ret i32 %s"),
                                       "exit:\n", "exit:\n  %i.lcssa = phi i32 [ %i, %loop ]\n")},
    };
}

TEST(PassesIndVarSimplify, LoopsOutsideThePatternsStay)
{
    for (const Unchanged &Case : unchangedCases()) {
        SCOPED_TRACE(Case.Name);
        expectUnchanged(Case.IR, "VexaIndVarSimplify");
    }
}

// The pass manager gives every loop a preheader and one latch before a loop
// pass runs, so the pass is called on these loops directly.
TEST(PassesIndVarSimplify, LoopsNotInSimplifyFormStay)
{
    const std::string C = Counted;
    // In the first loop both %entry and %side enter the header, so there is no single block to put
    // start values in. In the second both %back and %loop2 branch back to it. The PHIs get one
    // entry for each new edge, without which the IR would be invalid.
    const Unchanged Cases[] = {
        {"NoPreheader", replaced(replaced(replaced(C, "entry:\n  br label %loop",
                                                   "entry:\n  %c = icmp eq i32 %n, 7\n"
                                                   "  br i1 %c, label %loop, label %side\n"
                                                   "side:\n  br label %loop"),
                                          "[ 0, %entry ], [ %next", "[ 0, %entry ], [ 0, %side ], [ %next"),
                                 "[ 0, %entry ], [ %sum", "[ 0, %entry ], [ 0, %side ], [ %sum")},
        {"TwoLatches",
         replaced(replaced(replaced(C, "  br i1 %more, label %loop, label %exit",
                                    "  br i1 %more, label %back, label %exit\nback:\n"
                                    "  %odd = icmp eq i32 %sum, 9\n  br i1 %odd, label %loop, label %loop2\n"
                                    "loop2:\n  br label %loop"),
                           "[ %next, %loop ]", "[ %next, %back ], [ %next, %loop2 ]"),
                  "[ %sum, %loop ]", "[ %sum, %back ], [ %sum, %loop2 ]")},
    };
    for (const Unchanged &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        LLVMContext Context;
        std::unique_ptr<Module> M = parseIR(Context, Case.IR);
        ASSERT_NE(M, nullptr);
        Function &F = *M->getFunction("f");
        // The loop info is built from the dominator tree by hand, as no pass manager is involved;
        // both have to outlive the use of L.
        DominatorTree DT(F);
        LoopInfo LI(DT);
        ASSERT_EQ(LI.getTopLevelLoops().size(), 1u);
        Loop *L = LI.getTopLevelLoops()[0];
        // This makes sure that the edits really broke the simplified form, so the refusal below is
        // tested for the right reason.
        EXPECT_FALSE(L->isLoopSimplifyForm());
        std::string Before;
        raw_string_ostream(Before) << *M;
        vexa::VexaIndVarSimplify Pass;
        LPPassManager LPM;
        // No pass manager has set up the analyses this pass requires, so it has to check the form
        // of the loop and return false before it asks for them.
        EXPECT_FALSE(Pass.runOnLoop(L, LPM));
        std::string After;
        raw_string_ostream(After) << *M;
        EXPECT_EQ(After, Before);
    }
}

// Null means that the IR didn't parse, and Changed is then left as it was, so callers check the
// module first. The module belongs to the context C, which must outlive it.
std::unique_ptr<Module> run(LLVMContext &C, const std::string &IR, bool &Changed)
{
    std::unique_ptr<Module> M = parseIR(C, IR);
    if (M == nullptr)
        return nullptr;
    PassesRun Run = runPasses(*M, {"VexaIndVarSimplify"});
    EXPECT_TRUE(Run.Ok);
    Changed = Run.Changed;
    return M;
}

TEST(PassesIndVarSimplify, NarrowsASmallWideCounter)
{
    LLVMContext C;
    bool Changed = false;
    std::unique_ptr<Module> M = run(C, Wide, Changed);
    ASSERT_NE(M, nullptr);
    EXPECT_TRUE(Changed);
    Function &F = *M->getFunction("f");
    BasicBlock &Loop = *F.getEntryBlock().getSingleSuccessor();
    auto *Phi = dyn_cast<PHINode>(&Loop.front());
    ASSERT_NE(Phi, nullptr);
    EXPECT_TRUE(Phi->getType()->isIntegerTy(32));
    // A single PHI left means that the 64-bit counter was replaced and not kept beside the narrow
    // one.
    EXPECT_EQ(countInsts(F, [](Instruction &I) { return isa<PHINode>(I); }), 1u);
    // The store sees the sign extension of the narrow counter.
    auto *Store =
        cast<StoreInst>(&*std::find_if(Loop.begin(), Loop.end(), [](Instruction &I) { return isa<StoreInst>(I); }));
    auto *Ext = dyn_cast<SExtInst>(Store->getValueOperand());
    ASSERT_NE(Ext, nullptr);
    // The stored value must be extended from the counter itself, before the increment: the first
    // value stored is 0, not 4.
    EXPECT_EQ(Ext->getOperand(0), Phi);
    auto *Branch = cast<BranchInst>(Loop.getTerminator());
    auto *Test = cast<ICmpInst>(Branch->getCondition());
    EXPECT_EQ(Test->getPredicate(), ICmpInst::ICMP_NE);
    // Integer constants are unique within a context, so comparing pointers compares type and
    // value.
    EXPECT_EQ(Test->getOperand(1), ConstantInt::get(Type::getInt32Ty(C), 100));
    auto *Add = cast<BinaryOperator>(Test->getOperand(0));
    EXPECT_EQ(Add->getOperand(0), Phi);
    // The flag of the wide add may carry over, since no step up to 100 can overflow 32 bits.
    EXPECT_TRUE(Add->hasNoSignedWrap());
}

TEST(PassesIndVarSimplify, NarrowsUpToTheLargestSmallBound)
{
    LLVMContext C;
    bool Changed = false;
    // 1073741823 is 2^30 - 1 and still gets narrowed; WideBound2To30 above holds the next value,
    // which doesn't. The step becomes 1 so that the counter meets the odd bound exactly.
    std::unique_ptr<Module> M =
        run(C, replaced(replaced(Wide, "i64 %i, 4", "i64 %i, 1"), "i64 %next, 100", "i64 %next, 1073741823"), Changed);
    ASSERT_NE(M, nullptr);
    EXPECT_TRUE(Changed);
    EXPECT_TRUE(M->getFunction("f")->getEntryBlock().getSingleSuccessor()->front().getType()->isIntegerTy(32));
}

unsigned headerPhis(BasicBlock &Header)
{
    return unsigned(std::distance(Header.phis().begin(), Header.phis().end()));
}

// The same loop with the operands of its exit test in either order. ValuesStayTheSame takes the
// second form by its index, so the order of this list matters.
std::vector<std::string> countedForms()
{
    return {Counted, replaced(Counted, "icmp ne i32 %next, %n", "icmp ne i32 %n, %next")};
}

// With n = 5 the new counter holds 5, 4, 3, 2 and 1, and the loop ends when the subtraction gives
// 0: five rounds, as before. For n = 0 both forms wrap around and run 2^32 rounds, so no guard is
// needed.
TEST(PassesIndVarSimplify, CountsDownFromTheBound)
{
    for (const std::string &IR : countedForms()) {
        LLVMContext C;
        bool Changed = false;
        std::unique_ptr<Module> M = run(C, IR, Changed);
        ASSERT_NE(M, nullptr);
        EXPECT_TRUE(Changed);
        Function &F = *M->getFunction("f");
        BasicBlock &Loop = *F.getEntryBlock().getSingleSuccessor();
        auto *Test = cast<ICmpInst>(cast<BranchInst>(Loop.getTerminator())->getCondition());
        EXPECT_EQ(Test->getPredicate(), ICmpInst::ICMP_NE);
        EXPECT_EQ(Test->getOperand(1), ConstantInt::get(Type::getInt32Ty(C), 0));
        auto *Sub = dyn_cast<BinaryOperator>(Test->getOperand(0));
        ASSERT_NE(Sub, nullptr);
        EXPECT_EQ(Sub->getOpcode(), Instruction::Sub);
        auto *Remaining = dyn_cast<PHINode>(Sub->getOperand(0));
        ASSERT_NE(Remaining, nullptr);
        // The start value must be the argument itself. It comes in from the entry block, where the
        // bound is already known.
        EXPECT_EQ(Remaining->getIncomingValueForBlock(&F.getEntryBlock()), F.getArg(0));
        // One PHI is the remaining count and the other the sum; a third would mean that the old
        // counter was left behind.
        EXPECT_EQ(headerPhis(Loop), 2u);
    }
}

// Each shift gets a variable of its own; i stays while it feeds its exit
// test.
const char Shifts[] = R"(
define i32 @f(i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 1, %entry ], [ %next, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %sum2, %loop ]
  %a = shl i32 %i, 2
  %b = shl i32 %i, 3
  %sum = add i32 %acc, %a
  %sum2 = sub i32 %sum, %b
  %next = add i32 %i, 3
  %more = icmp ne i32 %next, %n
  br i1 %more, label %loop, label %exit
exit:
  ret i32 %sum2
}
)";

TEST(PassesIndVarSimplify, ShiftsBecomeCountersOfTheirOwn)
{
    LLVMContext C;
    bool Changed = false;
    std::unique_ptr<Module> M = run(C, Shifts, Changed);
    ASSERT_NE(M, nullptr);
    EXPECT_TRUE(Changed);
    Function &F = *M->getFunction("f");
    EXPECT_EQ(countInsts(F, [](Instruction &I) { return I.getOpcode() == Instruction::Shl; }), 0u);
    BasicBlock &Loop = *F.getEntryBlock().getSingleSuccessor();
    // Four PHIs: the old counter, the sum and one new counter for each of the two shifts.
    EXPECT_EQ(headerPhis(Loop), 4u);
    // Starting at 1 << K and stepping by 3 << K.
    std::vector<std::pair<uint64_t, uint64_t>> Counters;
    for (PHINode &Phi : Loop.phis()) {
        auto *Start = dyn_cast<ConstantInt>(Phi.getIncomingValueForBlock(&F.getEntryBlock()));
        auto *Next = dyn_cast<BinaryOperator>(Phi.getIncomingValueForBlock(&Loop));
        // This skips the sum, whose next value is computed from %sum and not from its own PHI;
        // real counters step from themselves.
        if (Start == nullptr || Next == nullptr || Next->getOperand(0) != &Phi)
            continue;
        if (auto *Step = dyn_cast<ConstantInt>(Next->getOperand(1)))
            Counters.emplace_back(Start->getZExtValue(), Step->getZExtValue());
    }
    // Sorted, so the test doesn't depend on the order in which the pass inserts the PHIs.
    std::sort(Counters.begin(), Counters.end());
    // The counter itself starts at 1 and steps by 3. Shifted left by 2 that makes 4 and 12, and by
    // 3 it makes 8 and 24.
    const std::vector<std::pair<uint64_t, uint64_t>> Want = {{1, 3}, {4, 12}, {8, 24}};
    EXPECT_EQ(Counters, Want);
}

// A counter read only by its shift (another counter ends the loop) is dead
// once the shift has a variable of its own: it goes with its increment.
TEST(PassesIndVarSimplify, ACounterOnlyItsShiftReadGoes)
{
    LLVMContext C;
    bool Changed = false;
    std::unique_ptr<Module> M = run(C, R"(
define i32 @f(i32 %n) {
entry:
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i.next, %loop ]
  %j = phi i32 [ 0, %entry ], [ %j.next, %loop ]
  %acc = phi i32 [ 0, %entry ], [ %sum, %loop ]
  %a = shl i32 %i, 2
  %sum = add i32 %acc, %a
  %i.next = add i32 %i, 1
  %j.next = add i32 %j, 1
  %more = icmp ne i32 %j.next, %n
  br i1 %more, label %loop, label %exit
exit:
  ret i32 %sum
}
)",
                                    Changed);
    ASSERT_NE(M, nullptr);
    EXPECT_TRUE(Changed);
    Function &F = *M->getFunction("f");
    // The lookup goes by the names in the IR above. %i and its increment use each other, so
    // neither is ever without users, and they have to be removed as a pair. Nothing is asked about
    // %j, which ends the loop.
    for (const char *Gone : {"i", "i.next"})
        EXPECT_EQ(countInsts(F, [Gone](Instruction &I) { return I.getName() == Gone; }), 0u) << Gone;
    EXPECT_EQ(countInsts(F, [](Instruction &I) { return I.getOpcode() == Instruction::Shl; }), 0u);
    // The shift's own counter: from 0 by 4, feeding the sum.
    auto *Sum = dyn_cast_or_null<BinaryOperator>(findInst(F, "sum"));
    ASSERT_NE(Sum, nullptr);
    // Operand 1 of the sum was the shift %a, so whatever took its place is found here.
    auto *Shifted = dyn_cast<PHINode>(Sum->getOperand(1));
    ASSERT_NE(Shifted, nullptr);
    auto *Start = dyn_cast<ConstantInt>(Shifted->getIncomingValueForBlock(&F.getEntryBlock()));
    ASSERT_NE(Start, nullptr);
    EXPECT_EQ(Start->getZExtValue(), 0u);
    // The loop is a single block and so its own latch, which is why the stepped value comes in
    // from the PHI's own block.
    auto *Next = dyn_cast<BinaryOperator>(Shifted->getIncomingValueForBlock(Shifted->getParent()));
    ASSERT_NE(Next, nullptr);
    EXPECT_EQ(Next->getOperand(0), Shifted);
    auto *Step = dyn_cast<ConstantInt>(Next->getOperand(1));
    ASSERT_NE(Step, nullptr);
    // The old counter stepped by 1, and 1 shifted left by 2 is 4; the start stays 0 because a
    // shifted 0 is 0.
    EXPECT_EQ(Step->getZExtValue(), 4u);
}

// What the loops compute, before and after.
TEST(PassesIndVarSimplify, ValuesStayTheSame)
{
    struct Case {
        const char *Name;
        std::string IR;
    } Cases[] = {
        {"CountDown", Counted},
        {"CountDownBoundFirst", countedForms()[1]},
        {"Shifts", Shifts},
        {"NarrowedSum", replaced(replaced(Wide, "define void @f(i64* %out)", "define i64 @f(i64 %x)"),
                                 "  %slot = getelementptr i64, i64* %out, i64 %i\n  store i64 %i, i64* %slot\n",
                                 "  %acc = phi i64 [ %x, %entry ], [ %sum, %loop ]\n  %sum = add i64 %acc, %i\n")}};
    // These edits address NarrowedSum by its index, so a case added in front of it would shift
    // them onto the wrong loop. They make the function return its sum through a PHI in %exit: the
    // argument plus 0 + 4 + ... + 96, so 1204 for an argument of 4.
    Cases[3].IR = replaced(Cases[3].IR, "ret void", "ret i64 %sum.lcssa");
    Cases[3].IR = replaced(Cases[3].IR, "exit:\n", "exit:\n  %sum.lcssa = phi i64 [ %sum, %loop ]\n");
    for (const Case &K : Cases) {
        SCOPED_TRACE(K.Name);
        LLVMContext C;
        std::unique_ptr<Module> Before = parseIR(C, K.IR);
        ASSERT_NE(Before, nullptr);
        // The pass rewrites its module in place, so it gets a clone, and Before keeps the original
        // loop to compare with.
        std::unique_ptr<Module> After = CloneModule(*Before);
        PassesRun Run = runPasses(*After, {"VexaIndVarSimplify"});
        ASSERT_TRUE(Run.Ok);
        EXPECT_TRUE(Run.Changed);
        bool Wide64 = StringRef(K.Name) == "NarrowedSum";
        // The counter in Shifts starts at 1 and steps by 3, so it meets only bounds such as 4, 7,
        // 13 and 22 without first wrapping around. For 7 that loop runs with i = 1 and 4 and
        // returns -20.
        for (uint64_t Arg : {4u, 7u, 13u, 22u}) {
            GenericValue In;
            // The width of the argument must match the parameter type: the narrowed loop takes an
            // i64, the others an i32.
            In.IntVal = APInt(Wide64 ? 64 : 32, Arg);
            // Interpreting uses the module up, so each argument gets clones of both.
            GenericValue Want = interpret(CloneModule(*Before), "f", {In});
            GenericValue Got = interpret(CloneModule(*After), "f", {In});
            EXPECT_EQ(Got.IntVal, Want.IntVal) << Arg;
        }
    }
}

} // namespace

namespace {

TEST(PassesIndVarSimplifyShape, KeepsTheLoopAnalysesAndScalarEvolution)
{
    std::unique_ptr<Pass> P(vexa::createVexaIndVarSimplifyPass());
    AnalysisUsage AU;
    P->getAnalysisUsage(AU);
    // Analyses are identified by the address of their ID, so a search for the pointer is enough.
    auto Holds = [](const AnalysisUsage::VectorType &Set, const void *ID) {
        return std::find(Set.begin(), Set.end(), ID) != Set.end();
    };
    for (const void *ID : {static_cast<const void *>(&LoopInfoWrapperPass::ID),
                           static_cast<const void *>(&ScalarEvolutionWrapperPass::ID),
                           static_cast<const void *>(&DominatorTreeWrapperPass::ID)}) {
        EXPECT_TRUE(Holds(AU.getRequiredSet(), ID));
        // Later passes reuse an analysis declared as preserved without recomputing it. A change to
        // the pass that leaves one of these three out of date must update it or stop declaring it.
        EXPECT_TRUE(Holds(AU.getPreservedSet(), ID));
    }
    EXPECT_EQ(P->getPassName(), StringRef(""));
}

} // namespace
