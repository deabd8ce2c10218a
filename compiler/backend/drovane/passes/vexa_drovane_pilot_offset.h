#ifndef VEXA_DROVANE_PILOT_OFFSET_H
#define VEXA_DROVANE_PILOT_OFFSET_H

// "DrovanePilotOffset": in a pilot function, every byte the pilot writes to
// its output block is stored again at each further FAU position the layout
// gives it, and the constant entries of the module's FAU list are stored at
// theirs, before the function's first FAU store.

namespace llvm {
class MachineFunctionPass;
} // namespace llvm

llvm::MachineFunctionPass *createDrovanePilotOffsetPass();
const void *drovane_pilot_offset_id();

// The bytes an FAU store of the LLVM opcode writes: 1 to 16 for the
// uniform-register stores 1114-1121 and 1657-1664, 0 for anything else.
unsigned drovane_pilot_store_bytes(unsigned Opcode);

#endif
