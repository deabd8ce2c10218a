#ifndef VEXA_DROVANE_MESSAGE_LOOKUP_STANDIN_H
#define VEXA_DROVANE_MESSAGE_LOOKUP_STANDIN_H

// Lookups the message passes (update mode, late patcher) read that the
// emission tables do not carry yet: the interpolation and mode families of
// the varying messages' trailing lists, the message types of the blends and
// of message 6. Opcodes without a row here answer from the emission
// tables.

#include <llvm/ADT/ArrayRef.h>

#include <cstdint>

namespace llvm {
class MachineInstr;
} // namespace llvm

// The message-type code of the clause's message and its instruction, as
// drovane_find_clause_message gives them, except that a member with a row
// here answers first: 375 and 1106-1112 send a blend (type 2), 1521
// message 6.
uint16_t drovane_message_clause_code(const llvm::MachineInstr &head, const llvm::MachineInstr **message);

// The first of `families` that the opcode's trailing list allows, or
// DROVANE_FAMILY_NOT_ACCEPTED.
unsigned drovane_message_trailing_family(unsigned opcode, llvm::ArrayRef<unsigned> families);
// The identifier of `family` that the packed list holds, 0 when none.
unsigned drovane_message_family_value(uint64_t list, unsigned family);
// The list with the family's identifier replaced by `id` (appended when the
// list holds none; removed when `id` is 0).
uint64_t drovane_message_family_put(uint64_t list, unsigned family, unsigned id);

#endif
