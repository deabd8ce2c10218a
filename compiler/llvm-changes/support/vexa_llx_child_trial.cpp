// Work tried in a forked child first (see the header).

#include "compiler/llvm-changes/support/vexa_llx_child_trial.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexa {

namespace {

constexpr int pChildReturned = 0;
constexpr int pChildCalledExit = 97;

// An exit() inside the work leaves at once: the normal exit would run the
// process's exit handlers and flush stdio buffers the parent still holds,
// writing them a second time to the application's files.
void pLeaveOnExit(int, void *)
{
    _exit(pChildCalledExit);
}

[[noreturn]] void pChildRun(llvm::function_ref<void()> Work, unsigned Seconds)
{
    const int Null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (Null >= 0) {
        dup2(Null, STDIN_FILENO);
        dup2(Null, STDOUT_FILENO);
        dup2(Null, STDERR_FILENO);
    }
    on_exit(pLeaveOnExit, nullptr);
    // A fault must end the child, whatever handlers the application
    // installed; the thread's inherited mask may block the timer.
    const int Ending[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM};
    sigset_t Unblock;
    sigemptyset(&Unblock);
    for (int Signal : Ending) {
        signal(Signal, SIG_DFL);
        sigaddset(&Unblock, Signal);
    }
    pthread_sigmask(SIG_UNBLOCK, &Unblock, nullptr);
    alarm(Seconds);
    Work();
    _exit(pChildReturned);
}

} // namespace

vexa_child_trial_result vexa_run_in_child(llvm::function_ref<void()> Work, unsigned Seconds)
{
    const pid_t Child = fork();
    if (Child < 0)
        return VEXA_CHILD_TRIAL_UNAVAILABLE;
    if (Child == 0)
        pChildRun(Work, Seconds);
    int Status = 0;
    pid_t Ended;
    do
        Ended = waitpid(Child, &Status, 0);
    while (Ended < 0 && errno == EINTR);
    if (Ended != Child)
        return VEXA_CHILD_TRIAL_UNAVAILABLE;
    if (WIFEXITED(Status) && WEXITSTATUS(Status) == pChildReturned)
        return VEXA_CHILD_TRIAL_PASSED;
    if (WIFSIGNALED(Status) && WTERMSIG(Status) == SIGALRM)
        return VEXA_CHILD_TRIAL_UNAVAILABLE;
    return VEXA_CHILD_TRIAL_ENDED;
}

} // namespace vexa
