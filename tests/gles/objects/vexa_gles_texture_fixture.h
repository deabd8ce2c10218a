#ifndef VEXA_GLES_TEXTURE_FIXTURE_H
#define VEXA_GLES_TEXTURE_FIXTURE_H

// What a whole-image upload does to one image, for the texture tests that
// bring their own surfaces: the level storage of (level, face, layer) of the
// texture takes the surface and the size, on the shared texture and on the
// context's own instance.

#include <gtest/gtest.h>

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "tests/gles/objects/vexa_gles_buffer_fixture.h"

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

// Two contexts of one share group with the first current for the gl*
// entries, new textures bound on its active unit, and its errors checked.
class GlesTextureTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        gles_current_context = a_;
    }

    void TearDown() override
    {
        gles_current_context = nullptr;
        GlesBufferTest::TearDown();
    }

    gles_texture *bind_new(GLenum target, uint32_t kind, GLuint *out_name = nullptr)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(target, name);
        if (out_name != nullptr)
            *out_name = name;
        return gles_texture_get_bound(a_, kind, gles_get_active_texture_unit(a_));
    }

    void expect_error(uint32_t error, const char *message, const char *what = "")
    {
        const auto got = take_error(a_);
        EXPECT_EQ(got.first, error) << message << " " << what;
        EXPECT_EQ(got.second, message) << what;
    }
};

#endif
