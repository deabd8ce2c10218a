#ifndef VEXA_LLX_PHI_HOIST_H
#define VEXA_LLX_PHI_HOIST_H

// The Sylmark pre-pass of PHI elimination: the single user of a two-input
// PHI moves above the definition of the value the PHI takes from its own
// block, so that the PHI's value and that value are not live at once when
// the PHI becomes copies. LLVM 14's PHIElimination gains no hook; this is
// the pre-pass as a helper over a machine function. No caller yet: there
// is no Sylmark code generator.

namespace llvm {
class MachineFunction;
} // namespace llvm

namespace vexa {

// Whether the pre-pass runs before PHI elimination: Sylmark architectures,
// with neither live variables nor live intervals available.
bool vexa_phi_hoist_applies(const llvm::MachineFunction &MF, bool HasLiveVariables, bool HasLiveIntervals);

// Moves, block by block, the user of each leading PHI that qualifies (one
// use, debug uses counted; two inputs, neither undefined; the user in the
// PHI's block, not a PHI, safe to move past a store, reading at most one
// virtual register; placed after the definition of an input made in the
// block) to just before that definition. True when something moved.
bool vexa_phi_hoist_users(llvm::MachineFunction &MF);

} // namespace vexa

#endif
