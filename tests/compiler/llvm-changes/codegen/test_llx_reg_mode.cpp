// The reduced- and full-register modes on a machine function of the host's
// target, the threshold test of the region pressure, and the pressure-set
// limit of the own architectures.

#include "compiler/llvm-changes/codegen/vexa_llx_reg_mode.h"
#include "tests/compiler/llvm-changes/llx_machine.h"

#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/RegisterClassInfo.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/Support/CommandLine.h>

#include <gtest/gtest.h>

using namespace llvm;

namespace {

// Reserves the function's ordinary set plus every register named in Extra.
struct TestHook : vexa::ReducedModeRegInfo {
    // When false, the hook refuses and returns before writing to Reserved, which is how a target
    // without a reduced set is played.
    bool Offer = true;
    // Mutable because the hook method is const; refused requests are counted too, so a test can
    // tell "asked and refused" from "not asked".
    mutable unsigned Calls = 0;
    // Names are compared exactly and no aliases are added, so each sub-register of RBX and R12 has
    // to be listed beside it. Only RBX and R12 themselves belong to GR64, hence the drop of two
    // that the tests expect there.
    std::vector<std::string> Extra = {"RBX", "EBX",  "BX",   "BL",   "BH",    "HBX",
                                      "R12", "R12D", "R12W", "R12B", "R12BH", "R12WH"};
    bool getReducedModeReservedRegs(const MachineFunction &MF, BitVector &Reserved) const override
    {
        ++Calls;
        if (!Offer)
            return false;
        const TargetRegisterInfo *TRI = MF.getSubtarget().getRegisterInfo();
        // Assigning the target's ordinary set first makes the result a superset of it; whatever
        // the caller had in Reserved is overwritten.
        Reserved = TRI->getReservedRegs(MF);
        // Register number 0 is LLVM's "no register", so the walk starts at 1.
        for (unsigned R = 1; R < TRI->getNumRegs(); ++R)
            for (const std::string &N : Extra)
                if (N == TRI->getName(R))
                    Reserved.set(R);
        return true;
    }
};

class LlxRegMode : public ::testing::Test {
  protected:
    LlxMachineModule Mod{kLlxVoidFunctionMir};
    MachineFunction *MF = nullptr;
    const TargetRegisterInfo *TRI = nullptr;
    const TargetRegisterClass *GR64 = nullptr;
    // Must stay declared before Mode, whose constructor takes it. The tests read the allocatable
    // counts from this same object after each switch of mode.
    RegisterClassInfo RCI;
    vexa::VexaRegMode Mode{RCI};
    TestHook Hook;

    // A failed ASSERT here makes gtest skip the test body, so the tests can use MF, TRI and GR64
    // without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(Mod.ok());
        MF = &Mod.function("f");
        TRI = MF->getSubtarget().getRegisterInfo();
        // MachineRegisterInfo hands out the reserved set only once it is frozen, and the tests
        // read it directly.
        if (!MF->getRegInfo().reservedRegsFrozen())
            MF->getRegInfo().freezeReservedRegs(*MF);
        // The class is looked up by its name; on a target that has no GR64 the pointer stays null
        // and the fixture stops at the assertion below.
        for (const TargetRegisterClass *C : TRI->regclasses())
            if (StringRef(TRI->getRegClassName(C)) == "GR64")
                GR64 = C;
        ASSERT_NE(GR64, nullptr);
    }
};

TEST_F(LlxRegMode, ReducedThenFullRestoresTheReservedSet)
{
    Mode.runOnMachineFunction(*MF, &Hook);
    // A copy, not a reference: getReservedRegs returns the live set, which the mode replaces, and
    // a reference would compare equal to itself after any change.
    BitVector Ordinary = MF->getRegInfo().getReservedRegs();
    unsigned FullCount = RCI.getNumAllocatableRegs(GR64);
    EXPECT_FALSE(Mode.isReducedRegMode());

    Mode.enterReducedRegMode();
    EXPECT_TRUE(Mode.isReducedRegMode());
    EXPECT_EQ(Hook.Calls, 1u);
    EXPECT_NE(MF->getRegInfo().getReservedRegs(), Ordinary);
    // RBX and R12 leave the allocatable registers of GR64. The new count also shows that entering
    // the mode refreshes RCI, since nothing else here recomputes it.
    EXPECT_EQ(RCI.getNumAllocatableRegs(GR64), FullCount - 2);
    // Already reduced: the target is not asked again.
    Mode.enterReducedRegMode();
    EXPECT_EQ(Hook.Calls, 1u);

    EXPECT_TRUE(Mode.enterFullRegMode());
    EXPECT_FALSE(Mode.isReducedRegMode());
    EXPECT_EQ(MF->getRegInfo().getReservedRegs(), Ordinary);
    EXPECT_EQ(RCI.getNumAllocatableRegs(GR64), FullCount);
    // The result says whether the call changed anything: true for the switch above, false now that
    // the mode is already full.
    EXPECT_FALSE(Mode.enterFullRegMode());

    // The next function (here the same one set up again) starts full.
    Mode.enterReducedRegMode();
    ASSERT_TRUE(Mode.isReducedRegMode());
    // Puts the ordinary set back behind the mode's back, as a fresh function would have it, while
    // Mode still believes it is reduced. runOnMachineFunction then has to clear that state and
    // bring RCI's count back by itself.
    const_cast<BitVector &>(MF->getRegInfo().getReservedRegs()) = Ordinary;
    Mode.runOnMachineFunction(*MF, &Hook);
    EXPECT_FALSE(Mode.isReducedRegMode());
    EXPECT_EQ(RCI.getNumAllocatableRegs(GR64), FullCount);
}

