// Generated internal programs: the key packing, the source buffer, the
// generator of each kind and the get path through the internal program
// cache (lookup, generation on the caller's stack, compile and insert).

#include <stdarg.h>
#include <string.h>

#include <atomic>

#include "cutils/cstr/vexa_cutils_cstr.h"
#include "gfx/blit/glsl/vexa_blit_glsl.h"
#include "gfx/blit/glsl/vexa_blit_glsl_gen.h"
#include "gfx/blit/glsl/vexa_blit_glsl_internal.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_program_cache.h"

namespace {

constexpr uint32_t gfxp_fragment_stage = 4;
static_assert(sizeof(uintptr_t) >= sizeof(uint64_t), "the cache keeps whole 64-bit keys");

std::atomic<gfx_glsl_generator> gfxp_generator_hook{nullptr};

// The tile-buffer format code when set, else the integer class moved past
// the five codes.
uint32_t gfxp_format_field(const gfx_glsl_target_desc &t)
{
    return t.tile_format_valid != 0 ? t.tile_format & 7u : gfxp_glsl_class_format_field(t.int_class);
}

} // namespace

uint64_t gfxp_glsl_key_of(gfx_internal_glsl_kind kind, const gfx_glsl_target_desc *targets, uint32_t enabled,
                          uint32_t pattern)
{
    // Shifts and masks only, for the enabled targets alone (most requests
    // have one or two): this runs on every request, hit or miss.
    uint64_t fields = 0;
    if (gfxp_glsl_pq_kind(kind)) {
        for (uint32_t m = enabled; m != 0; m &= m - 1) {
            const uint32_t i = uint32_t(__builtin_ctz(m));
            const gfx_glsl_target_desc &t = targets[i];
            const uint64_t field = 64u | gfxp_format_field(t) << 3 | uint64_t(t.apply_pq != 0) << 2 | (t.mode & 3u);
            fields |= field << (49 - 7 * i);
        }
        return (uint64_t(kind) << 56 | fields) + GFX_INTERNAL_PROGRAM_COUNT;
    }
    for (uint32_t m = enabled; m != 0; m &= m - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(m));
        fields |= gfxp_glsl_field_a(i, gfxp_format_field(targets[i]), targets[i].mode);
    }
    return gfxp_glsl_key_a(kind, pattern, fields);
}

uint64_t gfx_glsl_program_key(gfx_internal_glsl_kind kind, const gfx_glsl_target_desc *targets, uint32_t pattern)
{
    return gfxp_glsl_key_of(kind, targets, gfxp_glsl_enabled(targets), pattern);
}

uint64_t gfx_glsl_source_append(gfx_glsl_source_buffer *buffer, const char *format, ...)
{
    const uint64_t room = buffer->length > GFX_GLSL_SOURCE_SIZE - 1 ? 0 : GFX_GLSL_SOURCE_SIZE - buffer->length;
    // With no room nothing is written, and no pointer is formed past the
    // end of the text.
    char *at = room != 0 ? buffer->text + buffer->length : buffer->text;
    va_list args;
    va_start(args, format);
    const int32_t n = cutils_vsnprintf(at, room, format, args);
    va_end(args);
    if (n < 0)
        buffer->length = GFX_GLSL_SOURCE_SIZE;
    else
        buffer->length += uint64_t(n);
    return buffer->length;
}

gfx_glsl_generator gfx_glsl_generator_of(gfx_internal_glsl_kind kind)
{
    switch (kind) {
    case GFX_GLSL_CLEAR:
        return gfx_glsl_gen_colour_clear;
    case GFX_GLSL_DEPTH_COPY:
    case GFX_GLSL_STENCIL_COPY:
        return gfx_glsl_gen_depth_stencil_copy;
    case GFX_GLSL_COLOUR_LOAD:
    case GFX_GLSL_COLOUR_LOAD_MS:
    case GFX_GLSL_COLOUR_LOAD_KEPT:
        return gfx_glsl_gen_colour_load;
    case GFX_GLSL_DEPTH_LOAD:
        return gfx_glsl_gen_depth_load;
    case GFX_GLSL_DEPTH_LOAD_MS:
        return gfx_glsl_gen_ms_depth_load;
    case GFX_GLSL_DEPTH_STENCIL_LOAD:
    case GFX_GLSL_DEPTH_STENCIL_LOAD_MS:
    case GFX_GLSL_PACKED_DEPTH_STENCIL_LOAD:
    case GFX_GLSL_PACKED_DEPTH_STENCIL_LOAD_MS:
        return gfx_glsl_gen_depth_stencil_load;
    case GFX_GLSL_STENCIL_LOAD:
        return gfx_glsl_gen_stencil_load;
    case GFX_GLSL_STENCIL_LOAD_MS:
        return gfx_glsl_gen_ms_stencil_load;
    case GFX_GLSL_MS_DEPTH_COPY:
        return gfx_glsl_gen_ms_depth_copy;
    case GFX_GLSL_MS_STENCIL_COPY:
        return gfx_glsl_gen_ms_stencil_copy;
    case GFX_GLSL_MS_DEPTH_STENCIL_COPY:
        return gfx_glsl_gen_ms_depth_stencil_copy;
    case GFX_GLSL_MS_PACKED_DEPTH_STENCIL_COPY:
        return gfx_glsl_gen_ms_packed_depth_stencil_copy;
    case GFX_GLSL_FLOAT_COPY:
    case GFX_GLSL_FLOAT_IMAGE_COPY:
    case GFX_GLSL_CONVERT_COPY:
    case GFX_GLSL_UINT_COPY:
    case GFX_GLSL_UINT_IMAGE_COPY:
    case GFX_GLSL_SINT_COPY:
    case GFX_GLSL_SINT_IMAGE_COPY:
        return gfx_glsl_gen_colour_copy;
    case GFX_GLSL_DEPTH_IMAGE_COPY:
    case GFX_GLSL_STENCIL_INT32_IMAGE_COPY:
    case GFX_GLSL_STENCIL_INT8_IMAGE_COPY:
        return gfx_glsl_gen_image_depth_stencil_copy;
    case GFX_GLSL_TILE_RESOLVE:
    case GFX_GLSL_TILE_RESOLVE_PQ_LINEAR:
    case GFX_GLSL_TILE_RESOLVE_PQ_SRGB:
    case GFX_GLSL_TILE_RESOLVE_PQ_GAMMA22:
        return gfx_glsl_gen_tile_resolve;
    case GFX_GLSL_YUV_CLEAR:
        return gfx_glsl_gen_yuv_clear;
    case GFX_GLSL_SAMPLE_RESOLVE:
        return gfx_glsl_gen_sample_average_resolve;
    default:
        return nullptr;
    }
}

