#ifndef VEXA_DROVANE_TARGET_MACHINE_H
#define VEXA_DROVANE_TARGET_MACHINE_H

// The Drovane target machine, serving the targets "drovane" and
// "drovane32": one subtarget for every function, its own set of
// description objects, the VBS2 object-file lowering and the Drovane
// intrinsics' information.
//
// LLVM 14's TargetMachine has none of the target hooks the back end's
// pipeline builders ask for, so they are plain members here, reached by
// downcast from a machine of these targets.

#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"

#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/Target/TargetIntrinsicInfo.h>
#include <llvm/Target/TargetMachine.h>

#include <cstdint>
#include <memory>

namespace llvm {

class TargetLoweringObjectFile;

// "llvm.drovane.N" in the DAG: LLVM's own intrinsic numbers end at
// Intrinsic::num_intrinsics, so N gets num_intrinsics + N - 1379 and no
// Drovane intrinsic is ever taken for one of LLVM's.
class DrovaneIntrinsicInfo final : public TargetIntrinsicInfo {
  public:
    std::string getName(unsigned IID, Type **Tys = nullptr, unsigned NumTys = 0) const override;
    unsigned lookupName(const char *Name, unsigned Len) const override;
    unsigned getIntrinsicID(const Function *F) const override;
    bool isOverloaded(unsigned IID) const override;
    Function *getDeclaration(Module *M, unsigned ID, Type **Tys = nullptr, unsigned NumTys = 0) const override;
};

class DrovaneTargetMachine : public LLVMTargetMachine {
  public:
    DrovaneTargetMachine(const Target &T, const Triple &TT, StringRef CPU, StringRef FS, const TargetOptions &Options,
                         Optional<Reloc::Model> RM, Optional<CodeModel::Model> CM, CodeGenOpt::Level OL, bool JIT);
    ~DrovaneTargetMachine() override;

    // The one subtarget, whatever the function's attributes say.
    const DrovaneSubtarget *getSubtargetImpl(const Function &) const override { return &Subtarget; }
    const DrovaneSubtarget *getSubtargetImpl() const { return &Subtarget; }
    TargetLoweringObjectFile *getObjFileLowering() const override { return TLOF.get(); }
    const TargetIntrinsicInfo *getIntrinsicInfo() const override { return &IntrinsicInfo; }
    TargetPassConfig *createPassConfig(PassManagerBase &PM) override;
    // The Drovane cost model of F, with the shader kind set at this time.
    TargetTransformInfo getTargetTransformInfo(const Function &F) override;
    // LLVM's steps, with the post-emission passes after the printer and
    // before the machine functions are freed.
    bool addPassesToEmitFile(PassManagerBase &PM, raw_pwrite_stream &Out, raw_pwrite_stream *DwoOut,
                             CodeGenFileType FileType, bool DisableVerify = true,
                             MachineModuleInfoWrapperPass *MMIWP = nullptr) override;

    // The hooks of the back end's pipeline builders.
    // The instruction selector; null until the selector exists.
    FunctionPass *createInstSelectorPass();
    const DrovaneFeatureFlags *getTargetFeatureFlags() const { return &Subtarget; }
    // The flags the Vexa IR passes read, taken from getTargetFeatureFlags().
    const vexa::VexaFeatureView *getFeatureView() const { return &FeatureView; }
    bool hasTLSAddressHashing() const { return Subtarget.tlsaddresshashing; }
    // Adds the assembly-printer placeholder pass.
    void addPostEmissionPasses(PassManagerBase &PM);

    // The kind of shader compiled (1 to 15; 0 when none was set), set by the
    // compiler when it makes the machine.
    void setShaderKind(uint32_t Kind) { ShaderKind = Kind; }
    uint32_t getShaderKind() const { return ShaderKind; }

    const DrovaneInstrInfo *getInstrInfo() const { return InstrInfo.get(); }
    const DrovaneRegisterInfo *getRegisterInfo() const { return RegInfo.get(); }
    const InstrItineraryData *getInstrItineraryData() const { return InstrItins; }
    const DrovaneTargetLowering *getTargetLowering() const { return TLInfo.get(); }
    const DrovaneFrameLowering *getFrameLowering() const { return FrameLowering.get(); }
    const DrovaneSelectionDAGInfo *getSelectionDAGInfo() const { return &TSInfo; }
    const DataLayout &getOwnDataLayout() const { return DL; }

  private:
    DrovaneSubtarget Subtarget;
    DataLayout DL;
    std::unique_ptr<DrovaneRegisterInfo> RegInfo;
    std::unique_ptr<DrovaneInstrInfo> InstrInfo;
    std::unique_ptr<DrovaneTargetLowering> TLInfo;
    std::unique_ptr<DrovaneFrameLowering> FrameLowering;
    DrovaneSelectionDAGInfo TSInfo;
    const InstrItineraryData *InstrItins = nullptr;
    std::unique_ptr<TargetLoweringObjectFile> TLOF;
    DrovaneIntrinsicInfo IntrinsicInfo;
    uint32_t ShaderKind = 0;
    vexa::VexaFeatureView FeatureView = {};
};

// The layout of the triple: 32-bit pointers for drovane32, else 64-bit.
const char *drovane_data_layout(const Triple &TT);

} // namespace llvm

// The Drovane intrinsic behind a DAG intrinsic number, or 0 for one of
// LLVM's.
unsigned drovane_intrinsic_number(unsigned IID);
// The DAG intrinsic number of Drovane intrinsic N, or 0 for a number
// outside the group.
unsigned drovane_intrinsic_dag_id(unsigned N);

#endif
