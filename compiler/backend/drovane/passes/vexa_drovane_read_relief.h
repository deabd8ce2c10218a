#ifndef VEXA_DROVANE_READ_RELIEF_H
#define VEXA_DROVANE_READ_RELIEF_H

// Register-port relief of the post-allocation clause builder: a tuple that
// reads more registers than its register block has ports moves some of the
// reads into copies in free slots of the tuple before it.
// drovane_sched_relieve_tuple_reads itself is declared with the builder
// (sched/vexa_drovane_postra_sched.h); these are its two tests.

#include <cstdint>

namespace llvm {
class MachineInstr;
class SUnit;
} // namespace llvm

// A read whose producer, a 535 or 916, lies in the tuple of slot f or the
// tuple before it (f / 2 - p / 2 at most the pair slack, unsigned): that
// value is never copied. False without a producer or its instruction.
bool drovane_sched_is_near_copy(uint32_t f, const llvm::SUnit *producer, uint32_t p);

// Whether reg belongs to register file k (0: RN, R0-R63, RN1; 1: DN,
// D0-D31; no other file holds a register) and none of mi's sources that
// must read the register file (a source-table entry whose class flags are
// below 8) reads it.
bool drovane_instr_leaves_reg_unread(const llvm::MachineInstr &mi, unsigned reg, unsigned k);

#endif
