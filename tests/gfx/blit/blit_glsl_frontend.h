#ifndef TEST_BLIT_GLSL_FRONTEND_H
#define TEST_BLIT_GLSL_FRONTEND_H

// The generated sources as the tests see them: the text a kind's own
// generator writes, and the verdict of the project's GLSL ES front end on it
// with the options of the internal program cache's compile.

#include <stdint.h>

#include <map>
#include <string>

#include "gfx/blit/glsl/vexa_blit_glsl.h"

namespace blit_test {

// The source of the kind's generator; `length` receives the counted bytes.
std::string Generate(gfx_internal_glsl_kind kind, const gfx_glsl_target_desc *targets, uint32_t pattern,
                     uint64_t *length = nullptr);

// "" when the front end accepts `text` as a fragment shader (or a shader of
// the given LIR stage), else its log (or what could not be set up).
// `offsets`, when given, receives the std140 byte offset of every member of
// the uniform blocks, by member name.
std::string FrontEndVerdict(const std::string &text, std::map<std::string, int64_t> *offsets = nullptr,
                            uint32_t stage = 2);

} // namespace blit_test

#endif
