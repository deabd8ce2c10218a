// glGenerateMipmap: the texture update around the GPU mipmap generation,
// and the level chain the generation prepares before it renders.

#include <GLES3/gl32.h>
// This must precede gl2ext.h, which declares the prototypes of the extension functions only when
// the macro is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES2/gl2ext.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_mipmap.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_texture_view.h"

namespace {

const uint32_t glesp_message_no_mipmap_gen = 131;
const uint32_t glesp_message_not_cube_complete = 135;

// Records the error on the context and returns false, so a failed check can record and leave in
// one return statement.
bool glesp_fail(gles_context *ctx, uint32_t error, uint32_t message)
{
    gles_set_error(ctx, error, message);
    return false;
}

// The levels of a full chain of the size.
uint32_t glesp_chain_length(const uint32_t size[3])
{
    // Only the largest dimension counts: 256x64x1 is halved eight times before it reaches 0,
    // giving 9 levels. A size of all zeros still gives 1, which leaves no level above the base.
    uint32_t largest = size[0] > size[1] ? size[0] : size[1];
    largest = largest > size[2] ? largest : size[2];
    uint32_t levels = 1;
    while (largest >>= 1)
        levels++;
    return levels;
}

// The range check has to come first, since the format's descriptor is dereferenced without a null
// check.
bool glesp_can_generate(gles_spf spf, gles_format format)
{
    return spf != GLES_SPF_NONE && spf < GLES_SPF_MAX &&
           (gles_format_desc_get(spf)->flags & GLES_SPF_CAP_MIPMAP_GEN) != 0 && !gles_format_is_yuv(format);
}

gles_format glesp_storage_format(const gles_level_storage *storage)
{
    return gles_format_from_spf(storage->format);
}

uint32_t glesp_surface_width(const gles_level_storage *storage)
{
    return storage->surface != nullptr ? cobj_surface_get_width(storage->surface) : 0;
}

// Only the two array kinds can have more than one layer. For a cube-map array the result counts
// whole cubes, which is why the caller multiplies it by 6 to get a layer index.
uint32_t glesp_layers(gles_texture *texture, uint32_t base)
{
    if (texture->kind == GLES_TEXTURE_KIND_2D_ARRAY || texture->kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY)
        return gles_texture_count_used_layers(texture, base, base);
    return 1;
}

// Every other face of a cube at the base level has the base's format and
// width.
bool glesp_cube_complete(const gles_texture_shared *shared, uint32_t base_index, const gles_level_storage *base)
{
    const uint32_t width = glesp_surface_width(base);
    // The faces of one level sit next to each other, so face f is at base_index + f. Face 0 is the
    // base itself and is skipped. A missing face makes the cube incomplete.
    for (uint32_t face = 1; face < shared->face_count; face++) {
        const gles_level_storage *other = shared->level_storage[base_index + face];
        if (other == nullptr || !gles_format_equal(glesp_storage_format(other), glesp_storage_format(base)) ||
            glesp_surface_width(other) != width)
            return false;
    }
    return true;
}

} // namespace

