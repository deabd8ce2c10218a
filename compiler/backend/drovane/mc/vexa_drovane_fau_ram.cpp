// The clause's constants and FAU-RAM selectors: which operand values become
// clause constants, how they merge, pair and order within the clause
// format's limits, and what each tuple's 8-bit selector and each operand's
// source selection become.

#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause_encoder.h"
#include "compiler/backend/drovane/mc/vexa_drovane_encoder_constants.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"

#include <llvm/ADT/STLExtras.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCInstrDesc.h>
#include <llvm/Support/Casting.h>

#include <utility>

using namespace llvm;

namespace {

using Owned = std::unique_ptr<DrovaneConstantRecord>;
using OwnedList = SmallVector<Owned, 2>;

// The header field that drovane_fill_operand_field sets to 0 when the operand named by the tuple's
// message type is a null register.
constexpr uint32_t StagingField = Drovane::HF_RAW_18_23;

// Pairs and expression keys never count, so a PC-relative expression over the constant 0 still
// takes up a clause constant.
bool pIsNumericZero(const DrovaneConstantRecord &R)
{
    return !R.isPair && !R.key.isExpr() && R.key.value == 0;
}

// The instruction reads zero through the zero source (selection 3 or 5).
// A split instruction that has no parts to be rewritten into (the stores
// of the split family) stands whole in one slot and is read by that slot's
// unit; without this its zeros are clause constants, and a 64-bit clause
// holds one per tuple, so a store of a 64-bit constant could not be
// encoded.
bool pReadsZeroSource(const DrovaneSlotShape &shape, unsigned slot, unsigned operand)
{
    const MCInstrDesc *Desc = shape.desc;
    if (Desc == nullptr)
        return false;
    const DrovaneSourceInfo *S = shape.source(shape.role(operand));
    // An operand without source information gets all flag bits set, so the flag tests below cannot
    // rule it out.
    unsigned Flags = S ? (S->ClassWord & 0xFFu) : 0xFFu;
    unsigned Unit = drovane_unit_class(Desc->getOpcode());
    // Class 3 is resolved by the slot the instruction stands in: class 1 in the FMA slot, class 2
    // otherwise.
    if (Unit == 3)
        Unit = slot == DROVANE_SLOT_FMA ? 1u : 2u;
    if (Unit == 1 && (Flags & 8u))
        return true;
    // Reached by class 1 operands without flag 8 and by class 2. These need both the instruction's
    // lowest TSFlags bit and the operand's 0x20 flag.
    return (Unit == 1 || Unit == 2) && (Desc->TSFlags & 1u) && (Flags & 0x20u);
}

// Maps a constant's number to the selector: 0 to 3 give 0x40, 0x50, 0x60 and 0x70, 4 gives 0x20
// and 5 gives 0x30. A larger number would also give 0x30, so pSelectors refuses it before calling.
uint32_t pConstantSelector(unsigned index)
{
    return index < 4 ? 0x40u | index << 4 : index == 4 ? 0x20u : 0x30u;
}

// A tuple has one selector. The first caller sets it and later callers must ask for the same
// value, otherwise the answer is true for a conflict. A tuple reading both u5 (0x85) and constant
// 0 (0x40) therefore fails.
bool pSetSelector(DrovaneClauseEncoder &enc, unsigned tuple, uint32_t value)
{
    uint32_t &Sel = enc.tuples[tuple].selector;
    if (Sel == DROVANE_SELECTOR_UNSET)
        Sel = value;
    return Sel != value;
}

// Gives every listed operand the same source selection and stops at the first one that refuses it.
// As in the other bool helpers that take the encoder, true means that an error was reported.
bool pSetSources(DrovaneClauseEncoder &enc, const DrovaneConstantUses &uses, unsigned value)
{
    for (const DrovaneConstantUse &U : uses)
        if (enc.tuples[U.tuple].setSource(U.slot, U.operand, value))
            return enc.fail("Invalid operand type", U.tuple, U.slot);
    return false;
}

const DrovaneConstantUses &pHighUses(const DrovaneConstantRecord &R)
{
    // A shared empty list, so a record that is not a pair can still answer with a reference.
    static const DrovaneConstantUses None;
    return R.isPair ? static_cast<const DrovaneConstantPairRecord &>(R).highUses : None;
}

template <typename F> void pForEachUse(const DrovaneConstantRecord &R, F f)
{
    for (const DrovaneConstantUse &U : R.uses)
        f(U);
    for (const DrovaneConstantUse &U : pHighUses(R))
        f(U);
}

// Points each tuple that reads the record at it. The pointers do not own anything; they stay good
// when enc.constants grows or is reordered, because the records live on the heap and only their
// owners move.
void pRefreshMap(DrovaneClauseEncoder &enc, DrovaneConstantRecord *R)
{
    pForEachUse(*R, [&](const DrovaneConstantUse &U) {
        if (U.tuple < enc.tupleConstant.size())
            enc.tupleConstant[U.tuple] = R;
    });
}

// A single PC-relative word of a pair always travels as the high word.
void pPrepare(DrovaneClauseEncoder &enc, DrovaneConstantRecord *R)
{
    if (R->movePcRelHigh())
        pRefreshMap(enc, R);
}

// The records change places but the numbers stay with the positions: swapping X (number 0) and Y
// (number 1) leaves Y first with number 0. The tuple map needs no update, as it points at records
// and not at positions.
void pSwap(DrovaneClauseEncoder &enc, unsigned a, unsigned b)
{
    std::swap(enc.constants[a], enc.constants[b]);
    std::swap(enc.constants[a]->ecn, enc.constants[b]->ecn);
}

// Padding with no uses: one whole word in a 64-bit clause, two 32-bit halves in a 32-bit one.
Owned pZero(bool is64Bit)
{
    if (is64Bit)
        return std::make_unique<DrovaneConstantRecord>(DrovaneConstantKey::number(0));
    return std::make_unique<DrovaneConstantPairRecord>(DrovaneConstantKey::number(0), DrovaneConstantKey::number(0));
}

// Step 3: the constants of every operand without an immediate field, in
// operand order, each with its one use; FAU symbols set the selector.
bool pCollect(DrovaneClauseEncoder &enc, SmallVectorImpl<Owned> &out)
{
    return drovane_each_slot_operand(
        enc, DROVANE_FILTER_SRCS,
        [&](unsigned T, unsigned S, const DrovaneSlot &Slot, const DrovaneOperandCursor &C) {
            DrovaneTupleEncoding &E = enc.tuples[T];
            const MCOperand &O = Slot.Operands[C.index];
            const DrovaneSourceInfo *Info = E.slots.shape(S).source(C.role);
            // Registers are not constants, and an operand with an immediate field is written by
            // drovane_fill_operand_field. An operand without source information is still
            // collected.
            if ((!O.isImm() && !O.isExpr()) || (Info != nullptr && Info->Width != 0))
                return false;
            // Key is what the record is merged and laid out by. Own stays with the use and keeps
            // the operand's original expression even when Key was folded to a number.
            DrovaneConstantKey Key, Own;
            if (O.isImm()) {
                uint64_t V = uint64_t(O.getImm());
                // A 32-bit clause keeps only the low half, so -1 becomes 0xFFFFFFFF and merges
                // with an operand written that way.
                Key = Own = DrovaneConstantKey::number(enc.is64Bit ? V : V & 0xFFFFFFFFu);
            } else {
                const auto *X = dyn_cast<DrovaneMCExpr>(O.getExpr());
                // Wraps a plain expression, so that the code below has one expression type to deal
                // with.
                if (X == nullptr)
                    X = DrovaneMCExpr::create(O.getExpr(), DROVANE_LANE_NONE, DROVANE_EXPR_PLAIN, enc.context);
                bool Upper = false;
                unsigned Code = 0;
                if (drovane_operand_fau_source(*X, &Upper, &Code)) {
                    if (enc.is64Bit && X->getLane() == DROVANE_LANE_W1)
                        return enc.fail("Cannot use .w0/.w1 modifiers on special symbols in clause 64", int(T), int(S));
                    // The FAU source occupies the tuple's only selector, so it conflicts with a
                    // different FAU source in the same tuple here, and with a constant later in
                    // pSelectors.
                    if (pSetSelector(enc, T, Code & 0x7FFFFFFFu))
                        return enc.fail("Conflict in FAU-RAM encoding", int(T), int(S));
                    if (E.setSource(S, C.index, Upper ? DROVANE_SEL_FAU_HIGH : DROVANE_SEL_FAU_LOW))
                        return enc.fail("Invalid operand type", int(T), int(S));
                    // No record is made: a FAU source takes no space among the clause's constants.
                    return false;
                }
                const auto *Inner = dyn_cast<MCConstantExpr>(X->getInner());
                // Constant expressions are folded to numbers so that they can merge with
                // immediates. The PC-relative kinds stay expressions, because their final value is
                // not the constant alone.
                if (Inner != nullptr && X->getKind() != DROVANE_EXPR_PCREL && X->getKind() != DROVANE_EXPR_PCREL_HI) {
                    uint64_t V = uint64_t(Inner->getValue());
                    // For 0x1122334455667788, lane W0 gives 0x55667788 and W1 gives 0x11223344.
                    // Without a lane, a 32-bit clause takes the low half and a 64-bit clause the
                    // whole value.
                    if (X->getLane() == DROVANE_LANE_W0 || (X->getLane() == DROVANE_LANE_NONE && !enc.is64Bit))
                        V &= 0xFFFFFFFFu;
                    else if (X->getLane() == DROVANE_LANE_W1)
                        V >>= 32;
                    Key = DrovaneConstantKey::number(V);
                } else {
                    Key = DrovaneConstantKey::expression(X);
                }
                Own = DrovaneConstantKey::expression(X);
            }
            auto R = std::make_unique<DrovaneConstantRecord>(Key);
            R->uses.push_back({uint8_t(T), uint8_t(S), uint8_t(C.index), Own});
            out.push_back(std::move(R));
            return false;
        },
        DROVANE_KIND_CONSTANT);
}

// Later entries of the list equal to an earlier one join it.
void pMerge(SmallVectorImpl<Owned> &list, bool ignoreLowBits)
{
    for (size_t I = 0; I < list.size(); ++I)
        for (size_t J = I + 1; J < list.size();) {
            const DrovaneConstantKey &A = list[I]->key, &B = list[J]->key;
            bool Same = ignoreLowBits ? drovane_key_equal(drovane_key_masked(A), drovane_key_masked(B))
                                      : drovane_key_equal(A, B);
            if (Same) {
                list[I]->mergeFrom(*list[J]);
                // J stays where it is, because the erase has moved the next record into its place.
                list.erase(list.begin() + J);
            } else {
                ++J;
            }
        }
}

// Step 7's PC-relative pairing rule for one tuple's list.
bool pPairsPcRel(const OwnedList &list)
{
    // Only a list of exactly two is tested. Longer lists pass here and are refused later by
    // drovane_layout_clause_constants.
    if (list.size() != 2)
        return true;
    // Tries both orders. If either record is a PC-relative high word, the other must be the
    // PC-relative low word of an equal inner expression, so two high words fail.
    for (unsigned K = 0; K < 2; ++K) {
        const DrovaneMCExpr *A = list[K]->key.getExpr(), *B = list[1 - K]->key.getExpr();
        if (A == nullptr || A->getKind() != DROVANE_EXPR_PCREL_HI)
            continue;
        if (B == nullptr || B->getKind() != DROVANE_EXPR_PCREL ||
            !drovane_mcexpr_tree_equal(A->getInner(), B->getInner()))
            return false;
    }
    return true;
}

// Turns the tuples' 32-bit records into the clause's pair records. All tests that can return early
// run before ownership is released, so no early return leaves raw records behind.
bool pPair32(DrovaneClauseEncoder &enc, SmallVectorImpl<OwnedList> &lists)
{
    SmallVector<DrovaneTupleRecordList, 8> Raw;
    for (unsigned T = 0; T < lists.size(); ++T) {
        OwnedList &L = lists[T];
        // A high word read on its own still needs its low partner, or the layout could not place
        // them as one address. The partner goes in front and has no uses.
        if (L.size() == 1 && drovane_key_is_variant(L[0]->key, DROVANE_EXPR_PCREL_HI)) {
            const DrovaneMCExpr *High = L[0]->key.getExpr();
            // The low word: lane 1, kind 2 (create would fold the lane into the kind).
            const DrovaneMCExpr *Low = DrovaneMCExpr::cloneAsPcRel(
                *DrovaneMCExpr::create(High->getInner(), DROVANE_LANE_W0, DROVANE_EXPR_PLAIN1, enc.context),
                enc.context);
            L.insert(L.begin(), std::make_unique<DrovaneConstantRecord>(DrovaneConstantKey::expression(Low)));
        }
        if (!pPairsPcRel(L))
            return enc.fail("Cannot pair the constants of Tuple in 32-bit Clause", int(T), DROVANE_SLOT_ADD);
    }
    // The layout deletes the records it places and works on raw pointers, so the owners must let
    // go first.
    for (OwnedList &L : lists) {
        Raw.emplace_back();
        for (Owned &R : L)
            Raw.back().push_back(R.release());
        L.clear();
    }
    SmallVector<DrovaneConstantRecord *, 8> Pairs;
    bool Ok = drovane_layout_clause_constants(Raw, enc.context.getTargetTriple(), Pairs);
    // The new pair records belong to the caller, and enc.constants takes them over at once.
    for (DrovaneConstantRecord *P : Pairs)
        enc.constants.emplace_back(P);
    int FailedTuple = -1;
    // Entries that are still filled were not taken by the layout, so their records are deleted
    // here. The first such tuple is the one the error names; if there is none, the last tuple is
    // named.
    for (unsigned T = 0; T < Raw.size(); ++T) {
        if (!Raw[T].empty() && FailedTuple < 0)
            FailedTuple = int(T);
        for (DrovaneConstantRecord *R : Raw[T])
            delete R;
    }
    if (!Ok)
        return enc.fail("Cannot pair the constants of Tuple in 32-bit Clause",
                        FailedTuple >= 0 ? FailedTuple : int(enc.tupleCount()) - 1, DROVANE_SLOT_ADD);
    return false;
}

// Tells whether A may stand before B. For two plain constants the top four bits decide, modulo 16:
// A = 2 and B = 5 give 13, which is valid, while the reverse gives 3, which is not. Differences of
// d and 16 - d cannot both lie in 1 to 7, so swapping two plain constants always repairs a refused
// order.
bool pPairValid(const DrovaneConstantRecord &A, const DrovaneConstantRecord &B)
{
    unsigned a = A.pcRelClass(), b = B.pcRelClass();
    if (a == 0 && b == 0) {
        unsigned D = unsigned(A.readTopBits(4) - B.readTopBits(4)) & 15u;
        return D == 0 || D >= 8;
    }
    // Each row is A's class, then B's. A plain constant in front of a PC-relative one has no row,
    // while the reverse order has one for every class listed.
    static const unsigned Valid[][2] = {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 2}, {3, 0}, {3, 2}};
    return llvm::any_of(Valid, [&](const unsigned *V) { return V[0] == a && V[1] == b; });
}

