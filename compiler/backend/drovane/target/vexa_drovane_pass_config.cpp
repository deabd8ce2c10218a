/*
 * Assembles the list of passes that code generation runs for a Drovane shader or kernel.
 * drovane_create_pass_config picks a configuration class by shader kind, its constructors register
 * passes and switch some on or off, and LLVM then calls the add hooks stage by stage. The shared
 * hooks ask virtual predicates such as isKernel and call the kind-specific hooks, which the
 * graphics class fills in. Most passes are found by registered name, so each must be registered
 * before its hook runs. The order of the calls is the order of the passes.
 */
#include "compiler/backend/drovane/target/vexa_drovane_pass_config.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/drovane/sched/vexa_drovane_presched_dag.h"
#include "compiler/backend/drovane/sched/vexa_drovane_sched_strategy.h"
#include "compiler/backend/passes/prepare/vexa_passes_inexpensive_ic.h"
#include "compiler/backend/passes/prepare/vexa_passes_late_simplify_cfg.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "compiler/backend/passes/support/vexa_passes_tex_combine_analysis.h"
#include "compiler/llvm-changes/codegen/vexa_llx_placement.h"
#include "compiler/llvm-changes/codegen/vexa_llx_two_address.h"

#include <llvm/Analysis/BasicAliasAnalysis.h>
#include <llvm/Analysis/Passes.h>
#include <llvm/Analysis/ScopedNoAliasAA.h>
#include <llvm/Analysis/TypeBasedAliasAnalysis.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/IR/Verifier.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Transforms/Scalar.h>
#include <llvm/Transforms/Scalar/GVN.h>
#include <llvm/Transforms/Utils/SimplifyCFGOptions.h>
#include <llvm/Transforms/Utils/SymbolRewriter.h>
#include <llvm/Transforms/Vectorize.h>

#include <limits>
#include <string>

using namespace llvm;

DrovanePassConfig::DrovanePassConfig(DrovaneTargetMachine &TM, PassManagerBase &PM) : TargetPassConfig(TM, PM)
{
    // The passes registered on first use, so that they are found by name.
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeMachineSchedulerClusterPass(Registry);
    vexa::initializeVexaInexpensiveICPass(Registry);
    vexa::initializeVexaLateSimplifyCFGPass(Registry);
    vexa::initializeVexaTexCombineAnalysisPass(Registry);
    // The two-address pass with sub-register lanes, by its own name.
    initializeVexaTwoAddressPass(Registry);
    // Disabling maps the pass identity to nothing, so a later addPass by that identity, from
    // LLVM's own sequences too, adds no pass. Enabling maps it to itself.
    for (AnalysisID Off : {&PostRASchedulerID, &StackMapLivenessID, &LiveDebugValuesID, &FuncletLayoutID,
                           &PatchableFunctionID, &XRayInstrumentationID, &FEntryInserterID})
        disablePass(Off);
    if (atDefaultOrAbove())
        for (AnalysisID On : {&MachineCopyPropagationID, &DeadMachineInstructionElimID, &MachineSchedulerID,
                              &MachineSchedulerClusterID})
            enablePass(On);
}

bool DrovanePassConfig::atDefaultOrAbove() const
{
    // The levels None and Less fall below the line.
    CodeGenOpt::Level Level = getOptLevel();
    return Level == CodeGenOpt::Default || Level == CodeGenOpt::Aggressive;
}

void DrovanePassConfig::addNamedPass(const char *Name)
{
    // The registry is searched by the pass's argument string. An entry without a default
    // constructor cannot be created from its identity and is treated like a missing one.
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef(Name));
    if (Info != nullptr && Info->getNormalCtor() != nullptr) {
        // By identity, so that the substitutions of the constructor apply.
        addPass(Info->getTypeInfo());
        return;
    }
    // Does not return: an unknown name ends compilation instead of leaving a silent gap in the
    // pipeline.
    report_fatal_error(Twine("Drovane pipeline: no pass named ") + Name);
}

void DrovanePassConfig::addSimplifyCFG()
{
    // Asking for canonical loops stops the simplifier from folding away loop headers and latches,
    // which the rotation, deletion and induction variable passes of addIRPasses work on.
    addPass(createCFGSimplificationPass(SimplifyCFGOptions()
                                            .bonusInstThreshold(1)
                                            .forwardSwitchCondToPhi(false)
                                            .convertSwitchToLookupTable(false)
                                            .needCanonicalLoops(true)
                                            .sinkCommonInsts(false)));
}

