// An application of the display-less build that compiles shaders, written
// against the Khronos headers and linked with the drop-in libEGL.so.1 and
// libGLESv2.so.2 only: shaders with a syntax or a type error fail to
// compile with the compiler's message in their info log, and a vertex and
// fragment pair of each language version compiles and links, with its
// attributes and uniforms found by name. With a corpus directory, every
// shader of it named accept_* of language 1.00 to 3.10 compiles, each
// vertex shader links with a fragment shader that reads nothing and each
// compute shader links alone. Prints what it finds; exits non-zero when a
// check fails.
//
// usage: vexa_shader_client [-q] [CORPUS_DIR]   (-q: the checks' verdicts only)

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <GLES3/gl31.h>

#include "vexa_client_gl.h"

namespace {

// Set once by main from -q, before the checks run. It holds back the info logs and locations
// printed for reading; check still prints its verdicts.
bool quiet = false;
// Failed checks so far. main starts the shader checks only while it is still 0 after the EGL
// setup, and takes the exit code from it.
int failures = 0;

// Records a failure and returns, so the run goes on to the next check. A caller that cannot
// continue must test the condition again itself, as corpus does when the directory does not open.
void check(bool condition, const std::string &what)
{
    printf("%s: %s\n", condition ? "ok" : "FAILED", what.c_str());
    if (!condition)
        failures++;
}

// Hands the compile status back instead of checking it, since broken wants GL_FALSE where the
// others want GL_TRUE. The null length array makes GL read source up to its terminating NUL.
// Callers preset status to -1, so a query that writes nothing matches neither value. The caller
// deletes the shader.
GLuint compile(GLenum type, const char *source, GLint *status)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    glGetShaderiv(shader, GL_COMPILE_STATUS, status);
    return shader;
}

struct broken_shader {
    const char *what;
    GLenum type;
    const char *source;
    // The line the message must name, counted from 1 with any #version line included: "int n =
    // 0.5;" follows four lines, so it is 5.
    int line;
};

const broken_shader broken_shaders[] = {
    {"a syntax error", GL_VERTEX_SHADER, "attribute vec4 position;\nvoid main() {\n  gl_Position = position +;\n}\n",
     3},
    {"a type error", GL_FRAGMENT_SHADER,
     "#version 300 es\nprecision mediump float;\nout vec4 colour;\nvoid main() {\n  int n = 0.5;\n"
     "  colour = vec4(n);\n}\n",
     5},
};

// The front end's own message: "0:<line>: <code>: ...".
void broken(void)
{
    // Group 1 captures the line number; the code after it is one capital letter and four digits.
    const std::regex prefix("^0:([0-9]+): [A-Z][0-9]{4}: ");
    for (const broken_shader &b : broken_shaders) {
        GLint status = -1;
        GLuint shader = compile(b.type, b.source, &status);
        std::string log = vexa_client_shader_log(shader);
        if (!quiet)
            printf("%s: %s", b.what, log.c_str());
        check(status == GL_FALSE, std::string("a shader with ") + b.what + " does not compile");
        std::smatch m;
        // The match keeps iterators into log, so log must stay alive and unchanged while m is
        // read.
        bool found = std::regex_search(log, m, prefix);
        check(found, std::string("its info log begins with the compiler's message prefix"));
        // Testing found first matters: without a match m[1] is empty, and std::stoi would throw on
        // it.
        check(found && std::stoi(m[1]) == b.line, "the message names line " + std::to_string(b.line));
        check(log.find("not available") == std::string::npos, "the message is the front end's");
        glDeleteShader(shader);
    }
}

// One vertex and fragment pair with the names to look up after linking. The attribute and the
// uniform must both contribute to the vertex shader's outputs, because a linker may drop unused
// ones and their location is then -1.
struct program_case {
    const char *version;
    const char *vertex;
    const char *fragment;
    const char *attribute;
    // Its explicit location; -1 for any.
    int location;
    const char *uniform;
};

