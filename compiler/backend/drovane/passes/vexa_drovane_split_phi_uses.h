#ifndef VEXA_DROVANE_SPLIT_PHI_USES_H
#define VEXA_DROVANE_SPLIT_PHI_USES_H

// "DrovaneSplitPhiUses": on SSA machine code, when several PHIs of a block
// take the same 32-bit or 64-bit virtual register from the same predecessor,
// the second to fifth of them read their own copy of it, made right after
// its definition, so that those PHI inputs need not share one register.
// Copies are shared across blocks (at most four per register); inputs over a
// back edge keep the register.

namespace llvm {
class MachineFunctionPass;
} // namespace llvm

llvm::MachineFunctionPass *createDrovaneSplitPhiUsesPass();
const void *drovane_split_phi_uses_id();

#endif
