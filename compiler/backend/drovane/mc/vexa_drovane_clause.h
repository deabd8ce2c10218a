#ifndef VEXA_DROVANE_CLAUSE_H
#define VEXA_DROVANE_CLAUSE_H

// The clause model's records: a clause holds up to eight tuples, a tuple an
// FMA slot and an ADD slot, a slot one instruction as MC operands. The
// clause former fills and schedules them, the encoder reads them. Also the
// structural equality of operands and target expressions and the clause
// size arithmetic and limits the former and the encoder share.
//
// Slot opcodes are LLVM's (Drovane::DRVn); a clause's node opcode is
// drovane_opcode(341).

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/MC/MCInst.h>
#include <llvm/Support/SMLoc.h>

#include <cstdint>
#include <memory>

namespace llvm {
class MachineOperand;
class MCExpr;
} // namespace llvm

class DrovaneMCExpr;

enum : uint32_t { DROVANE_NODE_SLOT = 0, DROVANE_NODE_TUPLE = 1, DROVANE_NODE_CLAUSE = 2 };

// The common part of the three records. The link word, the two words, the
// references and the counters belong to the clause former.
struct DrovaneClauseNode {
    uint32_t Opcode = 0;
    uint64_t Link = 0;
    llvm::SmallVector<llvm::MCOperand, 8> Operands;
    uint32_t OperandInfo = 0;
    uint64_t Words[2] = {0, 0};
    const void *Refs[2] = {nullptr, nullptr};
    uint32_t Counters[2] = {0, 0};
    uint32_t Kind;
    uint8_t Flags[2] = {1, 1};

    explicit DrovaneClauseNode(uint32_t kind, uint32_t opcode = 0) : Opcode(opcode), Kind(kind) {}
    DrovaneClauseNode(const DrovaneClauseNode &) = default;
    DrovaneClauseNode &operator=(const DrovaneClauseNode &) = default;
    virtual ~DrovaneClauseNode();
};

// One instruction slot (kind 0): the common part and the source position of
// the instruction placed in it (the file name is the debug information's, which
// outlives the clause).
struct DrovaneSlot : DrovaneClauseNode {
    llvm::StringRef File;
    unsigned Line = 0;
    unsigned Column = 0;

    explicit DrovaneSlot(uint32_t opcode = 0) : DrovaneClauseNode(DROVANE_NODE_SLOT, opcode) {}
    ~DrovaneSlot() override;
};

struct DrovaneTuple : DrovaneClauseNode {
    DrovaneSlot Fma;
    DrovaneSlot Add;
    llvm::SMLoc FmaLoc; // where the encoder reports the FMA slot's errors
    llvm::SMLoc AddLoc;

    explicit DrovaneTuple(bool alternativeNops = false);
    ~DrovaneTuple() override;

    // Builds an empty tuple in the storage: NOPs 985 / 607, or 986 / 608
    // with the flag (the clause header selects the alternative NOPs).
    static DrovaneTuple *init(void *storage, bool alternativeNops);
};

struct DrovaneClause : DrovaneClauseNode {
    llvm::SmallVector<DrovaneTuple, 8> Tuples;
    uint32_t Spare = 0;
    uint64_t Header;

    DrovaneClause();
    ~DrovaneClause() override;

    // Builds an empty clause in the storage: node opcode 341, the default
    // header word.
    static DrovaneClause *init(void *storage);
};

// A slot with the source's opcode and operands in descriptor order, the
// modifier operands of source roles a and b (3-8) exchanged.
DrovaneSlot drovane_slot_copy_swapping_modifiers(const DrovaneClauseNode &source, uint32_t a, uint32_t b);

// Bits 35-38 of the header word all set: a 64-bit clause.
bool drovane_clause_is_64bit(const DrovaneClause &clause);

// Operand identity of symbolic machine operands (false for other kinds and
// for operands of different kinds).
bool drovane_mo_symbol_equal(const llvm::MachineOperand &a, const llvm::MachineOperand &b);
bool drovane_mcexpr_equal(const DrovaneMCExpr &a, const DrovaneMCExpr &b);
bool drovane_mcexpr_tree_equal(const llvm::MCExpr *a, const llvm::MCExpr *b);

// The clause former's {owned record, word} pairs: the record owns a
// polymorphic member (copied by its clone) and a short list.
struct DrovaneOwnedMember {
    virtual DrovaneOwnedMember *clone() const = 0;
    virtual ~DrovaneOwnedMember();
};
struct DrovaneOwnedRecord {
    uint64_t Word = 0;
    uint32_t Value = 0;
    std::unique_ptr<DrovaneOwnedMember> Member;
    llvm::SmallVector<uint64_t, 8> List;
};
struct DrovaneOwnedPair {
    std::unique_ptr<DrovaneOwnedRecord> Record;
    uint64_t Word = 0;
};
void drovane_copy_owned_pair(DrovaneOwnedPair *out, const DrovaneOwnedPair &pair);

// Clause sizes by tuple count (0-8; a larger count answers as 8).
unsigned drovane_clause_words_for_tuples(unsigned tuples);
unsigned drovane_clause_layout_code(unsigned tuples);
unsigned drovane_clause_tuple_clamp(unsigned tuples);
bool drovane_clause_has_spare_half_word(unsigned tuples);

// Limits.
constexpr unsigned drovane_clause_max_words()
{
    return 8;
}
constexpr unsigned drovane_clause_max_tuples()
{
    return 8;
}
constexpr unsigned drovane_max_operand_tag()
{
    return 8;
}
constexpr unsigned drovane_temp_round_robin()
{
    return 4;
}
constexpr unsigned drovane_sched_pair_slack()
{
    return 1;
}
constexpr unsigned drovane_max_fau_sources()
{
    return 1;
}
constexpr unsigned drovane_tuple_max_reg_slots()
{
    return 4;
}
constexpr unsigned drovane_tuple_max_reg_reads()
{
    return 3;
}
constexpr unsigned drovane_one_or_two(bool flag)
{
    return flag ? 1 : 2;
}
constexpr unsigned drovane_one_or_two_byte(uint8_t flag)
{
    return flag ? 1 : 2;
}

#endif
