// A whole compile per shader of the front end's corpus: source to the VBS2
// object through the compile entry (front end, IR generation, both pass
// lists, lir2llvm with LLVM's verifier, the back end), against
// `glslangValidator` followed by `spirv-opt -O` on the same file, source to
// optimised SPIR-V, each tool timed as a whole process. Both sides are timed
// on every file both accept; the refusals of each are counted and shown.
// Prints our time over the peer's per file, the median of those ratios and
// the whole corpus's ratio (the sum of our times over the sum of the peer's).

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/vexa_bench_glslang.h"
#include "bench/vexa_bench_report.h"
#include "bench/vexa_bench_spawn.h"
#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/lir/core/vexa_lir_pass.h"

namespace {

// Measures shader compile time over a corpus directory: the program loads the files, tries each
// one once on both sides, and registers a pair of benchmarks only for files that pass both trials.
// Results come back from the reporter by benchmark name, so the names built at registration and at
// lookup must agree. The verifier's verdict travels from the hook to the compile wrapper through
// one global flag, reset before each compile. Benchmarks hold pointers into the loaded list, which
// therefore stays unchanged until they have run.
struct CorpusFile {
    std::string name;
    std::string path;
    std::string text;
    uint32_t stage;
    std::string suffix;
};

// Maps a suffix, dot included, to its stage; 0 means no stage, and Corpus drops such files.
uint32_t StageOf(const std::string &suffix)
{
    static const std::map<std::string, uint32_t> stages = {
        {".vert", CMPBE_STAGE_VERTEX},       {".frag", CMPBE_STAGE_FRAGMENT},        {".comp", CMPBE_STAGE_COMPUTE},
        {".tesc", CMPBE_STAGE_TESS_CONTROL}, {".tese", CMPBE_STAGE_TESS_EVALUATION}, {".geom", CMPBE_STAGE_GEOMETRY}};
    const auto found = stages.find(suffix);
    return found != stages.end() ? found->second : 0;
}

std::vector<CorpusFile> Corpus()
{
    std::vector<CorpusFile> files;
    // A directory that can't be opened gives an empty corpus, not an error.
    DIR *dir = opendir(VEXA_BENCH_ESSL_CORPUS_DIR);
    if (dir == nullptr)
        return files;
    for (dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
        const std::string name = e->d_name;
        const size_t dot = name.rfind('.');
        // The npos test must come before substr(dot), which would throw without a dot.
        // "accept_a.frag" has its last dot at 8 and yields ".frag"; "accept_a.frag.txt" yields
        // ".txt", stage 0, and is skipped.
        if (name.rfind("accept_", 0) != 0 || dot == std::string::npos || StageOf(name.substr(dot)) == 0)
            continue;
        const std::string path = std::string(VEXA_BENCH_ESSL_CORPUS_DIR) + "/" + name;
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files.push_back({name, path, text.str(), StageOf(name.substr(dot)), name.substr(dot)});
    }
    closedir(dir);
    // readdir promises no order; sorting by name keeps registration and the printed table the same
    // from run to run.
    std::sort(files.begin(), files.end(), [](const CorpusFile &a, const CorpusFile &b) { return a.name < b.name; });
    return files;
}

void *Alloc(uint32_t size)
{
    // malloc(0) may return null, which a caller could take for exhausted memory, so a zero size
    // asks for one byte.
    return malloc(size != 0 ? size : 1);
}

void Release(void *block)
{
    free(block);
}

// Verdict of the latest compile: Verify can only clear it, and CompileOnce sets it again before
// the next one.
bool g_verified = true;

int Verify(lir_context *, const lir_run_request *, llvm::Module *module)
{
    // verifyModule returns true for a broken module. The hook returns 1 either way, so a refusal
    // shows only in the flag. Its running time counts towards our side.
    if (module == nullptr || llvm::verifyModule(*module))
        g_verified = false;
    return 1;
}

// One whole compile to a non-empty object; the empty string when it
// succeeds, else why not (the log's first line).
std::string CompileOnce(const CorpusFile &file)
{
    cmpbe_v2_compile_request request{};
    request.alloc = Alloc;
    request.free = Release;
    request.single_threaded = 1;
    cmpbe_v2_compilation_result *result = nullptr;
    g_verified = true;
    const int status = cmpbe_v2_compile_single_shader(
        &request, file.text.data(), file.text.size(), nullptr, file.stage,
        CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END, 0, nullptr, &result);
    // The checks run from the most general failure to the most specific, so a failed status hides
    // a verifier refusal, and the binary is read only once the result is known to be non-null.
    std::string why;
    if (status != 0 || result == nullptr)
        why = "status " + std::to_string(status);
    else if (!g_verified)
        why = "LLVM's verifier refuses the module";
    else if (result->binary == nullptr || result->binary_size == 0)
        why = "no object";
    // A failed compile may still hand back a result, so this runs on both outcomes. The log is
    // copied before the result that holds it is released.
    if (result != nullptr) {
        if (!why.empty() && result->info_log != nullptr) {
            const std::string log = result->info_log;
            why += ": " + log.substr(0, log.find('\n'));
        }
        // The timing list is released with the result's own free function, so it must go first;
        // clearing the pointer keeps the next call from meeting a freed list.
        cmpbep_timing_list_free(result->phase_timings, result->free);
        result->phase_timings = nullptr;
        cmpbe_v2_free_compilation_result(result);
    }
    return why;
}

// Where the peer's output of a shader goes: out of the source tree.
std::string SpirvPath(const std::string &path)
{
    // The process id keeps simultaneous runs apart: with id 42, "/x/accept_a.frag" gives
    // "/tmp/vexa_bench_ccomp_42_accept_a.frag.spv".
    return "/tmp/vexa_bench_ccomp_" + std::to_string(getpid()) + "_" + path.substr(path.rfind('/') + 1) + ".spv";
}

using vexa_bench::PeerMode;

std::vector<vexa_bench::Command> PeerChain(const PeerMode &mode, const std::string &path)
{
    return vexa_bench::glslang_peer_chain(mode, path, SpirvPath(path));
}

// The first mode the peer takes the file in, or null.
const PeerMode *PeerTakes(const std::string &path)
{
    if (!vexa_bench::have_glslang_peer())
        return nullptr;
    // Each mode is tried by really running its commands; a negative time means refusal. The
    // returned pointer refers into the mode list, which must outlive main's use of it.
    for (const PeerMode &mode : vexa_bench::glslang_peer_modes())
        if (vexa_bench::time_commands(PeerChain(mode, path)) >= 0)
            return &mode;
    return nullptr;
}

void BM_Ours(benchmark::State &state, const CorpusFile *file)
{
    for (auto _ : state)
        if (!CompileOnce(*file).empty()) {
            // The trial compile in main already passed, so this catches a failure that appears
            // only on a later run.
            state.SkipWithError("the compile fails");
            return;
        }
}

// Each iteration's time is the monotonic clock around both processes.
void BM_Peer(benchmark::State &state, std::vector<vexa_bench::Command> chain)
{
    for (auto _ : state) {
        const int64_t ns = vexa_bench::time_commands(chain);
        if (ns < 0) {
            state.SkipWithError("the peer refuses the shader");
            return;
        }
        // SetIterationTime takes seconds: 25,000,000 ns becomes 0.025.
        state.SetIterationTime(double(ns) / 1e9);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Installed before the first trial, since without the hook nothing would clear the flag and
    // broken modules would pass.
    lir2llvm_set_test_hook(Verify);
    static const std::vector<CorpusFile> files = Corpus();
    std::vector<const CorpusFile *> compared;
    std::map<std::string, std::string> our_refusal;
    std::map<std::string, const PeerMode *> peer_mode;
    size_t ours_refused = 0, peer_refused = 0;
    for (const CorpusFile &f : files) {
        our_refusal[f.name] = CompileOnce(f);
        peer_mode[f.name] = PeerTakes(f.path);
        ours_refused += our_refusal[f.name].empty() ? 0 : 1;
        peer_refused += peer_mode[f.name] == nullptr ? 1 : 0;
        if (!our_refusal[f.name].empty() || peer_mode[f.name] == nullptr)
            continue;
        compared.push_back(&f);
        // Wall-clock time here matches the clock used around the peer's processes. UseRealTime
        // also adds "/real_time" to the reported name, as UseManualTime adds "/manual_time"; the
        // lookups below depend on both.
        benchmark::RegisterBenchmark(("ours/" + f.name).c_str(), BM_Ours, &f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("peer/" + f.name).c_str(), BM_Peer, PeerChain(*peer_mode[f.name], f.path))
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
    }
    vexa_bench::RecordingReporter reporter;
    const bool ran = vexa_bench::run_all(&argc, argv, reporter);
    if (ran) {
        printf("\n%-42s %10s %10s %8s  %s\n", "shader", "ours (ms)", "peer (ms)", "ratio", "peer's rules");
        std::vector<double> ratios;
        double ours_sum = 0, peer_sum = 0;
        for (const CorpusFile &f : files) {
            const PeerMode *mode = peer_mode[f.name];
            // Refused files are listed but kept out of the ratios; "-" marks a side that accepted
            // the file.
            if (!our_refusal[f.name].empty() || mode == nullptr) {
                printf("%-42s %10s %10s %8s  %s\n", f.name.c_str(), our_refusal[f.name].empty() ? "-" : "refused",
                       mode == nullptr ? "refused" : "-", "-", mode != nullptr ? mode->label : "");
                if (!our_refusal[f.name].empty())
                    printf("    ours: %s\n", our_refusal[f.name].c_str());
                continue;
            }
            const double ours = reporter.real_time("ours/" + f.name + "/real_time");
            const double peer = reporter.real_time("peer/" + f.name + "/manual_time");
            // A time that isn't positive counts as not measured, as when a filter left the
            // benchmark out. Skipping it also avoids dividing by zero.
            if (ours <= 0 || peer <= 0) {
                printf("%-42s %10.3f %10.3f %8s  %s (not measured)\n", f.name.c_str(), ours / 1e6, peer / 1e6, "-",
                       mode->label);
                continue;
            }
            printf("%-42s %10.3f %10.3f %8.3f  %s\n", f.name.c_str(), ours / 1e6, peer / 1e6, ours / peer, mode->label);
            ratios.push_back(ours / peer);
            // Only files measured on both sides enter the sums. Times of 10, 30 and 100 against
            // 20, 20 and 50 give ratios 0.5, 1.5 and 2: median 1.5, but 140/90 = 1.556 overall,
            // where long compiles weigh more.
            ours_sum += ours;
            peer_sum += peer;
        }
        printf("\n%zu files: %zu refused by ours, %zu by the peer, %zu measured on both sides\n", files.size(),
               ours_refused, peer_refused, ratios.size());
        if (!ratios.empty()) {
            printf("project time / peer time, median over %zu files: %.3f (target at most 1.0)\n", ratios.size(),
                   vexa_bench::RecordingReporter::median_of(ratios));
            printf("project time / peer time, whole corpus (%.1f ms / %.1f ms): %.3f\n", ours_sum / 1e6, peer_sum / 1e6,
                   ours_sum / peer_sum);
        } else {
            printf(
                "no file was measured on both sides (a tool missing, each file refused by a side, or none selected)\n");
        }
    }
    // Covers refused files and failed runs too, as a trial may leave output behind; unlink on a
    // missing file merely fails, and its result is ignored.
    for (const CorpusFile &f : files) {
        unlink(SpirvPath(f.path).c_str());
        unlink((SpirvPath(f.path) + ".opt").c_str());
    }
    return ran ? 0 : 1;
}