void DrovanePassConfig::addIRPasses()
{
    if (!isKernel())
        addNamedPass("VexaMemDeps");
    addSimplifyCFG();
    if (isFragmentKind())
        addNamedPass("VexaHoisting");
    addPass(createGVNSinkPass());
    addNamedPass("VexaOptimizeRP");
    addNamedPass("VizaVoalarizer");
    addPass(createDeadCodeEliminationPass());
    // False leaves memory dependence analysis on, so GVN removes redundant loads as well as
    // repeated arithmetic.
    addPass(createGVNPass(false));
    addNamedPass("VexaOptimizeNode");
    addNamedPass("inexpensiveic");
    // Placed between two GVN runs, so the second one cleans up what the passes of the shader kind
    // produce.
    addKindSpecificIRPasses();
    addPass(createGVNPass(false));
    if (!isKernel()) {
        addNamedPass("VexaPilotShader");
        if (isVertexLikeKind())
            addNamedPass("VexaIDVSVariants");
    }
    addPass(createSROAPass());
    addSimplifyCFG();
    if (isFragmentKind() || isPerFragmentKind())
        addNamedPass("VexaPerFragment");
    addNamedPass("VexaVectElemConstProp");
    addPass(createAggressiveDCEPass());
    if (isVertexLikeKind())
        addNamedPass("vexa-sink-epilogue");
    addNamedPass("vexa-expand-lib-calls");
    addPass(createIndVarSimplifyPass());
    // The argument is the largest loop header that may be duplicated. The maximum int lifts that
    // limit, so size alone does not stop a loop from being rotated.
    addPass(createLoopRotatePass(std::numeric_limits<int>::max()));
    addPass(createLoopDeletionPass());
    addNamedPass("VexaIndVarSimplify");
    // These supply the type-based, scoped and basic alias answers. LLVM's load/store vectorizer
    // relies on alias analysis to tell which accesses it may bring together, so they are added
    // ahead of it.
    addPass(createTypeBasedAAWrapperPass());
    addPass(createScopedNoAliasAAWrapperPass());
    addPass(createBasicAAWrapperPass());
    addNamedPass("VexaLoadStoreVectorizer");
    // The option holds back LLVM's vectorizer only, and that one is for kernels;
    // VexaLoadStoreVectorizer is added either way.
    if (!vexa::vexa_backend_options().SkipLoadStoreVectorizer.get() && isKernel())
        addPass(createLoadStoreVectorizerPass());
    addNamedPass("VexaIncreaseAlignment");
    addNamedPass("inexpensiveic");
    addNamedPass("VexaOptimizeNode");
    addNamedPass("latesimplifycfg");
    addPass(createDeadCodeEliminationPass());
    addNamedPass("VexaVerifyIR");
}

void DrovanePassConfig::addCodeGenPrepare()
{
    if (isFragmentKind() || isPerFragmentKind())
        addNamedPass("VexaTextureSkip");
    addNamedPass("VexaCodeGenPrepare");
    // LLVM 14's own preparation here is "codegenprepare" alone.
    TargetPassConfig::addCodeGenPrepare();
    addPass(createRewriteSymbolsPass());
    if (isVertexLikeKind())
        addNamedPass("vexa-sink-epilogue");
    addPass(createLegacyDivergenceAnalysisPass());
    for (const char *Name : {"VexaOptimizeSwitch", "VexaHWIssuesWarpVariant", "DrovaneHWIssues", "VexaFunctionOrder",
                             "VexaTexCombineAnalysis", "VexaIndexAllocation", "VexaTexCombine"})
        addNamedPass(Name);
    // For graphics kinds this adds DrovaneTexelFetchYUV. It has to stay ahead of
    // VexaUniformAllocation, so that the uniform buffer calls the rewrite creates exist when that
    // pass runs.
    addKindSpecificCodeGenPasses();
    addPass(createDeadCodeEliminationPass());
    addNamedPass("VexaUniformAllocation");
    if (!isKind8())
        addNamedPass("VexaFeaturePresence");
    addNamedPass("VexaGlobalVarAlloc");
}

