// The getters with which clears, render-pass loads, copies and resolves ask
// for a generated program: each fills the target records it uses and picks
// the kind, a per-sample kind only for a multisampled pattern whose stored
// surface is not read resolved.

#include <string.h>

#include "gfx/blit/glsl/vexa_blit_glsl.h"
#include "gfx/blit/glsl/vexa_blit_glsl_internal.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_program_cache.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

constexpr uint16_t gfxp_packed_depth_stencil = 155;
constexpr uint16_t gfxp_stencil8 = 153;

// The records of one request and the mask of those enabled, from which the
// key is packed without looking at the others.
struct gfxp_targets {
    gfx_glsl_target_desc t[GFX_GLSL_TARGETS];
    uint32_t enabled = 0;
    gfxp_targets() { memset(t, 0, sizeof t); }
    void enable(uint32_t i)
    {
        t[i].enabled = 1;
        enabled |= 1u << i;
    }
};

gfx_program_variant *gfxp_get(gfx_device *device, gfx_internal_glsl_kind kind, const gfxp_targets &targets,
                              uint32_t pattern)
{
    const uint64_t key = gfxp_glsl_key_of(kind, targets.t, targets.enabled, pattern);
    return gfxp_glsl_program_get_keyed(device, key, kind, targets.t, pattern);
}

// The integer class of every format id, read once at load: the getters
// ask for it per target on every render-pass load, and the class lookup
// itself walks its id lists. Beside it the layout A field of a target of
// that format with mode 0, which the colour load packs its key from. An
// id past the table names no format, so no integer format: it reads the
// extra last entry, of class 0, and the hit paths make no call.
struct gfxp_class_table {
    uint8_t classes[COBJ_GPU_FORMAT_COUNT + 1];
    uint8_t fields_a[COBJ_GPU_FORMAT_COUNT + 1];
    gfxp_class_table()
    {
        for (uint32_t id = 0; id <= COBJ_GPU_FORMAT_COUNT; id++) {
            classes[id] = id < COBJ_GPU_FORMAT_COUNT ? uint8_t(cobj_gpu_format_integer_class(uint16_t(id))) : 0;
            fields_a[id] = uint8_t(gfxp_glsl_field_a(0, gfxp_glsl_class_format_field(classes[id]), 0) >> 42);
        }
    }
} gfxp_classes;

uint32_t gfxp_format_index(uint16_t format)
{
    return format < COBJ_GPU_FORMAT_COUNT ? format : COBJ_GPU_FORMAT_COUNT;
}

uint8_t gfxp_integer_class(uint16_t format)
{
    return gfxp_classes.classes[gfxp_format_index(format)];
}

bool gfxp_per_sample(uint32_t pattern, uint8_t resolved)
{
    return pattern != 0 && resolved == 0;
}

// Every target of the mask enabled with its format's integer class.
void gfxp_enable_classes(gfxp_targets &out, const uint16_t formats[8], uint32_t mask)
{
    for (uint32_t m = mask & 0xffu; m != 0; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        out.enable(i);
        out.t[i].int_class = gfxp_integer_class(formats[i]);
    }
}

uint8_t gfxp_tile_format(uint16_t format)
{
    switch (format) {
    case 110:
    case 117:
    case 124:
    case 131:
        return 1;
    case 148:
        return 2;
    case 149:
        return 3;
    case 266:
        return 4;
    default:
        return 0;
    }
}

void gfxp_enable_tile_formats(gfxp_targets &out, const uint16_t formats[8], uint32_t mask)
{
    for (uint32_t m = mask & 0xffu; m != 0; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        out.enable(i);
        out.t[i].tile_format_valid = 1;
        out.t[i].tile_format = gfxp_tile_format(formats[i]);
    }
}

gfx_program_variant *gfxp_single_target(gfx_device *device, gfx_internal_glsl_kind kind, uint16_t format,
                                        uint32_t pattern)
{
    gfxp_targets targets;
    targets.enable(0);
    targets.t[0].int_class = gfxp_integer_class(format);
    return gfxp_get(device, kind, targets, pattern);
}

} // namespace

gfx_program_variant *gfx_glsl_get_clear(gfx_device *device, const uint16_t formats[8], uint32_t mask)
{
    gfxp_targets targets;
    gfxp_enable_classes(targets, formats, mask);
    gfx_internal_glsl_kind kind = GFX_GLSL_CLEAR;
    for (uint32_t m = targets.enabled; m != 0; m &= m - 1) {
        const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(formats[__builtin_ctz(m)]);
        if (d != nullptr && (d->flags & COBJ_GPU_FORMAT_YUV) != 0)
            kind = GFX_GLSL_YUV_CLEAR;
    }
    return gfxp_get(device, kind, targets, 0);
}

