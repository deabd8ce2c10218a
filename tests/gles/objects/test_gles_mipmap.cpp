// glGenerateMipmap: its target and base-level checks, and the levels the
// prepared chain covers on mutable and immutable textures.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include "gles/objects/vexa_gles_mipmap.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"

namespace {

// Drives glGenerateMipmap through the API and also runs the chain preparation alone, so the
// covered levels can be checked without generating anything. Level limits are written straight
// into the texture.
class GlesMipmapTest : public GlesTextureTest {
  protected:
    // What GL_TEXTURE_BASE_LEVEL and GL_TEXTURE_MAX_LEVEL leave behind.
    static void set_levels(gles_texture *t, uint32_t base, uint32_t max)
    {
        t->base_level = base;
        t->max_level = max;
        // The limits are kept in the texture and in its shared part; both are set so that they
        // agree whichever one is read.
        gles_texture_get_shared(t)->base_level = base;
        gles_texture_get_shared(t)->max_level = max;
    }

    // Returns the storage of face 0, layer 0 of a level, or null when the texture has no such
    // level.
    static const gles_level_storage *storage(gles_texture *t, uint32_t level)
    {
        const gles_texture_shared *s = gles_texture_get_shared(t);
        // Checked before the index is computed, because the array has no element for a level at or
        // past level_count.
        if (level >= s->level_count)
            return nullptr;
        return s->level_storage[gles_texture_image_index(level, 0, 0, s->level_count, s->face_count)];
    }

    // The chain the generation would cover: the last level, or -1.
    int32_t prepared_last(gles_texture *t)
    {
        // Preparation runs between begin and end of an update, and the update is ended whether or
        // not a chain came out, so the texture can be used again afterwards.
        EXPECT_EQ(gles_texture_begin_update(a_, t), 0u);
        uint8_t released = 0;
        uint32_t size[3] = {};
        uint32_t layers = 0;
        uint32_t last = 0;
        const bool ready = gles_texture_prepare_mipmap_chain(t, &released, size, &layers, &last);
        gles_texture_end_update(a_, t, 0);
        return ready ? static_cast<int32_t>(last) : -1;
    }
};

TEST_F(GlesMipmapTest, TargetsWithoutMipmapsAreRefused)
{
    // GL_RGBA is no texture target at all; it must fail in the same way as real targets that have
    // no mipmaps.
    for (GLenum target : {GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_BUFFER, GL_RGBA}) {
        glGenerateMipmap(target);
        expect_error(GLES_ERROR_INVALID_ENUM, "<target> is not an accepted value");
    }
}

TEST_F(GlesMipmapTest, MaxLevelBoundsTheLevelsMade)
{
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    set_levels(t, 0, 2);
    glGenerateMipmap(GL_TEXTURE_2D);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    for (uint32_t level = 1; level <= 2; level++) {
        ASSERT_NE(storage(t, level), nullptr) << level;
        ASSERT_NE(storage(t, level)->surface, nullptr) << level;
        EXPECT_EQ(cobj_surface_get_width(storage(t, level)->surface), 256u >> level);
    }
    EXPECT_EQ(storage(t, 3), nullptr) << "nothing past the max level";
    // The default max level stops at the 1x1 level.
    set_levels(t, 0, 1000);
    // 256 halves to 1 in eight steps, so level 8 is the last one although 1000 is allowed.
    EXPECT_EQ(prepared_last(t), 8);
}

TEST_F(GlesMipmapTest, ImmutableChainsStopAtTheirLevels)
{
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    glTexStorage2D(GL_TEXTURE_2D, 4, GL_RGBA8, 256, 256);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    set_levels(t, 0, 1000);
    // Storage was made for four levels, so the chain ends at 3 where the size alone would allow 8.
    EXPECT_EQ(prepared_last(t), 3);
    glGenerateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    set_levels(t, 1, 1000);
    EXPECT_EQ(prepared_last(t), 3) << "levels 2 and 3 from level 1";
    // The base now lies one past the last level, leaving nothing to generate from.
    set_levels(t, 4, 1000);
    glGenerateMipmap(GL_TEXTURE_2D);
    expect_error(GLES_ERROR_INVALID_OPERATION, "<level> is not an accepted value");
}

TEST_F(GlesMipmapTest, BaseLevelChecks)
{
    (void)bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    // Nothing has been specified for this texture yet, so its base level has no image.
    glGenerateMipmap(GL_TEXTURE_2D);
    expect_error(GLES_ERROR_INVALID_OPERATION, "<level> is not an accepted value");
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, 4, 4, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, nullptr);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    glGenerateMipmap(GL_TEXTURE_2D);
    expect_error(GLES_ERROR_INVALID_OPERATION, "texture format does not support mipmap generation");
    // A zero-sized base generates nothing, silently.
    gles_texture *empty = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    (void)take_error(a_);
    glGenerateMipmap(GL_TEXTURE_2D);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // A missing level 1 confirms that the call did nothing, which the absent error alone would not
    // show.
    EXPECT_EQ(storage(empty, 1), nullptr);
}

TEST_F(GlesMipmapTest, CubeFacesMustMatch)
{
    gles_texture *t = bind_new(GL_TEXTURE_CUBE_MAP, GLES_TEXTURE_KIND_CUBE_MAP);
    for (uint32_t face = 0; face < 6; face++) {
        // Face 4 is positive Z; its 8x8 image among 16x16 ones makes the cube incomplete.
        const GLsizei size = face == 4 ? 8 : 16;
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
    }
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
    expect_error(GLES_ERROR_INVALID_OPERATION, "texture is not cube complete");
    glTexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // This is the call that repairs the mismatch. The negative Z face already had this size and is
    // merely specified again.
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    const gles_texture_shared *s = gles_texture_get_shared(t);
    // 16, 8, 4, 2 and 1 make five levels, and the loop below looks for the last of them on every
    // face.
    ASSERT_EQ(s->level_count, 5u);
    for (uint32_t face = 0; face < 6; face++)
        EXPECT_NE(s->level_storage[gles_texture_image_index(4, face, 0, 5, 6)], nullptr) << face;
}

} // namespace
