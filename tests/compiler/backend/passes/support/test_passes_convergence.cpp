// VexaConvergence on x86-64 machine functions: the block order of the
// backward walk, the first block kept first and the branches repaired.

#include "compiler/backend/passes/support/vexa_passes_convergence.h"

#include "tests/compiler/backend/passes/passes_machine.h"

#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

// x86 condition codes as the branch analysis gives them; kNoCond for an
// unconditional branch.
constexpr int64_t kCondE = 4;
constexpr int64_t kCondNE = 5;
constexpr int64_t kNoCond = -1;

// The branch analysis of B gives exactly these targets and condition.
::testing::AssertionResult branchesTo(MachineBasicBlock &B, const MachineBasicBlock *True,
                                      const MachineBasicBlock *False, int64_t Cond)
{
    PassesBranch R = passesBranch(B);
    if (!R.Ok)
        return ::testing::AssertionFailure() << "not analysable";
    if (R.True != True || R.False != False)
        return ::testing::AssertionFailure() << "other targets";
    if (Cond == kNoCond ? !R.Cond.empty() : (R.Cond.size() != 1 || R.Cond[0].getImm() != Cond))
        return ::testing::AssertionFailure() << "other condition";
    return ::testing::AssertionSuccess();
}

std::string convergenceMir(const char *Body)
{
    return std::string(R"(
--- |
  define void @f(i32 %a) { ret void }
...
---
name: f
tracksRegLiveness: true
body: |
)") + Body +
           "...\n";
}

// One run of the pass over `f`, with the blocks known by their numbers
// before the run.
struct ConvergenceRun {
    PassesMachine Machine;
    MachineFunction *MF = nullptr;
    std::vector<MachineBasicBlock *> Block;
    bool Changed = false;
    std::vector<int> Layout;

    explicit ConvergenceRun(const char *Body) : Machine(convergenceMir(Body))
    {
        if (!Machine.ok())
            return;
        MF = &Machine.function("f");
        for (MachineBasicBlock &B : *MF)
            Block.push_back(&B);
        PassesBlockNames Names(*MF);
        Changed = Machine.run({vexa::createVexaConvergencePass()});
        Layout = Names.layout(*MF);
    }

    size_t terminators(int Number) const
    {
        MachineBasicBlock &B = *Block[Number];
        return static_cast<size_t>(std::distance(B.getFirstTerminator(), B.end()));
    }
};

TEST(PassesConvergence, OneBlockIsLeftAlone)
{
    ConvergenceRun R(R"(
  bb.0:
    RET 0
)");
    ASSERT_NE(R.MF, nullptr);
    EXPECT_FALSE(R.Changed);
    EXPECT_EQ(R.Layout, std::vector<int>({0}));
    EXPECT_EQ(R.terminators(0), 1u);
    EXPECT_TRUE(passesVerified(*R.MF));
}

// A, D, B with A -> B -> D: the walk from D gives A, B, D and both jumps
// now go to the next block.
TEST(PassesConvergence, AChainLaidOutOfOrderIsPutInOrderWithoutItsJumps)
{
    ConvergenceRun R(R"(
  bb.0:
    successors: %bb.2
    JMP_1 %bb.2
  bb.1:
    RET 0
  bb.2:
    successors: %bb.1
    JMP_1 %bb.1
)");
    ASSERT_NE(R.MF, nullptr);
    EXPECT_TRUE(R.Changed);
    EXPECT_EQ(R.Layout, std::vector<int>({0, 2, 1}));
    EXPECT_EQ(R.terminators(0), 0u);
    EXPECT_EQ(R.terminators(2), 0u);
    EXPECT_EQ(R.terminators(1), 1u);
    EXPECT_TRUE(passesVerified(*R.MF));
}

struct UnchangedCase {
    const char *Name;
    const char *Body;
    std::vector<size_t> Terminators;
};

class PassesConvergenceUnchanged : public ::testing::TestWithParam<UnchangedCase> {};

TEST_P(PassesConvergenceUnchanged, OrderEqualsLayoutAndNoBranchIsTouched)
{
    ConvergenceRun R(GetParam().Body);
    ASSERT_NE(R.MF, nullptr);
    EXPECT_FALSE(R.Changed);
    std::vector<int> InOrder;
    std::vector<size_t> Terminators;
    for (size_t I = 0; I < R.Block.size(); ++I) {
        InOrder.push_back(static_cast<int>(I));
        Terminators.push_back(R.terminators(static_cast<int>(I)));
    }
    EXPECT_EQ(R.Layout, InOrder);
    EXPECT_EQ(Terminators, GetParam().Terminators);
    EXPECT_TRUE(passesVerified(*R.MF));
}

