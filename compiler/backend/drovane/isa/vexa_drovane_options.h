#ifndef VEXA_DROVANE_OPTIONS_H
#define VEXA_DROVANE_OPTIONS_H

// The back end's command-line options, in LLVM's general category, made
// when the library loads. A second copy of the library in the process shares
// the first one's (LLVM refuses a second option of a name). Nothing sets
// them from the environment or from application text: the defaults are the
// shipped behaviour.

#include <llvm/Support/CommandLine.h>

#include <string>

struct DrovaneOptions {
    llvm::cl::opt<bool> *SubRegLiveness;               // "drovane-sub-reg-liveness", false
    llvm::cl::opt<bool> *ViewGraphMI;                  // "drovane-view-graph-mi", false
    llvm::cl::opt<bool> *InstrCountCFG;                // "drovane-instr-count-cfg", false
    llvm::cl::opt<bool> *MsgPassingCFG;                // "drovane-msg-passing-cfg", false
    llvm::cl::opt<bool> *MsgPassing;                   // "drovane-msg-passing", false
    llvm::cl::opt<bool> *C2FSched;                     // "drovane-c2f-sched", true
    llvm::cl::opt<std::string> *ViewSchedGraphBlock;   // "drovane-view-sched-graph-block", ""
    llvm::cl::opt<bool> *RunAntiDepBreaker;            // "drovane-run-anti-dep-breaker", true
    llvm::cl::opt<std::string> *BreakAntiDependencies; // "drovane-break-anti-dependencies", "none"
    llvm::cl::opt<int> *PostRASchedDebugDiv;           // "drovane-postra-sched-debugdiv", 0
    llvm::cl::opt<int> *PostRASchedDebugMod;           // "drovane-postra-sched-debugmod", 0
    llvm::cl::opt<bool> *NoInitSP;                     // "drovane-no-init-sp", false
    llvm::cl::opt<bool> *C2FProp;                      // "drovane-c2f-prop", true
    llvm::cl::opt<bool> *MCDump;                       // "drovane-mc-dump", false
    // Registered beside LLVM's own "agg-antidep-debugdiv"/"-debugmod" for
    // the target's anti-dependence breaker; nothing reads them.
    llvm::cl::opt<int> *AggAntiDepDebugDiv; // "agg-antidep-debugdiv-cpy", 0
    llvm::cl::opt<int> *AggAntiDepDebugMod; // "agg-antidep-debugmod-cpy", 0
};

const DrovaneOptions &drovane_options();

bool vexa_drovane_option_sub_reg_liveness();

// The anti-dependence mode the command line asks for: only when
// "drovane-break-anti-dependencies" was given ("all", "critical", any other
// text "none"); Present is false otherwise and the scheduler keeps its own.
enum DrovaneAntiDepMode { DROVANE_ANTIDEP_NONE, DROVANE_ANTIDEP_CRITICAL, DROVANE_ANTIDEP_ALL };
DrovaneAntiDepMode drovane_break_anti_dependencies(bool *Present);

// The names of the two timer groups and their descriptions.
extern const char *const DrovaneSdagTimerGroupName;              // "sdag"
extern const char *const DrovaneSdagTimerGroupDescription;       // "Instruction Selection and Scheduling"
extern const char *const DrovanePreRASchedTimerGroupName;        // "pre_ra_sched"
extern const char *const DrovanePreRASchedTimerGroupDescription; // "Pre-RA Machine Scheduler"

#endif
