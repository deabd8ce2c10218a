#ifndef VEXA_DROVANE_CLAUSE_QUERIES_H
#define VEXA_DROVANE_CLAUSE_QUERIES_H

// Questions and edits on a formed clause bundle for the passes that run
// after clause formation: its message and the registers it reads or writes,
// its header word and fields, its branch, and whether it is the block's last
// clause or a pre-encoded sequence. Every operation takes the bundle head
// (the BUNDLE instruction); the clause-start instruction 342 follows it with
// the header word as operand 0, and the clause's instructions run from the
// one after that to the next bundle head or the block's end.

#include <llvm/ADT/ArrayRef.h>

#include <cstdint>

namespace llvm {
class MachineBasicBlock;
class MachineInstr;
} // namespace llvm

// The tuple slot class of a clause member: the cached unit class when known;
// else 2 for the second-slot NOPs 607/608, 1 for the first-slot NOPs
// 985/986, 0 for the clause-start instruction, and the descriptor's class
// for any other. Members of class 0 take no slot.
unsigned drovane_clause_member_class(const llvm::MachineInstr &MI);

// The message-type code of the clause's message and its instruction (set
// only when one is found); 112 when the clause sends none.
uint16_t drovane_find_clause_message(const llvm::MachineInstr &head, const llvm::MachineInstr **message);
// The message type of the clause's first member of a fixed clause message
// (drovane_opcode_clause_message) and that member; otherwise as
// drovane_find_clause_message.
uint16_t drovane_clause_sent_message(const llvm::MachineInstr &head, const llvm::MachineInstr **message);
// The same, for the clause dependency analysis.
uint16_t drovane_clause_message_code(const llvm::MachineInstr &head, const llvm::MachineInstr **message);

// The register the message writes: the code names an operand (bit 7) at
// bits 8-9 that is a register definition.
bool drovane_message_def_reg(unsigned *reg, const llvm::MachineInstr &MI, uint16_t code);
// The register the message reads: a use operand's own, or for a definition
// with bit 10 the register of the operand tied to it.
bool drovane_message_src_reg(unsigned *reg, const llvm::MachineInstr &MI, uint16_t code);
// Whether the clause's message reads a register operand.
bool drovane_clause_message_reads_reg(const llvm::MachineInstr &head);

uint64_t drovane_clause_header_word(const llvm::MachineInstr &head);
// Encodes the field from value names into the header word. A rejected value
// leaves the word as it was, reports the text as an error of the function's
// context and gives false. Identifier 1 changes nothing.
bool drovane_clause_set_header_field(llvm::MachineInstr &head, uint32_t id, llvm::ArrayRef<uint32_t> values);
// Stores the raw bits of the field; identifier 1 changes nothing.
void drovane_clause_set_header_raw(llvm::MachineInstr &head, uint32_t id, uint64_t value);
// ORs bits into the flag-set field (40).
void drovane_clause_add_header_flags(llvm::MachineInstr &head, uint64_t flags);

// The head is the bundle of the block's last instruction and the clause
// holds an instruction 343.
bool drovane_last_clause_has_opcode_343(const llvm::MachineInstr &head);
// The clause's first branch other than 343 (a nested bundle counts when any
// of its instructions branches), or null.
const llvm::MachineInstr *drovane_next_branch(const llvm::MachineInstr &head);
// That branch's descriptor, from the subtarget's instruction info, is a
// barrier.
bool drovane_next_branch_is_barrier(const llvm::MachineInstr &head);
// The head is the bundle of the block's last non-debug instruction and the
// clause's first instruction is a pre-encoded sequence (1534-1539), stored
// in `first`.
bool drovane_last_clause_preencoded(const llvm::MachineInstr &head, const llvm::MachineInstr **first);

// Clause order within a block (top-level bundles; anything else between
// them is passed over): the block's first and last clause, and the clause
// just before and just after a clause; null when there is none.
llvm::MachineInstr *drovane_block_first_clause(llvm::MachineBasicBlock &MBB);
llvm::MachineInstr *drovane_block_last_clause(llvm::MachineBasicBlock &MBB);
llvm::MachineInstr *drovane_clause_before(llvm::MachineInstr &head);
llvm::MachineInstr *drovane_clause_after(llvm::MachineInstr &head);
// The clause of P after which control goes on into X: P's last clause,
// unless its branch (not a call or an indirect one) names another block,
// in which case the nearest earlier clause that branches (clauses between
// it and the last one run only on the way elsewhere), else still the last
// clause. Null when P holds no clause.
llvm::MachineInstr *drovane_entering_clause(llvm::MachineBasicBlock &P, const llvm::MachineBasicBlock &X);

#endif
