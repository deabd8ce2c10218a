// The registration of the passes the pipelines look up by name that do not
// register themselves at load: LLVM's, under this LLVM's arguments, and the
// few of the back end's own that use the initialiser form.

#include "compiler/backend/pipeline/vexa_backend_registration.h"
#include "compiler/backend/passes/prepare/vexa_passes_inexpensive_ic.h"
#include "compiler/backend/passes/prepare/vexa_passes_late_simplify_cfg.h"
#include "compiler/backend/passes/support/vexa_passes_tex_combine_analysis.h"
#include "compiler/backend/vexa_backend.h"
#include "compiler/llvm-changes/codegen/vexa_llx_misched_cluster.h"

#include <llvm/CodeGen/Passes.h>
#include <llvm/InitializePasses.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <memory>
#include <mutex>
#include <vector>

using namespace llvm;

namespace {

Pass *pCreateFreeMachineFunction()
{
    return createFreeMachineFunctionPass();
}

// A copy of a record, kept over LLVM's shutdown.
struct pKeptRecord {
    StringRef Name;
    StringRef Argument;
    const void *Identifier;
    PassInfo::NormalCtor_t Constructor;
    bool CFGOnly;
    bool Analysis;
};

std::vector<pKeptRecord> &pKeptRecords()
{
    static std::vector<pKeptRecord> Records;
    return Records;
}

struct pRecordCopier : PassRegistrationListener {
    void passEnumerate(const PassInfo *P) override
    {
        pKeptRecords().push_back({P->getPassName(), P->getPassArgument(), P->getTypeInfo(), P->getNormalCtor(),
                                  P->isCFGOnlyPass(), P->isAnalysis()});
    }
};

// Every kept record the registry lacks, made anew; the passes that depend
// on them find their analyses' records again. Names and constructors live
// in the libraries that registered them, which LLVM's shutdown leaves.
void pRestoreKeptRecords(PassRegistry &Registry)
{
    for (const pKeptRecord &R : pKeptRecords())
        if (Registry.getPassInfo(R.Identifier) == nullptr && Registry.getPassInfo(R.Argument) == nullptr)
            Registry.registerPass(*new PassInfo(R.Name, R.Argument, R.Identifier, R.Constructor, R.CFGOnly, R.Analysis),
                                  true);
}

// Called in this order. Each initialiser registers what its pass depends on
// before the pass, so the order only decides the order of the records.
const VexaBackendInitializer BackendInitializers[] = {
    {"aa", initializeAAResultsWrapperPassPass},
    {"adce", initializeADCELegacyPassPass},
    {"assumption-cache-tracker", initializeAssumptionCacheTrackerPass},
    {"basic-aa", initializeBasicAAWrapperPassPass},
    {"branch-folder", initializeBranchFolderPassPass},
    {"branch-prob", initializeBranchProbabilityInfoWrapperPassPass},
    {"simplifycfg", initializeCFGSimplifyPassPass},
    {"codegenprepare", initializeCodeGenPreparePass},
    {"dce", initializeDCELegacyPassPass},
    {"dead-mi-elimination", initializeDeadMachineInstructionElimPass},
    {"detect-dead-lanes", initializeDetectDeadLanesPass},
    {"domtree", initializeDominatorTreeWrapperPassPass},
    {"early-machinelicm", initializeEarlyMachineLICMPass},
    {"early-tailduplication", initializeEarlyTailDuplicatePass},
    {"edge-bundles", initializeEdgeBundlesPass},
    {"postrapseudos", initializeExpandPostRAPass},
    {"finalize-isel", initializeFinalizeISelPass},
    {"freemachinefunction", vexa::initializeFreeMachineFunctionPass},
    {"collector-metadata", initializeGCModuleInfoPass},
    {"gvn", initializeGVNLegacyPassPass},
    {"gvn-sink", initializeGVNSinkLegacyPassPass},
    {"ISelPlaceholder", ::initializeISelPlaceholderPassPass},
    {"indvars", initializeIndVarSimplifyLegacyPassPass},
    {"lcssa-verification", initializeLCSSAVerificationPassPass},
    {"lcssa", initializeLCSSAWrapperPassPass},
    {"lazy-block-freq", initializeLazyBlockFrequencyInfoPassPass},
    {"lazy-branch-prob", initializeLazyBranchProbabilityInfoPassPass},
    {"lazy-machine-block-freq", initializeLazyMachineBlockFrequencyInfoPassPass},
    {"divergence", initializeLegacyDivergenceAnalysisPass},
    {"livedebugvars", initializeLiveDebugVariablesPass},
    {"liveintervals", initializeLiveIntervalsPass},
    {"liveregmatrix", initializeLiveRegMatrixPass},
    {"livestacks", initializeLiveStacksPass},
    {"livevars", initializeLiveVariablesPass},
    {"load-store-vectorizer", initializeLoadStoreVectorizerLegacyPassPass},
    {"localstackalloc", initializeLocalStackSlotPassPass},
    {"loop-deletion", initializeLoopDeletionLegacyPassPass},
    {"loops", initializeLoopInfoWrapperPassPass},
    {"loop-rotate", initializeLoopRotateLegacyPassPass},
    {"loop-simplify", initializeLoopSimplifyPass},
    {"machine-block-freq", initializeMachineBlockFrequencyInfoPass},
    {"block-placement", initializeMachineBlockPlacementPass},
    {"machine-branch-prob", initializeMachineBranchProbabilityInfoPass},
    {"machine-cse", initializeMachineCSEPass},
    {"machine-cp", initializeMachineCopyPropagationPass},
    {"machinedomtree", initializeMachineDominatorTreePass},
    {"machinelicm", initializeMachineLICMPass},
    {"machine-loops", initializeMachineLoopInfoPass},
    {"machine-opt-remark-emitter", initializeMachineOptimizationRemarkEmitterPassPass},
    {"machinepostdomtree", initializeMachinePostDominatorTreePass},
    {"machine-scheduler-cluster", initializeMachineSchedulerClusterPass},
    {"machine-scheduler", initializeMachineSchedulerPass},
    {"machine-sink", initializeMachineSinkingPass},
    {"inexpensiveic", vexa::initializeVexaInexpensiveICPass},
    {"latesimplifycfg", vexa::initializeVexaLateSimplifyCFGPass},
    {"VexaTexCombineAnalysis", vexa::initializeVexaTexCombineAnalysisPass},
    {"memdep", initializeMemoryDependenceWrapperPassPass},
    {"opt-remark-emitter", initializeOptimizationRemarkEmitterWrapperPassPass},
    {"opt-phis", initializeOptimizePHIsPass},
    {"prologepilog", initializePEIPass},
    {"phi-node-elimination", initializePHIEliminationPass},
    {"peephole-opt", initializePeepholeOptimizerPass},
    {"phi-values", initializePhiValuesWrapperPassPass},
    {"postdomtree", initializePostDominatorTreeWrapperPassPass},
    {"postra-machine-sink", initializePostRAMachineSinkingPass},
    {"pre-isel-intrinsic-lowering", initializePreISelIntrinsicLoweringLegacyPassPass},
    {"processimpdefs", initializeProcessImplicitDefsPass},
    {"profile-summary-info", initializeProfileSummaryInfoWrapperPassPass},
    {"greedy", initializeRAGreedyPass},
    {"simple-register-coalescing", initializeRegisterCoalescerPass},
    {"rename-independent-subregs", initializeRenameIndependentSubregsPass},
    {"rewrite-symbols", initializeRewriteSymbolsLegacyPassPass},
    {"sroa", initializeSROALegacyPassPass},
    {"scalar-evolution", initializeScalarEvolutionWrapperPassPass},
    {"scoped-noalias-aa", initializeScopedNoAliasAAWrapperPassPass},
    {"shrink-wrap", initializeShrinkWrapPass},
    {"slotindexes", initializeSlotIndexesPass},
    {"spill-code-placement", initializeSpillPlacementPass},
    {"stack-coloring", initializeStackColoringPass},
    {"stack-slot-coloring", initializeStackSlotColoringPass},
    {"tailduplication", initializeTailDuplicatePass},
    {"twoaddressinstruction", initializeTwoAddressInstructionPassPass},
    {"tbaa", initializeTypeBasedAAWrapperPassPass},
    {"unreachable-mbb-elimination", initializeUnreachableMachineBlockElimPass},
    {"virtregmap", initializeVirtRegMapPass},
    {"virtregrewriter", initializeVirtRegRewriterPass},
};

} // namespace

