// The generated register tables. No register has an encoding, a cost or a
// program-counter role; DWARF numbers are the same for debug and EH tables.

#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_frame_lowering.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/MC/MCRegisterInfo.h>

using namespace llvm;

#define GET_REGINFO_MC_DESC
#include "compiler/backend/drovane/isa/DrovaneGenRegisterInfo.inc"

#define GET_REGINFO_TARGET_DESC
#include "compiler/backend/drovane/isa/DrovaneGenRegisterInfo.inc"

unsigned drovane_return_address_reg(bool pointers32)
{
    return pointers32 ? Drovane::R48 : Drovane::D24;
}

void drovane_init_mc_register_info(MCRegisterInfo *info, bool pointers32)
{
    InitDrovaneMCRegisterInfo(info, drovane_return_address_reg(pointers32));
}

const MCPhysReg *drovane_callee_saved_list(unsigned mask)
{
    static const MCPhysReg *const Lists[] = {DrovaneCC_CSR_SaveList, DrovaneSRTBlendCC_CSR_SaveList,
                                             EntryPointCC_CSR_SaveList};
    return mask < 3 ? Lists[mask] : nullptr;
}
