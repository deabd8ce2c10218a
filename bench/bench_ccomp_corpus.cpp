// A whole compile per shader of the front end's corpus: source to a
// verified LLVM module through the compile entry (front end, IR generation,
// both pass lists, lir2llvm, LLVM's verifier, the back end's stand-in),
// against `glslangValidator -V` followed by `spirv-opt -O` on the same file,
// less the two tools' start-up (measured on an empty shader of the stage).
// glslangValidator takes ES shaders for SPIR-V from 3.10 on only: the
// others, and shaders either side refuses, are timed for us alone. Prints
// our time over the peer's per file and its median.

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
#include "compiler/interface/vexa_ccomp_compile.h"
#include "compiler/lir/vexa_lir_pass.h"

namespace {

struct CorpusFile {
    std::string name;
    std::string path;
    std::string text;
    uint32_t stage;
    std::string suffix;
};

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
    DIR *dir = opendir(VEXA_BENCH_ESSL_CORPUS_DIR);
    if (dir == nullptr)
        return files;
    for (dirent *e = readdir(dir); e != nullptr; e = readdir(dir)) {
        const std::string name = e->d_name;
        const size_t dot = name.rfind('.');
        if (name.rfind("accept_", 0) != 0 || dot == std::string::npos || StageOf(name.substr(dot)) == 0)
            continue;
        const std::string path = std::string(VEXA_BENCH_ESSL_CORPUS_DIR) + "/" + name;
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        files.push_back({name, path, text.str(), StageOf(name.substr(dot)), name.substr(dot)});
    }
    closedir(dir);
    std::sort(files.begin(), files.end(), [](const CorpusFile &a, const CorpusFile &b) { return a.name < b.name; });
    return files;
}

void *Alloc(uint32_t size)
{
    return malloc(size != 0 ? size : 1);
}

void Release(void *block)
{
    free(block);
}

bool g_verified = true;

int Verify(lir_context *, const lir_run_request *, llvm::Module *module)
{
    if (module == nullptr || llvm::verifyModule(*module))
        g_verified = false;
    return 1;
}

// One whole compile; false when it fails.
bool CompileOnce(const CorpusFile &file)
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
    if (result != nullptr) {
        cmpbep_timing_list_free(result->phase_timings, result->free);
        result->phase_timings = nullptr;
        cmpbe_v2_free_compilation_result(result);
    }
    return status == 0 && g_verified;
}

// Where the peer's output of a shader goes: out of the source tree.
std::string SpirvPath(const std::string &path)
{
    return "/tmp/vexa_bench_ccomp_" + std::to_string(getpid()) + "_" + path.substr(path.rfind('/') + 1) + ".spv";
}

std::string PeerCommand(const std::string &path)
{
    const std::string spv = SpirvPath(path);
    return "glslangValidator -V -o '" + spv + "' '" + path + "' > /dev/null 2>&1 && spirv-opt -O '" + spv + "' -o '" +
           spv + ".opt' > /dev/null 2>&1";
}

bool HavePeer()
{
    static const bool have = vexa_bench::have_glslang() && system("command -v spirv-opt > /dev/null 2>&1") == 0;
    return have;
}

bool PeerTakes(const std::string &path)
{
    return HavePeer() && system(PeerCommand(path).c_str()) == 0;
}

void BM_Ours(benchmark::State &state, const CorpusFile *file)
{
    if (!CompileOnce(*file)) {
        state.SkipWithError("the compile fails");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(CompileOnce(*file));
}

void BM_Peer(benchmark::State &state, std::string path)
{
    const std::string command = PeerCommand(path);
    for (auto _ : state)
        if (system(command.c_str()) != 0) {
            state.SkipWithError("the peer refuses the shader");
            return;
        }
}

// The empty shaders whose peer time is the tools' start-up, by suffix.
std::map<std::string, std::string> g_empty;

// The smallest shader of a stage the peer takes.
std::string EmptyShader(uint32_t stage)
{
    switch (stage) {
    case CMPBE_STAGE_COMPUTE:
        return "#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() {}\n";
    case CMPBE_STAGE_TESS_CONTROL:
        return "#version 320 es\nlayout(vertices = 1) out;\nvoid main() {}\n";
    case CMPBE_STAGE_TESS_EVALUATION:
        return "#version 320 es\nlayout(triangles) in;\nvoid main() {}\n";
    case CMPBE_STAGE_GEOMETRY:
        return "#version 320 es\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\nvoid main() {}\n";
    default:
        return "#version 310 es\nvoid main() {}\n";
    }
}

} // namespace

int main(int argc, char **argv)
{
    lir2llvm_set_test_hook(Verify);
    static const std::vector<CorpusFile> files = Corpus();
    std::vector<std::string> compared;
    for (const CorpusFile &f : files) {
        benchmark::RegisterBenchmark(("ours/" + f.name).c_str(), BM_Ours, &f)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        if (!PeerTakes(f.path))
            continue;
        compared.push_back(f.name);
        benchmark::RegisterBenchmark(("peer/" + f.name).c_str(), BM_Peer, f.path)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        if (g_empty.count(f.suffix) == 0) {
            const std::string pattern = "/tmp/vexa_bench_emptyXXXXXX" + f.suffix;
            g_empty[f.suffix] = vexa_bench::write_temp_shader(EmptyShader(f.stage), pattern.c_str());
            benchmark::RegisterBenchmark(("start-up/" + f.suffix).c_str(), BM_Peer, g_empty[f.suffix])
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    vexa_bench::RecordingReporter reporter;
    const bool ran = vexa_bench::run_all(&argc, argv, reporter);
    std::vector<double> ratios;
    if (ran) {
        printf("\n%-42s %12s %12s %8s\n", "shader", "ours (ms)", "peer (ms)", "ratio");
        for (const CorpusFile &f : files) {
            const double ours = reporter.real_time("ours/" + f.name + "/real_time");
            if (std::find(compared.begin(), compared.end(), f.name) == compared.end()) {
                printf("%-42s %12.3f %12s %8s\n", f.name.c_str(), ours / 1e6, "-", "-");
                continue;
            }
            const std::string start_up = "start-up/" + f.suffix + "/real_time";
            const double peer = reporter.has(start_up)
                                    ? reporter.real_time("peer/" + f.name + "/real_time") - reporter.real_time(start_up)
                                    : 0;
            const double ratio = ours > 0 && peer > 0 ? ours / peer : 0;
            printf("%-42s %12.3f %12.3f %8.3f\n", f.name.c_str(), ours / 1e6, peer / 1e6, ratio);
            if (ratio > 0)
                ratios.push_back(ratio);
        }
        std::sort(ratios.begin(), ratios.end());
        if (!ratios.empty())
            printf("\nproject time / peer time, median over %zu files: %.3f (target at most 1.0)\n", ratios.size(),
                   ratios[ratios.size() / 2]);
        else
            printf("\nno file was compared (glslangValidator or spirv-opt missing, or refusing every file)\n");
    }
    for (const auto &e : g_empty) {
        unlink(e.second.c_str());
        unlink(SpirvPath(e.second).c_str());
        unlink((SpirvPath(e.second) + ".opt").c_str());
    }
    for (const CorpusFile &f : files) {
        unlink(SpirvPath(f.path).c_str());
        unlink((SpirvPath(f.path) + ".opt").c_str());
    }
    return ran ? 0 : 1;
}
