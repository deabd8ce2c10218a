// The default back end's run ending in LLVM's fatal error (what the
// instruction selector reports for a node it cannot select) or in a fault:
// the compile fails with a message in its log, what the run wrote reaches
// no binary, the process goes on, and the next compiles of the kind get a
// new back-end object and write what they wrote before. Building a
// pipeline is guarded alike, and a GPU without pipelines is told.

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <llvm/ADT/Triple.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Pass.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>
#include <llvm/Support/EndianStream.h>
#include <llvm/Support/ErrorHandling.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include "compiler/interface/driver/vexa_ccomp_backend_hook.h"
#include "compiler/interface/driver/vexa_ccomp_llvm.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "tests/compiler/interface/ccomp_corpus_shaders.h"
#include "tests/compiler/interface/ccomp_test_compile.h"

namespace {

using ccomp_test::Compiled;

const uint32_t kFragmentKind = 2;
const uint32_t kMarker = 0x5eadbeefu;

// What the pipeline was handed on each run.
struct Run {
    const void *pipeline;
    const void *stream;
    std::thread::id thread;
};
std::mutex runs_mutex;
std::vector<Run> runs;

cmpbep_backend_run_action RecordRun(const cmpbep_backend_run &run, std::string *)
{
    std::lock_guard<std::mutex> lock(runs_mutex);
    runs.push_back({run.pipeline, run.out, std::this_thread::get_id()});
    return CMPBEP_BACKEND_RUN_PIPELINE;
}

enum class End { FatalError, Fault };
std::atomic<End> run_end{End::FatalError};

cmpbep_backend_run_action WriteThenEndAbruptly(const cmpbep_backend_run &run, std::string *failure)
{
    RecordRun(run, failure);
    for (int i = 0; i < 3; i++)
        llvm::support::endian::write<uint32_t>(*run.out, kMarker, llvm::support::little);
    run.out->flush();
    if (run_end.load() == End::FatalError)
        llvm::report_fatal_error("Cannot select: t7: f32 = fsin t5\nIn function: main");
    std::raise(SIGSEGV);
    return CMPBEP_BACKEND_RUN_PIPELINE;
}

// The runs that do not end abruptly are the real pipelines' own, over
// shaders they compile: a vertex and a fragment shader of their list, on
// the GPU the list gives for both.
class CcompBackendGuardTest : public ccomp_test::CountingCompileTest {
  protected:
    void SetUp() override
    {
        CountingCompileTest::SetUp();
        runs.clear();
        const std::vector<ccomp_corpus::Shader> corpus =
            ccomp_corpus::load(CCOMP_ESSL_CORPUS_DIR, CCOMP_BLIT_GOLDEN_DIR);
        ASSERT_TRUE(
            ccomp_corpus::find_listed(corpus, CCOMP_REAL_PIPELINE_OBJECTS, CMPBE_STAGE_FRAGMENT, 0, &fragment_));
        ASSERT_TRUE(ccomp_corpus::find_listed(corpus, CCOMP_REAL_PIPELINE_OBJECTS, CMPBE_STAGE_VERTEX, fragment_.gpu_id,
                                              &vertex_));
        request.gpu_id = fragment_.gpu_id;
        cmpbep_backend_set_run_hook(RecordRun);
    }
    // What an abandoned run touched is no block of the caller's either.
    void TearDown() override
    {
        cmpbep_backend_set_run_hook(nullptr);
        CountingCompileTest::TearDown();
    }
    // The listed shaders compiled together at the optimisation level, which
    // picks the pipeline slot.
    Compiled Compile(const std::vector<const ccomp_corpus::Listed *> &shaders, uint32_t level = 2)
    {
        std::vector<essl_compiler_options> options(shaders.size());
        std::vector<cmpbe_v2_shader_options> blocks(shaders.size());
        std::vector<ccomp_test::Shader> texts;
        for (size_t i = 0; i < shaders.size(); i++) {
            ccomp_corpus::init_options(shaders[i]->shader, &options[i], request.gpu_id);
            cmpbe_v2_set_option_value(&options[i], ESSL_OPTION_OPTIMIZATION_LEVEL, level);
            blocks[i].options = &options[i];
            texts.push_back({shaders[i]->shader.text, shaders[i]->shader.stage});
        }
        return ccomp_test::compile(request, texts,
                                   CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END, blocks);
    }
    Compiled CompileFragment(uint32_t level = 2) { return Compile({&fragment_}, level); }

