// The dependency slots an instruction waits on by its kind: slots 0-5 for
// the barrier 374, the fixed slots 6 and 7 for the blend, test and tile
// messages; an alias scope of an "OmitDepSlot6" or "OmitDepSlot7" domain on
// a memory operand takes its slot back.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_machine_function_info.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"

#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineMemOperand.h>

using namespace llvm;

namespace {

constexpr uint32_t GeneralSlots = 0x3F, Slot6 = 0x40, Slot7 = 0x80;

bool pIn(unsigned Opcode, unsigned First, unsigned Last)
{
    return Opcode >= drovane_opcode(First) && Opcode <= drovane_opcode(Last);
}

// The module asks alpha tests to wait on slot 7 as well.
bool pAtestWaitsOn67(const Module *M)
{
    const vexa::VexaModuleMetadata *Record = M != nullptr ? vexa::vexa_module_record(*M) : nullptr;
    return Record != nullptr && Record->momd != nullptr && Record->momd->atest_wait_on_6_7 != 0;
}

} // namespace

bool DrovaneMachineFunctionInfo::getDepSlotMask(const MachineInstr &MI, uint32_t &Mask, unsigned MessageType) const
{
    Mask = 0;
    unsigned Opcode = MI.getOpcode();
    if (Opcode == drovane_opcode(374)) {
        Mask = GeneralSlots;
    } else if (Opcode == drovane_opcode(691)) {
        Mask = Slot6;
    } else if (pIn(Opcode, 1093, 1094)) {
        Mask = Slot6 | (pAtestWaitsOn67(getModule()) ? Slot7 : 0u);
    } else if (pIn(Opcode, 1106, 1112) && Opcode != drovane_opcode(1108)) {
        Mask = Slot6 | Slot7;
    } else if (pIn(Opcode, 1229, 1234) || pIn(Opcode, 1477, 1482)) {
        // Blend functions order their tile accesses themselves.
        if (getFunctionKind() == 8 || getFunctionKind() == 9)
            return false;
        unsigned Type = MessageType & 0x1Fu;
        Mask = Type == 15 ? Slot6 : Type == 12 ? Slot7 : 0u;
    } else {
        return false;
    }
    for (const MachineMemOperand *MMO : MI.memoperands()) {
        const MDNode *Scopes = MMO->getAAInfo().Scope;
        if (vexa::vexa_scope_list_omits_dep_slot(Scopes, false)) {
            Mask &= ~Slot6;
            break;
        }
        if (vexa::vexa_scope_list_omits_dep_slot(Scopes, true)) {
            Mask &= ~Slot7;
            break;
        }
    }
    return Mask != 0;
}
