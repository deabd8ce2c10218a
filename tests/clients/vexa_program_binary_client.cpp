// An application of the display-less build that caches its programs as
// program binaries, written against the Khronos headers and linked with the
// drop-in libEGL.so.1 and libGLESv2.so.2 only. Every program it links is
// saved with glGetProgramBinary, loaded into a new program object with
// glProgramBinary, and must link from it and give back the very same bytes.
// The programs: a few an application typically caches (a vertex and
// fragment pair with an attribute binding, transform feedback outputs, a
// compute shader with a storage buffer and an atomic counter), and, with a
// corpus directory, every shader of it named accept_*: alone in a separable
// program, and a vertex or fragment shader also linked with a fragment or
// vertex shader of its language that reads and writes nothing more. The
// context is OpenGL ES 3.2 when one can be had (tessellation and geometry
// shaders then take part), else 3.1. Prints what it finds; exits non-zero
// when a check fails.
//
// usage: vexa_program_binary_client [-q] [CORPUS_DIR]   (-q: failures only)

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <GLES3/gl32.h>

#include "vexa_client_gl.h"

namespace {

bool quiet = false;
int failures = 0;
int reloaded = 0;

void check(bool condition, const std::string &what)
{
    if (!condition || !quiet)
        printf("%s: %s\n", condition ? "ok" : "FAILED", what.c_str());
    if (!condition)
        failures++;
}

GLint program_int(GLuint program, GLenum pname)
{
    GLint value = -1;
    glGetProgramiv(program, pname, &value);
    return value;
}

GLuint compile(GLenum type, const std::string &source, std::string *log)
{
    GLuint shader = glCreateShader(type);
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    *log = vexa_client_shader_log(shader);
    if (status == GL_TRUE)
        return shader;
    glDeleteShader(shader);
    return 0;
}

// The program's binary as glGetProgramBinary hands it out; empty on any
// failure, which the caller reports.
std::vector<unsigned char> binary_of(GLuint program, GLenum *format)
{
    const GLint length = program_int(program, GL_PROGRAM_BINARY_LENGTH);
    if (length <= 0)
        return {};
    std::vector<unsigned char> bytes(size_t(length), 0);
    GLsizei written = -1;
    glGetProgramBinary(program, length, &written, format, bytes.data());
    if (glGetError() != GL_NO_ERROR || written != length)
        return {};
    return bytes;
}

// Saves a linked program's binary, loads it into a new program object of
// the same separable flag and checks that it links and gives back the same
// bytes, and that the attribute bindings and uniforms came with it.
void reload(GLuint program, const std::string &what, const char *attribute = nullptr)
{
    GLenum format = 0;
    const std::vector<unsigned char> saved = binary_of(program, &format);
    check(!saved.empty() && format != 0, what + ": glGetProgramBinary hands out a binary");
    if (saved.empty())
        return;
    GLuint copy = glCreateProgram();
    glProgramParameteri(copy, GL_PROGRAM_SEPARABLE, program_int(program, GL_PROGRAM_SEPARABLE));
    glProgramBinary(copy, format, saved.data(), GLsizei(saved.size()));
    check(glGetError() == GL_NO_ERROR, what + ": glProgramBinary raises no error");
    const bool linked = program_int(copy, GL_LINK_STATUS) == GL_TRUE;
    check(linked, what + ": links from its own binary " + vexa_client_program_log(copy));
    if (linked) {
        GLenum again_format = 0;
        const std::vector<unsigned char> again = binary_of(copy, &again_format);
        check(again == saved && again_format == format,
              what + ": the reloaded program's binary is the saved one, byte for byte");
        check(program_int(copy, GL_ACTIVE_UNIFORMS) == program_int(program, GL_ACTIVE_UNIFORMS),
              what + ": the reloaded program has the saved one's uniforms");
        if (attribute != nullptr)
            check(glGetAttribLocation(copy, attribute) == glGetAttribLocation(program, attribute),
                  what + ": attribute \"" + attribute + "\" keeps its location");
        reloaded++;
    }
    glDeleteProgram(copy);
}

// Links the shaders into a program (separable or not); 0 when that fails.
GLuint link(const std::vector<GLuint> &shaders, bool separable, std::string *log,
            const std::vector<const char *> &varyings = {})
{
    GLuint program = glCreateProgram();
    if (separable)
        glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    for (GLuint shader : shaders)
        glAttachShader(program, shader);
    if (!varyings.empty())
        glTransformFeedbackVaryings(program, GLsizei(varyings.size()), varyings.data(), GL_INTERLEAVED_ATTRIBS);
    glBindAttribLocation(program, 5, "position");
    glLinkProgram(program);
    *log = vexa_client_program_log(program);
    if (program_int(program, GL_LINK_STATUS) == GL_TRUE)
        return program;
    glDeleteProgram(program);
    return 0;
}

struct cached_program {
    const char *what;
    const char *vertex;
    const char *fragment;
    const char *compute;
    std::vector<const char *> varyings;
};

const cached_program cached_programs[] = {
    {"a plain position",
     "void main() { gl_Position = vec4(0.0); }\n",
     "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n",
     nullptr,
     {}},
    {"a textured pair with a bound attribute",
     "attribute vec4 position;\nattribute vec2 uv;\nvarying vec2 v_uv;\nuniform mat4 mvp;\n"
     "void main() {\n  v_uv = uv;\n  gl_PointSize = 2.0;\n  gl_Position = mvp * position;\n}\n",
     "precision mediump float;\nvarying vec2 v_uv;\nuniform sampler2D picture;\n"
     "void main() {\n  gl_FragColor = texture2D(picture, v_uv);\n}\n",
     nullptr,
     {}},
    {"transform feedback outputs",
     "#version 300 es\nin vec4 position;\nout vec4 shade;\nflat out ivec2 cell;\nout mat2 turn;\n"
     "void main() {\n  shade = position;\n  cell = ivec2(position.xy);\n  turn = mat2(position);\n"
     "  gl_Position = position;\n}\n",
     "#version 300 es\nprecision mediump float;\nin vec4 shade;\nflat in ivec2 cell;\nin mat2 turn;\n"
     "out vec4 colour;\nvoid main() {\n  colour = shade + vec4(cell, turn[0]);\n}\n",
     nullptr,
     {"shade", "gl_Position"}},
    {"a compute shader with a buffer and an atomic counter",
     nullptr,
     nullptr,
     "#version 310 es\nlayout(local_size_x = 4) in;\nlayout(std430, binding = 0) buffer Data { uint values[]; };\n"
     "layout(binding = 0) uniform atomic_uint counter;\n"
     "void main() {\n  values[gl_LocalInvocationIndex] = atomicCounterIncrement(counter);\n}\n",
     {}},
};

void cached(void)
{
    for (const cached_program &p : cached_programs) {
        std::string log;
        std::vector<GLuint> shaders;
        bool compiled = true;
        const std::pair<GLenum, const char *> sources[] = {
            {GL_VERTEX_SHADER, p.vertex}, {GL_FRAGMENT_SHADER, p.fragment}, {GL_COMPUTE_SHADER, p.compute}};
        for (const auto &source : sources) {
            if (source.second == nullptr)
                continue;
            GLuint shader = compile(source.first, source.second, &log);
            check(shader != 0, std::string(p.what) + ": compiles " + log);
            compiled = compiled && shader != 0;
            shaders.push_back(shader);
        }
        GLuint program = compiled ? link(shaders, false, &log, p.varyings) : 0;
        check(program != 0, std::string(p.what) + ": links " + log);
        if (program != 0)
            reload(program, p.what, p.vertex != nullptr ? "position" : nullptr);
        glDeleteProgram(program);
        for (GLuint shader : shaders)
            glDeleteShader(shader);
    }
}

// The "#version" line of a shader text, "" for 1.00.
std::string version_line(const std::string &text)
{
    const size_t at = text.find("#version");
    if (at == std::string::npos)
        return "";
    return text.substr(at, text.find('\n', at) - at) + "\n";
}

// A shader of the other stage of a vertex and fragment pair, in the given
// language, that adds nothing to the pair's interface.
std::string partner_of(GLenum type, const std::string &version)
{
    if (type == GL_VERTEX_SHADER)
        return version + "precision mediump float;\n" +
               (version.empty() ? "void main() { gl_FragColor = vec4(1.0); }\n"
                                : "out vec4 colour;\nvoid main() { colour = vec4(1.0); }\n");
    return version + "void main() { gl_Position = vec4(0.0); }\n";
}

void corpus(const std::string &dir, bool gles32)
{
    DIR *d = opendir(dir.c_str());
    check(d != nullptr, "the corpus directory " + dir + " opens");
    if (d == nullptr)
        return;
    std::vector<std::string> names;
    for (dirent *e = readdir(d); e != nullptr; e = readdir(d))
        names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    const std::map<std::string, GLenum> stages = {
        {".vert", GL_VERTEX_SHADER},   {".frag", GL_FRAGMENT_SHADER},     {".comp", GL_COMPUTE_SHADER},
        {".geom", GL_GEOMETRY_SHADER}, {".tesc", GL_TESS_CONTROL_SHADER}, {".tese", GL_TESS_EVALUATION_SHADER}};
    for (const std::string &name : names) {
        const size_t dot = name.rfind('.');
        const auto stage = dot != std::string::npos ? stages.find(name.substr(dot)) : stages.end();
        if (name.rfind("accept_", 0) != 0 || stage == stages.end())
            continue;
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        const std::string version = version_line(source);
        if (!gles32 && version.find("320") != std::string::npos)
            continue;
        std::string log;
        GLuint shader = compile(stage->second, source, &log);
        check(shader != 0, name + " compiles " + log);
        if (shader == 0)
            continue;
        int linked = 0;
        GLuint alone = link({shader}, true, &log);
        if (alone != 0) {
            reload(alone, name + " (separable, alone)");
            glDeleteProgram(alone);
            linked++;
        }
        if (stage->second == GL_VERTEX_SHADER || stage->second == GL_FRAGMENT_SHADER) {
            GLuint other = compile(stage->second == GL_VERTEX_SHADER ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER,
                                   partner_of(stage->second, version), &log);
            check(other != 0, name + ": its partner shader compiles " + log);
            GLuint pair = other != 0 ? link({shader, other}, false, &log) : 0;
            if (pair != 0) {
                reload(pair, name + " (with a partner)", "position");
                glDeleteProgram(pair);
                linked++;
            }
            glDeleteShader(other);
        }
        // What the shader client links must link here too: every vertex
        // shader with its partner and every compute shader alone.
        if (stage->second == GL_VERTEX_SHADER || stage->second == GL_COMPUTE_SHADER)
            check(linked != 0, name + " links " + log);
        check(glGetError() == GL_NO_ERROR, name + ": no GL error");
        glDeleteShader(shader);
    }
}

} // namespace

