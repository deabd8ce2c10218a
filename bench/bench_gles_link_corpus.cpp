// Whole programs through the GLES entry points: for each vertex and fragment
// pair of a generated set (built-in functions at float, vec2, vec3 and vec4),
// glCompileShader of both, glLinkProgram and glGetProgramBinary, through the
// drop-in libEGL and libGLESv2 on a pbuffer context. The peer is
// `glslangValidator -V` then `spirv-opt -O` on each stage of the same pair
// (Vulkan has no program link: a pair is two SPIR-V modules), each tool
// timed as a whole process by the monotonic clock, nothing subtracted. Only
// pairs both sides take are timed; one iteration runs the whole set, so a
// repetition of ours and the peer's ran close together, and the ratio is
// the median of the per-repetition ratios.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <GLES3/gl31.h>

#include "bench/vexa_bench_glslang.h"
#include "bench/vexa_bench_report.h"
#include "bench/vexa_bench_spawn.h"

namespace {

struct Pair {
    std::string name;
    std::string vertex;
    std::string fragment;
    std::string vertex_path;
    std::string fragment_path;
};

// The expression of `type` made of the four floats of `v`.
std::string FromVec4(const std::string &type, const std::string &v)
{
    if (type == "float")
        return v + ".x";
    if (type == "vec4")
        return v;
    return type + "(" + v + ")";
}

// `e` of `type` widened to a vec4.
std::string ToVec4(const std::string &type, const std::string &e)
{
    if (type == "float")
        return "vec4(" + e + ")";
    if (type == "vec2")
        return "vec4(" + e + ", 0.0, 1.0)";
    if (type == "vec3")
        return "vec4(" + e + ", 1.0)";
    return e;
}

// Every built-in here takes and gives its argument's type; %s is the
// argument, %t its type.
struct Builtin {
    const char *name;
    const char *call;
};

std::string Call(const Builtin &b, const std::string &type, const std::string &arg)
{
    std::string out;
    for (const char *c = b.call; *c != 0; c++) {
        if (c[0] == '%' && c[1] == 's') {
            out += arg;
            c++;
        } else if (c[0] == '%' && c[1] == 't') {
            out += type;
            c++;
        } else {
            out += *c;
        }
    }
    return out;
}

std::vector<Pair> Pairs()
{
    static const Builtin builtins[] = {
        {"abs", "abs(%s)"},
        {"sin_cos", "sin(%s) * cos(%s)"},
        {"exp2_log2", "exp2(%s) + log2(abs(%s) + %t(1.0))"},
        {"sqrt", "inversesqrt(abs(%s) + %t(0.5)) + sqrt(abs(%s))"},
        {"floor_fract", "floor(%s) + fract(%s)"},
        {"clamp", "clamp(%s, %t(-0.5), %t(0.5))"},
        {"mix_step", "mix(%s, %t(1.0) - %s, step(%t(0.25), %s))"},
        {"min_max", "max(min(%s, %t(0.75)), %t(-0.75))"},
        {"smoothstep", "smoothstep(%t(0.0), %t(1.0), %s)"},
        {"pow_mod", "pow(abs(%s) + %t(1.0), %t(1.5)) + mod(%s, %t(0.3))"},
        {"normalize", "normalize(%s + %t(1.0)) * length(%s)"},
    };
    static const char *const types[] = {"float", "vec2", "vec3", "vec4"};
    std::vector<Pair> pairs;
    for (const Builtin &b : builtins)
        for (const char *type : types) {
            Pair p;
            p.name = std::string(b.name) + "_" + type;
            p.vertex = "#version 310 es\nlayout(location = 0) in vec4 a_position;\n"
                       "layout(location = 0) out highp " +
                       std::string(type) + " v_value;\nvoid main()\n{\n    " + type +
                       " x = " + FromVec4(type, "a_position") + ";\n    v_value = " + Call(b, type, "x") +
                       ";\n    gl_Position = a_position;\n}\n";
            p.fragment = "#version 310 es\nprecision highp float;\nlayout(location = 0) in " + std::string(type) +
                         " v_value;\nlayout(location = 0) out vec4 colour;\nvoid main()\n{\n    colour = " +
                         ToVec4(type, Call(b, type, "v_value")) + ";\n}\n";
            pairs.push_back(p);
        }
    return pairs;
}

GLuint CompileStage(GLenum type, const std::string &text)
{
    const GLuint shader = glCreateShader(type);
    const char *source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return shader;
    glDeleteShader(shader);
    return 0;
}

// Compiles and links one pair and reads its program binary back; the empty
// string when it all succeeds, else which step failed.
std::string BuildProgram(const Pair &p, std::vector<uint8_t> *binary)
{
    const GLuint vertex = CompileStage(GL_VERTEX_SHADER, p.vertex);
    const GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, p.fragment);
    std::string why;
    if (vertex == 0 || fragment == 0)
        why = vertex == 0 ? "the vertex shader does not compile" : "the fragment shader does not compile";
    const GLuint program = glCreateProgram();
    if (why.empty()) {
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint linked = 0, length = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
        if (linked != GL_TRUE) {
            char log[1024] = "";
            glGetProgramInfoLog(program, GLsizei(sizeof log), nullptr, log);
            const std::string text = log;
            why = "the program does not link: " + text.substr(0, text.find('\n'));
        } else if (length <= 0)
            why = "the program has no binary";
        else {
            binary->resize(size_t(length));
            GLsizei written = 0;
            GLenum format = 0;
            glGetProgramBinary(program, length, &written, &format, binary->data());
            if (written <= 0 || glGetError() != GL_NO_ERROR)
                why = "glGetProgramBinary fails";
        }
    }
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return why;
}