void gfx_glsl_set_generator_hook(gfx_glsl_generator hook)
{
    gfxp_generator_hook.store(hook);
}

gfx_program_variant *gfxp_glsl_program_get_keyed(gfx_device *device, uint64_t key, gfx_internal_glsl_kind kind,
                                                 const gfx_glsl_target_desc *targets, uint32_t pattern)
{
    gfx_internal_program_cache *cache = device->program_cache;
    if (gfx_program_variant *found = cache->ops->lookup(cache, uintptr_t(key)))
        return found;
    return gfxp_glsl_program_make(device, key, kind, targets, pattern);
}

gfx_program_variant *gfxp_glsl_program_make(gfx_device *device, uint64_t key, gfx_internal_glsl_kind kind,
                                            const gfx_glsl_target_desc *targets, uint32_t pattern)
{
    gfx_internal_program_cache *cache = device->program_cache;
    gfx_glsl_generator generate = gfx_glsl_generator_of(kind);
    if (generate == nullptr)
        return nullptr;
    if (gfx_glsl_generator hook = gfxp_generator_hook.load())
        generate = hook;
    // Generation runs unlocked on this stack; two threads missing one key
    // both compile, and the cache hands both the program inserted first.
    gfx_glsl_source_buffer source;
    source.length = 0;
    source.text[0] = '\0';
    generate(kind, targets, pattern, &source);
    if (source.length > GFX_GLSL_SOURCE_SIZE - 1)
        return nullptr;

    // A failure caches nothing, so a later request tries again.
    gfx_program_variant *program = nullptr;
    if (cache->ops->get_from_source(cache, uintptr_t(key), source.text, gfxp_fragment_stage, &program) != 0)
        return nullptr;
    return program;
}

gfx_program_variant *gfxp_glsl_program_make_a(gfx_device *device, uint64_t key)
{
    // Each field of an enabled target has bit 5 set; its format code is a
    // tile-buffer format below 5, else the integer class moved past those.
    const uint64_t packed = key - GFX_INTERNAL_PROGRAM_COUNT;
    gfx_glsl_target_desc targets[GFX_GLSL_TARGETS];
    memset(targets, 0, sizeof targets);
    for (uint32_t i = 0; i < GFX_GLSL_TARGETS; i++) {
        const uint32_t field = uint32_t(packed >> (42 - 6 * i)) & 63u;
        if ((field & 32u) == 0)
            continue;
        const uint8_t format_field = uint8_t(field >> 2 & 7u);
        gfx_glsl_target_desc &t = targets[i];
        t.enabled = 1;
        t.mode = uint8_t(field & 3u);
        if (format_field >= 5) {
            t.int_class = uint8_t(format_field - 5);
        } else {
            t.tile_format_valid = 1;
            t.tile_format = format_field;
        }
    }
    const auto kind = gfx_internal_glsl_kind(packed >> 51);
    return gfxp_glsl_program_make(device, key, kind, targets, uint32_t(packed >> 48) & 7u);
}

gfx_program_variant *gfx_glsl_program_get(gfx_device *device, gfx_internal_glsl_kind kind,
                                          const gfx_glsl_target_desc *targets, uint32_t pattern)
{
    return gfxp_glsl_program_get_keyed(device, gfx_glsl_program_key(kind, targets, pattern), kind, targets, pattern);
}

gfx_program_variant *gfx_glsl_program_get_by_kind(gfx_device *device, gfx_internal_glsl_kind kind, uint32_t pattern)
{
    // Without records every target field is 0, and kinds 31 to 33 leave the
    // pattern out: the key of (kind, pattern) alone.
    return gfx_glsl_program_get(device, kind, nullptr, pattern);
}
