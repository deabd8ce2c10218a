#include "compiler/backend/pipeline/vexa_backend_pipeline_names.h"

#include "compiler/backend/pipeline/vexa_backend_alias.h"
#include "compiler/backend/pipeline/vexa_backend_sroa.h"
#include "compiler/llvm-changes/codegen/vexa_llx_two_address.h"

#include <llvm/InitializePasses.h>

using namespace llvm;

namespace {

void initializeTwoAddress(PassRegistry &Registry)
{
    initializeVexaTwoAddressPass(Registry);
}

const VexaPassName Names[] = {
    // Renamed by this LLVM.
    {"basicaa", "basic-aa", nullptr, nullptr, nullptr},
    {"scoped-noalias", "scoped-noalias-aa", nullptr, nullptr, nullptr},
    // The own architectures' forms of LLVM passes.
    {"sroa", "drovane-sroa", vexa::initializeDrovaneSROALegacyPassPass, nullptr, nullptr},
    {"twoaddressinstruction", "vexa-twoaddressinstruction", initializeTwoAddress, nullptr, nullptr},
    {"aa", "aa", nullptr, "drovane-aa", vexa::createDrovaneAAWrapperPass},
    // Analyses only this LLVM's passes require (the supplements below):
    // the back end's registration does not list them.
    {"stack-protector", "stack-protector", initializeStackProtectorPass, nullptr, nullptr},
    {"regalloc-evict", "regalloc-evict", initializeRegAllocEvictionAdvisorAnalysisPass, nullptr, nullptr},
};

// What this LLVM's getAnalysisUsage requires beyond the recipes.
const VexaAnalysisSupplement Supplements[] = {
    // The divergence analysis also takes the loop information.
    {"divergence", "loops"},
    // Branch probabilities also take the post-dominator tree.
    {"branch-prob", "postdomtree"},
    // Tail duplication sizes blocks by their (lazily computed) frequency.
    {"early-tailduplication", "lazy-machine-block-freq"},
    {"tailduplication", "lazy-machine-block-freq"},
    // Hoisting into hotter blocks is refused by block frequency.
    {"early-machinelicm", "machine-block-freq"},
    {"machinelicm", "machine-block-freq"},
    {"machine-cse", "machine-block-freq"},
    // The greedy allocator asks an eviction advisor.
    {"greedy", "regalloc-evict"},
    // The selector takes the stack protector's layout and, optimising, the
    // lazily computed block frequencies.
    {nullptr, "stack-protector"},
    {nullptr, "lazy-branch-prob"},
    {nullptr, "lazy-block-freq"},
};

} // namespace

ArrayRef<VexaPassName> vexa_backend_pass_names()
{
    return Names;
}

const VexaPassName *vexa_backend_find_pass_name(StringRef RecipeName)
{
    for (const VexaPassName &Row : Names)
        if (RecipeName == Row.recipe)
            return &Row;
    return nullptr;
}

ArrayRef<VexaAnalysisSupplement> vexa_backend_analysis_supplements()
{
    return Supplements;
}
