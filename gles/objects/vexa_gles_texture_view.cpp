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
#include "gles/objects/vexa_gles_texture_storage.h"

namespace {

// Bits of the value a unit's view is chosen by.
const uint32_t glesp_choose_placeholder = 0x1u;
const uint32_t glesp_choose_linear = 0x4u;
const uint32_t glesp_choose_compare = 0x8u;
const uint32_t glesp_choose_mipmapped = 0x10u;
// Complete at its base, not filterable, filtered linearly.
const uint32_t glesp_choose_unfilterable = 0x5u;

// Indexed by texture kind: the bits of the choosing value that kind may act on. 15 drops
// glesp_choose_mipmapped (0x10), so those kinds stay on the base view; 11 drops
// glesp_choose_linear (0x4) as well, so glesp_choose_unfilterable can never match.
const uint32_t glesp_texture_mask[GLES_TEXTURE_KIND_COUNT] = {31, 31, 31, 31, 31, 15, 15, 31, 11};
// The same for sampler objects. 30 strips glesp_choose_placeholder, so a mipmapped sampler's 0x11
// becomes 0x10 and selects the mipmap view; only the one entry of 31 keeps that bit and turns the
// same 0x11 into the placeholder.
const uint32_t glesp_sampler_mask[GLES_TEXTURE_KIND_COUNT] = {30, 30, 31, 30, 30, 14, 14, 30, 10};

// Swizzle selectors 0 to 5.
const uint32_t glesp_swizzle_values[6] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_ZERO, GL_ONE};
// The selector of GL_ONE.
const uint32_t glesp_swizzle_one = 5;

// Bounds-checked lookup: callers pass levels straight from the texture parameters and rely on NULL
// for a level, face or layer outside the array. An entry inside the array may be NULL too.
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
    // An image without a separate stencil surface falls back to its main surface, even in stencil
    // mode.
    if ((t->flags & GLES_TEXTURE_FLAG_STENCIL_MODE) != 0 && image->stencil_surface != nullptr)
        return static_cast<cobj_template *>(image->stencil_surface);
    return static_cast<cobj_template *>(image->surface);
}

// Number of mipmap levels from this size down to 1x1x1.
uint32_t glesp_chain_length(const uint32_t size[3])
{
    // The OR has the same top bit as the largest dimension, so its bit length is the level count:
    // 300x200x1 gives 493, nine bits, for the nine levels 300, 150, 75, 37, 18, 9, 4, 2, 1.
    uint32_t largest = size[0] | size[1] | size[2];
    uint32_t levels = 0;
    while (largest != 0) {
        levels++;
        largest >>= 1;
    }
    // At least 1, so that base + length - 1 in the caller never drops below the base level.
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
    // Walks from layer_count - 1 down to 1. Layer 0 is not tested because the result is 1 without
    // it; with six layers and the highest surface in layer 3, the loop stops there and returns 4.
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
                // A hole in a lower layer fails the chain too, since `layers` only says where the
                // highest used layer is. Sizes are not compared here.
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
                // The level is counted from `base`, but the stride stays the full level_count.
                // With 10 levels, 6 faces and base 2, level 3 of layer 1, face 4 lands in slot (10
                // + 1) * 6 + 4 = 70. A missing image puts NULL in its slot.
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
    // Guards gles_format_desc_get, which is called here only for values strictly between the two
    // limits.
    return spf != GLES_SPF_NONE && spf < GLES_SPF_MAX;
}

