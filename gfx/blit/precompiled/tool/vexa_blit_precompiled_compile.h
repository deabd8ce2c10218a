#ifndef VEXA_BLIT_PRECOMPILED_COMPILE_H
#define VEXA_BLIT_PRECOMPILED_COMPILE_H

// One built-in program's GLSL ES source through the driver's shader
// compiler to its code object: what the build tool embeds and what the
// tests compare the carried code with.

#include <stdint.h>

#include <string>
#include <vector>

// The GPU the carried code is compiled for: the driver's default model.
#define GFXP_CODE_GPU_ID 0x120100u

struct gfxp_built_code {
    uint32_t id = 0;
    uint32_t data_offset = 0xffffffffu; // of the constant data in the code
    std::vector<uint8_t> bytes;
};

// A compute source (one that declares its local size) or a fragment
// source, compiled alone; false with the first line of the compiler's log
// when it does not compile to a binary with one code object.
bool gfxp_compile_builtin(uint32_t gpu_id, const std::string &source, gfxp_built_code *out, std::string *reason);

// The source of built-in `id`: gfx_builtin_source's, else that of the
// "<id>=<path>[@NAME=VALUE...]" entry of `files` (the shader files of
// gfx/blit/precompiled/shaders) with each NAME defined to VALUE; empty
// when it has none or a file does not
// read.
std::string gfxp_builtin_source_text(uint32_t id, const std::vector<std::string> &files);

#endif