ArrayRef<VexaBackendInitializer> vexa_backend_initializers()
{
    return BackendInitializers;
}

namespace vexa {

void initializeFreeMachineFunctionPass(PassRegistry &Registry)
{
    static std::once_flag Once;
    std::call_once(Once, [&Registry] {
        initializeMachineModuleInfoWrapperPassPass(Registry);
        // The pass class is private to LLVM: a pass it makes tells its
        // identifier.
        const void *Id = std::unique_ptr<Pass>(createFreeMachineFunctionPass())->getPassID();
        // Another copy of this library in the process shares LLVM's
        // identifier and may have registered it already.
        if (Registry.getPassInfo(Id) != nullptr)
            return;
        Registry.registerPass(*new PassInfo("Free MachineFunction", "freemachinefunction", Id,
                                            PassInfo::NormalCtor_t(pCreateFreeMachineFunction), false, false),
                              true);
    });
}

} // namespace vexa

void vexa_backend_keep_pass_records()
{
    pKeptRecords().clear();
    pRecordCopier().enumeratePasses();
}

void vexa_initialize_backend_passes()
{
    static std::once_flag Once;
    std::call_once(Once, [] {
        PassRegistry &Registry = *PassRegistry::getPassRegistry();
        for (const VexaBackendInitializer &Initializer : BackendInitializers)
            Initializer.Initialize(Registry);
        pRestoreKeptRecords(Registry);
    });
}