// Each entry uses its version's own way of passing values: attribute and varying without a
// #version line for 1.00, in and out for 3.00, and explicit layout locations for 3.10.
const program_case programs[] = {
    {"1.00",
     "attribute vec4 position;\nattribute vec2 uv;\nvarying vec2 v_uv;\nuniform mat4 mvp;\n"
     "void main() {\n  v_uv = uv;\n  gl_Position = mvp * position;\n}\n",
     "precision mediump float;\nvarying vec2 v_uv;\nuniform sampler2D picture;\n"
     "void main() {\n  gl_FragColor = texture2D(picture, v_uv);\n}\n",
     "uv", -1, "mvp"},
    {"3.00",
     "#version 300 es\nin vec4 position;\nout vec4 shade;\nuniform vec4 tint;\n"
     "void main() {\n  shade = position * tint;\n  gl_Position = position;\n}\n",
     "#version 300 es\nprecision mediump float;\nin vec4 shade;\nout vec4 colour;\n"
     "void main() {\n  colour = shade;\n}\n",
     "position", -1, "tint"},
    {"3.10",
     "#version 310 es\nlayout(location = 1) in vec3 normal;\nout vec3 lit;\nuniform float gain;\n"
     "void main() {\n  lit = normal * gain;\n  gl_Position = vec4(normal, 1.0);\n}\n",
     "#version 310 es\nprecision mediump float;\nin vec3 lit;\nlayout(location = 0) out vec4 colour;\n"
     "void main() {\n  colour = vec4(lit, 1.0);\n}\n",
     "normal", 1, "gain"},
};

// Goes through every step for each pair even after a failed one, so a shader that does not compile
// also shows up as a failed link and as missing locations.
void pairs(void)
{
    for (const program_case &p : programs) {
        const std::string version = std::string("GLSL ES ") + p.version;
        GLint vertex_status = -1, fragment_status = -1;
        GLuint vertex = compile(GL_VERTEX_SHADER, p.vertex, &vertex_status);
        GLuint fragment = compile(GL_FRAGMENT_SHADER, p.fragment, &fragment_status);
        check(vertex_status == GL_TRUE, version + " vertex shader compiles " + vexa_client_shader_log(vertex));
        check(fragment_status == GL_TRUE, version + " fragment shader compiles " + vexa_client_shader_log(fragment));
        GLuint program = glCreateProgram();
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glLinkProgram(program);
        GLint linked = -1;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        check(linked == GL_TRUE, version + " pair links " + vexa_client_program_log(program));
        // Both lookups need a linked program; on an unlinked one they return -1 and raise a GL
        // error, which the error check below then reports too.
        GLint attribute = glGetAttribLocation(program, p.attribute);
        GLint uniform = glGetUniformLocation(program, p.uniform);
        if (!quiet)
            printf("%s: attribute %s at %d, uniform %s at %d\n", version.c_str(), p.attribute, attribute, p.uniform,
                   uniform);
        check(attribute >= 0, version + " attribute \"" + p.attribute + "\" has a location");
        if (p.location >= 0)
            check(attribute == p.location, version + " attribute \"" + p.attribute + "\" is at its layout location");
        check(uniform >= 0, version + " uniform \"" + p.uniform + "\" has a location");
        // glGetError also returns errors raised earlier and not yet read, so one left behind by
        // broken would be reported here against the first pair.
        check(glGetError() == GL_NO_ERROR, version + ": no GL error");
        // Deleting the program first detaches both shaders, so the two deletions after it free
        // them at once.
        glDeleteProgram(program);
        glDeleteShader(vertex);
        glDeleteShader(fragment);
    }
}

// The "#version" line of a shader text, "" for 1.00.
std::string version_line(const std::string &text)
{
    const size_t at = text.find("#version");
    if (at == std::string::npos)
        return "";
    // For "#version 300 es" followed by a newline, the newline is found 15 characters on; those 15
    // are copied and a newline is added back. If the text ends without one, the huge count is cut
    // to the end of the text.
    return text.substr(at, text.find('\n', at) - at) + "\n";
}

// Links shader in a temporary program, with other attached as well unless it is 0. The log is
// copied out before the program is deleted, and both shaders remain the caller's to delete.
bool link_alone_or_with(GLuint shader, GLuint other, std::string *log)
{
    GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    if (other != 0)
        glAttachShader(program, other);
    glLinkProgram(program);
    GLint linked = -1;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    *log = vexa_client_program_log(program);
    glDeleteProgram(program);
    return linked == GL_TRUE;
}

