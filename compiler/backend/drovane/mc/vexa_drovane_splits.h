#ifndef VEXA_DROVANE_SPLITS_H
#define VEXA_DROVANE_SPLITS_H

// Instruction alternatives and splits: the rewrites the per-opcode entries'
// alternatives describe (an opcode of the other unit, an opcode of the same
// unit, parts from the split table) on machine instructions and on the
// clause model's slots, which part of a split reads an operand, and the
// per-GPU code that replaces the pre-encoded sequences 1534-1539.
//
// A split part's operand word of role r (Words[r - 1]): bits 0-2 the kind,
// S = (word >> 3) & 0xFF a role of the rewritten instruction:
//   0 its operand of role r (an immediate 0 when it has none)
//   1 roles 1-8: its operand of role S, or sub-register word >> 11 of it;
//     roles 9-15: its packed modifier list of role S
//   2 its operand of role S or sub-register (word >> 11) & 0xFF; word >> 19
//     names a temporary for the mark
//   3 the immediate word >> 3
//   4 register word >> 3 (a destination sets the temporary mark)
//   5 DN or RN by the part's result-register selector
//   6 a list of the non-zero bytes of word >> 3 (at most three)
//   7 roles 9-15: the list of role S with the modifiers in bytes 1-2 of
//     word >> 3 replacing their family's or appended; roles 1-8 as 1
// Roles 1 and 2 are definitions. The temporary mark: the low four bits of
// byte 0 of the trailing list hold the temporary's number + 1 (T4: 5).

#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"

#include <llvm/ADT/SmallVector.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace llvm {
class MachineFunction;
class MachineInstr;
class MCInstrDesc;
class MCRegisterInfo;
class MCSubtargetInfo;
} // namespace llvm

struct DrovaneSrcModRef;

enum : unsigned {
    DROVANE_ALT_KIND_MASK = 7,
    DROVANE_ALT_IS_OPCODE = 8,
    DROVANE_ALT_KIND_BLOB = 3,
    DROVANE_ALT_KIND_MC = 2,
};

// The split-table row, or null past the end.
const DrovaneSplitPart *drovane_split_part(unsigned index);
// Parts of an entry's alternative (1 for an opcode alternative).
unsigned drovane_entry_part_count(const DrovaneInstrTableEntry &entry);

// Which unit reads or writes the operand: the opcode's unit class, and for
// a split opcode 2 when its ADD part takes the operand, else 1.
unsigned drovane_operand_unit_class(const llvm::MCInstrDesc &desc, unsigned operandIndex);

// Lists of kind-6 and kind-7 words.
uint64_t drovane_split_word_list(uint32_t word);
uint64_t drovane_split_list_overrides(uint64_t list, uint32_t word, const DrovaneSrcModRef &ref);

struct DrovaneSplitBuilder {
    llvm::MachineInstr *Rewritten;
    llvm::MachineFunction *MF;
    llvm::MachineInstr *New;
};
// Adds one part's operands (every role kind 0 without words), the rewritten
// instruction's implicit and memory operands, and the temporary mark.
void drovane_build_split_part(const DrovaneSplitBuilder &builder, const uint32_t *words,
                              const llvm::MCRegisterInfo *registers);

// 0 with the rewritten slot appended when the slot's opcode has an
// alternative of exactly that kind; 1 otherwise.
unsigned drovane_expand_mc_alternative(const llvm::MCRegisterInfo *registers, const DrovaneClauseNode &slot,
                                       unsigned kind, llvm::SmallVectorImpl<DrovaneSlot> &out);
// The kind-2 rewrites of every slot of the clause, in place.
void drovane_expand_mc_alternatives(DrovaneClause &clause, const llvm::MCRegisterInfo *registers);

// Ready-made code for one GPU: placeholder clauses of our own (see the
// README), 112 to 192 bytes.
struct DrovaneGpuCodeBlob {
    const uint8_t *Bytes;
    size_t Length;
};
enum : unsigned { DROVANE_BLOB_ROWS = 6, DROVANE_BLOB_GPUS = 6 };
// The opcode's blob for the subtarget's GPU when its alternative is of
// kind 3; null otherwise.
const DrovaneGpuCodeBlob *drovane_gpu_code_blob(unsigned opcode, const llvm::MCSubtargetInfo &sti);
const DrovaneGpuCodeBlob *drovane_gpu_code_blob_at(unsigned row, unsigned gpu);

#endif
