// Modifier names, families, per-role lists, encodings and the legaliser.

#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"

#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/SelectionDAGNodes.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/MCInstrDesc.h>

#include <algorithm>
#include <memory>

using namespace llvm;

namespace {

// Translates modifiers between names, packed lists and bit fields of a 64-bit encoding, and
// decides whether a combination is legal. A DrovaneSrcModRef names an opcode and a role; pTables
// resolves it to the role's slots (family and bit position) and accepted identifiers, and the
// family supplies the field value. Encoding writes the ordinary, order and pairing fields of the
// roles first and the derived fields last, because their conditions read bits already written. The
// legaliser runs the same derivation over trial encodings. The tables are constant; the mutable
// state shared between calls is a per-thread memo of recent encodings.
unsigned pListCount(uint64_t List)
{
    // The nibble can say up to 15, but bytes 1-7 hold at most seven identifiers. The cap keeps the
    // shift in pListId at 56 or less.
    unsigned N = (List >> 4) & 0xF;
    return N > 7 ? 7 : N;
}

unsigned pListId(uint64_t List, unsigned K)
{
    // In 0x050320 byte 0 gives a count of 2, K = 0 reads 3 and K = 1 reads 5.
    return (List >> (8 * (K + 1))) & 0xFF;
}

bool pHasValue(const DrovaneModFamily &F, unsigned Id)
{
    // A miss yields the index one past the family's last value, so an index below that end means
    // the family has the identifier.
    return drovane_family_value_index(F, Id) < unsigned(F.FirstValue) + F.ValueCount;
}

uint64_t pWidthMask(const DrovaneModFamily &F)
{
    // Shifting a 64-bit value by 64 is undefined, so a full-width family gets its mask directly. A
    // width of 3 gives 7.
    return F.Width >= 64 ? ~uint64_t(0) : (uint64_t(1) << F.Width) - 1;
}

// Replaces one field and keeps all other bits; value bits beyond the width are dropped. With width
// 2, position 4 and value 5 the mask is 0x30, 5 is cut to 1, and the field becomes 0x10.
uint64_t pPut(uint64_t Encoding, const DrovaneModFamily &F, unsigned Position, uint64_t Value)
{
    uint64_t M = drovane_field_mask(F, Position);
    return (Encoding & ~M) | ((Value & pWidthMask(F)) << Position & M);
}

uint64_t pGet(uint64_t Encoding, const DrovaneModFamily &F, unsigned Position)
{
    // A position outside the word reads as 0 instead of shifting too far.
    return Position < 64 ? (Encoding >> Position) & pWidthMask(F) : 0;
}

// The role's table columns, all zero outside 9-15 or the opcode range.
struct RoleTables {
    // The starts are indices into the slot and accepted tables shared by all opcodes. Mask is a
    // row number in the role-mask table, not the mask itself.
    unsigned SlotStart = 0, SlotCount = 0, AcceptedStart = 0, AcceptedCount = 0, Mask = 0;
    bool Any = false;
};

// A custom reference takes its columns from the DrovaneOpcodeInfo it points to, any other from the
// per-opcode entry. When neither exists the result is all zero, so the callers' loops simply run
// no times.
RoleTables pTables(const DrovaneSrcModRef &Ref)
{
    RoleTables T;
    if (Ref.Role < DROVANE_ROLE_MOD0 || Ref.Role > DROVANE_ROLE_TRAILING)
        return T;
    unsigned K = Ref.Role - DROVANE_ROLE_MOD0;
    if (Ref.Custom) {
        if (Ref.Info == nullptr)
            return T;
        T = {Ref.Info->SlotStart[K],     Ref.Info->SlotCount[K], Ref.Info->AcceptedStart[K],
             Ref.Info->AcceptedCount[K], Ref.Info->RoleMask[K],  true};
    } else {
        const DrovaneInstrTableEntry *E = drovane_instr_table_entry(Ref.Opcode);
        if (E == nullptr)
            return T;
        T = {E->SlotStart[K], E->SlotCount[K], E->AcceptedStart[K], E->AcceptedCount[K], E->RoleMask[K], true};
    }
    // Lists that would run past their tables are read as empty.
    if (T.SlotStart + T.SlotCount > DROVANE_MOD_SLOTS)
        T.SlotCount = 0;
    // A list may end exactly at the table's end: start 4190 with 10 entries reaches 4200 and is
    // kept, with 11 it is read as empty.
    if (T.AcceptedStart + T.AcceptedCount > DROVANE_MOD_ACCEPTED)
        T.AcceptedCount = 0;
    return T;
}

const DrovaneModSlot *pSlots()
{
    // Row 0 serves as the base of an array, so the rows have to lie next to each other in index
    // order.
    return drovane_mod_slot_row(0);
}

const DrovaneModAccepted *pAccepted()
{
    return drovane_mod_accepted_row(0);
}

// The role's slots and their count.
const DrovaneModSlot *pSlotList(const DrovaneSrcModRef &Ref, unsigned *Count)
{
    RoleTables T = pTables(Ref);
    *Count = T.SlotCount;
    return pSlots() + T.SlotStart;
}

} // namespace

// Binary search over the name rows, which works because identifiers are numbered from 1 in the
// byte order of their names. The match is exact and case-sensitive, and 0 is free to mean that no
// modifier has the name.
unsigned drovane_modifier_by_name(const char *text, size_t length)
{
    if (text == nullptr || length == 0)
        return 0;
    StringRef Key(text, length);
    // Starting at 1 keeps the unsigned bounds from wrapping: the lowest Mid is 1, which takes Hi
    // to 0 and ends the loop.
    unsigned Lo = 1, Hi = DROVANE_MODIFIER_NAMES;
    while (Lo <= Hi) {
        unsigned Mid = (Lo + Hi) / 2;
        int C = StringRef(drovane_modifier_name_row(static_cast<uint8_t>(Mid))->Name).compare(Key);
        if (C == 0)
            return Mid;
        if (C < 0)
            Lo = Mid + 1;
        else
            Hi = Mid - 1;
    }
    return 0;
}

