// Calls OpenGL ES entries of each deliverable the way an application does
// before it has made a context current: every entry returns at once with
// its failure value, and glGetError has nothing to report.
//
// usage: vexa_glcheck <library>...

#include <cstdio>

#include "vexa_client.h"

namespace {

typedef unsigned int GLenum;
typedef unsigned int GLuint;
typedef int GLint;
typedef unsigned char GLboolean;
typedef char GLchar;

template <typename T> T symbol(void *handle, const char *name)
{
    return vexa_client_symbol<T>(handle, name);
}

bool check(void *handle, const char *path)
{
    auto get_error = symbol<GLenum (*)(void)>(handle, "glGetError");
    auto get_uniform_location = symbol<GLint (*)(GLuint, const GLchar *)>(handle, "glGetUniformLocation");
    auto create_program = symbol<GLuint (*)(void)>(handle, "glCreateProgram");
    auto is_enabled = symbol<GLboolean (*)(GLenum)>(handle, "glIsEnabled");
    auto get_string = symbol<const unsigned char *(*)(GLenum)>(handle, "glGetString");
    auto matrix_mode = symbol<void (*)(GLenum)>(handle, "glMatrixMode");
    if (get_error == nullptr || get_uniform_location == nullptr || create_program == nullptr || is_enabled == nullptr ||
        get_string == nullptr || matrix_mode == nullptr) {
        printf("%s: missing gl* entries\n", path);
        return false;
    }
    matrix_mode(0x1700);
    bool ok = get_uniform_location(1, "u") == -1 && create_program() == 0 && is_enabled(0x0BE2) == 0 &&
              get_string(0x1F00) == nullptr && get_error() == 0;
    printf("%s: gl* entries without a current context: %s\n", path, ok ? "ok" : "FAILED");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    return vexa_client_run(argc, argv, check, false);
}