// Programs the image template as it decides, so the template's levels, layers and LOD range always
// belong to the last state tried. gles_texture_build_views takes its instance from the template in
// that condition. Also updates the base-filterable flag and consumes slots_stale.
uint32_t glesp_compute_completeness(gles_texture *t)
{
    const uint32_t count = t->level_count;
    const bool immutable = (t->flags & GLES_TEXTURE_FLAG_IMMUTABLE) != 0;
    uint32_t base = t->base_level;
    uint32_t last = t->max_level;
    // Immutable textures have their level range clamped into the storage: 5 levels with base 7 and
    // max 1000 give base 4 and last 4. A mutable texture keeps its values, and a base past the end
    // makes it incomplete below.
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
    // True only when the base image really has a stencil surface; otherwise the format and the
    // slots follow the main surface.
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
    // Levels below the 1x1x1 one are never needed: a 64x16 base at level 2 has a chain of 7, so
    // last is at most 8 whatever max_level says.
    last = glesp_min(last, base + glesp_chain_length(size) - 1);
    // The highest level that may be touched in the image array. It is at least the base, even when
    // max_level lies below it, and stays inside level_count where `last` may not.
    const uint32_t top = glesp_min(glesp_max(last, base), count - 1);
    // Has to wait until base and top are final, since the slot positions are relative to the base.
    if (t->slots_stale != 0) {
        glesp_rewrite_slots(t, base, top);
        t->slots_stale = 0;
    }
    const gles_format_desc *desc = glesp_is_table_row(spf) ? gles_format_desc_get(spf) : nullptr;
    // A format without a table row counts as filterable.
    const bool filterable = desc == nullptr || (desc->flags & GLES_SPF_CAP_NOT_FILTERABLE) == 0;
    t->flags = (t->flags & ~GLES_TEXTURE_FLAG_BASE_FILTERABLE) | (filterable ? GLES_TEXTURE_FLAG_BASE_FILTERABLE : 0);
    cobj_image_view_template *tmpl = t->image_template;
    (void)cobj_image_template_set_format(tmpl, sampling);
    uint32_t layers = 1;
    if (t->kind != GLES_TEXTURE_KIND_3D) {
        // Outside 3D textures the third dimension carries the sample count: a depth of 1 with 4
        // samples becomes 4. For 3D it stays the depth, and no layer count is set.
        size[2] = glesp_max(size[2], base_image->samples);
        layers = glesp_layers_in_use(t, base, top);
        (void)cobj_image_template_set_layer_count(tmpl, layers);
    }
    // Overrides the flag derived from the format above: a buffer texture is not filterable
    // whatever its format allows.
    if (t->kind == GLES_TEXTURE_KIND_BUFFER)
        t->flags &= ~GLES_TEXTURE_FLAG_BASE_FILTERABLE;
    (void)cobj_image_template_set_base_size(tmpl, size);
    // The texture's own swizzle is not applied to YUV formats. Channels pass straight through, and
    // alpha reads as one when the sampling format has no fourth channel.
    if (gles_format_is_yuv(base_image->format)) {
        const bool four = gles_format_get_channel_bits(sampling, 3) != 0;
        const uint32_t rgba[4] = {0, 1, 2, four ? 3u : glesp_swizzle_one};
        (void)cobj_image_template_set_swizzle(tmpl, rgba);
    } else {
        (void)cobj_image_template_set_swizzle(tmpl, t->swizzle);
    }
    // A chain that needs levels beyond the array cannot be mipmap complete: a 300x200 base at
    // level 0 needs last = 8, so level_count must be 9 or more. The LOD limit counts 256 per
    // level, here 2048; the mask keeps the product at 65280 or less, within 16 bits.
    if (base <= last && last < count) {
        (void)cobj_image_template_set_lod_range(tmpl, 0, static_cast<uint16_t>(((last - base) & 0xFFu) * 256u));
        // Immutable storage skips the walk over the images. For the others, one missing image or
        // differing format drops the texture to the base-only attempt.
        if (cobj_image_template_check(tmpl) == 0 &&
            (immutable || glesp_chain_matches(t, base, last, layers, base_image->format)))
            return GLES_TEXTURE_MIPMAP_COMPLETE;
    }
    // Second attempt, with the base level alone. Layers that have surfaces only at higher levels
    // no longer count, so the template is narrowed before it is checked again.
    if (t->kind != GLES_TEXTURE_KIND_3D)
        (void)cobj_image_template_set_layer_count(tmpl, glesp_layers_in_use(t, base, base));
    (void)cobj_image_template_set_lod_range(tmpl, 0, 0);
    return cobj_image_template_check(tmpl) == 0 ? GLES_TEXTURE_BASE_COMPLETE : GLES_TEXTURE_INCOMPLETE;
}

} // namespace

