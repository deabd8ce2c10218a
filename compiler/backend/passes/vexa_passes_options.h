#ifndef VEXA_PASSES_OPTIONS_H
#define VEXA_PASSES_OPTIONS_H

// The command-line options of the back end, as the passes, the machine
// passes and the compiler interface read and set them. Each option is
// looked up in LLVM's option map before it is defined, so that a second
// copy of the library in the process (or an LLVM tool that already defines
// the name) shares the first definition instead of aborting on a duplicate
// name. All of them are registered when the library loads.
//
// "vexa-solve-fau-conflicts" and "vexa-fau-size" are the FAU model's
// (vexa_passes_fau.cpp); the anti-dependence breaker's two debug options
// come with that breaker.

#include <llvm/Support/CommandLine.h>

#include <string>

namespace vexa {

// The option of that name when it exists with value type T, else a new one
// built with the given modifiers (kept by LLVM's registry for the rest of
// the process). Null when the name is taken by an option of another type.
template <typename T, typename... Mods>
llvm::cl::opt<T> *vexa_find_or_register_option(const char *Name, const Mods &...Modifiers)
{
    llvm::StringMap<llvm::cl::Option *> &Registered = llvm::cl::getRegisteredOptions();
    auto Found = Registered.find(Name);
    if (Found != Registered.end())
        return dynamic_cast<llvm::cl::opt<T> *>(Found->second);
    return new llvm::cl::opt<T>(llvm::StringRef(Name), Modifiers...);
}

// One back-end option: its LLVM option, or, when the name is taken by an
// option of another type, a value of its own that starts at the default.
template <typename T> class VexaOptionRef {
  public:
    VexaOptionRef(llvm::cl::opt<T> *Option, const T &Default) : Option(Option), Fallback(Default) {}

    const T &get() const { return Option ? Option->getValue() : Fallback; }
    void set(const T &Value)
    {
        if (Option)
            Option->setValue(Value);
        else
            Fallback = Value;
    }
    llvm::cl::opt<T> *option() const { return Option; }

  private:
    llvm::cl::opt<T> *Option;
    T Fallback;
};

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
