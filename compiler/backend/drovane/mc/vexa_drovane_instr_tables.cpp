// Descriptors, units, the per-opcode table, source information, message
// types, operand roles and the opcode predicates.

#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"

#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/ScheduleDAG.h>
#include <llvm/MC/MCInstrDesc.h>
#include <llvm/MC/MCSubtargetInfo.h>

using namespace llvm;

namespace {

// Answers questions about opcodes from constant tables. An opcode selects its entry, and the
// entry's indexes lead on to feature groups, source information and message types; an index that
// is negative when read as signed means there is none. A message type starts as the entry's code
// and may be changed by rules that look at an operand's modifier list or at the opcode in the slot
// before. That evaluation is shared by machine instructions and encoded tuples, which differ only
// in how a list is fetched. The feature sets are built once, on first use, and the rest is plain
// lookup.
bool pInRange(unsigned Opcode)
{
    return drovane_is_instruction_opcode(Opcode);
}

const MCInstrDesc *pDesc(unsigned Opcode)
{
    return Opcode < Drovane::INSTRUCTION_LIST_END ? &DrovaneInsts[Opcode] : nullptr;
}

// The packed modifier list the instruction holds for a role, 0 when it has
// no such operand or the operand is not an immediate.
uint64_t pRoleList(const MachineInstr &MI, uint32_t Role)
{
    // The 0 returned on failure reads as a list with no entries, so callers need no separate test
    // for a missing operand.
    uint32_t I = drovane_operand_index_for_role(&MI.getDesc(), Role);
    if (I == DROVANE_NO_OPERAND || I >= MI.getNumOperands() || !MI.getOperand(I).isImm())
        return 0;
    return static_cast<uint64_t>(MI.getOperand(I).getImm());
}

bool pListHolds(uint64_t List, unsigned Id)
{
    // Bits 4-7 hold the count and each following byte one identifier, which leaves room for seven
    // in 64 bits. The list 0x2A1520 has two: 0x15 and 0x2A.
    unsigned N = (List >> 4) & 0xF;
    for (unsigned K = 0; K < N && K < 7; ++K)
        if (((List >> (8 * (K + 1))) & 0xFF) == Id)
            return true;
    return false;
}

// The code of entry E: its rules read the role lists through HasList and
// ListOf (the instruction that provides the operands, when there is one)
// and compare Previous.
template <typename ListFn>
uint16_t pEvaluateWith(const DrovaneMessageTypeEntry &E, bool HasList, ListFn ListOf, unsigned Previous)
{
    for (unsigned K = 0; K < E.RuleCount; ++K) {
        const DrovaneMessageTypeRule *R = drovane_message_rule_row(static_cast<uint8_t>(E.FirstRule + K));
        if (R == nullptr)
            break;
        // Kind 1 rules compare the previous opcode and work without operands. The others need a
        // list, and HasList must be tested first because the callers' ListOf dereferences a
        // pointer that is null when it is false.
        bool Match = R->Kind == 1 ? R->Opcode == Previous : HasList && pListHolds(ListOf(R->Role), R->Modifier);
        // The first matching rule wins and replaces only the low five bits; the slot selector
        // above them stays. Code 0x2B with replacement 0x12 becomes 0x32.
        if (Match)
            return static_cast<uint16_t>((E.Code & ~0x1Fu) | (R->Replacement & 0x1Fu));
    }
    return E.Code;
}

uint16_t pEvaluate(const DrovaneMessageTypeEntry &E, const MachineInstr *Operands, unsigned Previous)
{
    return pEvaluateWith(
        E, Operands != nullptr, [&](uint32_t Role) { return pRoleList(*Operands, Role); }, Previous);
}

// The packed list a clause slot holds for a role (0 as pRoleList).
uint64_t pSlotRoleList(const DrovaneClauseNode &Slot, uint32_t Role)
{
    const MCInstrDesc *Desc = pDesc(Slot.Opcode);
    // An opcode without a descriptor is treated like one without the operand, and so gives the
    // empty list.
    uint32_t I = Desc ? drovane_operand_index_for_role(Desc, Role) : DROVANE_NO_OPERAND;
    if (I == DROVANE_NO_OPERAND || I >= Slot.Operands.size() || !Slot.Operands[I].isImm())
        return 0;
    return static_cast<uint64_t>(Slot.Operands[I].getImm());
}

const DrovaneMessageTypeEntry *pMessageEntry(unsigned Opcode)
{
    const DrovaneInstrTableEntry *T = drovane_instr_table_entry(Opcode);
    if (T == nullptr || drovane_entry_message_type(*T) < 0)
        return nullptr;
    return drovane_message_type_row(static_cast<uint8_t>(T->MessageType));
}

unsigned pSelector(uint16_t Code)
{
    // Bits 5-6 name the slot whose instruction supplies the operands for the rules, which need not
    // be the slot of the message opcode. Code 0x2B selects slot 1.
    return (Code >> 5) & 3u;
}

} // namespace

