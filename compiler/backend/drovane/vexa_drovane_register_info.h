#ifndef VEXA_DROVANE_REGISTER_INFO_H
#define VEXA_DROVANE_REGISTER_INFO_H

// The generated register description: DrovaneGenRegisterInfo (the
// TargetRegisterInfo tables that DrovaneRegisterInfo derives from), the
// register class objects, and the MC-level set-up.

#include "compiler/backend/drovane/vexa_drovane_isa.h"

#include <llvm/CodeGen/TargetRegisterInfo.h>

namespace llvm {
class MachineFunction;
class MCRegisterInfo;
} // namespace llvm

#define GET_REGINFO_HEADER
#include "compiler/backend/drovane/DrovaneGenRegisterInfo.inc"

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
