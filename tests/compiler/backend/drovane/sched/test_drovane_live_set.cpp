// Register live sets of the pre-RA scheduler on a Drovane machine function:
// the bit space, register ranges, weights, runs, pressure, the backward
// step over instructions and the preset registers.

#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/sched/vexa_drovane_live_set.h"
#include "tests/compiler/backend/drovane/drovane_sched_fixture.h"

#include <llvm/CodeGen/MachineInstrBundle.h>

#include <vector>

using namespace llvm;

namespace {

using DrovaneLiveSets = DrovanePreRAFunction;

// Collects the runs by asking nextRun to go on from the end of the run before, until one comes
// back with a negative first. An empty set gives that on firstRun, so the list is then empty.
std::vector<std::pair<int32_t, int32_t>> pRuns(const DrovaneLiveSet &L)
{
    std::vector<std::pair<int32_t, int32_t>> Runs;
    for (DrovaneBitRange R = L.firstRun(); R.first >= 0; R = L.nextRun(R.end))
        Runs.push_back({R.first, R.end});
    return Runs;
}

// BitVector yields its set bits in ascending order, so the expected lists in the tests must be
// sorted: register units first, then the lanes of virtual registers by index.
std::vector<uint32_t> pSetBits(const DrovaneLiveSet &L)
{
    std::vector<uint32_t> Bits;
    for (unsigned B : L.bits.set_bits())
        Bits.push_back(B);
    return Bits;
}

// Two virtual registers of different widths take eight bits each above U, hence the size of U +
// 16. The stride does not depend on the class: lane K of the register with index N sits at U + 8 *
// N + K.
TEST_F(DrovaneLiveSets, BitSpaceAndRanges)
{
    const Register A = vreg(Drovane::GPRegsRegClass);
    const Register B = vreg(Drovane::GP96RegsRegClass);
    DrovaneLiveSet L(*MRI);
    EXPECT_EQ(L.bits.size(), U + 16);
    EXPECT_EQ(L.bits.count(), 0u);

    struct Case {
        const char *Name;
        Register Reg;
        unsigned SubIdx;
        int32_t First, End;
    };
    // Mask 0b0110 selects lanes 1 and 2. An index of 0 would stand for the whole register, so the
    // assertion stops the lane case from testing the wrong range.
    const unsigned Mid = subRegWithMask(0b0110);
    ASSERT_NE(Mid, 0u);
    // The expected unit is read through LLVM's own iterator, so it does not depend on the function
    // under test.
    MCRegUnitIterator R1(MCRegister(Drovane::R1), TRI);
    const int32_t R1Unit = int32_t(*R1);
    // B has index 1, so its lanes start at U + 8: three 32-bit lanes end at U + 11, and lanes 1
    // and 2 alone give U + 9 to U + 11. Ends are exclusive. No register gives -1 for both ends,
    // which callers must tell apart from a real range.
    const Case Cases[] = {
        {"32-bit virtual", A, 0, int32_t(U), int32_t(U) + 1},
        {"96-bit virtual of index 1", B, 0, int32_t(U) + 8, int32_t(U) + 11},
        {"lanes 1 and 2 of index 1", B, Mid, int32_t(U) + 9, int32_t(U) + 11},
        {"a physical register", Drovane::R1, 0, R1Unit, R1Unit + 1},
        {"a physical register ignores its index", Drovane::R1, Mid, R1Unit, R1Unit + 1},
        {"no register", Register(), 0, -1, -1},
    };
    for (const Case &C : Cases) {
        const DrovaneBitRange R = getRegBitRange(C.Reg, C.SubIdx, *MRI);
        EXPECT_EQ(R.first, C.First) << C.Name;
        EXPECT_EQ(R.end, C.End) << C.Name;
    }
    // A 64-bit register spans its halves' units.
    const DrovaneBitRange D1 = getRegBitRange(Drovane::D1, 0, *MRI);
    // D1 covers two units and begins at the unit of R2, so a write to R2 and a write to D1 touch
    // the same bit.
    EXPECT_EQ(D1.end - D1.first, 2);
    EXPECT_EQ(getRegBitRange(Drovane::R2, 0, *MRI).first, D1.first);

    // The end is exclusive, so 3 to 6 lists 3, 4 and 5. A negative first, as in the range of no
    // register, gives an empty list, as does a range whose ends meet.
    EXPECT_EQ(rangeToList(3, 6), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_TRUE(rangeToList(-1, 6).empty());
    EXPECT_TRUE(rangeToList(6, 6).empty());
}

// With index 0 the base is U itself, so lanes 1 and 2 are U + 1 up to, but not including, U + 3.
TEST_F(DrovaneLiveSets, SubRegisterLanesOfIndexZero)
{
    const Register Q = vreg(Drovane::GP128RegsRegClass);
    const DrovaneBitRange R = getRegBitRange(Q, subRegWithMask(0b0110), *MRI);
    EXPECT_EQ(R.first, int32_t(U) + 1);
    EXPECT_EQ(R.end, int32_t(U) + 3);
}

// A virtual register weighs its full width as soon as one lane is live, and its other lanes then
// add nothing. Pressure therefore changes only when the first lane goes live or the last one dies.
TEST_F(DrovaneLiveSets, WeightsCountAWholeRegisterOnce)
{
    const Register Q = vreg(Drovane::GP128RegsRegClass);
    DrovaneLiveSet L(*MRI);
    const DrovaneBitRange R = getRegBitRange(Q, 0, *MRI);
    // No lane of Q is live yet, so making any one of them live would cost all 4 units. Once lane 1
    // is set, the weight of lane 2 drops to 0, as the register is already paid for.
    EXPECT_EQ(L.bitWeight(U + 2), 4u);
    EXPECT_EQ(L.bitWeight(0), 1u);
    L.addRange(int32_t(U) + 1, int32_t(U) + 2);
    EXPECT_EQ(L.bitWeight(U + 2), 0u);
    L.addRange(R.first, R.end);
    EXPECT_EQ(L.getPressure(), 4);
    EXPECT_EQ(L.removeRangeCounted(R.first, R.end, true), 4u);
    EXPECT_EQ(L.bits.count(), 0u);
    // Only lanes that were live count.
    L.addRange(int32_t(U) + 3, int32_t(U) + 4);
    // Lane 3 alone is live and the range covers lanes 0 and 1, so nothing dies and the count is 0.
    // The next call takes lane 3, the last live lane, and counts the full 4 although it cleared
    // one bit.
    EXPECT_EQ(L.removeRangeCounted(R.first, R.end - 2, true), 0u);
    EXPECT_EQ(L.removeRangeCounted(R.first, R.end, true), 4u);
    L.addRange(R.first, R.end);
    // With the flag false the bits are still cleared, but the result is 0.
    EXPECT_EQ(L.removeRangeCounted(R.first, R.end, false), 0u);
    EXPECT_EQ(L.bits.count(), 0u);
    // A counted unit weighs 1 each.
    L.addRange(0, 3);
    EXPECT_EQ(L.removeRangeCounted(0, 3, true), 3u);
}

TEST_F(DrovaneLiveSets, RunsListsAndPressure)
{
    std::vector<Register> V;
    for (int I = 0; I < 4; ++I)
        V.push_back(vreg(Drovane::GP128RegsRegClass));
    DrovaneLiveSet L(*MRI);
    EXPECT_EQ(L.getPressure(), 0);
    EXPECT_EQ(L.firstRun().first, -1);
    EXPECT_TRUE(L.getLiveUnits().empty());
    EXPECT_TRUE(L.getLiveVirtRegs().empty());

    // The fourth register has index 3, so its lanes start at U + 24. Setting lanes 0 and 2 leaves
    // a gap: one register with mask 0b101, yet two runs.
    L.addRange(int32_t(U) + 24, int32_t(U) + 25);
    L.addRange(int32_t(U) + 26, int32_t(U) + 27);
    const std::vector<DrovaneVirtRegPair> Pairs = L.getLiveVirtRegs();
    ASSERT_EQ(Pairs.size(), 1u);
    EXPECT_EQ(Pairs[0].reg, V[3].id());
    EXPECT_EQ(Pairs[0].laneMask, 0b101u);
    const int32_t Ui = int32_t(U);
    EXPECT_EQ(pRuns(L), (std::vector<std::pair<int32_t, int32_t>>{{Ui + 24, Ui + 25}, {Ui + 26, Ui + 27}}));

    // Adjacent set units are runs of one; a run of lanes never goes on into
    // the next register's lanes.
    const DrovaneBitRange R1 = getRegBitRange(Drovane::R1, 0, *MRI);
    const DrovaneBitRange R2 = getRegBitRange(Drovane::R2, 0, *MRI);
    L.addRange(R1.first, R1.end);
    L.addRange(R2.first, R2.end);
    L.addRange(Ui + 8, Ui + 12);
    L.addRange(Ui + 16, Ui + 18);
    EXPECT_EQ(pRuns(L), (std::vector<std::pair<int32_t, int32_t>>{{R1.first, R1.end},
                                                                  {R2.first, R2.end},
                                                                  {Ui + 8, Ui + 12},
                                                                  {Ui + 16, Ui + 18},
                                                                  {Ui + 24, Ui + 25},
                                                                  {Ui + 26, Ui + 27}}));
    EXPECT_EQ(L.getLiveUnits(), (std::vector<uint32_t>{uint32_t(R1.first), uint32_t(R2.first)}));
    EXPECT_EQ(L.getLiveVirtRegs().size(), 3u);
    // Two units of one root each, three 128-bit registers.
    EXPECT_EQ(L.getPressure(), 2 + 3 * 4);
}

// The registers are made in the order A, B, Q, so their indices are 0, 1 and 2 and the lanes of Q
// start at U + 16. Expected bit numbers in the tests below rest on that order.
struct StepFixture : DrovanePreRAFunction {
    Register A, B, Q;
    BitVector NoRegs;
    BitVector NoBits;

    void SetUp() override
    {
        DrovanePreRAFunction::SetUp();
        A = vreg(Drovane::GPRegsRegClass);
        B = vreg(Drovane::GPRegsRegClass);
        Q = vreg(Drovane::GP128RegsRegClass);
        // The preserved set is indexed by register number, not by register unit, so it is sized to
        // the number of registers. NoBits stays at size zero and serves as the empty never-live
        // set.
        NoRegs.resize(TRI->getNumRegs());
    }
    DrovaneBitRange range(Register R, unsigned Sub = 0) { return getRegBitRange(R, Sub, *MRI); }
    // True when the whole range is live. The loop does not run for a range of -1 to -1, so the
    // final test makes the absence of a register count as not live.
    bool live(const DrovaneLiveSet &L, DrovaneBitRange R)
    {
        for (int32_t Bit = R.first; Bit < R.end; ++Bit)
            if (!L.bits.test(unsigned(Bit)))
                return false;
        return R.first >= 0;
    }
    // True when no bit of the range is live, which also holds for the range of no register. It is
    // not the negation of live(): a partly live range fails both.
    bool dead(const DrovaneLiveSet &L, DrovaneBitRange R)
    {
        for (int32_t Bit = R.first; Bit < R.end; ++Bit)
            if (L.bits.test(unsigned(Bit)))
                return false;
        return true;
    }
};

using DrovaneLiveStep = StepFixture;

TEST_F(DrovaneLiveStep, DefinitionsDieAndReadsBecomeLive)
{
    const unsigned Lane2 = subRegWithMask(0b0100);
    ASSERT_NE(Lane2, 0u);
    // %A = COPY %Q.lane2, implicit $r3, implicit-def $r4
    MachineInstr *MI = append(TargetOpcode::COPY)
                           .addDef(A)
                           .addReg(Q, 0, Lane2)
                           .addReg(Drovane::R3, RegState::Implicit)
                           .addReg(Drovane::R4, RegState::ImplicitDefine);
    // A and R4 start live to tell the two kinds of definition apart: the explicit one ends A,
    // while the implicit one leaves R4 in the set. Lane 2 of Q is bit U + 18.
    DrovaneLiveSet L(*MRI);
    L.addRange(range(A).first, range(A).end);
    L.addRange(range(Drovane::R4).first, range(Drovane::R4).end);
    L.stepBackward(*MI, NoRegs, NoBits);
    EXPECT_TRUE(dead(L, range(A)));
    EXPECT_EQ(pSetBits(L), (std::vector<uint32_t>{uint32_t(range(Drovane::R3).first),
                                                  uint32_t(range(Drovane::R4).first), U + 8 * 2 + 2}))
        << "the read lane and the implicit read go live; the implicit definition stays";
}

TEST_F(DrovaneLiveStep, PreservedAndNeverLive)
{
    // $r1 = COPY %B; %A = COPY %Q.lanes01
    MachineInstr *ToPhys = append(TargetOpcode::COPY).addDef(Drovane::R1).addReg(B);
    const unsigned Low = subRegWithMask(0b0011);
    ASSERT_NE(Low, 0u);
    MachineInstr *FromWide = append(TargetOpcode::COPY).addDef(A).addReg(Q, 0, Low);

    BitVector Preserved = NoRegs;
    Preserved.set(Drovane::R1);
    DrovaneLiveSet L(*MRI);
    L.addRange(range(Drovane::R1).first, range(Drovane::R1).end);
    L.stepBackward(*ToPhys, Preserved, NoBits);
    EXPECT_TRUE(live(L, range(Drovane::R1))) << "a preserved physical definition keeps its units";
    EXPECT_TRUE(live(L, range(B)));
    // The same copy is stepped over again without the preserved set, and now the definition ends
    // R1.
    L.stepBackward(*ToPhys, NoRegs, NoBits);
    EXPECT_TRUE(dead(L, range(Drovane::R1)));

    // Lane 0 of %Q never becomes live; lane 1 does.
    DrovaneLiveSet Never(*MRI);
    // A live set is used here just to get a bit vector of the right size. Its lane 0 of Q is
    // masked out of the read of lanes 0 and 1, which leaves bit U + 17.
    Never.addRange(range(Q).first, range(Q).first + 1);
    DrovaneLiveSet M(*MRI);
    M.stepBackward(*FromWide, NoRegs, Never.bits);
    EXPECT_EQ(pSetBits(M), std::vector<uint32_t>{uint32_t(range(Q).first + 1)});
    // A read wholly in the never-live set adds nothing.
    Never.addRange(range(Q).first, range(Q).end);
    DrovaneLiveSet N(*MRI);
    N.stepBackward(*FromWide, NoRegs, Never.bits);
    EXPECT_EQ(N.bits.count(), 0u);
}

TEST_F(DrovaneLiveStep, OperandsWithoutARegisterAreSkipped)
{
    // %A = COPY $noreg would otherwise fall on the lanes of index 0.
    MachineInstr *MI = append(TargetOpcode::COPY).addDef(B).addReg(Register());
    DrovaneLiveSet L(*MRI);
    L.stepBackward(*MI, NoRegs, NoBits);
    EXPECT_EQ(L.bits.count(), 0u);
}

TEST_F(DrovaneLiveStep, RangesStepBundlesThroughTheirHead)
{
    // i0: %A = COPY $r1; i1: %B = COPY %A; i2: $r2 = COPY %B
    MachineInstr *I0 = append(TargetOpcode::COPY).addDef(A).addReg(Drovane::R1);
    MachineInstr *I1 = append(TargetOpcode::COPY).addDef(B).addReg(A);
    MachineInstr *I2 = append(TargetOpcode::COPY).addDef(Drovane::R2).addReg(B);

    DrovaneLiveSet L(*MRI);
    L.addRange(range(Drovane::R2).first, range(Drovane::R2).end);
    // Going upward, i2 ends R2 and makes B live, i1 trades B for A, and i0 trades A for R1. The
    // last instruction given is itself stepped over, otherwise A would remain.
    L.stepBackwardRange(MBB->instr_end(), I0->getIterator(), NoRegs, NoBits);
    EXPECT_EQ(pSetBits(L), std::vector<uint32_t>{uint32_t(range(Drovane::R1).first)});

    // The start is not stepped over.
    DrovaneLiveSet M(*MRI);
    M.addRange(range(B).first, range(B).end);
    M.stepBackwardRange(I2->getIterator(), I1->getIterator(), NoRegs, NoBits);
    EXPECT_EQ(pSetBits(M), std::vector<uint32_t>{uint32_t(range(A).first)});

    // Bundled with i1, i2 is passed over: $r2 stays live and %B is not read.
    I2->bundleWithPred();
    DrovaneLiveSet N(*MRI);
    N.addRange(range(Drovane::R2).first, range(Drovane::R2).end);
    N.stepBackwardRange(MBB->instr_end(), I1->getIterator(), NoRegs, NoBits);
    EXPECT_EQ(pSetBits(N), (std::vector<uint32_t>{uint32_t(range(Drovane::R2).first), uint32_t(range(A).first)}));
    I2->unbundleFromPred();
}

TEST_F(DrovaneLiveSets, PresetRegisters)
{
    DrovaneMachineFunctionInfo &Info = drovane_function_info(*MF);
    Info.SpecialRegs.insert(0x4100); // R55
    Info.SpecialRegs.insert(0x8000 | Drovane::R20);
    Info.SpecialRegs.insert(0x8000 | Drovane::T1);

    const BitVector Special = TRI->getSpecialRegs(*MF);
    // Most of these were not inserted above: T0, T7 and the UR registers, for example, are special
    // without a record. R54 shows that an inserted R55 does not take in its neighbour.
    for (unsigned R : {unsigned(Drovane::DN), unsigned(Drovane::HiddenReg), unsigned(Drovane::RN),
                       unsigned(Drovane::RN1), unsigned(Drovane::T0), unsigned(Drovane::T7), unsigned(Drovane::UR0),
                       unsigned(Drovane::UR127), unsigned(Drovane::R55), unsigned(Drovane::R20)})
        EXPECT_TRUE(Special.test(R)) << R;
    EXPECT_FALSE(Special.test(Drovane::R54));

    struct Case {
        const char *Name;
        uint32_t RegsVsThreads;
        std::vector<unsigned> Preset;
    };
    // R20 lies in R16-R47 and drops out when RegsVsThreads is 0, while R55 lies outside and stays.
    // T1 was inserted too but is in neither list, so being special is not enough to be preset.
    const Case Cases[] = {
        {"R16-R47 free", 1, {Drovane::R20, Drovane::R55}},
        {"R16-R47 reserved", 0, {Drovane::R55}},
    };
    for (const Case &C : Cases) {
        Info.RegsVsThreads = C.RegsVsThreads;
        DrovaneLiveSet L(*MRI);
        // The call answers in two forms that must agree: register numbers in the returned vector
        // and register units in L. A fresh L for each case keeps units of the case before out of
        // the result.
        const BitVector Preset = collectPresetRegs(L, *MF);
        std::vector<unsigned> Got;
        for (unsigned R : Preset.set_bits())
            Got.push_back(R);
        EXPECT_EQ(Got, C.Preset) << C.Name;
        std::vector<uint32_t> Units;
        for (unsigned R : C.Preset)
            Units.push_back(uint32_t(getRegBitRange(R, 0, *MRI).first));
        EXPECT_EQ(L.getLiveUnits(), Units) << C.Name;
    }
}

} // namespace