unsigned drovane_no_instr_opcode()
{
    // This value marks an empty slot in a tuple and stands for "no previous instruction" when
    // message rules are evaluated.
    return Drovane::DRV1964 + 1;
}

const MCInstrDesc &drovane_instr_desc(unsigned opcode)
{
    // The opcode must be below INSTRUCTION_LIST_END, since nothing is checked here; the lookup
    // functions below give null for larger ones.
    return DrovaneInsts[opcode];
}

void drovane_lookup_instr_desc(const MCInstrDesc **out, unsigned opcode)
{
    *out = pDesc(opcode);
}

void drovane_lookup_instr_desc_at(const MCInstrDesc **out, const uint32_t *opcode)
{
    *out = pDesc(*opcode);
}

unsigned drovane_unit_class(unsigned opcode)
{
    const MCInstrDesc *D = pDesc(opcode);
    return D ? drovane_flags_unit_class(D->TSFlags) : 0u;
}

unsigned drovane_unit_slot(unsigned opcode)
{
    switch (drovane_unit_class(opcode)) {
    case 1:
    case 3:
    case 4:
        return 0;
    case 2:
        return 1;
    case 5:
    case 6:
        // The descriptor cannot be null here, because an opcode without one has unit class 0 and
        // takes the default case. For these two classes the width class itself is the slot number.
        return drovane_flags_width_class(pDesc(opcode)->TSFlags);
    default:
        return 3;
    }
}

unsigned drovane_instr_width_class(unsigned opcode)
{
    const MCInstrDesc *D = pDesc(opcode);
    // Unit class 0 gives 3 whatever width the flags hold, the same result as for an opcode with no
    // descriptor.
    if (D == nullptr || drovane_flags_unit_class(D->TSFlags) == 0)
        return 3;
    return drovane_flags_width_class(D->TSFlags);
}

unsigned drovane_result_reg(unsigned selector)
{
    return selector != 0 ? Drovane::DN : Drovane::RN;
}

const DrovaneInstrTableEntry *drovane_instr_table_entry(unsigned opcode)
{
    if (!pInRange(opcode))
        return nullptr;
    // Rows are counted from DRV0354. A smaller opcode would wrap round in the unsigned subtraction
    // and pick an unrelated row, so the range test has to come first.
    return drovane_instr_table_row(static_cast<uint16_t>(opcode - Drovane::DRV0354));
}

int drovane_entry_feature_group(const DrovaneInstrTableEntry &entry)
{
    // The stored byte is read as signed: 0xFF becomes -1, which callers take as no group.
    return static_cast<int8_t>(entry.FeatureGroup);
}

int drovane_entry_message_type(const DrovaneInstrTableEntry &entry)
{
    return static_cast<int16_t>(entry.MessageType);
}

int drovane_entry_alternative(const DrovaneInstrTableEntry &entry)
{
    return static_cast<int16_t>(entry.Alternative);
}

uint64_t drovane_fixed_encoding(unsigned opcode)
{
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(opcode);
    // The mask is in the high 32 bits and the fixed bits in the low 32. With no entry the mask is
    // 0, so no bit counts as fixed.
    return E ? (uint64_t(E->FixedMask) << 32) | E->FixedBits : 0;
}

bool drovane_opcodes_pairable(unsigned a, unsigned b)
{
    const DrovaneInstrTableEntry *A = drovane_instr_table_entry(a);
    const DrovaneInstrTableEntry *B = drovane_instr_table_entry(b);
    // An opcode outside the table sets no pairing restriction.
    if (A == nullptr || B == nullptr)
        return true;
    // One common bit is enough: masks 6 and 4 pair, 6 and 1 do not.
    return (A->PairingMask & B->PairingMask) != 0;
}

