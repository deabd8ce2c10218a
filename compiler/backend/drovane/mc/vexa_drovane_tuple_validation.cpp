// Proves that a clause's tuples fit the clause format and fills their
// register-level part: the register accesses of each block, the
// temporaries' sources, the block checks and order, and the port each read
// operand selects.

#include "compiler/backend/drovane/mc/vexa_drovane_clause_encoder.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/vexa_drovane_isa.h"
#include "compiler/backend/drovane/vexa_drovane_operand_cursor.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCInstrDesc.h>
#include <llvm/MC/MCRegisterInfo.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

using namespace llvm;

namespace {

constexpr uint32_t StagingField = Drovane::HF_RAW_18_23;

struct MessageType {
    unsigned type, slot, operand;
    bool staging;
};

MessageType pMessageType(const DrovaneTupleEncoding &tuple)
{
    uint16_t M = tuple.messageType;
    return {M & 0x1Fu, (M >> 5) & 3u, (M >> 8) & 3u, (M & 0x80u) != 0};
}

bool pListHas(uint64_t list, unsigned id)
{
    unsigned Count = unsigned(list >> 4) & 0xFu;
    for (unsigned K = 1; K <= Count && K < 8; ++K)
        if (((list >> (8 * K)) & 0xFFu) == id)
            return true;
    return false;
}

uint64_t pTrailing(const DrovaneSlot &slot, const DrovaneSlotShape &shape)
{
    uint32_t I = shape.index(DROVANE_ROLE_TRAILING);
    if (I == DROVANE_NO_OPERAND || I >= slot.Operands.size() || !slot.Operands[I].isImm())
        return 0;
    return uint64_t(slot.Operands[I].getImm());
}

bool pMasksOverlap(unsigned a, unsigned b)
{
    return a == DROVANE_MASK_WHOLE || b == DROVANE_MASK_WHOLE || a == b;
}

const DrovaneAccessRef &pFirstRef(const DrovaneRegisterAccess &A)
{
    static const DrovaneAccessRef None;
    return A.refs.empty() ? None : A.refs.front();
}

bool pFailAt(DrovaneClauseEncoder &enc, StringRef message, const DrovaneRegisterAccess &A)
{
    const DrovaneAccessRef &R = pFirstRef(A);
    return enc.fail(message, R.tuple, R.slot);
}

// The position of the read an FMA source of the tuple uses, or -1.
int pReadOfFmaSource(ArrayRef<DrovaneRegisterAccess> reads, const DrovaneClauseEncoder &enc, unsigned tuple,
                     uint32_t role)
{
    uint32_t Index = enc.tuples[tuple].slots.shape(DROVANE_SLOT_FMA).index(role);
    if (Index == DROVANE_NO_OPERAND)
        return -1;
    for (size_t K = 0; K < reads.size(); ++K)
        for (const DrovaneAccessRef &R : reads[K].refs)
            if (R.tuple == tuple && R.slot == DROVANE_SLOT_FMA && R.operand == Index)
                return int(K);
    return -1;
}

} // namespace

bool drovane_collect_register_accesses(DrovaneClauseEncoder &enc)
{
    unsigned N = enc.tupleCount();
    enc.blocks.clear();
    enc.blocks.resize(N);
    return drovane_each_slot_operand(
        enc, DROVANE_FILTER_DESTS_SRCS,
        [&, LastTuple = ~0u, M = MessageType{}](unsigned T, unsigned S, const DrovaneSlot &Slot,
                                                const DrovaneOperandCursor &C) mutable {
            // One message-type lookup per tuple, not per operand.
            if (T != LastTuple) {
                M = pMessageType(enc.tuples[T]);
                LastTuple = T;
            }
            const MCOperand &O = Slot.Operands[C.index];
            bool Dest = C.role < DROVANE_ROLE_SRC0;
            if (M.staging && S == M.slot && C.index == M.operand) {
                if (!O.isReg() || (drovane_is_null_register(O.getReg()) && C.role == DROVANE_ROLE_DEST0))
                    return enc.fail("Invalid staging register", int(T), int(S));
                if (drovane_is_null_register(O.getReg()))
                    return false;
                unsigned Hw = enc.hwRegister(O.getReg());
                if (Hw < 64 && M.type < 16) {
                    enc.header = drovane_set_header_field_raw(0, enc.header, StagingField, Hw);
                    return false;
                }
            }
            if (!O.isReg() || drovane_is_null_register(O.getReg()))
                return false;
            unsigned Hw = enc.hwRegister(O.getReg());
            if (Hw >= 64)
                return false;
            unsigned Block = Dest ? (T + 1 == N ? 0 : T + 1) : T;
            DrovaneRegisterAccess &A = enc.blocks[Block].accesses.emplace_back();
            A.reg = uint8_t(Hw);
            A.kind = Dest ? DROVANE_ACCESS_WRITE : DROVANE_ACCESS_READ;
            if (enc.is64Bit && enc.isGeneral32(O.getReg()))
                A.mask = (O.getReg() - Drovane::R0) % 2 == 0 ? DROVANE_MASK_LOW : DROVANE_MASK_HIGH;
            if (Dest) {
                uint64_t Trailing = pTrailing(Slot, enc.tuples[T].slots.shape(S));
                if (pListHas(Trailing, DROVANE_MOD_H0))
                    A.mask = DROVANE_MASK_LOW;
                else if (pListHas(Trailing, DROVANE_MOD_H1))
                    A.mask = DROVANE_MASK_HIGH;
            }
            A.refs.push_back({uint8_t(T), uint8_t(S), uint8_t(C.index)});
            return false;
        });
}

