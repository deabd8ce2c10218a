#ifndef VEXA_PASSES_FEATURE_VIEW_H
#define VEXA_PASSES_FEATURE_VIEW_H

// The feature view: the subtarget feature flags that the Vexa IR passes
// read, as the target machine of their TargetPassConfig gives them. LLVM's
// TargetMachine has no virtual for it, so a target registers a provider
// (a function from its target machine to its view) when it initialises;
// the passes ask every registered provider in turn.
//
// Settled reading: a target machine no provider answers for has no view
// (null), which the passes read as every flag clear.

#include <cstdint>

namespace llvm {
class Pass;
class TargetMachine;
} // namespace llvm

namespace vexa {

struct VexaTTIQueries;

struct VexaFeatureView {
    // The named flags the passes read, 0 or 1.
    uint8_t family_drovane;
    uint8_t isa_implements_instruction_clper;
    uint8_t arch_warpwidth4;
    uint8_t arch_warpwidth8;
    uint8_t hw_issue_errk_2250;
    uint8_t hw_issue_gx01_8343;
    uint8_t isa_implements_sample_location_message_preloads;
    uint8_t messagepreloaddescriptor;
    uint8_t isa_implements_instructions_table2;
    uint8_t hw_issue_gx01_8467;
    // The bytes at these indices of the subtarget's flag block, which the
    // passes also read. No Drovane feature sets them: a Drovane provider
    // leaves them 0 and never reads past the subtarget's flag block for
    // them. Byte96 is the resource-table flag (flag A of
    // vexa_symbol_node_srt_index).
    uint8_t Byte22;
    uint8_t Byte28;
    uint8_t Byte82;
    uint8_t Byte86;
    uint8_t Byte88;
    uint8_t Byte96;
    // The target's answers to the cost-model queries LLVM's TTI lacks
    // (vexa_passes_tti_queries.h); null for a target without them.
    const VexaTTIQueries *TTIQueries;
};

// The view of TM, or null when TM is not the provider's target machine.
// The view must live as long as TM.
using VexaFeatureViewProvider = const VexaFeatureView *(*)(const llvm::TargetMachine &TM);

enum VexaFeatureViewStatus {
    VexaFeatureViewOk = 0,
    VexaFeatureViewNoProvider = 1, // null callback
    VexaFeatureViewTableFull = 2,  // VexaFeatureViewMaxProviders already registered
};

enum { VexaFeatureViewMaxProviders = 8 };

// Adds Provider to the providers asked (once: a second registration of the
// same function is Ok and changes nothing). Safe to call from several
// threads; meant for a target's initialisation.
VexaFeatureViewStatus vexa_register_feature_view_provider(VexaFeatureViewProvider Provider);

// The first non-null answer of the registered providers, in registration
// order; null when none answers.
const VexaFeatureView *vexa_feature_view(const llvm::TargetMachine &TM);

// The view of the target machine of P's TargetPassConfig (which P should
// require); null when there is no TargetPassConfig or no view.
const VexaFeatureView *vexa_pass_feature_view(const llvm::Pass &P);

} // namespace vexa

#endif
