#ifndef VEXA_GLES_TEXTURE_FIXTURE_H
#define VEXA_GLES_TEXTURE_FIXTURE_H

// Texture calls on a real context: a texture of every image kind bound on
// the active unit, a table runner for error cases, and the texels of an
// image read back through COBJ; and, for the tests that bring their own
// surfaces, what a whole-image upload does to one image: the level storage
// of (level, face, layer) of the texture takes the surface and the size, on
// the shared texture and on the context's own instance; and a fixture of
// two contexts that binds new textures and checks errors.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include <functional>

#include <gtest/gtest.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "surfaces/vexa_cobj_region.h"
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

class GlesTextureCallTest : public GlesBufferTest {
  protected:
    void SetUp() override
    {
        GlesBufferTest::SetUp();
        gles_current_context = a_;
        for (GLenum target :
             {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D, GL_TEXTURE_2D_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY}) {
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(target, name);
        }
        (void)take_error(a_);
    }

    void TearDown() override
    {
        gles_current_context = nullptr;
        GlesBufferTest::TearDown();
    }

    struct Case {
        const char *what;
        std::function<void()> call;
        uint32_t error;
        const char *message;
    };

    void run(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            c.call();
            EXPECT_EQ(take_error(a_), std::make_pair(c.error, std::string(c.message)));
        }
    }

    gles_texture *bound(uint32_t kind) { return gles_texture_get_bound(a_, kind, gles_get_active_texture_unit(a_)); }

    // Texels of slice z of an image as `client` data (4 bytes a texel),
    // once every upload has run.
    std::vector<uint8_t> texels(uint32_t kind, uint32_t index, uint32_t width, uint32_t height, uint32_t z = 0,
                                gles_spf client = GLES_SPF_RGBA8)
    {
        glFinish();
        std::vector<uint8_t> out(width * height * 4, 0xCD);
        gles_image *image = bound(kind)->images[index];
        EXPECT_NE(image, nullptr);
        if (image == nullptr)
            return out;
        cobj_instance *instance = cobj_template_get_instance(static_cast<cobj_template *>(image->surface));
        const cobj_host_image host = {reinterpret_cast<uint64_t>(out.data()), 32, static_cast<int32_t>(width * 32),
                                      static_cast<int32_t>(width * height * 4),
                                      gles_format_build_pixel_format(client, width, height, 2, true, false, 0)};
        const cobj_region region = {instance, 0, 0, z, width, height, 1};
        EXPECT_EQ(cobj_region_read(&host, &region), 0);
        cobj_instance_release(instance);
        return out;
    }
};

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