// Splits at the dots and keeps the longest tail of known modifiers. A part that is not a modifier
// moves the end of the base past itself and discards what was collected. If x and y are modifiers
// and B is not, "A.x.B.y" gives base "A.x.B" and the identifier of y.
void drovane_split_modified_name(StringRef text, StringRef *base, SmallVectorImpl<unsigned> &ids)
{
    ids.clear();
    size_t Start = 0;
    bool First = true;
    *base = text;
    while (true) {
        size_t Dot = text.find('.', Start);
        StringRef Part = text.slice(Start, Dot);
        // The first part is never looked up, so a name that equals a modifier's still becomes the
        // base.
        unsigned Id = First ? 0 : drovane_modifier_by_name(Part.data(), Part.size());
        if (Id == 0) {
            *base = text.slice(0, Dot);
            ids.clear();
        } else if (std::find(ids.begin(), ids.end(), Id) == ids.end()) {
            // Repeated modifiers are recorded once, in the order of their first appearance.
            ids.push_back(Id);
        }
        First = false;
        if (Dot == StringRef::npos)
            break;
        Start = Dot + 1;
    }
}

// Returns the 1-based place of the first identifier that belongs to the family. A miss returns the
// count plus 1, so callers must compare the answer with the count: in a list of two, 3 means not
// found.
unsigned drovane_modlist_find(uint64_t list, unsigned family)
{
    unsigned N = pListCount(list);
    // Tested first because drovane_family would quietly answer an unknown number with the
    // not-accepted family.
    if (family >= DROVANE_MOD_FAMILIES)
        return 1 + N;
    const DrovaneModFamily &F = drovane_family(family);
    for (unsigned K = 0; K < N; ++K) {
        unsigned Id = pListId(list, K);
        if (Id != 0 && pHasValue(F, Id))
            return K + 1;
    }
    return 1 + N;
}

unsigned drovane_modlist_get(uint64_t list, unsigned family)
{
    unsigned B = drovane_modlist_find(list, family);
    return B <= pListCount(list) ? pListId(list, B - 1) : 0;
}

// Packs identifiers behind a count: 3 and 5 give 0x300 + 0x50000 + 0x20 = 0x050320. Identifiers
// are cut to 8 bits, those after the seventh are dropped, and a zero still takes a place and is
// counted.
uint64_t drovane_modlist_make(ArrayRef<unsigned> ids)
{
    uint64_t L = 0;
    unsigned N = 0;
    for (unsigned Id : ids)
        if (N < 7)
            L |= uint64_t(Id & 0xFF) << (8 * ++N);
    return L | (uint64_t(N) << 4);
}

// Gives a usable reference for any number, with the not-accepted family standing in for unknown
// ones. That row must exist, since it is dereferenced without a test.
const DrovaneModFamily &drovane_family(unsigned family)
{
    const DrovaneModFamily *F = drovane_mod_family_row(static_cast<uint16_t>(family));
    return F ? *F : *drovane_mod_family_row(DROVANE_FAMILY_NOT_ACCEPTED);
}

unsigned drovane_family_index(const DrovaneModFamily &family)
{
    return family.Index;
}

// The result indexes the whole value table, not the family's part of it. A miss returns End, which
// is not a value of this family.
unsigned drovane_family_value_index(const DrovaneModFamily &family, unsigned id)
{
    unsigned End = unsigned(family.FirstValue) + family.ValueCount;
    for (unsigned I = family.FirstValue; I < End; ++I) {
        const DrovaneModValue *V = drovane_mod_value_row(static_cast<uint16_t>(I));
        if (V != nullptr && V->Id == id)
            return I;
    }
    return End;
}

unsigned drovane_family_encoding(const DrovaneModFamily &family, unsigned id)
{
    const DrovaneModValue *V = drovane_mod_value_row(static_cast<uint16_t>(drovane_family_value_index(family, id)));
    return V != nullptr && V->Id == id ? V->Encoding : 0u;
}

// Inverse of the encoding lookup, by binary search, so a family's values must be stored in
// ascending order of encoding. If several share an encoding the first one is returned; 0 means
// none has it.
unsigned drovane_family_value_by_encoding(const DrovaneModFamily &family, unsigned encoding)
{
    if (family.ValueCount == 0)
        return 0;
    const DrovaneModValue *First = drovane_mod_value_row(family.FirstValue);
    const DrovaneModValue *End = First + family.ValueCount;
    const DrovaneModValue *It = std::lower_bound(
        First, End, encoding, [](const DrovaneModValue &V, unsigned E) { return unsigned(V.Encoding) < E; });
    return It != End && It->Encoding == encoding ? It->Id : 0u;
}

unsigned drovane_modfamily_default(unsigned, unsigned family)
{
    const DrovaneModFamily &F = drovane_family(family);
    if (F.Default == 255)
        return 0;
    // Default is a field value rather than an identifier, so it has to be translated back. The
    // answer is also 0 if no value of the family has that encoding.
    return drovane_family_value_by_encoding(F, F.Default);
}

// Packs a condition as mask in the low half and expected value in the high half. Mask 6 with value
// 4 gives 0x00040006, which holds when bit 2 is set and bit 1 clear. The fallback has mask 0 and
// value 0xFFFF, and a word masked to 0 can't equal that.
uint32_t drovane_condition(unsigned id)
{
    const DrovaneModCondition *C = drovane_mod_condition_row(static_cast<uint16_t>(id));
    // An identifier that names no condition never holds.
    return C ? uint32_t(C->Mask) | (uint32_t(C->Value) << 16) : 0xFFFF0000u;
}

