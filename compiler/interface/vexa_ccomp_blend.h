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

// The same binary compiled by the back end's blend pipeline: machine code
// in the blend chunk. NULL also when the pipeline cannot compile the
// request's shader yet; the entry above does not use it until it can
// compile every request.
void *cmpbep_blend_generate_through_pipeline(const cmpbe_blend_request *request, uint32_t *size, uint32_t gpu_id,
                                             const char *options, void *(*alloc)(uint32_t size),
                                             void (*free)(void *block));

// Until the back end generates blend code, the blend stand-in back end
// emits a binary of the right shape whose code is the generated module's
// token form. A test hook sees each compile and may change the shape or make
// the call fail.
struct cmpbep_blend_shape {
    uint32_t register_count;
    uint32_t tls_size;
    uint32_t code_size; // bytes, a multiple of 4; 0: the token form's size
    uint8_t fail;       // answer NULL
    uint8_t no_blend_chunk;
};
typedef void (*cmpbep_blend_hook_fn)(const cmpbe_blend_request *request, cmpbep_blend_shape *shape);
void cmpbep_set_blend_hook(cmpbep_blend_hook_fn hook);

#endif
