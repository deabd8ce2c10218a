// The clause encoder's per-clause state: initialisation, the source
// selections of slot operands, the error record and the hardware register
// numbers.

#include "compiler/backend/drovane/mc/vexa_drovane_clause_encoder.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <llvm/MC/MCInstrDesc.h>
#include <llvm/MC/MCRegisterInfo.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <thread>

using namespace llvm;

namespace {

// The cursor's steps under the filter; false when they do not fit.
bool pRecordWalk(const MCInstrDesc *Desc, uint32_t Filter, DrovaneSlotShape::Walk &W)
{
    // The length restarts at zero, so a walk that is refused for its length still holds its first
    // MaxOperands steps; the caller has to go by the result, not by the length.
    W.length = 0;
    DrovaneOperandCursor C;
    for (drovane_operand_cursor_start(&C, Desc, Filter); !C.atEnd(); C.next()) {
        if (W.length == DrovaneSlotShape::MaxOperands)
            return false;
        W.steps[W.length++] = {uint8_t(C.index), uint8_t(C.role)};
    }
    return true;
}

// Marks the steps of `all` that make up the walk, in order; false when
// the walk is not such a subsequence.
bool pMarkNested(DrovaneSlotShape &Shape, const DrovaneSlotShape::Walk &W, uint8_t Bit)
{
    // K only moves forward, so both lists are read once. If all has steps A, B, C, D and the walk
    // is B, D, the bit lands on entries 1 and 3; a walk D, B runs off the end and fails. Marks
    // made before a failure stay in Shape.in, and pBuildShape ignores them because nested is then
    // false.
    unsigned K = 0;
    for (unsigned I = 0; I < W.length; ++I, ++K) {
        while (K < Shape.all.length &&
               (Shape.all.steps[K].index != W.steps[I].index || Shape.all.steps[K].role != W.steps[I].role))
            ++K;
        if (K == Shape.all.length)
            return false;
        Shape.in[K] |= Bit;
    }
    return true;
}

void pBuildShape(unsigned Opcode, DrovaneSlotShape &Shape)
{
    // Starts out null so that an opcode the lookup leaves unset is seen as having no descriptor;
    // such a shape gets the role tables below and empty walks.
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, Opcode);
    Shape.desc = Desc;
    Shape.needsLastTuple = drovane_needs_last_tuple(Opcode);
    Shape.needsPenultimateTuple = drovane_needs_penultimate_tuple(Opcode);
    Shape.hasMessageType = drovane_opcode_has_message_type(Opcode);
    Shape.fixedEncoding = drovane_fixed_encoding(Opcode);
    Shape.complete = true;
    Shape.destsSrcs.length = Shape.srcs.length = Shape.all.length = 0;
    Shape.nested = false;
    std::fill(std::begin(Shape.in), std::end(Shape.in), 0);
    std::fill(std::begin(Shape.stepKinds), std::end(Shape.stepKinds), 0);
    for (unsigned I = 0; I < DrovaneSlotShape::MaxOperands; ++I)
        Shape.roleOf[I] = uint8_t(drovane_operand_role(Desc, int(I)));
    for (unsigned K = 0; K < 6; ++K)
        Shape.sources[K] = drovane_find_source_info(Desc, DROVANE_ROLE_SRC0 + K);
    for (uint32_t Role = 0; Role <= DROVANE_ROLE_END; ++Role)
        Shape.positions[Role] = drovane_source_field_positions(Shape.source(Role), Role);
    for (uint32_t Role = 0; Role < DROVANE_ROLE_END; ++Role) {
        // An index too large for the byte table is stored as NoIndex, the same answer as a role
        // without an operand, rather than cut to a wrong small index.
        uint32_t I = Desc != nullptr ? drovane_operand_index_for_role(Desc, Role) : DROVANE_NO_OPERAND;
        Shape.indexFor[Role] = I < DrovaneSlotShape::NoIndex ? uint8_t(I) : DrovaneSlotShape::NoIndex;
    }
    if (Desc == nullptr)
        return;
    // The operand count is tested first, so the indexes that the walks narrow to a byte are below
    // MaxOperands. The chain stops at the first walk that does not fit, and the later ones then
    // stay empty.
    Shape.complete = Desc->getNumOperands() <= DrovaneSlotShape::MaxOperands &&
                     pRecordWalk(Desc, DROVANE_FILTER_DESTS_SRCS, Shape.destsSrcs) &&
                     pRecordWalk(Desc, DROVANE_FILTER_SRCS, Shape.srcs) &&
                     pRecordWalk(Desc, DROVANE_FILTER_ALL, Shape.all);
    // Bit 1 marks the steps of the destination and source walk, bit 2 those of the source walk.
    // Only when both are subsequences of the full walk can noteKinds() replace three walks by one.
    Shape.nested = Shape.complete && pMarkNested(Shape, Shape.destsSrcs, 1) && pMarkNested(Shape, Shape.srcs, 2);
    if (!Shape.nested)
        return;
    // What depends on the role alone is settled here once per opcode, leaving noteKinds() to test
    // the operand. A source with a field of nonzero width gets no constant step, because an
    // immediate there is no embedded constant.
    for (unsigned K = 0; K < Shape.all.length; ++K) {
        uint32_t Role = Shape.all.steps[K].role;
        const DrovaneSourceInfo *Info = Shape.source(Role);
        bool Field = Info != nullptr && Info->Width != 0;
        uint8_t Kinds = 0;
        if ((Shape.in[K] & 1) != 0)
            Kinds |= DROVANE_STEP_NULL_CHECK | (Field ? DROVANE_STEP_FIELD : 0);
        if ((Shape.in[K] & 2) != 0 && !Field)
            Kinds |= DROVANE_STEP_CONSTANT;
        if (Role >= DROVANE_ROLE_SRC0 && Role < DROVANE_ROLE_MOD0)
            Kinds |= DROVANE_STEP_SOURCE;
        if (Role == DROVANE_ROLE_TRAILING)
            Kinds |= DROVANE_STEP_TRAILING;
        Shape.stepKinds[K] = Kinds;
    }
}