bool drovane_check_temporaries(DrovaneClauseEncoder &enc)
{
    struct Writer {
        int tuple = -1, slot = -1;
    } Table[8];
    // Sources come before the trailing operand in the cursor's order.
    return drovane_each_slot_operand(
        enc, DROVANE_FILTER_ALL,
        [&](unsigned T, unsigned S, const DrovaneSlot &Slot, const DrovaneOperandCursor &C) {
            const MCOperand &O = Slot.Operands[C.index];
            DrovaneTupleEncoding &E = enc.tuples[T];
            if (C.role >= DROVANE_ROLE_SRC0 && C.role < DROVANE_ROLE_MOD0 && O.isReg() &&
                drovane_is_temporary_register(O.getReg())) {
                unsigned K = O.getReg() - Drovane::T0;
                const Writer &W = Table[K];
                int Selection = -1;
                if (W.tuple >= 0 && W.tuple + 1 == int(T))
                    Selection = W.slot == int(DROVANE_SLOT_FMA) ? DROVANE_SEL_PREV_FMA : DROVANE_SEL_PREV_ADD;
                else if (W.tuple == int(T) && W.slot == int(DROVANE_SLOT_FMA) && S == DROVANE_SLOT_ADD &&
                         drovane_opcodes_pairable(E.slots[DROVANE_SLOT_FMA].Opcode, Slot.Opcode))
                    Selection = DROVANE_SEL_FMA_RESULT;
                if (Selection < 0 || E.setSource(S, C.index, unsigned(Selection)))
                    return enc.fail("Invalid use of temporary t" + std::to_string(K), int(T), int(S));
                return false;
            }
            if (C.role != DROVANE_ROLE_TRAILING || !O.isImm())
                return false;
            unsigned W = unsigned(O.getImm() & 0xF);
            if (W == 0)
                return false;
            if (W - 1 >= 8)
                return enc.fail("Invalid use of temporary: temporary number too high: t" + std::to_string(W - 1),
                                int(T), int(S));
            Table[W - 1] = {int(T), int(S)};
            return false;
        },
        DROVANE_KIND_TEMPORARY);
}

