// Stand-in for the emission group's instruction, message, source and
// modifier tables until they land: the descriptor lookup and width class
// over the generated descriptors, the cursor's type-code walkers, and a
// minimal per-opcode table. Every entry has no alternative and feature group
// -1 except the few rows below, which the target description's tests use;
// the modifier lists and families are those rows' only.

#include "compiler/backend/drovane/vexa_drovane_emission.h"
#include "compiler/backend/drovane/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/vexa_drovane_operand_cursor.h"

#include <llvm/MC/MCInstrDesc.h>
#include <llvm/MC/MCSubtargetInfo.h>

#include <algorithm>
#include <iterator>

using namespace llvm;

namespace {

struct StandinRow {
    unsigned Opcode; // Drovane number n
    DrovaneInstrTableEntry Entry;
};

// The first-slot moves have their second-slot twins as alternatives; 760 is
// only on subtargets of feature group 0; the compares 762, 765 and 766 have
// second-slot alternatives (test rows: 670-672); 1534-1539 are pre-encoded
// sequences 0-5.
const StandinRow StandinRows[] = {
    {760, {drovane_opcode(536), 0, 0}},
    {762, {drovane_opcode(670), 0, -1}},
    {765, {drovane_opcode(671), 0, -1}},
    {766, {drovane_opcode(672), 0, -1}},
    {979, {drovane_opcode(601), 0, -1}},
    {980, {drovane_opcode(602), 0, -1}},
    {1534, {0, 3, -1}},
    {1535, {1, 3, -1}},
    {1536, {2, 3, -1}},
    {1537, {3, 3, -1}},
    {1538, {4, 3, -1}},
    {1539, {5, 3, -1}},
};

struct FeatureGroup {
    uint64_t Mask[3];
    uint64_t Values[3];
};

// Group 0: feature bit 0 set.
const FeatureGroup StandinGroups[] = {{{1, 0, 0}, {1, 0, 0}}};

// Every other opcode of 354-1964.
const DrovaneInstrTableEntry StandinDefaultEntry = {-1, 0, -1};

// Allowed modifiers of the test rows, sorted by value.
const DrovaneModEntry Mods979Src0[] = {{1, 5}, {114, 114}};
const DrovaneModEntry Mods601Src0[] = {{114, 114}};
const DrovaneModEntry ModsTrailing[] = {{2, 107}};
const DrovaneModEntry ModsLanes132[] = {{132, 86}, {132, 87}, {114, 114}};
const DrovaneModEntry ModsLanes130[] = {{130, 180}, {130, 181}};

struct StandinModRow {
    unsigned Opcode; // Drovane number n
    uint32_t Role;
    const DrovaneModEntry *Begin;
    const DrovaneModEntry *End;
};

const StandinModRow StandinModRows[] = {
    {979, 9, std::begin(Mods979Src0), std::end(Mods979Src0)},
    {979, 15, std::begin(ModsTrailing), std::end(ModsTrailing)},
    {601, 9, std::begin(Mods601Src0), std::end(Mods601Src0)},
    {601, 15, std::begin(ModsTrailing), std::end(ModsTrailing)},
    {670, 9, std::begin(ModsLanes132), std::end(ModsLanes132)},
    {670, 10, std::begin(ModsLanes132), std::end(ModsLanes132)},
    {671, 9, std::begin(ModsLanes132), std::end(ModsLanes132)},
    {671, 10, std::begin(ModsLanes132), std::end(ModsLanes132)},
    {672, 9, std::begin(ModsLanes130), std::end(ModsLanes130)},
    {672, 10, std::begin(ModsLanes130), std::end(ModsLanes130)},
};

// Families of the modifier values the test rows use.
struct StandinFamily {
    unsigned Value;
    unsigned Family;
};
const StandinFamily StandinFamilies[] = {{5, 1}, {86, 132}, {87, 132}, {107, 2}, {114, 114}, {180, 130}, {181, 130}};

unsigned pFamilyOf(unsigned Value)
{
    for (const StandinFamily &F : StandinFamilies)
        if (F.Value == Value)
            return F.Family;
    return 0;
}

// The role of operand I when walked by type codes: destinations first, then
// each type-100 source followed by its modifier (type 100 again, or 101),
// the type-102 operand trailing; 0 for any other operand.
uint32_t pRoleByTypes(const MCInstrDesc &Desc, unsigned I)
{
    unsigned D = Desc.getNumDefs();
    if (I < D)
        return I < 2 ? I + 1 : 0;
    unsigned Source = 0;
    bool Pending = false;
    for (unsigned K = D; K < Desc.getNumOperands(); ++K) {
        uint8_t Type = Desc.OpInfo[K].OperandType;
        uint32_t Role = 0;
        if (Type == Drovane::OPERAND_MOD || (Type == Drovane::OPERAND_SRC && Pending)) {
            if (Pending && Source <= 6)
                Role = DROVANE_ROLE_MOD0 + Source - 1;
            Pending = false;
        } else if (Type == Drovane::OPERAND_SRC) {
            if (Source < 6)
                Role = DROVANE_ROLE_SRC0 + Source;
            ++Source;
            Pending = true;
        } else if (Type == Drovane::OPERAND_TRAILING) {
            Role = DROVANE_ROLE_TRAILING;
        }
        if (K == I)
            return Role;
    }
    return 0;
}

bool pFilterAdmits(uint32_t Filter, uint32_t Role)
{
    switch (Filter) {
    case DROVANE_FILTER_DESTS:
        return Role >= 1 && Role <= 2;
    case DROVANE_FILTER_SRCS:
        return Role >= 3 && Role <= 8;
    case DROVANE_FILTER_DESTS_SRCS:
        return Role >= 1 && Role <= 8;
    case DROVANE_FILTER_TRAILING:
        return Role == 15;
    case DROVANE_FILTER_MODS:
        return Role >= 9 && Role <= 14;
    case DROVANE_FILTER_MODS_TRAILING:
        return Role >= 9 && Role <= 15;
    case DROVANE_FILTER_ALL:
        return Role >= 1 && Role <= 15;
    default:
        return false;
    }
}

} // namespace