gfx_program_variant *gfx_glsl_get_colour_load(gfx_device *device, const uint16_t formats[8], uint32_t pattern,
                                              uint32_t mask, uint8_t resolved, const uint8_t *clear)
{
    // Every render pass asks: the key is packed straight from the
    // arguments, and records are made from it only after a missed lookup.
    // The fields occupy bits of their own below the kind and the pattern,
    // so adding each to the key of none ORs it in.
    const gfx_internal_glsl_kind kind =
        gfxp_per_sample(pattern, resolved) ? GFX_GLSL_COLOUR_LOAD_MS : GFX_GLSL_COLOUR_LOAD;
    uint64_t key = gfxp_glsl_key_a(kind, pattern, 0);
    uint32_t shift = 42;
    for (uint32_t m = mask & 0xffu, i = 0; m != 0; m >>= 1, i++, shift -= 6)
        if ((m & 1) != 0)
            key += uint64_t(gfxp_classes.fields_a[gfxp_format_index(formats[i])]) << shift;
    // A cleared target's mode 3 goes into the zero mode bits of its field.
    for (uint32_t m = clear != nullptr ? mask & 0xffu : 0; m != 0; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        if (clear[i] != 0)
            key += uint64_t(3) << (42 - 6 * i);
    }
    gfx_internal_program_cache *cache = device->program_cache;
    if (gfx_program_variant *found = cache->ops->lookup(cache, uintptr_t(key)))
        return found;
    return gfxp_glsl_program_make_a(device, key);
}

gfx_program_variant *gfx_glsl_get_colour_resolve(gfx_device *device, uint16_t format, uint8_t flag,
                                                 uint32_t sample_count)
{
    // Two samples have no pattern code: that program reads sample 0 alone.
    const uint32_t pattern = cobj_sample_pattern_sanitise(cobj_sample_count_to_pattern(sample_count));
    gfx_internal_glsl_kind kind = GFX_GLSL_SAMPLE_RESOLVE;
    if (sample_count <= 1)
        kind = flag != 0 ? GFX_GLSL_COLOUR_LOAD : GFX_GLSL_COLOUR_LOAD_KEPT;
    return gfxp_single_target(device, kind, format, pattern);
}

gfx_program_variant *gfx_glsl_get_colour_sample_copy(gfx_device *device, uint16_t format, uint32_t pattern)
{
    return gfxp_single_target(device, GFX_GLSL_COLOUR_LOAD_MS, format, pattern);
}

gfx_program_variant *gfx_glsl_get_depth_load(gfx_device *device, uint32_t pattern, uint8_t resolved, uint8_t mode)
{
    gfxp_targets targets;
    targets.enable(0);
    targets.t[0].mode = mode;
    const gfx_internal_glsl_kind kind =
        gfxp_per_sample(pattern, resolved) ? GFX_GLSL_DEPTH_LOAD_MS : GFX_GLSL_DEPTH_LOAD;
    return gfxp_get(device, kind, targets, pattern);
}

gfx_program_variant *gfx_glsl_get_stencil_load(gfx_device *device, uint32_t pattern, uint8_t resolved,
                                               uint8_t clear_stencil)
{
    gfxp_targets targets;
    targets.enable(0);
    targets.t[0].mode = clear_stencil != 0 ? 2 : 0;
    const gfx_internal_glsl_kind kind =
        gfxp_per_sample(pattern, resolved) ? GFX_GLSL_STENCIL_LOAD_MS : GFX_GLSL_STENCIL_LOAD;
    return gfxp_get(device, kind, targets, pattern);
}

gfx_program_variant *gfx_glsl_get_depth_stencil_load(gfx_device *device, uint16_t format, uint32_t pattern,
                                                     uint8_t resolved, uint8_t clear_depth, uint8_t clear_stencil)
{
    gfxp_targets targets;
    targets.enable(0);
    targets.t[0].mode = uint8_t((clear_depth != 0 ? 1 : 0) | (clear_stencil != 0 ? 2 : 0));
    const bool per_sample = gfxp_per_sample(pattern, resolved);
    gfx_internal_glsl_kind kind;
    if (format == gfxp_packed_depth_stencil)
        kind = per_sample ? GFX_GLSL_PACKED_DEPTH_STENCIL_LOAD_MS : GFX_GLSL_PACKED_DEPTH_STENCIL_LOAD;
    else
        kind = per_sample ? GFX_GLSL_DEPTH_STENCIL_LOAD_MS : GFX_GLSL_DEPTH_STENCIL_LOAD;
    return gfxp_get(device, kind, targets, pattern);
}

