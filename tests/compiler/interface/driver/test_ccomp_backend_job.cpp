// Back-end jobs: a two-shader compile runs its second job on the compile
// worker thread while the caller runs the first; every other call runs its
// jobs on the caller in order; timing records go into the results.

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_standin_stage.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "tests/compiler/interface/ccomp_corpus_shaders.h"
#include "tests/compiler/interface/ccomp_test_compile.h"

namespace {

using ccomp_test::Compiled;
using ccomp_test::CountingAllocator;
using ccomp_test::Shader;
using Strings = std::vector<std::string>;

// The phases go through the back end, so a call that asks for them all reaches the late runs that
// `GateHook` observes.
const uint32_t kAll = CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END;

// The late runs as the hook sees them: which shader, on which thread. With
// `hold` set a run waits until that many runs have begun, so runs that are
// seen together really ran at once.
struct Gate {
    // Guards the fields below while runs are in progress. The tests read `runs` without it once
    // the compile has returned, which relies on the call coming back after both jobs of a pair are
    // done.
    std::mutex mutex;
    std::condition_variable changed;
    // 0 and 1 both mean no waiting. A test that runs its jobs on one thread must leave it so: the
    // first run would block the thread the second one needs.
    uint32_t hold = 0;
    uint32_t arrived = 0;
    // A timeout changes nothing in the run's own result, so a test that sets `hold` has to check
    // this flag itself.
    bool timed_out = false;
    // The run of this shader kind is made to fail. The default 0 has to differ from the vertex,
    // fragment and compute kinds, whose runs are expected to succeed with it.
    uint32_t fail_kind = 0;
    // In order of arrival, which for a pair on two threads may be either way round: look an entry
    // up by its kind, not by its index.
    std::vector<std::pair<uint32_t, std::thread::id>> runs;
};
// The hook has no argument for user data, so it finds the running test's gate here.
Gate *gate = nullptr;

// Records the run, holds it if asked, then decides its outcome. With `hold` at 2 the first run
// counts 1 and waits, which releases the mutex; the second counts 2, wakes the first and finds its
// own condition already true, so both go on.
int GateHook(lir_context *context, const lir_run_request *, llvm::Module *)
{
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->runs.emplace_back(context->target->kind, std::this_thread::get_id());
    gate->arrived++;
    gate->changed.notify_all();
    // The timeout only keeps a broken hand-off from hanging the test.
    if (gate->hold > 1 &&
        !gate->changed.wait_for(lock, std::chrono::seconds(60), [] { return gate->arrived >= gate->hold; }))
        gate->timed_out = true;
    // 0 fails the job and 1 lets it succeed.
    return context->target->kind == gate->fail_kind ? 0 : 1;
}

// Each test gets a fresh gate, with nothing held, failing or recorded, and a request on the
// counting allocator, whose blocks must all be back when the test ends.
class CcompBackendJobTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        CountingAllocator::reset();
        request = ccomp_test::counting_request();
        gate = &gate_;
        lir2llvm_set_test_hook(GateHook);
    }
    void TearDown() override
    {
        // The hook goes before the gate it dereferences: a run between the two steps in the other
        // order would read a null pointer.
        lir2llvm_set_test_hook(nullptr);
        gate = nullptr;
        EXPECT_EQ(CountingAllocator::live.load(), 0) << "a block of the caller's allocator was not released";
    }
    Compiled Compile(const std::vector<Shader> &shaders, uint32_t phases = kAll)
    {
        return ccomp_test::compile(request, shaders, phases);
    }
    // Vertex first, fragment second: the tests below take the vertex kind for job 0 and the
    // fragment kind for job 1.
    static std::vector<Shader> Pair()
    {
        return {{ccomp_test::vertex_300(), CMPBE_STAGE_VERTEX}, {ccomp_test::fragment_300(), CMPBE_STAGE_FRAGMENT}};
    }
    // The kinds in order of arrival, so comparing them with a fixed list makes sense only when one
    // thread ran every job.
    std::vector<uint32_t> KindsRun()
    {
        std::vector<uint32_t> kinds;
        for (const auto &run : gate_.runs)
            kinds.push_back(run.first);
        return kinds;
    }

    Gate gate_;
    cmpbe_v2_compile_request request;
};