bool drovane_family_has_opcode(const DrovaneModFamily &family, unsigned opcode)
{
    // Pairing ranges are looked up for family indices 0-7. Without this test the cast to 8 bits
    // would turn family 256 into family 0.
    if (family.Index > 7)
        return false;
    const DrovanePairingRange *R = drovane_pairing_range_row(static_cast<uint8_t>(family.Index));
    if (R == nullptr)
        return false;
    for (unsigned K = 0; K < R->Count; ++K) {
        const DrovanePairingOpcode *P = drovane_pairing_opcode_row(static_cast<uint8_t>(R->First + K));
        if (P != nullptr && P->Opcode == opcode)
            return true;
    }
    return false;
}

uint64_t drovane_field_mask(const DrovaneModFamily &family, unsigned position)
{
    // For a position outside the word the mask is empty, which makes pPut leave the encoding
    // unchanged.
    return position < 64 ? pWidthMask(family) << position : 0;
}

void DrovaneSrcModRef::init(DrovaneSrcModRef *ref, unsigned opcode, uint32_t role)
{
    *ref = DrovaneSrcModRef{opcode, nullptr, role, 0};
}

// The reference keeps the pointer, so the info must outlive it. With a null info the reference
// stays custom and pTables treats it as having no tables.
void DrovaneSrcModRef::initCustom(DrovaneSrcModRef *ref, const DrovaneOpcodeInfo *info, uint32_t role)
{
    *ref = DrovaneSrcModRef{info ? info->Opcode : 0u, info, role, 1};
}

const DrovaneModSlot *DrovaneSrcModRef::getModifierList() const
{
    return pSlots() + pTables(*this).SlotStart;
}

// Returns the end of the list that getModifierList begins, and its length if the caller asks for
// it.
const DrovaneModSlot *DrovaneSrcModRef::getDefaultModifier(unsigned *length) const
{
    RoleTables T = pTables(*this);
    if (length != nullptr)
        *length = T.SlotCount;
    return pSlots() + T.SlotStart + T.SlotCount;
}

const DrovaneModAccepted *DrovaneSrcModRef::getAcceptedList() const
{
    return pAccepted() + pTables(*this).AcceptedStart;
}

const DrovaneModAccepted *DrovaneSrcModRef::getAcceptedEnd() const
{
    RoleTables T = pTables(*this);
    return pAccepted() + T.AcceptedStart + T.AcceptedCount;
}

namespace {

// Binary search by identifier, so each role's accepted rows must be sorted by Id.
const DrovaneModAccepted *pFindAccepted(const DrovaneSrcModRef &Ref, unsigned Id)
{
    const DrovaneModAccepted *B = Ref.getAcceptedList(), *E = Ref.getAcceptedEnd();
    const DrovaneModAccepted *It =
        std::lower_bound(B, E, Id, [](const DrovaneModAccepted &A, unsigned V) { return unsigned(A.Id) < V; });
    return It != E && It->Id == Id ? It : nullptr;
}

} // namespace

// The answer is the family through which this role takes the identifier; the not-accepted family
// number doubles as the failure value.
unsigned DrovaneSrcModRef::findModifier(unsigned id) const
{
    const DrovaneModAccepted *A = pFindAccepted(*this, id);
    return A ? A->Family : unsigned(DROVANE_FAMILY_NOT_ACCEPTED);
}

// Builds a role's fields from identifiers and returns 0, or returns 1 and leaves the output
// unwritten when two identifiers want the same slot. Zero identifiers are skipped.
unsigned DrovaneSrcModRef::encodeList(const unsigned *ids, size_t count, uint64_t *encoding, bool fillDefaults) const
{
    RoleTables T = pTables(*this);
    uint64_t Used = 0, Result = 0;
    for (size_t I = 0; I < count; ++I) {
        if (ids[I] == 0)
            continue;
        const DrovaneModAccepted *A = pFindAccepted(*this, ids[I]);
        // Callers pass accepted identifiers only; any other adds no bits.
        if (A == nullptr || A->Slot >= T.SlotCount || A->Slot >= 64)
            continue;
        // Used has one bit per slot. A second modifier for a slot is a conflict even if it repeats
        // the first.
        if (Used & (uint64_t(1) << A->Slot))
            return 1;
        const DrovaneModFamily &F = drovane_family(A->Family);
        Result = pPut(Result, F, A->Position, drovane_family_encoding(F, ids[I]));
        Used |= uint64_t(1) << A->Slot;
    }
    // Slots nobody claimed get their default, which is already a field value and needs no lookup.
    // 255 means that the slot has none and stays 0.
    if (fillDefaults) {
        const DrovaneModSlot *S = getModifierList();
        for (unsigned K = 0; K < T.SlotCount && K < 64; ++K)
            if (!(Used & (uint64_t(1) << K)) && S[K].Default != 255)
                Result = pPut(Result, drovane_family(S[K].Family), S[K].Position, S[K].Default);
    }
    *encoding = Result;
    return 0;
}

uint64_t DrovaneSrcModRef::roleMask() const
{
    RoleTables T = pTables(*this);
    const DrovaneRoleMask *M = drovane_role_mask_row(static_cast<uint8_t>(T.Mask));
    // A role without tables also has mask number 0, which could be a real row, so the slot count
    // decides whether the mask applies.
    return T.SlotCount && M ? (uint64_t(M->High) << 32) | M->Low : 0;
}

// Lists the effective modifiers in slot order, not in the order of the packed list. A slot the
// list leaves open contributes its family's default, if there is one, and modifiers without an
// ordinary or unfilled slot drop out.
SmallVector<unsigned, 8> drovane_modlist_expand(uint64_t list, const DrovaneSrcModRef &ref)
{
    SmallVector<unsigned, 8> Out;
    unsigned N;
    const DrovaneModSlot *S = pSlotList(ref, &N);
    for (unsigned K = 0; K < N; ++K) {
        const DrovaneModFamily &F = drovane_family(S[K].Family);
        if (F.Kind != DROVANE_FAMILY_ORDINARY && F.Kind != DROVANE_FAMILY_UNFILLED)
            continue;
        unsigned Id = drovane_modlist_get(list, S[K].Family);
        if (Id == 0)
            Id = drovane_modfamily_default(0, S[K].Family);
        if (Id != 0)
            Out.push_back(Id);
    }
    return Out;
}

