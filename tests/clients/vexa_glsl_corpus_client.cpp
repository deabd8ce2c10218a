// An application of the display-less build, linked with the drop-in
// libEGL.so.1 and libGLESv2.so.2 only, that compiles and links a handful of
// the generated GLSL ES corpus's programs (tests/compiler/interface/
// ccomp_glsl_generator.h) through glCompileShader and glLinkProgram, of
// the share of the corpus its test compiles for the driver's default GPU
// (Gx06.r1p0, the one the drop-ins compile for): some of those the
// corpus's list says do not link yet, the others spread over the corpus's
// families, stages and versions, up to the GLSL ES version the context
// advertises (an OpenGL ES 3.2 context when EGL makes one, 3.20 programs
// then among them, one of each family that has them). A program the list has fails, at the link or (a compute shader,
// whose code is made at its compile) at the compile, with the listed
// reason a whole line of the log (the last character of a back-end line
// was once lost); one it does not have links or fails with the compiler's
// message (the drop-ins compile with the driver's own options and
// variants); and nothing reaches the application's error stream ("LLVM
// ERROR" lines once did). Prints what it
// finds; exits non-zero when a check fails.
//
// usage: vexa_glsl_corpus_client LIST   (ccomp_glsl_corpus_failures.txt)

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <GLES3/gl31.h>

#include "vexa_client_gl.h"

#include "tests/compiler/interface/ccomp_glsl_corpus_list.h"
#include "tests/compiler/interface/ccomp_glsl_generator.h"

namespace {

int failures = 0;

void check(bool condition, const std::string &what)
{
    printf("%s: %s\n", condition ? "ok" : "FAILED", what.c_str());
    if (!condition)
        failures++;
}

// While it lives, the process's error stream goes to a temporary file,
// whose text the destructor hands over.
class ErrorStream {
  public:
    explicit ErrorStream(std::string *text) : text_(text)
    {
        fflush(stderr);
        file_ = tmpfile();
        saved_ = file_ != nullptr ? dup(STDERR_FILENO) : -1;
        if (saved_ >= 0)
            dup2(fileno(file_), STDERR_FILENO);
    }
    ~ErrorStream()
    {
        if (saved_ >= 0) {
            fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            rewind(file_);
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, file_)) != 0;)
                text_->append(buffer, n);
        }
        if (file_ != nullptr)
            fclose(file_);
    }
    ErrorStream(const ErrorStream &) = delete;
    ErrorStream &operator=(const ErrorStream &) = delete;

  private:
    std::string *text_;
    FILE *file_ = nullptr;
    int saved_ = -1;
};

GLenum gl_stage(ccomp_glsl::Stage stage)
{
    return stage == ccomp_glsl::kVertex     ? GL_VERTEX_SHADER
           : stage == ccomp_glsl::kFragment ? GL_FRAGMENT_SHADER
                                            : GL_COMPUTE_SHADER;
}

// The driver's default GPU among the corpus's. It is the only model the
// drop-ins compile for: the GLES program compile asks the compiler for GPU
// id 0 (its default, 0x120100), and a base context opens only a device of
// the model the driver was built for, so neither a setting nor another
// device points them at another model.
const size_t kDriverGpu = 5;

GLuint compile(GLenum type, const std::string &text, bool *compiled, std::string *logs)
{
    GLuint shader = glCreateShader(type);
    const char *source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    *compiled = *compiled && status == GL_TRUE;
    *logs += vexa_client_shader_log(shader);
    return shader;
}

// Whether a line of the text, as the list gives it, is the reason.
bool holds_line(const std::string &text, const std::string &reason)
{
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        if (ccomp_glsl::reason_of(text.substr(at, end == std::string::npos ? std::string::npos : end - at)) == reason)
            return true;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return false;
}

