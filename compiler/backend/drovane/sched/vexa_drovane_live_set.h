#ifndef VEXA_DROVANE_LIVE_SET_H
#define VEXA_DROVANE_LIVE_SET_H

// The liveness bit space of one machine function and its live sets. With
// U register units and V virtual registers the space has U + 8V bits: one
// per physical register unit, then eight per virtual register, bit
// U + 8i + k being lane k (32 bits) of the virtual register of index i. A
// class of S bits uses lanes 0 to S/32 - 1; Drovane classes are at most
// 256 bits wide, so they fit.

#include <llvm/ADT/BitVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/Register.h>

#include <stdint.h>
#include <vector>

namespace llvm {

class MachineFunction;
class MachineInstr;
class MachineOperand;
class MachineRegisterInfo;
class TargetRegisterInfo;
class raw_ostream;

// A half-open bit range [first, end); first -1 for none.
struct DrovaneBitRange {
    int32_t first = -1;
    int32_t end = -1;
    bool empty() const { return first < 0 || first >= end; }
};

// A virtual register (LLVM numbering) and its live lanes, bit k lane k.
struct DrovaneVirtRegPair {
    uint32_t reg;
    uint32_t laneMask;
};

// The bits of a register: a physical one's units (a sub-register index is
// ignored), a virtual one's lanes or the lanes its sub-register index
// covers. Register 0 names no register and has no bits.
DrovaneBitRange getRegBitRange(Register Reg, unsigned SubIdx, const MachineRegisterInfo &MRI);
// The register operand's bits; none for other operands and register 0.
DrovaneBitRange drovaneOperandBitRange(const MachineOperand &MO, const MachineRegisterInfo &MRI);

// A virtual register's index: its number without bit 31.
inline uint32_t drovaneVirtRegIndex(Register Reg)
{
    return Reg.id() & ~(1u << 31);
}

// first, first + 1, ..., end - 1.
std::vector<uint32_t> rangeToList(int32_t First, int32_t End);

class DrovaneLiveSet {
  public:
    DrovaneLiveSet() = default;
    explicit DrovaneLiveSet(const MachineRegisterInfo &MRI) { init(MRI); }

    // U + 8V clear bits for the function of `MRI`.
    void init(const MachineRegisterInfo &MRI);
    unsigned numUnits() const;

    void addRange(int32_t First, int32_t End);
    void removeRange(int32_t First, int32_t End);
    // Clears the range; with `Count`, the pressure the cleared bits took:
    // each set bit's weight read right after clearing it, so a virtual
    // register counts once, on its last live lane.
    unsigned removeRangeCounted(int32_t First, int32_t End, bool Count);
    // The pressure bit `B` adds when it becomes live: 1 for a unit; for a
    // lane, the register's width in lanes when none of its lanes is live,
    // else 0.
    unsigned bitWeight(uint32_t B) const;

    // The runs in ascending order: a set unit bit alone, or set lanes in a
    // row of one virtual register. first -1 when there is none.
    DrovaneBitRange firstRun() const { return nextRun(0); }
    DrovaneBitRange nextRun(int32_t PrevEnd) const;
    std::vector<uint32_t> getLiveUnits() const;
    std::vector<DrovaneVirtRegPair> getLiveVirtRegs() const;
    // A unit counts its root registers (0 to 2), a virtual register with a
    // live lane its width in lanes.
    int32_t getPressure() const;
    // The live registers as text: " " and the name of each root register of
    // each live unit, then " %vreg<index>(<width in lanes>)" for each
    // virtual register with a live lane. No newline.
    void print(raw_ostream &OS) const;

    // Clears the bits of MI's explicit definitions but for physical
    // registers in `Preserved`; with `Count`, the pressure they took
    // (removeRangeCounted).
    unsigned removeExplicitDefs(const MachineInstr &MI, const BitVector &Preserved, bool Count);
    // Back over `MI`: its explicit definitions die (but for physical
    // registers in `Preserved`), then its register reads become live but
    // for bits set in `NeverLive`. Operands without a register are skipped.
    void stepBackward(const MachineInstr &MI, const BitVector &Preserved, const BitVector &NeverLive);
    // stepBackward over the instructions before `Start` back to `Stop`
    // inclusive; a bundle is stepped through its first instruction only.
    void stepBackwardRange(MachineBasicBlock::const_instr_iterator Start, MachineBasicBlock::const_instr_iterator Stop,
                           const BitVector &Preserved, const BitVector &NeverLive);

    const TargetRegisterInfo *regInfo = nullptr;
    const MachineRegisterInfo *regs = nullptr;
    BitVector bits;

  private:
    unsigned laneWidth(unsigned VirtIndex) const;
};

// The function's preset registers: special and not reserved, but for the
// fast-access uniforms and the fixed special registers (DN, HiddenReg, RN,
// RN1, T0-T7). Their bits are set in `Live`; the answer holds their numbers.
BitVector collectPresetRegs(DrovaneLiveSet &Live, const MachineFunction &MF);

} // namespace llvm

#endif
