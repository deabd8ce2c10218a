#ifndef VEXA_DROVANE_ISEL_POSTPROCESS_H
#define VEXA_DROVANE_ISEL_POSTPROCESS_H

// The plain loops of the post-selection stage.

namespace llvm {
class SelectionDAG;
} // namespace llvm

// First-slot instructions the GPU lacks become their table alternative, in
// place; true when any changed.
bool drovane_substitute_opcodes(llvm::SelectionDAG &dag);
// Memory instructions get their address space in family 95 of their
// trailing list, and a constant-pool list its one invariant memory operand;
// true when a node was rebuilt.
bool drovane_memory_address_space_modifiers(llvm::SelectionDAG &dag);

#endif