    ccomp_corpus::Listed fragment_, vertex_;
};

TEST_F(CcompBackendGuardTest, AFatalErrorOrAFaultFailsOnlyItsCompile)
{
    Compiled reference = CompileFragment();
    ASSERT_EQ(reference.status, 0) << fragment_.shader.name << ": " << reference.logs[0];
    ASSERT_FALSE(reference.binaries[0].empty());
    struct Case {
        End end;
        const char *log;
    } cases[] = {
        // The reason as a pipeline error.
        {End::FatalError, "0:1: L0005: Cannot select: t7: f32 = fsin t5\nIn function: main\n"},
        // An internal error, with the support notice after it.
        {End::Fault, "0:1: F0002: Internal compiler error: the back end crashed\n            Please contact "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log);
        runs.clear();
        const uint32_t objects = cmpbep_backend_cache_objects(kFragmentKind);
        ASSERT_GE(objects, 1u);
        run_end = c.end;
        cmpbep_backend_set_run_hook(WriteThenEndAbruptly);
        // The reason is the log's alone: the application's error stream
        // gets no "LLVM ERROR" line, nor anything else.
        testing::internal::CaptureStderr();
        Compiled failed = CompileFragment();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(failed.status, 3);
        ASSERT_EQ(failed.logs.size(), 1u);
        EXPECT_EQ(failed.logs[0].rfind(c.log, 0), 0u) << failed.logs[0];
        EXPECT_EQ(failed.errors[0], 1u);
        EXPECT_TRUE(failed.binaries.empty() || failed.binaries[0].empty());
        EXPECT_EQ(cmpbep_backend_cache_objects(kFragmentKind), objects - 1) << "the run's object is abandoned";

        // The next compiles of the kind, in the failed run's slot and in
        // another one (another optimisation level): a new object, new
        // pipelines, the binary of before.
        cmpbep_backend_set_run_hook(RecordRun);
        Compiled next = CompileFragment();
        ASSERT_EQ(next.status, 0) << next.logs[0];
        EXPECT_EQ(next.binaries[0], reference.binaries[0]);
        EXPECT_FALSE(ccomp_test::contains_word(next.binaries[0], kMarker));
        Compiled other_slot = CompileFragment(1);
        ASSERT_EQ(other_slot.status, 0) << other_slot.logs[0];
        EXPECT_FALSE(other_slot.binaries[0].empty());
        ASSERT_EQ(runs.size(), 3u);
        EXPECT_NE(runs[1].pipeline, runs[0].pipeline) << "the abandoned pipeline runs no more";
        EXPECT_NE(runs[1].stream, runs[0].stream);
        EXPECT_EQ(runs[2].stream, runs[1].stream);
        EXPECT_NE(runs[2].pipeline, runs[1].pipeline);
        EXPECT_EQ(cmpbep_backend_cache_objects(kFragmentKind), objects);
    }
}

// Compiles of several threads end abruptly at once; every one fails alone
// and later compiles work.
TEST_F(CcompBackendGuardTest, CompilesEndingAbruptlyOnSeveralThreadsFailAlone)
{
    cmpbep_backend_set_run_hook(WriteThenEndAbruptly);
    run_end = End::FatalError;
    Compiled results[4];
    std::vector<std::thread> threads;
    for (Compiled &result : results)
        threads.emplace_back([this, &result] { result = CompileFragment(); });
    for (std::thread &thread : threads)
        thread.join();
    for (const Compiled &result : results) {
        EXPECT_EQ(result.status, 3);
        ASSERT_EQ(result.logs.size(), 1u);
        EXPECT_EQ(result.logs[0].rfind("0:1: L0005: Cannot select: ", 0), 0u) << result.logs[0];
    }
    cmpbep_backend_set_run_hook(RecordRun);
    Compiled after = CompileFragment();
    EXPECT_EQ(after.status, 0) << after.logs[0];
    EXPECT_FALSE(after.binaries[0].empty());
}

// A vertex and fragment program runs one back-end job on the compile
// worker thread while the caller runs the other: both ending abruptly fail
// the program, and the worker still runs the next program's job.
TEST_F(CcompBackendGuardTest, AProgramsJobsEndingAbruptlyOnTheCallerAndTheWorkerFailAlone)
{
    const std::vector<const ccomp_corpus::Listed *> program = {&vertex_, &fragment_};
    for (End end : {End::FatalError, End::Fault}) {
        SCOPED_TRACE(end == End::FatalError ? "fatal error" : "fault");
        runs.clear();
        run_end = end;
        cmpbep_backend_set_run_hook(WriteThenEndAbruptly);
        Compiled failed = Compile(program);
        EXPECT_NE(failed.status, 0);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_NE(runs[0].thread, runs[1].thread) << "the program's jobs ran on one thread";
        ASSERT_EQ(failed.logs.size(), 2u);
        for (const std::string &log : failed.logs)
            EXPECT_NE(
                log.find(end == End::FatalError ? ": L0005: Cannot select: " : ": F0002: Internal compiler error"),
                std::string::npos)
                << log;

        cmpbep_backend_set_run_hook(RecordRun);
        Compiled next = Compile(program);
        ASSERT_EQ(next.status, 0) << next.logs[0] << next.logs[1];
        EXPECT_FALSE(next.binaries[0].empty());
        EXPECT_FALSE(next.binaries[1].empty());
    }
}

// A GPU with no row of pipelines gets none built: its compile fails with
// the reason, no run starts, and the kind's object stays for the next
// compile, which builds its pipeline anew and writes what it wrote before.
TEST_F(CcompBackendGuardTest, AGpuWithoutPipelinesFailsItsCompileWithTheReason)
{
    Compiled reference = CompileFragment();
    ASSERT_EQ(reference.status, 0) << fragment_.shader.name << ": " << reference.logs[0];
    const uint32_t objects = cmpbep_backend_cache_objects(kFragmentKind);
    runs.clear();
    // No GPU of the hardware list has this identifier: no name, no
    // features, the Drovane architecture of the module.
    request.gpu_id = 0x7f0000u;
    Compiled failed = CompileFragment();
    EXPECT_EQ(failed.status, 3);
    ASSERT_EQ(failed.logs.size(), 1u);
    EXPECT_EQ(failed.logs[0], "0:1: L0005: no back-end pipeline could be built for GPU '' and pipeline kind 2\n");
    EXPECT_EQ(failed.errors[0], 1u);
    EXPECT_TRUE(failed.binaries.empty() || failed.binaries[0].empty());
    EXPECT_TRUE(runs.empty()) << "a run without a pipeline";
    EXPECT_EQ(cmpbep_backend_cache_objects(kFragmentKind), objects);

    request.gpu_id = fragment_.gpu_id;
    Compiled next = CompileFragment();
    ASSERT_EQ(next.status, 0) << next.logs[0];
    EXPECT_EQ(next.binaries[0], reference.binaries[0]);
    EXPECT_EQ(runs.size(), 1u);
}

// The back end builds a pipeline from the passes LLVM's registry gives for
// the names of its recipe. Registered in the place of one of them, this one
// makes that pass, unless armed to end the build in a fatal error or a
// fault first.
std::atomic<int> build_end{0};
const char kBuildFatal[] = "Cannot build the pipeline: no instruction selector";
llvm::Pass *(*real_constructor)() = nullptr;
char stand_in_id = 0;

llvm::Pass *MakeOrEndBuildAbruptly()
{
    if (build_end.load() == 1)
        llvm::report_fatal_error(kBuildFatal);
    if (build_end.load() == 2)
        std::raise(SIGSEGV);
    return real_constructor();
}

// Puts the pass above in the place of the recipe's first name, once the
// back end has registered its passes (a compile has built a pipeline).
bool TakeTheFirstPassOfThePipelines()
{
    static const bool taken = [] {
        llvm::PassRegistry &registry = *llvm::PassRegistry::getPassRegistry();
        const llvm::PassInfo *real = registry.getPassInfo(llvm::StringRef("assumption-cache-tracker"));
        if (real == nullptr || real->getNormalCtor() == nullptr)
            return false;
        real_constructor = real->getNormalCtor();
        registry.registerPass(*new llvm::PassInfo("Build ends abruptly", "assumption-cache-tracker", &stand_in_id,
                                                  llvm::PassInfo::NormalCtor_t(MakeOrEndBuildAbruptly),
                                                  real->isCFGOnlyPass(), real->isAnalysis()),
                              true);
        return true;
    }();
    return taken;
}

// Building a pipeline that ends in LLVM's fatal error or in a fault fails
// only the compile that built it, with the reason or an internal error, and
// runs nothing; the next compile of the GPU builds its pipeline and writes
// what it wrote before.
TEST_F(CcompBackendGuardTest, APipelineBuildEndingAbruptlyFailsOnlyItsCompile)
{
    // A slot's pipeline is built again for another GPU: the compiles go to
    // the two GPUs by turns.
    const std::vector<ccomp_corpus::Shader> corpus = ccomp_corpus::load(CCOMP_ESSL_CORPUS_DIR, CCOMP_BLIT_GOLDEN_DIR);
    const uint32_t other_gpu = fragment_.gpu_id == 0x0e0003u ? 0x0c0001u : 0x0e0003u;
    ccomp_corpus::Listed other;
    ASSERT_TRUE(
        ccomp_corpus::find_listed(corpus, CCOMP_REAL_PIPELINE_OBJECTS, CMPBE_STAGE_FRAGMENT, other_gpu, &other));
    auto compile_on = [this](const ccomp_corpus::Listed &listed) {
        request.gpu_id = listed.gpu_id;
        return Compile({&listed});
    };
    Compiled reference = compile_on(other);
    ASSERT_EQ(reference.status, 0) << other.shader.name << ": " << reference.logs[0];
    ASSERT_TRUE(TakeTheFirstPassOfThePipelines());
    struct Case {
        int end;
        const char *log;
    } cases[] = {
        {1, "0:1: L0005: Cannot build the pipeline: no instruction selector\n"},
        {2, "0:1: F0002: Internal compiler error: building the back end's pipeline crashed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log);
        Compiled between = compile_on(fragment_);
        ASSERT_EQ(between.status, 0) << between.logs[0];
        const uint32_t objects = cmpbep_backend_cache_objects(kFragmentKind);
        runs.clear();
        build_end = c.end;
        Compiled failed = compile_on(other);
        build_end = 0;
        EXPECT_EQ(failed.status, 3);
        ASSERT_EQ(failed.logs.size(), 1u);
        EXPECT_EQ(failed.logs[0].rfind(c.log, 0), 0u) << failed.logs[0];
        EXPECT_EQ(failed.errors[0], 1u);
        EXPECT_TRUE(failed.binaries.empty() || failed.binaries[0].empty());
        EXPECT_TRUE(runs.empty()) << "a run of a pipeline that was not built";
        EXPECT_EQ(cmpbep_backend_cache_objects(kFragmentKind), objects);

        Compiled next = compile_on(other);
        ASSERT_EQ(next.status, 0) << next.logs[0];
        EXPECT_EQ(next.binaries[0], reference.binaries[0]);
        EXPECT_EQ(runs.size(), 1u);
    }
}

} // namespace

namespace {

// Every GPU of the hardware table, as its identifiers.
std::vector<uint32_t> TableGpus()
{
    std::vector<uint32_t> ids;
    for (uint32_t product = 0; product < 0x40; product++)
        for (uint32_t revision = 0; revision < 0x400; revision++) {
            uint32_t id = product << 16 | revision;
            if (hwfeat_get_revision_name(id)[0] != '\0')
                ids.push_back(id);
        }
    return ids;
}

// A compile on each GPU of the table never ends the process at the target
// machine: Gx01 to Gx06 write a binary; the later GPUs, on their Sylmark
// architecture or taken to the Drovane one, get their target machine and
// fail for want of a pipeline, with the message, never with an empty
// binary for a success.
TEST_F(CcompBackendGuardTest, CompilesOnEachGpuOfTheTable)
{
    const std::vector<uint32_t> ids = TableGpus();
    ASSERT_EQ(ids.size(), 31u);
    for (uint32_t id : ids)
        for (const char *override : {static_cast<const char *>(nullptr), "-Family_sylmark,+Family_drovane"}) {
            const std::string name = hwfeat_get_revision_name(id);
            SCOPED_TRACE(name + " " + (override != nullptr ? override : ""));
            essl_compiler_options options;
            cmpbe_v2_init_options(&options, id, nullptr);
            const bool sylmark = hwfeat_has_feature(options.gpu.features, HWFEAT_FAMILY_SYLMARK) != 0;
            if (override != nullptr && !sylmark)
                continue;
            cmpbe_v2_init_options(&options, id, override);
            request.gpu_id = id;
            runs.clear();
            cmpbe_v2_shader_options shader{};
            shader.options = &options;
            Compiled c =
                ccomp_test::compile(request, {{ccomp_test::fragment_300(), CMPBE_STAGE_FRAGMENT}},
                                    CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END, {shader});
            ASSERT_EQ(c.logs.size(), 1u);
            const bool drovane_gpu = name < "Gx07";
            EXPECT_NE(drovane_gpu, sylmark) << "the table's families";
            if (drovane_gpu) {
                EXPECT_EQ(c.status, 0) << c.logs[0];
                EXPECT_EQ(runs.size(), 1u);
                EXPECT_FALSE(c.binaries.empty() || c.binaries[0].empty());
                continue;
            }
            EXPECT_EQ(c.status, 3);
            EXPECT_EQ(c.logs[0], "0:1: L0005: no back-end pipeline could be built for GPU '" + name +
                                     "' and pipeline kind " + std::to_string(kFragmentKind) + "\n");
            EXPECT_TRUE(runs.empty());
            EXPECT_TRUE(c.binaries.empty() || c.binaries[0].empty());
        }
}

// A GPU the Drovane description does not have fails the making of its
// target machine with the subtarget's reason, where the subtarget itself
// would end the process.
TEST_F(CcompBackendGuardTest, AGpuTheDescriptionLacksFailsItsTargetMachine)
{
    cmpbep_llvm_initialize();
    std::string error;
    const llvm::Triple triple("drovane---vbs2");
    llvm::Triple lookup = triple;
    const llvm::Target *target = llvm::TargetRegistry::lookupTarget("drovane", lookup, error);
    ASSERT_NE(target, nullptr) << error;
    struct Case {
        const char *cpu;
        bool made;
    } cases[] = {{"Gx17", false},     {"Gx07.r9p9", false}, {"gx06", false},
                 {"Gx07.r0p0", true}, {"Gx06.r1p0", true},  {"", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cpu);
        llvm::TargetMachine *machine = nullptr;
        std::string fatal_error;
        EXPECT_EQ(cmpbep_make_target_machine(*target, triple, c.cpu, "", &machine, &fatal_error), c.made);
        EXPECT_EQ(machine != nullptr, c.made);
        EXPECT_EQ(fatal_error, c.made ? "" : std::string(c.cpu) + ": invalid GPU");
        delete machine;
    }
}

} // namespace
