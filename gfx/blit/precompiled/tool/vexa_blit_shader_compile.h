#ifndef VEXA_BLIT_SHADER_COMPILE_H
#define VEXA_BLIT_SHADER_COMPILE_H

// One GLSL ES shader of the driver's own programs through the shader
// compiler, as the build tools that make those programs' code compile it:
// alone, single-threaded, with the GPU's default options and the system
// allocator.

#include <stdint.h>

#include <string>
#include <vector>

// `source` as a shader of `stage` (CMPBE_STAGE_*) for `gpu_id` -> true with
// the serialised binary in `binary`, else false with the first line of the
// compiler's log (or why there is none) in `reason`.
bool gfxp_compile_shader(uint32_t gpu_id, uint32_t stage, const std::string &source, std::vector<uint8_t> *binary,
                         std::string *reason);

#endif
