// Whole programs through the GLES entry points over the generated GLSL ES
// corpus of the compiler's corpus test (tests/compiler/interface/
// ccomp_glsl_generator.h): for each program, glCompileShader of the shader
// and of its partner stage, glLinkProgram and glGetProgramBinary, through
// the drop-in libEGL and libGLESv2 on a pbuffer context. The peer is
// glslangValidator then `spirv-opt -O` on each stage of the same program
// (Vulkan has no program link: a program is one SPIR-V module a stage),
// with the first of the peer's modes that takes every stage, each tool
// timed as a whole process by the monotonic clock, nothing subtracted; ours
// is the monotonic clock around the program's build.
//
// The whole corpus would take about two and a half hours here at five
// repetitions (the peer's four processes a program), so by default one
// program in 101 is built, from the first on (a stride prime to the
// generator's loops over stages and precisions, so the sample spreads over
// families, stages, versions and precisions); "--sample=N" takes one in N,
// "--sample=1" the whole corpus. Programs either side refuses are counted
// by reason (ours the first line of the log) and left out. One iteration
// of each side builds the whole measured set, one program after the other,
// the time of each recorded; per program the median over the repetitions
// is taken. Prints the median of the per-program ratios, the whole set's
// (the sum of our medians over the sum of the peer's) and the largest.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <GLES3/gl32.h>

#include "bench/vexa_bench_corpus.h"
#include "bench/vexa_bench_glslang.h"
#include "bench/vexa_bench_report.h"
#include "bench/vexa_bench_spawn.h"
#include "tests/compiler/interface/ccomp_glsl_corpus_list.h"
#include "tests/compiler/interface/ccomp_glsl_generator.h"

namespace {

const size_t kDefaultSample = 101;

struct Entry : vexa_bench::ItemTimes {
    const ccomp_glsl::Program *program;
    // The shader, then the partner stage when there is one.
    std::vector<std::pair<GLenum, std::string>> stages;
    std::vector<std::string> paths;
    std::vector<vexa_bench::Command> peer_chain;
};

const char *Suffix(GLenum stage)
{
    return stage == GL_VERTEX_SHADER ? "vert" : stage == GL_FRAGMENT_SHADER ? "frag" : "comp";
}

GLenum GlStage(ccomp_glsl::Stage stage)
{
    return stage == ccomp_glsl::kVertex     ? GL_VERTEX_SHADER
           : stage == ccomp_glsl::kFragment ? GL_FRAGMENT_SHADER
                                            : GL_COMPUTE_SHADER;
}

// The log's first line as the corpus test's list gives it (no position,
// node numbers and addresses as "t#"), so that refusals group by reason.
std::string FirstLine(const std::string &text)
{
    return ccomp_glsl::reason_of(text.substr(0, text.find('\n')));
}

// Compiles, links and reads back the program binary; the empty string when
// it all succeeds, else which step failed and the log's first line.
std::string BuildProgram(const Entry &e, std::vector<uint8_t> *binary)
{
    std::vector<GLuint> shaders;
    std::string why;
    for (const auto &stage : e.stages) {
        const GLuint shader = glCreateShader(stage.first);
        shaders.push_back(shader);
        const char *source = stage.second.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint status = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        if (status != GL_TRUE && why.empty()) {
            char log[1024] = "";
            glGetShaderInfoLog(shader, GLsizei(sizeof log), nullptr, log);
            why = std::string("the ") + Suffix(stage.first) + " shader does not compile: " + FirstLine(log);
        }
    }
    const GLuint program = glCreateProgram();
    if (why.empty()) {
        for (GLuint shader : shaders)
            glAttachShader(program, shader);
        glLinkProgram(program);
        GLint linked = 0, length = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
        if (linked != GL_TRUE) {
            char log[1024] = "";
            glGetProgramInfoLog(program, GLsizei(sizeof log), nullptr, log);
            why = "the program does not link: " + FirstLine(log);
        } else if (length <= 0) {
            why = "the program has no binary";
        } else {
            binary->resize(size_t(length));
            GLsizei written = 0;
            GLenum format = 0;
            glGetProgramBinary(program, length, &written, &format, binary->data());
            if (written <= 0 || glGetError() != GL_NO_ERROR)
                why = "glGetProgramBinary fails";
        }
    }
    glDeleteProgram(program);
    for (GLuint shader : shaders)
        glDeleteShader(shader);
    return why;
}

std::string SpirvPath(const std::string &path)
{
    return path + ".spv";
}

// The peer's commands for every stage in the first mode that takes them
// all; empty when none does.
std::vector<vexa_bench::Command> PeerTakes(const Entry &e, const char **mode_label)
{
    if (!vexa_bench::have_glslang_peer())
        return {};
    for (const vexa_bench::PeerMode &mode : vexa_bench::glslang_peer_modes()) {
        std::vector<vexa_bench::Command> chain;
        for (const std::string &path : e.paths)
            for (vexa_bench::Command &c : vexa_bench::glslang_peer_chain(mode, path, SpirvPath(path)))
                chain.push_back(std::move(c));
        if (vexa_bench::time_commands(chain) >= 0) {
            *mode_label = mode.label;
            return chain;
        }
    }
    return {};
}

std::vector<Entry *> g_measured;

// One program after the other; the repetition's time of each is recorded.
void BM_Ours(benchmark::State &state)
{
    std::vector<uint8_t> binary;
    for (auto _ : state) {
        int64_t total = 0;
        for (Entry *e : g_measured) {
            const int64_t start = vexa_bench::monotonic_ns();
            const std::string why = BuildProgram(*e, &binary);
            const int64_t ns = vexa_bench::monotonic_ns() - start;
            if (!why.empty()) {
                state.SkipWithError(("a program fails to build: " + e->program->name).c_str());
                return;
            }
            e->ours.push_back(double(ns));
            total += ns;
        }
        state.SetIterationTime(double(total) / 1e9);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_measured.size()));
}