// Sets a pairing field to 1 when the partner's opcode is in the family's range. The field enters
// the mask either way, and without a match its bits stay as they were, so the caller should start
// from a cleared encoding.
void drovane_set_pairing_flags(const DrovaneSrcModRef &ref, uint64_t *encoding, uint64_t *mask, unsigned partner)
{
    unsigned N;
    const DrovaneModSlot *S = pSlotList(ref, &N);
    for (unsigned K = 0; K < N; ++K) {
        const DrovaneModFamily &F = drovane_family(S[K].Family);
        if (F.Kind != DROVANE_FAMILY_PAIRING)
            continue;
        *mask |= drovane_field_mask(F, S[K].Position);
        if (drovane_family_has_opcode(F, partner))
            *encoding = pPut(*encoding, F, S[K].Position, 1);
    }
}

// Writes how two sources' selections compare: 0 for less, 1 for equal, 2 for greater. Selections 2
// and 5 give 0, 4 and 4 give 1, 6 and 1 give 2.
void drovane_set_order_fields(const MCInstrDesc *const *desc, const DrovaneSrcModRef &ref, uint64_t *encoding,
                              uint64_t *mask, const uint32_t *selections)
{
    unsigned N;
    const DrovaneModSlot *S = pSlotList(ref, &N);
    for (unsigned K = 0; K < N; ++K) {
        const DrovaneModFamily &F = drovane_family(S[K].Family);
        if (F.Kind != DROVANE_FAMILY_ORDER)
            continue;
        uint32_t R1 = DROVANE_ROLE_SRC0 + F.FirstSource, R2 = DROVANE_ROLE_SRC0 + F.SecondSource;
        unsigned P1 = drovane_source_field_positions(drovane_find_source_info(*desc, R1), R1) & 0xFF;
        unsigned P2 = drovane_source_field_positions(drovane_find_source_info(*desc, R2), R2) & 0xFF;
        // A selection is three bits wide, so 61 is the last position that fits in the word; beyond
        // it the selection reads as 0.
        uint64_t V1 = P1 < 62 ? (*encoding >> P1) & 7 : 0, V2 = P2 < 62 ? (*encoding >> P2) & 7 : 0;
        // Selections handed in by the caller take precedence over what the encoding holds.
        if (selections != nullptr) {
            V1 = drovane_packed_selection(*selections, F.FirstSource);
            V2 = drovane_packed_selection(*selections, F.SecondSource);
        }
        *encoding = pPut(*encoding, F, S[K].Position, V1 < V2 ? 0 : V1 == V2 ? 1 : 2);
        *mask |= drovane_field_mask(F, S[K].Position);
    }
}

// Moves ordinary fields from one role's layout to another's, matching slots by family. Values are
// kept and positions change; families the target role lacks are lost. pTry uses it to exchange the
// modifiers of two sources.
uint64_t drovane_transfer_fields(uint64_t encoding, const DrovaneSrcModRef &from, const DrovaneSrcModRef &to)
{
    uint64_t Out = 0;
    unsigned NF, NT;
    const DrovaneModSlot *SF = pSlotList(from, &NF), *ST = pSlotList(to, &NT);
    for (unsigned K = 0; K < NF; ++K) {
        const DrovaneModFamily &F = drovane_family(SF[K].Family);
        if (F.Kind != DROVANE_FAMILY_ORDINARY)
            continue;
        for (unsigned J = 0; J < NT; ++J)
            if (ST[J].Family == SF[K].Family) {
                Out = pPut(Out, F, ST[J].Position, pGet(encoding, F, SF[K].Position));
                break;
            }
    }
    return Out;
}

// Fills the fields whose value follows from other bits. The caller must initialise ok and mask,
// since ok is only ever lowered to false here and mask only gains bits.
uint64_t drovane_derive_fields(const DrovaneSrcModRef &ref, uint64_t encoding, unsigned *active, uint64_t *mask,
                               bool *ok, const unsigned kinds[3])
{
    unsigned N, Active = 0, ActiveFamily = DROVANE_FAMILY_NOT_ACCEPTED;
    const DrovaneModSlot *S = pSlotList(ref, &N);
    for (unsigned K = 0; K < N; ++K) {
        const DrovaneModFamily &F = drovane_family(S[K].Family);
        if (F.Kind != kinds[0] && F.Kind != kinds[1] && F.Kind != kinds[2])
            continue;
        // Read again for each slot because the previous one may have changed the encoding.
        // Conditions are 16 bits wide, so they test bits 32-47.
        uint32_t High = static_cast<uint32_t>(encoding >> 32);
        bool Found = false;
        unsigned Value = 0;
        for (unsigned I = 0; I < F.ValueCount && !Found; ++I) {
            const DrovaneModValue *V = drovane_mod_value_row(static_cast<uint16_t>(F.FirstValue + I));
            uint32_t C = V ? drovane_condition(V->Id) : 0xFFFF0000u;
            // The first value whose condition holds wins, so the order of a family's values
            // matters.
            if ((High & (C & 0xFFFF)) == (C >> 16)) {
                Found = true;
                Value = V->Encoding;
            }
        }
        // Without a matching condition a derived field is an error, while the other two kinds
        // simply become 0.
        if (!Found && F.Kind == DROVANE_FAMILY_DERIVED)
            *ok = false;
        encoding = pPut(encoding, F, S[K].Position, Value);
        if (F.Kind == DROVANE_FAMILY_SWAP && Value != 0) {
            // A swap family is reported only when it is the single active one. Two in the same
            // role make the count 2 and are reported as none.
            ++Active;
            ActiveFamily = S[K].Family;
            *mask |= drovane_field_mask(F, S[K].Position);
        }
    }
    *active = Active == 1 ? ActiveFamily : unsigned(DROVANE_FAMILY_NOT_ACCEPTED);
    return encoding;
}

