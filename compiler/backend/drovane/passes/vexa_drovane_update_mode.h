#ifndef VEXA_DROVANE_UPDATE_MODE_H
#define VEXA_DROVANE_UPDATE_MODE_H

// "DrovaneUpdateMode": the varying messages (types 13 and 14) of a fragment
// shader before register allocation. Messages whose sources are constant
// are grouped by mode at the start of their block, each continuing the
// mode of the one before it where it can; up to two entry-block messages
// are preloaded by the hardware (their descriptors go to the function's
// record, their results come from fixed live-in registers); and type-13
// messages are rewritten as a producer and a read where the GPU needs it.

#include <cstdint>

namespace llvm {
class MachineFunctionPass;
class MachineInstr;
class MachineRegisterInfo;
class TargetRegisterInfo;
} // namespace llvm

llvm::MachineFunctionPass *createDrovaneUpdateMode();
const void *drovane_update_mode_id();

// The preload descriptor of a type-13 message (always one), and of a
// type-14 message (false when its immediates admit none).
uint16_t drovane_preload_descriptor_13(const llvm::MachineInstr &MI, const llvm::MachineRegisterInfo &MRI,
                                       const llvm::TargetRegisterInfo &TRI);
bool drovane_preload_descriptor_14(const llvm::MachineInstr &MI, const llvm::MachineRegisterInfo &MRI,
                                   uint16_t *descriptor);

#endif
