#ifndef VEXA_DROVANE_CLAUSE_ENCODER_H
#define VEXA_DROVANE_CLAUSE_ENCODER_H

// The clause encoder's per-clause state: the register blocks of the tuples,
// the clause constants with their use collectors, the constant each tuple
// reads and the tuple encodings (FAU-RAM selector, slot instructions, slot
// encodings, register block). The validation passes, the register-block
// packing and the constant assignment work on it; the first error is kept
// as {message, tuple, slot} and ends the clause's encoding.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_constant_records.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/MC/MCRegisterInfo.h>

#include <cstdint>
#include <memory>
#include <string>

namespace llvm {
class MCContext;
class MCSubtargetInfo;
} // namespace llvm

constexpr uint32_t DROVANE_ACCESS_READ = 0, DROVANE_ACCESS_WRITE = 1;
constexpr uint32_t DROVANE_MASK_WHOLE = 1, DROVANE_MASK_LOW = 2, DROVANE_MASK_HIGH = 4;
constexpr uint32_t DROVANE_SLOT_FMA = 0, DROVANE_SLOT_ADD = 1;

// Source selections of a slot operand: the register ports, the same tuple's
// FMA result (also the zero source), the low and high word of the FAU-RAM
// slot, the previous tuple's FMA and ADD results.
constexpr uint32_t DROVANE_SEL_PORT0 = 0, DROVANE_SEL_PORT1 = 1, DROVANE_SEL_PORT2 = 2;
constexpr uint32_t DROVANE_SEL_FMA_RESULT = 3;
constexpr uint32_t DROVANE_SEL_FAU_LOW = 4, DROVANE_SEL_FAU_HIGH = 5;
constexpr uint32_t DROVANE_SEL_PREV_FMA = 6, DROVANE_SEL_PREV_ADD = 7;

// A selector not chosen yet; only the low 8 bits reach the output.
constexpr uint32_t DROVANE_SELECTOR_UNSET = 0x80000000u;
constexpr unsigned DROVANE_NO_SELECTION = 0xFF;

struct DrovaneAccessRef {
    uint8_t tuple = 0;
    uint8_t slot = 0;
    uint8_t operand = 0;
};

// The operands an access stands for. A write is one operand; a read is
// every source operand of its tuple that reads the same register and
// component, at most six sources in each of the two slots. Kept inline and
// trivially copyable: the checks reorder accesses, and a vector's move
// costs more than these few bytes.
class DrovaneAccessRefs {
  public:
    static constexpr unsigned Capacity = 12;

    // Only the first size() references are ever set or read: clearing all
    // of them for every access the encoder makes cost more than the rest of
    // making it.
    DrovaneAccessRefs() {}

    // False, storing nothing, when full.
    bool push_back(const DrovaneAccessRef &ref)
    {
        if (count == Capacity)
            return false;
        refs[count++] = ref;
        return true;
    }
    bool append(const DrovaneAccessRef *first, const DrovaneAccessRef *last)
    {
        bool All = true;
        for (; first != last; ++first)
            All = push_back(*first) && All;
        return All;
    }
    unsigned size() const { return count; }
    bool empty() const { return count == 0; }
    DrovaneAccessRef *begin() { return refs; }
    DrovaneAccessRef *end() { return refs + count; }
    const DrovaneAccessRef *begin() const { return refs; }
    const DrovaneAccessRef *end() const { return refs + count; }
    DrovaneAccessRef &operator[](unsigned k) { return refs[k]; }
    const DrovaneAccessRef &operator[](unsigned k) const { return refs[k]; }
    const DrovaneAccessRef &front() const { return refs[0]; }

  private:
    uint8_t count = 0;
    // A union member is left uninitialised by the constructor.
    union {
        DrovaneAccessRef refs[Capacity];
    };
};

// Bytes, not words: the encoder makes, moves and reorders a few dozen of
// these per clause, and every value fits (a register below 64, a port
// below 5, a kind or mask below 8).
struct DrovaneRegisterAccess {
    // Not defaulted: a value-initialised access would clear its references.
    DrovaneRegisterAccess() {}

