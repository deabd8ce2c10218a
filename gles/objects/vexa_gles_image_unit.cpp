// The image units of a context: their records and glBindImageTexture, the
// GL_IMAGE_BINDING_* getters, the reset when a texture goes, and the
// preparation of the bound images for a draw or dispatch.

#include <GLES3/gl32.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_buffer_messages.h"
#include "gles/objects/vexa_gles_draw_call.h"
#include "gles/objects/vexa_gles_draw_textures.h"
#include "gles/objects/vexa_gles_image_unit.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_view.h"

namespace {

const uint32_t glesp_message_bad_image_unit = 63;
const uint32_t glesp_message_bad_layer = 161;
const uint32_t glesp_message_not_immutable = 274;

// The formats an image unit may bind.
const uint32_t glesp_image_formats[] = {GL_RGBA32F, GL_RGBA16F, GL_R32F,       GL_RGBA32UI, GL_RGBA16UI,
                                        GL_RGBA8UI, GL_R32UI,   GL_RGBA32I,    GL_RGBA16I,  GL_RGBA8I,
                                        GL_R32I,    GL_RGBA8,   GL_RGBA8_SNORM};

bool glesp_is_image_format(uint32_t format)
{
    for (uint32_t accepted : glesp_image_formats) {
        if (accepted == format)
            return true;
    }
    return false;
}

gles_image_unit *glesp_units(gles_context *ctx)
{
    return ctx->texture_state->image_units;
}

// What the getters read: a context without texture state (being made or
// ended) answers the default record.
const gles_image_unit *glesp_read_unit(gles_context *ctx, uint32_t unit)
{
    static const gles_image_unit unused = {nullptr, 0, 0, 0, GL_READ_ONLY, GL_R32UI};
    return ctx->texture_state != nullptr ? &ctx->texture_state->image_units[unit] : &unused;
}

void glesp_store_default(gles_image_unit *record)
{
    *record = {nullptr, 0, 0, 0, GL_READ_ONLY, GL_R32UI};
}

// What the unit binds is usable: a texture not known incomplete with the
// bound level inside its levels from the base level.
bool glesp_unit_usable(const gles_image_unit *record)
{
    gles_texture *texture = record->texture;
    if (texture == nullptr || gles_texture_check_completeness(texture) == GLES_TEXTURE_INCOMPLETE)
        return false;
    const uint32_t top = texture->max_level + 1 < texture->level_count ? texture->max_level + 1 : texture->level_count;
    return record->level >= texture->base_level && record->level < top;
}

// The total of the colour channels' sizes of a format word.
uint32_t glesp_colour_bits(cobj_format word)
{
    uint32_t bits = 0;
    for (uint32_t channel = GLES_CHANNEL_RED; channel <= GLES_CHANNEL_ALPHA; channel++)
        bits += gles_format_get_channel_bits(word, channel);
    return bits;
}

// The index of the image a unit binds for the bound layer (or layer 0 of
// a layered binding), and the slice of the record; false when the layer
// lies outside the texture's layers or faces.
bool glesp_bound_index(const gles_image_unit *record, uint32_t *index, int32_t *slice)
{
    gles_texture *texture = record->texture;
    uint32_t face = 0;
    uint32_t layer = 0;
    *slice = GLES_IMAGE_UNIT_ALL_LAYERS;
    switch (texture->kind) {
    case GLES_TEXTURE_KIND_CUBE_MAP:
        if (record->layered == 0)
            face = record->layer;
        break;
    case GLES_TEXTURE_KIND_2D_ARRAY:
        if (record->layered == 0)
            layer = record->layer;
        break;
    case GLES_TEXTURE_KIND_CUBE_MAP_ARRAY:
        if (record->layered == 0) {
            layer = record->layer / 6;
            face = record->layer % 6;
        }
        break;
    default:
        break;
    }
    if (record->layered == 0 && texture->kind != GLES_TEXTURE_KIND_2D && texture->kind != GLES_TEXTURE_KIND_EXTERNAL &&
        texture->kind != GLES_TEXTURE_KIND_BUFFER)
        *slice = static_cast<int32_t>(record->layer);
    if (face >= texture->face_count || layer >= texture->layer_count || record->level >= texture->level_count)
        return false;
    *index = gles_texture_image_index(record->level, face, layer, texture->level_count, texture->face_count);
    return true;
}

// The image a unit binds for the bound layer (or layer 0 of a layered
// binding), and the slice of the record; false when the layer lies outside.
bool glesp_locate_image(const gles_image_unit *record, gles_image **image, int32_t *slice)
{
    gles_texture *texture = record->texture;
    uint32_t index = 0;
    if (!glesp_bound_index(record, &index, slice))
        return false;
    *image = texture->images[index];
    if (*image == nullptr || (*image)->surface == nullptr)
        return false;
    if (texture->kind == GLES_TEXTURE_KIND_3D && record->layered == 0 &&
        record->layer >= cobj_surface_get_depth(static_cast<cobj_template *>((*image)->surface)))
        return false;
    return true;
}

// The unit format's word when its colour sizes match the image's.
bool glesp_unit_format_fits(const gles_image_unit *record, cobj_format image_word, cobj_format *word)
{
    *word = gles_format_to_pixel_format(gles_format_from_spf(gles_format_lookup_sized(record->format)));
    return glesp_colour_bits(*word) == glesp_colour_bits(image_word);
}

// A buffer texture's unit: the buffer is written by the work; the slot
// needs the texel view of the texture's storage.
bool glesp_prepare_buffer_unit(gles_context *ctx, gles_draw_call_state *draw, uint32_t unit,
                               const gles_image_unit *record)
{
    gles_texture *texture = record->texture;
    // The storage follows the buffer's data store of now.
    gles_buffer *buffer = nullptr;
    if (!gles_texture_refresh_buffer_storage(ctx, texture, &buffer))
        return false;
    const bool recorded = buffer != nullptr && gles_buffer_use_for_write(draw, buffer, 0);
    if (buffer != nullptr && !recorded)
        gles_buffer_release(ctx, buffer);
    if (!recorded) {
        gles_set_error_from_status(ctx, 2);
        return false;
    }
    // The recorded write points at the buffer's tracker.
    if (!gles_draw_keep_buffer(ctx, buffer))
        return false;
    gles_image *image = texture->images != nullptr && texture->level_count != 0 ? texture->images[0] : nullptr;
    cobj_format word = 0;
    if (image == nullptr || image->surface == nullptr ||
        !glesp_unit_format_fits(record, cobj_surface_get_format(static_cast<cobj_template *>(image->surface)), &word)) {
        gles_frame_clear_image_unit(ctx, unit);
        return true;
    }
    cobj_instance *instance = cobj_template_get_instance(static_cast<cobj_template *>(image->surface));
    const gles_image_unit_record slot = {
        texture->kind, nullptr, instance, static_cast<uint32_t>(word & 0x3FFFFFu), unit, GLES_IMAGE_UNIT_ALL_LAYERS};
    gles_frame_set_image_unit(ctx, nullptr, &slot);
    cobj_instance_release(instance);
    gles_texture_build_views(texture);
    return true;
}

// Takes a writable instance of one image of the texture; 0 or the failing
// status. `changed`: the instance is not the one the template held, or not
// `held` (the layered view's slot) when that is given.
uint32_t glesp_writable_image(gles_texture *texture, uint32_t index, const cobj_instance *held, bool check_held,
                              bool *changed)
{
    gles_image *image = texture->images[index];
    if (image == nullptr || image->surface == nullptr || image->tracker == nullptr)
        return 0;
    cobj_instance *instance = nullptr;
    const uint32_t status =
        gles_tracker_acquire_instance(image->tracker, static_cast<cobj_template *>(image->surface), 0, &instance);
    if (status != 0)
        return status;
    if (gles_texture_attach_image_surface(texture, index))
        *changed = true;
    if (check_held && held != instance)
        *changed = true;
    cobj_instance_release(instance);
    return 0;
}

// Write access works on writable instances, which the image template then
// samples too: of every layer (layer-face of a cube map array, face of a
// cube map) of the level when layered, else of the bound image; 0 or the
// failing status. `changed`: an instance is not the one the template or
// the level's layered view held.
uint32_t glesp_make_writable(const gles_image_unit *record, bool *changed)
{
    gles_texture *texture = record->texture;
    if (record->layered == 0) {
        uint32_t index = 0;
        int32_t slice = 0;
        // A layer outside finds no image; the slot is reset afterwards.
        if (!glesp_bound_index(record, &index, &slice))
            return 0;
        return glesp_writable_image(texture, index, nullptr, false, changed);
    }
    if (record->level >= texture->level_count)
        return 0;
    // Only a layered binding reads the level's layered view.
    const cobj_instance *layered = texture->layered_views != nullptr ? texture->layered_views[record->level] : nullptr;
    const cobj_composite_instance *composite = reinterpret_cast<const cobj_composite_instance *>(layered);
    const uint32_t faces = texture->face_count;
    for (uint32_t layer = 0; layer < texture->layer_count; layer++) {
        for (uint32_t face = 0; face < faces; face++) {
            const uint64_t slot = static_cast<uint64_t>(layer) * faces + face;
            const cobj_instance *held =
                composite != nullptr && slot < composite->slot_count ? composite->slots[slot] : nullptr;
            const uint32_t status = glesp_writable_image(
                texture, gles_texture_image_index(record->level, face, layer, texture->level_count, faces), held,
                composite != nullptr, changed);
            if (status != 0)
                return status;
        }
    }
    return 0;
}

// The level's view of all its layers (or layer-faces), made on first use;
// NULL when memory runs out.
cobj_instance *glesp_layered_view(gles_texture *texture, uint32_t level, const gles_image *first)
{
    if (texture->layered_views == nullptr || level >= texture->level_count)
        return nullptr;
    if (texture->layered_views[level] != nullptr)
        return texture->layered_views[level];
    const bool cube = texture->face_count == 6;
    auto *surface = static_cast<cobj_template *>(first->surface);
    uint32_t size[3];
    cobj_surface_get_dimensions(surface, size);
    size[2] = 1;
    cobj_image_view_template *tmpl = nullptr;
    if (cobj_image_template_create(&tmpl, texture->header.context->device_context, cube ? 4u : 2u, size,
                                   cobj_surface_get_format(surface), 1, texture->layer_count) != 0)
        return nullptr;
    for (uint32_t layer = 0; layer < texture->layer_count; layer++) {
        for (uint32_t face = 0; face < texture->face_count; face++) {
            const gles_image *image =
                texture
                    ->images[gles_texture_image_index(level, face, layer, texture->level_count, texture->face_count)];
            (void)cobj_image_template_set_surface(tmpl, static_cast<uint64_t>(layer) * texture->face_count + face,
                                                  image != nullptr ? static_cast<cobj_template *>(image->surface)
                                                                   : nullptr);
        }
    }
    (void)cobj_image_template_set_layer_count(tmpl, texture->layer_count);
    cobj_composite_instance *composite = cobj_image_template_get_instance(tmpl);
    cobj_template_release(&tmpl->base);
    if (composite == nullptr)
        return nullptr;
    texture->layered_views[level] = &composite->base;
    return &composite->base;
}

bool glesp_uses_layered_view(const gles_image_unit *record)
{
    const uint32_t kind = record->texture->kind;
    return record->layered != 0 && (kind == GLES_TEXTURE_KIND_2D_ARRAY || kind == GLES_TEXTURE_KIND_CUBE_MAP ||
                                    kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY);
}

// One unit of the pass: true with its slot written or reset, false after
// a failure was recorded.
bool glesp_prepare_unit(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute, uint32_t unit, uint8_t *flushed)
{
    const gles_image_unit *record = &glesp_units(ctx)[unit];
    gles_texture *texture = record->texture;
    if (!glesp_unit_usable(record)) {
        gles_frame_clear_image_unit(ctx, unit);
        return true;
    }
    if (texture->kind == GLES_TEXTURE_KIND_BUFFER)
        return glesp_prepare_buffer_unit(ctx, draw, unit, record);
    uint32_t status = gles_texture_prepare_for_image_access(texture, 0);
    if (status == 0 && record->access != GL_READ_ONLY) {
        bool changed = false;
        status = glesp_make_writable(record, &changed);
        if (status == 0 && changed)
            gles_texture_release_views(texture, false);
    }
    if (status != 0) {
        gles_set_error_from_status(ctx, status);
        return false;
    }
    // The conversion may have changed the texture's images.
    if (!glesp_unit_usable(record)) {
        gles_frame_clear_image_unit(ctx, unit);
        return true;
    }
    if (compute == 0 && *flushed == 0) {
        gles_framebuffer *fb = gles_fb_get_draw_framebuffer(ctx);
        if (fb != nullptr && gles_fb_has_attached_object(fb, &texture->fb_object)) {
            *flushed = 1;
            status = gles_fb_flush(fb, 1, 0);
            if (status != 0) {
                gles_set_error_from_status(ctx, status);
                return false;
            }
        }
    }
    gles_image *image = nullptr;
    int32_t slice = GLES_IMAGE_UNIT_ALL_LAYERS;
    cobj_format word = 0;
    if (!glesp_locate_image(record, &image, &slice) ||
        !glesp_unit_format_fits(record, cobj_surface_get_format(static_cast<cobj_template *>(image->surface)), &word)) {
        gles_frame_clear_image_unit(ctx, unit);
        return true;
    }
    cobj_instance *layered = nullptr;
    if (glesp_uses_layered_view(record)) {
        layered = glesp_layered_view(texture, record->level, image);
        if (layered == nullptr) {
            gles_set_error_from_status(ctx, 2);
            return false;
        }
    }
    cobj_instance *instance = cobj_template_get_instance(static_cast<cobj_template *>(image->surface));
    const gles_image_unit_record slot = {texture->kind, layered, instance, static_cast<uint32_t>(word & 0x3FFFFFu),
                                         unit,          slice};
    gles_frame_set_image_unit(ctx, nullptr, &slot);
    cobj_instance_release(instance);
    gles_texture_build_views(texture);
    if (texture->base_view == nullptr) {
        gles_frame_clear_image_unit(ctx, unit);
        return true;
    }
    const uint32_t list = record->access == GL_READ_ONLY ? GLES_DRAW_LIST_READ : GLES_DRAW_LIST_WRITE;
    cdeps_tracker *tracker = image->tracker;
    if (!cobj_template_is_shared(static_cast<cobj_template *>(image->surface)) && texture->level_trackers != nullptr &&
        texture->level_trackers[record->level] != nullptr)
        tracker = texture->level_trackers[record->level];
    // The layered view (the level's, which the views' release may drop)
    // is held by the draw as well.
    layered = glesp_uses_layered_view(record) ? texture->layered_views[record->level] : nullptr;
    if (!gles_draw_add_resource(draw, 0, list, texture->base_view, GLES_DRAW_ACCESS_RETAIN, tracker) ||
        (layered != nullptr && !gles_draw_add_resource(draw, 0, list, layered, GLES_DRAW_ACCESS_RETAIN, tracker))) {
        gles_set_error_from_status(ctx, 2);
        return false;
    }
    return true;
}

} // namespace

