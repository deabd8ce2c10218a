/*
 * Wraps LLVM's CFG simplification, set up with fixed options, in a forwarding pass that has its
 * own ID and argument. The constructor builds the inner pass first and then makes sure the wrapper
 * is registered.
 */
#include "compiler/backend/passes/prepare/vexa_passes_late_simplify_cfg.h"

#include <llvm/InitializePasses.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Transforms/Scalar.h>
#include <llvm/Transforms/Utils/SimplifyCFGOptions.h>

#include <mutex>

using namespace llvm;

namespace vexa {

namespace {

FunctionPass *createLateCFGSimplification()
{
    // Options not set below keep LLVM's defaults.
    SimplifyCFGOptions Options;
    Options.BonusInstThreshold = 1;
    Options.ForwardSwitchCondToPhi = false;
    Options.ConvertSwitchToLookupTable = false;
    // After the loop passes nothing needs preheaders or single latches.
    Options.NeedCanonicalLoop = false;
    Options.SinkCommonInsts = false;
    return createCFGSimplificationPass(Options);
}

} // namespace

// LLVM identifies a pass by the address of this variable; its value plays no part.
char VexaLateSimplifyCFG::ID = 0;

VexaLateSimplifyCFG::VexaLateSimplifyCFG() : VexaForwardingPass(ID, createLateCFGSimplification())
{
    initializeVexaLateSimplifyCFGPass(*PassRegistry::getPassRegistry());
}

FunctionPass *createVexaLateSimplifyCFGPass()
{
    return new VexaLateSimplifyCFG();
}

void initializeVexaLateSimplifyCFGPass(PassRegistry &Registry)
{
    // The constructor calls this each time, and registering one pass twice is an error in LLVM's
    // registry, hence the guard.
    static std::once_flag Once;
    std::call_once(Once, [&Registry] {
        initializeTargetTransformInfoWrapperPassPass(Registry);
        initializeAssumptionCacheTrackerPass(Registry);
        Registry.registerPass(*new PassInfo("Simplify the CFG", "latesimplifycfg", &VexaLateSimplifyCFG::ID,
                                            PassInfo::NormalCtor_t(callDefaultCtor<VexaLateSimplifyCFG>), false, false),
                              true);
    });
}

} // namespace vexa
