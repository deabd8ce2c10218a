#ifndef VEXA_BLIT_GLSL_INTERNAL_H
#define VEXA_BLIT_GLSL_INTERNAL_H

// What the getters share with the get path: the key of records whose
// enabled targets the caller already knows, and the get path for a key
// packed that way. And what the generators share: the enabled mask of a
// request, the type names of an integer class and the texts that several
// families write alike.

#include "gfx/blit/glsl/vexa_blit_glsl.h"

// `enabled` has bit i exactly when targets[i] is enabled (0 with no
// records); the same key as gfx_glsl_program_key.
uint64_t gfxp_glsl_key_of(gfx_internal_glsl_kind kind, const gfx_glsl_target_desc *targets, uint32_t enabled,
                          uint32_t pattern);
gfx_program_variant *gfxp_glsl_program_get_keyed(gfx_device *device, uint64_t key, gfx_internal_glsl_kind kind,
                                                 const gfx_glsl_target_desc *targets, uint32_t pattern);

// The tile resolves with a PQ transfer, kinds 31 to 33.
inline bool gfxp_glsl_pq_kind(gfx_internal_glsl_kind kind)
{
    return kind >= GFX_GLSL_TILE_RESOLVE_PQ_LINEAR && kind <= GFX_GLSL_TILE_RESOLVE_PQ_GAMMA22;
}

// Bit i set when targets[i] is enabled; 0 without records.
uint32_t gfxp_glsl_enabled(const gfx_glsl_target_desc *targets);

// The integer class of a record: a class other than 1 and 2 reads as 0, so
// a record that no getter filled never indexes past the names.
inline uint8_t gfxp_glsl_int_class(uint8_t int_class)
{
    return int_class <= 2 ? int_class : 0;
}

// Output ("vec4", "ivec4", "uvec4") and single-sampled sampler type of an
// integer class.
const char *gfxp_glsl_output_type(uint8_t int_class);
const char *gfxp_glsl_sampler_type(uint8_t int_class);

// The head of the programs that sample up to eight colour textures per
// sample (colour loads, sample-average resolves), and the output and
// sampler of one of their targets; `suffix` is "MS" for a multisampled
// sampler, else "".
void gfxp_glsl_append_sampled_head(gfx_glsl_source_buffer *buffer);
void gfxp_glsl_append_sampled_target(gfx_glsl_source_buffer *buffer, uint32_t i, uint8_t int_class, const char *suffix);
// The integer texel position of the pixel centre, `tex_coord_2dms`.
void gfxp_glsl_append_pixel_centre(gfx_glsl_source_buffer *buffer);

// The fixed state lines of the load and resolve programs, after their
// extensions.
#define GFXP_GLSL_FRAGMENT_STATE                                                                                       \
    "#pragma disable_alpha_to_coverage\n"                                                                              \
    "layout(early_fragment_tests) in;\n"                                                                               \
    "precision highp int;\n"                                                                                           \
    "precision highp float;\n"

// The opening of a test of the fragment against the inclusive render area,
// in integer window coordinates.
#define GFXP_GLSL_IN_RENDER_AREA                                                                                       \
    "\tif ((gl_FragPositionQOR.x >= render_area_min_x) &&\n"                                                           \
    "\t    (gl_FragPositionQOR.x <= render_area_max_x) &&\n"                                                           \
    "\t    (gl_FragPositionQOR.y >= render_area_min_y) &&\n"                                                           \
    "\t    (gl_FragPositionQOR.y <= render_area_max_y))\n"                                                             \
    "\t{\n"

#endif