void gles_image_units_init(gles_context *ctx)
{
    for (uint32_t unit = 0; unit < GLES_IMAGE_UNITS; unit++)
        glesp_store_default(&glesp_units(ctx)[unit]);
}

void gles_image_units_term(gles_context *ctx)
{
    for (uint32_t unit = 0; unit < GLES_IMAGE_UNITS; unit++) {
        gles_image_unit *record = &glesp_units(ctx)[unit];
        gles_texture *texture = record->texture;
        glesp_store_default(record);
        if (texture != nullptr)
            gles_object_instance_release(&texture->header);
    }
}

void gles_image_unit_set(gles_context *ctx, uint32_t unit, uint32_t level, uint8_t layered, uint32_t layer,
                         uint32_t access, uint32_t format, gles_texture *texture)
{
    gles_image_unit *record = &glesp_units(ctx)[unit];
    gles_texture *old = record->texture;
    if (texture == nullptr)
        glesp_store_default(record);
    else
        *record = {texture, level, layered, layer, access, format};
    ctx->texture_state->dirty = 1;
    gles_texture_release(ctx, old);
}

void gles_image_units_reset_texture(gles_context *ctx, const gles_texture *texture)
{
    for (uint32_t unit = 0; unit < GLES_IMAGE_UNITS; unit++) {
        if (glesp_units(ctx)[unit].texture == texture)
            gles_image_unit_set(ctx, unit, 0, 0, 0, GL_READ_ONLY, GL_R32UI, nullptr);
    }
}

