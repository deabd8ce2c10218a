#ifndef VEXA_DROVANE_MI_UNIT_CLASS_H
#define VEXA_DROVANE_MI_UNIT_CLASS_H

// The per-instruction unit class and alternative opcode: which tuple slot an
// instruction occupies, and for a first-slot instruction that has one, the
// second-slot opcode the schedulers may switch it to.

#include <cstdint>

namespace llvm {
class MachineInstr;
class MCSubtargetInfo;
} // namespace llvm

// What drovane_mi_init_unit_class does to an instruction of this opcode:
// its opcode afterwards, its unit class and the alternative it records (-1
// for none).
struct DrovaneUnitClassDecision {
    unsigned Opcode;
    unsigned UnitClass;
    int16_t AltOpcode;
};
DrovaneUnitClassDecision drovane_unit_class_decision(unsigned opcode, const llvm::MCSubtargetInfo &sti);

// Caches the unit class and records the alternative; a first-slot opcode the
// subtarget lacks is switched to its alternative at once. Running it again
// leaves the same state.
llvm::MachineInstr &drovane_mi_init_unit_class(llvm::MachineInstr &MI, const llvm::MCSubtargetInfo &sti);

// Switches the instruction to its recorded alternative (second slot); an
// instruction without one is left as it is.
void drovane_mi_commit_alternative(llvm::MachineInstr &MI, const llvm::MCSubtargetInfo &sti);

// Whether the alternative allows every modifier the instruction carries.
bool drovane_mi_alternative_compatible(const llvm::MachineInstr &MI);

// The same over the packed modifier lists of roles 9-15 (lists[role - 9],
// present[role - 9] false where the instruction has no such operand).
bool drovane_alternative_modifiers_compatible(unsigned opcode, const uint64_t lists[7], const bool present[7]);

#endif