// Steps 9 to 12: capacity, numbering and padding, the embedded slot, the
// pair order.
bool pPlace(DrovaneClauseEncoder &enc)
{
    unsigned N = enc.tupleCount();
    // With a spare half word, constant 0 is embedded there and the remaining constants go in
    // pairs, one pair to a clause word. E is therefore also the index at which the pairs start.
    int E = drovane_clause_has_spare_half_word(N) ? 1 : 0;
    int Words = int(drovane_clause_words_for_tuples(N));
    int Max = int(drovane_clause_max_words());
    int NC = int(enc.constants.size());
    // Signed arithmetic matters: with a spare half and no constants, NC - E is -1 and must add no
    // words. With NC = 4 and E = 1, three constants round up to two words.
    if (Words + (NC - E > 0 ? (NC - E + 1) / 2 : 0) > Max)
        return enc.failClause("Too many constants in Clause");
    for (int I = 0; I < NC; ++I)
        enc.constants[I]->ecn = uint32_t(I);
    // Pads so that whole pairs follow the embedded constant. The test is against 0 because -1 % 2
    // is -1: a clause with a spare half but no constants still gets one zero to fill it.
    if ((NC - E) % 2 != 0) {
        enc.constants.push_back(pZero(enc.is64Bit));
        enc.constants.back()->ecn = uint32_t(NC++);
    }
    unsigned Format = drovane_clause_layout_code(N);
    if (E && NC > 0) {
        pPrepare(enc, enc.constants[0].get());
        // In these two formats the embedded constant must not be PC-relative, so the first one
        // that is not takes its place. The padding zero added above may serve.
        if ((Format == 6 || Format == 11) && enc.constants[0]->isPcRel()) {
            int J = 1;
            while (J < NC && enc.constants[J]->isPcRel())
                ++J;
            if (J < NC) {
                pSwap(enc, 0, unsigned(J));
            } else {
                // Every constant is PC-relative, so a new zero has to take the embedded place. The
                // displaced constant and a second zero then form one more pair, and the clause
                // needs room for that.
                if (int(N) < NC + 1 || Words + (NC + 1) / 2 > Max)
                    return enc.failClause("Too many constants requiring PC-relative modification in clause");
                Owned First = std::move(enc.constants[0]);
                // NC is still the old count here, which is the index the displaced constant gets
                // when it is appended.
                First->ecn = uint32_t(NC);
                enc.constants[0] = pZero(enc.is64Bit);
                enc.constants.push_back(std::move(First));
                enc.constants.push_back(pZero(enc.is64Bit));
                enc.constants.back()->ecn = uint32_t(NC + 1);
                NC += 2;
            }
        }
    }
    for (int I = E; I + 1 < NC; I += 2) {
        DrovaneConstantRecord *A = enc.constants[I].get(), *B = enc.constants[I + 1].get();
        // Both records are prepared before the test, because pPairValid reads their PC-relative
        // class and top bits.
        pPrepare(enc, A);
        pPrepare(enc, B);
        if (pPairValid(*A, *B))
            continue;
        // A partner that is read can only change places. One without uses is padding, so its
        // content may be adapted: if A's top bits are 3, a zero partner gives a difference of 3
        // and is refused, and copying the 3 brings the difference to 0.
        if (B->hasUses())
            pSwap(enc, unsigned(I), unsigned(I + 1));
        else if (A->isPcRel())
            B->makePcRel(enc.context);
        else
            B->writeTopBits(A->readTopBits(4), 4);
    }
    return false;
}

