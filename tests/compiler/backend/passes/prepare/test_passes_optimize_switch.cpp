// VexaOptimizeSwitch: divergent switches become compare-select chains of
// block addresses and an indirectbr; uniform ones stay; every function is
// marked "no-jump-tables".

#include "compiler/backend/passes/prepare/vexa_passes_optimize_switch.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"
#include "tests/compiler/backend/passes/passes_trees.h"

#include <llvm/IR/Constants.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace llvm;

namespace {

// Arguments whose name begins with "d" are divergent.
struct DivergentArguments : PassesTestTargetMachine {
    // In the IR below, %d is thereby divergent and %u uniform. The test for Argument comes first
    // and keeps blocks such as "def" and "dead", which are values with names in d as well, from
    // counting as sources.
    DivergentArguments()
    {
        BranchDivergence = true;
        SourceOfDivergence = [](const Value *V) { return isa<Argument>(V) && V->getName().startswith("d"); };
    }
};

// The context comes before the module so that it is destroyed after it; F points into M.
struct Rewritten {
    LLVMContext C;
    std::unique_ptr<Module> M;
    PassesRun Run;
    Function *F = nullptr;
};

// Runs the pass by its pipeline name. Whether it reported a change is left to the caller, since
// some tests expect none.
void rewrite(Rewritten &R, const std::string &IR)
{
    R.M = parseIR(R.C, IR);
    ASSERT_NE(R.M, nullptr);
    // A local is enough, as the target machine is needed only while the passes run.
    DivergentArguments TM;
    R.Run = runPasses(*R.M, {"VexaOptimizeSwitch"}, &TM);
    EXPECT_TRUE(R.Run.Ok);
    R.F = R.M->getFunction("f");
    ASSERT_NE(R.F, nullptr);
}

// A plain function, so that it can be handed to countInsts as the predicate.
bool isICmp(Instruction &I)
{
    return isa<ICmpInst>(I);
}
bool isSelect(Instruction &I)
{
    return isa<SelectInst>(I);
}

// Returns the first one found. If there is none, it records a failure and returns null, and the
// tests assert on that before they use the result.
IndirectBrInst *theIndirectBr(Function &F)
{
    for (Instruction &I : instructions(F))
        if (auto *Branch = dyn_cast<IndirectBrInst>(&I))
            return Branch;
    ADD_FAILURE() << "no indirectbr";
    return nullptr;
}

// Keeps the order and any repeated block, because the tests check both: an indirectbr may list one
// block several times, once for each edge.
std::vector<std::string> destinations(IndirectBrInst *Branch)
{
    std::vector<std::string> Names;
    for (unsigned I = 0; I < Branch->getNumDestinations(); ++I)
        Names.push_back(Branch->getDestination(I)->getName().str());
    return Names;
}

// The block whose address V is, through the cast to address space 8.
std::string addressed(Value *V)
{
    // A bare block address is not a ConstantExpr, so it fails here: the cast itself is part of
    // what is checked, along with the resulting type, a pointer to i32 in address space 8.
    auto *Cast = dyn_cast<ConstantExpr>(V);
    if (Cast == nullptr || V->getType() != PointerType::get(Type::getInt32Ty(V->getContext()), 8)) {
        ADD_FAILURE() << "not an address-space-8 block address: " << printed(V);
        return "";
    }
    // Strips the cast to reach the block address underneath, whose block supplies the name.
    Value *Inner = Cast->stripPointerCasts();
    auto *Address = dyn_cast<BlockAddress>(Inner);
    if (Address == nullptr) {
        ADD_FAILURE() << "not a block address: " << printed(V);
        return "";
    }
    return Address->getBasicBlock()->getName().str();
}

// Condition picks a uniform (%u) or divergent (%d) switch, and Default picks "def" or "dead".
// Whichever of the two is not chosen has no predecessor. Cases 1, 2 and 3 go to a, b and c, and
// each block brings its own value to the PHI node in exit.
std::string switchIR(const char *Condition, const char *Default)
{
    return std::string("define i32 @f(i32 %u, i32 %d) {\n"
                       "entry:\n"
                       "  switch i32 ") +
           Condition + ", label %" + Default +
           " [ i32 1, label %a\n"
           "       i32 2, label %b\n"
           "       i32 3, label %c ]\n"
           "a:\n  br label %exit\n"
           "b:\n  br label %exit\n"
           "c:\n  br label %exit\n"
           "def:\n  br label %exit\n"
           "dead:\n  unreachable\n"
           "exit:\n"
           "  %r = phi i32 [ 10, %a ], [ 20, %b ], [ 30, %c ], [ 40, %def ]\n"
           "  ret i32 %r\n"
           "}\n";
}

TEST(PassesOptimizeSwitch, UniformSwitchStaysButNoJumpTables)
{
    Rewritten R;
    rewrite(R, switchIR("%u", "def"));
    // The attribute is set even so: adding it does not count as a change in what the pass reports.
    EXPECT_FALSE(R.Run.Changed);
    EXPECT_EQ(countInsts(*R.F, [](Instruction &I) { return isa<SwitchInst>(I); }), 1u);
    EXPECT_EQ(R.F->getFnAttribute("no-jump-tables").getValueAsString(), "true");
}

TEST(PassesOptimizeSwitch, DivergentSwitchBecomesSelectChain)
{
    Rewritten R;
    rewrite(R, switchIR("%d", "def"));
    EXPECT_TRUE(R.Run.Changed);
    EXPECT_EQ(R.F->getFnAttribute("no-jump-tables").getValueAsString(), "true");
    EXPECT_EQ(countInsts(*R.F, [](Instruction &I) { return isa<SwitchInst>(I); }), 0u);
    // One compare and one select for each of the three cases; the default needs none, being what
    // remains when no compare matches.
    EXPECT_EQ(countInsts(*R.F, isICmp), 3u);
    EXPECT_EQ(countInsts(*R.F, isSelect), 3u);
    IndirectBrInst *Branch = theIndirectBr(*R.F);
    ASSERT_NE(Branch, nullptr);
    // The default is listed first, then the cases in the order of the switch.
    EXPECT_EQ(destinations(Branch), (std::vector<std::string>{"def", "a", "b", "c"}));

    // Outermost select: case 3; innermost alternative: the default.
    const char *Expected[] = {"c", "b", "a"};
    // Walks the chain from the address used by the branch inwards along the false arms. Each
    // select must test %d, argument 1, for equality and yield the block of its case; what is left
    // at the end is the default.
    Value *Address = Branch->getAddress();
    for (const char *Case : Expected) {
        auto *Select = dyn_cast<SelectInst>(Address);
        ASSERT_NE(Select, nullptr);
        auto *Compare = cast<ICmpInst>(Select->getCondition());
        EXPECT_EQ(Compare->getPredicate(), ICmpInst::ICMP_EQ);
        EXPECT_EQ(Compare->getOperand(0), R.F->getArg(1));
        EXPECT_EQ(addressed(Select->getTrueValue()), Case);
        Address = Select->getFalseValue();
    }
    EXPECT_EQ(addressed(Address), "def");
    EXPECT_VERIFIES(*R.F);
}

// Evaluates the select chain by hand for given values of %d.
TEST(PassesOptimizeSwitch, ComputesTheSwitchDestination)
{
    // The interpreter has no indirectbr; the chosen address is compared
    // with each destination instead.
    Rewritten R;
    rewrite(R, switchIR("%d", "def"));
    IndirectBrInst *Branch = theIndirectBr(*R.F);
    ASSERT_NE(Branch, nullptr);
    // 0 and 4 lie just outside the cases and 0xFFFFFFFF is the largest 32-bit value; no compare
    // matches them, so they must reach the default.
    struct Case {
        uint64_t Condition;
        const char *Destination;
    } Cases[] = {{0, "def"}, {1, "a"}, {2, "b"}, {3, "c"}, {4, "def"}, {0xFFFFFFFF, "def"}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Condition);
        Value *Address = Branch->getAddress();
        // For the value 2, the outer select compares with 3 and gives its false arm; the next
        // compares with 2 and gives the address of b, which is no select, so the walk ends.
        while (auto *Select = dyn_cast<SelectInst>(Address)) {
            auto *Compare = cast<ICmpInst>(Select->getCondition());
            uint64_t Value = cast<ConstantInt>(Compare->getOperand(1))->getZExtValue();
            Address = Value == C.Condition ? Select->getTrueValue() : Select->getFalseValue();
        }
        EXPECT_EQ(addressed(Address), C.Destination);
    }
}

