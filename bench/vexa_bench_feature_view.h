#ifndef VEXA_BENCH_FEATURE_VIEW_H
#define VEXA_BENCH_FEATURE_VIEW_H

// The Drovane feature view for the pass benchmarks: they run on a host
// machine (LLVM's own passes need its cost model), and the Vexa passes on it
// read the view with `family_drovane` set.

#include "compiler/backend/passes/support/vexa_passes_feature_view.h"

#include <llvm/Target/TargetMachine.h>

namespace vexa_bench {

struct DrovaneViewState {
    vexa::VexaFeatureView view;
    const llvm::TargetMachine *machine = nullptr;
};

inline DrovaneViewState &drovane_view_state()
{
    static DrovaneViewState state;
    return state;
}

inline const vexa::VexaFeatureView *drovane_view_provider(const llvm::TargetMachine &machine)
{
    DrovaneViewState &state = drovane_view_state();
    return &machine == state.machine ? &state.view : nullptr;
}

// Gives the Vexa passes on this machine the Drovane view (one machine per
// benchmark process).
inline void give_drovane_view(const llvm::TargetMachine *machine)
{
    DrovaneViewState &state = drovane_view_state();
    state.view.family_drovane = 1;
    state.machine = machine;
    vexa::vexa_register_feature_view_provider(drovane_view_provider);
}

} // namespace vexa_bench

#endif
