/*
 * Defines the back end's command-line options and hands out the single table that refers to them.
 * Three small helpers, one per value type, find or register an option by name and pair it with its
 * default. The table is a function-local static, built by whichever call comes first, and an
 * initialiser at the end of the code makes such a call at load time.
 */
#include "compiler/backend/passes/support/vexa_passes_options.h"

using namespace llvm;

namespace vexa {

namespace {

// Default is used twice, as the option's initial value and as the value kept in the returned
// reference, so one argument keeps the two equal.
VexaOptionRef<bool> boolOption(const char *Name, bool Default, cl::OptionHidden Visibility, const char *Help)
{
    return {vexa_find_or_register_option<bool>(Name, Visibility, cl::init(Default), cl::desc(Help)), Default};
}

// There is no visibility parameter: unsigned options are registered as hidden.
VexaOptionRef<unsigned> unsignedOption(const char *Name, unsigned Default, const char *Help)
{
    return {vexa_find_or_register_option<unsigned>(Name, cl::Hidden, cl::init(Default), cl::desc(Help)), Default};
}

// ValueName is only the placeholder the help prints for the value; the default is an empty string.
VexaOptionRef<std::string> stringOption(const char *Name, const char *ValueName, cl::OptionHidden Visibility,
                                        const char *Help)
{
    return {vexa_find_or_register_option<std::string>(Name, Visibility, cl::init(std::string()),
                                                      cl::value_desc(ValueName), cl::desc(Help)),
            std::string()};
}

} // namespace

// The initialiser is positional: each row must stand at the place of its member in
// VexaBackendOptions. Two swapped rows of the same type would still compile but tie each member to
// the other's option. Being a local static, the table is also ready for a caller that runs during
// static initialisation, before the load-time call below.
VexaBackendOptions &vexa_backend_options()
{
    // Members are initialised in declaration order, which is the order the
    // options are defined in.
    static VexaBackendOptions Options = {
        boolOption("vexa-image-alias-analysis", true, cl::Hidden, "Enable image alias analysis."),
        boolOption("vexa-sl-opt", true, cl::Hidden, "Enable store load optimization"),
        boolOption("drovane-decorate-fau", false, cl::NotHidden, "Decorate FAU names"),
        boolOption("bin-format-vbs2", false, cl::Hidden, "generate VBS2 binary. Note: input should be VBS2 assembly"),
        stringOption("drovane-stats-mod-path", "path", cl::Hidden,
                     "Use <path> as module name for the generated statistics"),
        boolOption("vexa-skip-load-store-vectorizer", false, cl::Hidden, "Skip load/store vectorizer"),
        unsignedOption("drovane-clause-dep-analysis", 3,
                       "Possiblity to only do the analysis for specific dependencies.[0 = Memory, 1 = Hidden Reg, "
                       "2 = Data , 3 = All]"),
        boolOption("drovane-clause-dep-local-analysis", true, cl::Hidden, "Enable local dependency analysis"),
        boolOption("drovane-global-mods", true, cl::Hidden, "Drovane propagate modifiers"),
        boolOption("drovane-clustsched", true, cl::Hidden, "Don't run preRA machine scheduler"),
        boolOption("pipe-balancer", true, cl::Hidden, "Enable drovane-pipe-balancer"),
        boolOption("drovane-presched", true, cl::Hidden, "Enable Drovane pre-RA scheduling"),
        boolOption("drovane-print-imm-hex", false, cl::NotHidden, "Print numeric literals as in hex representation"),
        boolOption("drovane-instr-count", false, cl::Hidden, "enable static instruction counts"),
        stringOption("b", "filename", cl::NotHidden, "Generate raw binary output in file filename"),
        boolOption("drovane-dis-dump", false, cl::Hidden, "generate objdump debug dump"),
        boolOption("gather-static-data", false, cl::Hidden, "Gather static numbers of the compiled shader"),
        boolOption("gather-pass-timings", false, cl::Hidden, "Gather pass timings into module"),
    };
    return Options;
}

namespace {

// At load, so that the options can be set by name (and listed by the help)
// before any compile.
[[maybe_unused]] const bool BackendOptionsRegistered = (vexa_backend_options(), true);

} // namespace

} // namespace vexa