// The returned view is borrowed; a caller that stores it must retain it. `texture` may be NULL,
// which selects the first row. NULL comes back when there is no device state, the kind has no
// placeholder column or the entry is empty.
cobj_instance *gles_texture_placeholder_view(gles_context *ctx, uint32_t kind, const gles_texture *texture)
{
    gles_device_state *device = gles_device_get_state(ctx->device_context);
    if (device == nullptr || kind >= GLES_PLACEHOLDER_KINDS)
        return nullptr;
    // The depth row for a texture complete at its base whose base is depth.
    const uint32_t state = texture != nullptr ? texture->flags & GLES_TEXTURE_FLAG_COMPLETENESS : 0;
    const uint32_t row =
        state >= GLES_TEXTURE_BASE_COMPLETE && gles_texture_base_is_depth(texture) != 0 ? GLES_PLACEHOLDER_ROWS - 1 : 0;
    cobj_composite_instance *placeholder = device->placeholders[row][kind];
    return placeholder != nullptr ? &placeholder->base : nullptr;
}

namespace {

cobj_instance *glesp_placeholder(const gles_texture *t)
{
    return gles_texture_placeholder_view(t->header.context, t->kind, t);
}

cobj_instance *glesp_retained(cobj_instance *view)
{
    if (view != nullptr)
        cobj_instance_retain(view);
    return view;
}

// The view a unit samples of a texture with views: the texture path reads
// the texture's own flags, the sampler-object path the sampler's filters and
// compare mode with the texture's completeness and filterability.
cobj_instance *glesp_choose(gles_texture *t, const gles_sampler *sampler, uint8_t *mipmapped, uint8_t *own_sampler)
{
    const uint32_t kind = t->kind;
    bool placeholder = false;
    uint32_t value;
    if (sampler != nullptr) {
        const uint32_t s = sampler->flags;
        const bool mip = (s & GLES_SAMPLER_FLAG_MIPMAPPED) != 0;
        value = (mip ? glesp_choose_placeholder | glesp_choose_mipmapped : 0) |
                ((s & GLES_SAMPLER_FLAG_LINEAR) != 0 ? glesp_choose_linear : 0) |
                ((s & GLES_SAMPLER_FLAG_COMPARE) != 0 ? glesp_choose_compare : 0);
        // External images are sampled clamped and without mipmaps only.
        if (kind == GLES_TEXTURE_KIND_EXTERNAL && !mip &&
            !(gles_sampler_desc_get_wrap(sampler->desc, 0) == GL_CLAMP_TO_EDGE &&
              gles_sampler_desc_get_wrap(sampler->desc, 1) == GL_CLAMP_TO_EDGE))
            value |= glesp_choose_placeholder;
        // Applied after the bits are collected, so a kind's mask can cancel the placeholder bit
        // set by a mipmapped filter. In that case the mipmap view decides, which already is the
        // placeholder when the chain is incomplete.
        value &= glesp_sampler_mask[kind];
        // The bit that becomes 0x1 of the value once the texture path shifts the flags.
        const bool base_complete = (t->flags & 0x2u) != 0;
        const bool filterable = (t->flags & GLES_TEXTURE_FLAG_BASE_FILTERABLE) != 0;
        if ((value & glesp_choose_placeholder) != 0)
            placeholder = true;
        else if ((value & glesp_choose_linear) != 0 && base_complete && !filterable)
            placeholder = (value & glesp_choose_compare) == 0 || gles_texture_base_is_depth(t) == 0;
    } else {
        // The shift lines the flags up with the glesp_choose bits. Bit 0x1 here means complete at
        // the base, not placeholder, so on this path only the unfilterable combination 0x5 leads
        // to the placeholder.
        value = (t->flags >> 1) & glesp_texture_mask[kind];
        // Linear filtering of a format that cannot be filtered: only depth
        // comparison may.
        if ((value & 0x7u) == glesp_choose_unfilterable)
            placeholder = (value & glesp_choose_compare) == 0 || gles_texture_base_is_depth(t) == 0;
    }
    if (own_sampler != nullptr)
        *own_sampler = sampler == nullptr ? 1 : 0;
    // Reports what the filter asked for, even when the placeholder is returned.
    if (mipmapped != nullptr)
        *mipmapped = (value & glesp_choose_mipmapped) != 0 ? 1 : 0;
    if (placeholder)
        return glesp_placeholder(t);
    return (value & glesp_choose_mipmapped) != 0 ? t->mipmap_view : t->base_view;
}

uint8_t glesp_yuv(uint32_t kind)
{
    return kind == GLES_TEXTURE_KIND_EXTERNAL ? 1 : 0;
}

// The unit's slot of the texture's kind: its view, and its descriptor when
// the texture's own applies (`with_sampler`: the sampler object's too).
void glesp_write_slot(gles_texture *t, uint32_t unit, bool with_sampler)
{
    gles_context *ctx = t->header.context;
    const gles_sampler *sampler = gles_sampler_get_unit(ctx, unit);
    uint8_t own = 1;
    // A NULL view leaves the slot's current view in place.
    cobj_instance *view = glesp_choose(t, sampler, nullptr, &own);
    const uint32_t slot = GLES_TEXTURE_UNIT_SLOT(t->kind, unit);
    if (view != nullptr)
        gles_frame_set_unit_view(ctx, slot, view, glesp_yuv(t->kind));
    // The texture's descriptor is written only together with a view; without one the slot's
    // descriptor is cleared.
    if (own != 0)
        gles_frame_set_unit_sampler(ctx, slot, view != nullptr ? t->sampler_desc : nullptr);
    else if (with_sampler)
        gles_frame_set_unit_sampler(ctx, slot, sampler->desc);
}

} // namespace