// Steps 13 to 15: the selections and selectors of the constants' uses and
// of the zero readers.
bool pSelectors(DrovaneClauseEncoder &enc)
{
    for (const Owned &R : enc.constants) {
        if (R->isPair && pSetSources(enc, pHighUses(*R), DROVANE_SEL_FAU_HIGH))
            return true;
        if (pSetSources(enc, R->uses, DROVANE_SEL_FAU_LOW))
            return true;
        // The lambda cannot return from this function, so the flag carries the first error out and
        // silences the remaining uses.
        bool Failed = false;
        pForEachUse(*R, [&](const DrovaneConstantUse &U) {
            if (Failed)
                return;
            // Tested per use, so padding that nobody reads may have a higher number without
            // causing an error.
            if (R->ecn > 5)
                Failed = enc.failClause("Too many constants in Clause");
            else if (pSetSelector(enc, U.tuple, pConstantSelector(R->ecn)))
                Failed = enc.fail("Conflict in FAU-RAM encoding", U.tuple, U.slot);
        });
        if (Failed)
            return true;
    }
    // These zeros set a source selection but no selector, which leaves the tuple free to read a
    // constant or FAU source as well. Refused starts as true, so a use for which no selection is
    // tried is reported.
    for (const DrovaneConstantUse &U : enc.zeroSourceUses.uses) {
        DrovaneTupleEncoding &E = enc.tuples[U.tuple];
        bool Refused = true;
        if (U.slot == DROVANE_SLOT_FMA)
            Refused = E.setSource(U.slot, U.operand, DROVANE_SEL_FMA_RESULT) &&
                      (!enc.is64Bit || E.setSource(U.slot, U.operand, DROVANE_SEL_FAU_HIGH));
        else if (enc.is64Bit)
            Refused = E.setSource(U.slot, U.operand, DROVANE_SEL_FAU_HIGH);
        if (Refused)
            return enc.fail("Invalid operand type", U.tuple, U.slot);
    }
    // Tuples whose only constant is zero read it through selector 0 and use no clause word. In a
    // 32-bit clause either half will do, so the high one is tried when the low one is refused.
    for (const DrovaneConstantUse &U : enc.zeroConstantUses.uses) {
        DrovaneTupleEncoding &E = enc.tuples[U.tuple];
        if (E.setSource(U.slot, U.operand, DROVANE_SEL_FAU_LOW) &&
            (enc.is64Bit || E.setSource(U.slot, U.operand, DROVANE_SEL_FAU_HIGH)))
            return enc.fail("Invalid operand type", U.tuple, U.slot);
        // Conflicts when the same tuple also reads a FAU source, which has already set the
        // selector in pCollect.
        if (pSetSelector(enc, U.tuple, 0))
            return enc.fail("Conflict in FAU-RAM encoding", U.tuple, U.slot);
    }
    return false;
}

} // namespace

