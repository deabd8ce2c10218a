/*
 * Runs two combiners over a function in a fixed order, LLVM's through the forwarding base class
 * and then the project's own, and reports a change if either made one. Constructing the pass also
 * registers it, together with the analyses LLVM's combiner asks for.
 */
#include "compiler/backend/passes/prepare/vexa_passes_inexpensive_ic.h"

#include "compiler/llvm-changes/ir/vexa_llx_passes.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/PassManager.h>
#include <llvm/InitializePasses.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Transforms/InstCombine/InstCombine.h>

#include <mutex>

using namespace llvm;

namespace vexa {

char VexaInexpensiveIC::ID = 0;

VexaInexpensiveIC::VexaInexpensiveIC() : VexaForwardingPass(ID, new InstructionCombiningPass())
{
    initializeVexaInexpensiveICPass(*PassRegistry::getPassRegistry());
}

bool VexaInexpensiveIC::runOnFunction(Function &F)
{
    bool Changed = VexaForwardingPass::runOnFunction(F);
    // The project's combining asks no analysis; it leaves other modules
    // alone by their triple.
    FunctionAnalysisManager Analyses;
    // The second combiner runs whatever the first reported, since |= does not short-circuit. It
    // returns the analyses it preserved, so anything less than all of them counts as a change.
    Changed |= !DrovaneCombinePass(false).run(F, Analyses).areAllPreserved();
    return Changed;
}

FunctionPass *createVexaInexpensiveICPass()
{
    return new VexaInexpensiveIC();
}

void initializeVexaInexpensiveICPass(PassRegistry &Registry)
{
    // Each construction comes through here, so the body must run once only, even with several
    // threads building pipelines.
    static std::once_flag Once;
    std::call_once(Once, [&Registry] {
        initializeAssumptionCacheTrackerPass(Registry);
        initializeTargetLibraryInfoWrapperPassPass(Registry);
        initializeDominatorTreeWrapperPassPass(Registry);
        initializeAAResultsWrapperPassPass(Registry);
        initializeGlobalsAAWrapperPassPass(Registry);
        initializeMemoryDependenceWrapperPassPass(Registry);
        initializeOptimizationRemarkEmitterWrapperPassPass(Registry);
        // The combiner of this LLVM needs more than the above (the lazy block
        // frequencies, the profile summary); its own initialiser has them.
        initializeInstructionCombiningPassPass(Registry);
        // The final true hands the PassInfo to the registry, which frees it. The constructor
        // pointer lets the pass be created from its argument string.
        Registry.registerPass(*new PassInfo("Combine redundant instructions inexpensively", "inexpensiveic",
                                            &VexaInexpensiveIC::ID,
                                            PassInfo::NormalCtor_t(callDefaultCtor<VexaInexpensiveIC>), false, false),
                              true);
    });
}

} // namespace vexa
