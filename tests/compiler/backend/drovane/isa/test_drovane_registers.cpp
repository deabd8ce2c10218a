// The generated register description: numbers, units, sub-registers and
// indices, classes with their orders, pressure sets, callee-saved lists and
// DWARF numbers.

#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "tests/compiler/backend/drovane/drovane_fixture.h"
#include "tests/compiler/backend/drovane/drovane_machine.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCRegisterInfo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace llvm;

namespace {

// The numbers other code compares directly.
struct RegNumber {
    // Enumerator taken from the generated register description, so the comparison with Number
    // below follows whatever the generator emitted.
    unsigned Reg;
    // The literal value that the enumerator must keep, written out by hand so that a renumbering
    // shows up here.
    unsigned Number;
};
// The entries are mostly the first and last member of a numbered family, which pins the start and
// length of its range: D0 is 5 and D31 is 5 + 31 = 36, so O0 follows at 37. The closing entry is
// one past UR127 (391 + 127 = 518). Number 0 is absent because it means "no register".
constexpr RegNumber RegNumbers[] = {
    {Drovane::DN, 1},      {Drovane::HiddenReg, 2}, {Drovane::ImpReg, 3},
    {Drovane::RN, 4},      {Drovane::D0, 5},        {Drovane::D24, 29},
    {Drovane::D31, 36},    {Drovane::O0, 37},       {Drovane::O56, 93},
    {Drovane::P0, 94},     {Drovane::P30, 124},     {Drovane::Q0, 125},
    {Drovane::Q15, 140},   {Drovane::QUI0, 141},    {Drovane::QUI59, 200},
    {Drovane::R0, 201},    {Drovane::R48, 249},     {Drovane::R52, 253},
    {Drovane::R53, 254},   {Drovane::R63, 264},     {Drovane::RN1, 265},
    {Drovane::S0, 266},    {Drovane::S58, 324},     {Drovane::SEP0, 325},
    {Drovane::SEP57, 382}, {Drovane::T0, 383},      {Drovane::T7, 390},
    {Drovane::UR0, 391},   {Drovane::UR127, 518},   {Drovane::NUM_TARGET_REGS, 519},
};
// Evaluated by the compiler, so a shifted number stops the build instead of failing a test at run
// time. A bad entry makes it return false without saying which one it was.
constexpr bool pRegNumbersHold()
{
    for (const RegNumber &R : RegNumbers)
        if (R.Reg != R.Number)
            return false;
    return true;
}
// The Predicates test below spells its ranges as plain numbers, such as 383 to 390 for T0 to T7,
// and relies on this assertion having fixed them.
static_assert(pRegNumbersHold(), "register numbers");

// Sub-register indices 1-35.
constexpr unsigned SubRegIndices[] = {
    Drovane::subreg_0,
    Drovane::subreg_0_subreg_1,
    Drovane::subreg_1,
    Drovane::subreg_2,
    Drovane::subreg_2_subreg_3,
    Drovane::subreg_3,
    Drovane::subreg_4,
    Drovane::subreg_5,
    Drovane::subreg_6,
    Drovane::subreg_7,
    Drovane::subreg_0_subreg_1_subreg_2,
    Drovane::subreg_0_subreg_1_subreg_2_subreg_3,
    Drovane::subreg_0_subreg_1_subreg_2_subreg_3_subreg_4,
    Drovane::subreg_0_subreg_1_subreg_2_subreg_3_subreg_4_subreg_5,
    Drovane::subreg_0_subreg_1_subreg_2_subreg_3_subreg_4_subreg_5_subreg_6,
    Drovane::subreg_1_subreg_2_subreg_3_subreg_4_subreg_5,
    Drovane::subreg_1_subreg_2_subreg_3_subreg_4_subreg_5_subreg_6,
    Drovane::subreg_1_subreg_2_subreg_3_subreg_4_subreg_5_subreg_6_subreg_7,
    Drovane::subreg_2_subreg_3_subreg_4,
    Drovane::subreg_2_subreg_3_subreg_4_subreg_5_subreg_6,
    Drovane::subreg_2_subreg_3_subreg_4_subreg_5_subreg_6_subreg_7,
    Drovane::subreg_3_subreg_4_subreg_5_subreg_6_subreg_7,
    Drovane::subreg_4_subreg_5,
    Drovane::subreg_4_subreg_5_subreg_6,
    Drovane::subreg_4_subreg_5_subreg_6_subreg_7,
    Drovane::subreg_6_subreg_7,
    Drovane::subreg_1_subreg_2,
    Drovane::subreg_1_subreg_2_subreg_3,
    Drovane::subreg_3_subreg_4,
    Drovane::subreg_3_subreg_4_subreg_5,
    Drovane::subreg_3_subreg_4_subreg_5_subreg_6,
    Drovane::subreg_5_subreg_6,
    Drovane::subreg_5_subreg_6_subreg_7,
    Drovane::subreg_2_subreg_3_subreg_4_subreg_5,
    Drovane::subreg_1_subreg_2_subreg_3_subreg_4,
};
// The table is zero-based while index 0 is "no sub-register", hence the I + 1. The 35 entries are
// the contiguous runs of eight lanes except the full run (8 + 7 + 6 + 5 + 4 + 3 + 2); a full run
// would be the 256-bit register itself. With index 0 the total is 36.
constexpr bool pSubRegIndicesHold()
{
    for (unsigned I = 0; I < 35; ++I)
        if (SubRegIndices[I] != I + 1)
            return false;
    return Drovane::NUM_TARGET_SUBREGS == 36;
}
static_assert(pSubRegIndicesHold(), "sub-register indices");

// Class IDs 0-29.
constexpr unsigned ClassIDs[] = {
    Drovane::FAU32RegsRegClassID,
    Drovane::GPRegsRegClassID,
    Drovane::GP64RegsRegClassID,
    Drovane::GP96RegsRegClassID,
    Drovane::GP128RegsRegClassID,
    Drovane::GP160RegsRegClassID,
    Drovane::GP160Regs_with_subreg_0_subreg_1RegClassID,
    Drovane::GP160Regs_with_subreg_1_subreg_2RegClassID,
    Drovane::GP160Regs_with_subreg_0_subreg_1_subreg_2_subreg_3RegClassID,
    Drovane::GP160Regs_with_subreg_1_subreg_2_subreg_3_subreg_4RegClassID,
    Drovane::GP192RegsRegClassID,
    Drovane::GP192Regs_with_subreg_0_subreg_1RegClassID,
    Drovane::GP192Regs_with_subreg_1_subreg_2RegClassID,
    Drovane::GP192Regs_with_subreg_0_subreg_1_subreg_2_subreg_3RegClassID,
    Drovane::GP192Regs_with_subreg_2_subreg_3_subreg_4_subreg_5RegClassID,
    Drovane::GP192Regs_with_subreg_1_subreg_2_subreg_3_subreg_4RegClassID,
    Drovane::GP224RegsRegClassID,
    Drovane::GP224Regs_with_subreg_0_subreg_1RegClassID,
    Drovane::GP224Regs_with_subreg_1_subreg_2RegClassID,
    Drovane::GP224Regs_with_subreg_0_subreg_1_subreg_2_subreg_3RegClassID,
    Drovane::GP224Regs_with_subreg_3_subreg_4_subreg_5_subreg_6RegClassID,
    Drovane::GP224Regs_with_subreg_1_subreg_2_subreg_3_subreg_4RegClassID,
    Drovane::GP224Regs_with_subreg_2_subreg_3_subreg_4_subreg_5RegClassID,
    Drovane::GP256RegsRegClassID,
    Drovane::GP256Regs_with_subreg_0_subreg_1RegClassID,
    Drovane::GP256Regs_with_subreg_1_subreg_2RegClassID,
    Drovane::GP256Regs_with_subreg_0_subreg_1_subreg_2_subreg_3RegClassID,
    Drovane::GP256Regs_with_subreg_1_subreg_2_subreg_3_subreg_4RegClassID,
    Drovane::GP256Regs_with_subreg_2_subreg_3_subreg_4_subreg_5RegClassID,
    Drovane::GP256Regs_with_subreg_3_subreg_4_subreg_5_subreg_6RegClassID,
};
// Class IDs start at 0 with no reserved entry, so position and ID are equal here. The Classes and
// pressure tests index their own tables by these same numbers.
constexpr bool pClassIDsHold()
{
    for (unsigned I = 0; I < 30; ++I)
        if (ClassIDs[I] != I)
            return false;
    return true;
}
static_assert(pClassIDsHold(), "register class IDs");
// The pressure-set numbers do not follow the class IDs: GP64Regs is class 2 but set 0, and
// FAU32Regs is class 0 but set 2.
static_assert(Drovane::GP64Regs == 0 && Drovane::GPRegs == 1 && Drovane::FAU32Regs == 2, "pressure sets");

// The generated base with the hooks that DrovaneRegisterInfo adds later
// answered trivially.
class TestRegisterInfo : public DrovaneGenRegisterInfo {
  public:
    // The pointer width decides which return-address register the generated base is told about:
    // R48 for 32-bit pointers, and the pair D24, which covers R48 and R49, otherwise.
    explicit TestRegisterInfo(bool pointers32) : DrovaneGenRegisterInfo(drovane_return_address_reg(pointers32)) {}
    // The function argument is ignored and list 0 is given for any function. This and the next
    // three overrides are pure virtual in LLVM, so the class could not be instantiated without
    // them.
    const MCPhysReg *getCalleeSavedRegs(const MachineFunction *) const override { return drovane_callee_saved_list(0); }
    // A bit vector of the full register count with no bit set, so nothing is reserved.
    BitVector getReservedRegs(const MachineFunction &) const override { return BitVector(getNumRegs()); }
    void eliminateFrameIndex(MachineBasicBlock::iterator, int, unsigned, RegScavenger *) const override {}
    Register getFrameRegister(const MachineFunction &) const override { return Drovane::R53; }
};

// GoogleTest builds a new fixture object for each TEST_F, so no test sees register information
// that another one has touched.
class DrovaneRegisters : public ::testing::Test {
  protected:
    // False selects 64-bit pointers, which is why CountsAndNames expects D24 here and builds a
    // second object to see R48.
    TestRegisterInfo TRI{false};

