#ifndef VEXA_LLX_MI_STATE_H
#define VEXA_LLX_MI_STATE_H

// Per-instruction target caches of the machine instructions: an alternative
// opcode (-1 when none), a unit class (0-7) and whether that class is known.
// LLVM 14's MachineInstr has no room for them, so they live in a side table
// per machine function, reached from the instruction's block. An instruction
// without an entry answers -1, 0 and false; new and cloned instructions have
// none, so they start fresh.
//
// An entry goes when LLVM takes its instruction out of a block (the table is
// the function's MachineFunction::Delegate), so an instruction recycled at
// the same address inherits nothing; an instruction moved out of its block
// and back starts over too. Moving an instruction between blocks of one
// function (splice) keeps it. An instruction in no block has nowhere to keep
// values: it answers the initial values and the setters store nothing.
//
// LLVM does not tell anyone when a machine function is freed: whoever frees
// one calls vexa_mi_state_release first (the table is the function's
// delegate, so no other delegate may be installed meanwhile). A Drovane
// function's information does so as the function frees it.

#include <cstdint>

namespace llvm {
class MachineFunction;
class MachineInstr;
} // namespace llvm

namespace vexa_mi {
int getAltOpcode(const llvm::MachineInstr &MI);
void setAltOpcode(llvm::MachineInstr &MI, int16_t Opcode);
unsigned getUnitClass(const llvm::MachineInstr &MI);
// Leaves the known flag as it is.
void setUnitClass(llvm::MachineInstr &MI, unsigned UnitClass);
bool isUnitClassKnown(const llvm::MachineInstr &MI);
// Leaves the class as it is.
void setUnitClassKnown(llvm::MachineInstr &MI);
} // namespace vexa_mi

// Drops the function's table and uninstalls its delegate; nothing happens
// for a function that has none.
void vexa_mi_state_release(llvm::MachineFunction &MF);

#endif
