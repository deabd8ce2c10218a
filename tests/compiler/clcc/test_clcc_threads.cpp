// OpenCL C builds on several threads at once (clBuildProgram from several
// threads), alone and beside GLSL ES shader compiles, which share LLVM's
// state with them: each build's kernel code must be byte for byte that of
// the same build run alone.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "tests/compiler/clcc/clcc_kernel_corpus.h"

namespace {

// Builds a set of OpenCL C sources on several threads at once, optionally beside threads compiling
// a fragment shader, and checks every result against the same work done alone afterwards. Each
// Build is a job that BuildOne turns into a Built, a self-contained copy of status, log, kernel
// names and code that outlives its compiler. RunSideBySide starts the workers together, gives each
// its own result slot, joins them all, and only then makes the lone builds it compares with. The
// two tests differ only in their thread counts.
struct Build {
    std::string name;
    uint32_t gpu_id;
    std::string source;
};

struct Built {
    // Starts as a failure, so a result reads as success only once a compiler call has returned 0.
    uint32_t status = 1;
    std::string log;
    // Per kernel name, in the program's order: its name and code.
    std::vector<std::string> kernels;
    std::vector<std::vector<uint8_t>> codes;
};

Built BuildOne(const Build &build)
{
    Built out;
    clcc::compiler *compiler = nullptr;
    out.status = clcc::compiler::create({2, 64, build.gpu_id, 0}, &compiler);
    if (out.status != 0)
        return out;
    out.status = compiler->build(build.source.c_str(), "-cl-std=CL2.0");
    clcc::kernel_list list{0, nullptr};
    if (out.status == 0)
        out.status = compiler->get_kernels(&list);
    // The first failing get_kernel ends the loop, leaving names and codes gathered so far; both
    // vectors grow together, so index i in one matches index i in the other.
    for (uint32_t i = 0; out.status == 0 && i < list.count; i++) {
        clcc::kernel *kernel = nullptr;
        out.status = compiler->get_kernel(list.names[i], &kernel);
        if (out.status != 0 || kernel->get_variants().empty())
            break;
        const clcc::variant_code code = kernel->get_variants().front()->get_code();
        out.kernels.push_back(list.names[i]);
        // Copies the bytes out, since the compiler is destroyed before the result is returned.
        out.codes.emplace_back(code.data, code.data + code.size);
    }
    std::string log;
    // The log is fetched on failed builds too, so that the assertions can print it.
    if (compiler->copy_build_log(&log) == 0)
        out.log = log;
    clcc::compiler::destroy(compiler);
    return out;
}

void *ShaderAlloc(uint32_t size)
{
    // malloc(0) may return null, which a caller could take for running out of memory, so an empty
    // request gets one byte.
    return malloc(size != 0 ? size : 1);
}

void ShaderRelease(void *block)
{
    free(block);
}

// A fragment shader compiled whole on the GPU: its binary, empty when it
// does not compile.
std::vector<uint8_t> CompileShader(uint32_t gpu_id)
{
    static const char text[] = "#version 310 es\n"
                               "precision highp float;\n"
                               "uniform vec4 tint;\n"
                               "in vec4 shade;\n"
                               "out vec4 colour;\n"
                               "void main() { colour = shade * tint + vec4(0.25); }\n";
    cmpbe_v2_compile_request request{};
    request.alloc = ShaderAlloc;
    request.free = ShaderRelease;
    request.gpu_id = gpu_id;
    request.single_threaded = 1;
    essl_compiler_options options;
    cmpbe_v2_init_options(&options, gpu_id, nullptr);
    cmpbe_v2_shader_options block{};
    block.options = &options;
    cmpbe_v2_compilation_result *result = nullptr;
    const int status = cmpbe_v2_compile_single_shader(
        &request, text, sizeof text - 1, &block, CMPBE_STAGE_FRAGMENT,
        CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END, 0, nullptr, &result);
    std::vector<uint8_t> binary;
    // A failed compile leaves the vector empty, which RunSideBySide rejects for its lone compile.
    if (status == 0 && result != nullptr && result[0].binary != nullptr) {
        const auto *bytes = static_cast<const uint8_t *>(result[0].binary);
        binary.assign(bytes, bytes + result[0].binary_size);
    }
    cmpbe_v2_free_compilation_result(result);
    return binary;
}

// The corpus's smaller kernels on two GPU models.
std::vector<Build> Builds()
{
    std::vector<Build> builds;
    for (uint32_t gpu : {0u, 0x0c0001u})
        for (const clcc_test::corpus_kernel &kernel : clcc_test::kernel_corpus())
            if (kernel.text.size() < 8192)
                builds.push_back({kernel.name, gpu, kernel.text});
    return builds;
}

// Runs the builds on `threads` threads at once, with `shader_threads` more
// compiling shaders meanwhile, then each build alone, and compares.
void RunSideBySide(int threads, int shader_threads)
{
    const std::vector<Build> builds = Builds();
    ASSERT_GE(builds.size(), 4u);
    // Sized before any thread starts, so the outer vectors never reallocate and each worker
    // appends only to its own element without a lock.
    std::vector<std::vector<Built>> got(static_cast<size_t>(threads));
    std::vector<std::vector<std::vector<uint8_t>>> shaders(static_cast<size_t>(shader_threads));
    const int all = threads + shader_threads;
    std::atomic<int> ready{0};
    std::atomic<bool> building{true};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([&, t] {
            ready++;
            // Holds every worker until all have started, so that the compiles overlap instead of
            // early threads finishing first.
            while (ready.load() < all)
                std::this_thread::yield();
            // Each thread starts three builds further on, so different sources are built at the
            // same moment. With 10 builds, thread 2 runs 6, 7, 8, 9, 0, 1 and so on.
            for (size_t k = 0; k < builds.size(); k++)
                got[size_t(t)].push_back(BuildOne(builds[(k + size_t(t) * 3) % builds.size()]));
        });
    for (int s = 0; s < shader_threads; s++)
        workers.emplace_back([&, s] {
            ready++;
            while (ready.load() < all)
                std::this_thread::yield();
            // At least one shader each, and on until the builds end.
            do
                shaders[size_t(s)].push_back(CompileShader(s % 2 != 0 ? 0x0c0001u : 0x130000u));
            while (building.load());
        });
    for (int t = 0; t < threads; t++)
        workers[size_t(t)].join();
    // Must come after the build threads are joined and before the shader threads are: those loop
    // until it is false, so joining them first would hang.
    building = false;
    for (size_t w = size_t(threads); w < workers.size(); w++)
        workers[w].join();

    for (size_t at = 0; at < builds.size(); at++) {
        const Built alone = BuildOne(builds[at]);
        // Without this, a build that fails the same way both times would count as a match.
        ASSERT_EQ(alone.status, 0u) << builds[at].name << ": " << alone.log;
        ASSERT_FALSE(alone.codes.empty()) << builds[at].name;
        for (const std::vector<uint8_t> &code : alone.codes)
            EXPECT_FALSE(code.empty()) << builds[at].name;
        for (int t = 0; t < threads; t++) {
            // Undoes the rotation to find where thread t stored this build. With 10 builds, t = 2
            // and at = 1 give (1 + 10 - 6) % 10 = 5, and the worker's step 5 built (5 + 6) % 10 =
            // 1. Adding the size first keeps the unsigned subtraction from wrapping.
            const Built &side = got[size_t(t)][(at + builds.size() - (size_t(t) * 3) % builds.size()) % builds.size()];
            const std::string where = "thread " + std::to_string(t) + ", " + builds[at].name;
            EXPECT_EQ(side.status, alone.status) << where << ": " << side.log;
            EXPECT_EQ(side.kernels, alone.kernels) << where;
            EXPECT_TRUE(side.codes == alone.codes) << where << ": kernel code differs";
        }
    }
    for (int s = 0; s < shader_threads; s++) {
        // The GPU choice must match the worker's for the same s, or binaries for different models
        // would be compared.
        const std::vector<uint8_t> alone = CompileShader(s % 2 != 0 ? 0x0c0001u : 0x130000u);
        ASSERT_FALSE(alone.empty());
        for (const std::vector<uint8_t> &side : shaders[size_t(s)])
            EXPECT_TRUE(side == alone) << "shader thread " << s << ": binary differs";
    }
}

TEST(ClccThreads, BuildsMatchTheirLoneBuild)
{
    RunSideBySide(4, 0);
}

TEST(ClccThreads, BuildsBesideShaderCompilesMatchTheirLoneBuild)
{
    RunSideBySide(3, 2);
}

} // namespace