    uint8_t reg = 0; // hardware index, 0-63
    uint8_t kind = DROVANE_ACCESS_READ;
    uint8_t mask = DROVANE_MASK_WHOLE;
    uint8_t port = 0;
    DrovaneAccessRefs refs;
};

// Block b: the reads of tuple b and the writes of tuple b - 1 (block 0 the
// last tuple's writes, which reach the register file one tuple later).
struct DrovaneRegisterBlock {
    // Not defaulted: value-initialising a block (as resize does) would
    // first clear its inline room for sixteen accesses.
    DrovaneRegisterBlock() {}

    llvm::SmallVector<DrovaneRegisterAccess, 16> accesses;
    // Writes the register pass met before the block's reads: the block
    // check puts them after the reads.
    llvm::SmallVector<DrovaneRegisterAccess, 2> writes;
};

// What the encoder needs of a slot's opcode, found once per opcode (the
// operand cursor and the table searches are too slow to repeat for every
// operand of every clause): the steps the cursor takes under the filters
// the encoder walks, the role of each operand index (drovane_operand_role)
// and the source entry and field positions of each role. An opcode without
// a descriptor has an empty shape.
struct DrovaneSlotShape {
    static constexpr unsigned MaxOperands = 16;
    struct Step {
        uint8_t index, role;
    };
    struct Walk {
        uint8_t length;
        Step steps[MaxOperands];
    };
    const llvm::MCInstrDesc *desc;
    // False when a walk did not fit: then the cursor is walked instead.
    bool complete;
    Walk destsSrcs, srcs, all;
    // The first two walks are the third's steps of their roles, in order
    // (so one pass over `all` can stand for the three); the bits of each
    // step of `all`: 1 in destsSrcs, 2 in srcs.
    bool nested;
    uint8_t in[MaxOperands];
    // What each step of `all` can contribute to a slot's kinds, so that
    // noting them asks only of the operand itself (DROVANE_STEP_*).
    uint8_t stepKinds[MaxOperands];
    uint8_t roleOf[MaxOperands];
    // drovane_operand_index_for_role by role; NoIndex for none.
    static constexpr uint8_t NoIndex = 0xFF;
    uint8_t indexFor[DROVANE_ROLE_END];
    const DrovaneSourceInfo *sources[6];
    uint16_t positions[DROVANE_ROLE_END + 1];
    // drovane_needs_last_tuple, drovane_needs_penultimate_tuple,
    // drovane_opcode_has_message_type and drovane_fixed_encoding of the
    // opcode.
    bool needsLastTuple, needsPenultimateTuple, hasMessageType;
    uint64_t fixedEncoding;

    // The walk of the filter, or null when it is not kept.
    const Walk *walk(uint32_t filter) const
    {
        if (!complete)
            return nullptr;
        return filter == DROVANE_FILTER_DESTS_SRCS ? &destsSrcs
               : filter == DROVANE_FILTER_SRCS     ? &srcs
               : filter == DROVANE_FILTER_ALL      ? &all
                                                   : nullptr;
    }
    uint32_t index(uint32_t role) const
    {
        return role < DROVANE_ROLE_END && indexFor[role] != NoIndex ? uint32_t(indexFor[role])
                                                                    : uint32_t(DROVANE_NO_OPERAND);
    }
    uint32_t role(unsigned operand) const
    {
        return operand < MaxOperands ? uint32_t(roleOf[operand]) : uint32_t(DROVANE_ROLE_END);
    }
    // drovane_find_source_info of the role.
    const DrovaneSourceInfo *source(uint32_t role) const
    {
        return role >= DROVANE_ROLE_SRC0 && role < DROVANE_ROLE_MOD0 ? sources[role - DROVANE_ROLE_SRC0] : nullptr;
    }
    // drovane_source_field_positions of the role and its entry.
    uint16_t fieldPositions(uint32_t role) const;
};

const DrovaneSlotShape &drovane_slot_shape(unsigned opcode);