// Uses runWithTrees, because dropping a destination removes an edge and both the dominator and the
// post-dominator tree must still be valid afterwards.
TEST(PassesOptimizeSwitch, UnreachableDefaultLeavesTheTrees)
{
    LLVMContext C;
    // With "dead" as the default, nothing branches to def, so it is unreachable from the start;
    // dead loses its only predecessor when the pass drops it.
    std::unique_ptr<Module> M = parseIR(C, switchIR("%d", "dead"));
    ASSERT_NE(M, nullptr);
    DivergentArguments TM;
    PassesTrees Trees = runWithTrees(*M, vexa::createVexaOptimizeSwitchPass(), &TM);
    EXPECT_TRUE(Trees.Changed);
    EXPECT_TRUE(Trees.DominatorsVerify);
    EXPECT_TRUE(Trees.PostDominatorsVerify);
    // The default and the block only it reached.
    EXPECT_EQ(Trees.Unreachable, "def dead");

    Function *F = M->getFunction("f");
    EXPECT_VERIFIES(*F);
    // Case 1 is the fall-back; cases 2 and 3 are compared.
    EXPECT_EQ(countInsts(*F, isICmp), 2u);
    EXPECT_EQ(countInsts(*F, isSelect), 2u);
    IndirectBrInst *Branch = theIndirectBr(*F);
    ASSERT_NE(Branch, nullptr);
    EXPECT_EQ(destinations(Branch), (std::vector<std::string>{"a", "b", "c"}));
    // The false arm of the second select is a, with no compare for 1. This is sound because a
    // value other than 1, 2 or 3 would have run into the unreachable instruction in the input.
    auto *Outer = cast<SelectInst>(Branch->getAddress());
    auto *Inner = cast<SelectInst>(Outer->getFalseValue());
    EXPECT_EQ(addressed(Inner->getFalseValue()), "a");
}

