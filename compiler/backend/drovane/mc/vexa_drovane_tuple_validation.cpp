// Proves that a clause's tuples fit the clause format and fills their
// register-level part: the register accesses of each block, the
// temporaries' sources, the block checks and order, and the port each read
// operand selects.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause_encoder.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCInstrDesc.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/Support/Compiler.h>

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

namespace {

// Ranks of the register pass's errors (DrovaneClauseEncoder::rank), in the
// order the steps would meet them run one after the other.
constexpr unsigned RankStaging = 0, RankTemporaries = 1, RankBlocks = 2;

unsigned pBlockRank(unsigned block)
{
    return RankBlocks + block;
}

// The register pass's state over one clause.
struct RegisterPass {
    DrovaneClauseEncoder &enc;
    unsigned tupleCount;
    MessageType message;
    // The temporaries' writers so far.
    struct Writer {
        int tuple = -1, slot = -1;
    } writers[8];
    // The null-register and inline-field operands, filled once the blocks
    // are done.
    llvm::SmallVector<DrovaneAccessRef, 16> fields;
    llvm::SmallVector<uint8_t, 16> fieldRoles;

    // The staging register and the register access of a destination or
    // source; true on a staging error, which no later error can displace.
    bool collect(unsigned T, unsigned S, const DrovaneSlot &Slot, unsigned I, uint32_t Role);
    // The slot's staging operand index, or none (DrovaneSlotShape::NoIndex).
    unsigned stagingOperand(unsigned S) const
    {
        return message.staging && S == message.slot ? message.operand : DrovaneSlotShape::NoIndex;
    }
    // The access of a register other than a null one. Inlined: the walk
    // makes one for most operands.
    LLVM_ATTRIBUTE_ALWAYS_INLINE void access(unsigned T, unsigned S, const DrovaneSlot &Slot, unsigned I, uint32_t Role,
                                             unsigned Reg)
    {
        unsigned Hw = enc.hwRegister(Reg);
        if (Hw >= 64)
            return;
        uint8_t Mask = DROVANE_MASK_WHOLE;
        if (enc.is64Bit && enc.isGeneral32(Reg))
            Mask = (Reg - Drovane::R0) % 2 == 0 ? DROVANE_MASK_LOW : DROVANE_MASK_HIGH;
        DrovaneAccessRef Ref = {uint8_t(T), uint8_t(S), uint8_t(I)};
        if (Role >= DROVANE_ROLE_SRC0) {
            read(T, S, uint8_t(Hw), Mask, Ref);
            return;
        }
        uint64_t Trailing = pTrailing(Slot, enc.tuples[T].slots.shape(S));
        if (pListHas(Trailing, DROVANE_MOD_H0))
            Mask = DROVANE_MASK_LOW;
        else if (pListHas(Trailing, DROVANE_MOD_H1))
            Mask = DROVANE_MASK_HIGH;
        auto &Writes = enc.blocks[T + 1 == tupleCount ? 0 : T + 1].writes;
        // Definitions of one instruction naming the same register and
        // component are one write, as the scheduler counts them (a message
        // whose two results share a register): one port, no conflict.
        for (DrovaneRegisterAccess &W : Writes)
            if (W.reg == Hw && W.mask == Mask && W.refs[0].tuple == Ref.tuple && W.refs[0].slot == Ref.slot &&
                W.refs.push_back(Ref))
                return;
        DrovaneRegisterAccess &A = Writes.emplace_back();
        A.reg = uint8_t(Hw);
        A.kind = DROVANE_ACCESS_WRITE;
        A.mask = Mask;
        A.refs.push_back(Ref);
    }
    // A read of a register and component the tuple reads already joins
    // that read.
    LLVM_ATTRIBUTE_ALWAYS_INLINE void read(unsigned T, unsigned S, uint8_t Hw, uint8_t Mask,
                                           const DrovaneAccessRef &Ref)
    {
        auto &Accesses = enc.blocks[T].accesses;
        for (DrovaneRegisterAccess &A : Accesses)
            if (A.reg == Hw && A.mask == Mask) {
                if (!A.refs.push_back(Ref)) {
                    // Cannot happen (see DrovaneAccessRefs); if it did, no
                    // reader may be left without its port.
                    enc.rank = pBlockRank(T);
                    enc.fail("Too many source registers in Tuple", int(T), int(S));
                }
                return;
            }
        DrovaneRegisterAccess &A = Accesses.emplace_back();
        A.reg = Hw;
        A.kind = DROVANE_ACCESS_READ;
        A.mask = Mask;
        A.refs.push_back(Ref);
    }
    void temporary(unsigned T, unsigned S, const DrovaneSlot &Slot, unsigned I, uint32_t Role);
    void noteField(unsigned T, unsigned S, const MCOperand &O, unsigned I, uint32_t Role, uint8_t Step);
    bool walkSlot(unsigned T, unsigned S);
};

bool RegisterPass::collect(unsigned T, unsigned S, const DrovaneSlot &Slot, unsigned I, uint32_t Role)
{
    const MessageType &M = message;
    const MCOperand &O = Slot.Operands[I];
    if (M.staging && S == M.slot && I == M.operand) {
        if (!O.isReg() || (drovane_is_null_register(O.getReg()) && Role == DROVANE_ROLE_DEST0)) {
            enc.rank = RankStaging;
            return enc.fail("Invalid staging register", int(T), int(S));
        }
        if (drovane_is_null_register(O.getReg()))
            return false;
        unsigned Hw = enc.hwRegister(O.getReg());
        if (Hw < 64 && M.type < 16) {
            enc.header = drovane_set_header_field_raw(0, enc.header, StagingField, Hw);
            return false;
        }
    }
    if (O.isReg() && !drovane_is_null_register(O.getReg()))
        access(T, S, Slot, I, Role, O.getReg());
    return false;
}

// Sources come before the trailing operand in the cursor's order.
void RegisterPass::temporary(unsigned T, unsigned S, const DrovaneSlot &Slot, unsigned I, uint32_t Role)
{
    if (enc.failedBy(RankTemporaries))
        return;
    const MCOperand &O = Slot.Operands[I];
    DrovaneTupleEncoding &E = enc.tuples[T];
    if (Role >= DROVANE_ROLE_SRC0 && Role < DROVANE_ROLE_MOD0 && O.isReg() &&
        drovane_is_temporary_register(O.getReg())) {
        unsigned K = O.getReg() - Drovane::T0;
        const Writer &W = writers[K];
        int Selection = -1;
        if (W.tuple >= 0 && W.tuple + 1 == int(T))
            Selection = W.slot == int(DROVANE_SLOT_FMA) ? DROVANE_SEL_PREV_FMA : DROVANE_SEL_PREV_ADD;
        else if (W.tuple == int(T) && W.slot == int(DROVANE_SLOT_FMA) && S == DROVANE_SLOT_ADD &&
                 drovane_opcodes_pairable(E.slots[DROVANE_SLOT_FMA].Opcode, Slot.Opcode))
            Selection = DROVANE_SEL_FMA_RESULT;
        if (Selection < 0 || E.setSource(S, I, unsigned(Selection))) {
            enc.rank = RankTemporaries;
            enc.fail("Invalid use of temporary t" + std::to_string(K), int(T), int(S));
        }
        return;
    }
    if (Role != DROVANE_ROLE_TRAILING || !O.isImm())
        return;
    unsigned W = unsigned(O.getImm() & 0xF);
    if (W == 0)
        return;
    if (W - 1 >= 8) {
        enc.rank = RankTemporaries;
        enc.fail("Invalid use of temporary: temporary number too high: t" + std::to_string(W - 1), int(T), int(S));
        return;
    }
    writers[W - 1] = {int(T), int(S)};
}

void RegisterPass::noteField(unsigned T, unsigned S, const MCOperand &O, unsigned I, uint32_t Role, uint8_t Step)
{
    if ((O.isReg() && drovane_is_null_register(O.getReg())) || (Step & DROVANE_STEP_FIELD) != 0) {
        fields.push_back({uint8_t(T), uint8_t(S), uint8_t(I)});
        fieldRoles.push_back(uint8_t(Role));
    }
}

// The slot's operands, once each where the shape's walks nest; true on a
// staging error.
bool RegisterPass::walkSlot(unsigned T, unsigned S)
{
    DrovaneTupleSlots &Slots = enc.tuples[T].slots;
    const DrovaneSlotShape &Shape = Slots.shape(S);
    const DrovaneSlot &Slot = Slots[S];
    if (Shape.desc == nullptr) {
        Slots.setKinds(S, 0);
        return false;
    }
    if (!Shape.nested) {
        Slots.noteKinds(S);
        if (drovane_each_operand(Shape, Slot, DROVANE_FILTER_DESTS_SRCS, [&](const DrovaneOperandCursor &C) {
                if (collect(T, S, Slot, C.index, C.role))
                    return true;
                const DrovaneSourceInfo *Info = Shape.source(C.role);
                noteField(T, S, Slot.Operands[C.index], C.index, C.role,
                          Info != nullptr && Info->Width != 0 ? DROVANE_STEP_FIELD : 0);
                return false;
            }))
            return true;
        drovane_each_operand(Shape, Slot, DROVANE_FILTER_ALL, [&](const DrovaneOperandCursor &C) {
            temporary(T, S, Slot, C.index, C.role);
            return false;
        });
        return false;
    }
    // The steps of `all`, each doing what the walks it belongs to would:
    // the kinds (as DrovaneTupleSlots::noteKinds), the destinations' and
    // sources' registers and fields, the temporaries.
    uint8_t Kinds = 0;
    unsigned Count = unsigned(Slot.Operands.size());
    unsigned Staging = stagingOperand(S);
    for (unsigned K = 0; K < Shape.all.length; ++K) {
        unsigned I = Shape.all.steps[K].index;
        if (I >= Count)
            continue;
        uint32_t Role = Shape.all.steps[K].role;
        const MCOperand &O = Slot.Operands[I];
        uint8_t Step = Shape.stepKinds[K];
        bool Listed = (Shape.in[K] & 1) != 0;
        if (Listed && I == Staging) {
            if (collect(T, S, Slot, I, Role))
                return true;
            Listed = false;
            noteField(T, S, O, I, Role, Step);
        }
        if (O.isReg()) {
            unsigned Reg = O.getReg();
            if (drovane_is_null_register(Reg)) {
                if ((Step & DROVANE_STEP_NULL_CHECK) != 0)
                    Kinds |= DROVANE_KIND_FIELD_OR_NULL;
                // A null destination other than the staging register
                // (met above) leaves the fields step nothing to do.
                if (Listed && (Step & DROVANE_STEP_SOURCE) != 0) {
                    fields.push_back({uint8_t(T), uint8_t(S), uint8_t(I)});
                    fieldRoles.push_back(uint8_t(Role));
                }
                Listed = false;
            } else {
                if ((Step & DROVANE_STEP_SOURCE) != 0 && drovane_is_temporary_register(Reg)) {
                    Kinds |= DROVANE_KIND_TEMPORARY;
                    temporary(T, S, Slot, I, Role);
                }
                if (Listed)
                    access(T, S, Slot, I, Role, Reg);
            }
        } else if (O.isImm() || O.isExpr()) {
            if ((Step & DROVANE_STEP_CONSTANT) != 0)
                Kinds |= DROVANE_KIND_CONSTANT;
            if ((Step & DROVANE_STEP_TRAILING) != 0 && O.isImm() && (O.getImm() & 0xF) != 0) {
                Kinds |= DROVANE_KIND_TEMPORARY;
                temporary(T, S, Slot, I, Role);
            }
        }
        if ((Step & DROVANE_STEP_FIELD) != 0) {
            Kinds |= DROVANE_KIND_FIELD_OR_NULL;
            if (Listed) {
                fields.push_back({uint8_t(T), uint8_t(S), uint8_t(I)});
                fieldRoles.push_back(uint8_t(Role));
            }
        }
    }
    Slots.setKinds(S, Kinds);
    return false;
}

} // namespace

