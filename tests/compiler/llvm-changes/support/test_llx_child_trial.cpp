// Work tried in a forked child: how it ended, and that the child writes
// nothing of the process's own back.

#include "compiler/llvm-changes/support/vexa_llx_child_trial.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

using vexa::vexa_run_in_child;

TEST(LlxChildTrial, TellsHowTheWorkEnded)
{
    struct Case {
        const char *what;
        void (*work)();
        unsigned seconds;
        vexa::vexa_child_trial_result result;
    };
    const Case cases[] = {
        {"returns", [] {}, 10, vexa::VEXA_CHILD_TRIAL_PASSED},
        {"calls exit(0)", [] { exit(0); }, 10, vexa::VEXA_CHILD_TRIAL_ENDED},
        {"calls exit(2)", [] { exit(2); }, 10, vexa::VEXA_CHILD_TRIAL_ENDED},
        {"faults", [] { raise(SIGSEGV); }, 10, vexa::VEXA_CHILD_TRIAL_ENDED},
        {"aborts", [] { abort(); }, 10, vexa::VEXA_CHILD_TRIAL_ENDED},
        {"outlasts its time", [] { pause(); }, 1, vexa::VEXA_CHILD_TRIAL_UNAVAILABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(vexa_run_in_child(c.work, c.seconds), c.result);
    }
}

// An exit() in the child flushes none of the parent's stdio buffers: the
// bytes reach the file once, when the parent writes them.
TEST(LlxChildTrial, AnExitInTheChildWritesNoBufferOfTheParent)
{
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(setvbuf(file, nullptr, _IOFBF, 4096), 0);
    fputs("once\n", file);
    EXPECT_EQ(vexa_run_in_child([] { exit(0); }, 10), vexa::VEXA_CHILD_TRIAL_ENDED);
    EXPECT_EQ(vexa_run_in_child([] { fprintf(stderr, "from the child\n"); }, 10), vexa::VEXA_CHILD_TRIAL_PASSED);
    ASSERT_EQ(fflush(file), 0);
    rewind(file);
    char text[64] = {};
    const size_t read = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    EXPECT_EQ(std::string(text, read), "once\n");
}

// The child's end does not depend on signals the calling thread blocks.
TEST(LlxChildTrial, ABlockedTimerStillEndsTheChild)
{
    sigset_t alarm_only, before;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &alarm_only, &before), 0);
    EXPECT_EQ(vexa_run_in_child([] { pause(); }, 1), vexa::VEXA_CHILD_TRIAL_UNAVAILABLE);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace
