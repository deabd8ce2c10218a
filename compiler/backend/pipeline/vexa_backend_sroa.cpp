#include "compiler/backend/pipeline/vexa_backend_sroa.h"

#include "compiler/llvm-changes/ir/vexa_llx_passes.h"

#include <llvm/Analysis/AssumptionCache.h>
#include <llvm/Analysis/GlobalsModRef.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/IR/Dominators.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/PassManager.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <mutex>

using namespace llvm;

namespace vexa {

char DrovaneSROALegacyPass::ID = 0;

DrovaneSROALegacyPass::DrovaneSROALegacyPass() : FunctionPass(ID)
{
    initializeDrovaneSROALegacyPassPass(*PassRegistry::getPassRegistry());
}

void DrovaneSROALegacyPass::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<AssumptionCacheTracker>();
    AU.addRequired<DominatorTreeWrapperPass>();
    AU.addPreserved<GlobalsAAWrapperPass>();
    AU.setPreservesCFG();
}

bool DrovaneSROALegacyPass::runOnFunction(Function &F)
{
    if (skipFunction(F))
        return false;
    // The new pass manager's pass asks its manager for the dominator tree
    // and the assumptions; the legacy results cannot be handed to it, so it
    // gets its own for this function (with the cost model the assumption
    // cache may ask for).
    FunctionAnalysisManager Analyses;
    Analyses.registerPass([] { return PassInstrumentationAnalysis(); });
    Analyses.registerPass([] { return DominatorTreeAnalysis(); });
    Analyses.registerPass([] { return AssumptionAnalysis(); });
    Analyses.registerPass([] { return TargetIRAnalysis(); });
    return !DrovaneSROAPass().run(F, Analyses).areAllPreserved();
}

void initializeDrovaneSROALegacyPassPass(PassRegistry &Registry)
{
    static std::once_flag Once;
    std::call_once(Once, [&Registry] {
        initializeAssumptionCacheTrackerPass(Registry);
        initializeDominatorTreeWrapperPassPass(Registry);
        initializeGlobalsAAWrapperPassPass(Registry);
        Registry.registerPass(*new PassInfo("Scalar Replacement Of Aggregates (phi splitting)", "drovane-sroa",
                                            &DrovaneSROALegacyPass::ID,
                                            PassInfo::NormalCtor_t(callDefaultCtor<DrovaneSROALegacyPass>), false,
                                            false),
                              true);
    });
}

} // namespace vexa
