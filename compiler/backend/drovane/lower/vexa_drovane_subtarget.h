#ifndef VEXA_DROVANE_SUBTARGET_H
#define VEXA_DROVANE_SUBTARGET_H

// The Drovane subtarget: a GPU name and a feature string turned into the
// feature flags, the processor's itineraries, and one set of the target's
// description objects.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/backend/drovane/lower/vexa_drovane_frame_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_selection_dag_info.h"

#include <llvm/ADT/Triple.h>
#include <llvm/CodeGen/SchedulerRegistry.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/MC/MCInstrItineraries.h>
#include <llvm/Support/CodeGen.h>

#include <memory>
#include <string>

#define GET_SUBTARGETINFO_ENUM
#include "compiler/backend/drovane/isa/DrovaneGenSubtargetInfo.inc"

#define GET_SUBTARGETINFO_HEADER
#include "compiler/backend/drovane/isa/DrovaneGenSubtargetInfo.inc"

namespace llvm {

class DrovaneTargetMachine;

// One flag per feature, named after it; FlushToZeroDX11, SuppressInfAndNaN
// and Pointers32 are the subtarget's own members.
class DrovaneFeatureFlags {
  public:
    bool arch_fausize64 = false;
    bool arch_tlsinterleave128 = false;
    bool arch_warpwidth4 = false;
    bool arch_warpwidth8 = false;
    bool family_drovane = false;
    bool isa_implements_64_bit_clauses = false;
    bool isa_implements_extend_z0_s1 = false;
    bool isa_implements_instruction_clper = false;
    bool isa_implements_instruction_csel_64 = false;
    bool isa_implements_instruction_davg = false;
    bool isa_implements_instruction_delta = false;
    bool isa_implements_instruction_fadd_ascale = false;
    bool isa_implements_instruction_fma_mscale = false;
    bool isa_implements_instruction_fma_pipe_ldexp = false;
    bool isa_implements_instruction_fma_pipe_mux = false;
    bool isa_implements_instruction_fma_pipe_swz = false;
    bool isa_implements_instruction_frexpe_de = false;
    bool isa_implements_instruction_idp = false;
    bool isa_implements_instruction_imuld = false;
    bool isa_implements_instruction_permute = false;
    bool isa_implements_instruction_vn_asst3 = false;
    bool isa_implements_instructions_add_pipe_compare_and_additions = false;
    bool isa_implements_instructions_add_pipe_shift_logic = false;
    bool isa_implements_instructions_fma_pipe_all_comparisons = false;
    bool isa_implements_instructions_fma_pipe_all_conversions = false;
    bool isa_implements_instructions_fma_pipe_integer_additions = false;
    bool isa_implements_instructions_fma_pipe_logb_ilogb = false;
    bool isa_implements_instructions_fp64 = false;
    bool isa_implements_instructions_insert_extract = false;
    bool isa_implements_instructions_rot_32 = false;
    bool isa_implements_instructions_shift_add = false;
    bool isa_implements_instructions_table2 = false;
    bool isa_implements_instructions_warp_lane_mask = false;
    bool isa_implements_sample_location_message_preloads = false;
    bool limitedmodifierswithfmatoaddtemporaries = false;
    bool messagepreloaddescriptor = false;
    bool numregsvsnumthreads = false;
    bool pixelformatdescriptor_v7 = false;
    bool positionvariantepilogue = false;
    bool primaryshaderwait67 = false;
    bool tlsaddresshashing = false;
    bool hw_issue_errg_186 = false;
    bool hw_issue_errk_2250 = false;
    bool hw_issue_gx06_1157 = false;
    bool hw_issue_gx02_753 = false;
    bool hw_issue_gx01_7788 = false;
    bool hw_issue_gx01_7789 = false;
    bool hw_issue_gx01_7958 = false;
    bool hw_issue_gx01_8248 = false;
    bool hw_issue_gx01_8296 = false;
    bool hw_issue_gx01_8301 = false;
    bool hw_issue_gx01_8316 = false;
    bool hw_issue_gx01_8343 = false;
    bool hw_issue_gx01_8350 = false;
    bool hw_issue_gx01_8395 = false;
    bool hw_issue_gx01_8467 = false;
    bool hw_issue_gx05_1306 = false;
    bool hw_issue_gx07_3336 = false;
    // Not a feature of the processor table: the texel-fetch YUV rewrite's
    // size load takes 0 in place of -1 as its third operand.
    bool yuvSizeLoadZero = false;
};

class DrovaneSubtarget : public DrovaneGenSubtargetInfo, public DrovaneFeatureFlags {
  public:
    // An empty GPU name is "Gx01"; a name the processor table lacks ends the
    // process with "<name>: invalid GPU".
    DrovaneSubtarget(const Triple &TT, StringRef GPU, StringRef FS, const DrovaneTargetMachine &TM);
    ~DrovaneSubtarget() override;