INSTANTIATE_TEST_SUITE_P(Shapes, PassesConvergenceUnchanged,
                         ::testing::Values(
                             // A -> B, C -> D: neither B nor C dominates the other, so the
                             // lower-numbered B is walked first.
                             UnchangedCase{"Diamond",
                                           R"(
  bb.0:
    successors: %bb.2, %bb.1
    liveins: $edi
    TEST32rr $edi, $edi, implicit-def $eflags
    JCC_1 %bb.2, 4, implicit $eflags
  bb.1:
    successors: %bb.3
    JMP_1 %bb.3
  bb.2:
    successors: %bb.3
  bb.3:
    RET 0
)",
                                           {1, 1, 0, 1}},
                             UnchangedCase{"ChainInOrder",
                                           R"(
  bb.0:
    successors: %bb.1
  bb.1:
    successors: %bb.2
  bb.2:
    RET 0
)",
                                           {0, 0, 1}},
                             // E, P, L, R with R after P and L, and P dominating L: L goes on the
                             // stack first, so the order is E, P, L, R, as laid out. Taking P
                             // first would have given E, L, P, R.
                             UnchangedCase{"DominatedPredecessorFirst",
                                           R"(
  bb.0:
    successors: %bb.1
    liveins: $edi
  bb.1:
    successors: %bb.2, %bb.3
    liveins: $edi
    TEST32rr $edi, $edi, implicit-def $eflags
    JCC_1 %bb.3, 4, implicit $eflags
  bb.2:
    successors: %bb.1, %bb.3
    liveins: $edi
    TEST32rr $edi, $edi, implicit-def $eflags
    JCC_1 %bb.1, 4, implicit $eflags
  bb.3:
    RET 0
)",
                                           {0, 1, 1, 1}},
                             // The first block loops for ever and the exit is unreachable: an
                             // order of one block moves nothing.
                             UnchangedCase{"OrderOfOneBlock",
                                           R"(
  bb.0:
    successors: %bb.0
    JMP_1 %bb.0
  bb.1:
    RET 0
)",
                                           {1, 1}}),
                         [](const ::testing::TestParamInfo<UnchangedCase> &Info) {
                             return std::string(Info.param.Name);
                         });

// E, P, R, L with R after P and L, P dominating L: L is placed before R,
// P's conditional branch to L is reversed to go to R, and L's two-way
// branch loses the jump to R, now next.
TEST(PassesConvergence, ADominatedPredecessorIsPlacedFirst)
{
    ConvergenceRun R(R"(
  bb.0:
    successors: %bb.1
    liveins: $edi
  bb.1:
    successors: %bb.3, %bb.2
    liveins: $edi
    TEST32rr $edi, $edi, implicit-def $eflags
    JCC_1 %bb.3, 4, implicit $eflags
  bb.2:
    RET 0
  bb.3:
    successors: %bb.1, %bb.2
    liveins: $edi
    TEST32rr $edi, $edi, implicit-def $eflags
    JCC_1 %bb.1, 4, implicit $eflags
    JMP_1 %bb.2
)");
    ASSERT_NE(R.MF, nullptr);
    ASSERT_EQ(R.Block[2]->pred_size(), 2u);
    EXPECT_EQ(*R.Block[2]->pred_begin(), R.Block[1]);
    EXPECT_TRUE(R.Changed);
    EXPECT_EQ(R.Layout, std::vector<int>({0, 1, 3, 2}));

    EXPECT_TRUE(branchesTo(*R.Block[1], R.Block[2], nullptr, kCondNE));
    EXPECT_TRUE(branchesTo(*R.Block[3], R.Block[1], nullptr, kCondE));
    EXPECT_EQ(R.terminators(3), 1u);
    EXPECT_TRUE(passesVerified(*R.MF));
}