// Shapes by opcode, built on first use. Several threads may encode at once:
// the first to claim an opcode builds its shape and publishes it; the others
// wait for it.
DrovaneSlotShape Shapes[Drovane::INSTRUCTION_LIST_END];
// Static storage starts at zero, which is ShapeMissing, so no set-up pass is needed.
std::atomic<uint8_t> ShapeStates[Drovane::INSTRUCTION_LIST_END];
enum : uint8_t { ShapeMissing = 0, ShapeBuilding = 1, ShapeReady = 2 };

} // namespace

uint16_t DrovaneSlotShape::fieldPositions(uint32_t role) const
{
    // Roles up to DROVANE_ROLE_END come from the table; a larger one would index past it and is
    // worked out on the spot.
    return role <= DROVANE_ROLE_END ? positions[role] : drovane_source_field_positions(source(role), role);
}

const DrovaneSlotShape &drovane_slot_shape(unsigned opcode)
{
    // One shared shape answers for every opcode outside the list. It is built from the
    // no-instruction opcode, and the language makes the first call initialise it exactly once,
    // even with several threads.
    static const DrovaneSlotShape Empty = [] {
        DrovaneSlotShape S;
        pBuildShape(drovane_no_instr_opcode(), S);
        // An opcode beyond the instruction list has no table entry.
        S.needsLastTuple = S.needsPenultimateTuple = S.hasMessageType = false;
        S.fixedEncoding = 0;
        return S;
    }();
    if (opcode >= Drovane::INSTRUCTION_LIST_END)
        return Empty;
    // The acquire load pairs with the release store below: a thread that sees ShapeReady also sees
    // the finished shape, not only the flag.
    std::atomic<uint8_t> &State = ShapeStates[opcode];
    if (State.load(std::memory_order_acquire) == ShapeReady)
        return Shapes[opcode];
    uint8_t Expected = ShapeMissing;
    // Of several threads that find the shape missing, one wins this exchange and is the only
    // writer; the losers fall through to the wait. A shape does not change after it is published,
    // so the returned reference can be kept.
    if (State.compare_exchange_strong(Expected, ShapeBuilding, std::memory_order_acq_rel)) {
        pBuildShape(opcode, Shapes[opcode]);
        State.store(ShapeReady, std::memory_order_release);
        return Shapes[opcode];
    }
    // Another thread is building it, which takes a few microseconds.
    while (State.load(std::memory_order_acquire) != ShapeReady)
        std::this_thread::yield();
    return Shapes[opcode];
}