bool gles_texture_prepare_mipmap_chain(gles_texture *texture, uint8_t *views_released, uint32_t size[3],
                                       uint32_t *layers, uint32_t *last)
{
    gles_context *ctx = texture->header.context;
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    const uint32_t base = texture->base_level;
    *last = texture->max_level;
    *views_released = 0;
    // The number of slots in level_storage, which bounds the lookup below. The base level's first
    // face is at base * face_count, so base 2 of a cube map is slot 12.
    const uint32_t images = static_cast<uint32_t>(shared->level_count) * shared->face_count * shared->layer_count;
    const uint32_t index = base * shared->face_count;
    const gles_level_storage *storage =
        shared->level_storage != nullptr && index < images ? shared->level_storage[index] : nullptr;
    // Immutable storage is never grown here: the last level is only clamped to what exists. An
    // empty base gives a chain of one level, so last ends no higher than the base and the caller
    // generates nothing.
    if ((shared->header.flags & GLES_TEXTURE_FLAG_IMMUTABLE) != 0) {
        if (storage == nullptr)
            return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_LEVEL);
        if (!glesp_can_generate(storage->format, glesp_storage_format(storage)))
            return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_no_mipmap_gen);
        size[0] = size[1] = size[2] = 0;
        if (storage->surface != nullptr)
            cobj_surface_get_dimensions(storage->surface, size);
        *layers = glesp_layers(texture, base);
        // With base 0, a 256-wide image and 5 levels, the full chain would end at level 8, but top
        // becomes 4.
        uint32_t top = base + glesp_chain_length(size) - 1;
        top = top < texture->level_count - 1u ? top : texture->level_count - 1u;
        *last = *last < top ? *last : top;
        return true;
    }
    // The slot lookup alone does not prove that the base level exists: 3 levels of 4 layers make
    // 12 slots, so base 5 would find one belonging to another layer.
    if (texture->layer_count == 0 || texture->face_count == 0 || base >= texture->level_count || storage == nullptr)
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_LEVEL);
    size[0] = size[1] = size[2] = 0;
    if (storage->surface != nullptr)
        cobj_surface_get_dimensions(storage->surface, size);
    if ((texture->kind == GLES_TEXTURE_KIND_CUBE_MAP || texture->kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY) &&
        shared->face_count > 1 && !glesp_cube_complete(shared, index, storage))
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_not_cube_complete);
    if (!glesp_can_generate(storage->format, glesp_storage_format(storage)))
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_no_mipmap_gen);
    // Nothing to generate from.
    if (size[0] == 0 || size[1] == 0 || size[2] == 0)
        return false;
    *layers = glesp_layers(texture, base);
    if (*layers == 0)
        return glesp_fail(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_BAD_DIMENSIONS);
    // A texture marked as an EGL image whose chain is not yet complete is orphaned before any
    // level is made. A failure there ends the generation with its status recorded as the error.
    if ((shared->header.flags & GLES_TEXTURE_FLAG_EGL_IMAGE) != 0 &&
        gles_texture_check_completeness(texture) != GLES_TEXTURE_MIPMAP_COMPLETE) {
        const uint32_t mode = texture->kind == GLES_TEXTURE_KIND_2D ? 2 : 0;
        const uint32_t status = gles_texture_orphan_egl_images(texture, index, mode);
        if (status != 0) {
            gles_set_error_from_status(ctx, status);
            return false;
        }
    }
    const uint32_t top = base + glesp_chain_length(size) - 1;
    *last = *last < top ? *last : top;
    // Cube-map arrays are grown by layer-face: 2 cubes need index 11, while 4 layers of a 2D array
    // need index 3.
    const uint32_t grow_layer = texture->kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY ? *layers * 6 - 1 : *layers - 1;
    // Read before growing, because a changed version is the sign that the texture must be
    // resynchronised with the shared state before its levels are used.
    const uint32_t version = shared->header.version;
    if (gles_texture_shared_grow(shared, *last, grow_layer, ctx->share_group) == 0)
        return glesp_fail(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    if (shared->header.version != version && gles_texture_resync(texture) == 0)
        return glesp_fail(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
    return true;
}

// A successful begin is always matched by the end, even when no level was generated; a failed
// begin is reported and has no end. The back end's status is dropped because `changed` tells the
// end whether new contents were made.
void gles_texture_generate_mipmap(gles_texture *texture)
{
    gles_context *ctx = texture->header.context;
    const uint32_t status = gles_texture_begin_update(ctx, texture);
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        return;
    }
    uint8_t changed = 0;
    (void)gles_texture_generate_mipmap_back_end(texture, &changed);
    gles_texture_end_update(ctx, texture, changed);
}

void gles_generate_mipmap(gles_context *ctx, GLenum target)
{
    int32_t kind = -1;
    if (!gles_texture_target_to_kind(ctx, GLES_TEXTURE_MASK_GENERATE_MIPMAP, target, &kind, nullptr)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    gles_texture *texture =
        gles_texture_get_bound(ctx, static_cast<gles_texture_kind>(kind), gles_get_active_texture_unit(ctx));
    // Leaves the texture untouched; this function records no error of its own on this path.
    if (gles_texture_used_by_pixel_local_storage(ctx, texture))
        return;
    gles_texture_generate_mipmap(texture);
}
