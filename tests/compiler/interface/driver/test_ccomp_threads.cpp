// Shader compiles on several threads of one process at once, as GLES
// contexts on different threads and the build tools make them: each
// thread's result must be byte for byte that of the same compile run alone,
// for compiles on the same GPU model and on different ones side by side,
// single shaders and linked programs (whose second shader runs on the
// compile worker thread).

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "tests/compiler/interface/ccomp_corpus_shaders.h"
#include "tests/compiler/interface/ccomp_glsl_generator.h"

namespace {

void *ThreadsAlloc(uint32_t size)
{
    return malloc(size != 0 ? size : 1);
}

void ThreadsRelease(void *block)
{
    free(block);
}

struct Text {
    std::string source;
    uint32_t stage;
};

// One compile: a single shader, or the shaders of a program together.
struct Job {
    std::string name;
    uint32_t gpu_id;
    std::vector<Text> texts;
    // The driver's internal options (a blitter program).
    bool internal = false;
    // The request's timing of the phases and gathering of statistics.
    bool timed = false;
};

struct Outcome {
    int status = -1;
    std::vector<std::vector<uint8_t>> binaries;
    std::vector<std::string> logs;
    // The passes the back end's "llvm" phase timed, per shader: its own
    // pipeline's, whatever other compiles run.
    std::vector<std::vector<std::string>> timed_passes;
};

// A log without the addresses LLVM's reports print, which differ between
// runs.
std::string WithoutAddresses(const std::string &log)
{
    std::string out;
    for (size_t at = 0; at < log.size(); at++) {
        out += log[at];
        if (log[at] == '0' && at + 1 < log.size() && log[at + 1] == 'x') {
            out += 'x';
            at += 2;
            while (at < log.size() && isxdigit(static_cast<unsigned char>(log[at])))
                at++;
            at--;
        }
    }
    return out;
}

Outcome Compile(const Job &job)
{
    cmpbe_v2_compile_request request{};
    request.alloc = ThreadsAlloc;
    request.free = ThreadsRelease;
    request.gpu_id = job.gpu_id;
    request.single_threaded = job.texts.size() == 1 ? 1 : 0;
    request.time_phases = job.timed ? 1 : 0;
    request.collect_statistics = job.timed ? 1 : 0;
    const size_t count = job.texts.size();
    std::vector<essl_compiler_options> options(count);
    std::vector<cmpbe_v2_shader_options> blocks(count);
    std::vector<const char *> sources;
    std::vector<uint64_t> lengths;
    std::vector<uint32_t> stages;
    for (size_t k = 0; k < count; k++) {
        ccomp_corpus::Shader shader{"", job.texts[k].source, job.texts[k].stage, true, job.internal};
        ccomp_corpus::init_options(shader, &options[k], job.gpu_id);
        blocks[k] = cmpbe_v2_shader_options{};
        blocks[k].options = &options[k];
        sources.push_back(job.texts[k].source.data());
        lengths.push_back(job.texts[k].source.size());
        stages.push_back(job.texts[k].stage);
    }
    const uint32_t phases = CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END;
    cmpbe_v2_compilation_result *result = nullptr;
    Outcome out;
    out.status = count == 1
                     ? cmpbe_v2_compile_single_shader(&request, sources[0], lengths[0], &blocks[0], stages[0], phases,
                                                      0, nullptr, &result)
                     : cmpbe_v2_compile_multiple_shaders(&request, uint32_t(count), sources.data(), lengths.data(),
                                                         blocks.data(), stages.data(), phases, 0, nullptr, &result);
    for (size_t k = 0; result != nullptr && k < count; k++) {
        const auto *bytes = static_cast<const uint8_t *>(result[k].binary);
        out.binaries.emplace_back(bytes, bytes + (bytes != nullptr ? result[k].binary_size : 0));
        out.logs.push_back(WithoutAddresses(result[k].info_log != nullptr ? result[k].info_log : ""));
    }
    for (size_t k = 0; result != nullptr && k < count; k++) {
        std::vector<std::string> passes;
        for (const cmpbep_timing_phase *phase = result[k].phase_timings; phase != nullptr; phase = phase->next)
            for (uint32_t i = 0; strcmp(phase->name, "llvm") == 0 && i < phase->record_count; i++)
                passes.push_back(phase->records[i].name);
        out.timed_passes.push_back(passes);
        cmpbep_timing_list_free(result[k].phase_timings, result[k].free);
        result[k].phase_timings = nullptr;
    }
    cmpbe_v2_free_compilation_result(result);
    return out;
}

const std::vector<ccomp_corpus::Shader> &Corpus()
{
    static const std::vector<ccomp_corpus::Shader> shaders =
        ccomp_corpus::load(CCOMP_ESSL_CORPUS_DIR, CCOMP_BLIT_GOLDEN_DIR);
    return shaders;
}

// Every `step`th compile the list names as writing an object on one of
// the GPU models, so that the picks differ in stage and version.
std::vector<Job> ListedJobs(const std::vector<uint32_t> &gpus, size_t step)
{
    std::vector<Job> jobs;
    for (uint32_t gpu : gpus) {
        size_t seen = 0;
        const std::string gpu_name = ccomp_corpus::listed_gpu_name(gpu);
        for (const std::string &compile : ccomp_corpus::listed_compiles(CCOMP_REAL_PIPELINE_OBJECTS)) {
            const size_t space = compile.find(' ');
            if (space == std::string::npos || compile.substr(space + 1) != gpu_name || seen++ % step != 0)
                continue;
            for (const ccomp_corpus::Shader &shader : Corpus())
                if (shader.accept && shader.name == compile.substr(0, space))
                    jobs.push_back({compile, gpu, {{shader.text, shader.stage}}});
        }
    }
    return jobs;
}

std::vector<uint32_t> AllGpus()
{
    std::vector<uint32_t> gpus;
    for (const ccomp_corpus::ListedGpu &gpu : ccomp_corpus::kListedGpus)
        gpus.push_back(gpu.id);
    return gpus;
}

// A generated program's two stages, vertex first.
Job ProgramJob(const ccomp_glsl::Program &program, uint32_t gpu_id)
{
    const bool vertex = program.stage == ccomp_glsl::kVertex;
    const Text shader{program.shader, vertex ? CMPBE_STAGE_VERTEX : CMPBE_STAGE_FRAGMENT};
    const Text partner{program.partner, vertex ? CMPBE_STAGE_FRAGMENT : CMPBE_STAGE_VERTEX};
    Job job{program.name + " " + ccomp_corpus::listed_gpu_name(gpu_id), gpu_id, {shader, partner}};
    if (!vertex)
        std::swap(job.texts[0], job.texts[1]);
    return job;
}

// Runs all the jobs on `threads` threads at once (each thread through the
// whole list from its own starting point, so that different compiles
// overlap), then each alone, and compares every result with the lone one.
// The threads run first: what a process sets up on its first compiles (of
// a GPU model, of a stage) is then set up by compiles side by side.
// Returns how many jobs compiled alone.
size_t RunSideBySide(const std::vector<Job> &jobs, int threads, int rounds)
{
    std::vector<std::vector<std::vector<Outcome>>> got(static_cast<size_t>(threads));
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([&, t] {
            std::vector<std::vector<Outcome>> &mine = got[size_t(t)];
            mine.assign(jobs.size(), {});
            ready++;
            while (ready.load() < threads)
                std::this_thread::yield();
            for (int round = 0; round < rounds; round++)
                for (size_t k = 0; k < jobs.size(); k++) {
                    const size_t at = (k + size_t(t) * 7 + size_t(round)) % jobs.size();
                    mine[at].push_back(Compile(jobs[at]));
                }
        });
    for (std::thread &worker : workers)
        worker.join();
    size_t compiled = 0;
    for (size_t at = 0; at < jobs.size(); at++) {
        const Outcome alone = Compile(jobs[at]);
        bool whole = alone.status == 0 && alone.binaries.size() == jobs[at].texts.size();
        for (const std::vector<uint8_t> &binary : alone.binaries)
            whole = whole && !binary.empty();
        compiled += whole ? 1 : 0;
        // A timed compile that wrote its binary timed its pipeline's passes.
        if (whole && jobs[at].timed) {
            EXPECT_FALSE(alone.timed_passes.empty() || alone.timed_passes[0].empty()) << jobs[at].name;
        }
        for (int t = 0; t < threads; t++)
            for (const Outcome &side : got[size_t(t)][at]) {
                const std::string where = "thread " + std::to_string(t) + ", " + jobs[at].name;
                EXPECT_EQ(side.status, alone.status) << where;
                EXPECT_EQ(side.logs, alone.logs) << where;
                EXPECT_TRUE(side.binaries == alone.binaries) << where << ": binaries differ";
                EXPECT_EQ(side.timed_passes, alone.timed_passes) << where;
            }
    }
    return compiled;
}

// Every other compile also times its phases and gathers statistics, which
// go through LLVM's options and timers.
TEST(CcompThreads, SameGpuCompilesMatchTheirLoneCompile)
{
    std::vector<Job> jobs = ListedJobs({0x0c0001u}, 3);
    for (size_t k = 0; k < jobs.size(); k += 2)
        jobs[k].timed = true;
    ASSERT_GE(jobs.size(), 8u);
    EXPECT_EQ(RunSideBySide(jobs, 4, 2), jobs.size()) << "a listed compile writes an object";
}

TEST(CcompThreads, DifferentGpuCompilesMatchTheirLoneCompile)
{
    const std::vector<Job> jobs = ListedJobs(AllGpus(), 7);
    ASSERT_GE(jobs.size(), 6 * 8u);
    EXPECT_EQ(RunSideBySide(jobs, 6, 1), jobs.size()) << "a listed compile writes an object";
}

// The blitter's programs with the driver's internal options, as the build
// tool compiles them, and the front end's refused shaders, whose errors
// are reported side by side too.
TEST(CcompThreads, InternalAndRefusedShadersMatchTheirLoneCompile)
{
    std::vector<Job> jobs;
    size_t internal = 0;
    for (const ccomp_corpus::Shader &shader : Corpus())
        if (shader.internal || !shader.accept) {
            jobs.push_back({shader.name, 0x0e0003u, {{shader.text, shader.stage}}, shader.internal});
            internal += shader.internal ? 1 : 0;
        }
    ASSERT_GE(internal, 4u);
    ASSERT_GT(jobs.size(), internal);
    EXPECT_EQ(RunSideBySide(jobs, 4, 1), internal) << "every blitter program compiles, no refused shader does";
}

// The shader files of the driver's built-in programs (compute shaders
// mostly) with the default options, as the build tool compiles them, on
// two GPU models.
TEST(CcompThreads, BuiltInProgramFilesMatchTheirLoneCompile)
{
    std::vector<ccomp_corpus::Shader> files;
    ccomp_corpus::add_directory(&files, CCOMP_BLIT_SHADER_DIR, true);
    std::vector<Job> jobs;
    for (uint32_t gpu : {0x0c0001u, 0x130000u})
        for (const ccomp_corpus::Shader &file : files)
            jobs.push_back({file.name, gpu, {{file.text, file.stage}}});
    ASSERT_GE(jobs.size(), 40u);
    EXPECT_GE(RunSideBySide(jobs, 4, 1) * 8, jobs.size()) << "an eighth of the built-in programs compile";
}

// Vertex and fragment programs of the generated corpus, each stage pair in
// one call, on every GPU model.
TEST(CcompThreads, LinkedProgramsMatchTheirLoneCompile)
{
    const std::vector<ccomp_glsl::Program> programs = ccomp_glsl::generate();
    std::vector<Job> jobs;
    size_t seen = 0;
    for (const ccomp_glsl::Program &program : programs) {
        if (program.stage == ccomp_glsl::kCompute || seen++ % 211 != 0)
            continue;
        jobs.push_back(ProgramJob(program, ccomp_corpus::kListedGpus[jobs.size() % 6].id));
    }
    ASSERT_GE(jobs.size(), 12u);
    EXPECT_GE(RunSideBySide(jobs, 4, 1) * 2, jobs.size()) << "most generated programs link";
}

} // namespace