// Steps 1 and 2: null-register sources and inline immediate fields.
bool drovane_fill_operand_field(DrovaneClauseEncoder &enc, unsigned tuple, unsigned slot, unsigned operand,
                                uint32_t role)
{
    DrovaneTupleEncoding &E = enc.tuples[tuple];
    const MCOperand &O = E.slots[slot].Operands[operand];
    bool Source = role >= DROVANE_ROLE_SRC0 && role < DROVANE_ROLE_MOD0;
    if (O.isReg() && drovane_is_null_register(O.getReg())) {
        uint16_t M = E.messageType;
        // Bit 7 marks a message type in use, bits 5-6 name its slot and bits 8-9 its operand. For
        // 0x1A3 that is slot 1, operand 1, with a low field of 3. That operand is cleared in the
        // clause header and gets no source selection.
        if ((M & 0x80u) && (M & 0x1Fu) <= 15 && ((M >> 5) & 3u) == slot && ((M >> 8) & 3u) == operand)
            enc.header = drovane_set_header_field_raw(0, enc.header, StagingField, 0);
        else if (Source && !E.setSource(slot, operand,
                                        slot == DROVANE_SLOT_FMA ? DROVANE_SEL_FMA_RESULT
                                        : enc.is64Bit            ? DROVANE_SEL_FAU_HIGH
                                                                 : DROVANE_SEL_FAU_LOW))
            // The source now reads nothing: its flag tells the instruction
            // checks that the null register is meant. A source that refuses
            // the selection stays unflagged, and those checks refuse it.
            E.setSlotEncoding(slot, E.slotEncoding(slot) | uint64_t(1) << drovane_null_reg_flag_bit(role));
    }
    const DrovaneSourceInfo *Info = Source ? E.slots.shape(slot).source(role) : nullptr;
    if (Info == nullptr || Info->Width == 0)
        return false;
    if (!O.isImm())
        return enc.fail("Operand must be a simple immediate constant", int(tuple), int(slot));
    uint32_t V = uint32_t(O.getImm());
    // The bounds are inclusive, the upper one being the low byte of Mask. A negative immediate
    // turns into a large unsigned value and is refused as well.
    if (V < Info->Value || V > (Info->Mask & 0xFFu))
        return enc.fail("Constant out of range", int(tuple), int(slot));
    // The width test avoids shifting a 32-bit one by 32 or more, which is undefined.
    uint64_t FieldMask = Info->Width >= 32 ? 0xFFFFFFFFu : (1u << Info->Width) - 1;
    // Two bit positions are packed into one value, a byte each. The field is written at both, and
    // a byte of 64 or more means there is no such position. A 3-bit field at position 6 replaces
    // bits 6 to 8.
    uint16_t Positions = E.slots.shape(slot).fieldPositions(role);
    uint64_t Word = E.slotEncoding(slot);
    for (unsigned P : {unsigned(Positions & 0xFF), unsigned(Positions >> 8)})
        if (P < 64)
            Word = (Word & ~(FieldMask << P)) | (V & FieldMask) << P;
    E.setSlotEncoding(slot, Word);
    return false;
}

