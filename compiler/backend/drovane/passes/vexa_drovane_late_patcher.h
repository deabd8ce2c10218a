#ifndef VEXA_DROVANE_LATE_PATCHER_H
#define VEXA_DROVANE_LATE_PATCHER_H

// "DrovaneLateInstrPatcher": edits on the finished clauses just before
// emission. A clause that sends message 6 is folded into the header of the
// clause or clauses that run right before it; in a fragment function every
// blend clause is followed by a block of its own, whose label is recorded
// with the blend's render target as the point the blend returns to.

#include <cstdint>

namespace llvm {
class MachineFunctionPass;
} // namespace llvm

llvm::MachineFunctionPass *createDrovaneLateInstrPatcher();
const void *drovane_late_instr_patcher_id();

// The return kind a blend instruction records: 1 for 1106 and 1110, else 2.
uint32_t drovane_blend_return_kind(unsigned opcode);

#endif
