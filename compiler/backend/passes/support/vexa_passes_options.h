#ifndef VEXA_PASSES_OPTIONS_H
#define VEXA_PASSES_OPTIONS_H

// The command-line options of the back end, as the passes, the machine
// passes and the compiler interface read and set them, each found or
// defined by vexa_find_or_register_option, so that a second copy of the
// library in the process (or an LLVM tool that already defines the name)
// shares the first definition. All of them are registered when the library
// loads.
//
// "vexa-solve-fau-conflicts" and "vexa-fau-size" are the FAU model's
// (vexa_passes_fau.cpp); the anti-dependence breaker's two debug options
// come with that breaker.

#include "compiler/llvm-changes/support/vexa_llx_options.h"

#include <llvm/Support/CommandLine.h>

#include <string>

namespace vexa {

struct VexaBackendOptions {
    VexaOptionRef<bool> ImageAliasAnalysis;      // "vexa-image-alias-analysis"
    VexaOptionRef<bool> StoreLoadOpt;            // "vexa-sl-opt"
    VexaOptionRef<bool> DecorateFAU;             // "drovane-decorate-fau"
    VexaOptionRef<bool> BinFormatVBS2;           // "bin-format-vbs2"
    VexaOptionRef<std::string> StatsModPath;     // "drovane-stats-mod-path"
    VexaOptionRef<bool> SkipLoadStoreVectorizer; // "vexa-skip-load-store-vectorizer"
    VexaOptionRef<unsigned> ClauseDepAnalysis;   // "drovane-clause-dep-analysis"
    VexaOptionRef<bool> ClauseDepLocalAnalysis;  // "drovane-clause-dep-local-analysis"
    VexaOptionRef<bool> GlobalMods;              // "drovane-global-mods"
    VexaOptionRef<bool> ClustSched;              // "drovane-clustsched"
    VexaOptionRef<bool> PipeBalancer;            // "pipe-balancer"
    VexaOptionRef<bool> PreSched;                // "drovane-presched"
    VexaOptionRef<bool> PrintImmHex;             // "drovane-print-imm-hex"
    VexaOptionRef<bool> InstrCount;              // "drovane-instr-count"
    VexaOptionRef<std::string> RawBinaryFile;    // "b"
    VexaOptionRef<bool> DisDump;                 // "drovane-dis-dump"
    VexaOptionRef<bool> GatherStaticData;        // "gather-static-data"
    VexaOptionRef<bool> GatherPassTimings;       // "gather-pass-timings"
};

// The process-wide options; the first call registers them (the library
// does so when it loads).
VexaBackendOptions &vexa_backend_options();

} // namespace vexa

#endif
