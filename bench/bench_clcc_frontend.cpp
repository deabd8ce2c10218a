// The OpenCL C front end, the instance's creation and its run to a module
// (as the compile step drives it, the instance destroyed at the end), on the
// kernel corpus the front end's tests parse: a vector add, a local-memory
// reduction with barriers, an image filter and a generated 2,000-line
// kernel, at OpenCL C 2.0 on a first-generation GPU. Against it, clang-14
// on the same files as a child process:
//   clang-14 -cl-std=CL2.0 -emit-llvm -c -target spir64
//            -Xclang -finclude-default-header -Xclang -fdeclare-opencl-builtins
// less its time on an empty kernel. That command runs clang's default -O2
// pipeline for OpenCL and writes bitcode, which our front end does not, so
// the same command with "-Xclang -disable-llvm-passes" (clang's IR as
// generated) is timed too, for the comparison of the same work.
//
// Both sides are timed by CPU time: ours by the thread's clock, clang's by
// the child's user and system time from wait4. The machine is shared and
// loaded, and a child's wall time (about 40 ms of start-up) varies by more
// than the small kernels take. Every repetition of every benchmark runs in
// the same interleaved round, so a ratio is the median over the rounds of
// our time over clang's less its empty-kernel time of that round.
// Prints the ratios per file and over the whole corpus (target 1.25 or
// below).

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/vexa_bench_glslang.h"
#include "bench/vexa_bench_report.h"
#include "bench/vexa_bench_spawn.h"
#include "tests/compiler/clcc/clcc_frontend_fixture.h"
#include "tests/compiler/clcc/clcc_kernel_corpus.h"