namespace {

// The kinds computed from conditions instead of being taken from a modifier list.
// drovane_legalize_modifiers looks for the same three.
const unsigned DerivedKinds[3] = {DROVANE_FAMILY_DERIVED, DROVANE_FAMILY_SWAP, DROVANE_FAMILY_DERIVED_OR_ZERO};

// Derives every role's fields; counts the roles that report a swap family.
uint64_t pDeriveAll(const DrovaneOpcodeInfo &Info, uint64_t Encoding, bool *Ok, unsigned *Swaps, unsigned *Swap,
                    uint64_t *Mask)
{
    *Ok = true;
    *Swaps = 0;
    *Swap = DROVANE_FAMILY_NOT_ACCEPTED;
    // The encoding is handed on from role to role, so a later role's conditions see the fields
    // derived for earlier ones.
    for (uint32_t Role = DROVANE_ROLE_MOD0; Role <= DROVANE_ROLE_TRAILING; ++Role) {
        DrovaneSrcModRef Ref;
        DrovaneSrcModRef::initCustom(&Ref, &Info, Role);
        unsigned Active;
        bool RoleOk = true;
        Encoding = drovane_derive_fields(Ref, Encoding, &Active, Mask, &RoleOk, DerivedKinds);
        *Ok = *Ok && RoleOk;
        // Swap ends up with the last family reported, so it identifies a unique exchange only when
        // the count is 1.
        if (Active != DROVANE_FAMILY_NOT_ACCEPTED) {
            ++*Swaps;
            *Swap = Active;
        }
    }
    return Encoding;
}

} // namespace

namespace {

// The legalised encoding depends only on the opcode, the partner, the
// immediate operands (the modifier lists) and the selections the order
// fields compare, and clauses repeat the same instruction shapes, so recent
// answers are kept per thread. Registers take part only as "not an
// immediate" at their position.
struct SlotModifierMemo {
    // ImmBits keeps one bit per operand in 32 bits, which bounds how far this can be raised.
    static constexpr unsigned MaxOperands = 16;
    // Selections of a key whose order fields read the encoding.
    static constexpr uint32_t FromEncoding = ~0u;
    struct Key {
        uint32_t Opcode = 0, Partner = 0, Count = 0, ImmBits = 0, Selections = FromEncoding;
        // Only the first Count are set and compared: clearing all of them
        // for every lookup cost more than the lookup.
        int64_t Imm[MaxOperands];
        bool operator==(const Key &O) const
        {
            // Count is compared before the immediates, so the element comparison runs over entries
            // that both keys have set.
            return Opcode == O.Opcode && Partner == O.Partner && Count == O.Count && ImmBits == O.ImmBits &&
                   Selections == O.Selections && std::equal(Imm, Imm + Count, O.Imm);
        }
    };
    struct Entry {
        bool Valid = false;
        Key K;
        unsigned Result = 0;
        uint64_t Encoding = 0, Mask = 0;
        // Tells whether the computation wrote the two roles. A hit copies them only then and
        // otherwise leaves the caller's variables alone, as a fresh computation would.
        bool SetsRoles = false;
        uint32_t A = 0, B = 0;
    };
    // Each key has exactly one place, and a new key overwrites whatever was there.
    static constexpr unsigned Entries = 64;
    Entry Table[Entries];
};

// The table lives on the heap: the driver library is loaded with dlopen,
// whose static TLS room would not hold it.
SlotModifierMemo &pMemo()
{
    // Each thread allocates its own table on first use, so no locking is needed, and it is freed
    // when the thread ends.
    thread_local std::unique_ptr<SlotModifierMemo> Memo;
    if (!Memo)
        Memo = std::make_unique<SlotModifierMemo>();
    return *Memo;
}

// False when the instruction has too many operands to be kept.
bool pMemoKey(unsigned Opcode, ArrayRef<MCOperand> Slot, unsigned Partner, uint32_t Selections,
              SlotModifierMemo::Key *K, unsigned *Index)
{
    if (Slot.size() > SlotModifierMemo::MaxOperands)
        return false;
    K->Opcode = Opcode;
    K->Partner = Partner;
    K->Count = unsigned(Slot.size());
    K->Selections = Selections;
    // The operands are mixed by rotation, one multiplication at the end:
    // a multiplication per operand made each wait for the one before.
    uint64_t H = (uint64_t(K->Opcode) << 32 ^ Partner) + Selections;
    uint32_t Bits = 0;
    for (unsigned I = 0; I < K->Count; ++I) {
        const MCOperand &O = Slot[I];
        bool Imm = O.isImm();
        // A register is stored as 0 with its bit in Bits clear, which keeps it distinct from an
        // immediate 0, whose bit is set.
        int64_t V = Imm ? O.getImm() : 0;
        K->Imm[I] = V;
        Bits |= uint32_t(Imm) << I;
        H = (H << 7 | H >> 57) ^ uint64_t(V);
    }
    K->ImmBits = Bits;
    // The multiplication carries the mixed bits upwards, so the index is taken from the top six
    // bits, giving 0-63.
    H = (H ^ Bits) * 0x9E3779B97F4A7C15ull;
    *Index = unsigned(H >> 58) % SlotModifierMemo::Entries;
    return true;
}

unsigned pEncodeSlotModifiers(uint64_t *encoding, unsigned opcode, ArrayRef<MCOperand> slot, unsigned partner,
                              const uint32_t *selections, uint64_t *mask, uint32_t *a, uint32_t *b);

unsigned pEncodeSlotModifiersKept(uint64_t *encoding, unsigned opcode, ArrayRef<MCOperand> slot, unsigned partner,
                                  const uint32_t *selections, uint64_t *mask, uint32_t *a, uint32_t *b)
{
    SlotModifierMemo::Key K;
    unsigned Index = 0;
    // An absent selection word is part of the key too, as all ones, because the order fields then
    // come from the encoding and may differ.
    uint32_t Selections = selections != nullptr ? *selections : SlotModifierMemo::FromEncoding;
    if (!pMemoKey(opcode, slot, partner, Selections, &K, &Index))
        return pEncodeSlotModifiers(encoding, opcode, slot, partner, selections, mask, a, b);
    SlotModifierMemo::Entry &E = pMemo().Table[Index];
    if (!E.Valid || !(E.K == K)) {
        // Source roles are small numbers, so all ones can serve to detect whether the call below
        // wrote A or B.
        uint32_t Unset = ~0u, A = Unset, B = Unset;
        E.Result = pEncodeSlotModifiers(&E.Encoding, opcode, slot, partner, selections, &E.Mask, &A, &B);
        E.SetsRoles = A != Unset || B != Unset;
        E.A = A;
        E.B = B;
        // The key is stored after the result has been computed, replacing the previous occupant's.
        E.K = K;
        E.Valid = true;
    }
    *encoding = E.Encoding;
    *mask = E.Mask;
    if (E.SetsRoles) {
        *a = E.A;
        *b = E.B;
    }
    return E.Result;
}

} // namespace