// Returns the cached state when there is one. A change to levels, swizzle or images takes effect
// only once the state is back at GLES_TEXTURE_NOT_COMPUTED.
uint32_t gles_texture_check_completeness(gles_texture *texture)
{
    const uint32_t cached = texture->flags & GLES_TEXTURE_FLAG_COMPLETENESS;
    if (cached != GLES_TEXTURE_NOT_COMPUTED)
        return cached;
    const uint32_t state = glesp_compute_completeness(texture);
    // The flags are read again here because the computation has changed the base-filterable bit in
    // them.
    texture->flags = (texture->flags & ~GLES_TEXTURE_FLAG_COMPLETENESS) | state;
    return state;
}

void gles_texture_build_views(gles_texture *texture)
{
    const uint32_t state = gles_texture_check_completeness(texture);
    cobj_instance *base = nullptr;
    cobj_instance *mipmap = nullptr;
    if (state == GLES_TEXTURE_INCOMPLETE) {
        // Retained twice because base_view and mipmap_view each own a reference, even when both
        // are the same view.
        base = glesp_retained(glesp_placeholder(texture));
        mipmap = glesp_retained(glesp_placeholder(texture));
    } else {
        cobj_composite_instance *composite = cobj_image_template_get_instance(texture->image_template);
        if (composite != nullptr) {
            // Takes over the reference that came with the instance; the mipmap view needs one of
            // its own. If no instance could be made, both stay NULL.
            base = &composite->base;
            mipmap = state == GLES_TEXTURE_MIPMAP_COMPLETE ? glesp_retained(base)
                                                           : glesp_retained(glesp_placeholder(texture));
        }
    }
    // The cached views came back: the slots hold them already, and a
    // deferred release of views still in use would only cost every draw.
    if (base == texture->base_view && mipmap == texture->mipmap_view) {
        // The texture already holds its references to these views, so the new ones are dropped.
        if (base != nullptr)
            cobj_instance_release(base);
        if (mipmap != nullptr)
            cobj_instance_release(mipmap);
        return;
    }
    cobj_instance *old[2] = {texture->base_view, texture->mipmap_view};
    gles_texture_defer_view_release(texture->header.context, old, 2);
    // Stored before the units are refreshed, because glesp_choose reads the views from the
    // texture.
    texture->base_view = base;
    texture->mipmap_view = mipmap;
    if (base != nullptr)
        gles_texture_refresh_unit_bindings(texture);
}

