#ifndef VEXA_DROVANE_MI_STATE_STANDIN_H
#define VEXA_DROVANE_MI_STATE_STANDIN_H

// Stand-in for the per-instruction side table of the machine-instruction
// unit classes until it lands: every machine instruction's alternative
// opcode (-1 when none), its unit class (0-7) and whether that class is
// known. An instruction never seen answers -1, 0 and false.
//
// The stand-in keys a per-thread table by the instruction's address (a
// compilation runs on one thread) and cannot see instructions created,
// cloned or erased: a caller that erases an instruction calls
// drovane_mi_state_forget, and drovane_mi_state_clear drops the thread's
// table at the end of a compilation.

#include <cstdint>

namespace llvm {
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

void drovane_mi_state_forget(const llvm::MachineInstr &MI);
void drovane_mi_state_clear();

#endif