// Two ways to have no reduced set, a null hook and a hook that refuses. In both, entering reduced
// mode changes nothing, so the return to full mode reports false.
TEST_F(LlxRegMode, WithoutTheHookOrItsOfferTheModeStaysFull)
{
    Mode.runOnMachineFunction(*MF, nullptr);
    BitVector Ordinary = MF->getRegInfo().getReservedRegs();
    Mode.enterReducedRegMode();
    EXPECT_FALSE(Mode.isReducedRegMode());
    EXPECT_FALSE(Mode.enterFullRegMode());
    EXPECT_EQ(MF->getRegInfo().getReservedRegs(), Ordinary);

    Hook.Offer = false;
    Mode.runOnMachineFunction(*MF, &Hook);
    Mode.enterReducedRegMode();
    EXPECT_EQ(Hook.Calls, 1u);
    EXPECT_FALSE(Mode.isReducedRegMode());
    EXPECT_FALSE(Mode.enterFullRegMode());
    EXPECT_EQ(MF->getRegInfo().getReservedRegs(), Ordinary);
}

// The threshold is the limit times one plus the delta, and pressure must be strictly above it: 0
// against a limit of 0 is not over, 1 is.
TEST(LlxRegModeThreshold, DoublePrecisionOfTheSinglePrecisionDelta)
{
    EXPECT_FLOAT_EQ(vexa::vexa_full_mode_delta_option(), 0.9f);
    StringMap<cl::Option *> &Options = cl::getRegisteredOptions();
    // Has to be an ASSERT: operator[] on a missing name would insert a null option into the global
    // map, and the next line would dereference it.
    ASSERT_EQ(Options.count("vexa-full-mode-delta"), 1u);
    EXPECT_EQ(Options["vexa-full-mode-delta"]->getOptionHiddenFlag(), cl::Hidden);
    // For 19 against 10 the threshold is 10 x 1.89999998 = 18.9999998, so 19 is over. A product
    // rounded to single precision would be 19 exactly and the strict comparison would fail.
    struct Case {
        unsigned Pressure, Limit;
        bool Over;
    } Cases[] = {{19, 10, true},
                 {18, 10, false},
                 {0, 0, false},
                 {1, 0, true},
                 {37, 20, false},
                 // 20 x 1.89999998 is just under 38: the single-precision delta shows.
                 {38, 20, true}};
    for (const Case &C : Cases)
        EXPECT_EQ(vexa::vexa_pressure_over(C.Pressure, C.Limit, 0.9f), C.Over) << C.Pressure << " / " << C.Limit;
}

TEST_F(LlxRegMode, RegionPressureSwitchesAtTheFirstSetOver)
{
    Mode.runOnMachineFunction(*MF, &Hook);
    Mode.enterReducedRegMode();
    ASSERT_TRUE(Mode.isReducedRegMode());
    unsigned Sets = TRI->getNumRegPressureSets();
    ASSERT_GE(Sets, 2u);
    // One entry per pressure set, indexed by set number. With all of them zero no set can be over,
    // not even one whose limit is 0, so the check returns -1 and the mode stays reduced.
    std::vector<unsigned> Pressure(Sets, 0);
    EXPECT_EQ(Mode.checkRegionPressure(Pressure), -1);
    EXPECT_TRUE(Mode.isReducedRegMode());

    // Find two sets with a limit; put both over their thresholds.
    std::vector<unsigned> Over;
    // Sets with a limit of 0 are passed over because doubling 0 leaves the pressure at 0. For the
    // others twice the limit is enough: a limit of 10 gives 20, above 18.9999998.
    for (unsigned I = 0; I < Sets && Over.size() < 2; ++I)
        if (RCI.getRegPressureSetLimit(I) > 0)
            Over.push_back(I);
    ASSERT_EQ(Over.size(), 2u);
    for (unsigned I : Over)
        Pressure[I] = RCI.getRegPressureSetLimit(I) * 2;
    // Over was filled in ascending order and the remaining sets have no pressure, so the lowest
    // set over its threshold is Over[0].
    EXPECT_EQ(Mode.checkRegionPressure(Pressure), int(Over[0]));
    EXPECT_FALSE(Mode.isReducedRegMode());
    // Already full: the walk still ends at the first set over.
    EXPECT_EQ(Mode.checkRegionPressure(Pressure), int(Over[0]));
}

