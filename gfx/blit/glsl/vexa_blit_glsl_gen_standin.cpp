// Stand-in generators of the single-aspect copies until their texts land:
// each appends nothing, so the empty source fails to compile and the copy
// getters return NULL unless a test installs a generator of its own.

#include "gfx/blit/glsl/vexa_blit_glsl_gen.h"

namespace {

void gfxp_glsl_gen_nothing(gfx_internal_glsl_kind kind, const gfx_glsl_target_desc *targets, uint32_t pattern,
                           gfx_glsl_source_buffer *buffer)
{
    (void)kind;
    (void)targets;
    (void)pattern;
    (void)buffer;
}

} // namespace

#define GFXP_STANDIN(name)                                                                                             \
    GFX_GLSL_GENERATOR(name)                                                                                           \
    {                                                                                                                  \
        gfxp_glsl_gen_nothing(kind, targets, pattern, buffer);                                                         \
    }

GFXP_STANDIN(gfx_glsl_gen_depth_stencil_copy)
GFXP_STANDIN(gfx_glsl_gen_colour_copy)
GFXP_STANDIN(gfx_glsl_gen_image_depth_stencil_copy)