    // The iterator leaves out the register itself. The result is sorted so that a test depends on
    // the set of sub-registers and not on the order in which the generated tables list them.
    std::vector<unsigned> subRegs(unsigned Reg) const
    {
        std::vector<unsigned> Out;
        for (MCSubRegIterator It(Reg, &TRI); It.isValid(); ++It)
            Out.push_back(*It);
        std::sort(Out.begin(), Out.end());
        return Out;
    }
    // Keeps the class's own order, unlike subRegs, because the Classes test checks which member
    // stands at a given position.
    std::vector<unsigned> members(unsigned ID) const
    {
        const TargetRegisterClass *RC = TRI.getRegClass(ID);
        return std::vector<unsigned>(RC->begin(), RC->end());
    }
};

// Lets an expected list be written lane by lane and still compare equal to the sorted output of
// subRegs. The vector is taken by value, so sorting never touches the caller's copy.
std::vector<unsigned> pSorted(std::vector<unsigned> V)
{
    std::sort(V.begin(), V.end());
    return V;
}

TEST_F(DrovaneRegisters, CountsAndNames)
{
    // Includes number 0, so there are 518 real registers.
    EXPECT_EQ(TRI.getNumRegs(), 519u);
    // One unit for each register that is not a tuple: 64 R, 8 T, 128 UR, and the four singles RN,
    // RN1, HiddenReg and ImpReg, which makes 204.
    EXPECT_EQ(TRI.getNumRegUnits(), 204u);
    EXPECT_EQ(TRI.getNumRegClasses(), 30u);
    EXPECT_EQ(TRI.getNumSubRegIndices(), 36u);
    EXPECT_STREQ(TRI.getName(Drovane::R52), "R52");
    EXPECT_STREQ(TRI.getName(Drovane::UR127), "UR127");
    // 27 is the one-based position of this index in SubRegIndices above.
    EXPECT_STREQ(TRI.getSubRegIndexName(27), "subreg_1_subreg_2");
    EXPECT_EQ(TRI.getRARegister(), unsigned(Drovane::D24));
    TestRegisterInfo TRI32(true);
    EXPECT_EQ(TRI32.getRARegister(), unsigned(Drovane::R48));
    // 0 is "no register": the description names no program counter.
    EXPECT_EQ(TRI.getProgramCounter(), 0u);
}

// The unit numbers start with the four singles, so Rk has unit 4 + k, Tk has 68 + k and URk has 76
// + k. A tuple owns the units of its lanes: D24 is R48 and R49, which gives 52 and 53. DN has no
// units of its own and shares those of RN and RN1, so aliasing between them is visible to LLVM.
TEST_F(DrovaneRegisters, UnitsAreThe32BitRegisters)
{
    struct Case {
        unsigned Reg;
        std::vector<unsigned> Units;
    };
    const Case Cases[] = {
        {Drovane::RN, {0}},           {Drovane::RN1, {1}},
        {Drovane::HiddenReg, {2}},    {Drovane::ImpReg, {3}},
        {Drovane::R0, {4}},           {Drovane::R63, {67}},
        {Drovane::T0, {68}},          {Drovane::T7, {75}},
        {Drovane::UR0, {76}},         {Drovane::UR127, {203}},
        {Drovane::DN, {0, 1}},        {Drovane::D24, {52, 53}},
        {Drovane::P30, {64, 65, 66}}, {Drovane::QUI59, {63, 64, 65, 66, 67}},
    };
    // The lists are compared unsorted, so the iterator must also yield the units in ascending
    // order.
    for (const Case &C : Cases) {
        std::vector<unsigned> Units;
        for (MCRegUnitIterator It(C.Reg, &TRI); It.isValid(); ++It)
            Units.push_back(*It);
        EXPECT_EQ(Units, C.Units) << TRI.getName(C.Reg);
    }
    // Unit roots are the 32-bit registers.
    EXPECT_EQ(*MCRegUnitRootIterator(4, &TRI), unsigned(Drovane::R0));
    // ImpReg belongs to no class, as the Classes test shows, yet it still has a unit of its own
    // whose root is the register itself.
    EXPECT_EQ(*MCRegUnitRootIterator(3, &TRI), unsigned(Drovane::ImpReg));
}

// The families step differently. Dk and Pk start at R(2k), Qk at R(4k), while QUIk, Sk, SEPk and
// Ok start at Rk. A shorter tuple is a sub-register only if it lies wholly inside the longer one
// at one of its own permitted starts.
TEST_F(DrovaneRegisters, TuplesHoldTheirLanesAndShorterTuples)
{
    using namespace Drovane;
    EXPECT_EQ(subRegs(Q0), pSorted({R0, R1, R2, R3, D0, D1, P0}));
    // QUI1 is R1 to R5. P1 (R2 to R4) fits, but P0 needs R0 and P2 needs R6; Q0 needs R0 and Q1
    // needs R7, so no Q appears.
    EXPECT_EQ(subRegs(QUI1), pSorted({R1, R2, R3, R4, R5, D1, D2, P1}));
    EXPECT_EQ(subRegs(O0), pSorted({R0, R1, R2, R3, R4,   R5,   R6,   R7,   D0, D1, D2, D3,   P0,
                                    P1, P2, Q0, Q1, QUI0, QUI1, QUI2, QUI3, S0, S1, S2, SEP0, SEP1}));
    EXPECT_EQ(subRegs(DN), pSorted({RN, RN1}));
    // Lanes 2 and 3 of Q0 are R2 and R3, which together are D1.
    EXPECT_EQ(TRI.getSubReg(Q0, subreg_2_subreg_3), unsigned(D1));
    EXPECT_EQ(TRI.getSubReg(QUI1, subreg_1_subreg_2), unsigned(D1));
    // Lanes 0 and 1 of QUI1 are R1 and R2. No D register starts on an odd R, so the lookup gives
    // 0, meaning there is no such sub-register.
    EXPECT_EQ(TRI.getSubReg(QUI1, subreg_0_subreg_1), 0u);
    // O3 starts at R3, so its lanes 1 to 4 are R4 to R7, which is Q1.
    EXPECT_EQ(TRI.getSubReg(O3, subreg_1_subreg_2_subreg_3_subreg_4), unsigned(Q1));
    // The last tuples end on R63.
    EXPECT_EQ(TRI.getSubReg(QUI59, subreg_4), unsigned(R63));
    EXPECT_EQ(TRI.getSubReg(S58, subreg_5), unsigned(R63));
    EXPECT_EQ(TRI.getSubReg(SEP57, subreg_6), unsigned(R63));
    EXPECT_EQ(TRI.getSubReg(O56, subreg_7), unsigned(R63));
    // P30 is R60 to R62. Because P registers start on even numbers, no P can reach R63.
    EXPECT_EQ(TRI.getSubReg(P30, subreg_2), unsigned(R62));
    // A register's super-registers are every tuple containing it.
    unsigned Supers = 0;
    // The walk leaves out R0 itself. R0 can only be the first lane of a tuple, so it finds one
    // tuple per family.
    for (MCSuperRegIterator It(R0, &TRI); It.isValid(); ++It)
        ++Supers;
    EXPECT_EQ(Supers, 7u); // D0, O0, P0, Q0, QUI0, S0, SEP0
}

// Bit n of a lane mask stands for 32-bit lane n, so an index covering lanes 2 to 5 has mask 0x3C.
// Offsets and sizes are in bits, at 32 per lane.
TEST_F(DrovaneRegisters, IndexLanesAndComposition)
{
    using namespace Drovane;
    EXPECT_EQ(TRI.getSubRegIndexLaneMask(subreg_1_subreg_2).getAsInteger(), 0x6u);
    EXPECT_EQ(TRI.getSubRegIndexLaneMask(subreg_0).getAsInteger(), 0x1u);
    EXPECT_EQ(TRI.getSubRegIndexLaneMask(subreg_7).getAsInteger(), 0x80u);
    EXPECT_EQ(TRI.getSubRegIndexLaneMask(subreg_2_subreg_3_subreg_4_subreg_5).getAsInteger(), 0x3Cu);
    // Index 0 names the whole register, so its mask is the all-lanes value and not zero.
    EXPECT_EQ(TRI.getSubRegIndexLaneMask(0).getAsInteger(), LaneBitmask::getAll().getAsInteger());
    // Lane 3 begins at 3 * 32 = 96 bits.
    EXPECT_EQ(TRI.getSubRegIdxOffset(subreg_3_subreg_4), 96u);
    EXPECT_EQ(TRI.getSubRegIdxSize(subreg_3_subreg_4), 64u);
    EXPECT_EQ(TRI.getSubRegIdxSize(subreg_1_subreg_2_subreg_3_subreg_4_subreg_5_subreg_6_subreg_7), 224u);

    // Composition reads the second index inside the piece chosen by the first: lane 1 of the run
    // {2, 3} is lane 3 of the full register.
    EXPECT_EQ(TRI.composeSubRegIndices(subreg_2_subreg_3, subreg_1), unsigned(subreg_3));
    EXPECT_EQ(TRI.composeSubRegIndices(subreg_4_subreg_5_subreg_6_subreg_7, subreg_0_subreg_1),
              unsigned(subreg_4_subreg_5));
    EXPECT_EQ(TRI.composeSubRegIndices(subreg_1_subreg_2_subreg_3, subreg_1_subreg_2), unsigned(subreg_2_subreg_3));
    // Lane masks compose by moving up with the start of the run: lane 1 (0x2) inside a run
    // starting at lane 2 becomes lane 3 (0x8). The reverse call takes it back down.
    EXPECT_EQ(TRI.composeSubRegIndexLaneMask(subreg_2_subreg_3, LaneBitmask(0x2)).getAsInteger(), 0x8u);
    EXPECT_EQ(TRI.reverseComposeSubRegIndexLaneMask(subreg_2_subreg_3, LaneBitmask(0x8)).getAsInteger(), 0x2u);
}

TEST_F(DrovaneRegisters, Classes)
{
    struct Case {
        unsigned ID;
        unsigned Members;
        unsigned Size;
        // Given in bits like Size, while LLVM reports spill size and alignment in bytes, hence the
        // multiplications by 8 below. In this table the alignment is the size rounded up to a
        // power of two, so 96 bits align to 128 and 160 bits to 256.
        unsigned SpillAlignBits;
        unsigned CopyCost;
        // One bit per lane of the class's registers; a class without sub-registers still has the
        // single bit 0x1.
        uint64_t LaneMask;
    };
    // The subclass counts follow from the permitted starts. GP160 has 60 tuples, of which 30 start
    // on an even and 30 on an odd register. Those whose lanes 1 to 4 form a Q start at 3, 7, up to
    // 59, which makes 15.
    const Case Cases[] = {
        {0, 128, 32, 32, 1, 0x1},    {1, 75, 32, 32, 1, 0x1},     {2, 33, 64, 64, 2, 0x3},
        {3, 31, 96, 128, 3, 0x7},    {4, 16, 128, 128, 4, 0xF},   {5, 60, 160, 256, 5, 0x1F},
        {6, 30, 160, 256, 5, 0x1F},  {7, 30, 160, 256, 5, 0x1F},  {8, 15, 160, 256, 5, 0x1F},
        {9, 15, 160, 256, 5, 0x1F},  {10, 59, 192, 256, 6, 0x3F}, {11, 30, 192, 256, 6, 0x3F},
        {12, 29, 192, 256, 6, 0x3F}, {13, 15, 192, 256, 6, 0x3F}, {14, 15, 192, 256, 6, 0x3F},
        {15, 14, 192, 256, 6, 0x3F}, {16, 58, 224, 256, 7, 0x7F}, {17, 29, 224, 256, 7, 0x7F},
        {18, 29, 224, 256, 7, 0x7F}, {19, 15, 224, 256, 7, 0x7F}, {20, 15, 224, 256, 7, 0x7F},
        {21, 14, 224, 256, 7, 0x7F}, {22, 14, 224, 256, 7, 0x7F}, {23, 57, 256, 256, 8, 0xFF},
        {24, 29, 256, 256, 8, 0xFF}, {25, 28, 256, 256, 8, 0xFF}, {26, 15, 256, 256, 8, 0xFF},
        {27, 14, 256, 256, 8, 0xFF}, {28, 14, 256, 256, 8, 0xFF}, {29, 14, 256, 256, 8, 0xFF},
    };
    for (const Case &C : Cases) {
        const TargetRegisterClass *RC = TRI.getRegClass(C.ID);
        EXPECT_EQ(RC->getNumRegs(), C.Members) << TRI.getRegClassName(RC);
        EXPECT_EQ(TRI.getRegSizeInBits(*RC), C.Size) << TRI.getRegClassName(RC);
        EXPECT_EQ(TRI.getSpillSize(*RC) * 8, C.Size) << TRI.getRegClassName(RC);
        EXPECT_EQ(TRI.getSpillAlign(*RC).value() * 8, C.SpillAlignBits) << TRI.getRegClassName(RC);
        EXPECT_EQ(RC->getCopyCost(), int(C.CopyCost)) << TRI.getRegClassName(RC);
        EXPECT_EQ(RC->getLaneMask().getAsInteger(), C.LaneMask) << TRI.getRegClassName(RC);
        EXPECT_TRUE(RC->isAllocatable());
        EXPECT_EQ(RC->AllocationPriority, 0u);
        // From GP64Regs on: disjoint sub-registers that cover the register.
        EXPECT_EQ(RC->HasDisjunctSubRegs, C.ID >= 2) << TRI.getRegClassName(RC);
        EXPECT_EQ(RC->CoveredBySubRegs, C.ID >= 2) << TRI.getRegClassName(RC);
    }
    // The order is R0 to R63, RN, RN1, T0 to T7 and then HiddenReg, 75 in all. HiddenReg standing
    // last matters to AllocationOrders, where order 1 drops it.
    std::vector<unsigned> GP = members(Drovane::GPRegsRegClassID);
    EXPECT_EQ(GP.front(), unsigned(Drovane::R0));
    EXPECT_EQ(GP[64], unsigned(Drovane::RN));
    EXPECT_EQ(GP[65], unsigned(Drovane::RN1));
    EXPECT_EQ(GP[66], unsigned(Drovane::T0));
    EXPECT_EQ(GP.back(), unsigned(Drovane::HiddenReg));
    // Members by start lane: odd starts for the _with_subreg_1_subreg_2
    // classes, k mod 4 = 2 for GP224's _with_subreg_2_..._subreg_5.
    EXPECT_EQ(members(Drovane::GP192Regs_with_subreg_1_subreg_2RegClassID).front(), unsigned(Drovane::S1));
    EXPECT_EQ(members(Drovane::GP224Regs_with_subreg_2_subreg_3_subreg_4_subreg_5RegClassID).front(),
              unsigned(Drovane::SEP2));
    // A start with k mod 4 = 2 is even, so these tuples also belong to the even-start class, and
    // the generated super-class list must say so.
    EXPECT_TRUE(Drovane::GP224Regs_with_subreg_2_subreg_3_subreg_4_subreg_5RegClass.hasSuperClass(
        &Drovane::GP224Regs_with_subreg_0_subreg_1RegClass));
    EXPECT_TRUE(
        Drovane::GP224Regs_with_subreg_2_subreg_3_subreg_4_subreg_5RegClass.hasSuperClass(&Drovane::GP224RegsRegClass));
    // ImpReg is in no class.
    for (unsigned ID = 0; ID < 30; ++ID)
        EXPECT_FALSE(TRI.getRegClass(ID)->contains(Drovane::ImpReg));
    // Value types.
    EXPECT_TRUE(TRI.isTypeLegalForClass(Drovane::GPRegsRegClass, MVT::v2f16));
    // A 48-bit vector is legal in a 64-bit class, so legality does not require the type to fill
    // the register.
    EXPECT_TRUE(TRI.isTypeLegalForClass(Drovane::GP64RegsRegClass, MVT::v3i16));
    EXPECT_TRUE(TRI.isTypeLegalForClass(Drovane::GP96RegsRegClass, MVT::v3f32));
    EXPECT_TRUE(TRI.isTypeLegalForClass(Drovane::GP128RegsRegClass, MVT::v2f64));
    EXPECT_TRUE(TRI.isTypeLegalForClass(Drovane::GP256RegsRegClass, MVT::Untyped));
    // A 64-bit integer needs a pair, so the single-word class must refuse it.
    EXPECT_FALSE(TRI.isTypeLegalForClass(Drovane::GPRegsRegClass, MVT::i64));
    // The largest subclass supporting an index.
    EXPECT_EQ(TRI.getSubClassWithSubReg(&Drovane::GP160RegsRegClass, Drovane::subreg_1_subreg_2),
              &Drovane::GP160Regs_with_subreg_1_subreg_2RegClass);
    // Index 0 asks for nothing, so the class itself is the answer.
    EXPECT_EQ(TRI.getSubClassWithSubReg(&Drovane::GP160RegsRegClass, 0), &Drovane::GP160RegsRegClass);
    // GPRegs holds single words with no sub-registers, so no subclass can support even lane 0 and
    // the answer is null.
    EXPECT_EQ(TRI.getSubClassWithSubReg(&Drovane::GPRegsRegClass, Drovane::subreg_0), nullptr);
}

TEST_F(DrovaneRegisters, PressureSetsAndWeights)
{
    EXPECT_EQ(TRI.getNumRegPressureSets(), 3u);
    EXPECT_STREQ(TRI.getRegPressureSetName(0), "GP64Regs");
    EXPECT_STREQ(TRI.getRegPressureSetName(1), "GPRegs");
    EXPECT_STREQ(TRI.getRegPressureSetName(2), "FAU32Regs");
    // Unit 5 is R1; a word register counts as one towards the pressure.
    EXPECT_EQ(TRI.getRegUnitWeight(5), 1u);
    // ImpReg's unit (3) is in no set; HiddenReg's (2) only in "GPRegs".
    EXPECT_EQ(TRI.getRegUnitPressureSets(3)[0], -1);
    EXPECT_EQ(TRI.getRegUnitPressureSets(2)[0], 1);
    EXPECT_EQ(TRI.getRegUnitPressureSets(2)[1], -1);
    // The sets of a class come as a list ended by -1. A triple adds to both general sets, because
    // its words are shared with the pairs and the single words.
    const int *GP96 = TRI.getRegClassPressureSets(&Drovane::GP96RegsRegClass);
    EXPECT_EQ(GP96[0], 0);
    EXPECT_EQ(GP96[1], 1);
    EXPECT_EQ(GP96[2], -1);
    EXPECT_EQ(TRI.getRegClassPressureSets(&Drovane::FAU32RegsRegClass)[0], 2);
    // {weight, limit} per class.
    const unsigned Limits[30] = {128, 75, 66, 63, 64, 64, 63, 63, 61, 61, 64, 64, 62, 62, 62,
                                 58,  64, 63, 63, 63, 63, 59, 59, 64, 64, 62, 64, 60, 60, 60};
    // The weight is the number of words one member occupies, so it equals the lane count.
    const unsigned Weights[30] = {1, 1, 2, 3, 4, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6,
                                  6, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8};
    // A limit is the number of distinct words that the class's members can cover. For class 15 the
    // members are S3, S7, up to S55, which span R3 to R60, so the limit is 58 although the file
    // has 64 R registers.
    for (unsigned ID = 0; ID < 30; ++ID) {
        const RegClassWeight &W = TRI.getRegClassWeight(TRI.getRegClass(ID));
        EXPECT_EQ(W.RegWeight, Weights[ID]) << ID;
        EXPECT_EQ(W.WeightLimit, Limits[ID]) << ID;
    }
    // Only the set-limit query needs a machine function. The assertion stops the test before a
    // null one is dereferenced.
    DrovaneHostFunction Host;
    ASSERT_TRUE(Host.ok());
    // 66 words: the 64 of D0 to D31 and the two of DN.
    EXPECT_EQ(TRI.getRegPressureSetLimit(*Host.MF, 0), 66u);
    EXPECT_EQ(TRI.getRegPressureSetLimit(*Host.MF, 1), 75u);
    EXPECT_EQ(TRI.getRegPressureSetLimit(*Host.MF, 2), 128u);
}

// A register mask has one bit per register number, 32 to a word, and a set bit means the call
// preserves that register. The callee-saved list is a different form: an array ended by a zero
// entry, naming the registers to save.
TEST_F(DrovaneRegisters, CalleeSavedMasksAndLists)
{
    ArrayRef<const char *> Names = TRI.getRegMaskNames();
    ASSERT_EQ(Names.size(), 3u);
    EXPECT_STREQ(Names[0], "DrovaneCC_CSR");
    EXPECT_STREQ(Names[1], "DrovaneSRTBlendCC_CSR");
    EXPECT_STREQ(Names[2], "EntryPointCC_CSR");
    ArrayRef<const uint32_t *> Masks = TRI.getRegMasks();
    ASSERT_EQ(Masks.size(), 3u);
    unsigned Preserved[3] = {};
    // Counts set bits over the 519 register numbers, selecting the word with Reg / 32 and the bit
    // with Reg % 32.
    for (unsigned M = 0; M < 3; ++M)
        for (unsigned Reg = 0; Reg < 519; ++Reg)
            Preserved[M] += (Masks[M][Reg / 32] >> (Reg % 32)) & 1;
    // The tuples made only of R16 to R63: 48 R, 24 D, 23 P, 12 Q, 44 QUI, 43 S, 42 SEP and 41 O,
    // which adds up to 277.
    EXPECT_EQ(Preserved[0], 277u);
    EXPECT_EQ(Preserved[1], 0u);
    EXPECT_EQ(Preserved[2], 0u);
    auto Keeps = [&](unsigned Reg) { return (Masks[0][Reg / 32] >> (Reg % 32)) & 1; };
    EXPECT_TRUE(Keeps(Drovane::R16));
    EXPECT_FALSE(Keeps(Drovane::R15));
    EXPECT_TRUE(Keeps(Drovane::O16));
    // O15 covers R15 to R22, and losing R15 alone is enough to make the whole tuple not preserved.
    EXPECT_FALSE(Keeps(Drovane::O15));
    EXPECT_TRUE(Keeps(Drovane::QUI59));
    // P7 is R14 to R16. Only its last lane is preserved, so its own bit must stay clear.
    EXPECT_FALSE(Keeps(Drovane::P7));

    const MCPhysReg *List = drovane_callee_saved_list(0);
    unsigned N = 0;
    // Counts up to the terminating zero; without that entry the walk would run off the array.
    while (List[N] != 0)
        ++N;
    // The list stops at the Q registers: 48 R, 24 D, 23 P and 12 Q. The positions checked below
    // are the running sums 48, 72 and 95, and the last entry is 106. Wider tuples appear in the
    // mask only.
    EXPECT_EQ(N, 107u);
    EXPECT_EQ(List[0], unsigned(Drovane::R16));
    EXPECT_EQ(List[48], unsigned(Drovane::D8));
    EXPECT_EQ(List[72], unsigned(Drovane::P8));
    EXPECT_EQ(List[95], unsigned(Drovane::Q4));
    EXPECT_EQ(List[106], unsigned(Drovane::Q15));
    // An empty list is still an array, whose first entry is the terminator.
    EXPECT_EQ(drovane_callee_saved_list(1)[0], 0u);
    EXPECT_EQ(drovane_callee_saved_list(2)[0], 0u);
    // An index past the last list gives null, so a caller must tell null apart from an empty list.
    EXPECT_EQ(drovane_callee_saved_list(3), nullptr);
}

TEST_F(DrovaneRegisters, DwarfNumbers)
{
    // The exception-handling and debug numberings are the same here, so both passes expect equal
    // values.
    for (bool EH : {false, true}) {
        EXPECT_EQ(TRI.getDwarfRegNum(Drovane::R0, EH), 0);
        EXPECT_EQ(TRI.getDwarfRegNum(Drovane::R63, EH), 63);
        EXPECT_EQ(TRI.getDwarfRegNum(Drovane::RN, EH), 64);
        EXPECT_EQ(TRI.getDwarfRegNum(Drovane::RN1, EH), 65);
        EXPECT_EQ(TRI.getDwarfRegNum(Drovane::HiddenReg, EH), 66);
        // ImpReg and T0 share number 67, so the mapping cannot be inverted for both; the reverse
        // lookup below answers T0.
        EXPECT_EQ(TRI.getDwarfRegNum(Drovane::ImpReg, EH), 67);
        EXPECT_EQ(TRI.getDwarfRegNum(Drovane::T0, EH), 67);
        EXPECT_EQ(TRI.getDwarfRegNum(Drovane::T7, EH), 74);
        // Tuples and uniform registers have no DWARF number and give -1.
        EXPECT_EQ(TRI.getDwarfRegNum(Drovane::D0, EH), -1);
        EXPECT_EQ(TRI.getDwarfRegNum(Drovane::UR0, EH), -1);
        EXPECT_EQ(TRI.getLLVMRegNum(67, EH), Optional<unsigned>(Drovane::T0));
        EXPECT_EQ(TRI.getLLVMRegNum(66, EH), Optional<unsigned>(Drovane::HiddenReg));
        // 74 is T7, the highest number in use, so 75 maps back to no register.
        EXPECT_EQ(TRI.getLLVMRegNum(75, EH), None);
    }
}

// A function of a Drovane machine for the GPU and feature string.
struct DrovaneTargetFunction {
    // Declared first and therefore destroyed last: the module's contents live in this context. The
    // machine function at the end depends on the members above it and is destroyed first.
    LLVMContext Ctx;
    std::unique_ptr<Module> M = std::make_unique<Module>("orders", Ctx);
    std::unique_ptr<DrovaneTargetMachine> TM;
    std::unique_ptr<MachineModuleInfo> MMI;
    std::unique_ptr<MachineFunction> MF;

