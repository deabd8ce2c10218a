/*
 * Finds which tuple unit alone can run an instruction, from its cached unit class or else a
 * decision by opcode and subtarget, and adds up these bindings over a block.
 */
#include "compiler/backend/drovane/passes/vexa_drovane_pipe_counts.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mi_unit_class.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineInstr.h>

using namespace llvm;

DrovanePipeBinding drovane_pipe_binding(const MachineInstr &MI, const MCSubtargetInfo &STI)
{
    unsigned UnitClass;
    int Alt;
    if (vexa_mi::isUnitClassKnown(MI)) {
        UnitClass = vexa_mi::getUnitClass(MI);
        Alt = vexa_mi::getAltOpcode(MI);
    } else {
        DrovaneUnitClassDecision D = drovane_unit_class_decision(MI.getOpcode(), STI);
        UnitClass = D.UnitClass;
        Alt = D.AltOpcode;
    }
    // An alternative opcode of 0 or more lifts the tie to the first unit: that class with Alt 12
    // gives EITHER and enters neither count, with Alt -1 it gives FMA_ONLY.
    if (UnitClass == DROVANE_UNIT_FIRST && Alt < 0)
        return DROVANE_PIPE_FMA_ONLY;
    if (UnitClass == DROVANE_UNIT_SECOND)
        return DROVANE_PIPE_ADD_ONLY;
    return DROVANE_PIPE_EITHER;
}

DrovanePipeCounts drovane_pipe_block_counts(const MachineBasicBlock &MBB, const MCSubtargetInfo &STI)
{
    DrovanePipeCounts C;
    for (const MachineInstr &MI : MBB) {
        DrovanePipeBinding B = drovane_pipe_binding(MI, STI);
        C.Fma += B == DROVANE_PIPE_FMA_ONLY;
        C.Add += B == DROVANE_PIPE_ADD_ONLY;
    }
    return C;
}