void DrovanePassConfig::addISelPrepare()
{
    addPass(createDeadCodeEliminationPass());
    for (const char *Name : {"VexaAddrSpaceNormalize", "DrovanePreISel", "VexaVectorTransform", "VexaLegalizeV3"})
        addNamedPass(Name);
    // LLVM's preparation without the stack protector and the safe stack.
    addPreISel();
    // DisableVerify drops LLVM's verifier only; VexaVerifyIR is added regardless.
    if (!DisableVerify)
        addPass(createVerifierPass());
    addNamedPass("VexaVerifyIR");
}

bool DrovanePassConfig::addInstSelector()
{
    addNamedPass("ISelPlaceholder");
    // The machine's selector, createDrovaneISelDag.
    addPass(getTM<DrovaneTargetMachine>().createInstSelectorPass());
    // False means success; true would make LLVM give up on building the pipeline.
    return false;
}

ScheduleDAGInstrs *DrovanePassConfig::createMachineScheduler(MachineSchedContext *C) const
{
    // The machine scheduler pass takes ownership of the result and asks for a new one for each
    // function it schedules.
    return drovane_create_machine_scheduler(C);
}

ScheduleDAGInstrs *DrovanePassConfig::createMachineSchedulerCluster(MachineSchedContext *C) const
{
    return createDrovanePreRASchedDAG(C);
}

void DrovanePassConfig::addMachineSSAOptimization()
{
    // LLVM 14's placement tail-duplicates as after allocation, which breaks
    // SSA form: the guards turn that off while it places SSA code.
    auto Guards = vexa::vexa_create_ssa_placement_guards();
    // The two guards must enclose the placement pass directly: the first sets the state it runs
    // under and the second ends it before LLVM's SSA passes follow.
    addPass(Guards.first);
    addPass(&MachineBlockPlacementID);
    addPass(Guards.second);
    TargetPassConfig::addMachineSSAOptimization();
}

void DrovanePassConfig::addPreRegAlloc()
{
    // Configurations that run machine CSE do without this pass.
    if (!usesMachineCSE())
        addNamedPass("DrovaneConstCSE");
    for (const char *Name : {"DrovaneGlobalModifiers", "VexaPreRegAlloc", "DrovaneGlobalConstProp"})
        addNamedPass(Name);
    if (atDefaultOrAbove()) {
        if (isFragmentKind() || isPerFragmentKind())
            addNamedPass("DrovaneUpdateMode");
        addPass(&DeadMachineInstructionElimID);
        addNamedPass("drovane-fp-branch-fixup");
    }
    addNamedPass("DrovaneSplitPhiUses");
    addNamedPass("drovane-sink");
    addKindSpecificPreRegAllocPasses();
    addNamedPass("DrovaneIndependentSubregs");
    // The earlier elimination depends on the optimisation level; this one is added at each level,
    // after the kind-specific passes.
    addPass(&DeadMachineInstructionElimID);
    addNamedPass("drovane-pipe-balancer");
}

// LLVM's optimised allocation sequence with the cluster scheduler right
// after the machine scheduler, and copy propagation after the rewrite for
// kernels only.
void DrovanePassConfig::addOptimizedRegAlloc()
{
    addPass(&DetectDeadLanesID);
    addPass(&ProcessImplicitDefsID);
    addPass(&UnreachableMachineBlockElimID);
    // Live variables are computed on SSA form, so this comes before PHI elimination, which ends
    // that form. Two-address rewriting and coalescing follow, since they deal with the copies that
    // elimination leaves.
    addPass(&LiveVariablesID);
    addPass(&MachineLoopInfoID);
    addPass(&PHIEliminationID);
    addPass(&TwoAddressInstructionPassID);
    addPass(&RegisterCoalescerID);
    addPass(&RenameIndependentSubregsID);
    addPass(&MachineSchedulerID);
    addPass(&MachineSchedulerClusterID);
    // The steps below work on assigned registers and stack slots, so they are skipped when no
    // assignment was made.
    if (addRegAssignAndRewriteOptimized()) {
        addPass(&StackSlotColoringID);
        addPostRewrite();
        if (isKernel())
            addPass(&MachineCopyPropagationID);
        addPass(&MachineLICMID);
    }
}

void DrovanePassConfig::addPreSched2()
{
    // Branch folding changes the block structure, so it goes before VexaConvergence.
    if (atDefaultOrAbove())
        addPass(&BranchFolderPassID);
    addNamedPass("VexaConvergence");
}