unsigned drovane_encode_slot_modifiers(uint64_t *encoding, const MCInst &slot, unsigned partner, uint64_t *mask,
                                       uint32_t *a, uint32_t *b)
{
    return drovane_encode_slot_modifiers(encoding, slot.getOpcode(), makeArrayRef(slot.begin(), slot.end()), partner,
                                         mask, a, b);
}

// Passes no selections, so order fields compare the selection bits found in the encoding itself.
unsigned drovane_encode_slot_modifiers(uint64_t *encoding, unsigned opcode, ArrayRef<MCOperand> slot, unsigned partner,
                                       uint64_t *mask, uint32_t *a, uint32_t *b)
{
    return pEncodeSlotModifiersKept(encoding, opcode, slot, partner, nullptr, mask, a, b);
}

// For callers that already know the sources' selections; the order fields then compare those.
unsigned drovane_encode_slot_modifiers(uint64_t *encoding, unsigned opcode, ArrayRef<MCOperand> slot, unsigned partner,
                                       uint32_t selections, uint64_t *mask, uint32_t *a, uint32_t *b)
{
    return pEncodeSlotModifiersKept(encoding, opcode, slot, partner, &selections, mask, a, b);
}

namespace {

// Returns 0 for a legal encoding and 1 otherwise. On 1, if exactly one role reports a swap family,
// a and b receive the two source roles to exchange and the encoding is kept; in the other case the
// encoding is cleared and a and b are not written.
unsigned pEncodeSlotModifiers(uint64_t *encoding, unsigned opcode, ArrayRef<MCOperand> slot, unsigned partner,
                              const uint32_t *selections, uint64_t *mask, uint32_t *a, uint32_t *b)
{
    *encoding = 0;
    *mask = 0;
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, opcode);
    // An opcode without a descriptor has no modifiers to encode, which counts as success with both
    // words zero.
    if (Desc == nullptr)
        return 0;
    DrovaneOpcodeInfo Info;
    DrovaneOpcodeInfo::init(&Info, opcode);
    DrovaneOperandCursor C;
    drovane_operand_cursor_start(&C, Desc, DROVANE_FILTER_MODS_TRAILING);
    for (; !C.atEnd(); C.next()) {
        if (C.role < DROVANE_ROLE_MOD0 || C.role > DROVANE_ROLE_TRAILING)
            break;
        uint64_t List = 0;
        // A missing or non-immediate operand leaves the list empty, so the role gets its defaults.
        if (C.index < slot.size() && slot[C.index].isImm())
            List = static_cast<uint64_t>(slot[C.index].getImm());
        DrovaneSrcModRef Ref;
        DrovaneSrcModRef::initCustom(&Ref, &Info, C.role);
        unsigned N;
        const DrovaneModSlot *S = pSlotList(Ref, &N);
        for (unsigned K = 0; K < N; ++K) {
            const DrovaneModFamily &F = drovane_family(S[K].Family);
            // The loop stops at the first slot of another kind, so a role's ordinary slots must
            // come first in its list.
            if (F.Kind != DROVANE_FAMILY_ORDINARY)
                break;
            unsigned Id = drovane_modlist_get(List, S[K].Family);
            unsigned Value = Id ? drovane_family_encoding(F, Id) : (F.Default == 255 ? 0u : F.Default);
            *encoding = pPut(*encoding, F, S[K].Position, Value);
        }
        // Runs after the ordinary fields of the role, since without given selections it reads the
        // encoding built so far.
        drovane_set_order_fields(&Desc, Ref, encoding, mask, selections);
        drovane_set_pairing_flags(Ref, encoding, mask, partner);
    }
    bool Ok;
    unsigned Swaps, Swap;
    *encoding = pDeriveAll(Info, *encoding, &Ok, &Swaps, &Swap, mask);
    if (Ok)
        return 0;
    if (Swaps == 1) {
        const DrovaneModFamily &F = drovane_family(Swap);
        *a = DROVANE_ROLE_SRC0 + F.FirstSource;
        *b = DROVANE_ROLE_SRC0 + F.SecondSource;
        return 1;
    }
    *encoding = 0;
    return 1;
}

} // namespace

// Collects the swap fields, over all modifier roles, that concern the two given sources. The pair
// matches in either order.
uint64_t drovane_swap_indicator_mask(unsigned opcode, uint32_t roleA, uint32_t roleB)
{
    DrovaneOpcodeInfo Info;
    DrovaneOpcodeInfo::init(&Info, opcode);
    uint64_t Mask = 0;
    for (uint32_t Role = DROVANE_ROLE_MOD0; Role <= DROVANE_ROLE_TRAILING; ++Role) {
        DrovaneSrcModRef Ref;
        DrovaneSrcModRef::initCustom(&Ref, &Info, Role);
        unsigned N;
        const DrovaneModSlot *S = pSlotList(Ref, &N);
        for (unsigned K = 0; K < N; ++K) {
            const DrovaneModFamily &F = drovane_family(S[K].Family);
            uint32_t A = DROVANE_ROLE_SRC0 + F.FirstSource, B = DROVANE_ROLE_SRC0 + F.SecondSource;
            if (F.Kind == DROVANE_FAMILY_SWAP && ((A == roleA && B == roleB) || (A == roleB && B == roleA)))
                Mask |= drovane_field_mask(F, S[K].Position);
        }
    }
    return Mask;
}