void DrovaneTupleSlots::noteKinds(unsigned slot)
{
    // Collects into kindsOf which sorts of operand the slot holds. The result describes the
    // operands as they are now, so a change made to the record afterwards is not reflected until
    // the slot is set or replaced again.
    const DrovaneSlot &Slot = *at[slot];
    const DrovaneSlotShape &Shape = *shapes[slot];
    uint8_t Kinds = 0;
    // The conditions under which the passes' per-operand steps act.
    auto FieldOrNull = [&](const MCOperand &O, uint32_t Role) {
        const DrovaneSourceInfo *Info = Shape.source(Role);
        return (O.isReg() && drovane_is_null_register(O.getReg())) || (Info != nullptr && Info->Width != 0);
    };
    auto Constant = [&](const MCOperand &O, uint32_t Role) {
        const DrovaneSourceInfo *Info = Shape.source(Role);
        return (O.isImm() || O.isExpr()) && (Info == nullptr || Info->Width == 0);
    };
    auto Temporary = [&](const MCOperand &O, uint32_t Role) {
        return (Role >= DROVANE_ROLE_SRC0 && Role < DROVANE_ROLE_MOD0 && O.isReg() &&
                drovane_is_temporary_register(O.getReg())) ||
               (Role == DROVANE_ROLE_TRAILING && O.isImm() && (O.getImm() & 0xF) != 0);
    };
    if (Shape.nested) {
        // The three conditions below, with what depends on the role alone
        // taken from the shape.
        unsigned Count = unsigned(Slot.Operands.size());
        for (unsigned K = 0; K < Shape.all.length; ++K) {
            unsigned I = Shape.all.steps[K].index;
            // A slot may hold fewer operands than its descriptor names; the missing ones count for
            // nothing.
            if (I >= Count)
                continue;
            const MCOperand &O = Slot.Operands[I];
            uint8_t Step = Shape.stepKinds[K];
            if (O.isReg()) {
                unsigned Reg = O.getReg();
                if ((Step & DROVANE_STEP_NULL_CHECK) != 0 && drovane_is_null_register(Reg))
                    Kinds |= DROVANE_KIND_FIELD_OR_NULL;
                if ((Step & DROVANE_STEP_SOURCE) != 0 && drovane_is_temporary_register(Reg))
                    Kinds |= DROVANE_KIND_TEMPORARY;
            } else if (O.isImm() || O.isExpr()) {
                if ((Step & DROVANE_STEP_CONSTANT) != 0)
                    Kinds |= DROVANE_KIND_CONSTANT;
                // Only the low 4 bits of the trailing immediate count: 0x12 marks a temporary,
                // 0x10 does not.
                if ((Step & DROVANE_STEP_TRAILING) != 0 && O.isImm() && (O.getImm() & 0xF) != 0)
                    Kinds |= DROVANE_KIND_TEMPORARY;
            }
            // Stands outside the tests of the operand's type, since a source with a field counts
            // whatever it holds.
            if ((Step & DROVANE_STEP_FIELD) != 0)
                Kinds |= DROVANE_KIND_FIELD_OR_NULL;
        }
        kindsOf[slot] = Kinds;
        return;
    }
    // Taken when the shape is not nested, for example when an operand list is too long to record.
    // The slot is walked once per filter and gives the same kinds as the single pass above.
    drovane_each_operand(Shape, Slot, DROVANE_FILTER_DESTS_SRCS, [&](const DrovaneOperandCursor &C) {
        if (FieldOrNull(Slot.Operands[C.index], C.role))
            Kinds |= DROVANE_KIND_FIELD_OR_NULL;
        return false;
    });
    drovane_each_operand(Shape, Slot, DROVANE_FILTER_SRCS, [&](const DrovaneOperandCursor &C) {
        if (Constant(Slot.Operands[C.index], C.role))
            Kinds |= DROVANE_KIND_CONSTANT;
        return false;
    });
    drovane_each_operand(Shape, Slot, DROVANE_FILTER_ALL, [&](const DrovaneOperandCursor &C) {
        if (Temporary(Slot.Operands[C.index], C.role))
            Kinds |= DROVANE_KIND_TEMPORARY;
        return false;
    });
    kindsOf[slot] = Kinds;
}

void DrovaneTupleSlots::set(unsigned slot, const DrovaneSlot &record)
{
    // Only the address of the record is kept, so it must outlive its use here. It must not be the
    // record this slot owns, which is freed by this line before the shape lookup reads the opcode.
    owned[slot].reset();
    at[slot] = &record;
    shapes[slot] = &drovane_slot_shape(record.Opcode);
    noteKinds(slot);
}

void DrovaneTupleSlots::place(unsigned slot, const DrovaneSlot &record)
{
    owned[slot].reset();
    at[slot] = &record;
    shapes[slot] = &drovane_slot_shape(record.Opcode);
    // Unlike set(), this leaves the operands unread and puts DROVANE_KIND_ANY in place of a
    // computed result. The encoder's constructor uses it right after prefetching the operands,
    // where reading them would bring back the stalls.
    kindsOf[slot] = DROVANE_KIND_ANY;
}