// A binary counts only if it parses and yields a root chunk; a block of bytes that merely is not
// empty does not pass.
bool IsBinary(const std::vector<uint8_t> &bytes)
{
    vbs2test::TestStream stream;
    cmpbe_chunk_VBS2 *root = nullptr;
    return !bytes.empty() && vbs2test::read_binary(stream, bytes, &root) == 0 && root != nullptr;
}

TEST_F(CcompBackendJobTest, APairRunsItsSecondJobOnTheWorkerAlongsideTheFirst)
{
    // Set at the end of round 0 and compared in round 1; until then it is the default id, which
    // stands for no thread.
    std::thread::id worker;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        gate_.runs.clear();
        // Without this reset round 1 would start at 2, the condition `arrived >= 2` would hold for
        // its first run, and nothing would show that the two jobs overlap.
        gate_.arrived = 0;
        gate_.hold = 2;
        Compiled c = Compile(Pair());
        ASSERT_EQ(c.status, 0) << c.logs[0] << c.logs[1];
        EXPECT_FALSE(gate_.timed_out) << "both jobs were never held at once";
        ASSERT_EQ(gate_.runs.size(), 2u);
        for (const auto &run : gate_.runs) {
            if (run.first == LIR_SHADER_VERTEX) {
                EXPECT_EQ(run.second, std::this_thread::get_id()) << "job 0 runs on the caller";
            } else {
                EXPECT_NE(run.second, std::this_thread::get_id()) << "job 1 runs on the worker";
            }
        }
        EXPECT_TRUE(IsBinary(c.binaries[0]));
        EXPECT_TRUE(IsBinary(c.binaries[1]));
        // Takes the fragment run's thread whichever of the two runs arrived first.
        std::thread::id second =
            gate_.runs[0].first == LIR_SHADER_FRAGMENT ? gate_.runs[0].second : gate_.runs[1].second;
        if (round == 1) {
            EXPECT_EQ(second, worker) << "one worker thread serves every pair";
        }
        worker = second;
    }
}

