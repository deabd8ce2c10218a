// Texture completeness and sampling views: the completeness state a
// per-context texture caches while it programs its image template, the base
// and mipmapped views built from it, the view each unit samples (the
// texture's or the placeholder's), the unit slots that follow, and the
// swizzle, depth-stencil-mode and automatic-mipmap parameters feeding it.

#include "gles/objects/vexa_gles_texture_view.h"

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_device.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_sampler.h"

namespace {

// The selector of GL_ONE.
const uint32_t glesp_swizzle_one = 5;

gles_image *glesp_image(const gles_texture *t, uint32_t level, uint32_t face, uint32_t layer)
{
    if (t->images == nullptr || level >= t->level_count || layer >= t->layer_count || face >= t->face_count)
        return nullptr;
    return t->images[gles_texture_image_index(level, face, layer, t->level_count, t->face_count)];
}

// What a slot of the template samples of an image.
cobj_template *glesp_slot_surface(const gles_texture *t, const gles_image *image)
{
    if (image == nullptr)
        return nullptr;
    if ((t->flags & GLES_TEXTURE_FLAG_STENCIL_MODE) != 0 && image->stencil_surface != nullptr)
        return static_cast<cobj_template *>(image->stencil_surface);
    return static_cast<cobj_template *>(image->surface);
}

uint32_t glesp_chain_length(const uint32_t size[3])
{
    uint32_t largest = size[0] | size[1] | size[2];
    uint32_t levels = 0;
    while (largest != 0) {
        levels++;
        largest >>= 1;
    }
    return levels != 0 ? levels : 1;
}

uint32_t glesp_min(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

uint32_t glesp_max(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

// 1 + the highest layer with a surface at some level of [from, to].
uint32_t glesp_layers_in_use(const gles_texture *t, uint32_t from, uint32_t to)
{
    for (uint32_t layer = t->layer_count; layer-- > 1;) {
        for (uint32_t level = from; level <= to; level++) {
            for (uint32_t face = 0; face < t->face_count; face++) {
                const gles_image *image = glesp_image(t, level, face, layer);
                if (image != nullptr && image->surface != nullptr)
                    return layer + 1;
            }
        }
    }
    return 1;
}

// Every image of the chain exists in the base image's format.
bool glesp_chain_matches(const gles_texture *t, uint32_t base, uint32_t last, uint32_t layers, gles_format format)
{
    for (uint32_t layer = 0; layer < layers; layer++) {
        for (uint32_t level = base; level <= last; level++) {
            for (uint32_t face = 0; face < t->face_count; face++) {
                const gles_image *image = glesp_image(t, level, face, layer);
                if (image == nullptr || image->surface == nullptr || !gles_format_equal(image->format, format))
                    return false;
            }
        }
    }
    return true;
}

// The slots of the levels [base, to] of every layer and face, relative to
// `base`.
void glesp_rewrite_slots(gles_texture *t, uint32_t base, uint32_t to)
{
    for (uint32_t layer = 0; layer < t->layer_count; layer++) {
        for (uint32_t level = base; level <= to; level++) {
            for (uint32_t face = 0; face < t->face_count; face++) {
                const uint64_t slot =
                    (static_cast<uint64_t>(layer) * t->level_count + (level - base)) * t->face_count + face;
                (void)cobj_image_template_set_surface(t->image_template, slot,
                                                      glesp_slot_surface(t, glesp_image(t, level, face, layer)));
            }
        }
    }
}

bool glesp_is_table_row(gles_spf spf)
{
    return spf != GLES_SPF_NONE && spf < GLES_SPF_MAX;
}

uint32_t glesp_compute_completeness(gles_texture *t)
{
    const uint32_t count = t->level_count;
    const bool immutable = (t->flags & GLES_TEXTURE_FLAG_IMMUTABLE) != 0;
    uint32_t base = t->base_level;
    uint32_t last = t->max_level;
    if (immutable && count != 0) {
        base = glesp_min(base, count - 1);
        last = glesp_max(base, glesp_min(last, count - 1));
        // The slots were programmed from the level as set: a clamped base
        // samples other surfaces.
        if (base != t->base_level)
            t->slots_stale = 1;
    }
    gles_image *base_image = glesp_image(t, base, 0, 0);
    if (base >= count || base_image == nullptr || t->image_template == nullptr)
        return GLES_TEXTURE_INCOMPLETE;
    const bool stencil = (t->flags & GLES_TEXTURE_FLAG_STENCIL_MODE) != 0 && base_image->stencil_surface != nullptr;
    if (stencil)
        t->slots_stale = 1;
    cobj_template *surface = glesp_slot_surface(t, base_image);
    if (surface == nullptr)
        return GLES_TEXTURE_INCOMPLETE;
    const gles_spf spf = gles_format_spf(base_image->format);
    const cobj_format sampling =
        gles_format_sampling_pixel_format(spf, cobj_surface_get_format(surface), stencil, t->astc_decode_precision);
    uint32_t size[3];
    cobj_surface_get_dimensions(surface, size);
    last = glesp_min(last, base + glesp_chain_length(size) - 1);
    const uint32_t top = glesp_min(glesp_max(last, base), count - 1);
    if (t->slots_stale != 0) {
        glesp_rewrite_slots(t, base, top);
        t->slots_stale = 0;
    }
    const gles_format_desc *desc = glesp_is_table_row(spf) ? gles_format_desc_get(spf) : nullptr;
    const bool filterable = desc == nullptr || (desc->flags & GLES_SPF_CAP_NOT_FILTERABLE) == 0;
    t->flags = (t->flags & ~GLES_TEXTURE_FLAG_BASE_FILTERABLE) | (filterable ? GLES_TEXTURE_FLAG_BASE_FILTERABLE : 0);
    cobj_image_view_template *tmpl = t->image_template;
    (void)cobj_image_template_set_format(tmpl, sampling);
    uint32_t layers = 1;
    if (t->kind != GLES_TEXTURE_KIND_3D) {
        size[2] = glesp_max(size[2], base_image->samples);
        layers = glesp_layers_in_use(t, base, top);
        (void)cobj_image_template_set_layer_count(tmpl, layers);
    }
    if (t->kind == GLES_TEXTURE_KIND_BUFFER)
        t->flags &= ~GLES_TEXTURE_FLAG_BASE_FILTERABLE;
    (void)cobj_image_template_set_base_size(tmpl, size);
    if (gles_format_is_yuv(base_image->format)) {
        const bool four = gles_format_get_channel_bits(sampling, 3) != 0;
        const uint32_t rgba[4] = {0, 1, 2, four ? 3u : glesp_swizzle_one};
        (void)cobj_image_template_set_swizzle(tmpl, rgba);
    } else {
        (void)cobj_image_template_set_swizzle(tmpl, t->swizzle);
    }
    if (base <= last && last < count) {
        (void)cobj_image_template_set_lod_range(tmpl, 0, static_cast<uint16_t>(((last - base) & 0xFFu) * 256u));
        if (cobj_image_template_check(tmpl) == 0 &&
            (immutable || glesp_chain_matches(t, base, last, layers, base_image->format)))
            return GLES_TEXTURE_MIPMAP_COMPLETE;
    }
    if (t->kind != GLES_TEXTURE_KIND_3D)
        (void)cobj_image_template_set_layer_count(tmpl, glesp_layers_in_use(t, base, base));
    (void)cobj_image_template_set_lod_range(tmpl, 0, 0);
    return cobj_image_template_check(tmpl) == 0 ? GLES_TEXTURE_BASE_COMPLETE : GLES_TEXTURE_INCOMPLETE;
}

} // namespace

uint32_t gles_texture_check_completeness(gles_texture *texture)
{
    const uint32_t cached = texture->flags & GLES_TEXTURE_FLAG_COMPLETENESS;
    if (cached != GLES_TEXTURE_NOT_COMPUTED)
        return cached;
    const uint32_t state = glesp_compute_completeness(texture);
    texture->flags = (texture->flags & ~GLES_TEXTURE_FLAG_COMPLETENESS) | state;
    return state;
}

uint8_t gles_texture_base_is_depth(const gles_texture *texture)
{
    if (texture->level_count == 0)
        return 0;
    const gles_image *image = glesp_image(texture, glesp_min(texture->base_level, texture->level_count - 1u), 0, 0);
    if (image == nullptr)
        return 0;
    const gles_spf spf = gles_format_spf(image->format);
    if (!glesp_is_table_row(spf) || (gles_format_desc_get(spf)->flags & GLES_SPF_CAP_HAS_DEPTH) == 0)
        return 0;
    return gles_format_get_channel_bits(gles_format_to_pixel_format(image->format), GLES_CHANNEL_DEPTH) != 0 ? 1 : 0;
}

void gles_texture_shared_init_kind_defaults(gles_texture_shared *shared)
{
    gles_sampler_desc *desc = shared->sampler_desc;
    gfx_sampler_params p = desc->object.pending;
    uint32_t flags = shared->header.flags;
    switch (shared->kind) {
    case GLES_TEXTURE_KIND_EXTERNAL:
        // Sampled clamped and filtered linearly, without mipmaps.
        flags &= ~GLES_TEXTURE_FLAG_MIPMAPPED_FILTER;
        p.wrap_s = p.wrap_t = p.wrap_r = GLES_SAMPLER_WRAP_CLAMP_TO_EDGE;
        p.min_filter = 1;
        shared->external_layout = 2;
        break;
    case GLES_TEXTURE_KIND_2D_MULTISAMPLE:
    case GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY:
    case GLES_TEXTURE_KIND_BUFFER:
        // Not filtered.
        flags &= ~(GLES_TEXTURE_FLAG_NEEDS_FILTERABLE | GLES_TEXTURE_FLAG_MIPMAPPED_FILTER);
        p.mag_filter = 1;
        p.mipmap_mode = GLES_SAMPLER_MIPMAP_NONE;
        break;
    default:
        // GL_NEAREST_MIPMAP_LINEAR minification uses mipmaps.
        flags |= GLES_TEXTURE_FLAG_MIPMAPPED_FILTER;
        break;
    }
    shared->header.flags = flags;
    // Marks the descriptor dirty when a field changed.
    (void)gfx_sampler_set_state(&desc->object, &p);
}
