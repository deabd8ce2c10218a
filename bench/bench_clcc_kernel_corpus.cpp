// Kernels from source to a kernel object over the generated OpenCL C kernel
// corpus (tests/compiler/clcc/kernel/clcc_kernel_generator.h) through the
// driver's OpenCL entry points on its GPU (the kernel gate's stand-in set
// unless the environment says otherwise): clCreateProgramWithSource,
// clBuildProgram with the case's options and clCreateKernel, then both
// released. The peer is
//   clang-14 -cl-std=CL2.0 -O2 -emit-llvm -c -target amdgcn-amd-amdhsa
//            -mcpu=gfx900 -nogpulib -Xclang -finclude-default-header
//            -Xclang -fdeclare-opencl-builtins
// then `llc-14 -march=amdgcn -mcpu=gfx900 -O2 -filetype=obj` on its
// bitcode, LLVM's own GPU code generation at the CPU the other amdgcn
// benchmarks use, each started by posix_spawnp. Both sides are timed by CPU
// time: ours by the process's clock around the build (the driver may build
// on threads of its own), the peer's by the children's user and system time
// from wait4 (on the shared machine a child's wall time varies by more than
// a small kernel takes). The peer links no built-in library (-nogpulib:
// calls to built-ins stay calls); ours links its own.
//
// By default one case in three is built, from the first ("--sample=N" one
// in N, "--sample=1" all of them). A case counts on our side when its
// program builds, kernel "k" is made and the program's binary holds its code
// object; on the peer's when both tools exit with 0. Cases either side
// refuses are counted by reason and left out. One iteration of each side
// builds the whole measured set, the time of each case recorded; per case
// the median over the repetitions is taken. Prints the median of the
// per-case ratios and the whole set's, as they are and with each side's
// time on an empty kernel taken off every case (the tools' start-up).

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "bench/vexa_bench_cl.h"
#include "bench/vexa_bench_corpus.h"
#include "bench/vexa_bench_glslang.h"
#include "bench/vexa_bench_report.h"
#include "bench/vexa_bench_spawn.h"
#include "tests/compiler/clcc/kernel/clcc_kernel_generator.h"

namespace {

const size_t kDefaultSample = 3;

struct Kernel : vexa_bench::ItemTimes {
    const clcc_corpus::Case *test = nullptr;
    std::string path;
    std::string bitcode;
};

double process_cpu_ns()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

std::string build_log(cl_program p, cl_device_id device)
{
    size_t size = 0;
    if (clGetProgramBuildInfo(p, device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size) != CL_SUCCESS || size == 0)
        return "";
    std::string text(size, '\0');
    if (clGetProgramBuildInfo(p, device, CL_PROGRAM_BUILD_LOG, size, &text[0], nullptr) != CL_SUCCESS)
        return "";
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return text;
}

// One build of the case's program and its kernel; "" when it succeeds,
// else why not. With `check_code`, the program's binary must also hold the
// kernel's code object.
std::string build_kernel(const vexa_bench::ClQueue &cl, const clcc_corpus::Case &test, bool check_code)
{
    const char *text = test.source.c_str();
    cl_int error = CL_SUCCESS;
    cl_program p = clCreateProgramWithSource(cl.context, 1, &text, nullptr, &error);
    if (p == nullptr || error != CL_SUCCESS)
        return "no program";
    std::string why;
    if (clBuildProgram(p, 1, &cl.device, test.options.c_str(), nullptr, nullptr) != CL_SUCCESS) {
        why = clcc_corpus::reason_of(build_log(p, cl.device));
        if (why.empty())
            why = "clBuildProgram fails with an empty log";
    } else {
        cl_kernel k = clCreateKernel(p, "k", &error);
        if (k == nullptr || error != CL_SUCCESS)
            why = "no kernel: " + clcc_corpus::reason_of(build_log(p, cl.device));
        else
            clReleaseKernel(k);
    }
    if (why.empty() && check_code) {
        size_t size = 0;
        std::vector<uint8_t> bytes;
        if (clGetProgramInfo(p, CL_PROGRAM_BINARY_SIZES, sizeof size, &size, nullptr) == CL_SUCCESS && size != 0) {
            bytes.resize(size);
            unsigned char *target = bytes.data();
            if (clGetProgramInfo(p, CL_PROGRAM_BINARIES, sizeof target, &target, nullptr) != CL_SUCCESS)
                bytes.clear();
        }
        if (!clcc_corpus::container_has_code(bytes))
            why = "a program binary without the kernel's code object";
    }
    clReleaseProgram(p);
    return why;
}

std::vector<vexa_bench::Command> peer_commands(const Kernel &k)
{
    return {{"clang-14", "-cl-std=CL2.0", "-O2", "-emit-llvm", "-c", "-target", "amdgcn-amd-amdhsa", "-mcpu=gfx900",
             "-nogpulib", "-Xclang", "-finclude-default-header", "-Xclang", "-fdeclare-opencl-builtins", k.path, "-o",
             k.bitcode},
            {"llc-14", "-march=amdgcn", "-mcpu=gfx900", "-O2", "-filetype=obj", k.bitcode, "-o", k.bitcode + ".o"}};
}

// The peer's CPU time of both steps; "" when both exit with 0, else which
// refused.
std::string run_peer(const Kernel &k, double *cpu_ns)
{
    *cpu_ns = 0;
    for (const vexa_bench::Command &c : peer_commands(k)) {
        const int status = vexa_bench::run_command_cpu(c, cpu_ns);
        if (status != 0)
            return status < 0 ? c[0] + " could not be started" : c[0] + " refuses the kernel";
    }
    return "";
}

vexa_bench::ClQueue *g_cl = nullptr;
std::vector<Kernel *> g_measured;
Kernel *g_empty = nullptr;

void BM_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        double total = 0;
        for (Kernel *k : g_measured) {
            const double start = process_cpu_ns();
            const bool built = build_kernel(*g_cl, *k->test, false).empty();
            const double ns = process_cpu_ns() - start;
            if (!built) {
                state.SkipWithError(("a kernel fails to build: " + k->name).c_str());
                return;
            }
            k->ours.push_back(ns);
            total += ns;
        }
        state.SetIterationTime(total / 1e9);
    }
}