bool drovane_needs_last_tuple(unsigned opcode)
{
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(opcode);
    // Placement bit 1 asks for the last tuple and bit 0 for the one before it; an entry can have
    // both set.
    return E != nullptr && (E->Placement & 2u) != 0;
}

bool drovane_needs_penultimate_tuple(unsigned opcode)
{
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(opcode);
    return E != nullptr && (E->Placement & 1u) != 0;
}

void drovane_feature_words(const MCSubtargetInfo &sti, uint64_t words[3])
{
    const FeatureBitset &Bits = sti.getFeatureBits();
    for (unsigned W = 0; W < 3; ++W) {
        words[W] = 0;
        // Feature 70 lands in word 1 as bit 6. The size test stops the loop at the end of a bitset
        // shorter than 192 bits.
        for (unsigned B = 0; B < 64 && W * 64 + B < Bits.size(); ++B)
            if (Bits[W * 64 + B])
                words[W] |= uint64_t(1) << B;
    }
}

namespace {

// The feature set of three 64-bit words.
FeatureBitset pWordsSet(const uint64_t Words[3])
{
    FeatureBitset Set;
    for (unsigned W = 0; W < 3; ++W)
        for (unsigned B = 0; B < 64; ++B)
            if (Words[W] & (uint64_t(1) << B))
                Set.set(W * 64 + B);
    return Set;
}

// One of the row's three 64-bit words (two 32-bit halves, low first).
uint64_t pGroupWord(const uint64_t *Halves, unsigned W)
{
    // Each element carries just 32 useful bits although it is 64 wide, so it is cut down before
    // joining. Halves 1 and 2 give 0x200000001.
    return uint32_t(Halves[2 * W]) | (uint64_t(uint32_t(Halves[2 * W + 1])) << 32);
}

FeatureBitset pGroupSet(const uint64_t *Halves)
{
    const uint64_t Words[3] = {pGroupWord(Halves, 0), pGroupWord(Halves, 1), pGroupWord(Halves, 2)};
    return pWordsSet(Words);
}

// Holds each feature group as ready-made bitsets, so that an availability query costs one masked
// comparison instead of rebuilding the sets from the table's halves.
struct pFeatureGroupTable {
    DrovaneFeatureGroupSets Groups[DROVANE_FEATURE_GROUPS];
    pFeatureGroupTable()
    {
        for (unsigned G = 0; G < DROVANE_FEATURE_GROUPS; ++G) {
            const DrovaneFeatureGroup *Row = drovane_feature_group_row(static_cast<uint8_t>(G));
            // A group without a row keeps its default-constructed sets.
            if (Row != nullptr)
                Groups[G] = {pGroupSet(Row->Value), pGroupSet(Row->Mask)};
        }
    }
};

} // namespace

const DrovaneFeatureGroupSets *drovane_opcode_feature_groups(unsigned group)
{
    // A function-local static is built on the first call and lives until the program ends, so the
    // returned pointers stay valid and can be kept.
    static const pFeatureGroupTable Table;
    return group < DROVANE_FEATURE_GROUPS ? &Table.Groups[group] : nullptr;
}

bool drovane_feature_group_implemented(unsigned group, const FeatureBitset &features)
{
    const DrovaneFeatureGroupSets *G = drovane_opcode_feature_groups(group);
    // The mask names the features the group cares about and Required the state they must have.
    // With features 3 and 5 in the mask and only 3 required, 5 must be off; features outside the
    // mask are ignored.
    return G != nullptr && (features & G->Mask) == G->Required;
}

bool drovane_feature_group_holds(unsigned group, const uint64_t words[3])
{
    return drovane_feature_group_implemented(group, pWordsSet(words));
}

bool drovane_is_opcode_available(unsigned opcode, const MCSubtargetInfo &sti)
{
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(opcode);
    // Opcodes without an entry or a feature group are available on every subtarget.
    if (E == nullptr || drovane_entry_feature_group(*E) < 0)
        return true;
    return drovane_feature_group_implemented(E->FeatureGroup, sti.getFeatureBits());
}

