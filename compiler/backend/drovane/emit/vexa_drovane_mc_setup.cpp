// The MC layer of both Drovane targets: register, instruction and subtarget
// information from the target description, the assembly information, code
// emitter and assembler back end, the ELF and VBS2 object streamers and the
// two target streamers. LLVM 14's Target has no VBS2 streamer slot: the VBS2
// streamer is made by drovane_create_vbs2_streamer.

#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_streamer.h"
#include "compiler/backend/drovane/emit/vexa_llx_vbs2_section.h"
#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_asm_backend.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_asm_info.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_code_emitter.h"
#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/MC/MCInstrInfo.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/MC/TargetRegistry.h>

using namespace llvm;

#define GET_SUBTARGETINFO_ENUM
#include "compiler/backend/drovane/isa/DrovaneGenSubtargetInfo.inc"

#define GET_SUBTARGETINFO_MC_DESC
#include "compiler/backend/drovane/isa/DrovaneGenSubtargetInfo.inc"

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

// LLVM 14's registry passes no tuning CPU: it is the CPU. No CPU is the
// first GPU.
MCSubtargetInfo *createDrovaneMCSubtargetInfo(const Triple &TT, StringRef CPU, StringRef FS)
{
    StringRef Name = CPU.empty() ? StringRef("Gx01") : CPU;
    return createDrovaneMCSubtargetInfoImpl(TT, Name, Name, FS);
}

MCStreamer *createDrovaneElfStreamer(const Triple &, MCContext &Ctx, std::unique_ptr<MCAsmBackend> &&TAB,
                                     std::unique_ptr<MCObjectWriter> &&OW, std::unique_ptr<MCCodeEmitter> &&Emitter,
                                     bool)
{
    return new DrovaneElfStreamer(Ctx, std::move(TAB), std::move(OW), std::move(Emitter));
}

MCTargetStreamer *createDrovaneAsmTargetStreamer(MCStreamer &S, formatted_raw_ostream &, MCInstPrinter *, bool)
{
    return new DrovaneTargetAsmStreamer(S);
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
        TargetRegistry::RegisterELFStreamer(*T, createDrovaneElfStreamer);
        TargetRegistry::RegisterAsmTargetStreamer(*T, createDrovaneAsmTargetStreamer);
        TargetRegistry::RegisterObjectTargetStreamer(*T, drovane_create_object_target_streamer);
        TargetRegistry::RegisterMCObjectFileInfo(*T, vexa::vexa_create_vbs2_object_file_info);
    }
}