// The properties of a step of a slot shape's `all` walk that decide what
// its operand adds to the slot's kinds.
enum : uint8_t {
    // In destsSrcs: a null register there is a field-or-null operand.
    DROVANE_STEP_NULL_CHECK = 1,
    // In destsSrcs and a source with an inline field: always one.
    DROVANE_STEP_FIELD = 2,
    // In srcs and a source without an inline field: an immediate or
    // expression there is a constant.
    DROVANE_STEP_CONSTANT = 4,
    // A source role: a temporary register there is a temporary.
    DROVANE_STEP_SOURCE = 8,
    // The trailing operand: a temporary number there is a temporary.
    DROVANE_STEP_TRAILING = 16,
};

// The two slot instructions of a tuple, FMA and ADD: the clause's own
// records, read in place, or a replacement the legaliser made (its exchange
// of two sources), which the tuple owns.
//
// Each slot also notes, from one look at its operands, which of the passes
// over every operand have anything to do in it (DROVANE_KIND_*).
enum : uint8_t {
    // A null register among the destinations and sources, or a source with
    // an inline immediate field.
    DROVANE_KIND_FIELD_OR_NULL = 1,
    // An immediate or expression source without an inline field.
    DROVANE_KIND_CONSTANT = 2,
    // A temporary register source, or a trailing operand naming a
    // temporary.
    DROVANE_KIND_TEMPORARY = 4,
    DROVANE_KIND_ANY = 0xFF,
};

class DrovaneTupleSlots {
  public:
    const DrovaneSlot &operator[](unsigned slot) const { return *at[slot]; }
    unsigned size() const { return at[0] == nullptr ? 0 : at[1] == nullptr ? 1 : 2; }
    const DrovaneSlotShape &shape(unsigned slot) const { return *shapes[slot]; }
    uint8_t kinds(unsigned slot) const { return kindsOf[slot]; }
    void set(unsigned slot, const DrovaneSlot &record);
    // As set, but the kinds are left as DROVANE_KIND_ANY (no pass is
    // passed over) until the caller notes them: the encoder's register
    // pass works them out on its own walk over the operands.
    void place(unsigned slot, const DrovaneSlot &record);
    void setKinds(unsigned slot, uint8_t kinds) { kindsOf[slot] = kinds; }
    void replace(unsigned slot, DrovaneSlot &&record);
    void noteKinds(unsigned slot);

  private:
    const DrovaneSlot *at[2] = {nullptr, nullptr};
    const DrovaneSlotShape *shapes[2] = {nullptr, nullptr};
    uint8_t kindsOf[2] = {0, 0};
    std::unique_ptr<DrovaneSlot> owned[2];
};

struct DrovaneTupleEncoding {
    uint32_t selector = DROVANE_SELECTOR_UNSET;
    DrovaneTupleSlots slots;
    // drovane_tuple_message_type of the clause's tuple.
    uint16_t messageType = DROVANE_NO_MESSAGE;
    // Word 0 reaches the output; word 1 holds bits 32-63 of the slot's
    // encoding and is never emitted.
    uint32_t encoding[2][2] = {{0, 0}, {0, 0}};
    uint32_t registerBlock = 0;
    // The selection each operand (by index, up to 15) last accepted, or
    // DROVANE_NO_SELECTION; kept also where the source has no selection
    // field, so the dump and checks can tell what an operand reads.
    uint8_t selection[2][16];

    DrovaneTupleEncoding();
    unsigned selectionOf(unsigned slot, unsigned operand) const;
    uint64_t slotEncoding(unsigned slot) const;
    void setSlotEncoding(unsigned slot, uint64_t value);
    // Writes a 3-bit source selection of the operand at the index into the
    // slot's encoding; true when the source refuses the value.
    bool setSource(unsigned slot, unsigned operand, unsigned value);
    unsigned getSource(unsigned slot, unsigned operand) const;
    // What the operand reads now: its recorded selection, else the one its
    // field in the encoding holds.
    unsigned currentSource(unsigned slot, unsigned operand) const;
};

struct DrovaneEncodeError {
    std::string message;
    int tuple = -1;
    int slot = -1;
};

class DrovaneClauseEncoder {
  public:
    DrovaneClauseEncoder(const DrovaneClause &clause, llvm::MCContext &ctx, const llvm::MCRegisterInfo &registers,
                         const llvm::MCSubtargetInfo *sti = nullptr);