const DrovaneSourceInfo *drovane_find_source_info(const MCInstrDesc *desc, uint32_t role)
{
    if (desc == nullptr || role < DROVANE_ROLE_SRC0 || role >= DROVANE_ROLE_MOD0)
        return nullptr;
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(desc->getOpcode());
    if (E == nullptr)
        return nullptr;
    for (unsigned K = 0; K < E->SourceCount; ++K) {
        const DrovaneSourceInfo *S = drovane_source_info_row(static_cast<uint8_t>(E->SourceStart + K));
        // Stopping at a larger role relies on each opcode's rows being in ascending role order. A
        // row out of order would hide the ones after it.
        if (S == nullptr || S->Role > int32_t(role))
            return nullptr;
        if (S->Role == int32_t(role))
            return S;
    }
    return nullptr;
}

uint16_t drovane_source_field_positions(const DrovaneSourceInfo *info, uint32_t role)
{
    // By default each source gets a three-bit step: the third source starts at 6, and with no
    // overriding record the packed result is 0x0606.
    unsigned Default = 3 * (role - DROVANE_ROLE_SRC0) & 0xFF;
    // A position that is negative as a signed byte means "use the default". A and B are decided
    // separately, so a record may override just one.
    unsigned A = info && int8_t(info->PositionA) >= 0 ? info->PositionA : Default;
    unsigned B = info && int8_t(info->PositionB) >= 0 ? info->PositionB : Default;
    return static_cast<uint16_t>(A | (B << 8));
}

bool drovane_source_has_selection_field(const DrovaneSourceInfo *info)
{
    return info != nullptr && (info->ClassWord >> 31) != 0;
}

namespace {

unsigned pClassFlags(const MCInstrDesc *Desc, uint32_t Role)
{
    const DrovaneSourceInfo *S = drovane_find_source_info(Desc, Role);
    // A source with no record counts as having all class flags set, which makes both units below
    // accept it.
    return S ? (S->ClassWord & 0xFF) : 0xFFu;
}

} // namespace

bool drovane_source_accepts(const MCInstrDesc *desc, uint32_t role)
{
    unsigned F = pClassFlags(desc, role);
    // The descriptor must not be null here, although the source lookup above tolerates it.
    switch (drovane_flags_unit_class(desc->TSFlags)) {
    case DROVANE_UNIT_FIRST:
        // For a flag byte, at least 64 means that bit 6 or 7 is set.
        return F >= 64;
    case DROVANE_UNIT_SECOND:
        // The second unit also takes bit 3: flags 0x08 are accepted here and refused by the first
        // unit.
        return (F & 0xC8u) != 0;
    default:
        return true;
    }
}

unsigned drovane_source_class_bit(const MCInstrDesc *desc, uint32_t role)
{
    unsigned F = pClassFlags(desc, role);
    bool Selector = drovane_flags_width_class(desc->TSFlags) != 0;
    switch (drovane_flags_unit_class(desc->TSFlags)) {
    case DROVANE_UNIT_FIRST:
        // In the first unit bit 3 wins over everything else. Otherwise bit 5 decides, and only for
        // a nonzero width class: flags 0x20 give 1 there and 0 in width class 0.
        if (F & 8u)
            return 1;
        return Selector ? (F >> 5) & 1u : 0u;
    case DROVANE_UNIT_SECOND:
        return Selector ? (F >> 5) & 1u : 0u;
    default:
        return 0;
    }
}

bool drovane_list_special_sources(const MCInstrDesc *const *desc, SmallVectorImpl<uint32_t> &roles)
{
    // Cleared before the early return, so the caller's earlier contents never survive. The result
    // is true when no role was listed, which includes a null descriptor and the other units.
    roles.clear();
    const MCInstrDesc *D = *desc;
    if (D == nullptr || drovane_flags_unit_class(D->TSFlags) != DROVANE_UNIT_SECOND)
        return true;
    for (uint32_t Role = DROVANE_ROLE_SRC0; Role < DROVANE_ROLE_MOD0; ++Role) {
        const DrovaneSourceInfo *S = drovane_find_source_info(D, Role);
        // Only sources with a record that lacks bit 3 are listed; a source without a record is
        // passed over.
        if (S != nullptr && (S->ClassWord & 8u) == 0)
            roles.push_back(Role);
    }
    return roles.empty();
}