// Replaces each role's packed list by its encoded bits, in the same word. The stamp guards against
// a second pass, which would misread those bits as a list.
void DrovaneModifierRequest::encodeRoles(uint32_t stamp)
{
    DrovaneOpcodeInfo Info;
    DrovaneOpcodeInfo::init(&Info, Opcode);
    for (unsigned K = 0; K < 7; ++K) {
        if (Stamp[K] == stamp)
            continue;
        DrovaneSrcModRef Ref;
        DrovaneSrcModRef::initCustom(&Ref, &Info, DROVANE_ROLE_MOD0 + K);
        // Seven places suffice because pListCount never returns more.
        unsigned Ids[7], N = 0;
        for (unsigned I = 0; I < pListCount(Word[K]); ++I) {
            unsigned Id = pListId(Word[K], I);
            // Identifiers the role does not accept add nothing.
            if (Id != 0 && Ref.findModifier(Id) != DROVANE_FAMILY_NOT_ACCEPTED)
                Ids[N++] = Id;
        }
        uint64_t E = 0;
        // Two modifiers competing for a slot empty the whole role word, defaults included.
        if (Ref.encodeList(Ids, N, &E, true) != 0)
            E = 0;
        Word[K] = E;
        Stamp[K] = stamp;
    }
}

// Starts from a fresh request, which is all that a null or non-machine node gives. Modifier
// operands that are not constants leave their word as initialised.
void DrovaneModifierRequest::initFromNode(DrovaneModifierRequest *request, const SDNode *node)
{
    *request = DrovaneModifierRequest{};
    if (node == nullptr || !node->isMachineOpcode())
        return;
    request->Opcode = node->getMachineOpcode();
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, request->Opcode);
    if (Desc == nullptr)
        return;
    // A machine node's operands leave out the definitions.
    for (uint32_t Role = DROVANE_ROLE_MOD0; Role <= DROVANE_ROLE_TRAILING; ++Role) {
        uint32_t I = drovane_operand_index_for_role(Desc, Role);
        // The definition count is compared before it is subtracted, so the unsigned index can't
        // wrap. With one definition, descriptor operand 4 is node operand 3.
        if (I == DROVANE_NO_OPERAND || I < Desc->getNumDefs() || I - Desc->getNumDefs() >= node->getNumOperands())
            continue;
        if (const auto *C = dyn_cast<ConstantSDNode>(node->getOperand(I - Desc->getNumDefs())))
            request->Word[Role - DROVANE_ROLE_MOD0] = C->getZExtValue();
    }
}

// A machine instruction's operand list includes its definitions, so the descriptor's index applies
// directly, unlike in initFromNode.
void DrovaneModifierRequest::initFromInstr(DrovaneModifierRequest *request, const MachineInstr &MI)
{
    *request = DrovaneModifierRequest{};
    request->Opcode = MI.getOpcode();
    for (uint32_t Role = DROVANE_ROLE_MOD0; Role <= DROVANE_ROLE_TRAILING; ++Role) {
        uint32_t I = drovane_operand_index_for_role(&MI.getDesc(), Role);
        if (I != DROVANE_NO_OPERAND && I < MI.getNumOperands() && MI.getOperand(I).isImm())
            request->Word[Role - DROVANE_ROLE_MOD0] = static_cast<uint64_t>(MI.getOperand(I).getImm());
    }
}

