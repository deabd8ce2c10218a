/*
 * Exercises the command runtime's start-up, its backend thread, the worker threads, the message
 * pool and shutdown, with a pipe standing in for the device. Tests on the bare fixture call
 * cmar_module_init themselves and steer it through the function pointers in cmarp_seams_current;
 * the others get a running runtime and reach into its context. Seams and completion callbacks
 * report through file-level pointers or variables, which a test has to set before it starts
 * whatever calls them. Work is followed by waiting on events or on semaphores posted by the kernel
 * hook, so that checks come after the backend has reached a known point.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cdbg/src/vexa_cdbg.h"
#include "tests/cmar/cmar_fixture.h"

namespace {

using cmartest::CmarTest;
using cmartest::Gate;

// The answer of cores_seam, set before each cmar_module_init; the seam takes no argument that
// could carry it.
int64_t g_cores;
int64_t cores_seam()
{
    return g_cores;
}

// Counts directory entries, so the result includes "." and ".." and the descriptor opendir itself
// holds. These extras are the same on every call, which makes only the difference between two
// results meaningful.
int open_fd_count()
{
    int n = 0;
    DIR *dir = opendir("/proc/self/fd");
    while (readdir(dir) != nullptr)
        n++;
    closedir(dir);
    return n;
}

// Leaves the module down, unlike CmarTest: a test brings up the memory and the runtime itself, as
// often as it likes, and must take down what came up. Seams may stay set at the end of a test,
// since TearDown puts the defaults back.
class CmarBare : public ::testing::Test {
  protected:
    cctx_device_context *ctx = nullptr;
    void SetUp() override
    {
        ctx = static_cast<cctx_device_context *>(calloc(1, sizeof(cctx_device_context)));
        cmartest::fake_install();
    }
    void TearDown() override
    {
        cmartest::fake_remove();
        cmarp_seams_current = {osup_get_number_of_cpu_cores, pthread_setschedparam, nullptr, nullptr, nullptr};
        free(ctx);
    }
};

TEST_F(CmarBare, WorkerCountFollowsTheCoresUpToThirtyTwo)
{
    struct Case {
        int64_t cores;
        bool up;
        uint32_t workers;
    };
    // No cores or a negative count must fail the start; 40 cores are cut to 32 workers, the number
    // of bits in the free mask.
    const Case cases[] = {{0, false, 0}, {-1, false, 0}, {1, true, 1}, {3, true, 3}, {32, true, 32}, {40, true, 32}};
    cmarp_seams_current.cpu_cores = cores_seam;
    for (const Case &c : cases) {
        // Start-up expects a zeroed context, as calloc gave the first case; this wipes what the
        // previous case left. It must come before fake_memory_init, which sets up the memory
        // channels inside the same context.
        memset(static_cast<void *>(ctx), 0, sizeof *ctx);
        ASSERT_TRUE(cmartest::fake_memory_init(ctx));
        g_cores = c.cores;
        ASSERT_EQ(cmar_module_init(ctx), c.up) << c.cores;
        if (c.up) {
            cmar_worker_pool *pool = cmarp_get(ctx)->workers;
            EXPECT_EQ(pool->count, c.workers);
            // One set bit per idle worker: 3 workers give (1 << 3) - 1 = 7. The full 32 are
            // spelled out because shifting a 32-bit value by 32 is undefined.
            EXPECT_EQ(pool->free_mask, c.workers == 32 ? 0xffffffffu : (1u << c.workers) - 1u);
            cmar_module_term(ctx);
        }
        // Needed in the failing cases too: the memory was brought up before the module and does
        // not belong to it.
        cmartest::fake_memory_term(ctx);
    }
}

// Names the one start-up step to fail, and the index within that step, and collects the steps
// undone in the order they are reported.
struct StageFault {
    uint32_t step;
    uint32_t index;
    std::vector<uint32_t> undone;
};
// Points at a local of the test's loop body, so it holds only for the current round and is cleared
// after the loop.
StageFault *g_fault;
// Nonzero makes the step fail. Both numbers must match, so a step that runs once per worker can be
// failed at a chosen worker.
uint32_t fault_seam(uint32_t step, uint32_t index)
{
    return step == g_fault->step && index == g_fault->index ? 1u : 0u;
}
void undo_seam(uint32_t step)
{
    g_fault->undone.push_back(step);
}
int64_t four_cores()
{
    return 4;
}

TEST_F(CmarBare, FailingStepUndoesExactlyTheCompletedSteps)
{
    cmarp_seams_current.cpu_cores = four_cores;
    cmarp_seams_current.stage_fault = fault_seam;
    cmarp_seams_current.undo_trace = undo_seam;
    int fds_before = open_fd_count();
    for (uint32_t step = 1; step <= 33; step++) {
        if (step == 22) // counters only: it cannot fail
            continue;
        // Step 33 stands for a failure at the third worker thread.
        StageFault f = {step == 33 ? 31 : step, step == 33 ? 2u : 0u, {}};
        // Must be set before cmar_module_init, because the seams dereference it during start-up.
        g_fault = &f;
        memset(static_cast<void *>(ctx), 0, sizeof *ctx);
        ASSERT_TRUE(cmartest::fake_memory_init(ctx));
        EXPECT_FALSE(cmar_module_init(ctx)) << step;
        cmartest::fake_memory_term(ctx);
        std::vector<uint32_t> expected;
        // The undo runs backwards from the last completed step: a failure at step 5 expects 4, 3,
        // 2, 1, and one at step 1 expects nothing. Round 33 begins with 31 itself, because two
        // workers are already running when the third fails and they have to be undone as well.
        // Step 22 is never made to fail but still appears in the later lists.
        for (uint32_t s = step == 33 ? 31 : step - 1; s >= 1; s--)
            expected.push_back(s);
        EXPECT_EQ(f.undone, expected) << step;
        // A descriptor left open by a half-finished start would raise the count.
        EXPECT_EQ(open_fd_count(), fds_before) << step;
    }
    g_fault = nullptr;
}

TEST(CmarPriority, EnvironmentSelectsTheRealTimePriority)
{
    struct Case {
        const char *value; // NULL = unset
        int32_t expected;
    };
    // Only whole numbers from 1 to 99 are taken; anything else falls back to 99. "5x" shows that
    // trailing characters spoil the value instead of giving 5.
    const Case cases[] = {{nullptr, 99}, {"", 99},   {"abc", 99}, {"0", 99},  {"100", 99},
                          {"-1", 99},    {"50", 50}, {"1", 1},    {"99", 99}, {"5x", 99}};
    for (const Case &c : cases) {
        ASSERT_EQ(cdbg_env_set("VEXA_SCHED_RT_THREAD_PRIORITY", c.value), 0u);
        EXPECT_EQ(cmarp_rt_priority_get(), c.expected) << (c.value ? c.value : "(unset)");
    }
    // The environment belongs to the whole process, so the variable is unset again for the tests
    // that follow.
    cdbg_env_set("VEXA_SCHED_RT_THREAD_PRIORITY", nullptr);
}

int g_sched_result;
int g_sched_policy;
int g_sched_priority;
pthread_t g_sched_thread;
// Records the request and answers with a chosen error number, in the way pthread functions return
// errors. No thread really changes its scheduling, so the test needs no privileges.
int sched_seam(pthread_t thread, int policy, const struct sched_param *param)
{
    g_sched_thread = thread;
    g_sched_policy = policy;
    g_sched_priority = param->sched_priority;
    return g_sched_result;
}

TEST_F(CmarTest, RealTimeModeNeedsTheSchedulerToAgree)
{
    cmarp_seams_current.setschedparam = sched_seam;
    ASSERT_EQ(cdbg_env_set("VEXA_SCHED_RT_THREAD_PRIORITY", "42"), 0u);
    // EOPNOTSUPP counts as agreement just like 0, whereas EPERM and EINVAL leave real-time mode
    // off.
    const std::pair<int, uint8_t> cases[] = {{EPERM, 0}, {EINVAL, 0}, {EOPNOTSUPP, 1}, {0, 1}};
    for (auto [result, realtime] : cases) {
        // Cleared each round; otherwise the 1 left by EOPNOTSUPP would let the last case pass
        // without the call doing anything.
        cm()->realtime = 0;
        g_sched_result = result;
        cmarp_backend_set_realtime(ctx);
        EXPECT_EQ(cm()->realtime, realtime) << result;
        EXPECT_EQ(g_sched_policy, SCHED_RR);
        EXPECT_EQ(g_sched_priority, 42);
        EXPECT_TRUE(pthread_equal(g_sched_thread, cm()->backend_thread));
    }
    cdbg_env_set("VEXA_SCHED_RT_THREAD_PRIORITY", nullptr);
}

// Filled by the callback on whichever thread runs it, hence the mutex.
struct Calls {
    std::mutex mutex;
    std::vector<std::string> threads;
    std::vector<int32_t> statuses;
};

TEST_F(CmarTest, RealTimeStatusChangesResolveDependentsOnTheCallingThread)
{
    // Switched on directly, without asking the scheduler, because only the handling of messages
    // matters here.
    cm()->realtime = 1;
    cmar_event *on = cmar_user_event_create(ctx);
    cmar_command *cmd = cmarp_command_create(ctx, CMAR_COMMAND_DEPENDENCIES);
    cmar_event *ev = cmarp_event_create(ctx, cmd);
    cmd->event = ev;
    // A reference for the test besides the one the command uses, so that `ev` can still be waited
    // on and read after the command has finished. The release at the end drops it.
    cmar_event_retain(ev);
    ASSERT_EQ(cmarp_command_add_dependencies(cmd, 1, &on, CMAR_DEP_TYPE_DATA, 0), 0u);
    // From here on `on` is the only thing holding the command back, so its status change decides
    // the outcome.
    cmarp_command_dependency_done(cmd, 0);
    Calls calls;
    // Captures nothing, as it has to convert to a plain function pointer; the log travels through
    // the first argument.
    auto record = [](void *first, int32_t status, void *) {
        auto *c = static_cast<Calls *>(first);
        std::lock_guard<std::mutex> lock(c->mutex);
        c->threads.push_back(cmartest::thread_name());
        c->statuses.push_back(status);
    };
    ASSERT_EQ(cmar_event_add_callback_at_status(ev, record, &calls, nullptr, 0), 0u);
    // A negative status is a failure. The dependent does not inherit the -2 but ends with
    // CMAR_STATUS_DEPENDENCY_FAILED.
    cmar_event_set_status(on, -2);
    // The ready message was handled right here; the completion callbacks
    // still belong to the backend thread.
    EXPECT_EQ(cm()->deferred_messages.head, nullptr);
    EXPECT_EQ(cmar_event_wait(ev), CMAR_STATUS_DEPENDENCY_FAILED);
    EXPECT_EQ(calls.statuses, std::vector<int32_t>{CMAR_STATUS_DEPENDENCY_FAILED});
    EXPECT_EQ(calls.threads, std::vector<std::string>{cmartest::kBackendThread});
    cmar_event_release(ev);
    cmar_event_release(on);
}

int32_t record_completion(cmar_executor *executor, void *completion);
// What record_completion saw, together with its instructions: `result` is returned and becomes the
// command's status, and a `release` worker is handed back from inside the completion.
struct Completion {
    const void *pointer = nullptr;
    uint64_t words[3] = {};
    std::string thread;
    int32_t result = 0;
    cmar_worker *release = nullptr;
};
Completion *g_completion;
// Uses g_completion without a null check, so a test must point it at a live Completion before it
// sends any completion.
int32_t record_completion(cmar_executor *, void *completion)
{
    g_completion->pointer = completion;
    // With a worker to release, the pointer is the return value of the worker's job and not a job
    // event, so its contents are not copied as three words.
    if (completion != nullptr && g_completion->release == nullptr)
        memcpy(g_completion->words, completion, sizeof g_completion->words);
    g_completion->thread = cmartest::thread_name();
    if (g_completion->release != nullptr)
        cmar_worker_release(g_completion->release);
    return g_completion->result;
}
// For executors whose commands never go through a queue: the tests build the commands by hand and
// only the completion side is used.
uint32_t no_process(cmar_executor *, cutils_list *)
{
    return 0;
}

struct CommandWithEvent {
    cmar_command *cmd;
    cmar_event *ev;
};
// Builds a command by hand, without a queue or an executor's process call. The caller owns one
// reference to the returned event and must release it; the command must be finished, or the
// in-flight count stays raised.
CommandWithEvent ready_command(cctx_device_context *ctx)
{
    cmar_command *cmd = cmarp_command_create(ctx, CMAR_COMMAND_WORK);
    cmar_event *ev = cmarp_event_create(ctx, cmd);
    cmd->event = ev;
    cmar_event_retain(ev);
    // As if it had become ready: its finish takes it out of flight again.
    __atomic_add_fetch(&cmarp_get(ctx)->in_flight, 1u, __ATOMIC_SEQ_CST);
    return {cmd, ev};
}

TEST_F(CmarTest, CompletionMessageDeliversItsOwnCopyOfTheJobEvent)
{
    Completion seen;
    seen.result = -9;
    g_completion = &seen;
    cmar_executor *ex = cmar_executor_create(ctx, nullptr, nullptr, no_process, record_completion, nullptr, nullptr,
                                             CMAR_EXECUTOR_PLAIN, nullptr);
    ASSERT_NE(ex, nullptr);
    CommandWithEvent c = ready_command(ctx);
    uint64_t payload[6] = {reinterpret_cast<uint64_t>(ex), reinterpret_cast<uint64_t>(c.ev), 0, 11, 22, 33};
    // The message points at the three words that follow it in the same array, which play the part
    // of the job event.
    payload[2] = reinterpret_cast<uint64_t>(&payload[3]);
    ASSERT_EQ(cmarp_message_send_blocking(ctx, CMAR_MESSAGE_EXECUTOR_COMPLETION, payload, 0), 0u);
    // Wiped as soon as the send returns: a message that kept only the pointer would risk
    // delivering zeros instead of 11, 22 and 33.
    payload[3] = payload[4] = payload[5] = 0;
    EXPECT_EQ(cmar_event_wait(c.ev), -9);
    EXPECT_NE(seen.pointer, static_cast<const void *>(&payload[3]));
    EXPECT_EQ(seen.words[0], 11u);
    EXPECT_EQ(seen.words[1], 22u);
    EXPECT_EQ(seen.words[2], 33u);
    EXPECT_EQ(seen.thread, cmartest::kBackendThread);
    cmar_event_release(c.ev);
}

TEST_F(CmarTest, JobEventsCompleteTheirCommands)
{
    cmar_executor *gl = cmar_gl_executor_create(ctx, cmar_gl_executor, nullptr);
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(gl->type, CMAR_EXECUTOR_JOB_ATOM);
    // A failed job's status is its event code with the top bit set: 0x40 becomes 0x80000040, which
    // is negative as an int32_t.
    const std::pair<uint32_t, int32_t> cases[] = {{BASE_JD_EVENT_DONE, 0}, {0x40, static_cast<int32_t>(0x80000040u)}};
    for (auto [code, status] : cases) {
        CommandWithEvent c = ready_command(ctx);
        // Matches the atom number of the event below; completion has to reset it to 0.
        c.ev->last_atom = 7;
        base_jd_event job = {};
        job.event_code = code;
        job.atom_number = 7;
        // The two user words route the event: the first names the executor, the second the
        // command.
        job.udata[0] = reinterpret_cast<uint64_t>(gl);
        job.udata[1] = reinterpret_cast<uint64_t>(c.cmd);
        // An event of an atom without a command is only released.
        base_jd_event simple = job;
        simple.udata[1] = 0;
        // Posted ahead of the real event, so the wait below also shows that the backend got past
        // it.
        ASSERT_EQ(cmartest::fake_post(simple), 0u);
        ASSERT_EQ(cmartest::fake_post(job), 0u);
        EXPECT_EQ(cmar_event_wait(c.ev), status) << code;
        EXPECT_EQ(c.ev->last_atom, 0u);
        cmar_event_release(c.ev);
    }
    // Two commands were counted in and two finished; the events without a command must not have
    // lowered the count.
    EXPECT_EQ(__atomic_load_n(&cm()->in_flight, __ATOMIC_SEQ_CST), 0u);
}

// The returned pointer arrives at the executor's complete callback as its completion argument.
void *worker_job(void *argument)
{
    *static_cast<std::string *>(argument) = cmartest::thread_name();
    return argument;
}

TEST_F(CmarTest, WorkersRunJobsAndComeFreeThroughTheBackend)
{
    Completion seen;
    g_completion = &seen;
    cmar_executor *ex = cmar_executor_create(ctx, nullptr, nullptr, no_process, record_completion, nullptr, nullptr,
                                             CMAR_EXECUTOR_PLAIN, nullptr);
    cmar_worker_pool *pool = cm()->workers;
    uint32_t all = pool->free_mask;
    uint32_t highest = pool->count - 1;

    // The free mask is shared with the backend, so acquiring and looking at it happen under
    // main_mutex.
    pthread_mutex_lock(&cm()->main_mutex);
    cmar_worker *w = cmar_worker_acquire(ex);
    pthread_mutex_unlock(&cm()->main_mutex);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->index, highest);
    EXPECT_EQ(w->owner, ex);
    // The highest free worker goes first: with four workers the mask falls from 0xf to 0x7.
    EXPECT_EQ(pool->free_mask, all & ~(1u << highest));

    CommandWithEvent c = ready_command(ctx);
    std::string ran_on;
    // Set before the job starts, because the completion may run at any moment after
    // cmar_worker_run.
    seen.release = w;
    cmar_worker_run(w, c.ev, worker_job, &ran_on, 1);
    EXPECT_EQ(cmar_event_wait(c.ev), 0);
    EXPECT_EQ(ran_on, cmartest::kWorkerThread);
    EXPECT_EQ(seen.pointer, &ran_on);
    EXPECT_EQ(w->current_deferrability, 1u);
    round_trip(); // the worker-free message was queued before this one
    pthread_mutex_lock(&cm()->main_mutex);
    EXPECT_EQ(pool->free_mask, all);
    pthread_mutex_unlock(&cm()->main_mutex);
    cmar_event_release(c.ev);

    // With every worker taken there is none to acquire.
    pthread_mutex_lock(&cm()->main_mutex);
    uint32_t mask = pool->free_mask;
    pool->free_mask = 0;
    // EXPECT and not ASSERT: a failing ASSERT would return with the mutex locked and the mask
    // still empty.
    EXPECT_EQ(cmar_worker_acquire(ex), nullptr);
    pool->free_mask = mask;
    pthread_mutex_unlock(&cm()->main_mutex);
}

// Stand-in kernel observer.
struct KernelLog {
    std::mutex mutex;
    std::vector<uint64_t> read_capacities;
    Gate reads;
    Gate notices;
};
void kernel_hook(void *data, uint32_t what, uint64_t capacity)
{
    auto *log = static_cast<KernelLog *>(data);
    if (what == CMARTEST_HOOK_READ) {
        {
            std::lock_guard<std::mutex> lock(log->mutex);
            log->read_capacities.push_back(capacity);
        }
        // Posted only after the capacity is stored, so whoever wakes on the gate finds it in the
        // list.
        log->reads.post();
    } else {
        log->notices.post();
    }
}

class CmarKernelTest : public CmarTest {
  protected:
    KernelLog log;
    void Prepare() override
    {
        // Prepare runs after fake_install and before the backend thread exists, so no read can
        // slip by unseen.
        cmartest::fake().hook = kernel_hook;
        cmartest::fake().hook_data = &log;
    }
    std::vector<uint64_t> capacities()
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        return log.read_capacities;
    }
    // Takes `count` pooled messages away, as messages in flight would.
    std::vector<cmar_message *> hold_messages(uint32_t count)
    {
        std::vector<cmar_message *> held;
        pthread_mutex_lock(&cm()->message_alloc_mutex);
        for (uint32_t i = 0; i < count; i++) {
            // Takes a semaphore token, lowers the count and unlinks a message together; doing only
            // part of this would break the agreement between tokens and messages that the tests
            // check.
            EXPECT_EQ(sem_trywait(&cm()->free_message_sem), 0);
            cm()->free_message_count--;
            held.push_back(reinterpret_cast<cmar_message *>(cutils_list_pop_front(&cm()->free_messages)));
            // No send fills in these messages, so they get a kind here before they are later
            // handed to cmarp_message_release.
            held.back()->kind = CMAR_MESSAGE_FLUSH;
        }
        pthread_mutex_unlock(&cm()->message_alloc_mutex);
        return held;
    }
};

TEST_F(CmarKernelTest, JobEventsReadAreBoundedByFreeMessages)
{
    std::vector<cmar_message *> held = hold_messages(27);
    base_jd_event ev = {};
    // One write, so that the backend finds all eight at its first look.
    const base_jd_event eight[8] = {};
    ASSERT_EQ(cmartest::fake_post_many(eight, 8), 0u);
    log.reads.wait();
    log.reads.wait();
    // Of 32 pooled messages 27 are held, which leaves 5. The first read takes five of the eight
    // events; the remaining three are read with room for 5 again, since the first messages have
    // come back by then.
    EXPECT_EQ(capacities(), (std::vector<uint64_t>{5, 5}));

    // Now nothing is free, so the event posted next has to stay in the pipe.
    std::vector<cmar_message *> rest = hold_messages(5);
    ASSERT_EQ(cmartest::fake_post(ev), 0u);
    // Handing back one message lets the backend read again, one at a time.
    cmarp_message_release(ctx, rest.back());
    // Already given back above; leaving it in the list would release it twice.
    rest.pop_back();
    log.reads.wait();
    EXPECT_EQ(capacities(), (std::vector<uint64_t>{5, 5, 1}));
    for (cmar_message *m : held)
        cmarp_message_release(ctx, m);
    for (cmar_message *m : rest)
        cmarp_message_release(ctx, m);
    int value = 0;
    sem_getvalue(&cm()->free_message_sem, &value);
    EXPECT_EQ(static_cast<uint32_t>(value), cm()->free_message_count);
}

TEST_F(CmarKernelTest, FreeMessageSemaphoreFollowsTheFreeCount)
{
    // Completions from workers and terminate messages take pooled messages
    // too; the count of tokens must not drift from the count of messages.
    cmar_executor *ex = cmar_executor_create(ctx, nullptr, nullptr, no_process, record_completion, nullptr, nullptr,
                                             CMAR_EXECUTOR_PLAIN, nullptr);
    Completion seen;
    g_completion = &seen;
    // More rounds than the 32 pooled messages, so a message lost per completion would empty the
    // pool before the end.
    for (int i = 0; i < 40; i++) {
        CommandWithEvent c = ready_command(ctx);
        uint64_t payload[6] = {reinterpret_cast<uint64_t>(ex), reinterpret_cast<uint64_t>(c.ev), 0, 0, 0, 0};
        ASSERT_EQ(cmarp_message_send_blocking(ctx, CMAR_MESSAGE_EXECUTOR_COMPLETION, payload, 0), 0u);
        cmar_event_wait(c.ev);
        cmar_event_release(c.ev);
    }
    round_trip();
    pthread_mutex_lock(&cm()->message_alloc_mutex);
    int value = 0;
    sem_getvalue(&cm()->free_message_sem, &value);
    EXPECT_EQ(static_cast<uint32_t>(value), cm()->free_message_count);
    // The pool never had to grow: every completion found a pooled message.
    EXPECT_EQ(cm()->total_message_count, 32u);
    pthread_mutex_unlock(&cm()->message_alloc_mutex);
}

TEST_F(CmarKernelTest, MessagePoolGrowsBelowItsReserveAndShrinksBack)
{
    // Returns the free messages, the total and the semaphore's tokens, read together under the
    // allocation mutex. The first and last must agree.
    auto counts = [&] {
        pthread_mutex_lock(&cm()->message_alloc_mutex);
        int value = 0;
        sem_getvalue(&cm()->free_message_sem, &value);
        std::vector<uint32_t> out = {cm()->free_message_count, cm()->total_message_count, static_cast<uint32_t>(value)};
        pthread_mutex_unlock(&cm()->message_alloc_mutex);
        return out;
    };
    // Flushes posted without waking stay on the deferred list, where nothing
    // outside real-time mode takes them: the pool can be watched at rest.
    uint64_t payload[6] = {};
    // Leaves 32 - 19 = 13 free, one above the point at which a send allocates instead of taking
    // from the pool.
    std::vector<cmar_message *> held = hold_messages(19);
    EXPECT_EQ(counts(), (std::vector<uint32_t>{13, 32, 13}));
    ASSERT_EQ(cmarp_message_send(ctx, CMAR_MESSAGE_FLUSH, payload, 0), 0u); // takes one of 13
    EXPECT_EQ(counts(), (std::vector<uint32_t>{12, 32, 12}));
    ASSERT_EQ(cmarp_message_send(ctx, CMAR_MESSAGE_FLUSH, payload, 0), 0u); // 12 left: grows
    EXPECT_EQ(counts(), (std::vector<uint32_t>{12, 33, 12}));
    EXPECT_EQ(cm()->messages.head, nullptr);

    // Kinds 1 and 5 never allocate: with nothing free they fail.
    std::vector<cmar_message *> rest = hold_messages(12);
    EXPECT_EQ(cmarp_message_send(ctx, CMAR_MESSAGE_TERMINATE, payload, 1), 2u);
    EXPECT_EQ(cmarp_message_send_locked(ctx, CMAR_MESSAGE_EXECUTOR_COMPLETION, payload, 1), 2u);
    EXPECT_EQ(counts(), (std::vector<uint32_t>{0, 33, 0}));

    // Detaches the whole list under its lock and releases the messages afterwards, outside it.
    pthread_mutex_lock(&cm()->deferred_messages_mutex);
    cutils_list deferred = cm()->deferred_messages;
    cm()->deferred_messages = cutils_list{nullptr, nullptr};
    pthread_mutex_unlock(&cm()->deferred_messages_mutex);
    uint32_t n = 0;
    while (deferred.head != nullptr) {
        cmarp_message_release(ctx, reinterpret_cast<cmar_message *>(cutils_list_pop_front(&deferred)));
        n++;
    }
    EXPECT_EQ(n, 2u);
    // The first one back goes to the C heap; the pool is 32 again.
    EXPECT_EQ(counts(), (std::vector<uint32_t>{1, 32, 1}));
    for (cmar_message *m : held)
        cmarp_message_release(ctx, m);
    for (cmar_message *m : rest)
        cmarp_message_release(ctx, m);
    // The 1 already free plus 19 and 12 handed back make 32 again.
    EXPECT_EQ(counts(), (std::vector<uint32_t>{32, 32, 32}));
}

// The undo seam is given only a step number, so the context to inspect is kept here.
cmar_context *g_watched;
bool g_unsent_terminate;
void watch_message_list(uint32_t step)
{
    // Right after the backend's undo step: a terminate message sent to a
    // thread that is already gone would still sit in the list.
    if (step == 31 && g_watched->messages.head != nullptr)
        g_unsent_terminate = true;
}

TEST_F(CmarKernelTest, StopThenTermSendsOneNotice)
{
    g_watched = cm();
    g_unsent_terminate = false;
    // Set once start-up is over, so it sees only the undo steps of the shutdown.
    cmarp_seams_current.undo_trace = watch_message_list;
    cmar_backend_stop(ctx);
    EXPECT_EQ(cm()->stopped, 1u);
    EXPECT_EQ(cmartest::fake().notices, 1u);
    EXPECT_EQ(cm()->messages.head, nullptr);
    // The terminate message itself has returned to the pool as well.
    EXPECT_EQ(cm()->free_message_count, 32u);
    cmar_backend_stop(ctx); // already stopped: nothing to send or join
    cmar_module_term(ctx);
    // Keeps TearDown from terminating the module a second time.
    up = false;
    EXPECT_EQ(cmartest::fake().notices, 1u);
    EXPECT_FALSE(g_unsent_terminate);
}

class CmarHeldNoticeTest : public CmarKernelTest {
  protected:
    void Prepare() override
    {
        CmarKernelTest::Prepare();
        cmartest::fake().hold_notice = true;
    }
};

TEST_F(CmarHeldNoticeTest, TerminationWaitsForTheKernelsNotice)
{
    std::atomic<bool> returned{false};
    // On a thread of its own, since the stop blocks until the test posts the answer further down.
    std::thread stopper([&] {
        cmar_backend_stop(ctx);
        returned = true;
    });
    log.notices.wait();
    // The thread lives on until the kernel answers, and the stop with it.
    EXPECT_FALSE(returned.load());
    base_jd_event notice = {};
    notice.event_code = cmartest::kTerminated;
    ASSERT_EQ(cmartest::fake_post(notice), 0u);
    stopper.join();
    EXPECT_EQ(cmartest::fake().notices, 1u);
}

TEST_F(CmarHeldNoticeTest, ReadFailureBeforeTheNoticeDoesNotEndTheBackend)
{
    // Work in flight: the notice must wait for it.
    __atomic_store_n(&cm()->in_flight, 1u, __ATOMIC_SEQ_CST);
    base_jd_event failure = {};
    failure.event_code = BASE_JD_EVENT_READ_FAILED;
    ASSERT_EQ(cmartest::fake_post(failure), 0u);
    log.reads.wait();
    // Stopping by hand, so that the terminate message is known to be
    // handled before the checks.
    cm()->stopped = 1;
    uint64_t payload[6] = {};
    ASSERT_EQ(cmarp_message_send_blocking(ctx, CMAR_MESSAGE_TERMINATE, payload, 1), 0u);
    // Still handling messages after the terminate message: it did not take
    // the failed read for the answer to a notice it never sent.
    round_trip();
    // The terminate message has been handled, but the count of 1 in flight still holds the notice
    // back.
    EXPECT_EQ(cmartest::fake().notices, 0u);
    // The last work finishes; a retry wake-up lets the backend look again.
    __atomic_store_n(&cm()->in_flight, 0u, __ATOMIC_SEQ_CST);
    // Changing the counter wakes nobody; without this signal the backend could go on sleeping.
    ASSERT_EQ(cmarp_eventfd_signal(cm()->retry_fd, 1), 0u);
    log.notices.wait();
    base_jd_event notice = {};
    notice.event_code = cmartest::kTerminated;
    ASSERT_EQ(cmartest::fake_post(notice), 0u);
    // Joined here because the stop that normally does it was bypassed by setting `stopped` by
    // hand.
    pthread_join(cm()->backend_thread, nullptr);
    EXPECT_EQ(cmartest::fake().notices, 1u);
}

} // namespace