void BM_Peer(benchmark::State &state)
{
    for (auto _ : state) {
        double total = 0;
        for (Kernel *k : g_measured) {
            double ns = 0;
            if (!run_peer(*k, &ns).empty()) {
                state.SkipWithError(("the peer refuses a kernel: " + k->name).c_str());
                return;
            }
            k->peer.push_back(ns);
            total += ns;
        }
        state.SetIterationTime(total / 1e9);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const size_t sample = vexa_bench::take_sample_argument(&argc, argv, kDefaultSample);
    if (sample == 0) {
        fprintf(stderr, "--sample=N wants a whole number from 1 on\n");
        return 2;
    }
    // The kernel gate's stand-in unless told otherwise: there is no GPU here.
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    setenv("VEXA_KGATE_STANDIN_QUIET", "1", 0);
    static vexa_bench::ClQueue cl;
    cl_platform_id platform = nullptr;
    if (clGetPlatformIDs(1, &platform, nullptr) != CL_SUCCESS ||
        clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &cl.device, nullptr) != CL_SUCCESS) {
        fprintf(stderr, "no OpenCL device\n");
        return 1;
    }
    cl_int error = CL_SUCCESS;
    cl.context = clCreateContext(nullptr, 1, &cl.device, nullptr, nullptr, &error);
    if (cl.context == nullptr) {
        fprintf(stderr, "no OpenCL context\n");
        return 1;
    }
    g_cl = &cl;

    static const std::vector<clcc_corpus::Case> corpus = clcc_corpus::generate();
    static const clcc_corpus::Case empty_case = {"empty", "empty", "kernel void k(void)\n{\n}\n", "-cl-std=CL2.0"};
    static std::vector<Kernel> kernels;
    for (size_t i = 0; i < corpus.size(); i += sample)
        kernels.push_back(Kernel());
    kernels.push_back(Kernel());
    for (size_t i = 0, n = 0; n < kernels.size(); i += sample, n++) {
        Kernel &k = kernels[n];
        k.test = n + 1 < kernels.size() ? &corpus[i] : &empty_case;
        k.name = k.test->name;
        k.path = vexa_bench::write_temp_shader(k.test->source, "/tmp/vexa_bench_kernelXXXXXX.cl");
        k.bitcode = k.path + ".bc";
    }
    g_empty = &kernels.back();
    auto remove_files = [] {
        for (const Kernel &k : kernels) {
            unlink(k.path.c_str());
            unlink(k.bitcode.c_str());
            unlink((k.bitcode + ".o").c_str());
        }
    };
    const bool have_peer = vexa_bench::have_program("clang-14") && vexa_bench::have_program("llc-14");
    printf("%zu of the corpus's %zu kernels (one in %zu, from the first)%s\n", kernels.size() - 1, corpus.size(),
           sample, have_peer ? "" : "; clang-14 or llc-14 missing");

    vexa_bench::Refusals ours_refused, peer_refused;
    for (Kernel &k : kernels) {
        const std::string ours = build_kernel(cl, *k.test, true);
        double ns = 0;
        const std::string peer = have_peer ? run_peer(k, &ns) : "clang-14 or llc-14 missing";
        if (&k == g_empty) {
            if (!ours.empty() || !peer.empty()) {
                fprintf(stderr, "the empty kernel does not build: %s\n", (ours.empty() ? peer : ours).c_str());
                remove_files();
                return 1;
            }
            continue;
        }
        if (!ours.empty())
            ours_refused.add(ours, k.name);
        if (!peer.empty())
            peer_refused.add(peer, k.name);
        if (ours.empty() && peer.empty())
            g_measured.push_back(&k);
    }
    printf("%zu kernels: %zu refused by ours, %zu by the peer, %zu measured on both sides\n", kernels.size() - 1,
           ours_refused.count, peer_refused.count, g_measured.size());
    vexa_bench::print_reasons("ours", ours_refused);
    vexa_bench::print_reasons("the peer", peer_refused);

    bool ran = true;
    if (!g_measured.empty()) {
        // The empty kernel is built in every repetition too, last.
        g_measured.push_back(g_empty);
        benchmark::RegisterBenchmark("ours/kernels", BM_Ours)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark("peer/kernels", BM_Peer)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        vexa_bench::RecordingReporter reporter;
        ran = vexa_bench::run_all(&argc, argv, reporter);
        g_measured.pop_back();
        if (ran) {
            const double ours_empty = vexa_bench::RecordingReporter::median_of(g_empty->ours);
            const double peer_empty = vexa_bench::RecordingReporter::median_of(g_empty->peer);
            const std::vector<const vexa_bench::ItemTimes *> items(g_measured.begin(), g_measured.end());
            printf("\nCPU time, as measured:\n");
            vexa_bench::print_item_ratios(items, "kernel");
            printf("\nless each side's CPU time on an empty kernel (ours %.2f ms, the peer's %.2f ms):\n",
                   ours_empty / 1e6, peer_empty / 1e6);
            vexa_bench::print_item_ratios(items, "kernel", ours_empty, peer_empty);
        }
    } else {
        printf("\nnone measured\n");
    }
    remove_files();
    return ran ? 0 : 1;
}
