/*
 * Maps registers to ranges of one flat bit vector and carries a set of live bits backward over
 * instructions. The steps go through getRegBitRange, whose empty range, -1 to -1, the add and
 * remove calls ignore, so register 0 needs no test of its own. init has to run first, as it stores
 * the register info and sizes the vector; a virtual register created later has no room until it
 * runs again. Bits are kept per lane, but pressure is charged per whole virtual register, so the
 * order of clearing and weighing matters.
 */
#include "compiler/backend/drovane/sched/vexa_drovane_live_set.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/Support/MathExtras.h>
#include <llvm/Support/raw_ostream.h>

namespace llvm {

namespace {

constexpr uint32_t LanesPerVirtReg = 8;

} // namespace

DrovaneBitRange getRegBitRange(Register Reg, unsigned SubIdx, const MachineRegisterInfo &MRI)
{
    DrovaneBitRange R;
    if (!Reg.isValid())
        return R;
    const TargetRegisterInfo *TRI = MRI.getTargetRegisterInfo();
    if (Reg.isPhysical()) {
        MCRegUnitIterator Unit(Reg.asMCReg(), TRI);
        if (!Unit.isValid())
            return R;
        // The range runs from the first unit to the last, so it fits registers whose units are
        // consecutive: units 4, 5 and 6 give [4, 7).
        R.first = int32_t(*Unit);
        unsigned Last = *Unit;
        for (; Unit.isValid(); ++Unit)
            Last = *Unit;
        R.end = int32_t(Last + 1);
        return R;
    }
    // With 100 units, index 3 starts at 100 + 8 * 3 = 124, and a 64-bit class without a
    // sub-register index takes [124, 126).
    const int32_t Base = int32_t(TRI->getNumRegUnits() + LanesPerVirtReg * drovaneVirtRegIndex(Reg));
    if (SubIdx == 0) {
        R.first = Base;
        R.end = Base + int32_t(TRI->getRegSizeInBits(*MRI.getRegClass(Reg)) / 32);
        return R;
    }
    const uint64_t Mask = TRI->getSubRegIndexLaneMask(SubIdx).getAsInteger();
    if (Mask == 0)
        return R;
    // Bit k of the lane mask is taken as lane k, and everything from the lowest to the highest set
    // bit as one run: mask 0b1100 on base 124 gives [126, 128).
    R.first = Base + int32_t(countTrailingZeros(Mask));
    R.end = Base + int32_t(Log2_64(Mask)) + 1;
    return R;
}

DrovaneBitRange drovaneOperandBitRange(const MachineOperand &MO, const MachineRegisterInfo &MRI)
{
    if (!MO.isReg())
        return DrovaneBitRange();
    return getRegBitRange(MO.getReg(), MO.getSubReg(), MRI);
}

std::vector<uint32_t> rangeToList(int32_t First, int32_t End)
{
    std::vector<uint32_t> List;
    if (First < 0 || First >= End)
        return List;
    for (int32_t B = First; B < End; ++B)
        List.push_back(uint32_t(B));
    return List;
}

void DrovaneLiveSet::init(const MachineRegisterInfo &MRI)
{
    regs = &MRI;
    regInfo = MRI.getTargetRegisterInfo();
    // resize keeps the bits already there, so without the clear a reused set would start with old
    // live bits.
    bits.clear();
    bits.resize(regInfo->getNumRegUnits() + LanesPerVirtReg * MRI.getNumVirtRegs());
}

unsigned DrovaneLiveSet::numUnits() const
{
    return regInfo ? regInfo->getNumRegUnits() : 0;
}

unsigned DrovaneLiveSet::laneWidth(unsigned VirtIndex) const
{
    return regInfo->getRegSizeInBits(*regs->getRegClass(Register::index2VirtReg(VirtIndex))) / 32;
}

void DrovaneLiveSet::addRange(int32_t First, int32_t End)
{
    if (First >= 0 && First < End)
        bits.set(unsigned(First), unsigned(End));
}

void DrovaneLiveSet::removeRange(int32_t First, int32_t End)
{
    if (First >= 0 && First < End)
        bits.reset(unsigned(First), unsigned(End));
}

unsigned DrovaneLiveSet::removeRangeCounted(int32_t First, int32_t End, bool Count)
{
    if (!Count) {
        removeRange(First, End);
        return 0;
    }
    unsigned Weight = 0;
    for (int32_t B = std::max(First, 0); B < End; ++B) {
        if (!bits.test(unsigned(B)))
            continue;
        // The bit is cleared first, then weighed: with both lanes of a 64-bit register live, lane
        // 0 weighs 0 because lane 1 is still set, and lane 1 then weighs 2. Weighing before
        // clearing would give 0 for both.
        bits.reset(unsigned(B));
        Weight += bitWeight(uint32_t(B));
    }
    return Weight;
}

unsigned DrovaneLiveSet::bitWeight(uint32_t B) const
{
    const unsigned U = numUnits();
    if (B < U)
        return 1;
    const unsigned Index = (B - U) / LanesPerVirtReg;
    const unsigned Group = U + Index * LanesPerVirtReg;
    if (bits.find_first_in(Group, Group + LanesPerVirtReg) >= 0)
        return 0;
    return laneWidth(Index);
}

DrovaneBitRange DrovaneLiveSet::nextRun(int32_t PrevEnd) const
{
    DrovaneBitRange R;
    const unsigned Size = bits.size();
    if (PrevEnd < 0 || unsigned(PrevEnd) >= Size)
        return R;
    const int B = bits.find_first_in(unsigned(PrevEnd), Size);
    if (B < 0)
        return R;
    const unsigned U = numUnits();
    R.first = B;
    if (unsigned(B) < U) {
        R.end = B + 1;
        return R;
    }
    // The run is cut at the group's end so that two fully live neighbours stay two runs. With 100
    // units and B = 109, the group ends at 100 + (9 / 8 + 1) * 8 = 116; if 110 is set and 111
    // clear, the run is [109, 111).
    const unsigned GroupEnd = U + ((unsigned(B) - U) / LanesPerVirtReg + 1) * LanesPerVirtReg;
    const int Clear = bits.find_first_unset_in(unsigned(B), GroupEnd);
    R.end = Clear < 0 ? int32_t(GroupEnd) : Clear;
    return R;
}

std::vector<uint32_t> DrovaneLiveSet::getLiveUnits() const
{
    std::vector<uint32_t> Units;
    const unsigned U = std::min(numUnits(), unsigned(bits.size()));
    for (int B = U ? bits.find_first_in(0, U) : -1; B >= 0; B = bits.find_first_in(unsigned(B) + 1, U))
        Units.push_back(uint32_t(B));
    return Units;
}

std::vector<DrovaneVirtRegPair> DrovaneLiveSet::getLiveVirtRegs() const
{
    std::vector<DrovaneVirtRegPair> Pairs;
    const unsigned U = numUnits();
    if (bits.size() <= U)
        return Pairs;
    for (int B = bits.find_first_in(U, bits.size()); B >= 0; B = bits.find_next(B)) {
        const unsigned Index = (unsigned(B) - U) / LanesPerVirtReg;
        const uint32_t Reg = Register::index2VirtReg(Index).id();
        // Bits come in ascending order, so a register's lanes arrive together and comparing with
        // the last pair is enough. With 100 units, bit 119 is index 2, lane 3, and adds mask 8.
        if (Pairs.empty() || Pairs.back().reg != Reg)
            Pairs.push_back({Reg, 0});
        Pairs.back().laneMask |= 1u << ((unsigned(B) - U) % LanesPerVirtReg);
    }
    return Pairs;
}

int32_t DrovaneLiveSet::getPressure() const
{
    int32_t Pressure = 0;
    const unsigned U = numUnits();
    int LastGroup = -1;
    for (unsigned B : bits.set_bits()) {
        if (B < U) {
            for (MCRegUnitRootIterator Root(B, regInfo); Root.isValid(); ++Root)
                ++Pressure;
            continue;
        }
        const int Group = int((B - U) / LanesPerVirtReg);
        // Charged once, on the first live lane, and in full: lanes 0 and 2 of a 128-bit register
        // add 4, not 2.
        if (Group != LastGroup)
            Pressure += int32_t(laneWidth(unsigned(Group)));
        LastGroup = Group;
    }
    return Pressure;
}

void DrovaneLiveSet::print(raw_ostream &OS) const
{
    for (uint32_t Unit : getLiveUnits())
        for (MCRegUnitRootIterator Root(Unit, regInfo); Root.isValid(); ++Root)
            OS << ' ' << printReg(*Root, regInfo);
    for (const DrovaneVirtRegPair &P : getLiveVirtRegs())
        OS << " %vreg" << drovaneVirtRegIndex(Register(P.reg)) << '(' << laneWidth(drovaneVirtRegIndex(Register(P.reg)))
           << ')';
}

unsigned DrovaneLiveSet::removeExplicitDefs(const MachineInstr &MI, const BitVector &Preserved, bool Count)
{
    unsigned Weight = 0;
    const unsigned NumDefs = MI.getNumExplicitDefs();
    for (unsigned I = 0; I < NumDefs && I < MI.getNumOperands(); ++I) {
        const MachineOperand &MO = MI.getOperand(I);
        if (!MO.isReg())
            continue;
        const Register Reg = MO.getReg();
        // Preserved is indexed by register number, unlike NeverLive in stepBackward, which is
        // indexed by bit; a number past its end counts as not preserved.
        if (Reg.isPhysical() && Reg.id() < Preserved.size() && Preserved.test(Reg.id()))
            continue;
        const DrovaneBitRange R = drovaneOperandBitRange(MO, *regs);
        Weight += removeRangeCounted(R.first, R.end, Count);
    }
    return Weight;
}

void DrovaneLiveSet::stepBackward(const MachineInstr &MI, const BitVector &Preserved, const BitVector &NeverLive)
{
    const unsigned NumDefs = MI.getNumExplicitDefs();
    // Definitions must go before the reads are added, so that a register the instruction both
    // writes and reads is left live above it.
    removeExplicitDefs(MI, Preserved, false);
    for (unsigned I = NumDefs; I < MI.getNumOperands(); ++I) {
        const MachineOperand &MO = MI.getOperand(I);
        // Implicit definitions also lie in this tail; they are passed over and kill nothing.
        if (!MO.isReg() || MO.isDef())
            continue;
        const DrovaneBitRange R = drovaneOperandBitRange(MO, *regs);
        for (int32_t B = R.first; B >= 0 && B < R.end; ++B)
            if (unsigned(B) >= NeverLive.size() || !NeverLive.test(unsigned(B)))
                bits.set(unsigned(B));
    }
}

void DrovaneLiveSet::stepBackwardRange(MachineBasicBlock::const_instr_iterator Start,
                                       MachineBasicBlock::const_instr_iterator Stop, const BitVector &Preserved,
                                       const BitVector &NeverLive)
{
    if (Start == Stop)
        return;
    const MachineBasicBlock::const_instr_iterator Begin = Stop->getParent()->instr_begin();
    MachineBasicBlock::const_instr_iterator It = Start;
    // Stop at the block's first instruction too, so a stop that does not
    // lie before the start cannot walk off the block.
    do {
        // Moving back before the visit leaves Start itself out and takes Stop in. Stop is
        // dereferenced above, so it must be an instruction and not the block's end.
        --It;
        if (!It->isBundledWithPred())
            stepBackward(*It, Preserved, NeverLive);
    } while (It != Stop && It != Begin);
}

// Live must already be sized by init for this same function, because addRange writes into its
// vector. The result is indexed by register number, the form removeExplicitDefs reads in
// Preserved.
BitVector collectPresetRegs(DrovaneLiveSet &Live, const MachineFunction &MF)
{
    const auto *TRI = static_cast<const DrovaneRegisterInfo *>(MF.getSubtarget().getRegisterInfo());
    const BitVector Special = TRI->getSpecialRegs(MF);
    const BitVector Reserved = TRI->getReservedRegs(MF);
    BitVector Preset(TRI->getNumRegs());
    const MachineRegisterInfo &MRI = MF.getRegInfo();
    for (unsigned Reg : Special.set_bits()) {
        if (Reg < Reserved.size() && Reserved.test(Reg))
            continue;
        if (Drovane::FAU32RegsRegClass.contains(Reg) || drovane_is_fixed_special_reg(Reg))
            continue;
        const DrovaneBitRange R = getRegBitRange(Register(Reg), 0, MRI);
        Live.addRange(R.first, R.end);
        Preset.set(Reg);
    }
    return Preset;
}

} // namespace llvm
