#ifndef VEXA_BLIT_PRECOMPILED_CODE_H
#define VEXA_BLIT_PRECOMPILED_CODE_H

// The machine code of the built-in programs that the build compiles from
// their GLSL ES sources with the driver's own compiler
// (blit_precompiled_code_tool). A program without an entry keeps the
// placeholder code object of its family's size.

#include <stdint.h>

struct gfxp_compiled_code {
    uint32_t id;
    uint32_t size;
    uint32_t data_offset; // of the constant data in the code, or 0xffffffff
    const uint8_t *bytes;
};

extern const gfxp_compiled_code gfxp_compiled_codes[];
extern const uint32_t gfxp_compiled_code_count;

// The entry of `id`, or NULL.
const gfxp_compiled_code *gfxp_find_compiled_code(uint32_t id);

#endif