void BM_Peer(benchmark::State &state)
{
    for (auto _ : state) {
        int64_t total = 0;
        for (Entry *e : g_measured) {
            const int64_t ns = vexa_bench::time_commands(e->peer_chain);
            if (ns < 0) {
                state.SkipWithError(("the peer refuses a program: " + e->program->name).c_str());
                return;
            }
            e->peer.push_back(double(ns));
            total += ns;
        }
        state.SetIterationTime(double(total) / 1e9);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_measured.size()));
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
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE ||
        eglChooseConfig(display, wanted, &config, 1, &count) != EGL_TRUE || count != 1) {
        fprintf(stderr, "no EGL display with an OpenGL ES 3 pbuffer configuration\n");
        return 1;
    }
    EGLSurface pbuffer = eglCreatePbufferSurface(display, config, size);
    eglBindAPI(EGL_OPENGL_ES_API);
    // OpenGL ES 3.2 takes every version of the corpus; 3.1 when it is not
    // given, the 3.20 programs then refused by ours.
    EGLContext context = EGL_NO_CONTEXT;
    int minor = 2;
    for (; minor >= 1; minor--) {
        const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, minor, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
        if (context != EGL_NO_CONTEXT)
            break;
    }
    if (context == EGL_NO_CONTEXT || eglMakeCurrent(display, pbuffer, pbuffer, context) != EGL_TRUE) {
        fprintf(stderr, "no current OpenGL ES 3.1 or 3.2 context\n");
        return 1;
    }

    static const std::vector<ccomp_glsl::Program> corpus = ccomp_glsl::generate();
    static std::vector<Entry> entries;
    for (size_t i = 0; i < corpus.size(); i += sample) {
        const ccomp_glsl::Program &p = corpus[i];
        Entry e;
        e.program = &p;
        e.name = p.name;
        const GLenum stage = GlStage(p.stage);
        e.stages.push_back({stage, p.shader});
        if (!p.partner.empty())
            e.stages.push_back({stage == GL_VERTEX_SHADER ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, p.partner});
        for (const auto &s : e.stages)
            e.paths.push_back(vexa_bench::write_temp_shader(
                s.second, (std::string("/tmp/vexa_bench_linkXXXXXX.") + Suffix(s.first)).c_str()));
        entries.push_back(std::move(e));
    }
    printf("OpenGL ES 3.%d context; %zu of the corpus's %zu programs (one in %zu, from the first)\n", minor,
           entries.size(), corpus.size(), sample);

    vexa_bench::Refusals ours_refused, peer_refused;
    std::map<std::string, size_t> peer_modes;
    std::vector<uint8_t> binary;
    for (Entry &e : entries) {
        const std::string why = BuildProgram(e, &binary);
        const char *mode = nullptr;
        e.peer_chain = PeerTakes(e, &mode);
        if (!why.empty())
            ours_refused.add(why, e.name);
        if (e.peer_chain.empty()) {
            peer_refused.add(!vexa_bench::have_glslang_peer() ? "glslangValidator or spirv-opt missing"
                             : e.program->version == 100      ? "ES 1.00 (no way to SPIR-V)"
                                                              : "refused in each of its modes",
                             e.name);
        } else {
            peer_modes[mode]++;
        }
        if (why.empty() && !e.peer_chain.empty())
            g_measured.push_back(&e);
    }
    printf("%zu programs: %zu refused by ours, %zu by the peer, %zu measured on both sides\n", entries.size(),
           ours_refused.count, peer_refused.count, g_measured.size());
    vexa_bench::print_reasons("ours", ours_refused);
    vexa_bench::print_reasons("the peer", peer_refused);
    for (const auto &m : peer_modes)
        printf("  the peer's rules \"%s\": %zu\n", m.first.c_str(), m.second);

    bool ran = true;
    if (!g_measured.empty()) {
        benchmark::RegisterBenchmark("ours/programs", BM_Ours)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark("peer/programs", BM_Peer)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
        vexa_bench::RecordingReporter reporter;
        ran = vexa_bench::run_all(&argc, argv, reporter);
        if (ran) {
            printf("\n");
            vexa_bench::print_item_ratios(
                std::vector<const vexa_bench::ItemTimes *>(g_measured.begin(), g_measured.end()), "program");
        }
    } else {
        printf("\nnone measured\n");
    }
    for (const Entry &e : entries)
        for (const std::string &path : e.paths) {
            unlink(path.c_str());
            unlink(SpirvPath(path).c_str());
            unlink((SpirvPath(path) + ".opt").c_str());
        }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, pbuffer);
    eglTerminate(display);
    return ran ? 0 : 1;
}