TEST(LlxPSetLimit, UnitCover)
{
    // Firsts holds the first unit of each register and W the units each one spans; the result
    // counts distinct units. Two registers at unit 3 count once, and a register at 7 of width 2
    // counts units 7 and 8 although Units is 8.
    struct Case {
        std::vector<unsigned> Firsts;
        unsigned W, Units, Want;
    } Cases[] = {
        {{0, 1, 2, 3}, 2, 8, 5},                                                   // overlapping pairs: units 0-4
        {{0, 2, 4, 6}, 2, 8, 8}, {{}, 2, 8, 0}, {{0, 1}, 0, 8, 0}, {{7}, 2, 8, 2}, // past the last unit
        {{3, 3}, 1, 8, 1},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(vexa::vexa_unit_cover(C.Firsts, C.W, C.Units), C.Want) << C.W << " " << C.Firsts.size();
}

TEST_F(LlxRegMode, OwnLimitAndWhatLLVMMakesOfIt)
{
    Mode.runOnMachineFunction(*MF, nullptr);
    // The two extremes of a reserved set: with all registers reserved the own limit is 0, and with
    // none reserved it is at least the limit under the ordinary set.
    BitVector All(TRI->getNumRegs());
    All.set();
    BitVector None(TRI->getNumRegs());
    for (unsigned I = 0; I < TRI->getNumRegPressureSets(); ++I) {
        EXPECT_EQ(vexa::vexa_own_pset_limit(*TRI, All, I), 0u) << I;
        EXPECT_GE(vexa::vexa_own_pset_limit(*TRI, None, I),
                  vexa::vexa_own_pset_limit(*TRI, MF->getRegInfo().getReservedRegs(), I));
    }
    // The GR64 registers' own pressure set: LLVM's computePSetLimit takes W
    // per unallocatable register of the widest class off the hint.
    unsigned Idx = unsigned(*TRI->getRegClassPressureSets(GR64));
    // Repeats the choice of class in computePSetLimit: among the classes counted in set Idx, the
    // one with the largest WeightLimit, the first one winning a tie. Another class here would give
    // a different correction below.
    const TargetRegisterClass *Widest = nullptr;
    for (const TargetRegisterClass *C : TRI->regclasses())
        for (const int *P = TRI->getRegClassPressureSets(C); *P != -1; ++P)
            if (unsigned(*P) == Idx && (Widest == nullptr || TRI->getRegClassWeight(C).WeightLimit >
                                                                 TRI->getRegClassWeight(Widest).WeightLimit))
                Widest = C;
    ASSERT_NE(Widest, nullptr);
    unsigned Allocatable = RCI.getNumAllocatableRegs(Widest);
    // With no allocatable register LLVM returns the hint without subtracting, so the equation
    // below holds only for a nonzero count.
    ASSERT_GT(Allocatable, 0u);
    unsigned Hint = vexa::vexa_pset_limit_for_llvm(*TRI, *MF, Idx);
    unsigned W = TRI->getRegClassWeight(Widest).RegWeight;
    unsigned Own = vexa::vexa_own_pset_limit(*TRI, MF->getRegInfo().getReservedRegs(), Idx);
    EXPECT_GT(Own, 0u);
    // The hint is the own limit raised by what LLVM will subtract. With a weight of 2, four
    // unallocatable registers and an own limit of 20, the hint would be 28 and LLVM would arrive
    // at 20 again.
    EXPECT_EQ(Hint - W * (Widest->getNumRegs() - Allocatable), Own);
    // Everything reserved: LLVM passes the hint through, and it is 0.
    const_cast<BitVector &>(MF->getRegInfo().getReservedRegs()) = All;
    EXPECT_EQ(vexa::vexa_pset_limit_for_llvm(*TRI, *MF, Idx), 0u);
}

} // namespace