void gles_bind_image_texture(gles_context *ctx, GLuint unit, GLuint name, GLint level, GLboolean layered, GLint layer,
                             GLenum access, GLenum format)
{
    if (unit >= GLES_IMAGE_UNITS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_bad_image_unit);
        return;
    }
    if (level < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_LEVEL);
        return;
    }
    if (layer < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_bad_layer);
        return;
    }
    if (access != GL_READ_ONLY && access != GL_WRITE_ONLY && access != GL_READ_WRITE) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_ACCESS);
        return;
    }
    if (!glesp_is_image_format(format)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_FORMAT);
        return;
    }
    if (name == 0) {
        gles_image_unit_set(ctx, unit, 0, 0, 0, GL_READ_ONLY, GL_R32UI, nullptr);
        return;
    }
    gles_texture *texture = gles_texture_lookup(ctx, name);
    if (texture == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_NAME);
        return;
    }
    if (gles_texture_sync_shared_state(texture) == 0) {
        gles_set_error_from_status(ctx, 2);
        gles_texture_release(ctx, texture);
        return;
    }
    const uint32_t kind = texture->kind;
    if ((texture->flags & GLES_TEXTURE_FLAG_IMMUTABLE) == 0 && kind != GLES_TEXTURE_KIND_BUFFER &&
        kind != GLES_TEXTURE_KIND_EXTERNAL) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_not_immutable);
        gles_texture_release(ctx, texture);
        return;
    }
    if (kind == GLES_TEXTURE_KIND_EXTERNAL) {
        gles_texture_shared *shared = gles_texture_get_shared(texture);
        pthread_mutex_lock(&shared->header.mutex);
        const uint32_t index = gles_texture_image_index(shared->base_level, 0, 0, shared->level_count, 1);
        const gles_level_storage *storage = shared->level_storage != nullptr && shared->base_level < shared->level_count
                                                ? shared->level_storage[index]
                                                : nullptr;
        const gles_spf held = storage != nullptr ? storage->format : GLES_SPF_NONE;
        pthread_mutex_unlock(&shared->header.mutex);
        if (storage == nullptr) {
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
            gles_texture_release(ctx, texture);
            return;
        }
        // A 32-bit float depth image binds as single-channel float.
        const gles_spf row = held == GLES_SPF_DEPTH_COMPONENT32F ? GLES_SPF_R32F : held;
        if (row != gles_format_lookup_sized(format)) {
            gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_FORMAT);
            gles_texture_release(ctx, texture);
            return;
        }
    }
    gles_image_unit_set(ctx, unit, static_cast<uint32_t>(level), layered != 0 ? 1 : 0, static_cast<uint32_t>(layer),
                        access, format, texture);
}