    const DrovaneClause &clause;
    llvm::MCContext &context;
    const llvm::MCRegisterInfo &registers;
    const llvm::MCSubtargetInfo *subtarget;
    uint64_t header;
    bool is64Bit;
    llvm::SmallVector<DrovaneRegisterBlock, 8> blocks;
    llvm::SmallVector<std::unique_ptr<DrovaneConstantRecord>, 8> constants;
    // Operands that read zero through the zero source, and through
    // selector 0.
    DrovaneConstantRecord zeroSourceUses;
    DrovaneConstantRecord zeroConstantUses;
    llvm::SmallVector<DrovaneConstantRecord *, 8> tupleConstant;
    llvm::SmallVector<DrovaneTupleEncoding, 8> tuples;
    bool failed = false;
    DrovaneEncodeError error;
    // Passes that look for several kinds of error in one walk rank them:
    // an error replaces the kept one when its rank is lower, so the one
    // reported is the one the checks would meet first run one after the
    // other. Rank 0 everywhere else: the first error is kept.
    unsigned rank = 0;
    unsigned failedRank = 0;

  private:
    const llvm::MCRegisterClass &class32, &class64;
    unsigned first32, first64;

  public:
    unsigned tupleCount() const { return unsigned(tuples.size()); }
    // drovane_hw_register in this clause, and whether the register is a
    // 32-bit general register, with the register classes looked up once.
    unsigned hwRegister(unsigned reg) const;
    bool isGeneral32(unsigned reg) const;
    // Keeps the first error of the lowest rank; answers true so callers can
    // return it.
    bool fail(llvm::StringRef message, int tuple, int slot);
    // An error of a rank at or below this one is already kept.
    bool failedBy(unsigned r) const { return failed && failedRank <= r; }
    // Clause-wide errors: the last tuple's ADD slot.
    bool failClause(llvm::StringRef message);
};

// The descriptor of a slot's instruction, or null.
const llvm::MCInstrDesc *drovane_slot_desc(const DrovaneSlot &slot);

// Calls f(cursor) for each operand of the slot's instruction that the
// filter admits and the instruction has, in the cursor's order; stops at
// the first true answer and gives it. An empty slot has none.
template <typename F>
bool drovane_each_operand(const DrovaneSlotShape &shape, const DrovaneSlot &slot, uint32_t filter, F f)
{
    if (shape.desc == nullptr)
        return false;
    DrovaneOperandCursor C;
    if (const DrovaneSlotShape::Walk *W = shape.walk(filter)) {
        C.descriptor = shape.desc;
        C.filter = filter;
        for (unsigned K = 0; K < W->length; ++K) {
            C.index = W->steps[K].index;
            C.role = W->steps[K].role;
            if (C.index < slot.Operands.size() && f(C))
                return true;
        }
        return false;
    }
    for (drovane_operand_cursor_start(&C, shape.desc, filter); !C.atEnd(); C.next())
        if (C.index < slot.Operands.size() && f(C))
            return true;
    return false;
}

// Calls f(tuple, slot, instruction, cursor) for each operand the filter
// admits that the instruction has, tuple by tuple, the FMA slot first; stops
// at the first true answer and gives it.
// Unless any kind is wanted, slots whose kinds hold none of the wanted ones
// are passed over: the caller promises f does nothing for their operands.
template <typename F>
bool drovane_each_slot_operand(DrovaneClauseEncoder &enc, uint32_t filter, F f, uint8_t wanted = DROVANE_KIND_ANY)
{
    for (unsigned T = 0; T < enc.tupleCount(); ++T)
        for (unsigned S = 0; S < 2; ++S) {
            if (wanted != DROVANE_KIND_ANY && (enc.tuples[T].slots.kinds(S) & wanted) == 0)
                continue;
            const DrovaneSlot &Slot = enc.tuples[T].slots[S];
            if (drovane_each_operand(enc.tuples[T].slots.shape(S), Slot, filter,
                                     [&](const DrovaneOperandCursor &C) { return f(T, S, Slot, C); }))
                return true;
        }
    return false;
}

