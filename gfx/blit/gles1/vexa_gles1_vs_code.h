#ifndef VEXA_GLES1_VS_CODE_H
#define VEXA_GLES1_VS_CODE_H

// The machine code of the OpenGL ES 1.1 vertex pieces, compiled at build
// time by gles1_vs_code_tool from the sources in gfx/blit/gles1/vs_sources.

#include <stdint.h>

#include "gfx/blit/gles1/vexa_gles1_vs.h"

struct gles1p_vs_code {
    // 0: no code (an empty piece, or a source the compiler refused).
    uint32_t size;
    // 32 or 64; 0 without code.
    uint32_t registers;
    const uint8_t *code;
};

// By identifier - 1: the default GPU model's, which the piece table carries.
extern const gles1p_vs_code gles1p_vs_codes[GLES1_VS_PIECE_COUNT];

// The code of every GPU model the driver supports, each compiled for its
// model (the default model's entry is gles1p_vs_codes).
#define GLES1P_VS_MODEL_COUNT 6u
struct gles1p_vs_model {
    uint32_t gpu_id;
    const gles1p_vs_code *codes; // by identifier - 1
};
extern const gles1p_vs_model gles1p_vs_models[GLES1P_VS_MODEL_COUNT];

// The pieces' code for `gpu_id`; the default model's for 0 and for a model
// without code of its own.
const gles1p_vs_code *gles1p_vs_model_codes(uint32_t gpu_id);

#endif
