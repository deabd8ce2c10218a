// Stand-in MC layer set-up until the Drovane MC work lands: the generated
// register, instruction and subtarget information and the vbs2 object-file
// information for MC-only use, with the real assembly information, code
// emitter and assembler back end.

#include "compiler/backend/drovane/mc/vexa_drovane_asm_backend.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_asm_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_code_emitter.h"
#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/backend/drovane/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/vexa_drovane_register_info.h"
#include "compiler/llvm-changes/vexa_llx_triple.h"
#include "compiler/llvm-changes/vexa_llx_vbs2_section.h"

#include <llvm/MC/MCInstrInfo.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/MC/TargetRegistry.h>

using namespace llvm;

#define GET_SUBTARGETINFO_ENUM
#include "compiler/backend/drovane/DrovaneGenSubtargetInfo.inc"

#define GET_SUBTARGETINFO_MC_DESC
#include "compiler/backend/drovane/DrovaneGenSubtargetInfo.inc"

namespace {

MCRegisterInfo *createDrovaneMCRegisterInfo(const Triple &TT)
{
    auto *Info = new MCRegisterInfo();
    drovane_init_mc_register_info(Info, vexa::triple::isArch32Bit(TT));
    return Info;
}

MCInstrInfo *createDrovaneMCInstrInfo()
{
    auto *Info = new MCInstrInfo();
    drovane_init_mc_instr_info(Info);
    return Info;
}

// LLVM 14's registry passes no tuning CPU: it is the CPU.
MCSubtargetInfo *createDrovaneMCSubtargetInfo(const Triple &TT, StringRef CPU, StringRef FS)
{
    return createDrovaneMCSubtargetInfoImpl(TT, CPU, CPU, FS);
}

} // namespace

extern "C" void LLVMInitializeDrovaneTargetMC(void)
{
    for (Target *T : {&getTheDrovaneTarget(), &getTheDrovane32Target()}) {
        TargetRegistry::RegisterMCRegInfo(*T, createDrovaneMCRegisterInfo);
        TargetRegistry::RegisterMCInstrInfo(*T, createDrovaneMCInstrInfo);
        TargetRegistry::RegisterMCSubtargetInfo(*T, createDrovaneMCSubtargetInfo);
        TargetRegistry::RegisterMCAsmInfo(*T, createDrovaneMCAsmInfo);
        TargetRegistry::RegisterMCCodeEmitter(*T, createDrovaneMCCodeEmitter);
        TargetRegistry::RegisterMCAsmBackend(*T, createDrovaneAsmBackend);
        TargetRegistry::RegisterMCObjectFileInfo(*T, vexa::vexa_create_vbs2_object_file_info);
    }
}
