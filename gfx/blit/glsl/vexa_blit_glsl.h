#ifndef VEXA_BLIT_GLSL_H
#define VEXA_BLIT_GLSL_H

// Generated internal programs: GLSL ES 3.10 fragment shaders whose text
// depends on the render targets of the moment (clears, render-pass loads,
// single-aspect copies, resolves). Each is generated and compiled once per
// key through the backend context's internal program cache and kept there
// for the cache's life; callers never release one. Every getter returns
// NULL on any failure, which the operation that asked reports as status 2.

#include <stdint.h>

struct gfx_device;
struct gfx_program_variant;

// The kind of a generated program: it picks the generator and forms the
// top of the key. Kinds 2 and 3 are not assigned; above 35 none exists.
typedef uint8_t gfx_internal_glsl_kind;
enum : uint8_t {
    GFX_GLSL_CLEAR = 0,
    GFX_GLSL_DEPTH_COPY = 1,
    GFX_GLSL_STENCIL_COPY = 4,
    GFX_GLSL_COLOUR_LOAD = 5,
    GFX_GLSL_COLOUR_LOAD_MS = 6,
    GFX_GLSL_COLOUR_LOAD_KEPT = 7, // kind 5's text under a key of its own
    GFX_GLSL_DEPTH_LOAD = 8,
    GFX_GLSL_DEPTH_LOAD_MS = 9,
    GFX_GLSL_DEPTH_STENCIL_LOAD = 10,
    GFX_GLSL_DEPTH_STENCIL_LOAD_MS = 11,
    GFX_GLSL_STENCIL_LOAD = 12,
    GFX_GLSL_STENCIL_LOAD_MS = 13,
    GFX_GLSL_PACKED_DEPTH_STENCIL_LOAD = 14,
    GFX_GLSL_PACKED_DEPTH_STENCIL_LOAD_MS = 15,
    GFX_GLSL_MS_DEPTH_COPY = 16,
    GFX_GLSL_MS_STENCIL_COPY = 17,
    GFX_GLSL_MS_DEPTH_STENCIL_COPY = 18,
    GFX_GLSL_MS_PACKED_DEPTH_STENCIL_COPY = 19,
    GFX_GLSL_FLOAT_COPY = 20,
    GFX_GLSL_FLOAT_IMAGE_COPY = 21,
    GFX_GLSL_CONVERT_COPY = 22,
    GFX_GLSL_UINT_COPY = 23,
    GFX_GLSL_UINT_IMAGE_COPY = 24,
    GFX_GLSL_SINT_COPY = 25,
    GFX_GLSL_SINT_IMAGE_COPY = 26,
    GFX_GLSL_DEPTH_IMAGE_COPY = 27,
    GFX_GLSL_STENCIL_INT32_IMAGE_COPY = 28,
    GFX_GLSL_STENCIL_INT8_IMAGE_COPY = 29,
    GFX_GLSL_TILE_RESOLVE = 30,
    GFX_GLSL_TILE_RESOLVE_PQ_LINEAR = 31,
    GFX_GLSL_TILE_RESOLVE_PQ_SRGB = 32,
    GFX_GLSL_TILE_RESOLVE_PQ_GAMMA22 = 33,
    GFX_GLSL_YUV_CLEAR = 34,
    GFX_GLSL_SAMPLE_RESOLVE = 35,
    GFX_GLSL_KIND_COUNT = 36,
};

#define GFX_GLSL_TARGETS 8u

// One colour target of a generated program; arrays of eight, target 0
// first, zero-filled before a getter sets what it uses.
struct gfx_glsl_target_desc {
    uint8_t tile_format; // tile-buffer format code 0 to 4
    uint8_t int_class;   // 0 not an integer format, 1 signed, 2 unsigned
    uint8_t mode;        // render-area handling; 0 tests nothing
    uint8_t enabled;
    uint8_t tile_format_valid;
    uint8_t apply_pq; // the tile resolves with a PQ transfer only
};

// The source under construction: `length` counts every byte of output,
// also what did not fit, so 5120 or more marks a source that is too long;
// `text` is always terminated.
#define GFX_GLSL_SOURCE_SIZE 5120u
struct gfx_glsl_source_buffer {
    uint64_t length;
    char text[GFX_GLSL_SOURCE_SIZE];
};