void DrovaneOpcodeInfo::init(DrovaneOpcodeInfo *info, unsigned opcode)
{
    *info = DrovaneOpcodeInfo{};
    // The opcode is recorded even when there is no table entry; the other members then keep their
    // initial values.
    info->Opcode = opcode;
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(opcode);
    if (E == nullptr)
        return;
    for (unsigned K = 0; K < 7; ++K) {
        info->SlotStart[K] = E->SlotStart[K];
        info->SlotCount[K] = E->SlotCount[K];
        info->AcceptedStart[K] = E->AcceptedStart[K];
        info->AcceptedCount[K] = E->AcceptedCount[K];
        info->RoleMask[K] = E->RoleMask[K];
    }
}

uint16_t drovane_message_type_for(const MachineInstr &MI, unsigned previous, const DrovaneMessageTypeEntry *entry)
{
    // A caller that already has the entry can pass it and save the lookup; null means look it up
    // from the instruction.
    if (entry == nullptr)
        entry = pMessageEntry(MI.getOpcode());
    if (entry == nullptr)
        return DROVANE_NO_MESSAGE;
    return pEvaluate(*entry, &MI, previous);
}

uint16_t drovane_instr_message_type(const MachineInstr &MI)
{
    // The instruction is evaluated on its own, with itself as the source of operands and nothing
    // before it.
    return drovane_message_type_for(MI, drovane_no_instr_opcode(), nullptr);
}

uint16_t drovane_clause_message_type(ArrayRef<const MachineInstr *> slots, unsigned)
{
    unsigned Previous = drovane_no_instr_opcode();
    for (size_t I = 0; I < slots.size(); ++I) {
        const MachineInstr *MI = slots[I];
        if (MI == nullptr) {
            // An empty slot resets Previous, so rules see only the opcode in the slot directly
            // before, not one further back.
            Previous = drovane_no_instr_opcode();
            continue;
        }
        if (const DrovaneMessageTypeEntry *E = pMessageEntry(MI->getOpcode())) {
            unsigned Sel = pSelector(E->Code);
            // When the selected slot is empty or past the end, there are no operands and only the
            // previous-opcode rules can match.
            const MachineInstr *Operands = Sel < slots.size() ? slots[Sel] : nullptr;
            // The first slot with a message entry decides the result; later slots are not looked
            // at.
            return pEvaluate(*E, Operands, Previous);
        }
        Previous = MI->getOpcode();
    }
    return DROVANE_NO_MESSAGE;
}

uint16_t drovane_tuple_message_type(const DrovaneTuple &tuple)
{
    // The order matters: Fma is slot 0 and Add slot 1, both for the selector and for what counts
    // as the previous opcode.
    const DrovaneSlot *Slots[2] = {&tuple.Fma, &tuple.Add};
    unsigned Previous = drovane_no_instr_opcode();
    for (const DrovaneSlot *S : Slots) {
        if (S->Opcode == drovane_no_instr_opcode()) {
            Previous = drovane_no_instr_opcode();
            continue;
        }
        if (const DrovaneMessageTypeEntry *E = pMessageEntry(S->Opcode)) {
            unsigned Sel = pSelector(E->Code);
            const DrovaneSlot *Operands =
                Sel < 2 && Slots[Sel]->Opcode != drovane_no_instr_opcode() ? Slots[Sel] : nullptr;
            return pEvaluateWith(
                *E, Operands != nullptr, [&](uint32_t Role) { return pSlotRoleList(*Operands, Role); }, Previous);
        }
        Previous = S->Opcode;
    }
    return DROVANE_NO_MESSAGE;
}

bool drovane_opcode_has_message_type(unsigned opcode)
{
    return pMessageEntry(opcode) != nullptr;
}

uint16_t drovane_node_pair_message_type(const SUnit *const nodes[2])
{
    // A missing node becomes an empty slot, which the clause version skips.
    const MachineInstr *Slots[2] = {nodes[0] ? nodes[0]->getInstr() : nullptr,
                                    nodes[1] ? nodes[1]->getInstr() : nullptr};
    return drovane_clause_message_type(makeArrayRef(Slots), 0);
}

int drovane_opcode_clause_message(unsigned opcode)
{
    const DrovaneClauseMessageEntry *E = drovane_clause_message_row(opcode);
    return E != nullptr ? int(E->Type) : -1;
}

