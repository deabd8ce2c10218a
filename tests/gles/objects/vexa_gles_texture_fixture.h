#ifndef VEXA_GLES_TEXTURE_FIXTURE_H
#define VEXA_GLES_TEXTURE_FIXTURE_H

// What a whole-image upload does to one image, for the texture tests that
// bring their own surfaces: the level storage of (level, face, layer) of the
// texture takes the surface and the size, on the shared texture and on the
// context's own instance.

#include <gtest/gtest.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/objects/vexa_gles_texture.h"

// 0, or the status of the update's beginning.
inline uint32_t gles_test_specify_image(gles_context *ctx, gles_texture *texture, uint32_t level, uint32_t face,
                                        uint32_t layer, cobj_template *surface, uint32_t width,
                                        gles_spf format = GLES_SPF_NONE)
{
    const uint32_t grow_layer = texture->kind == GLES_TEXTURE_KIND_CUBE_MAP_ARRAY ? (layer + 1) * 6 - 1 : layer;
    const uint32_t status = gles_texture_begin_level_update(ctx, texture, level, grow_layer);
    if (status != 0)
        return status;
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    const uint32_t index = gles_texture_image_index(level, face, layer, shared->level_count, shared->face_count);
    gles_level_storage *storage = shared->level_storage[index];
    if (storage == nullptr)
        storage = gles_texture_shared_create_level_storage(shared, index, ctx->share_group);
    EXPECT_NE(storage, nullptr);
    if (surface != nullptr)
        cobj_template_retain(surface);
    if (storage->surface != nullptr)
        cobj_template_release(storage->surface);
    storage->surface = surface;
    storage->format = format;
    storage->width = width;
    storage->height = 4;
    storage->depth = 1;
    EXPECT_EQ(gles_texture_resync(texture), 1u);
    gles_texture_end_update(ctx, texture, 1);
    return 0;
}

#endif