// Appends formatted text (the driver's formatter) and returns the new
// length. A format error sets the length to 5120.
uint64_t gfx_glsl_source_append(gfx_glsl_source_buffer *buffer, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// The key of a program in the internal program cache, never below the
// built-in identifiers. Kinds 31 to 33 pack seven bits per target and leave
// the sample pattern out; the others pack six bits per target under three
// bits of the pattern. `targets` may be NULL (no target fields).
uint64_t gfx_glsl_program_key(gfx_internal_glsl_kind kind, const gfx_glsl_target_desc *targets, uint32_t pattern);

// A generator appends the complete source of its kinds and reads nothing
// else; `targets` may be NULL.
typedef void (*gfx_glsl_generator)(gfx_internal_glsl_kind kind, const gfx_glsl_target_desc *targets, uint32_t pattern,
                                   gfx_glsl_source_buffer *buffer);
// The generator of a kind, NULL for a kind without one.
gfx_glsl_generator gfx_glsl_generator_of(gfx_internal_glsl_kind kind);
// Test seam: a generator used for every kind in place of the family's
// (NULL restores them).
void gfx_glsl_set_generator_hook(gfx_glsl_generator hook);

// The program of (kind, targets, pattern), generated and compiled on the
// first request. `targets` is eight records or NULL.
gfx_program_variant *gfx_glsl_program_get(gfx_device *device, gfx_internal_glsl_kind kind,
                                          const gfx_glsl_target_desc *targets, uint32_t pattern);
// The same without target records.
gfx_program_variant *gfx_glsl_program_get_by_kind(gfx_device *device, gfx_internal_glsl_kind kind, uint32_t pattern);

// The getters of the operations. Format ids are 16-bit, a target mask has
// bit i for target i, `pattern` is a sample pattern code. A nonzero
// resolved flag reads a multisampled pass's stored surface single-sampled.
gfx_program_variant *gfx_glsl_get_clear(gfx_device *device, const uint16_t formats[8], uint32_t mask);
// `clear`: eight flags (NULL for none) that clear their target inside the
// render area.
gfx_program_variant *gfx_glsl_get_colour_load(gfx_device *device, const uint16_t formats[8], uint32_t pattern,
                                              uint32_t mask, uint8_t resolved, const uint8_t *clear);
gfx_program_variant *gfx_glsl_get_colour_resolve(gfx_device *device, uint16_t format, uint8_t flag,
                                                 uint32_t sample_count);
gfx_program_variant *gfx_glsl_get_colour_sample_copy(gfx_device *device, uint16_t format, uint32_t pattern);
gfx_program_variant *gfx_glsl_get_depth_load(gfx_device *device, uint32_t pattern, uint8_t resolved, uint8_t mode);
gfx_program_variant *gfx_glsl_get_stencil_load(gfx_device *device, uint32_t pattern, uint8_t resolved,
                                               uint8_t clear_stencil);
gfx_program_variant *gfx_glsl_get_depth_stencil_load(gfx_device *device, uint16_t format, uint32_t pattern,
                                                     uint8_t resolved, uint8_t clear_depth, uint8_t clear_stencil);
// `aspect`: 1 colour, 2 depth, 4 stencil; a nonzero image flag reads the
// source as a storage image. NULL for a combination without a program.
gfx_program_variant *gfx_glsl_get_copy(gfx_device *device, uint16_t format, uint8_t aspect, uint8_t image);
gfx_program_variant *gfx_glsl_get_convert_copy(gfx_device *device);
gfx_program_variant *gfx_glsl_get_ms_depth_copy(gfx_device *device, uint32_t pattern);
gfx_program_variant *gfx_glsl_get_ms_stencil_copy(gfx_device *device, uint32_t pattern);
gfx_program_variant *gfx_glsl_get_ms_depth_stencil_copy(gfx_device *device, uint16_t format, uint32_t pattern);
gfx_program_variant *gfx_glsl_get_tile_resolve(gfx_device *device, const uint16_t formats[8], uint32_t mask,
                                               uint32_t pattern);
// `transfer`: 2 sRGB, 3 gamma 2.2, anything else linear input; `pq_mask`
// has bit i when target i takes the PQ conversion.
gfx_program_variant *gfx_glsl_get_tile_resolve_pq(gfx_device *device, const uint16_t formats[8], uint32_t mask,
                                                  uint8_t transfer, uint32_t pq_mask);

#endif