unsigned drovane_message_type_header_value(const uint16_t *code)
{
    static const uint8_t Values[17] = {20, 10, 17, 22, 16, 0, 0, 21, 15, 13, 14, 11, 18, 12, 9, 19, 20};
    // The selector bits are dropped before the lookup: code 0x22 is type 2 and gives 17.
    unsigned Type = *code & 0x1Fu;
    if (Type < 17)
        return Values[Type];
    // Types 17-31 are past the table: 28 and 30 give 18 and the rest 11.
    return Type == 28 || Type == 30 ? 18 : 11;
}

uint32_t drovane_operand_role(const MCInstrDesc *desc, int index)
{
    if (desc == nullptr || index < 0 || unsigned(index) >= desc->getNumOperands())
        return DROVANE_ROLE_END;
    DrovaneOperandCursor C;
    // The cursor must visit all operands, because its steps are counted against the operand index;
    // a narrower filter would shift the roles.
    drovane_operand_cursor_start(&C, desc, DROVANE_FILTER_ALL);
    for (int K = 0; K < index && !C.atEnd(); ++K)
        C.next();
    return C.atEnd() ? uint32_t(DROVANE_ROLE_END) : C.role;
}

bool drovane_is_nop_opcode(unsigned opcode)
{
    return opcode == Drovane::DRV0607 || opcode == Drovane::DRV0608 || opcode == Drovane::DRV0985 ||
           opcode == Drovane::DRV0986;
}

bool drovane_mi_is_opcode_343(const MachineInstr &MI)
{
    return MI.getOpcode() == Drovane::DRV0343;
}

bool drovane_is_opcode_378_380_382(unsigned opcode)
{
    return opcode == Drovane::DRV0378 || opcode == Drovane::DRV0380 || opcode == Drovane::DRV0382;
}

bool drovane_desc_is_opcode_1537_1539(const MCInstrDesc &desc)
{
    // The range test also takes in DRV1538 and depends on these opcodes staying consecutive in the
    // enumeration.
    return desc.getOpcode() >= Drovane::DRV1537 && desc.getOpcode() <= Drovane::DRV1539;
}

bool drovane_desc_is_opcode_1534_1536(const MCInstrDesc &desc)
{
    return desc.getOpcode() >= Drovane::DRV1534 && desc.getOpcode() <= Drovane::DRV1536;
}

bool drovane_cond_is_eq_gt_lt(unsigned opcode, uint64_t list)
{
    // This opcode passes whatever its list holds; the other two depend on the condition found in
    // their own modifier family.
    if (opcode == Drovane::DRV0382)
        return true;
    unsigned Family;
    if (opcode == Drovane::DRV0378)
        Family = 35;
    else if (opcode == Drovane::DRV0380)
        Family = 32;
    else
        return false;
    unsigned Id = drovane_modlist_get(list, Family);
    return Id == DROVANE_MOD_EQ || Id == DROVANE_MOD_GT || Id == DROVANE_MOD_LT;
}

bool drovane_mi_cond_is_eq_gt_lt(const MachineInstr &MI)
{
    // Without an immediate trailing operand the list is 0, the empty list.
    return drovane_cond_is_eq_gt_lt(MI.getOpcode(), pRoleList(MI, DROVANE_ROLE_TRAILING));
}

bool drovane_modlist_has_h1(unsigned, uint64_t list)
{
    return drovane_modlist_get(list, 132) == DROVANE_MOD_H1;
}

bool drovane_mi_first_source_not_reg(const MachineInstr &MI, const MachineOperand **operand)
{
    unsigned Op = MI.getOpcode();
    if (Op != Drovane::DRV0285 && Op != Drovane::DRV0601 && Op != Drovane::DRV0602 && Op != Drovane::DRV0979 &&
        Op != Drovane::DRV0980)
        return false;
    uint32_t I = drovane_operand_index_for_role(&MI.getDesc(), DROVANE_ROLE_SRC0);
    if (I == DROVANE_NO_OPERAND || I >= MI.getNumOperands() || MI.getOperand(I).isReg())
        return false;
    // The out parameter is optional and is written only when the result is true, so on false it
    // keeps its old value.
    if (operand != nullptr)
        *operand = &MI.getOperand(I);
    return true;
}

unsigned drovane_null_reg_flag_bit(uint32_t role)
{
    // The result is a bit number, not a mask. Source roles are placed eight lower than the same
    // formula would put the other roles.
    return role >= DROVANE_ROLE_SRC0 && role < DROVANE_ROLE_MOD0 ? 53 + role : 61 + role;
}
