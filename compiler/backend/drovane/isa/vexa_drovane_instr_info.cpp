// The generated descriptor table. tblgen-14 always emits the record names
// (DRV0164 ...) with it; MIR reads and writes opcodes by those names.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"

#include <llvm/MC/MCInstrInfo.h>

using namespace llvm;

#define GET_INSTRINFO_MC_DESC
#include "compiler/backend/drovane/isa/DrovaneGenInstrInfo.inc"

#define GET_INSTRINFO_CTOR_DTOR
#include "compiler/backend/drovane/isa/DrovaneGenInstrInfo.inc"

DrovaneInstrInfo::DrovaneInstrInfo(const DrovaneRegisterInfo *RI, const DrovaneSubtarget *ST)
    : DrovaneGenInstrInfo(Drovane::DRV0166, Drovane::DRV0164), RI(RI), ST(ST)
{
}

void drovane_init_mc_instr_info(MCInstrInfo *info)
{
    InitDrovaneMCInstrInfo(info);
}
