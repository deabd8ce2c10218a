#ifndef VEXA_DROVANE_SPLIT_REGISTERS_H
#define VEXA_DROVANE_SPLIT_REGISTERS_H

// The independent sub-register splitting pass ("Vexa Split Registers",
// registered as DrovaneIndependentSubregs), run on SSA machine code before
// register allocation.

namespace llvm {
class MachineFunction;
class MachineFunctionPass;
} // namespace llvm

llvm::MachineFunctionPass *createDrovaneIndependentSubregsPass();
// The pass's identity, for its registration.
const void *drovane_independent_subregs_id();
// The pass's work on one function, outside a pass manager; true when an
// instruction was rewritten.
bool drovane_split_independent_subregs(llvm::MachineFunction &MF);

#endif