void link_one(const ccomp_glsl::Program &p, const ccomp_glsl::Listed &listed)
{
    std::string stream, logs;
    bool compiled = true;
    GLint linked = GL_FALSE;
    {
        ErrorStream capture(&stream);
        GLuint shader = compile(gl_stage(p.stage), p.shader, &compiled, &logs);
        GLuint partner = 0;
        if (!p.partner.empty())
            partner = compile(p.stage == ccomp_glsl::kVertex ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, p.partner,
                              &compiled, &logs);
        GLuint program = glCreateProgram();
        glAttachShader(program, shader);
        if (partner != 0)
            glAttachShader(program, partner);
        glLinkProgram(program);
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        logs += vexa_client_program_log(program);
        check(glGetError() == GL_NO_ERROR, p.name + ": no GL error");
        glDeleteProgram(program);
        glDeleteShader(shader);
        if (partner != 0)
            glDeleteShader(partner);
    }
    check(stream.empty(), p.name + ": nothing on the error stream " + stream);
    const auto entry = listed.find(p.name + " " + ccomp_glsl::kCorpusGpus[kDriverGpu].name);
    // Only a refusal at selection stays the same under the driver's own
    // options; a clause stage's may come or go with them.
    if (entry == listed.end() || entry->second.find("Cannot select") == std::string::npos) {
        // The drop-ins compile with the driver's own options and variants,
        // which the corpus test's plain compiles do not take: a program
        // may link here or fail, but a failure gives the compiler's
        // message.
        static const std::regex message("(^|\n)[0-9]+:[0-9]+: [A-Z][0-9]{4}: [^\n]*[^ \n]");
        if (compiled && linked == GL_TRUE)
            printf("%s links\n", p.name.c_str());
        else
            check(std::regex_search(logs, message), p.name + " fails with the compiler's message: " + logs);
        return;
    }
    check(!compiled || linked != GL_TRUE, p.name + " fails, as listed: " + entry->second);
    check(holds_line(logs, entry->second), p.name + ": its logs hold the listed reason whole: " + logs);
}

// The version a GL_SHADING_LANGUAGE_VERSION text names ("OpenGL ES GLSL
// ES 3.20 ..." gives 320), 0 for another text.
int glsl_version_of(const GLubyte *text)
{
    static const std::regex form("^OpenGL ES GLSL ES ([0-9])\\.([0-9]{2})( .*)?$");
    std::smatch m;
    const std::string s = text != nullptr ? reinterpret_cast<const char *>(text) : "";
    if (!std::regex_match(s, m, form))
        return 0;
    return std::stoi(m[1]) * 100 + std::stoi(m[2]);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: vexa_glsl_corpus_client LIST\n");
        return 2;
    }
    const ccomp_glsl::Listed listed = ccomp_glsl::read_list(argv[1]);
    const std::vector<ccomp_glsl::Program> all = ccomp_glsl::generate();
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
    EGLContext context = EGL_NO_CONTEXT;
    EGLint minor = 2;
    for (; minor >= 1; minor--) {
        const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, minor, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
        if (context != EGL_NO_CONTEXT)
            break;
    }
    check(context != EGL_NO_CONTEXT, "an OpenGL ES 3.2 or 3.1 context");
    check(eglMakeCurrent(display, pbuffer, pbuffer, context) == EGL_TRUE, "eglMakeCurrent on a pbuffer");
    // The versions both the context and its compiler take.
    const int top = std::min(300 + 10 * minor, glsl_version_of(glGetString(GL_SHADING_LANGUAGE_VERSION)));
    check(top >= 310, "the context takes GLSL ES 3.10 at least (" + std::to_string(top) + ")");
    printf("OpenGL ES 3.%d context, GLSL ES programs up to %d\n", minor, top);

    std::vector<const ccomp_glsl::Program *> programs;
    // The first program the list has of each family (four at most),
    // twelve spread over the corpus, of the versions the context takes,
    // and the first 3.20 program of each family when it takes them. The
    // listed ones are those refused at selection, which the driver's own
    // compile options (its pilot variants among them) do not change,
    // unlike the clause stages' refusals.
    std::set<std::string> listed_names, families;
    for (const auto &entry : listed)
        if (entry.second.find("Cannot select") != std::string::npos)
            listed_names.insert(entry.first.substr(0, entry.first.find(' ')));
    for (const ccomp_glsl::Program &p : all)
        if (families.size() < 4 && p.version <= top && ccomp_glsl::share_of(p.name) == kDriverGpu &&
            listed_names.count(p.name) != 0 && families.insert(p.family).second)
            programs.push_back(&p);
    for (size_t i = 0; i < all.size(); i += all.size() / 12 + 1)
        for (size_t k = i; k < all.size(); k++)
            if (all[k].version <= top && ccomp_glsl::share_of(all[k].name) == kDriverGpu) {
                programs.push_back(&all[k]);
                break;
            }

    std::set<std::string> latest;
    for (const ccomp_glsl::Program &p : all)
        if (p.version == 320 && p.version <= top && ccomp_glsl::share_of(p.name) == kDriverGpu &&
            latest.insert(p.family).second)
            programs.push_back(&p);
    check(top < 320 || !latest.empty(), "3.20 programs picked from the corpus");

    check(programs.size() >= 12, "programs picked from the corpus");
    if (failures == 0)
        for (const ccomp_glsl::Program *p : programs)
            link_one(*p, listed);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, pbuffer);
    eglTerminate(display);
    printf("%s\n", failures == 0 ? "all checks passed" : "some checks FAILED");
    return failures == 0 ? 0 : 1;
}
