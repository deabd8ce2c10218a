#ifndef VEXA_GLES1_VS_PIECE_BUILD_H
#define VEXA_GLES1_VS_PIECE_BUILD_H

// One OpenGL ES 1.1 vertex piece from its GLSL ES source to the code the
// linker joins: what the build tool embeds and what the tests compare the
// carried code with.

#include <stdint.h>

#include <string>
#include <vector>

#include "gfx/blit/gles1/vexa_gles1_vs.h"

// The GPU the carried code is compiled for: the driver's default model.
#define GLES1P_VS_CODE_GPU_ID 0x120100u
// Every model the driver supports, whose code the build compiles too.
inline constexpr uint32_t gles1p_vs_code_gpus[] = {0x0c0001u, 0x0e0003u, 0x0d0101u, 0x130000u, 0x0f0000u, 0x120100u};

struct gles1p_built_piece {
    std::vector<uint8_t> code;
    // 32 or 64.
    uint32_t registers = 0;
};

// The whole source of the piece `name` from the files of `directory`; an
// empty source for the three empty pieces. False, with the reason, for a
// name no family reads or a file that does not read.
bool gles1p_vs_piece_source(const std::string &directory, const char *name, std::string *source, std::string *reason);

// Compiles a piece's source as a vertex shader for `gpu_id` and keeps its
// code. False with the reason when the compiler refuses it or its code
// cannot be joined: more than one binary or 64 registers, constants carried
// in the code, or an input, output or uniform away from the template's
// location or address.
bool gles1p_vs_build_piece(uint32_t gpu_id, const std::string &source, gles1p_built_piece *out, std::string *reason);

#endif
