#ifndef GLES_PROGRAM_FUZZ_ONE_H
#define GLES_PROGRAM_FUZZ_ONE_H

// One fuzzing input for the shader compiler, the linker and the program
// binary of an application's GLES context: the bytes are GLSL ES source,
// a vertex shader and a fragment shader split at the first NUL byte (with
// no NUL, the whole input is the fragment shader of a fixed vertex shader).
// Both compile, the program links, and a linked program's binary is loaded
// into a new program, which must link and hand out the same bytes.

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace gles_program_fuzz {

// What one input did, for the tests' own checks.
struct outcome {
    bool vertex_compiled = false;
    bool fragment_compiled = false;
    bool linked = false;
    // The linked program's binary reloaded, linked and read back the same.
    bool reloaded = false;
    std::string vertex_log;
    std::string fragment_log;
    std::string program_log;
};

// Makes a display-less GLES 3.1 context current on this thread, once.
bool make_context_current();

// False (with `why` set) when the driver broke a contract: an info log
// whose length disagrees with its text, a GL error from a call with valid
// arguments, or a linked program whose binary does not load back byte for
// byte.
bool fuzz_one(const uint8_t *data, size_t size, outcome *out, std::string *why);

} // namespace gles_program_fuzz

#endif