// The hardware index of a register operand: DN and RN 0, T0-T7 64-71; a
// general register's number in a 32-bit clause; in a 64-bit clause a
// 64-bit register's pair number, a 32-bit register's pair (half its number).
unsigned drovane_hw_register(unsigned reg, bool is64Bit, const llvm::MCRegisterInfo &registers);
// Inline: the passes ask these of every register operand.
inline bool drovane_is_null_register(unsigned reg)
{
    return reg == llvm::Drovane::RN || reg == llvm::Drovane::DN || reg == llvm::Drovane::RN1;
}
inline bool drovane_is_temporary_register(unsigned reg)
{
    return reg >= llvm::Drovane::T0 && reg <= llvm::Drovane::T7;
}

// Inline: collection asks these of every register operand.
inline unsigned DrovaneClauseEncoder::hwRegister(unsigned reg) const
{
    if (reg == llvm::Drovane::DN || reg == llvm::Drovane::RN)
        return 0;
    if (drovane_is_temporary_register(reg))
        return 64 + (reg - llvm::Drovane::T0);
    if (!is64Bit)
        return reg - first32;
    if (class64.contains(reg))
        return reg - first64;
    return (reg - first32) / 2;
}

inline bool DrovaneClauseEncoder::isGeneral32(unsigned reg) const
{
    return class32.contains(reg) && !class64.contains(reg);
}

// The validation passes; each answers true on failure.
//
// The register pass, one walk over each tuple's operands: the slots'
// kinds, the staging registers, the temporaries, the register accesses
// (a tuple's reads of one register and component merged as they are met,
// its writes in the next tuple's block), each block's checks, packing and
// read ports as soon as the block is complete (block 0, holding the last
// tuple's writes, at the end), then the null-register sources and inline
// fields. Its error is the one the steps give run one after the other over
// the whole clause: staging registers, temporaries, blocks 0 to n - 1,
// fields.
bool drovane_check_clause_registers(DrovaneClauseEncoder &enc);
// A block's checks and order: reads (merging those of one register and
// component), then writes.
bool drovane_check_tuple_registers(DrovaneClauseEncoder &enc, unsigned tuple);
bool drovane_set_register_sources(DrovaneClauseEncoder &enc, unsigned tuple);
// The three above for one tuple, the block packed in between.
bool drovane_encode_tuple_registers(DrovaneClauseEncoder &enc, unsigned tuple);

// The legaliser's proposed exchange of two source roles of a slot: the two
// operands exchange their selections; in the FMA slot, when one role is a
// source beyond the first two and reads port 2, the block's references of
// the two exchange too and the tuple's register steps run again. The
// caller exchanges the instruction's operands. True on failure.
bool drovane_exchange_sources(DrovaneClauseEncoder &enc, unsigned tuple, unsigned slot, uint32_t roleA, uint32_t roleB);

// After the constants: placement, modifiers, null registers, availability
// and the slot fields.
bool drovane_check_tuple_instructions(DrovaneClauseEncoder &enc, unsigned tuple);

// Assigns the ports of an ordered block (reads, then writes) and packs it
// into its 27 bits; block0 is the first tuple's block.
uint32_t drovane_encode_register_block(llvm::MutableArrayRef<DrovaneRegisterAccess> accesses, bool is64Bit,
                                       bool block0);
void drovane_assign_register_ports(llvm::MutableArrayRef<DrovaneRegisterAccess> accesses);

// A null-register or inline-field operand (of the destinations and
// sources): the staging field of a null staging register, the selection of
// a null source, the field of an inline immediate. True on failure.
bool drovane_fill_operand_field(DrovaneClauseEncoder &enc, unsigned tuple, unsigned slot, unsigned operand,
                                uint32_t role);

// The constant assignment and FAU-RAM selectors, after the register pass;
// true on failure.
bool drovane_assign_clause_constants(DrovaneClauseEncoder &enc);

// The clause's checks and fillings in the encoder's order: the register
// pass, then constants and selectors.
bool drovane_prepare_clause(DrovaneClauseEncoder &enc);
// Then each tuple's instruction checks and slot fields.
bool drovane_check_clause_instructions(DrovaneClauseEncoder &enc);

#endif