int main(int argc, char **argv)
{
    int arg = 1;
    quiet = argc > arg && strcmp(argv[arg], "-q") == 0;
    if (quiet)
        arg++;
    const char *corpus_dir = argc > arg ? argv[arg] : nullptr;
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    check(eglInitialize(display, nullptr, nullptr) == EGL_TRUE, "eglInitialize");
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    check(eglChooseConfig(display, wanted, &config, 1, &count) == EGL_TRUE && count == 1,
          "a pbuffer configuration for OpenGL ES 3");
    const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    EGLSurface pbuffer = eglCreatePbufferSurface(display, config, size);
    eglBindAPI(EGL_OPENGL_ES_API);
    bool gles32 = true;
    const EGLint version32[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version32);
    if (context == EGL_NO_CONTEXT) {
        gles32 = false;
        const EGLint version31[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, version31);
    }
    check(context != EGL_NO_CONTEXT, std::string("an OpenGL ES ") + (gles32 ? "3.2" : "3.1") + " context");
    check(eglMakeCurrent(display, pbuffer, pbuffer, context) == EGL_TRUE, "eglMakeCurrent on a pbuffer");
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    check(formats >= 1, "the context offers a program binary format");
    if (failures == 0) {
        cached();
        if (corpus_dir != nullptr)
            corpus(corpus_dir, gles32);
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, pbuffer);
    eglTerminate(display);
    printf("%d programs reloaded from their own binaries\n", reloaded);
    printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
    return failures == 0 ? 0 : 1;
}