void corpus(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    check(d != nullptr, "the corpus directory " + dir + " opens");
    if (d == nullptr)
        return;
    std::vector<std::string> names;
    for (dirent *e = readdir(d); e != nullptr; e = readdir(d))
        names.push_back(e->d_name);
    closedir(d);
    // readdir gives no particular order; sorting keeps the output the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        // The size test comes first so that size() - 5 cannot wrap around on a short name; it also
        // demands at least one character before the suffix.
        const bool vertex = name.size() > 5 && name.compare(name.size() - 5, 5, ".vert") == 0;
        const bool fragment = name.size() > 5 && name.compare(name.size() - 5, 5, ".frag") == 0;
        const bool compute = name.size() > 5 && name.compare(name.size() - 5, 5, ".comp") == 0;
        // rfind with position 0 can match only at the start, which makes it a prefix test. The
        // entries "." and ".." drop out here too.
        if (name.rfind("accept_", 0) != 0 || !(vertex || fragment || compute))
            continue;
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        const std::string version = version_line(source);
        // The context is OpenGL ES 3.1.
        if (version.find("320") != std::string::npos)
            continue;
        GLint status = -1;
        // The filter above let through only the three suffixes, so what is neither vertex nor
        // fragment is compute.
        GLuint shader = compile(vertex     ? GL_VERTEX_SHADER
                                : fragment ? GL_FRAGMENT_SHADER
                                           : GL_COMPUTE_SHADER,
                                source.c_str(), &status);
        check(status == GL_TRUE, name + " compiles " + vexa_client_shader_log(shader));
        std::string log;
        // A compute shader cannot share a program with other stages, so it links alone. Fragment
        // shaders of the corpus are compiled but not linked.
        if (compute) {
            check(link_alone_or_with(shader, 0, &log), name + " links alone " + log);
        } else if (vertex && status == GL_TRUE) {
            // The vertex shader's own #version line is reused because both stages of a program
            // must be of the same language version. Without that line the language is 1.00, which
            // writes gl_FragColor; otherwise an output is declared. No input is declared, so
            // whatever the vertex shader outputs is left unread.
            const std::string quiet_fragment =
                version + "precision mediump float;\n" +
                (version.empty() ? "void main() { gl_FragColor = vec4(1.0); }\n"
                                 : "out vec4 colour;\nvoid main() { colour = vec4(1.0); }\n");
            GLint fragment_status = -1;
            // fragment_status needs no check of its own: a fragment shader that failed to compile
            // makes the link fail.
            GLuint other = compile(GL_FRAGMENT_SHADER, quiet_fragment.c_str(), &fragment_status);
            check(link_alone_or_with(shader, other, &log), name + " links with a fragment shader " + log);
            glDeleteShader(other);
        }
        check(glGetError() == GL_NO_ERROR, name + ": no GL error");
        glDeleteShader(shader);
    }
}

} // namespace

int main(int argc, char **argv)
{
    int arg = 1;
    // -q counts only as the first argument; the directory is then argv[2], and argv[1] otherwise.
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
    // Nothing is drawn, so the size hardly matters; the pbuffer is there to make the context
    // current.
    const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    EGLSurface pbuffer = eglCreatePbufferSurface(display, config, size);
    const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
    // eglCreateContext makes a context for the API bound at that moment, so this comes first.
    eglBindAPI(EGL_OPENGL_ES_API);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    check(context != EGL_NO_CONTEXT, "an OpenGL ES 3.1 context");
    check(eglMakeCurrent(display, pbuffer, pbuffer, context) == EGL_TRUE, "eglMakeCurrent on a pbuffer");
    // GL calls need a current context. If any setup step failed the shader checks are skipped, and
    // the exit code still reports the failure.
    if (failures == 0) {
        broken();
        pairs();
        if (corpus_dir != nullptr)
            corpus(corpus_dir);
    }
    // Released first, because EGL puts off destroying a context or surface that is still current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, pbuffer);
    eglTerminate(display);
    printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
    return failures == 0 ? 0 : 1;
}
