#ifndef VEXA_BLIT_PRECOMPILED_CODE_H
#define VEXA_BLIT_PRECOMPILED_CODE_H

// The machine code of the built-in programs that the build compiles from
// their GLSL ES sources with the driver's own compiler
// (blit_precompiled_code_tool), one set per GPU model the driver serves.
// A program without an entry keeps the placeholder code object of its
// family's size.

#include <stdint.h>

struct gfxp_compiled_code {
    uint32_t id;
    uint32_t size;
    uint32_t data_offset; // of the constant data in the code, or 0xffffffff
    const uint8_t *bytes;
};

// The code of one GPU model: `gpu_id` is the compiler's id of it.
struct gfxp_compiled_model {
    uint32_t gpu_id;
    const gfxp_compiled_code *codes;
    uint32_t count;
};

// Every model the build compiled for, the driver's default one last.
extern const gfxp_compiled_model *const gfxp_compiled_models[];
extern const uint32_t gfxp_compiled_model_count;

// The entry of `id` in `model`, or NULL.
const gfxp_compiled_code *gfxp_find_compiled_code(const gfxp_compiled_model &model, uint32_t id);

#endif