// Borrowed result. With `build` 0 and no views yet, it returns NULL but still fills *own_sampler;
// *mipmapped is left untouched whenever no view exists.
cobj_instance *gles_texture_get_sampling_view(gles_texture *texture, uint8_t build, uint32_t unit, uint8_t *mipmapped,
                                              uint8_t *own_sampler)
{
    if (texture->base_view == nullptr) {
        if (build == 0) {
            if (own_sampler != nullptr)
                *own_sampler = gles_sampler_get_unit(texture->header.context, unit) != nullptr ? 0 : 1;
            return nullptr;
        }
        gles_texture_build_views(texture);
        if (texture->base_view == nullptr)
            return nullptr;
    }
    return glesp_choose(texture, gles_sampler_get_unit(texture->header.context, unit), mipmapped, own_sampler);
}

void gles_texture_refresh_unit_bindings(gles_texture *texture)
{
    for (uint32_t unit = GLES_TEXTURE_UNITS; unit-- > 0;) {
        // One bit per unit in 32-bit words: unit 37 would be bit 5 of word 1. `with_sampler` is
        // false since only the texture's views changed, not the unit's sampler object.
        if ((texture->bound_units[unit / 32] & (1u << (unit % 32))) != 0)
            glesp_write_slot(texture, unit, false);
    }
}

void gles_texture_unit_refresh(gles_context *ctx, uint32_t unit)
{
    const gles_sampler *sampler = gles_sampler_get_unit(ctx, unit);
    // A sampler object applies to the unit as a whole, so the slot of every kind is brought up to
    // date. Views are not built here.
    for (uint32_t kind = 0; kind < GLES_TEXTURE_KIND_COUNT; kind++) {
        gles_texture *texture = gles_texture_get_bound(ctx, kind, unit);
        if (texture != nullptr && texture->base_view != nullptr) {
            glesp_write_slot(texture, unit, true);
            continue;
        }
        // No view yet: the slot keeps its view and takes the descriptor.
        gles_frame_set_unit_sampler(ctx, GLES_TEXTURE_UNIT_SLOT(kind, unit),
                                    sampler != nullptr ? sampler->desc : nullptr);
    }
}

uint8_t gles_texture_base_is_depth(const gles_texture *texture)
{
    // Keeps level_count - 1 below from wrapping around.
    if (texture->level_count == 0)
        return 0;
    // The base is clamped for mutable textures too, unlike in the completeness computation.
    const gles_image *image = glesp_image(texture, glesp_min(texture->base_level, texture->level_count - 1u), 0, 0);
    if (image == nullptr)
        return 0;
    const gles_spf spf = gles_format_spf(image->format);
    if (!glesp_is_table_row(spf) || (gles_format_desc_get(spf)->flags & GLES_SPF_CAP_HAS_DEPTH) == 0)
        return 0;
    // The format row alone is not enough: the pixel format actually used must have depth bits as
    // well.
    return gles_format_get_channel_bits(gles_format_to_pixel_format(image->format), GLES_CHANNEL_DEPTH) != 0 ? 1 : 0;
}

