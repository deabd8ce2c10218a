#ifndef VEXA_BLIT_GLSL_INTERNAL_H
#define VEXA_BLIT_GLSL_INTERNAL_H

// What the getters share with the get path: the key of records whose
// enabled targets the caller already knows, and the get path for a key
// packed that way. And what the generators share: the enabled mask of a
// request, the type names of an integer class and the texts that several
// families write alike.

#include "gfx/blit/glsl/vexa_blit_glsl.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"

// `enabled` has bit i exactly when targets[i] is enabled (0 with no
// records); the same key as gfx_glsl_program_key.
uint64_t gfxp_glsl_key_of(gfx_internal_glsl_kind kind, const gfx_glsl_target_desc *targets, uint32_t enabled,
                          uint32_t pattern);
// The cached program of the key, else the one generated, compiled and
// inserted for the records; _make is the part after a missed lookup.
gfx_program_variant *gfxp_glsl_program_get_keyed(gfx_device *device, uint64_t key, gfx_internal_glsl_kind kind,
                                                 const gfx_glsl_target_desc *targets, uint32_t pattern);
gfx_program_variant *gfxp_glsl_program_make(gfx_device *device, uint64_t key, gfx_internal_glsl_kind kind,
                                            const gfx_glsl_target_desc *targets, uint32_t pattern);
// _make for a key of layout A alone: the records and the pattern are read
// back from the key, so a getter that packed it from its arguments keeps
// nothing of them across its lookup.
gfx_program_variant *gfxp_glsl_program_make_a(gfx_device *device, uint64_t key);

// Key layout A, of every kind but 31 to 33, in pieces for a getter that
// packs its key straight from its arguments (a hit then writes no
// records): the format field of an integer class with no tile-buffer
// format, the six bits of target i and the key of the fields together.
inline uint32_t gfxp_glsl_class_format_field(uint8_t int_class)
{
    return (int_class + 5u) & 7u;
}

inline uint64_t gfxp_glsl_field_a(uint32_t i, uint32_t format_field, uint32_t mode)
{
    return uint64_t(32u | (format_field & 7u) << 2 | (mode & 3u)) << (42 - 6 * i);
}

inline uint64_t gfxp_glsl_key_a(gfx_internal_glsl_kind kind, uint32_t pattern, uint64_t fields)
{
    return (uint64_t(kind) << 51 | uint64_t(pattern & 7u) << 48 | fields) + GFX_INTERNAL_PROGRAM_COUNT;
}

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