bool drovane_check_clause_registers(DrovaneClauseEncoder &enc)
{
    unsigned N = enc.tupleCount();
    RegisterPass P{enc, N, {}, {}, {}, {}};
    for (DrovaneRegisterBlock &B : enc.blocks) {
        B.accesses.clear();
        B.writes.clear();
    }
    enc.blocks.resize(N);
    bool Failed = false;
    for (unsigned T = 0; T < N && !Failed; ++T) {
        P.message = pMessageType(enc.tuples[T]);
        Failed = P.walkSlot(T, DROVANE_SLOT_FMA) || P.walkSlot(T, DROVANE_SLOT_ADD);
        // Block T holds the previous tuple's writes and this one's reads.
        if (!Failed && T > 0 && !enc.failedBy(pBlockRank(T))) {
            enc.rank = pBlockRank(T);
            drovane_encode_tuple_registers(enc, T);
        }
    }
    if (!Failed && N > 0 && !enc.failedBy(pBlockRank(0))) {
        enc.rank = pBlockRank(0);
        drovane_encode_tuple_registers(enc, 0);
    }
    // Every error of the pass ranks before the fields'.
    for (size_t K = 0; K < P.fields.size() && !enc.failed; ++K)
        drovane_fill_operand_field(enc, P.fields[K].tuple, P.fields[K].slot, P.fields[K].operand, P.fieldRoles[K]);
    enc.rank = 0;
    return enc.failed;
}

