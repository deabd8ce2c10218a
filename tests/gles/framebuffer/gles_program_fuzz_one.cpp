/*
 * Drives the public EGL and GLES entry points with one input and reports the first broken
 * expectation through why. make_context_current has to succeed on the calling thread before
 * fuzz_one runs. fuzz_one compiles both shaders, checks their logs, links them and hands a linked
 * program to reload, which compares two generations of its binary. Once ok is false the later
 * checks are skipped so the first reason survives, yet control still reaches the deletes at the
 * end.
 */
#include "tests/gles/framebuffer/gles_program_fuzz_one.h"

#include <string.h>

#include <vector>

#define EGL_NO_X11
#include <EGL/egl.h>
#include <GLES3/gl31.h>

namespace gles_program_fuzz {

namespace {

// A partner that any fragment shader of the same version can link with.
const char kVertex[] = "#version 310 es\nvoid main() {\n  gl_Position = vec4(0.0);\n}\n";

// Not zero, so a terminator written one place too far changes a guard byte.
constexpr char kGuard = 'Z';
constexpr size_t kGuards = 16;

// The info log read into a buffer of exactly the length the driver gives,
// guard bytes behind it: the text must fill it to its terminator.
bool read_log(bool program, GLuint name, std::string *text, std::string *why)
{
    // A query that leaves the value untouched is caught by the negative check below.
    GLint length = -1;
    if (program)
        glGetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
    if (length < 0) {
        *why = "a negative info log length";
        return false;
    }
    // The text area is filled with the guard as well, so a NUL found in it later was written by
    // the driver. A length of 5 makes 21 bytes: 5 for text and terminator, 16 behind them.
    std::vector<char> buffer(size_t(length) + kGuards, kGuard);
    GLsizei written = -1;
    if (program)
        glGetProgramInfoLog(name, length, &written, buffer.data());
    else
        glGetShaderInfoLog(name, length, &written, buffer.data());
    for (size_t i = size_t(length); i < buffer.size(); i++)
        if (buffer[i] != kGuard) {
            *why = "the info log was written past its length";
            return false;
        }
    // An empty log has length 0 and writes nothing.
    if (length == 0) {
        // written began at -1, so the driver has to store the 0 itself even when there is no text.
        if (written != 0) {
            *why = "an empty info log reported characters";
            return false;
        }
        text->clear();
        return true;
    }
    // For the log "abc" the length is 4, the first NUL sits at index 3 and written is 3. An
    // earlier NUL, a missing one or a different count fails.
    const void *end = memchr(buffer.data(), 0, size_t(length));
    if (end == nullptr || size_t(static_cast<const char *>(end) - buffer.data()) != size_t(length) - 1 ||
        written != length - 1) {
        *why = "the info log's length does not count its text and terminator";
        return false;
    }
    text->assign(buffer.data(), size_t(written));
    return true;
}

// The shader is returned even when it does not compile, since its log is still read; the caller
// has to delete it.
GLuint compile(GLenum type, const char *source, GLint length, bool *compiled)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, &length);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    *compiled = status == GL_TRUE;
    return shader;
}

// The program's binary, which fills the length the program gives for it.
bool binary_of(GLuint program, GLenum *format, std::vector<uint8_t> *bytes, std::string *why)
{
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    // A length of zero or less gives an empty buffer, which skips the fetch and fails the check
    // below.
    bytes->assign(size_t(length > 0 ? length : 0), 0);
    GLsizei written = 0;
    if (!bytes->empty())
        glGetProgramBinary(program, GLsizei(bytes->size()), &written, format, bytes->data());
    if (length <= 0 || written != length) {
        *why = "a linked program's binary does not fill its length";
        return false;
    }
    return true;
}