bool drovane_check_tuple_registers(DrovaneClauseEncoder &enc, unsigned tuple)
{
    DrovaneRegisterBlock &Block = enc.blocks[tuple];
    // The block is rebuilt from these below, so its entries move into them.
    SmallVector<DrovaneRegisterAccess, 4> Reads, Writes;
    for (DrovaneRegisterAccess &A : Block.accesses) {
        if (A.kind != DROVANE_ACCESS_READ)
            continue;
        if (!enc.is64Bit && A.mask != DROVANE_MASK_WHOLE)
            return pFailAt(enc, "Cannot use operand read mask in 32-bit Clause", A);
        auto Same =
            llvm::find_if(Reads, [&](const DrovaneRegisterAccess &R) { return R.reg == A.reg && R.mask == A.mask; });
        if (Same != Reads.end()) {
            // Cannot overflow (see DrovaneAccessRefs); if it did, no reader
            // may be left without its port.
            if (!Same->refs.append(A.refs.begin(), A.refs.end()))
                return pFailAt(enc, "Too many source registers in Tuple", A);
            continue;
        }
        if (Reads.size() == drovane_tuple_max_reg_reads())
            return pFailAt(enc, "Too many source registers in Tuple", A);
        Reads.push_back(std::move(A));
    }
    for (DrovaneRegisterAccess &A : Block.accesses) {
        if (A.kind != DROVANE_ACCESS_WRITE)
            continue;
        if (Writes.size() == 2)
            return pFailAt(enc, "Too many destination registers in Tuple", A);
        if (tuple == 0 && Writes.size() == 1)
            return enc.failClause("Too many destination registers in last Tuple: max 1");
        bool Exempt = llvm::any_of(A.refs, [&](const DrovaneAccessRef &R) {
            return R.tuple < enc.tupleCount() && pMessageType(enc.tuples[R.tuple]).staging;
        });
        if (!Exempt) {
            for (const DrovaneRegisterAccess &R : Reads)
                if (tuple != 0 && R.reg == A.reg && pMasksOverlap(A.mask, R.mask))
                    return pFailAt(enc, "Cannot read register from previous Tuple: use temporary", R);
            for (const DrovaneRegisterAccess &W : Writes)
                if (W.reg == A.reg && (W.mask | A.mask) != (DROVANE_MASK_LOW | DROVANE_MASK_HIGH))
                    return pFailAt(enc, "Multiple destinations to the same register or register component", A);
        }
        Writes.push_back(std::move(A));
    }
    if (Reads.size() + Writes.size() > drovane_tuple_max_reg_slots())
        return enc.fail("Too many register slots in Tuple", int(tuple), DROVANE_SLOT_ADD);

    // FMA source 0's read first, source 1's next; the first two ascending.
    int Src0 = pReadOfFmaSource(Reads, enc, tuple, DROVANE_ROLE_SRC0);
    if (Src0 > 0)
        std::rotate(Reads.begin(), Reads.begin() + Src0, Reads.begin() + Src0 + 1);
    int Src1 = pReadOfFmaSource(Reads, enc, tuple, DROVANE_ROLE_SRC0 + 1);
    int Place = Src0 >= 0 ? 1 : 0;
    if (Src1 > Place)
        std::rotate(Reads.begin() + Place, Reads.begin() + Src1, Reads.begin() + Src1 + 1);
    if (Reads.size() >= 2 && Reads[1].reg < Reads[0].reg)
        std::swap(Reads[0], Reads[1]);
    // The FMA slot's write first (at most two writes reach here).
    if (Writes.size() == 2 && pFirstRef(Writes[0]).slot != DROVANE_SLOT_FMA &&
        pFirstRef(Writes[1]).slot == DROVANE_SLOT_FMA)
        std::swap(Writes[0], Writes[1]);
    Block.accesses.clear();
    Block.accesses.append(std::make_move_iterator(Reads.begin()), std::make_move_iterator(Reads.end()));
    Block.accesses.append(std::make_move_iterator(Writes.begin()), std::make_move_iterator(Writes.end()));
    return false;
}

bool drovane_set_register_sources(DrovaneClauseEncoder &enc, unsigned tuple)
{
    for (const DrovaneRegisterAccess &A : enc.blocks[tuple].accesses) {
        if (A.kind != DROVANE_ACCESS_READ)
            continue;
        for (const DrovaneAccessRef &R : A.refs)
            if (R.tuple >= enc.tupleCount() || enc.tuples[R.tuple].setSource(R.slot, R.operand, A.port))
                return enc.fail("Invalid operand type", R.tuple, R.slot);
    }
    return false;
}

bool drovane_encode_tuple_registers(DrovaneClauseEncoder &enc, unsigned tuple)
{
    if (drovane_check_tuple_registers(enc, tuple))
        return true;
    enc.tuples[tuple].registerBlock =
        drovane_encode_register_block(enc.blocks[tuple].accesses, enc.is64Bit, tuple == 0);
    return drovane_set_register_sources(enc, tuple);
}

namespace {

// The legal modifier encoding of the slot with the selections ORed in;
// 1 with the two source roles when an exchange is proposed, 2 when no legal
// encoding exists.
unsigned pLegalise(const DrovaneSlot &slot, unsigned partner, uint64_t current, uint64_t *encoding, uint32_t *a,
                   uint32_t *b)
{
    uint64_t Mask = 0;
    unsigned R = drovane_encode_slot_modifiers(encoding, slot.Opcode, slot.Operands, partner, &Mask, a, b);
    if (R != 0 && *encoding == 0)
        return 2;
    *encoding |= current;
    return R;
}

} // namespace

