#ifndef VEXA_DROVANE_REGISTER_INFO_H
#define VEXA_DROVANE_REGISTER_INFO_H

// The generated register description: DrovaneGenRegisterInfo (the
// TargetRegisterInfo tables that DrovaneRegisterInfo derives from), the
// register class objects, and the MC-level set-up.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/llvm-changes/codegen/vexa_llx_reg_mode.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>

namespace llvm {
class MachineFunction;
class MCRegisterInfo;
} // namespace llvm

#define GET_REGINFO_HEADER
#include "compiler/backend/drovane/isa/DrovaneGenRegisterInfo.inc"

namespace llvm {

class DrovaneSubtarget;

// The register information the subtarget and the target machine own: the
// reserved sets by function kind, the callee-saved lists, the stack, frame
// and return-address registers, and the reduced reserved set of the
// 32-register thread mode, and frame-index elimination
// (vexa_drovane_frame_index.cpp).
class DrovaneRegisterInfo : public DrovaneGenRegisterInfo, public vexa::ReducedModeRegInfo {
  public:
    explicit DrovaneRegisterInfo(const DrovaneSubtarget &ST);

    const MCPhysReg *getCalleeSavedRegs(const MachineFunction *MF) const override;
    const uint32_t *getCallPreservedMask(const MachineFunction &MF, CallingConv::ID CC) const override;
    BitVector getReservedRegs(const MachineFunction &MF) const override;
    bool hasReservedSpillSlot(const MachineFunction &MF, Register Reg, int &FrameIdx) const override;
    bool trackLivenessAfterRegAlloc(const MachineFunction &MF) const override;
    void eliminateFrameIndex(MachineBasicBlock::iterator MI, int SPAdj, unsigned FIOperandNum,
                             RegScavenger *RS = nullptr) const override;
    Register getFrameRegister(const MachineFunction &MF) const override;
    // A multi-register spill or reload (1861-1868) becomes one instruction
    // per 32-, 64-, 96- or 128-bit tuple at consecutive offsets, the last
    // being the instruction itself; answers the first (the instruction for
    // any other opcode).
    MachineInstr *expandSpillPseudo(MachineInstr &MI) const;
    // Replaces the frame index of operand FIOperandNum by its address: the
    // immediate 0 with the address in immediates for entry points, the stack
    // or frame register for the callee-saved convention.
    void rewriteFrameIndex(MachineInstr &MI, int SPAdj, unsigned FIOperandNum, RegScavenger *RS, bool CalleeSaved,
                           bool StackGrowsUp) const;
    // The reduced reserved set: false, with Reserved untouched, without
    // numregsvsnumthreads or when the function is held to the thread mode
    // already; else the reserved set with R16-R47 added.
    bool getReducedModeReservedRegs(const MachineFunction &MF, BitVector &Reserved) const override;

    static unsigned getStackPointerReg() { return Drovane::R52; }
    static unsigned getFramePointerReg() { return Drovane::R53; }
    unsigned getReturnAddressReg() const;
    // The first class, in class-ID order, that holds the register; null for
    // none.
    const TargetRegisterClass *getRegClassOfPhysReg(MCRegister Reg) const;
    unsigned getRegSizeInBytes(const TargetRegisterClass &RC) const { return getRegSizeInBits(RC) / 8; }
    // Kinds 9 and 11: neither an entry point nor 8.
    bool hasCalleeSavedConvention(const MachineFunction &MF) const;
    bool needsStackPointer(const MachineFunction &MF) const;
    // R16-R47 while the function's regs-vs-threads flag is 0, else empty.
    BitVector getThreadModeReservedRegs(const MachineFunction &MF) const;
    // The reserved registers before their aliases are added.
    BitVector getBaseReservedRegs(const MachineFunction &MF) const;
    // The special registers: DN, HiddenReg, RN, RN1 and T0-T7, the
    // fast-access uniforms, and the registers of the special-purpose
    // registers the function reads.
    BitVector getSpecialRegs(const MachineFunction &MF) const;

  private:
    const DrovaneSubtarget &ST;
};

} // namespace llvm

// Bit i: R_i, or a register sharing a unit with it, is used or defined.
uint64_t drovane_used_gpr_mask(const llvm::MachineFunction &MF);
// Some register of R16-R47 is (the function needs more than R0-R15 and
// R48-R63).
bool drovane_uses_r16_r47(const llvm::MachineFunction &MF);

// Allocation order of every class but FAU32Regs: 1 when the function's
// subtarget has the feature numregsvsnumthreads, else 0.
unsigned drovane_alloc_order_select(const llvm::MachineFunction &MF);

// The return-address register: R48 with 32-bit pointers, else D24.
unsigned drovane_return_address_reg(bool pointers32);

// The zero-terminated callee-saved list of mask 0 ("DrovaneCC_CSR", R16-R63,
// D8-D31, P8-P30, Q4-Q15), 1 ("DrovaneSRTBlendCC_CSR") or 2
// ("EntryPointCC_CSR"), in the order of getRegMasks; null for others.
const llvm::MCPhysReg *drovane_callee_saved_list(unsigned mask);

// Fills an MCRegisterInfo with the Drovane registers; the return-address
// register follows the pointer width.
void drovane_init_mc_register_info(llvm::MCRegisterInfo *info, bool pointers32);

#endif