// Returns 1 only when the swizzle changed; both an error and an unchanged value give 0.
// `component` must be a valid index into the swizzle array.
uint8_t gles_texture_set_swizzle(gles_texture *texture, uint32_t component, int32_t value)
{
    uint32_t selector = 0;
    while (selector < 6 && glesp_swizzle_values[selector] != static_cast<uint32_t>(value))
        selector++;
    if (selector == 6) {
        gles_set_error(texture->header.context, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM);
        return 0;
    }
    if (texture->swizzle[component] == selector)
        return 0;
    texture->swizzle[component] = selector;
    // The shared object keeps its own copy, so both are updated before the views built with the
    // old swizzle are released.
    gles_texture_get_shared(texture)->swizzle[component] = selector;
    gles_texture_release_views(texture, true);
    return 1;
}

uint32_t gles_texture_get_swizzle(const gles_texture *texture, uint32_t component)
{
    const uint32_t selector = texture->swizzle[component];
    return selector < 6 ? glesp_swizzle_values[selector] : 0;
}

uint8_t gles_texture_set_depth_stencil_mode(gles_texture *texture, int32_t value)
{
    if (value != GL_STENCIL_INDEX && value != GL_DEPTH_COMPONENT) {
        gles_set_error(texture->header.context, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PARAM);
        return 0;
    }
    const uint32_t bit = value == GL_STENCIL_INDEX ? GLES_TEXTURE_FLAG_STENCIL_MODE : 0;
    if ((texture->flags & GLES_TEXTURE_FLAG_STENCIL_MODE) == bit)
        return 0;
    texture->flags = (texture->flags & ~GLES_TEXTURE_FLAG_STENCIL_MODE) | bit;
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    // Atomic single-bit updates leave the other shared flags intact when several contexts change
    // them. The per-context flags above need no such care.
    if (bit != 0)
        __atomic_fetch_or(&shared->header.flags, GLES_TEXTURE_FLAG_STENCIL_MODE, __ATOMIC_RELEASE);
    else
        __atomic_fetch_and(&shared->header.flags, ~GLES_TEXTURE_FLAG_STENCIL_MODE, __ATOMIC_RELEASE);
    gles_texture_release_views(texture, true);
    // Needed above all when going back to depth: the completeness computation marks the slots
    // stale by itself only in stencil mode, so they would keep the stencil surfaces.
    texture->slots_stale = 1;
    return 1;
}

uint32_t gles_texture_get_depth_stencil_mode(const gles_texture *texture)
{
    return (texture->flags & GLES_TEXTURE_FLAG_STENCIL_MODE) != 0 ? GL_STENCIL_INDEX : GL_DEPTH_COMPONENT;
}

// Returns 1 only if generating the mipmaps changed something; the status of the generator itself
// is not passed on.
uint8_t gles_texture_auto_generate_mipmaps(gles_texture *texture, uint32_t index)
{
    if ((texture->flags & GLES_TEXTURE_FLAG_GENERATE_MIPMAP) == 0 || index >= texture->face_count ||
        texture->images == nullptr || texture->images[index] == nullptr)
        return 0;
    const gles_spf spf = gles_format_spf(texture->images[index]->format);
    if (!glesp_is_table_row(spf) || (gles_format_desc_get(spf)->flags & GLES_SPF_CAP_MIPMAP_GEN) == 0)
        return 0;
    uint8_t changed = 0;
    (void)gles_texture_generate_mipmap_back_end(texture, &changed);
    return changed;
}

void gles_texture_shared_init_kind_defaults(gles_texture_shared *shared)
{
    gles_sampler_desc *desc = shared->sampler_desc;
    // Edited as a copy and handed over in one call at the end, so the descriptor never holds half
    // of the new defaults.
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
    // A plain store of the value read at the top, which would overwrite a flag changed in between;
    // this belongs to setup, before other contexts use the object.
    shared->header.flags = flags;
    // Marks the descriptor dirty when a field changed.
    (void)gfx_sampler_set_state(&desc->object, &p);
}
