#ifndef VEXA_CCOMP_BLEND_H
#define VEXA_CCOMP_BLEND_H

// The blend-shader generator: turns a blend state that the fixed-function
// blender cannot run into a small shader, delivered as a VBS2 binary whose
// root is a blend chunk.

#include <stdint.h>

#include "osu/platform_dummy/vexa_export.h"

// What determines a blend shader. The generator reads the equation and
// control words and the constants (bit patterns of single-precision floats);
// the masks, flags and hash are the blend cache's key of the same request.
struct cmpbe_blend_request {
    uint32_t equation; // format class 0-5, enable 6, RGB 8-20, alpha 21-31
    uint32_t control;  // logic operation 0-4, sample class 8-10, write mask 13-16, target 24-26
    float constants[4];
    uint32_t equation_mask;
    uint32_t control_mask;
    uint8_t all_constants;
    uint8_t alpha_constant;
    uint64_t hash;
};
static_assert(sizeof(cmpbe_blend_request) == 48, "48-byte blend requests");

// The binary in a block of `alloc` with its size in *size, or NULL.
VEXA_EXPORT void *cmpbe_blend_shadergen_generate_shader(const cmpbe_blend_request *request, uint32_t *size,
                                                        uint32_t gpu_id, const char *options,
                                                        void *(*alloc)(uint32_t size), void (*free)(void *block));

#endif
