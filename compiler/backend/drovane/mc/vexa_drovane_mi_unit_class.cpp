// Unit classes and alternatives, over the side table of the machine
// instructions and the per-opcode instruction table.

#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/MC/MCInstrDesc.h>

using namespace llvm;

namespace {

// The alternative that may replace the opcode at once, or -1.
int pAlternative(unsigned Opcode)
{
    // An opcode without a table entry has no alternative. The kind test ignores the part count in
    // bits 4-6: 0x08 and 0x18 both pass, while 0x09 has a non-zero kind and gives -1.
    const DrovaneInstrTableEntry *E = drovane_instr_table_entry(Opcode);
    // Kind 0 with an opcode (bit 3).
    if (E == nullptr || drovane_entry_alternative(*E) < 0 || (E->AlternativeKind & 0xFu) != 8)
        return -1;
    return drovane_entry_alternative(*E);
}

unsigned pListCount(uint64_t List)
{
    // The nibble can hold up to 15 although a list has room for seven identifiers, so the caller
    // bounds its loop itself.
    return (List >> 4) & 0xF;
}

unsigned pListValue(uint64_t List, unsigned K)
{
    // Byte 0 holds the count, so identifier K sits in byte K + 1. K must stay below 7, or the
    // shift would reach 64.
    return (List >> (8 * (K + 1))) & 0xFF;
}

// Replaces the descriptor and leaves the operands as they are, so they must already fit the new
// opcode. Without a descriptor the instruction is untouched and the answer is false.
bool pSwitch(MachineInstr &MI, unsigned Opcode)
{
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, Opcode);
    if (Desc == nullptr)
        return false;
    MI.setDesc(*Desc);
    return true;
}

} // namespace

// Works from the opcode alone and changes no instruction. A first-slot opcode the subtarget has
// keeps itself and records its alternative if that is available too; one the subtarget lacks
// becomes the alternative, with nothing left to record.
DrovaneUnitClassDecision drovane_unit_class_decision(unsigned opcode, const MCSubtargetInfo &sti)
{
    const MCInstrDesc *Desc = nullptr;
    drovane_lookup_instr_desc(&Desc, opcode);
    DrovaneUnitClassDecision R{opcode, Desc ? drovane_flags_unit_class(Desc->TSFlags) : 0u, -1};
    if (!drovane_is_instruction_opcode(opcode))
        return R;
    int Alt = pAlternative(opcode);
    if (Alt < 0 || R.UnitClass != DROVANE_UNIT_FIRST)
        return R;
    R.AltOpcode = static_cast<int16_t>(Alt);
    if (drovane_is_opcode_available(opcode, sti)) {
        if (!drovane_is_opcode_available(static_cast<unsigned>(Alt), sti))
            R.AltOpcode = -1;
        return R;
    }
    R.Opcode = static_cast<unsigned>(Alt);
    R.AltOpcode = -1;
    R.UnitClass = DROVANE_UNIT_SECOND;
    return R;
}

MachineInstr &drovane_mi_init_unit_class(MachineInstr &MI, const MCSubtargetInfo &sti)
{
    DrovaneUnitClassDecision R = drovane_unit_class_decision(MI.getOpcode(), sti);
    // If the switch fails, the class must describe the opcode the instruction still has, so it is
    // read again from its own descriptor.
    if (R.Opcode != MI.getOpcode() && !pSwitch(MI, R.Opcode)) {
        R.UnitClass = drovane_flags_unit_class(MI.getDesc().TSFlags);
        R.AltOpcode = -1;
    }
    vexa_mi::setUnitClassKnown(MI);
    vexa_mi::setUnitClass(MI, R.UnitClass);
    vexa_mi::setAltOpcode(MI, R.AltOpcode);
    return MI;
}

void drovane_mi_commit_alternative(MachineInstr &MI, const MCSubtargetInfo &)
{
    // The descriptor is switched before the side state, so a failed switch leaves the recorded
    // alternative in place. After a success the record is -1 and a second call does nothing.
    int Alt = vexa_mi::getAltOpcode(MI);
    if (Alt < 0 || !pSwitch(MI, static_cast<unsigned>(Alt)))
        return;
    vexa_mi::setAltOpcode(MI, -1);
    vexa_mi::setUnitClass(MI, DROVANE_UNIT_SECOND);
}

bool drovane_alternative_modifiers_compatible(unsigned opcode, const uint64_t lists[7], const bool present[7])
{
    if (!drovane_is_instruction_opcode(opcode))
        return true;
    int Alt = pAlternative(opcode);
    // True here means that nothing conflicts, not that an alternative exists.
    if (Alt < 0)
        return true;
    for (uint32_t Role = DROVANE_ROLE_MOD0; Role <= DROVANE_ROLE_TRAILING; ++Role) {
        unsigned K = Role - DROVANE_ROLE_MOD0;
        if (!present[K])
            continue;
        // The reference is built on the alternative's opcode, so each identifier is looked up
        // among what the alternative accepts for the same role.
        DrovaneSrcModRef Ref;
        DrovaneSrcModRef::init(&Ref, static_cast<unsigned>(Alt), Role);
        for (unsigned I = 0; I < pListCount(lists[K]) && I < 7; ++I)
            if (Ref.findModifier(pListValue(lists[K], I)) == DROVANE_FAMILY_NOT_ACCEPTED)
                return false;
    }
    // The compares: the lane selection of both sources must be the one the
    // alternative has (h0 of the lanes, w0 of the words), and 765-767 take
    // no negation there.
    unsigned Family = 0, Value = 0;
    // 767 matches neither branch and leaves Family at 0, so it skips the lane test and gets just
    // the negation test below.
    if (opcode == drovane_opcode(762) || opcode == drovane_opcode(765)) {
        Family = 132;
        Value = DROVANE_MOD_H0;
    } else if (opcode == drovane_opcode(763) || opcode == drovane_opcode(766)) {
        Family = 59;
        Value = DROVANE_MOD_W0;
    }
    // Entries 0 and 1 are the modifier lists of the first two sources. An absent list counts as
    // empty, and an empty selection (0) passes.
    for (unsigned S = 0; S < 2; ++S) {
        uint64_t List = present[S] ? lists[S] : 0;
        if (Family != 0) {
            unsigned V = drovane_modlist_get(List, Family);
            if (V != 0 && V != Value)
                return false;
        }
        if (opcode >= drovane_opcode(765) && opcode <= drovane_opcode(767) && drovane_modlist_get(List, 76) != 0)
            return false;
    }
    return true;
}

bool drovane_mi_alternative_compatible(const MachineInstr &MI)
{
    uint64_t Lists[7] = {};
    bool Present[7] = {};
    DrovaneOperandCursor C;
    drovane_operand_cursor_start(&C, &MI.getDesc(), DROVANE_FILTER_MODS_TRAILING);
    while (!C.atEnd()) {
        // Operands that are not immediates stay marked absent. The array index relies on the
        // cursor's filter yielding roles 9-15.
        if (C.index < MI.getNumOperands() && MI.getOperand(C.index).isImm()) {
            Lists[C.role - DROVANE_ROLE_MOD0] = static_cast<uint64_t>(MI.getOperand(C.index).getImm());
            Present[C.role - DROVANE_ROLE_MOD0] = true;
        }
        C.next();
    }
    return drovane_alternative_modifiers_compatible(MI.getOpcode(), Lists, Present);
}