void DrovaneTupleSlots::replace(unsigned slot, DrovaneSlot &&record)
{
    // The record may be this slot's own: move it out before letting go.
    auto Own = std::make_unique<DrovaneSlot>(std::move(record));
    // The assignment frees the record owned before, so the pointer in at must be renewed before
    // the shape and the kinds are worked out from it.
    owned[slot] = std::move(Own);
    at[slot] = owned[slot].get();
    shapes[slot] = &drovane_slot_shape(owned[slot]->Opcode);
    noteKinds(slot);
}

DrovaneTupleEncoding::DrovaneTupleEncoding()
{
    // Marks every operand as having no recorded selection. Zero would not do as the mark, because
    // 0 is a valid selection and currentSource() has to tell the two apart.
    std::memset(selection, DROVANE_NO_SELECTION, sizeof selection);
}

unsigned DrovaneTupleEncoding::selectionOf(unsigned slot, unsigned operand) const
{
    // The table covers 2 slots of 16 operands; anything outside reads as not selected.
    return slot < 2 && operand < 16 ? selection[slot][operand] : DROVANE_NO_SELECTION;
}

uint64_t DrovaneTupleEncoding::slotEncoding(unsigned slot) const
{
    // The first half is the low one: halves 3 and 5 give 0x0000000500000003. The cast comes before
    // the shift because a 32-bit value cannot be shifted by 32.
    return uint64_t(encoding[slot][1]) << 32 | encoding[slot][0];
}

void DrovaneTupleEncoding::setSlotEncoding(unsigned slot, uint64_t value)
{
    encoding[slot][0] = uint32_t(value);
    encoding[slot][1] = uint32_t(value >> 32);
}

bool DrovaneTupleEncoding::setSource(unsigned slot, unsigned operand, unsigned value)
{
    // True means refused, here and below, and in that case neither the selection table nor the
    // encoding has been touched.
    if (slot >= slots.size())
        return true;
    const DrovaneSlotShape &Shape = slots.shape(slot);
    uint32_t Role = Shape.role(operand);
    const DrovaneSourceInfo *S = Shape.source(Role);
    // A selection is a 3-bit number, and bit n of ClassWord permits value n. With a ClassWord of
    // 0xB the values 0, 1 and 3 pass and 2 is refused; an operand without source information is
    // held to the range only.
    if (value > 7 || (S != nullptr && ((S->ClassWord >> value) & 1u) == 0))
        return true;
    // Recorded before the field test, so that a source without a selection field still remembers
    // its choice for currentSource().
    if (operand < 16)
        selection[slot][operand] = uint8_t(value);
    if (!drovane_source_has_selection_field(S))
        return false;
    uint16_t Positions = Shape.fieldPositions(Role);
    uint64_t Word = slotEncoding(slot);
    // The two bytes of Positions are two bit positions that receive the same value. For position 3
    // and value 5, bits 3 to 5 are cleared and 0x28 is put in. Clearing first lets a later call
    // overwrite an earlier choice; a position above 61 has no room for 3 bits and is skipped.
    for (unsigned Position : {unsigned(Positions & 0xFF), unsigned(Positions >> 8)})
        if (Position + 3 <= 64)
            Word = (Word & ~(uint64_t(7) << Position)) | uint64_t(value) << Position;
    setSlotEncoding(slot, Word);
    return false;
}

unsigned DrovaneTupleEncoding::getSource(unsigned slot, unsigned operand) const
{
    if (slot >= slots.size())
        return 0;
    // Reads the first position only, which is enough because setSource() writes the same value to
    // both. A field without a place in the word reads as 0, which looks the same as selection 0.
    unsigned Position = slots.shape(slot).fieldPositions(slots.shape(slot).role(operand)) & 0xFF;
    return Position + 3 <= 64 ? unsigned(slotEncoding(slot) >> Position) & 7u : 0;
}

unsigned DrovaneTupleEncoding::currentSource(unsigned slot, unsigned operand) const
{
    // The recorded choice comes first, since it also covers sources that have no field in the
    // encoding; the encoded bits serve for operands never passed to setSource().
    unsigned V = selectionOf(slot, operand);
    return V != DROVANE_NO_SELECTION ? V : getSource(slot, operand);
}

