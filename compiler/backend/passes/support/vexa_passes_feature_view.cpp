#include "compiler/backend/passes/support/vexa_passes_feature_view.h"

#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/Pass.h>
#include <llvm/Target/TargetMachine.h>

#include <atomic>

using namespace llvm;

namespace vexa {

namespace {

// The providers stand in for a virtual of the target machine; slots are
// filled once and never cleared, so readers need no lock.
std::atomic<VexaFeatureViewProvider> Providers[VexaFeatureViewMaxProviders];

} // namespace

VexaFeatureViewStatus vexa_register_feature_view_provider(VexaFeatureViewProvider Provider)
{
    if (Provider == nullptr)
        return VexaFeatureViewNoProvider;
    for (std::atomic<VexaFeatureViewProvider> &Slot : Providers) {
        VexaFeatureViewProvider Expected = nullptr;
        if (Slot.compare_exchange_strong(Expected, Provider) || Expected == Provider)
            return VexaFeatureViewOk;
    }
    return VexaFeatureViewTableFull;
}

const VexaFeatureView *vexa_feature_view(const TargetMachine &TM)
{
    for (std::atomic<VexaFeatureViewProvider> &Slot : Providers) {
        VexaFeatureViewProvider Provider = Slot.load();
        if (Provider == nullptr)
            break;
        if (const VexaFeatureView *View = Provider(TM))
            return View;
    }
    return nullptr;
}

const VexaFeatureView *vexa_pass_feature_view(const Pass &P)
{
    // A pass outside a pass manager has nothing to ask.
    if (P.getResolver() == nullptr)
        return nullptr;
    auto *Config = P.getAnalysisIfAvailable<TargetPassConfig>();
    if (Config == nullptr)
        return nullptr;
    return vexa_feature_view(Config->getTM<TargetMachine>());
}

} // namespace vexa
