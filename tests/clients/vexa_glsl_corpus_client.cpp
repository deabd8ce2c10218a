// An application of the display-less build, linked with the drop-in
// libEGL.so.1 and libGLESv2.so.2 only, that compiles and links a handful of
// the generated GLSL ES corpus's programs (tests/compiler/interface/
// ccomp_glsl_generator.h) through glCompileShader and glLinkProgram: some
// of those the corpus's list says do not link yet, the others spread over
// the corpus's families, stages and versions up to 3.10 (the context is
// OpenGL ES 3.1). Each shader compiles; a program either links or fails
// with a program log whose compiler line is one the list gives for the
// program, whole (the last character of a back-end line was once lost),
// and nothing reaches the application's error stream ("LLVM ERROR" lines
// once did). Prints what it finds; exits non-zero when a check fails.
//
// usage: vexa_glsl_corpus_client LIST   (ccomp_glsl_corpus_failures.txt)

#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <GLES3/gl31.h>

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

std::string program_log(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> text(size_t(length > 0 ? length : 1), '\0');
    glGetProgramInfoLog(program, GLsizei(text.size()), nullptr, text.data());
    return text.data();
}

std::string shader_log(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> text(size_t(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, GLsizei(text.size()), nullptr, text.data());
    return text.data();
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

GLuint compile(GLenum type, const std::string &text, const std::string &what)
{
    GLuint shader = glCreateShader(type);
    const char *source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    check(status == GL_TRUE, what + " compiles " + shader_log(shader));
    return shader;
}

// The reasons the list gives for the program, on any GPU.
std::set<std::string> listed_reasons(const ccomp_glsl::Listed &listed, const std::string &name)
{
    std::set<std::string> reasons;
    for (auto at = listed.lower_bound(name + " "); at != listed.end() && at->first.rfind(name + " ", 0) == 0; ++at)
        reasons.insert(at->second);
    return reasons;
}

void link_one(const ccomp_glsl::Program &p, const ccomp_glsl::Listed &listed)
{
    std::string stream;
    GLint linked = GL_FALSE;
    std::string log;
    {
        ErrorStream capture(&stream);
        GLuint shader = compile(gl_stage(p.stage), p.shader, p.name);
        GLuint partner = 0;
        if (!p.partner.empty())
            partner = compile(p.stage == ccomp_glsl::kVertex ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, p.partner,
                              p.name + " (its partner)");
        GLuint program = glCreateProgram();
        glAttachShader(program, shader);
        if (partner != 0)
            glAttachShader(program, partner);
        glLinkProgram(program);
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        log = program_log(program);
        check(glGetError() == GL_NO_ERROR, p.name + ": no GL error");
        glDeleteProgram(program);
        glDeleteShader(shader);
        if (partner != 0)
            glDeleteShader(partner);
    }
    check(stream.empty(), p.name + ": nothing on the error stream " + stream);
    const std::set<std::string> reasons = listed_reasons(listed, p.name);
    if (linked == GL_TRUE) {
        printf("%s links\n", p.name.c_str());
        return;
    }
    // The compiler's line of the program log, whole, is one the list has.
    std::string found;
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (reasons.count(ccomp_glsl::reason_of(line)) != 0)
            found = line;
        at = end == std::string::npos ? log.size() : end + 1;
    }
    check(!reasons.empty(), p.name + " does not link, and the list has it: " + log);
    check(!found.empty(), p.name + ": its log holds a listed reason whole: " + log);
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
    std::vector<const ccomp_glsl::Program *> programs;
    // The first program the list has of each family (four at most) and
    // twelve spread over the corpus, of the versions an OpenGL ES 3.1
    // context takes.
    std::set<std::string> listed_names, families;
    for (const auto &entry : listed)
        listed_names.insert(entry.first.substr(0, entry.first.find(' ')));
    for (const ccomp_glsl::Program &p : all)
        if (families.size() < 4 && p.version <= 310 && listed_names.count(p.name) != 0 &&
            families.insert(p.family).second)
            programs.push_back(&p);
    for (size_t i = 0; i < all.size(); i += all.size() / 12 + 1)
        for (size_t k = i; k < all.size(); k++)
            if (all[k].version <= 310) {
                programs.push_back(&all[k]);
                break;
            }

    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    check(eglInitialize(display, nullptr, nullptr) == EGL_TRUE, "eglInitialize");
    const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    check(eglChooseConfig(display, wanted, &config, 1, &count) == EGL_TRUE && count == 1,
          "a pbuffer configuration for OpenGL ES 3");
    const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    EGLSurface pbuffer = eglCreatePbufferSurface(display, config, size);
    const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
    eglBindAPI(EGL_OPENGL_ES_API);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    check(context != EGL_NO_CONTEXT, "an OpenGL ES 3.1 context");
    check(eglMakeCurrent(display, pbuffer, pbuffer, context) == EGL_TRUE, "eglMakeCurrent on a pbuffer");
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