    // Leaves MF null when no machine can be made, so a caller has to check MF before using it.
    explicit DrovaneTargetFunction(const char *Cpu, const char *Features = "")
        : TM(drovane_test_machine("drovane---vbs2", Cpu, Features))
    {
        if (!TM)
            return;
        // The IR function takes and returns nothing and stays without a body; it exists because a
        // machine function must belong to one. The module owns it.
        Function *F =
            Function::Create(FunctionType::get(Type::getVoidTy(Ctx), false), Function::ExternalLinkage, "f", M.get());
        MMI = std::make_unique<MachineModuleInfo>(TM.get());
        // The subtarget comes from the machine built for Cpu and Features, and it is what the
        // allocation-order choice reads.
        MF = std::make_unique<MachineFunction>(*F, *TM, *TM->getSubtargetImpl(*F), 0, *MMI);
    }
};

// Uses the raw order, before reserved registers would be taken out, and returns names so that a
// mismatch is readable in the test log.
std::vector<std::string> pOrder(const TargetRegisterInfo &TRI, const TargetRegisterClass &RC, const MachineFunction &MF)
{
    std::vector<std::string> Out;
    for (MCPhysReg Reg : RC.getRawAllocationOrder(MF))
        Out.push_back(TRI.getName(Reg));
    return Out;
}

// Expands inclusive ranges in the order given: "D" with {0, 1} and {24, 25} yields D0, D1, D24,
// D25.
std::vector<std::string> pNames(const char *Prefix, std::initializer_list<std::pair<unsigned, unsigned>> Ranges)
{
    std::vector<std::string> Out;
    for (auto R : Ranges)
        for (unsigned K = R.first; K <= R.second; ++K)
            Out.push_back(Prefix + std::to_string(K));
    return Out;
}

TEST_F(DrovaneRegisters, AllocationOrders)
{
    // The order follows the subtarget's feature: Gx02.r0p3 lacks it, the
    // feature string adds it.
    DrovaneTargetFunction Plain("Gx02.r0p3");
    // The same GPU as Plain with the feature switched on by hand, so a difference between the two
    // can only come from that feature.
    DrovaneTargetFunction Few("Gx02.r0p3", "+numregsvsnumthreads");
    DrovaneTargetFunction Gx03("Gx03");
    ASSERT_TRUE(Plain.MF && Few.MF && Gx03.MF);
    // Gx03 brings the feature with the GPU itself, without a feature string.
    EXPECT_EQ(drovane_alloc_order_select(*Gx03.MF), 1u);
    EXPECT_EQ(drovane_alloc_order_select(*Plain.MF), 0u);
    EXPECT_EQ(drovane_alloc_order_select(*Few.MF), 1u);

    // Order 0 is the member order; order 1 leaves HiddenReg out.
    std::vector<std::string> GP0 = pOrder(TRI, Drovane::GPRegsRegClass, *Plain.MF);
    ASSERT_EQ(GP0.size(), 75u);
    EXPECT_EQ(GP0.back(), "HiddenReg");
    // Order 1 offers R0 to R15 and R48 to R63 first and keeps R16 to R47 for last.
    std::vector<std::string> GP1 = pNames("R", {{0, 15}, {48, 63}, {16, 47}});
    for (const char *Name : {"RN", "RN1", "T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7"})
        GP1.push_back(Name);
    EXPECT_EQ(pOrder(TRI, Drovane::GPRegsRegClass, *Few.MF), GP1);

    // The pairs follow the word order: D0 to D7 are R0 to R15, D24 to D31 are R48 to R63, and the
    // middle comes last.
    std::vector<std::string> D1 = pNames("D", {{0, 7}, {24, 31}, {8, 23}});
    D1.push_back("DN");
    EXPECT_EQ(pOrder(TRI, Drovane::GP64RegsRegClass, *Few.MF), D1);
    // P7 (R14 to R16) and P23 (R46 to R48) each touch the middle range, so they go with the last
    // group although part of them lies outside it.
    EXPECT_EQ(pOrder(TRI, Drovane::GP96RegsRegClass, *Few.MF), pNames("P", {{0, 6}, {24, 30}, {7, 23}}));
    EXPECT_EQ(pOrder(TRI, Drovane::GP128RegsRegClass, *Few.MF), pNames("Q", {{0, 3}, {12, 15}, {4, 11}}));
    // QUI11 ends at R15 and is the last tuple wholly below R16, which is why the first range stops
    // at 11.
    EXPECT_EQ(pOrder(TRI, Drovane::GP160RegsRegClass, *Few.MF), pNames("QUI", {{0, 11}, {48, 59}, {12, 47}}));
    // A synthesized class keeps its own members in its base class's order.
    std::vector<std::string> S = {"S1", "S3", "S5", "S7", "S9", "S49", "S51", "S53", "S55", "S57"};
    // S10 would be the last S wholly below R16, so the odd starts from S11 on belong to the last
    // group.
    for (unsigned K = 11; K <= 47; K += 2)
        S.push_back("S" + std::to_string(K));
    EXPECT_EQ(pOrder(TRI, Drovane::GP192Regs_with_subreg_1_subreg_2RegClass, *Few.MF), S);
    std::vector<std::string> O = {"O1", "O5", "O49", "O53"};
    // This class holds the starts with k mod 4 = 1, hence the step of 4. O9 would reach R16, so it
    // opens the last group.
    for (unsigned K = 9; K <= 45; K += 4)
        O.push_back("O" + std::to_string(K));
    EXPECT_EQ(pOrder(TRI, Drovane::GP256Regs_with_subreg_3_subreg_4_subreg_5_subreg_6RegClass, *Few.MF), O);
    // FAU32Regs has the one order.
    EXPECT_EQ(pOrder(TRI, Drovane::FAU32RegsRegClass, *Few.MF).size(), 128u);
    EXPECT_EQ(pOrder(TRI, Drovane::FAU32RegsRegClass, *Few.MF).front(), "UR0");
}

TEST_F(DrovaneRegisters, Predicates)
{
    // Runs from "no register" to one past the last number, so the edges of the ranges and both
    // invalid ends are covered.
    for (unsigned Reg = 0; Reg <= 519; ++Reg) {
        EXPECT_EQ(drovane_is_temp_reg(Reg), Reg >= 383 && Reg <= 390) << Reg;
        // RN is number 4; 201 to 265 is R0 to R63 followed directly by RN1. The T registers and
        // HiddenReg are not counted.
        EXPECT_EQ(drovane_is_counted_phys_reg(Reg), Reg == 4 || (Reg >= 201 && Reg <= 265)) << Reg;
        // DN is number 1 and D0 to D31 are 5 to 36; wider tuples do not count as 64-bit registers.
        EXPECT_EQ(drovane_is_64bit_reg(Reg), Reg == 1 || (Reg >= 5 && Reg <= 36)) << Reg;
    }
}

TEST_F(DrovaneRegisters, MCLevelSetUp)
{
    MCRegisterInfo MRI;
    // Fills a plain MCRegisterInfo without any target machine. The flag has the same meaning as in
    // TestRegisterInfo: true selects R48.
    drovane_init_mc_register_info(&MRI, true);
    EXPECT_EQ(MRI.getRARegister(), unsigned(Drovane::R48));
    EXPECT_EQ(MRI.getNumRegs(), 519u);
    // The encoding value is 0 even for R5, so a register's index cannot be read from this table.
    EXPECT_EQ(MRI.getEncodingValue(Drovane::R5), 0u);
    // Setting up the same object again replaces the return-address register.
    drovane_init_mc_register_info(&MRI, false);
    EXPECT_EQ(MRI.getRARegister(), unsigned(Drovane::D24));
}

} // namespace