void drovane_lookup_instr_desc(const MCInstrDesc **out, unsigned opcode)
{
    *out = opcode < Drovane::INSTRUCTION_LIST_END ? &DrovaneInsts[opcode] : nullptr;
}

const DrovaneInstrTableEntry *drovane_instr_table_entry(unsigned opcode)
{
    if (!drovane_is_instruction_opcode(opcode))
        return nullptr;
    for (const StandinRow &R : StandinRows)
        if (drovane_opcode(R.Opcode) == opcode)
            return &R.Entry;
    return &StandinDefaultEntry;
}

bool drovane_is_opcode_available(unsigned opcode, const MCSubtargetInfo &sti)
{
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(opcode);
    if (E == nullptr || E->FeatureGroup < 0)
        return true;
    if (static_cast<size_t>(E->FeatureGroup) >= std::size(StandinGroups))
        return false;
    const FeatureGroup &G = StandinGroups[E->FeatureGroup];
    const FeatureBitset &Bits = sti.getFeatureBits();
    for (unsigned W = 0; W < 3; ++W) {
        uint64_t Word = 0;
        for (unsigned B = 0; B < 64; ++B)
            if (Bits[W * 64 + B])
                Word |= uint64_t(1) << B;
        if ((Word & G.Mask[W]) != G.Values[W])
            return false;
    }
    return true;
}

unsigned drovane_instr_width_class(unsigned opcode)
{
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, opcode);
    if (Desc == nullptr || drovane_flags_unit_class(Desc->TSFlags) == 0)
        return 3;
    return drovane_flags_width_class(Desc->TSFlags);
}

void DrovaneSrcModRef::init(DrovaneSrcModRef *ref, unsigned opcode, uint32_t role)
{
    ref->Begin = nullptr;
    ref->End = nullptr;
    if (!drovane_is_instruction_opcode(opcode))
        return;
    for (const StandinModRow &R : StandinModRows)
        if (drovane_opcode(R.Opcode) == opcode && R.Role == role) {
            ref->Begin = R.Begin;
            ref->End = R.End;
        }
}

const DrovaneModEntry *DrovaneSrcModRef::findModifier(unsigned value) const
{
    const DrovaneModEntry *It =
        std::lower_bound(Begin, End, value, [](const DrovaneModEntry &E, unsigned V) { return E.Value < V; });
    return It != End && It->Value == value ? It : End;
}

unsigned drovane_modlist_get(uint64_t list, unsigned family)
{
    unsigned Count = (list >> 4) & 0xF;
    for (unsigned K = 0; K < Count && K < 7; ++K) {
        unsigned Value = (list >> (8 * (K + 1))) & 0xFF;
        if (pFamilyOf(Value) == family)
            return Value;
    }
    return 0;
}

void DrovaneOperandCursor::setTrailingRole(uint32_t r)
{
    if (index < descriptor->getNumOperands() && descriptor->OpInfo[index].OperandType == Drovane::OPERAND_TRAILING)
        role = r;
    else
        end();
}

void DrovaneOperandCursor::locateByTypes()
{
    unsigned N = descriptor->getNumOperands();
    for (unsigned I = index; I < N; ++I)
        if (pRoleByTypes(*descriptor, I) == role) {
            index = static_cast<uint16_t>(I);
            return;
        }
    // The role's group is exhausted.
    nextGroupRole();
    if (role == DROVANE_ROLE_TRAILING && N > 0) {
        index = static_cast<uint16_t>(N - 1);
        setTrailingRole(DROVANE_ROLE_TRAILING);
    } else if (role == DROVANE_ROLE_SRC0) {
        index = static_cast<uint16_t>(descriptor->getNumDefs());
        locateByTypes();
    } else {
        end();
    }
}

void DrovaneOperandCursor::nextByTypes()
{
    unsigned N = descriptor->getNumOperands();
    for (unsigned I = index + 1u; I < N; ++I) {
        uint32_t R = pRoleByTypes(*descriptor, I);
        if (pFilterAdmits(filter, R)) {
            index = static_cast<uint16_t>(I);
            role = R;
            return;
        }
    }
    end();
}
