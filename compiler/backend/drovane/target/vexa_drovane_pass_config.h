#ifndef VEXA_DROVANE_PASS_CONFIG_H
#define VEXA_DROVANE_PASS_CONFIG_H

// The Drovane pass configuration: which passes code generation runs, by
// registered name, and the schedulers the two pre-allocation scheduler
// passes ask for. createPassConfig picks the class by the machine's shader
// kind: 1-14 graphics (the kind kept), 15 kernel, anything else the plain
// class.
//
// LLVM 14 differences: addIRPasses is replaced whole, so the hooks LLVM's
// own IR sequence asks are moot; no "stack-protector" (and no safe stack)
// before selection; "machine-scheduler-cluster" after "machine-scheduler"
// and "machine-cp" after the rewrite only for kernels are an override of
// addOptimizedRegAlloc. A name without a registered pass gets the no-op
// pass of vexa_drovane_pass_config_standin.cpp.
//
// The hooks are public here so that the pipeline of each hook can be
// listed on its own.

#include "compiler/llvm-changes/codegen/vexa_llx_misched_cluster.h"

#include <llvm/CodeGen/TargetPassConfig.h>

#include <stdint.h>

namespace llvm {

class DrovaneTargetMachine;

class DrovanePassConfig : public TargetPassConfig, public vexa::MachineSchedulerClusterConfig {
  public:
    DrovanePassConfig(DrovaneTargetMachine &TM, PassManagerBase &PM);

    virtual bool usesMachineCSE() const { return false; }
    virtual bool isVertexLikeKind() const { return false; }
    virtual bool isComputeLikeKind() const { return false; }
    virtual bool isKind8() const { return false; }
    virtual bool isFragmentKind() const { return false; }
    virtual bool isPerFragmentKind() const { return false; }
    virtual bool isKernel() const { return false; }
    virtual void addKindSpecificIRPasses() {}
    virtual void addKindSpecificCodeGenPasses() {}
    virtual void addKindSpecificPreRegAllocPasses() {}

    void addIRPasses() override;
    void addCodeGenPrepare() override;
    void addISelPrepare() override;
    bool addInstSelector() override;
    ScheduleDAGInstrs *createMachineScheduler(MachineSchedContext *C) const override;
    ScheduleDAGInstrs *createMachineSchedulerCluster(MachineSchedContext *C) const override;
    void addMachineSSAOptimization() override;
    void addPreRegAlloc() override;
    void addOptimizedRegAlloc() override;
    void addPreSched2() override;
    bool addGCPasses() override;
    void addBlockPlacement() override;
    void addPreEmitPass() override;

  protected:
    // The pass registered as Name (or its no-op stand-in), added through
    // TargetPassConfig::addPass.
    void addNamedPass(const char *Name);
    // The CFG simplification of the IR sequence: bonus-instruction threshold
    // 1, no switch-condition forwarding or lookup tables, loops kept, no
    // common-instruction sinking.
    void addSimplifyCFG();
    bool atDefaultOrAbove() const;
};

class DrovaneGraphicsPassConfig : public DrovanePassConfig {
  public:
    DrovaneGraphicsPassConfig(DrovaneTargetMachine &TM, PassManagerBase &PM, uint32_t Kind);

    bool usesMachineCSE() const override;
    bool isVertexLikeKind() const override { return group() == 1 || group() == 6; }
    bool isComputeLikeKind() const override { return group() == 3; }
    bool isKind8() const override { return Kind == 8; }
    bool isFragmentKind() const override { return group() == 2; }
    bool isPerFragmentKind() const override { return Kind == 7; }
    void addKindSpecificIRPasses() override;
    void addKindSpecificCodeGenPasses() override;
    void addKindSpecificPreRegAllocPasses() override;
    void addMachineSSAOptimization() override;

    uint32_t getKind() const { return Kind; }

  private:
    // Kinds k and k + 8 share a group.
    uint32_t group() const { return Kind & ~8u; }
    uint32_t Kind;
};

class DrovaneKernelPassConfig : public DrovanePassConfig {
  public:
    DrovaneKernelPassConfig(DrovaneTargetMachine &TM, PassManagerBase &PM);

    bool usesMachineCSE() const override { return true; }
    bool isComputeLikeKind() const override { return true; }
    bool isKernel() const override { return true; }
};

} // namespace llvm

// The configuration for the machine's shader kind.
llvm::TargetPassConfig *drovane_create_pass_config(llvm::DrovaneTargetMachine &TM, llvm::PassManagerBase &PM);

#endif