std::string SpirvPath(const std::string &path)
{
    return path + ".spv";
}

std::vector<vexa_bench::Command> PeerChain(const Pair &p)
{
    std::vector<vexa_bench::Command> chain;
    for (const std::string *path : {&p.vertex_path, &p.fragment_path}) {
        const std::string spv = SpirvPath(*path);
        chain.push_back({"glslangValidator", "-V", "--target-env", "vulkan1.0", "-o", spv, *path});
        chain.push_back({"spirv-opt", "-O", "--target-env=vulkan1.0", spv, "-o", spv + ".opt"});
    }
    return chain;
}

void BM_Ours(benchmark::State &state, const std::vector<const Pair *> *pairs)
{
    std::vector<uint8_t> binary;
    for (auto _ : state)
        for (const Pair *p : *pairs)
            if (!BuildProgram(*p, &binary).empty()) {
                state.SkipWithError("a program fails to build");
                return;
            }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pairs->size()));
}

void BM_Peer(benchmark::State &state, const std::vector<std::vector<vexa_bench::Command>> *chains)
{
    for (auto _ : state) {
        int64_t ns = 0;
        for (const auto &chain : *chains) {
            const int64_t one = vexa_bench::time_commands(chain);
            if (one < 0) {
                state.SkipWithError("the peer refuses a pair");
                return;
            }
            ns += one;
        }
        state.SetIterationTime(double(ns) / 1e9);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(chains->size()));
}

} // namespace

int main(int argc, char **argv)
{
    // The kernel gate's stand-in unless told otherwise: there is no GPU here.
    setenv("VEXA_KGATE_STANDIN", "1", 0);
    setenv("VEXA_KGATE_STANDIN_QUIET", "1", 0);
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE ||
        eglChooseConfig(display, wanted, &config, 1, &count) != EGL_TRUE || count != 1) {
        fprintf(stderr, "no EGL display with an OpenGL ES 3 pbuffer configuration\n");
        return 1;
    }
    EGLSurface pbuffer = eglCreatePbufferSurface(display, config, size);
    eglBindAPI(EGL_OPENGL_ES_API);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    if (context == EGL_NO_CONTEXT || eglMakeCurrent(display, pbuffer, pbuffer, context) != EGL_TRUE) {
        fprintf(stderr, "no current OpenGL ES 3.1 context\n");
        return 1;
    }

    static std::vector<Pair> pairs = Pairs();
    const bool have_peer = vexa_bench::have_program("glslangValidator") && vexa_bench::have_program("spirv-opt");
    static std::vector<const Pair *> measured;
    static std::vector<std::vector<vexa_bench::Command>> chains;
    size_t ours_refused = 0, peer_refused = 0;
    std::vector<uint8_t> binary;
    for (Pair &p : pairs) {
        p.vertex_path = vexa_bench::write_temp_shader(p.vertex, "/tmp/vexa_bench_linkXXXXXX.vert");
        p.fragment_path = vexa_bench::write_temp_shader(p.fragment, "/tmp/vexa_bench_linkXXXXXX.frag");
        const std::string why = BuildProgram(p, &binary);
        const bool peer_takes = have_peer && vexa_bench::time_commands(PeerChain(p)) >= 0;
        if (!why.empty()) {
            ours_refused++;
            printf("ours refuses %s: %s\n", p.name.c_str(), why.c_str());
        }
        if (!peer_takes) {
            peer_refused++;
            printf("the peer refuses %s\n", p.name.c_str());
        }
        if (why.empty() && peer_takes) {
            measured.push_back(&p);
            chains.push_back(PeerChain(p));
        }
    }
    bool ran = true;
    if (!measured.empty()) {
        benchmark::RegisterBenchmark("ours/programs", BM_Ours, &measured)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("peer/programs", BM_Peer, &chains)->Unit(benchmark::kMillisecond)->UseManualTime();
        vexa_bench::RecordingReporter reporter;
        ran = vexa_bench::run_all(&argc, argv, reporter);
        if (ran) {
            const double ours = reporter.real_time("ours/programs/real_time");
            const double peer = reporter.real_time("peer/programs/manual_time");
            printf("\n%zu pairs: %zu refused by ours, %zu by the peer, %zu measured on both sides\n", pairs.size(),
                   ours_refused, peer_refused, measured.size());
            const double ratio = reporter.real_time_ratio("ours/programs/real_time", "peer/programs/manual_time");
            if (ratio > 0)
                printf("project time / peer time over %zu programs: %.3f (%.2f ms against %.2f ms a program, median "
                       "of %zu)\n",
                       measured.size(), ratio, ours / 1e6 / double(measured.size()),
                       peer / 1e6 / double(measured.size()), reporter.repetitions("ours/programs/real_time"));
        }
    } else {
        printf("\n%zu pairs: %zu refused by ours, %zu by the peer: none measured%s\n", pairs.size(), ours_refused,
               peer_refused, have_peer ? "" : " (glslangValidator or spirv-opt missing)");
    }
    for (const Pair &p : pairs)
        for (const std::string *path : {&p.vertex_path, &p.fragment_path}) {
            unlink(path->c_str());
            unlink(SpirvPath(*path).c_str());
            unlink((SpirvPath(*path) + ".opt").c_str());
        }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, pbuffer);
    eglTerminate(display);
    return ran ? 0 : 1;
}