bool drovane_check_tuple_registers(DrovaneClauseEncoder &enc, unsigned tuple)
{
    DrovaneRegisterBlock &Block = enc.blocks[tuple];
    auto &Accesses = Block.accesses;
    Accesses.append(Block.writes.begin(), Block.writes.end());
    Block.writes.clear();
    // The block is checked and ordered in place: its reads, then its
    // writes, each kept in the order given.
    auto IsRead = [](const DrovaneRegisterAccess &A) { return A.kind == DROVANE_ACCESS_READ; };
    if (!std::is_partitioned(Accesses.begin(), Accesses.end(), IsRead)) {
        SmallVector<DrovaneRegisterAccess, 8> Others;
        unsigned Kept = 0;
        for (DrovaneRegisterAccess &A : Accesses) {
            if (IsRead(A))
                Accesses[Kept++] = A;
            else
                Others.push_back(A);
        }
        std::copy(Others.begin(), Others.end(), Accesses.begin() + Kept);
    }
    unsigned Total = unsigned(Accesses.size());
    unsigned First = unsigned(std::partition_point(Accesses.begin(), Accesses.end(), IsRead) - Accesses.begin());
    unsigned NReads = 0;
    for (unsigned K = 0; K < First; ++K) {
        DrovaneRegisterAccess &A = Accesses[K];
        if (!enc.is64Bit && A.mask != DROVANE_MASK_WHOLE)
            return pFailAt(enc, "Cannot use operand read mask in 32-bit Clause", A);
        auto Same = std::find_if(Accesses.begin(), Accesses.begin() + NReads,
                                 [&](const DrovaneRegisterAccess &R) { return R.reg == A.reg && R.mask == A.mask; });
        if (Same != Accesses.begin() + NReads) {
            // Cannot overflow (see DrovaneAccessRefs); if it did, no reader
            // may be left without its port.
            if (!Same->refs.append(A.refs.begin(), A.refs.end()))
                return pFailAt(enc, "Too many source registers in Tuple", A);
            continue;
        }
        if (NReads == drovane_tuple_max_reg_reads())
            return pFailAt(enc, "Too many source registers in Tuple", A);
        if (NReads != K)
            Accesses[NReads] = A;
        ++NReads;
    }
    MutableArrayRef<DrovaneRegisterAccess> Reads(Accesses.data(), NReads);
    unsigned NWrites = 0;
    for (unsigned K = First; K < Total; ++K) {
        DrovaneRegisterAccess &A = Accesses[K];
        if (NWrites == 2)
            return pFailAt(enc, "Too many destination registers in Tuple", A);
        if (tuple == 0 && NWrites == 1)
            return enc.failClause("Too many destination registers in last Tuple: max 1");
        bool Exempt = llvm::any_of(A.refs, [&](const DrovaneAccessRef &R) {
            return R.tuple < enc.tupleCount() && pMessageType(enc.tuples[R.tuple]).staging;
        });
        if (!Exempt) {
            for (const DrovaneRegisterAccess &R : Reads)
                if (tuple != 0 && R.reg == A.reg && pMasksOverlap(A.mask, R.mask))
                    return pFailAt(enc, "Cannot read register from previous Tuple: use temporary", R);
            for (unsigned W = NReads; W < NReads + NWrites; ++W)
                if (Accesses[W].reg == A.reg && (Accesses[W].mask | A.mask) != (DROVANE_MASK_LOW | DROVANE_MASK_HIGH))
                    return pFailAt(enc, "Multiple destinations to the same register or register component", A);
        }
        if (NReads + NWrites != K)
            Accesses[NReads + NWrites] = A;
        ++NWrites;
    }
    Accesses.truncate(NReads + NWrites);
    MutableArrayRef<DrovaneRegisterAccess> Writes(Accesses.data() + NReads, NWrites);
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

// The selections the slot's sources read, packed for the order fields.
uint32_t pSourceSelections(const DrovaneTupleEncoding &E, unsigned slot)
{
    const DrovaneSlotShape &Shape = E.slots.shape(slot);
    uint32_t Packed = 0;
    for (unsigned K = 0; K < 6; ++K) {
        uint32_t P = Shape.index(DROVANE_ROLE_SRC0 + K);
        if (P != DROVANE_NO_OPERAND)
            Packed = drovane_pack_selection(Packed, K, E.currentSource(slot, P));
    }
    return Packed;
}

// The legal modifier encoding of the slot with the selections ORed in;
// 1 with the two source roles when an exchange is proposed, 2 when no legal
// encoding exists.
unsigned pLegalise(const DrovaneSlot &slot, unsigned partner, uint64_t current, uint32_t selections, uint64_t *encoding,
                   uint32_t *a, uint32_t *b)
{
    uint64_t Mask = 0;
    unsigned R = drovane_encode_slot_modifiers(encoding, slot.Opcode, slot.Operands, partner, selections, &Mask, a, b);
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
    unsigned C1 = E.currentSource(slot, P1), C2 = E.currentSource(slot, P2);
    // Whatever the two read (a constant, a temporary) moves with them; the
    // register ports are chosen again below when the block is redone.
    if (E.setSource(slot, P1, C2) || E.setSource(slot, P2, C1))
        return enc.fail("Invalid operand type", int(tuple), int(slot));
    // A null-register flag belongs to the operand, so it changes roles too.
    const uint64_t BitA = uint64_t(1) << drovane_null_reg_flag_bit(roleA);
    const uint64_t BitB = uint64_t(1) << drovane_null_reg_flag_bit(roleB);
    const uint64_t Word = E.slotEncoding(slot);
    E.setSlotEncoding(slot,
                      (Word & ~(BitA | BitB)) | ((Word & BitA) != 0 ? BitB : 0) | ((Word & BitB) != 0 ? BitA : 0));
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
        unsigned R = pLegalise(E.slots[S], Partner, E.slotEncoding(S), pSourceSelections(E, S), &Legal, &A, &B);
        if (R == 2)
            return enc.fail("Invalid combination of modifiers and source operands", int(tuple), int(S));
        if (R == 1) {
            if (drovane_exchange_sources(enc, tuple, S, A, B))
                return true;
            const DrovaneSlotShape &Shape = E.slots.shape(S);
            uint32_t P1 = Shape.index(A), P2 = Shape.index(B);
            DrovaneSlot Exchanged = drovane_slot_copy_swapping_modifiers(E.slots[S], A, B);
            std::swap(Exchanged.Operands[P1], Exchanged.Operands[P2]);
            // Of the first answer only the indicator carries over: its other
            // fields, the order field above all, described the sources
            // before the exchange.
            uint64_t Proposed = Legal & drovane_swap_indicator_mask(Opcode, A, B);
            uint64_t Again = 0;
            if (pLegalise(Exchanged, Partner, E.slotEncoding(S) | Proposed, pSourceSelections(E, S), &Again, &A, &B) !=
                0)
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
