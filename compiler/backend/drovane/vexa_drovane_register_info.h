#ifndef VEXA_DROVANE_REGISTER_INFO_H
#define VEXA_DROVANE_REGISTER_INFO_H

// The generated register description: DrovaneGenRegisterInfo (the
// TargetRegisterInfo tables that DrovaneRegisterInfo derives from), the
// register class objects, and the MC-level set-up.

#include "compiler/backend/drovane/vexa_drovane_isa.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/TargetRegisterInfo.h>

namespace llvm {
class MachineFunction;
class MCRegisterInfo;
} // namespace llvm

#define GET_REGINFO_HEADER
#include "compiler/backend/drovane/DrovaneGenRegisterInfo.inc"

namespace llvm {

class DrovaneSubtarget;

// The register information the subtarget and the target machine own. Its
// hooks are stand-ins (vexa_drovane_register_hooks_standin.cpp) until the
// register-information work lands.
class DrovaneRegisterInfo : public DrovaneGenRegisterInfo {
  public:
    explicit DrovaneRegisterInfo(const DrovaneSubtarget &ST);

    const MCPhysReg *getCalleeSavedRegs(const MachineFunction *MF) const override;
    BitVector getReservedRegs(const MachineFunction &MF) const override;
    void eliminateFrameIndex(MachineBasicBlock::iterator MI, int SPAdj, unsigned FIOperandNum,
                             RegScavenger *RS = nullptr) const override;
    Register getFrameRegister(const MachineFunction &MF) const override;

  private:
    // For the register hooks still to come (the stand-in ones read nothing).
    [[maybe_unused]] const DrovaneSubtarget &ST;
};

} // namespace llvm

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