// first32 and first64 read the members class32 and class64, and members are initialised in the
// order of their declaration, so the classes must stay declared before them. The tuple slots point
// into the clause, which must therefore outlive the encoder and keep its tuple list unchanged in
// size.
DrovaneClauseEncoder::DrovaneClauseEncoder(const DrovaneClause &clause, MCContext &ctx, const MCRegisterInfo &registers,
                                           const MCSubtargetInfo *sti)
    : clause(clause), context(ctx), registers(registers), subtarget(sti), header(clause.Header),
      is64Bit(drovane_clause_is_64bit(clause)), class32(registers.getRegClass(Drovane::GPRegsRegClassID)),
      class64(registers.getRegClass(Drovane::GP64RegsRegClassID)), first32(class32.getRegister(0)),
      first64(class64.getRegister(0))
{
    // The slots are read in place: a slot record is large. The records
    // are usually cold by now; asking for all their operands at once lets
    // the loads overlap instead of stalling one by one in the first pass.
    for (const DrovaneTuple &T : clause.Tuples)
        for (const DrovaneSlot *S : {&T.Fma, &T.Add}) {
            __builtin_prefetch(&S->Opcode);
            __builtin_prefetch(S->Operands.data());
            // An MCOperand takes 16 bytes, so four operands further on is the next 64 bytes of the
            // list. A prefetch is a hint and does not fault, even if the list is shorter than
            // that.
            __builtin_prefetch(S->Operands.data() + 4);
        }
    blocks.resize(clause.Tuples.size());
    tupleConstant.assign(clause.Tuples.size(), nullptr);
    for (const DrovaneTuple &T : clause.Tuples) {
        // The entries are made in clause order, so index T means the same tuple here, in blocks,
        // in tupleConstant and in the clause.
        DrovaneTupleEncoding &E = tuples.emplace_back();
        E.slots.place(DROVANE_SLOT_FMA, T.Fma);
        E.slots.place(DROVANE_SLOT_ADD, T.Add);
        // Most tuples hold no opcode with a message type: no need to look.
        if (E.slots.shape(DROVANE_SLOT_FMA).hasMessageType || E.slots.shape(DROVANE_SLOT_ADD).hasMessageType)
            E.messageType = drovane_tuple_message_type(T);
    }
}

bool DrovaneClauseEncoder::fail(StringRef message, int tuple, int slot)
{
    // The error with the lowest rank wins, whatever order the checks run in, and among equals the
    // first one stays. Errors of rank 5, 3 and 3 leave the second on record.
    if (!failed || rank < failedRank) {
        failed = true;
        failedRank = rank;
        error = {message.str(), tuple, slot};
    }
    // Always true, even when an earlier error is kept, so that a check can end with "return
    // enc.fail(...)".
    return true;
}

bool DrovaneClauseEncoder::failClause(StringRef message)
{
    // An error of the clause as a whole is put on the ADD slot of its last tuple; a clause without
    // tuples gives tuple index -1.
    return fail(message, int(tupleCount()) - 1, DROVANE_SLOT_ADD);
}

const MCInstrDesc *drovane_slot_desc(const DrovaneSlot &slot)
{
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, slot.Opcode);
    return Desc;
}

unsigned drovane_hw_register(unsigned reg, bool is64Bit, const MCRegisterInfo &registers)
{
    // The two special cases must come before the subtractions below, which only suit general
    // registers.
    if (reg == Drovane::DN || reg == Drovane::RN)
        return 0;
    if (drovane_is_temporary_register(reg))
        return 64 + (reg - Drovane::T0);
    unsigned First32 = registers.getRegClass(Drovane::GPRegsRegClassID).getRegister(0);
    // The number is the distance from the first register of the class, so this relies on the
    // registers of a class being numbered without gaps in hardware order.
    if (!is64Bit)
        return reg - First32;
    const MCRegisterClass &Class64 = registers.getRegClass(Drovane::GP64RegsRegClassID);
    if (Class64.contains(reg))
        return reg - Class64.getRegister(0);
    // In 64-bit mode a 32-bit register is named by the pair it lies in: those at distance 6 and 7
    // from the first both give 3.
    return (reg - First32) / 2;
}

bool drovane_prepare_clause(DrovaneClauseEncoder &enc)
{
    // The clause's layout has a place for eight tuples; a longer clause is
    // refused rather than written past them.
    if (enc.tupleCount() > drovane_clause_max_tuples())
        return enc.failClause("Too many tuples in Clause: max 8");
    // True means an error was recorded. The constants are assigned only once the registers have
    // passed.
    return drovane_check_clause_registers(enc) || drovane_assign_clause_constants(enc);
}

bool drovane_check_clause_instructions(DrovaneClauseEncoder &enc)
{
    // Stops at the first tuple with an error, so later tuples are not checked.
    for (unsigned T = 0; T < enc.tupleCount(); ++T)
        if (drovane_check_tuple_instructions(enc, T))
            return true;
    return false;
}