// The three-shader case lists compute, fragment, vertex, so the expected order can only come from
// the order in the request, not from a fixed order of stages.
TEST_F(CcompBackendJobTest, OtherCallsRunEveryJobOnTheCallerInOrder)
{
    const std::string compute = "#version 310 es\nlayout(local_size_x = 2) in;\nvoid main() {}\n";
    struct Case {
        const char *what;
        uint8_t single_threaded;
        std::vector<Shader> shaders;
        std::vector<uint32_t> kinds;
    } cases[] = {
        {"single-threaded pair", 1, Pair(), {LIR_SHADER_VERTEX, LIR_SHADER_FRAGMENT}},
        {"one shader", 0, {{ccomp_test::fragment_300(), CMPBE_STAGE_FRAGMENT}}, {LIR_SHADER_FRAGMENT}},
        {"three shaders",
         0,
         {{compute, CMPBE_STAGE_COMPUTE},
          {ccomp_test::fragment_300(), CMPBE_STAGE_FRAGMENT},
          {ccomp_test::vertex_300(), CMPBE_STAGE_VERTEX}},
         {LIR_SHADER_COMPUTE, LIR_SHADER_FRAGMENT, LIR_SHADER_VERTEX}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gate_.runs.clear();
        // The request outlives the case, so the flag is written for each one; the value 1 of the
        // first case would otherwise carry over to the next.
        request.single_threaded = c.single_threaded;
        Compiled out = Compile(c.shaders);
        ASSERT_EQ(out.status, 0);
        EXPECT_EQ(KindsRun(), c.kinds);
        for (const auto &run : gate_.runs)
            EXPECT_EQ(run.second, std::this_thread::get_id());
        for (const auto &binary : out.binaries)
            EXPECT_TRUE(IsBinary(binary));
    }
}

// With a single thread a failing vertex job keeps the fragment job from starting, so both binaries
// are empty. Beside the worker the fragment job has its own thread and still delivers its binary.
// The status is 3 in all four cases.
TEST_F(CcompBackendJobTest, AFailedJobLeavesAnEmptyBinaryAndTheCallFails)
{
    struct Case {
        const char *what;
        uint8_t single_threaded;
        uint32_t fail_kind;
        // Left empty for the cases with a worker, where the order of arrival is not fixed and only
        // the number of runs is checked.
        std::vector<uint32_t> kinds_run; // in order when single-threaded
        std::vector<bool> binaries;
    } cases[] = {
        {"caller's job on the caller", 1, LIR_SHADER_VERTEX, {LIR_SHADER_VERTEX}, {false, false}},
        {"second job on the caller", 1, LIR_SHADER_FRAGMENT, {LIR_SHADER_VERTEX, LIR_SHADER_FRAGMENT}, {true, false}},
        {"caller's job beside the worker", 0, LIR_SHADER_VERTEX, {}, {false, true}},
        {"worker's job", 0, LIR_SHADER_FRAGMENT, {}, {true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gate_.runs.clear();
        gate_.fail_kind = c.fail_kind;
        request.single_threaded = c.single_threaded;
        Compiled out = Compile(Pair());
        EXPECT_EQ(out.status, 3);
        if (c.single_threaded) {
            EXPECT_EQ(KindsRun(), c.kinds_run) << "the jobs stop at the first failure";
        } else {
            EXPECT_EQ(gate_.runs.size(), 2u) << "the other job of the pair runs to its end";
        }
        for (size_t k = 0; k < 2; k++) {
            // Indexing by `k` relies on the results having a slot for each shader even when its
            // job failed or never ran.
            EXPECT_EQ(!out.binaries[k].empty(), c.binaries[k]) << k;
            if (c.binaries[k]) {
                EXPECT_TRUE(IsBinary(out.binaries[k])) << k;
            }
        }
        EXPECT_EQ(out.logs.size(), 2u) << "the logs are there after a failure";
    }
}

// A back end that arms the caller's allocator to refuse its next call,
// which is the job's binary.
int RefusingBackend(cmpbep_pool *pool, void *pass_state, void *user, lir_target *target, lir_module *module,
                    cmpbep_word_buffer *output, essl_compiler_options *options)
{
    // The real back end runs first so that its own allocations are not the ones refused. If the
    // count stands at 40 when it returns, call 41 is refused.
    int ok = cmpbep_default_backend(pool, pass_state, user, target, module, output, options);
    CountingAllocator::fail_at = CountingAllocator::calls.load() + 1;
    return ok;
}

TEST_F(CcompBackendJobTest, ABinaryWithoutMemoryGivesTwoAndTheLogStays)
{
    // The target points to these options and the shader options point to the target, so all three
    // stay in this scope until the compile has returned.
    essl_compiler_options target_options;
    cmpbe_v2_init_options(&target_options, 0, nullptr);
    lir_target target{};
    target.kind = LIR_SHADER_FRAGMENT;
    target.options = &target_options;
    target.layout_version = LIR_TARGET_LAYOUT_VERSION;
    target.entry_point = 1;
    target.backend = RefusingBackend;
    cmpbe_v2_shader_options options{};
    options.target_override = &target;
    Compiled c = ccomp_test::compile(request, {{ccomp_test::fragment_300(), CMPBE_STAGE_FRAGMENT}}, kAll, {options});
    // Memory refused for the binary gives 2, apart from the 3 of a job that fails.
    EXPECT_EQ(c.status, 2);
    ASSERT_EQ(c.binaries.size(), 1u);
    EXPECT_TRUE(c.binaries[0].empty());
    EXPECT_EQ(c.logs[0], "") << "the log block comes after the refused one";
}

// Two callers' pairs share the worker, and their back ends run at once:
// shaders the real pipelines compile, a vertex and a fragment shader of
// their list, on the GPU the list gives for both.
TEST_F(CcompBackendJobTest, TwoThreadsCompilingPairsBothSucceed)
{
    // `SetUp` installed the hook; it is taken out so that the runs go through without the gate.
    // `TearDown` clearing it once more does no harm.
    lir2llvm_set_test_hook(nullptr);
    const std::vector<ccomp_corpus::Shader> corpus = ccomp_corpus::load(CCOMP_ESSL_CORPUS_DIR, CCOMP_BLIT_GOLDEN_DIR);
    ccomp_corpus::ListedPair listed;
    ASSERT_TRUE(ccomp_corpus::find_listed_pair(corpus, CCOMP_REAL_PIPELINE_OBJECTS, &listed));
    const std::vector<cmpbe_v2_shader_options> &blocks = listed.blocks;
    const std::vector<Shader> pair = {{listed.vertex.shader.text, CMPBE_STAGE_VERTEX},
                                      {listed.fragment.shader.text, CMPBE_STAGE_FRAGMENT}};
    // Each thread writes its own row, and the rows are read after the joins, so no lock is needed.
    // Plain arrays matter for the flags: a `std::vector<bool>` packs neighbours into shared bytes.
    int statuses[2][8];
    bool binaries[2][8];
    std::string logs[2];
    // Only records what happened; the checks are made on the main thread after the joins. Of the
    // failures on a thread the first one's logs are kept.
    auto compile_pairs = [&](int t) {
        for (int i = 0; i < 8; i++) {
            Compiled c = ccomp_test::compile(request, pair, kAll, blocks);
            statuses[t][i] = c.status;
            binaries[t][i] = c.binaries.size() == 2 && IsBinary(c.binaries[0]) && IsBinary(c.binaries[1]);
            if (c.status != 0 && logs[t].empty() && c.logs.size() == 2)
                logs[t] = c.logs[0] + c.logs[1];
        }
    };
    std::thread a(compile_pairs, 0);
    std::thread b(compile_pairs, 1);
    a.join();
    b.join();
    for (int t = 0; t < 2; t++)
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(statuses[t][i], 0) << t << " " << i << ": " << logs[t];
            EXPECT_TRUE(binaries[t][i]) << t << " " << i;
        }
}

#if defined(__SANITIZE_THREAD__)
// GCC defines `__SANITIZE_THREAD__`, Clang answers through `__has_feature`. That test is nested
// because a preprocessor without `__has_feature` cannot parse the call in the same condition.
#define CCOMP_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CCOMP_TEST_TSAN 1
#endif
#endif

// ThreadSanitizer ends a forked child of a threaded process as soon as it
// starts a thread, which is what this child must do: the test is built
// without it only.
#ifndef CCOMP_TEST_TSAN
// The parent's worker is not copied into a forked child: the child's pairs
// get a worker of their own instead of waiting for one that is not there.
TEST_F(CcompBackendJobTest, AForkedChildCompilesPairsOnAWorkerOfItsOwn)
{
    // The parent needs its worker before the fork; otherwise the child would start from a state
    // with no worker and the test would show nothing.
    Compiled before = Compile(Pair());
    ASSERT_EQ(before.status, 0);
    ASSERT_EQ(gate_.runs.size(), 2u) << "the parent's worker runs";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 0 success, 1 a failed compile, 2 job 1 not on a worker.
        for (int round = 0; round < 2; round++) {
            // This is the child's own copy of the gate, so the parent cannot see these runs and
            // learns the result from the exit code.
            gate_.runs.clear();
            Compiled c = Compile(Pair());
            if (c.status != 0 || c.binaries.size() != 2 || !IsBinary(c.binaries[0]) || !IsBinary(c.binaries[1]))
                _exit(1);
            if (gate_.runs.size() != 2)
                _exit(1);
            for (const auto &run : gate_.runs)
                if (run.first == LIR_SHADER_FRAGMENT && run.second == std::this_thread::get_id())
                    _exit(2);
        }
        // `_exit` skips the exit handlers and the flushing of stdio buffers copied from the
        // parent, and keeps the child from going on into the remaining tests.
        _exit(0);
    }
    // A bounded wait: a child stuck on the parent's worker is killed.
    int status = 0;
    pid_t done = 0;
    // 6000 ticks of 10 ms bound the wait at about 60 seconds. `waitpid` gives 0 while the child
    // runs; its pid or the -1 of an error ends the loop, and the assertion on `done` below tells
    // those two apart.
    for (int tick = 0; tick < 6000 && done == 0; tick++) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) {
            const timespec pause = {0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    if (done == 0) {
        kill(child, SIGKILL);
        // Reaps the killed child, which would otherwise remain as a zombie.
        waitpid(child, &status, 0);
        FAIL() << "the child's compiles hung";
    }
    ASSERT_EQ(done, child);
    // The exit code has a meaning only if the child exited by itself, so a child ended by a signal
    // stops the test here.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's worker still serves it.
    gate_.runs.clear();
    Compiled after = Compile(Pair());
    EXPECT_EQ(after.status, 0);
}
#endif

TEST_F(CcompBackendJobTest, TimedPhasesGoIntoTheResults)
{
    // The phase comes before the record taken inside it. The list is the same with and without the
    // back end, which adds no record of its own.
    const Strings both = {"Frontend", "Parser", "Middle-end", "Early middle-end"};
    struct Case {
        const char *what;
        uint8_t time_phases;
        uint32_t phases;
        Strings names;
    } cases[] = {
        {"whole compile", 1, kAll, both},
        {"stopped after the early list", 1, CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END, both},
        {"stopped after the front end", 1, CMPBE_PHASE_FRONT_END, {"Frontend", "Parser"}},
        {"untimed", 0, kAll, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        request.time_phases = c.time_phases;
        Compiled out = Compile(Pair(), c.phases);
        ASSERT_EQ(out.status, 0);
        for (size_t k = 0; k < 2; k++) {
            EXPECT_EQ(out.timings[k], c.names) << k;
            // An untimed compile has an empty list, and that counts as valid too.
            EXPECT_TRUE(out.times_valid[k]) << k;
        }
    }
}

// Drives the timing functions directly on a context, without a compile, so that each of their
// allocations can be refused in turn.
TEST_F(CcompBackendJobTest, TimingRecordsWithoutMemoryLeaveThePhaseUntimed)
{
    essl_compiler_options options;
    cmpbe_v2_init_options(&options, 0, nullptr);
    lir_context_params params{};
    params.alloc = CountingAllocator::alloc;
    params.free = CountingAllocator::release;
    params.options = &options;
    params.kind = LIR_SHADER_VERTEX;
    lir_context *context = lir_context_create(&params);
    ASSERT_NE(context, nullptr);
    // Taken after the context is made, since the context holds blocks of its own until it is
    // destroyed.
    const int64_t live = CountingAllocator::live.load();
    // The record, its name, then the phase entry and its name.
    for (int64_t refused = 1; refused <= 4; refused++) {
        SCOPED_TRACE(refused);
        // With 10 calls made so far and `refused` at 3, call 13 fails: the record and its name are
        // there, the phase entry is not.
        CountingAllocator::fail_at = CountingAllocator::calls.load() + refused;
        cmpbep_timing_record *record = cmpbep_timing_record_start(context, "Parser");
        // The first two allocations belong to the start, which then returns null; the last two are
        // made by the finish, so the record exists.
        EXPECT_EQ(record == nullptr, refused <= 2);
        // Must accept the null record of a failed start, and must release a record it cannot file:
        // the list stays empty and the live count returns to where it was.
        cmpbep_timing_record_finish(context, record, "Frontend");
        EXPECT_EQ(context->timings, nullptr);
        EXPECT_EQ(CountingAllocator::live.load(), live);
    }
    CountingAllocator::fail_at = 0;
    // With nothing refused, the same context now takes two phases, which shows that the failed
    // attempts left it usable.
    cmpbep_timing_record_finish(context, cmpbep_timing_record_start(context, "Parser"), "Frontend");
    cmpbep_timing_record_finish(context, cmpbep_timing_record_start(context, "Early middle-end"), "Middle-end");
    bool valid = true;
    EXPECT_EQ(ccomp_test::timing_names(context->timings, &valid),
              (Strings{"Frontend", "Parser", "Middle-end", "Early middle-end"}));
    EXPECT_TRUE(valid);
    cmpbep_timing_list_free(context->timings, CountingAllocator::release);
    // Keeps the context from going into its destruction with a pointer to the freed records.
    context->timings = nullptr;
    lir_context_destroy(context);
}

} // namespace