// The program loaded from `program`'s binary links and writes the same
// bytes again.
bool reload(GLuint program, std::string *why)
{
    GLenum format = 0;
    std::vector<uint8_t> first;
    // Returns before the second program exists, so there is nothing to delete yet.
    if (!binary_of(program, &format, &first, why))
        return false;
    GLuint copy = glCreateProgram();
    glProgramBinary(copy, format, first.data(), GLsizei(first.size()));
    GLint status = GL_FALSE;
    glGetProgramiv(copy, GL_LINK_STATUS, &status);
    std::string log;
    // Read before the status is judged: the log contract holds for this program too, and the text
    // goes into the message if the load failed.
    bool ok = read_log(true, copy, &log, why);
    if (ok && status != GL_TRUE) {
        *why = "its own binary does not load: " + log;
        ok = false;
    }
    if (ok) {
        GLenum again = 0;
        std::vector<uint8_t> second;
        ok = binary_of(copy, &again, &second, why);
        if (ok && (second != first || again != format)) {
            *why = "the reloaded program's binary differs";
            ok = false;
        }
    }
    glDeleteProgram(copy);
    return ok;
}

} // namespace

bool make_context_current()
{
    // The lambda runs once per process and its answer is kept, so a failure is not retried. The
    // context is current only on the thread that made the first call; another thread would get
    // true without having it.
    static const bool made = [] {
        EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE)
            return false;
        const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (eglChooseConfig(display, wanted, &config, 1, &count) != EGL_TRUE || count != 1)
            return false;
        const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
        EGLSurface pbuffer = eglCreatePbufferSurface(display, config, size);
        const EGLint version[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
        eglBindAPI(EGL_OPENGL_ES_API);
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
        return pbuffer != EGL_NO_SURFACE && context != EGL_NO_CONTEXT &&
               eglMakeCurrent(display, pbuffer, pbuffer, context) == EGL_TRUE;
    }();
    return made;
}

bool fuzz_one(const uint8_t *data, size_t size, outcome *out, std::string *why)
{
    *out = outcome();
    why->clear();
    // The caller's exactly sized copies, with explicit lengths: the driver
    // must not read past them nor need a terminator.
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    std::vector<char> vertex;
    std::vector<char> fragment;
    // The input "ab", NUL, "cd" gives the vertex text "ab" and the fragment text "cd"; further
    // NULs stay inside the fragment text. A leading NUL means an empty vertex shader, not the
    // fixed one.
    if (nul != nullptr) {
        vertex.assign(data, nul);
        fragment.assign(nul + 1, data + size);
    } else {
        // The array's own terminator is left out, so the fixed shader also depends on its explicit
        // length.
        vertex.assign(kVertex, kVertex + sizeof kVertex - 1);
        fragment.assign(data, data + size);
    }
    // A zero length would read as "terminated": give an empty text instead.
    const char empty = 0;
    const char *vs_text = vertex.empty() ? &empty : vertex.data();
    const char *fs_text = fragment.empty() ? &empty : fragment.data();

    GLuint vs = compile(GL_VERTEX_SHADER, vs_text, GLint(vertex.size()), &out->vertex_compiled);
    GLuint fs = compile(GL_FRAGMENT_SHADER, fs_text, GLint(fragment.size()), &out->fragment_compiled);
    // Stops at the first bad log, which leaves why with that reason and a later log empty.
    bool ok = read_log(false, vs, &out->vertex_log, why) && read_log(false, fs, &out->fragment_log, why);

    // Linking is tried even after a failed compile, so that the check below can see whether the
    // linker refuses such shaders.
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    out->linked = status == GL_TRUE;
    ok = ok && read_log(true, program, &out->program_log, why);
    if (ok && out->linked && !(out->vertex_compiled && out->fragment_compiled)) {
        *why = "a program of a shader that did not compile linked";
        ok = false;
    }
    if (ok && out->linked) {
        ok = reload(program, why);
        out->reloaded = ok;
    }
    // Asked once after all the work, including the reload, so the message gives the error but not
    // the call that raised it.
    GLenum error = glGetError();
    if (ok && error != GL_NO_ERROR) {
        *why = "GL error " + std::to_string(error) + " from calls with valid arguments";
        ok = false;
    }
    // Nothing of this input stays behind for the next.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Deleting the program detaches the shaders, so they are not held back by it when they are
    // deleted next.
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    return ok;
}

} // namespace gles_program_fuzz