    // Generated: the processor's features with the feature string's
    // changes, then one flag per set bit.
    void ParseSubtargetFeatures(StringRef CPU, StringRef TuneCPU, StringRef FS);

    const DrovaneInstrInfo *getInstrInfo() const override { return InstrInfo.get(); }
    const DrovaneFrameLowering *getFrameLowering() const override { return FrameLowering.get(); }
    const DrovaneTargetLowering *getTargetLowering() const override { return TLInfo.get(); }
    const DrovaneSelectionDAGInfo *getSelectionDAGInfo() const override { return &TSInfo; }
    const DrovaneRegisterInfo *getRegisterInfo() const override { return RegInfo.get(); }
    const InstrItineraryData *getInstrItineraryData() const override { return &InstrItins; }
    bool enableMachineScheduler() const override { return true; }
    AntiDepBreakMode getAntiDepBreakMode() const override { return ANTIDEP_ALL; }
    bool useAA() const override { return true; }
    // The option "drovane-sub-reg-liveness".
    bool enableSubRegLiveness() const override;

    // The selection-DAG scheduler for the level: LLVM's "linearize" for None
    // and Less, else the Drovane list scheduler.
    RegisterScheduler::FunctionPassCtor getDAGScheduler(CodeGenOpt::Level Level) const override;

    // False for the FMA-to-ADD opcodes when modifiers are limited with
    // temporaries. Opcodes are LLVM's (drovane_opcode(n)).
    bool opcodeTakesFMAToADDTemporary(unsigned Opcode) const;
    // Whether a source at Position (3 + (operand index - definitions) / 2)
    // may carry the modifier code when it reads a temporary.
    bool modifierAllowedWithTemporary(unsigned Opcode, unsigned Position, unsigned ModifierCode) const;

    // The 32 x 32 -> 64-bit widening multiply (node 321): no processor in
    // the table is known to have it yet.
    bool hasWideningMultiply() const { return false; }
    // Whether bit 15 (R63) of a forwarded-register mask stays bit 15 of the
    // preload mask; without it R63 is preloaded as bit 6. No processor in
    // the table keeps it yet.
    bool keepsForwardedMaskBit15() const { return false; }

    StringRef getGPUName() const { return GPUName; }
    const Triple &getTargetTriple() const { return TargetTriple; }

    bool Pointers32 = false;
    bool SuppressInfAndNaN = false;
    bool FlushToZeroDX11 = false;

  private:
    std::string GPUName;
    Triple TargetTriple;
    InstrItineraryData InstrItins;
    std::unique_ptr<DrovaneRegisterInfo> RegInfo;
    DrovaneSelectionDAGInfo TSInfo;
    std::unique_ptr<DrovaneInstrInfo> InstrInfo;
    std::unique_ptr<DrovaneTargetLowering> TLInfo;
    std::unique_ptr<DrovaneFrameLowering> FrameLowering;
};

// The stack and frame pointers are dedicated registers on every Drovane GPU.
inline bool drovane_has_dedicated_sp_fp(const DrovaneSubtarget &)
{
    return true;
}

} // namespace llvm

#endif