// Runs collection, zero removal, merging, pairing, placement and selection in that order, and
// stops with true at the first reported error. Each collected record has exactly one use until the
// merging starts.
bool drovane_assign_clause_constants(DrovaneClauseEncoder &enc)
{
    SmallVector<Owned, 16> Collected;
    if (pCollect(enc, Collected))
        return true;
    // Most clauses have no constants: the lists, the merging and the
    // pairing would all come out empty, so only the padding and the zero
    // readers' selections are left to do.
    if (Collected.empty())
        return pPlace(enc) || pSelectors(enc);

    // Per-tuple lists; zeros the instruction can read through the zero
    // source use no constant.
    SmallVector<OwnedList, 8> Lists;
    Lists.resize(enc.tupleCount());
    for (Owned &R : Collected) {
        const DrovaneConstantUse &U = R->uses.front();
        // Must come before merging, since whether the zero source can be read depends on the
        // single operand, and a merged record may serve several.
        if (pIsNumericZero(*R) && pReadsZeroSource(enc.tuples[U.tuple].slots.shape(U.slot), U.slot, U.operand)) {
            enc.zeroSourceUses.mergeFrom(*R);
            continue;
        }
        Lists[U.tuple].push_back(std::move(R));
    }
    for (OwnedList &L : Lists) {
        pMerge(L, false);
        // Merging first makes a zero read twice count as one. A zero beside another constant, as
        // in {0, 7}, keeps its record, because the tuple's one selector must reach both values.
        if (L.size() == 1 && pIsNumericZero(*L[0])) {
            enc.zeroConstantUses.mergeFrom(*L[0]);
            L.clear();
        }
    }

    if (enc.is64Bit) {
        // With one selector per tuple and one value per word, a second distinct constant in a
        // 64-bit clause could never be read.
        for (OwnedList &L : Lists) {
            if (L.size() >= 2) {
                const DrovaneConstantUse &U = L[1]->uses.front();
                return enc.fail("Too many constants in Tuple: max 1 in 64-bit Clause", U.tuple, U.slot);
            }
            for (Owned &R : L)
                enc.constants.push_back(std::move(R));
        }
        // Tuples with matching constants now share one word across the clause. In a 32-bit clause
        // the sharing happens in the layout called by pPair32.
        pMerge(enc.constants, true);
    } else if (pPair32(enc, Lists)) {
        return true;
    }

    // The map is filled only after merging and pairing, because both destroy records that it would
    // otherwise still point to.
    for (const Owned &R : enc.constants)
        pRefreshMap(enc, R.get());
    return pPlace(enc) || pSelectors(enc);
}

// Changes the key in place and returns its new expression. A number is wrapped in a constant
// expression first, a key that is already PC-relative is left alone, and null comes back only for
// an expression key without an expression. The new nodes are created in ctx.
const DrovaneMCExpr *drovane_make_pc_relative(DrovaneConstantKey &key, MCContext &ctx)
{
    if (!key.isExpr()) {
        const MCExpr *Value = MCConstantExpr::create(static_cast<int64_t>(key.value), ctx);
        key = DrovaneConstantKey::expression(DrovaneMCExpr::create(Value, DROVANE_LANE_NONE, DROVANE_EXPR_PCREL, ctx));
    } else if (!drovane_key_is_pcrel(key) && key.getExpr() != nullptr) {
        key = DrovaneConstantKey::expression(DrovaneMCExpr::cloneAsPcRel(*key.getExpr(), ctx));
    }
    return key.getExpr();
}