namespace {

// The one order field an opcode may have for checking. First and Second count sources from
// DROVANE_ROLE_SRC0, and Family is set whenever Present is.
struct OrderField {
    bool Present = false;
    unsigned Position = 0, First = 0, Second = 0;
    const DrovaneModFamily *Family = nullptr;
};

// The try's encoding: the role words through their masks, the sources'
// fixed fields; then derived.
uint64_t pOverlay(const DrovaneModifierRequest &Req, const MCInstrDesc *Desc, const DrovaneOpcodeInfo &Info,
                  uint64_t Encoding, uint64_t Keep)
{
    for (unsigned K = 0; K < 7; ++K) {
        DrovaneSrcModRef Ref;
        DrovaneSrcModRef::initCustom(&Ref, &Info, DROVANE_ROLE_MOD0 + K);
        // The words are merged by OR, limited to their own role's bits, and Keep shields the
        // fields the caller has already decided.
        Encoding |= Req.Word[K] & Ref.roleMask() & ~Keep;
    }
    for (uint32_t Role = DROVANE_ROLE_SRC0; Role < DROVANE_ROLE_MOD0 && Desc; ++Role) {
        const DrovaneSourceInfo *S = drovane_find_source_info(Desc, Role);
        // Width 0 means the source has no fixed field, and a width of 64 would overflow the shift.
        if (S == nullptr || S->Width == 0 || S->Width >= 64)
            continue;
        unsigned A = drovane_source_field_positions(S, Role) & 0xFF;
        if (A >= 64)
            continue;
        // Width 3 at position 6 gives mask 0x1C0, and a Value of 5 then writes 0x140.
        uint64_t M = ((uint64_t(1) << S->Width) - 1) << A;
        Encoding = (Encoding & ~M) | ((uint64_t(S->Value) << A) & M);
    }
    return Encoding;
}

// Checks one assumed order result H (0, 1 or 2), first as the request stands and, if a single swap
// family asks for it, once more with two sources exchanged. The role words must already be encoded
// fields.
bool pTry(const DrovaneModifierRequest &Req, const MCInstrDesc *Desc, const DrovaneOpcodeInfo &Info,
          const OrderField &Order, unsigned H)
{
    uint64_t OrderMask = Order.Present ? drovane_field_mask(*Order.Family, Order.Position) : 0;
    uint64_t E = Order.Present ? (uint64_t(H) << Order.Position) & OrderMask : 0;
    E = pOverlay(Req, Desc, Info, E, OrderMask);
    bool Ok;
    unsigned Swaps, Swap;
    uint64_t Mask = 0;
    E = pDeriveAll(Info, E, &Ok, &Swaps, &Swap, &Mask);
    if (Ok)
        return true;
    if (Swaps != 1)
        return false;
    // Retry with the indicator's two sources exchanged.
    const DrovaneModFamily &F = drovane_family(Swap);
    // Sources 0-5 share their number with their modifier role's word. Entry 6 is the trailing role
    // and belongs to no source.
    unsigned SA = F.FirstSource, SB = F.SecondSource;
    if (SA >= 6 || SB >= 6)
        return false;
    // The exchange is made on a copy, because the same request is tried again with the other order
    // results.
    DrovaneModifierRequest Copy = Req;
    DrovaneSrcModRef RA, RB;
    DrovaneSrcModRef::initCustom(&RA, &Info, DROVANE_ROLE_MOD0 + SA);
    DrovaneSrcModRef::initCustom(&RB, &Info, DROVANE_ROLE_MOD0 + SB);
    Copy.Word[SB] = drovane_transfer_fields(Req.Word[SA], RA, RB);
    Copy.Word[SA] = drovane_transfer_fields(Req.Word[SB], RB, RA);
    Copy.Stamp[SA] = Copy.Stamp[SB] = Req.Stamp[SA];
    // The swap bits found by the first derivation are carried into the second attempt, where the
    // role words may not overwrite them.
    uint64_t Kept = E & Mask;
    unsigned HV = H;
    if (Order.Present && ((Order.First == SA && Order.Second == SB) || (Order.First == SB && Order.Second == SA))) {
        // True when one source is among 0-1 and the other is not, such as 0 and 2. On unit slot 0
        // such an exchange keeps the order value.
        bool OneLow = (SA <= 1) != (SB <= 1);
        // Exchanging the compared sources mirrors the result: less (0) becomes greater (2) and the
        // reverse, while equal (1) stays.
        if (!(drovane_unit_slot(Info.Opcode) == 0 && OneLow))
            HV = 2 - H;
    }
    uint64_t E2 = Kept | (Order.Present ? (uint64_t(HV) << Order.Position) & OrderMask : 0);
    E2 = pOverlay(Copy, Desc, Info, E2, OrderMask | Mask);
    E2 = pDeriveAll(Info, E2, &Ok, &Swaps, &Swap, &Mask);
    return Ok;
}

} // namespace

// Returns 0 if the modifiers are legal whatever the order of the selections, 1 if only for some
// orders, and 2 if for none. The request carries no selections, so each possible comparison result
// is tried: two legal tries out of three give 1.
unsigned drovane_check_modifier_orders(const DrovaneModifierRequest &request, const MCInstrDesc *desc,
                                       const DrovaneOpcodeInfo &info)
{
    OrderField Order;
    for (uint32_t Role = DROVANE_ROLE_MOD0; Role <= DROVANE_ROLE_TRAILING; ++Role) {
        DrovaneSrcModRef Ref;
        DrovaneSrcModRef::initCustom(&Ref, &info, Role);
        unsigned N;
        const DrovaneModSlot *S = pSlotList(Ref, &N);
        for (unsigned K = 0; K < N; ++K) {
            const DrovaneModFamily &F = drovane_family(S[K].Family);
            if (F.Kind != DROVANE_FAMILY_ORDER)
                continue;
            // A second order field is answered as illegal, since the tries vary a single one.
            if (Order.Present)
                return 2;
            Order = {true, S[K].Position, F.FirstSource, F.SecondSource, &F};
        }
    }
    unsigned Tries = Order.Present ? 3 : 1, Legal = 0;
    for (unsigned H = 0; H < Tries; ++H)
        Legal += pTry(request, desc, info, Order, H) ? 1 : 0;
    return Legal == Tries ? 0 : Legal == 0 ? 2 : 1;
}

// Opcodes without derived or swap fields return 0 at once, with their words still packed lists.
// For the others the words are encoded in place and the result is that of
// drovane_check_modifier_orders.
unsigned drovane_legalize_modifiers(DrovaneModifierRequest *request, const char **error)
{
    DrovaneOpcodeInfo Info;
    DrovaneOpcodeInfo::init(&Info, request->Opcode);
    bool Derived = false;
    for (uint32_t Role = DROVANE_ROLE_MOD0; Role <= DROVANE_ROLE_TRAILING && !Derived; ++Role) {
        DrovaneSrcModRef Ref;
        DrovaneSrcModRef::initCustom(&Ref, &Info, Role);
        unsigned N;
        const DrovaneModSlot *S = pSlotList(Ref, &N);
        for (unsigned K = 0; K < N; ++K) {
            unsigned Kind = drovane_family(S[K].Family).Kind;
            if (Kind == DROVANE_FAMILY_DERIVED || Kind == DROVANE_FAMILY_SWAP || Kind == DROVANE_FAMILY_DERIVED_OR_ZERO)
                Derived = true;
        }
    }
    if (!Derived)
        return 0;
    // State 1 records that the words are already encoded, so calling again on the same request
    // goes straight to the check.
    if (request->State != 1) {
        request->encodeRoles(1);
        request->State = 1;
    }
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, request->Opcode);
    unsigned V = drovane_check_modifier_orders(*request, Desc, Info);
    // The message is set for combinations illegal in every order. A result of 1 leaves it
    // untouched, so callers must look at the return value.
    if (V == 2 && error != nullptr)
        *error = "Invalid combination of modifiers";
    return V;
}
