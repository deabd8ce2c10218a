/*
 * Implements and registers two machine-function passes that leave the code untouched. One still
 * requires alias analysis and branch probabilities, so its place in a pipeline brings those in;
 * the other requires nothing beyond the base class. Each is registered during static
 * initialisation, the first through a call-once function that its constructor also calls.
 */
#include "compiler/backend/passes/support/vexa_passes_placeholders.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/BasicAliasAnalysis.h>
#include <llvm/Analysis/BranchProbabilityInfo.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <mutex>

using namespace llvm;

char ISelPlaceholderPass::ID = 0;

ISelPlaceholderPass::ISelPlaceholderPass() : MachineFunctionPass(ID)
{
    initializeISelPlaceholderPassPass(*PassRegistry::getPassRegistry());
}

void ISelPlaceholderPass::getAnalysisUsage(AnalysisUsage &AU) const
{
    // The pass never reads these two results; requiring them makes the pass manager schedule them
    // ahead of it.
    AU.addRequired<AAResultsWrapperPass>();
    AU.addRequired<BranchProbabilityInfoWrapperPass>();
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
}

char AsmPrinterPlaceholderPass::ID = 0;

AsmPrinterPlaceholderPass::AsmPrinterPlaceholderPass() : MachineFunctionPass(ID) {}

void AsmPrinterPlaceholderPass::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.setPreservesAll();
    MachineFunctionPass::getAnalysisUsage(AU);
}

void initializeISelPlaceholderPassPass(PassRegistry &Registry)
{
    // LLVM's registry asserts on a pass registered twice, and both the constructor and the
    // load-time call come here. The flag is shared by all registries, so only the first one passed
    // in is filled.
    static std::once_flag Once;
    std::call_once(Once, [&Registry] {
        // The required analyses are registered first, so their IDs are known to the registry by
        // the time the pass is.
        initializeAAResultsWrapperPassPass(Registry);
        initializeBranchProbabilityInfoWrapperPassPass(Registry);
        // The registry keeps the record for the rest of the process.
        Registry.registerPass(*new PassInfo("ISel Placeholder", "ISelPlaceholder", &ISelPlaceholderPass::ID,
                                            PassInfo::NormalCtor_t(callDefaultCtor<ISelPlaceholderPass>), false, false),
                              true);
    });
}

MachineFunctionPass *createISelPlaceholderPass()
{
    return new ISelPlaceholderPass();
}

MachineFunctionPass *createAsmPrinterPlaceholderPass()
{
    return new AsmPrinterPlaceholderPass();
}

namespace {

RegisterPass<AsmPrinterPlaceholderPass> AsmPrinterPlaceholderRegistration("AsmPrinterPlaceholderPass", "", false,
                                                                          false);
// The variable exists only so that its initialiser runs the registration.
[[maybe_unused]] const bool ISelPlaceholderRegistered =
    (initializeISelPlaceholderPassPass(*PassRegistry::getPassRegistry()), true);

} // namespace