// Case 2 and the default both lead to dead, so live is the one destination left. No choice
// remains: the address is the constant itself, without compare or select, yet the terminator is
// still an indirectbr.
TEST(PassesOptimizeSwitch, SingleReachableDestinationIsABareIndirectBr)
{
    Rewritten R;
    rewrite(R, "define void @f(i32 %d) {\n"
               "entry:\n"
               "  switch i32 %d, label %dead [ i32 1, label %live\n"
               "                               i32 2, label %dead ]\n"
               "live:\n  ret void\n"
               "dead:\n  unreachable\n"
               "}\n");
    EXPECT_TRUE(R.Run.Changed);
    EXPECT_EQ(countInsts(*R.F, isICmp), 0u);
    EXPECT_EQ(countInsts(*R.F, isSelect), 0u);
    IndirectBrInst *Branch = theIndirectBr(*R.F);
    ASSERT_NE(Branch, nullptr);
    EXPECT_EQ(destinations(Branch), (std::vector<std::string>{"live"}));
    EXPECT_EQ(addressed(Branch->getAddress()), "live");
}

// A PHI node needs one entry for each incoming edge. %p has two for entry, so "both" must stay
// listed twice; listing it once would leave an entry too many.
TEST(PassesOptimizeSwitch, TwoCasesToOneBlockListItTwice)
{
    Rewritten R;
    rewrite(R, "define i32 @f(i32 %d) {\n"
               "entry:\n"
               "  switch i32 %d, label %other [ i32 1, label %both\n"
               "                                i32 2, label %both ]\n"
               "both:\n"
               "  %p = phi i32 [ 1, %entry ], [ 1, %entry ]\n"
               "  ret i32 %p\n"
               "other:\n  ret i32 0\n"
               "}\n");
    EXPECT_TRUE(R.Run.Changed);
    IndirectBrInst *Branch = theIndirectBr(*R.F);
    ASSERT_NE(Branch, nullptr);
    EXPECT_EQ(destinations(Branch), (std::vector<std::string>{"other", "both", "both"}));
    // The two cases are compared separately even though they share a block.
    EXPECT_EQ(countInsts(*R.F, isICmp), 2u);
}

// Here dead stays reachable through entry, so it survives while its two edges from sw go. Both PHI
// nodes must lose their two sw entries and keep the one for entry, or the function no longer
// verifies. The block counts as unreachable although a call stands before its unreachable
// instruction.
TEST(PassesOptimizeSwitch, UnreachableDestinationDropsItsPhiEntries)
{
    Rewritten R;
    rewrite(R, "define i32 @f(i32 %d, i1 %u) {\n"
               "entry:\n"
               "  br i1 %u, label %sw, label %dead\n"
               "sw:\n"
               "  switch i32 %d, label %live [ i32 1, label %dead\n"
               "                               i32 2, label %dead ]\n"
               "live:\n  ret i32 0\n"
               "dead:\n"
               "  %p = phi i32 [ 7, %entry ], [ 8, %sw ], [ 8, %sw ]\n"
               "  %q = phi i32 [ 1, %entry ], [ 2, %sw ], [ 3, %sw ]\n"
               "  call void @use(i32 %p, i32 %q)\n"
               "  unreachable\n"
               "}\n"
               "declare void @use(i32, i32)\n");
    EXPECT_TRUE(R.Run.Changed);
    EXPECT_VERIFIES(*R.F);
    IndirectBrInst *Branch = theIndirectBr(*R.F);
    ASSERT_NE(Branch, nullptr);
    EXPECT_EQ(destinations(Branch), (std::vector<std::string>{"live"}));
}

// With each destination dropped, the indirectbr would have nowhere to go, so the switch is kept
// although %d is divergent. The attribute is set all the same.
TEST(PassesOptimizeSwitch, AllDestinationsUnreachableStays)
{
    Rewritten R;
    rewrite(R, "define void @f(i32 %d) {\n"
               "entry:\n"
               "  switch i32 %d, label %dead [ i32 1, label %dead2 ]\n"
               "dead:\n  unreachable\n"
               "dead2:\n  unreachable\n"
               "}\n");
    EXPECT_FALSE(R.Run.Changed);
    EXPECT_EQ(countInsts(*R.F, [](Instruction &I) { return isa<SwitchInst>(I); }), 1u);
    EXPECT_EQ(R.F->getFnAttribute("no-jump-tables").getValueAsString(), "true");
}

} // namespace