// E, T, B, U, Z: the order E, B, Z, T, U puts Z where B fell through to U.
// B's branch goes to T, not to its new next block, so it gets a jump to U;
// E's two-way branch to B and Z becomes a reversed one to Z; Z's jump to
// T, now next, goes.
TEST(PassesConvergence, AMovedFallThroughGetsAJumpWhenTheConditionCannotServe)
{
    ConvergenceRun R(R"(
  bb.0:
    successors: %bb.2, %bb.4
    liveins: $edi
    TEST32rr $edi, $edi, implicit-def $eflags
    JCC_1 %bb.2, 4, implicit $eflags
    JMP_1 %bb.4
  bb.1:
    RET 0
  bb.2:
    successors: %bb.1, %bb.3
    liveins: $edi
    TEST32rr $edi, $edi, implicit-def $eflags
    JCC_1 %bb.1, 4, implicit $eflags
  bb.3:
    RET 0
  bb.4:
    successors: %bb.1
    JMP_1 %bb.1
)");
    ASSERT_NE(R.MF, nullptr);
    EXPECT_TRUE(R.Changed);
    EXPECT_EQ(R.Layout, std::vector<int>({0, 2, 4, 1, 3}));

    EXPECT_TRUE(branchesTo(*R.Block[0], R.Block[4], nullptr, kCondNE));
    EXPECT_TRUE(branchesTo(*R.Block[2], R.Block[1], R.Block[3], kCondE));

    EXPECT_EQ(R.terminators(4), 0u);
    EXPECT_TRUE(passesVerified(*R.MF));
}

// A, L1, L2, R where L1 and L2 loop for ever: they reach no exit, so they
// are not in the order and keep their branches; A's fall-through into the
// loop is kept by reversing its branch to R, which now follows it.
TEST(PassesConvergence, AnInfiniteLoopIsNotMoved)
{
    ConvergenceRun R(R"(
  bb.0:
    successors: %bb.3, %bb.1
    liveins: $edi
    TEST32rr $edi, $edi, implicit-def $eflags
    JCC_1 %bb.3, 4, implicit $eflags
  bb.1:
    successors: %bb.1, %bb.2
    liveins: $edi
    TEST32rr $edi, $edi, implicit-def $eflags
    JCC_1 %bb.1, 4, implicit $eflags
  bb.2:
    successors: %bb.1
    liveins: $edi
    JMP_1 %bb.1
  bb.3:
    RET 0
)");
    ASSERT_NE(R.MF, nullptr);
    EXPECT_TRUE(R.Changed);
    EXPECT_EQ(R.Layout, std::vector<int>({0, 3, 1, 2}));

    EXPECT_TRUE(branchesTo(*R.Block[0], R.Block[1], nullptr, kCondNE));
    EXPECT_TRUE(branchesTo(*R.Block[1], R.Block[1], nullptr, kCondE));
    EXPECT_TRUE(branchesTo(*R.Block[2], R.Block[1], nullptr, kNoCond));
    EXPECT_TRUE(passesVerified(*R.MF));
}

// E, U, R with U unreachable: the walk from R takes U first (E dominates
// it), so the order is U, E, R; E is put back in front, and U's jump to R,
// which follows it, goes.
TEST(PassesConvergence, TheFirstBlockStaysFirst)
{
    ConvergenceRun R(R"(
  bb.0:
    successors: %bb.2
    JMP_1 %bb.2
  bb.1:
    successors: %bb.2
    JMP_1 %bb.2
  bb.2:
    RET 0
)");
    ASSERT_NE(R.MF, nullptr);
    EXPECT_TRUE(R.Changed);
    EXPECT_EQ(R.Layout, std::vector<int>({0, 1, 2}));
    EXPECT_EQ(R.terminators(0), 1u);
    EXPECT_EQ(R.terminators(1), 0u);
    EXPECT_TRUE(passesVerified(*R.MF));
}

// N ends without a terminator and without successors (what follows a call
// that does not return): it does not fall through into X, so moving Y in
// between gives it no jump to X, a block that is not its successor.
TEST(PassesConvergence, ABlockWithoutSuccessorsGetsNoJump)
{
    ConvergenceRun R(R"(
  bb.0:
    successors: %bb.3, %bb.1
    liveins: $edi
    TEST32rr $edi, $edi, implicit-def $eflags
    JCC_1 %bb.3, 4, implicit $eflags
  bb.1:
    successors:
    $eax = MOV32ri 0
  bb.2:
    RET 0
  bb.3:
    successors: %bb.2
    JMP_1 %bb.2
)");
    ASSERT_NE(R.MF, nullptr);
    EXPECT_TRUE(R.Changed);
    EXPECT_EQ(R.Layout, std::vector<int>({0, 1, 3, 2}));
    EXPECT_EQ(R.terminators(1), 0u);
    EXPECT_EQ(R.terminators(3), 0u);
    EXPECT_TRUE(passesVerified(*R.MF));
}

TEST(PassesConvergence, ThePassIsFoundByItsArgument)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("VexaConvergence"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), StringRef(""));
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    EXPECT_EQ(Info->getTypeInfo(), &vexa::VexaConvergence::ID);
    std::unique_ptr<Pass> P(Info->createPass());
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->getPassName(), StringRef("Vexa Convergence"));
}

} // namespace