bool DrovanePassConfig::addGCPasses()
{
    // No garbage collection pass is added, and false tells LLVM there is no collector information
    // to print.
    return false;
}

// LLVM's version would place blocks after allocation. Left empty, it leaves the guarded placement
// in addMachineSSAOptimization as the only one added here.
void DrovanePassConfig::addBlockPlacement() {}

void DrovanePassConfig::addPreEmitPass()
{
    // Verification after each is not asked for; LLVM 14's addPass takes no
    // such flag, and the machine verifier is off unless switched on.
    for (const char *Name : {"DrovaneInstrPatcher", "DrovanePostRAScheduler", "DrovaneClauseDepAnalysis",
                             "DrovaneFinalize", "DrovaneLateInstrPatcher", "DrovaneStaticInstrCount"})
        addNamedPass(Name);
}

DrovaneGraphicsPassConfig::DrovaneGraphicsPassConfig(DrovaneTargetMachine &TM, PassManagerBase &PM, uint32_t Kind)
    : DrovanePassConfig(TM, PM), Kind(Kind)
{
    // This choice belongs in the derived constructor: during the base constructor Kind is not set
    // yet and a virtual call would reach the base's usesMachineCSE, which returns false. Disabling
    // takes machine CSE out of LLVM's SSA sequence, and addPreRegAlloc then adds DrovaneConstCSE.
    if (!usesMachineCSE())
        disablePass(&MachineCSEID);
    else if (atDefaultOrAbove())
        enablePass(&MachineCSEID);
}

bool DrovaneGraphicsPassConfig::usesMachineCSE() const
{
    // Group 3 holds kinds 3 and 11, as 11 with bit 3 cleared is 3. These use machine CSE on any
    // subtarget; the other kinds use it only where the flag is unset.
    return group() == 3 || !getTM<DrovaneTargetMachine>().getSubtargetImpl()->isa_implements_instructions_table2;
}

void DrovaneGraphicsPassConfig::addKindSpecificIRPasses()
{
    // Kinds 2 and 10 take this branch, kinds 3 and 11 the next; the other graphics kinds add
    // nothing.
    if (group() == 2) {
        addNamedPass("VexaAlphaInfo");
        addNamedPass("VexaPromotePrecision");
        addNamedPass("VexaOptimizeNode");
        addPass(createDeadCodeEliminationPass());
        addNamedPass("VexaOptimizeDiscard");
    } else if (group() == 3) {
        addNamedPass("VexaStoreLoadForwarding");
    }
}

void DrovaneGraphicsPassConfig::addKindSpecificCodeGenPasses()
{
    // Added for each graphics kind without a test, because the pass itself returns early when the
    // GPU lacks the erratum or the module is exempt.
    addNamedPass("DrovaneTexelFetchYUV");
}

void DrovaneGraphicsPassConfig::addKindSpecificPreRegAllocPasses()
{
    // Compares the kind itself, not the group, so kind 10 does not get this pass although it
    // shares group 2.
    if (Kind == 2)
        addNamedPass("DrovaneNoATestVariant");
}

void DrovaneGraphicsPassConfig::addMachineSSAOptimization()
{
    // Goes in ahead of the block placement that the base version starts with.
    addNamedPass("DrovanePilotOffset");
    DrovanePassConfig::addMachineSSAOptimization();
}

DrovaneKernelPassConfig::DrovaneKernelPassConfig(DrovaneTargetMachine &TM, PassManagerBase &PM)
    : DrovanePassConfig(TM, PM)
{
    // Below the default level the setting is left as LLVM has it.
    if (atDefaultOrAbove())
        enablePass(&MachineCSEID);
}

TargetPassConfig *drovane_create_pass_config(DrovaneTargetMachine &TM, PassManagerBase &PM)
{
    uint32_t Kind = TM.getShaderKind();
    // Kind 14 is still graphics, in group 6, and 15 is the kernel. Kind 0 or 16 falls through to
    // the plain class, whose predicates all return false, so it gets the shared passes for
    // non-kernels and empty kind-specific hooks.
    if (Kind >= 1 && Kind <= 14)
        return new DrovaneGraphicsPassConfig(TM, PM, Kind);
    if (Kind == 15)
        return new DrovaneKernelPassConfig(TM, PM);
    return new DrovanePassConfig(TM, PM);
}
