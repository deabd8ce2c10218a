/*
 * Registers the back end's command-line options with LLVM and hands them out through one shared
 * table of pointers. A file-scope constant calls drovane_options during library load, which fills
 * the table; later calls return the same one. Each entry first looks for an option already
 * registered under its name and creates one only if there is none. The accessors read through the
 * pointers on each call, so they see values parsed after the table was built.
 */
#include "compiler/backend/drovane/isa/vexa_drovane_options.h"

#include <llvm/ADT/StringMap.h>

using namespace llvm;

namespace {

// The cast of a found option is unchecked, so T must be the type it was first registered with. A
// found option also keeps its own default, description and value name; the arguments here apply
// only to a new one. LLVM stores references to the strings rather than copies, so they must live
// as long as the option, as literals do.
template <typename T, typename V>
cl::opt<T> *pFindOrRegister(const char *Name, const V &Default, const char *Description, bool Hidden,
                            const char *ValueName = nullptr)
{
    StringMap<cl::Option *> &Registered = cl::getRegisteredOptions();
    auto Found = Registered.find(Name);
    if (Found != Registered.end())
        return static_cast<cl::opt<T> *>(Found->second);
    // LLVM's registry keeps the option for the rest of the process.
    auto *Option =
        new cl::opt<T>(StringRef(Name), cl::init(Default), cl::desc(Description), Hidden ? cl::Hidden : cl::NotHidden);
    if (ValueName != nullptr)
        Option->setValueStr(ValueName);
    return Option;
}

const char DebugControl[] = "Debug control MBBs that are scheduled";
const char AggAntiDepDebugControl[] = "Debug control for aggressive anti-dep breaker";

} // namespace

const DrovaneOptions &drovane_options()
{
    // Filled by position, so the entries must follow the field order of DrovaneOptions. Many
    // neighbours share the type cl::opt<bool>, and swapping two of them would still compile.
    static const DrovaneOptions Options = {
        pFindOrRegister<bool>("drovane-sub-reg-liveness", false, "Enable subregister liveness in drovane.", false),
        pFindOrRegister<bool>("drovane-view-graph-mi", false, "View machine-instruction level graph", true),
        pFindOrRegister<bool>("drovane-instr-count-cfg", false,
                              "enable static instruction counts and view the annotated CFG", true),
        pFindOrRegister<bool>("drovane-msg-passing-cfg", false, "View annotated CFG with message passing information.",
                              true),
        pFindOrRegister<bool>("drovane-msg-passing", false, "Print text to output with message passing information.",
                              true),
        pFindOrRegister<bool>("drovane-c2f-sched", true,
                              "Enable constant 2 FAU for CustomPostRASched. Only done if solve-fau-conflicts is set",
                              true),
        pFindOrRegister<std::string>("drovane-view-sched-graph-block", std::string(),
                                     "View scheduling graph for block.", true, "block name"),
        pFindOrRegister<bool>("drovane-run-anti-dep-breaker", true, "Run the AntiDepBreaker.", true),
        pFindOrRegister<std::string>("drovane-break-anti-dependencies", std::string("none"),
                                     "Break post-RA scheduling anti-dependencies: \"critical\", \"all\", or \"none\"",
                                     true),
        pFindOrRegister<int>("drovane-postra-sched-debugdiv", 0, DebugControl, true),
        pFindOrRegister<int>("drovane-postra-sched-debugmod", 0, DebugControl, true),
        pFindOrRegister<bool>("drovane-no-init-sp", false, "do not initialize stack pointer to 0 for entry points",
                              true),
        pFindOrRegister<bool>("drovane-c2f-prop", true,
                              "Enable constant 2 FAU for DrovaneGlobalConstProp. Only done if solve-fau-conflicts is "
                              "set",
                              true),
        pFindOrRegister<bool>("drovane-mc-dump", false, "generate MC debug dump", true),
        pFindOrRegister<int>("agg-antidep-debugdiv-cpy", 0, AggAntiDepDebugControl, true),
        pFindOrRegister<int>("agg-antidep-debugmod-cpy", 0, AggAntiDepDebugControl, true),
    };
    return Options;
}

namespace {
// At load, so that the options can be set by name before any compile.
[[maybe_unused]] const bool DrovaneOptionsRegistered = (drovane_options(), true);
} // namespace

bool vexa_drovane_option_sub_reg_liveness()
{
    return *drovane_options().SubRegLiveness;
}

DrovaneAntiDepMode drovane_break_anti_dependencies(bool *Present)
{
    const cl::opt<std::string> &Option = *drovane_options().BreakAntiDependencies;
    // The position stays 0 until the parser meets the option, which separates an explicit "none"
    // from the default "none". A value assigned from code leaves it at 0 and counts as not given.
    bool Given = Option.getPosition() != 0;
    if (Present != nullptr)
        *Present = Given;
    if (!Given)
        return DROVANE_ANTIDEP_NONE;
    if (Option.getValue() == "all")
        return DROVANE_ANTIDEP_ALL;
    if (Option.getValue() == "critical")
        return DROVANE_ANTIDEP_CRITICAL;
    // Reached for "none" and for any unrecognised text. Present is then true, so the caller can
    // tell this from the early return, which yields the same mode.
    return DROVANE_ANTIDEP_NONE;
}

// Namespace-scope constants have internal linkage by default in C++; the extern declarations in
// the header make these four visible to other translation units.
const char *const DrovaneSdagTimerGroupName = "sdag";
const char *const DrovaneSdagTimerGroupDescription = "Instruction Selection and Scheduling";
const char *const DrovanePreRASchedTimerGroupName = "pre_ra_sched";
const char *const DrovanePreRASchedTimerGroupDescription = "Pre-RA Machine Scheduler";