bool drovane_exchange_sources(DrovaneClauseEncoder &enc, unsigned tuple, unsigned slot, uint32_t roleA, uint32_t roleB)
{
    DrovaneTupleEncoding &E = enc.tuples[tuple];
    const DrovaneSlot &Slot = E.slots[slot];
    const DrovaneSlotShape &Shape = E.slots.shape(slot);
    if (Shape.desc == nullptr)
        return enc.fail("Invalid combination of modifiers and source operands", int(tuple), int(slot));
    uint32_t P1 = Shape.index(roleA), P2 = Shape.index(roleB);
    if (P1 == DROVANE_NO_OPERAND || P2 == DROVANE_NO_OPERAND || P1 >= Slot.Operands.size() ||
        P2 >= Slot.Operands.size())
        return enc.fail("Invalid combination of modifiers and source operands", int(tuple), int(slot));
    auto Current = [&](unsigned P) {
        unsigned V = E.selectionOf(slot, P);
        return V != DROVANE_NO_SELECTION ? V : E.getSource(slot, P);
    };
    unsigned C1 = Current(P1), C2 = Current(P2);
    // Whatever the two read (a constant, a temporary) moves with them; the
    // register ports are chosen again below when the block is redone.
    if (E.setSource(slot, P1, C2) || E.setSource(slot, P2, C1))
        return enc.fail("Invalid operand type", int(tuple), int(slot));
    uint32_t High = std::max(roleA, roleB), Low = std::min(roleA, roleB);
    unsigned HighSelection = High == roleA ? C1 : C2;
    if (slot != DROVANE_SLOT_FMA || Low >= DROVANE_ROLE_SRC0 + 2 || High < DROVANE_ROLE_SRC0 + 2 ||
        HighSelection != DROVANE_SEL_PORT2)
        return false;
    // A source beyond the first two that reads port 2 trades places with
    // the other in the block, so the block's order and ports follow the
    // exchanged instruction.
    for (DrovaneRegisterAccess &Access : enc.blocks[tuple].accesses)
        for (DrovaneAccessRef &Ref : Access.refs)
            if (Access.kind == DROVANE_ACCESS_READ && Ref.tuple == tuple && Ref.slot == slot)
                Ref.operand = Ref.operand == P1 ? uint8_t(P2) : Ref.operand == P2 ? uint8_t(P1) : Ref.operand;
    return drovane_encode_tuple_registers(enc, tuple);
}

bool drovane_check_tuple_instructions(DrovaneClauseEncoder &enc, unsigned tuple)
{
    unsigned N = enc.tupleCount();
    DrovaneTupleEncoding &E = enc.tuples[tuple];
    for (unsigned S = 0; S < 2; ++S) {
        unsigned Opcode = E.slots[S].Opcode;
        if (E.slots.shape(S).needsLastTuple && tuple + 1 != N)
            return enc.fail("Instruction must be in last tuple of clause", int(tuple), int(S));
        if (E.slots.shape(S).needsPenultimateTuple && tuple + 2 != N)
            return enc.fail("Instruction must be in penultimate tuple of clause", int(tuple), int(S));
        unsigned Partner = S == DROVANE_SLOT_ADD ? E.slots[DROVANE_SLOT_FMA].Opcode : drovane_no_instr_opcode();
        uint64_t Legal = 0;
        uint32_t A = 0, B = 0;
        unsigned R = pLegalise(E.slots[S], Partner, E.slotEncoding(S), &Legal, &A, &B);
        if (R == 2)
            return enc.fail("Invalid combination of modifiers and source operands", int(tuple), int(S));
        if (R == 1) {
            if (drovane_exchange_sources(enc, tuple, S, A, B))
                return true;
            const DrovaneSlotShape &Shape = E.slots.shape(S);
            uint32_t P1 = Shape.index(A), P2 = Shape.index(B);
            DrovaneSlot Exchanged = drovane_slot_copy_swapping_modifiers(E.slots[S], A, B);
            std::swap(Exchanged.Operands[P1], Exchanged.Operands[P2]);
            uint64_t Again = 0;
            if (pLegalise(Exchanged, Partner, E.slotEncoding(S) | Legal, &Again, &A, &B) != 0)
                return enc.fail("Invalid combination of modifiers and source operands", int(tuple), int(S));
            E.slots.replace(S, std::move(Exchanged));
            Legal = Again;
        }
        const DrovaneSlot &Slot = E.slots[S];
        bool NullMismatch =
            drovane_each_operand(E.slots.shape(S), Slot, DROVANE_FILTER_SRCS, [&](const DrovaneOperandCursor &C) {
                const MCOperand &O = Slot.Operands[C.index];
                bool Null = O.isReg() && drovane_is_null_register(O.getReg());
                unsigned Bit = drovane_null_reg_flag_bit(C.role);
                return Bit < 64 && (((Legal >> Bit) & 1u) != 0) != Null;
            });
        if (NullMismatch)
            return enc.fail("Invalid combination of modifiers and null registers", int(tuple), int(S));
        if (enc.subtarget != nullptr && !drovane_is_opcode_available(Opcode, *enc.subtarget))
            return enc.fail("Instruction not valid on this target", int(tuple), int(S));
        uint64_t Fixed = Opcode == drovane_no_instr_opcode() ? 0 : E.slots.shape(S).fixedEncoding;
        E.encoding[S][0] = uint32_t(Legal) | uint32_t(Fixed);
        E.encoding[S][1] = uint32_t(Legal >> 32);
    }
    return false;
}
