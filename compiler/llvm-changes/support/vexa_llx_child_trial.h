#ifndef VEXA_LLX_CHILD_TRIAL_H
#define VEXA_LLX_CHILD_TRIAL_H

// Running work that may end the process (a library that calls exit() on
// input it cannot take) in a copy of the process first. The crash guard
// catches faults and fatal errors but not an exit(): a forked child runs
// the work, and its end tells whether the caller may run the same work in
// the process itself.

#include <llvm/ADT/STLFunctionalExtras.h>

namespace vexa {

enum vexa_child_trial_result {
    // Work returned in the child.
    VEXA_CHILD_TRIAL_PASSED,
    // Work ended the child: it called exit(), faulted or aborted.
    VEXA_CHILD_TRIAL_ENDED,
    // No answer: the child could not be made, its end was taken by the
    // application's own child handling, or it did not finish within the
    // time (forked from a process whose other threads held a lock the work
    // needs, it may wait for good). The caller falls back to the crash
    // guard.
    VEXA_CHILD_TRIAL_UNAVAILABLE,
};

// Runs Work in a forked child of this process, which sees none of the
// process's standard streams and writes nothing back, and waits at most
// Seconds for it. Work must not rely on other threads (the child has only
// this one).
vexa_child_trial_result vexa_run_in_child(llvm::function_ref<void()> Work, unsigned Seconds);

} // namespace vexa

#endif
