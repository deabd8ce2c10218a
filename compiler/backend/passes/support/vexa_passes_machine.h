#ifndef VEXA_PASSES_MACHINE_H
#define VEXA_PASSES_MACHINE_H

// Helpers on machine code that the target's instruction information and
// its machine passes share.

namespace llvm {
class AAResults;
class MachineInstr;
class MachineOperand;
} // namespace llvm

namespace vexa {

// True when the memory accesses of A and B are known not to overlap: one of
// them is invariant, they are different fixed stack slots, or (with AA
// given) the alias metadata of an access that has no IR pointer rules the
// overlap out. An instruction without exactly one memory operand is never
// disjoint; two accesses through IR pointers are left to LLVM's own
// reasoning (false here).
bool vexa_mem_accesses_disjoint(const llvm::MachineInstr &A, const llvm::MachineInstr &B, llvm::AAResults *AA);

// Turns D, in place and at its position in its instruction, into a copy of
// S, taking D off its register's use list when it was a register. S may be
// an immediate, a floating-point immediate, a basic block, an external
// symbol, a global address or a register; any other kind leaves D as it
// was, and so does a basic block for an operand of an instruction that is
// in no function (its operand list cannot be rebuilt without one).
void vexa_mo_assign(llvm::MachineOperand &D, const llvm::MachineOperand &S);

} // namespace vexa

#endif