uint32_t gles_image_unit_get_texture_name(gles_context *ctx, uint32_t unit)
{
    const gles_texture *texture = glesp_read_unit(ctx, unit)->texture;
    return texture != nullptr ? texture->header.shared->name : 0;
}

uint32_t gles_image_unit_get_level(gles_context *ctx, uint32_t unit)
{
    return glesp_read_unit(ctx, unit)->level;
}

uint32_t gles_image_unit_get_layered(gles_context *ctx, uint32_t unit)
{
    return glesp_read_unit(ctx, unit)->layered;
}

uint32_t gles_image_unit_get_layer(gles_context *ctx, uint32_t unit)
{
    return glesp_read_unit(ctx, unit)->layer;
}

uint32_t gles_image_unit_get_access(gles_context *ctx, uint32_t unit)
{
    return glesp_read_unit(ctx, unit)->access;
}

uint32_t gles_image_unit_get_format(gles_context *ctx, uint32_t unit)
{
    return glesp_read_unit(ctx, unit)->format;
}

bool gles_texture_prepare_image_units(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute, uint32_t mask)
{
    uint8_t flushed = 0;
    // Layered bindings first, then the others, lowest unit first in each.
    for (uint8_t pass_layered = 1;; pass_layered = 0) {
        for (uint32_t unit = 0; unit < GLES_IMAGE_UNITS; unit++) {
            if ((mask & (1u << unit)) == 0 || glesp_units(ctx)[unit].layered != pass_layered)
                continue;
            if (!glesp_prepare_unit(ctx, draw, compute, unit, &flushed))
                return false;
        }
        if (pass_layered == 0)
            return true;
    }
}