namespace {

const char kPeer[] = "clang-14";

// The corpus and the empty kernel on disk for the process's lifetime.
struct KernelFile {
    std::string name;
    std::string text;
    std::string path;
};

struct KernelFiles {
    std::vector<KernelFile> files; // the corpus, then the empty kernel
    KernelFiles()
    {
        for (const clcc_test::corpus_kernel &k : clcc_test::kernel_corpus())
            files.push_back({k.name, k.text, vexa_bench::write_temp_shader(k.text, "/tmp/vexa_bench_clccXXXXXX.cl")});
        files.push_back({"empty.cl", clcc_test::empty_kernel,
                         vexa_bench::write_temp_shader(clcc_test::empty_kernel, "/tmp/vexa_bench_clccXXXXXX.cl")});
    }
    ~KernelFiles()
    {
        for (const KernelFile &f : files)
            unlink(f.path.c_str());
    }
    KernelFiles(const KernelFiles &) = delete;
    KernelFiles &operator=(const KernelFiles &) = delete;
};

double thread_cpu_ns()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

void BM_Ours(benchmark::State &state, const KernelFile *file)
{
    std::unique_ptr<clcc::target_config> config = clcc_test::first_generation();
    config->cl_version = 200;
    llvm::LLVMContext context;
    for (auto _ : state) {
        const double start = thread_cpu_ns();
        clcc_test::compile_result r = clcc_test::compile(*config, context, file->text);
        const double elapsed = thread_cpu_ns() - start;
        if (r.status != 0 || r.module == nullptr) {
            state.SkipWithError(("the front end refuses the kernel: " + config->log_text).c_str());
            return;
        }
        // The module lives on in the compiler; its destruction is not the
        // front end's.
        r.module.reset();
        state.SetIterationTime(elapsed / 1e9);
    }
}

// Runs the peer on `args` (the program first), its output to /dev/null:
// its exit status with its CPU time in `cpu_ns`, or -1 with errno when it
// could not be started.
int run_peer(const std::vector<std::string> &args, double *cpu_ns)
{
    *cpu_ns = 0;
    return vexa_bench::run_command_cpu(args, cpu_ns);
}

bool have_peer()
{
    static const bool have = [] {
        double cpu = 0;
        return run_peer({kPeer, "--version"}, &cpu) == 0;
    }();
    return have;
}

std::vector<std::string> peer_command(const std::string &path, bool passes)
{
    std::vector<std::string> args = {kPeer,        "-cl-std=CL2.0",
                                     "-emit-llvm", "-c",
                                     "-target",    "spir64",
                                     "-Xclang",    "-finclude-default-header",
                                     "-Xclang",    "-fdeclare-opencl-builtins"};
    if (!passes) {
        args.push_back("-Xclang");
        args.push_back("-disable-llvm-passes");
    }
    args.push_back(path);
    args.push_back("-o");
    args.push_back("/dev/null");
    return args;
}

void BM_Peer(benchmark::State &state, const KernelFile *file, bool passes)
{
    if (!have_peer()) {
        state.SkipWithError("clang-14 is not on PATH");
        return;
    }
    const std::vector<std::string> args = peer_command(file->path, passes);
    for (auto _ : state) {
        double cpu = 0;
        const int status = run_peer(args, &cpu);
        if (status != 0) {
            state.SkipWithError(status < 0 ? "clang-14 could not be started" : "clang-14 refuses the kernel");
            return;
        }
        state.SetIterationTime(cpu / 1e9);
    }
}

const char *const kSides[] = {"ours/", "clang/", "clang-no-passes/"};

std::string run_name(const char *side, const KernelFile &f)
{
    return side + f.name + "/manual_time";
}

// Per round, ours over the peer's less its empty-kernel time, summed over
// `files`; the median over the rounds, 0 when no round has both. With
// `ours_less_empty` our empty-kernel time is taken off ours too.
double median_ratio(const vexa_bench::RecordingReporter &rep, const std::vector<const KernelFile *> &files,
                    const KernelFile &empty, const char *peer, bool ours_less_empty)
{
    const std::vector<double> peer_empty = rep.real_times(run_name(peer, empty));
    const std::vector<double> ours_empty = rep.real_times(run_name("ours/", empty));
    std::vector<double> ratios;
    for (size_t round = 0; round < peer_empty.size(); round++) {
        double ours = 0, theirs = 0;
        bool complete =
            peer_empty[round] > 0 && (!ours_less_empty || (round < ours_empty.size() && ours_empty[round] > 0));
        for (const KernelFile *f : files) {
            const std::vector<double> o = rep.real_times(run_name("ours/", *f));
            const std::vector<double> p = rep.real_times(run_name(peer, *f));
            if (round >= o.size() || round >= p.size() || o[round] <= 0 || p[round] <= 0) {
                complete = false;
                break;
            }
            ours += o[round] - (ours_less_empty ? ours_empty[round] : 0);
            theirs += p[round] - peer_empty[round];
        }
        if (complete && theirs > 0)
            ratios.push_back(ours / theirs);
    }
    return vexa_bench::RecordingReporter::median_of(ratios);
}

void print_summary(const vexa_bench::RecordingReporter &rep, const KernelFiles &kernels)
{
    const KernelFile &empty = kernels.files.back();
    std::vector<const KernelFile *> corpus;
    for (size_t i = 0; i + 1 < kernels.files.size(); i++)
        corpus.push_back(&kernels.files[i]);

    printf("\nCPU time, medians (ms)\n%-18s %10s %10s %18s\n", "kernel", "ours", "clang-14", "clang-14 no passes");
    for (const KernelFile &f : kernels.files) {
        printf("%-18s", f.name.c_str());
        for (const char *side : kSides) {
            const int width = side == kSides[2] ? 18 : 10;
            if (rep.has(run_name(side, f)))
                printf(" %*.3f", width, rep.real_time(run_name(side, f)) / 1e6);
            else
                printf(" %*s", width, "-");
        }
        printf("\n");
    }
    if (!rep.has(run_name("clang/", empty))) {
        printf("\nclang-14 did not run (not on PATH, or refusing the empty kernel): no ratio\n");
        return;
    }

    printf("\nour time over clang-14's less its empty-kernel time, median over rounds (last column: ours less\n"
           "our empty-kernel time too)\n");
    printf("%-18s %10s %18s %18s\n", "kernel", "clang-14", "clang-14 no passes", "both less empty");
    auto column = [](double ratio, int width) {
        if (ratio > 0)
            printf(" %*.3f", width, ratio);
        else
            printf(" %*s", width, "-");
    };
    auto line = [&](const char *label, const std::vector<const KernelFile *> &files) {
        printf("%-18s", label);
        column(median_ratio(rep, files, empty, "clang/", false), 10);
        column(median_ratio(rep, files, empty, "clang-no-passes/", false), 18);
        column(median_ratio(rep, files, empty, "clang/", true), 18);
        printf("\n");
    };
    for (const KernelFile *f : corpus)
        line(f->name.c_str(), {f});
    line("whole corpus", corpus);
    const double ratio = median_ratio(rep, corpus, empty, "clang/", false);
    if (ratio > 0)
        printf("\nfront end / (clang-14 - clang-14 on an empty kernel), whole corpus: %.3f (target 1.25 or below)\n",
               ratio);
    else
        printf("\nno ratio over the whole corpus: a kernel did not run on both sides\n");
}

} // namespace

int main(int argc, char **argv)
{
    static const KernelFiles kernels;
    for (const KernelFile &f : kernels.files) {
        benchmark::RegisterBenchmark(("ours/" + f.name).c_str(), BM_Ours, &f)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("clang/" + f.name).c_str(), BM_Peer, &f, true)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("clang-no-passes/" + f.name).c_str(), BM_Peer, &f, false)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    vexa_bench::RecordingReporter reporter;
    if (!vexa_bench::run_all(&argc, argv, reporter))
        return 1;
    print_summary(reporter, kernels);
    return 0;
}