gfx_program_variant *gfx_glsl_get_copy(gfx_device *device, uint16_t format, uint8_t aspect, uint8_t image)
{
    gfx_internal_glsl_kind kind;
    switch (aspect) {
    case 1: {
        static const gfx_internal_glsl_kind by_class[3][2] = {{GFX_GLSL_FLOAT_COPY, GFX_GLSL_FLOAT_IMAGE_COPY},
                                                              {GFX_GLSL_SINT_COPY, GFX_GLSL_SINT_IMAGE_COPY},
                                                              {GFX_GLSL_UINT_COPY, GFX_GLSL_UINT_IMAGE_COPY}};
        const uint32_t c = gfxp_integer_class(format);
        kind = by_class[c < 3 ? c : 0][image != 0 ? 1 : 0];
        break;
    }
    case 2:
        if (image == 0)
            kind = GFX_GLSL_DEPTH_COPY;
        else if (format == gfxp_packed_depth_stencil)
            kind = GFX_GLSL_DEPTH_IMAGE_COPY;
        else
            return nullptr;
        break;
    case 4:
        if (image == 0)
            kind = GFX_GLSL_STENCIL_COPY;
        else if (format == gfxp_stencil8)
            kind = GFX_GLSL_STENCIL_INT8_IMAGE_COPY;
        else if (format == gfxp_packed_depth_stencil)
            kind = GFX_GLSL_STENCIL_INT32_IMAGE_COPY;
        else
            return nullptr;
        break;
    default:
        return nullptr;
    }
    return gfx_glsl_program_get_by_kind(device, kind, 0);
}

gfx_program_variant *gfx_glsl_get_convert_copy(gfx_device *device)
{
    return gfx_glsl_program_get_by_kind(device, GFX_GLSL_CONVERT_COPY, 0);
}

gfx_program_variant *gfx_glsl_get_ms_depth_copy(gfx_device *device, uint32_t pattern)
{
    return gfx_glsl_program_get_by_kind(device, GFX_GLSL_MS_DEPTH_COPY, pattern);
}

gfx_program_variant *gfx_glsl_get_ms_stencil_copy(gfx_device *device, uint32_t pattern)
{
    return gfx_glsl_program_get_by_kind(device, GFX_GLSL_MS_STENCIL_COPY, pattern);
}

gfx_program_variant *gfx_glsl_get_ms_depth_stencil_copy(gfx_device *device, uint16_t format, uint32_t pattern)
{
    // Decided at every call: the cache keeps both kinds apart.
    const gfx_internal_glsl_kind kind =
        format == gfxp_packed_depth_stencil ? GFX_GLSL_MS_PACKED_DEPTH_STENCIL_COPY : GFX_GLSL_MS_DEPTH_STENCIL_COPY;
    return gfx_glsl_program_get_by_kind(device, kind, pattern);
}

gfx_program_variant *gfx_glsl_get_tile_resolve(gfx_device *device, const uint16_t formats[8], uint32_t mask,
                                               uint32_t pattern)
{
    gfxp_targets targets;
    gfxp_enable_tile_formats(targets, formats, mask);
    return gfxp_get(device, GFX_GLSL_TILE_RESOLVE, targets, pattern);
}

gfx_program_variant *gfx_glsl_get_tile_resolve_pq(gfx_device *device, const uint16_t formats[8], uint32_t mask,
                                                  uint8_t transfer, uint32_t pq_mask)
{
    gfxp_targets targets;
    gfxp_enable_tile_formats(targets, formats, mask);
    for (uint32_t m = targets.enabled & pq_mask; m != 0; m &= m - 1)
        targets.t[__builtin_ctz(m)].apply_pq = 1;
    gfx_internal_glsl_kind kind = GFX_GLSL_TILE_RESOLVE_PQ_LINEAR;
    if (transfer == 2)
        kind = GFX_GLSL_TILE_RESOLVE_PQ_SRGB;
    else if (transfer == 3)
        kind = GFX_GLSL_TILE_RESOLVE_PQ_GAMMA22;
    return gfxp_get(device, kind, targets, 0);
}
