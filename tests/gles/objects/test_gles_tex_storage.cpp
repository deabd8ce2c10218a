// The glTexStorage* entries: their checks in order, the fixed-rate
// attribute forms, and the level chain of the storage they give.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "tests/gles/objects/vexa_gles_texture_fixture.h"

extern "C" {
// Calls the glTexStorage* entries on freshly bound textures, checks the error of each call, then
// looks into the shared texture state to see what an accepted call built. Within a test the
// refused calls come first, because one accepted call makes the texture immutable and later calls
// on it fail for that reason instead. A new case that should succeed therefore needs its own
// `bind_new` or a place after the refusals. The two attribute entries are declared by hand here,
// and their lists are name and value pairs ended by 0.
GL_APICALL void GL_APIENTRY glTexStorageAttribs2DQOR(GLenum, GLsizei, GLenum, GLsizei, GLsizei, const GLint *);
GL_APICALL void GL_APIENTRY glTexStorageAttribs3DQOR(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei, const GLint *);
}

namespace {

// The attribute name; the three constants below are values paired with it. Only `kRateNone` leads
// to storage in these tests.
const GLint kCompression = 0x96C0;
const GLint kRateNone = 0x96C1;
const GLint kRate3bpc = 0x96C6;
const GLint kRate4bpc = 0x96C7;

class GlesTexStorageTest : public GlesTextureTest {
  protected:
    // Finds the entry of one image through the level and face counts the texture has at that
    // moment, so it is meant for use after a storage call succeeded. The entry is returned as it
    // is and can be null, which is why callers assert on it before they read its fields.
    static const gles_level_storage *storage(gles_texture *t, uint32_t level, uint32_t face, uint32_t layer)
    {
        const gles_texture_shared *s = gles_texture_get_shared(t);
        return s->level_storage[gles_texture_image_index(level, face, layer, s->level_count, s->face_count)];
    }
};

// Also covers what a refused call leaves behind, and that a second storage call on the same
// texture fails.
TEST_F(GlesTexStorageTest, TwoDimensionalChecksComeInOrder)
{
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    // A chain ends at 1x1, so a 4x4 texture has 3 levels (4, 2, 1) and asking for 4 is refused.
    // Zero levels and too many levels differ in both code and message. Width 0 is refused with the
    // "negative" text, and unsized GL_RGBA is refused because storage needs a sized format.
    const struct {
        GLenum target;
        GLsizei levels;
        GLenum internalformat;
        GLsizei width;
        GLsizei height;
        uint32_t error;
        const char *message;
    } cases[] = {
        // The levels limit comes before the target.
        {GL_TEXTURE_3D, 32, GL_RGBA8, 1, 1, GLES_ERROR_INVALID_OPERATION, "<levels> is not an accepted value"},
        {GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, GLES_ERROR_INVALID_VALUE, "<level> is not an accepted value"},
        {GL_TEXTURE_2D, 1, GL_RGBA8, 0, 1, GLES_ERROR_INVALID_VALUE, "<width> is negative"},
        {GL_TEXTURE_2D, 1, GL_RGBA8, 16384, 1, GLES_ERROR_INVALID_VALUE, "invalid dimensions"},
        {GL_TEXTURE_2D, 4, GL_RGBA8, 4, 4, GLES_ERROR_INVALID_OPERATION, "<levels> is not an accepted value"},
        {GL_TEXTURE_3D, 1, GL_RGBA8, 4, 4, GLES_ERROR_INVALID_ENUM, "<target> is not an accepted value"},
        {GL_TEXTURE_2D, 1, GL_RGBA, 4, 4, GLES_ERROR_INVALID_ENUM, "<internalformat> is not an accepted value"},
    };
    // Every row works on the same bound texture, which holds only as long as each of them is
    // refused. A row that succeeded would change the answer for those after it.
    for (const auto &c : cases) {
        glTexStorage2D(c.target, c.levels, c.internalformat, c.width, c.height);
        expect_error(c.error, c.message);
    }
    EXPECT_EQ(t->flags & GLES_TEXTURE_FLAG_IMMUTABLE, 0u) << "errors leave the texture alone";
    // The larger side decides the length of the chain: 4x2, 2x1, 1x1, so 3 levels are just
    // allowed.
    glTexStorage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 4, 2);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    EXPECT_NE(gles_texture_get_shared(t)->header.flags & GLES_TEXTURE_FLAG_IMMUTABLE, 0u);
    // Valid on a fresh texture, so only the immutable storage can be the reason for the error.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_INVALID_OPERATION) << "immutable storage stays";
}

// The largest cube size is 4096, and 4096 >> 12 = 1 gives levels 0 to 12, thirteen in all.
TEST_F(GlesTexStorageTest, CubeMapsTakeThirteenLevelsOfTheirLargestSize)
{
    // Starts at a value that is not the expected kind, so the comparison below fails if the check
    // returns true without writing it.
    uint32_t kind = 99;
    // Checked without the storage: 13 levels of 4096x4096 pass the checks.
    EXPECT_TRUE(gles_validate_storage_2d(a_, GL_TEXTURE_CUBE_MAP, 4096, 4096, 13, &kind));
    EXPECT_EQ(kind, static_cast<uint32_t>(GLES_TEXTURE_KIND_CUBE_MAP));
    (void)bind_new(GL_TEXTURE_CUBE_MAP, GLES_TEXTURE_KIND_CUBE_MAP);
    glTexStorage2D(GL_TEXTURE_CUBE_MAP, 14, GL_RGBA8, 4096, 4096);
    expect_error(GLES_ERROR_INVALID_OPERATION, "<levels> is not an accepted value", "14 levels");
    // Square and with a single level, so only the size limit is left to refuse it; the 4x2 call
    // below is small and fails for its shape alone.
    glTexStorage2D(GL_TEXTURE_CUBE_MAP, 1, GL_RGBA8, 4097, 4097);
    expect_error(GLES_ERROR_INVALID_VALUE, "invalid dimensions", "too large");
    glTexStorage2D(GL_TEXTURE_CUBE_MAP, 1, GL_RGBA8, 4, 2);
    expect_error(GLES_ERROR_INVALID_VALUE, "invalid dimensions", "not square");
    // The refused calls must not have changed the binding, so this is still the texture bound
    // above.
    gles_texture *t = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_CUBE_MAP, 0);
    glTexStorage2D(GL_TEXTURE_CUBE_MAP, 2, GL_RGBA8, 4, 4);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    // Each face needs an entry and a surface of its own. Level 1 is checked because it also proves
    // the halving, 4 >> 1 = 2.
    for (uint32_t face = 0; face < 6; face++) {
        ASSERT_NE(storage(t, 1, face, 0), nullptr) << face;
        EXPECT_NE(storage(t, 1, face, 0)->surface, nullptr) << face;
        EXPECT_EQ(storage(t, 1, face, 0)->width, 2u) << face;
    }
}

// Unlike the 2D form, this one words a zero size as "less than or equal to 0" and names "<levels>"
// when the count is 0. The two entries do not share these texts, so expectations cannot be copied
// from one to the other.
TEST_F(GlesTexStorageTest, ThreeDimensionalChecksAndLevelChain)
{
    (void)bind_new(GL_TEXTURE_3D, GLES_TEXTURE_KIND_3D);
    glTexStorage3D(GL_TEXTURE_2D, 1, GL_RGBA8, 0, 1, 1);
    expect_error(GLES_ERROR_INVALID_VALUE, "<width> is less than or equal to 0", "sizes before the target");
    glTexStorage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 1, 1, 1);
    expect_error(GLES_ERROR_INVALID_VALUE, "<levels> is not an accepted value", "no levels");
    glTexStorage3D(GL_TEXTURE_3D, 14, GL_RGBA8, 4096, 1, 1);
    expect_error(GLES_ERROR_INVALID_OPERATION, "<levels> is not an accepted value", "14 levels of 4096");
    // A depth format is a valid sized format, but not for a 3D target; hence an invalid operation
    // and not an invalid enum.
    glTexStorage3D(GL_TEXTURE_3D, 1, GL_DEPTH_COMPONENT24, 4, 4, 4);
    expect_error(GLES_ERROR_INVALID_OPERATION, "<format> is not an accepted value", "3D depth");
    glTexStorage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 1, GL_RGBA8, 4, 4, 7);
    expect_error(GLES_ERROR_INVALID_VALUE, "invalid dimensions", "layer-faces not a multiple of 6");
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA8, 4, 4, 257);
    expect_error(GLES_ERROR_INVALID_VALUE, "invalid dimensions", "257 layers");
    // The width alone carries the chain: 4096 down to 1 is 13 levels, while height and depth stay
    // at 1. This is the accepted neighbour of the 14-level call above.
    glTexStorage3D(GL_TEXTURE_3D, 13, GL_RGBA8, 4096, 1, 1);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);

    gles_texture *array = bind_new(GL_TEXTURE_2D_ARRAY, GLES_TEXTURE_KIND_2D_ARRAY);
    // Level 1 is 4x2 and still has all 3 layers, so the loops below expect 3 * 2 = 6 entries.
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, 2, GL_RGBA8, 8, 4, 3);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    for (uint32_t layer = 0; layer < 3; layer++) {
        for (uint32_t level = 0; level < 2; level++) {
            const gles_level_storage *s = storage(array, level, 0, layer);
            ASSERT_NE(s, nullptr);
            EXPECT_NE(s->surface, nullptr);
            EXPECT_EQ(s->width, 8u >> level);
            EXPECT_EQ(s->height, 4u >> level);
            EXPECT_EQ(s->depth, 1u) << "layers are counted apart";
        }
    }
}

// Sample counts of 0 and 17 give the same message with different codes, so the code is what
// separates "too few" from "too many". A zero width is worded differently in the 2D and the 3D
// form, as with the plain entries.
TEST_F(GlesTexStorageTest, MultisampleChecks)
{
    (void)bind_new(GL_TEXTURE_2D_MULTISAMPLE, GLES_TEXTURE_KIND_2D_MULTISAMPLE);
    glTexStorage2DMultisample(GL_TEXTURE_2D, 4, GL_RGBA8, 4, 4, GL_TRUE);
    expect_error(GLES_ERROR_INVALID_ENUM, "<target> is not an accepted value", "2D");
    glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 0, 4, GL_TRUE);
    expect_error(GLES_ERROR_INVALID_VALUE, "<width> is negative", "2D form, zero width");
    glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_RGBA8, 4, 4, GL_TRUE);
    expect_error(GLES_ERROR_INVALID_VALUE, "invalid number of samples", "0 samples");
    glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 17, GL_RGBA8, 4, 4, GL_TRUE);
    expect_error(GLES_ERROR_INVALID_OPERATION, "invalid number of samples", "17 samples");
    // A sized format, but a compressed one cannot be rendered to, and multisample storage is
    // filled by rendering.
    glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, GL_TRUE);
    expect_error(GLES_ERROR_INVALID_ENUM, "<internalformat> is not an accepted value", "not renderable");
    glTexStorage3DMultisample(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 4, GL_RGBA8, 0, 4, 1, GL_TRUE);
    expect_error(GLES_ERROR_INVALID_VALUE, "<width> is less than or equal to 0", "3D form, zero width");
    glTexStorage3DMultisample(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 4, GL_RGBA8, 4, 4, 257, GL_TRUE);
    expect_error(GLES_ERROR_INVALID_VALUE, "invalid dimensions", "257 layers");
    gles_texture *t = gles_texture_get_bound(a_, GLES_TEXTURE_KIND_2D_MULTISAMPLE, 0);
    // The refused calls above all passed GL_TRUE. With GL_FALSE here, the cleared flag checked at
    // the end shows that the accepted call decides it and that nothing of the earlier ones
    // remains.
    glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA8, 4, 4, GL_FALSE);
    ASSERT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    ASSERT_NE(storage(t, 0, 0, 0), nullptr);
    EXPECT_EQ(storage(t, 0, 0, 0)->samples, 4u);
    EXPECT_EQ(gles_texture_get_shared(t)->header.flags & GLES_TEXTURE_FLAG_FIXED_SAMPLES, 0u);
}

// The list is judged in steps: a foreign attribute or an unsupported rate is refused, while the
// NONE rate or a null list falls through to plain storage with its usual checks.
TEST_F(GlesTexStorageTest, AttribFormsChooseRateOrPlainStorage)
{
    gles_texture *t = bind_new(GL_TEXTURE_2D, GLES_TEXTURE_KIND_2D);
    const GLint rate_3bpc[] = {kCompression, kRate3bpc, 0};
    // The two rates fail differently. For 3BPC the list is accepted and the format is refused,
    // whereas for 4BPC the list itself is refused.
    glTexStorageAttribs2DQOR(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4, rate_3bpc);
    expect_error(GLES_ERROR_INVALID_OPERATION, "<format> is not an accepted value", "3BPC: no fixed-rate row");
    const GLint rate_4bpc[] = {kCompression, kRate4bpc, 0};
    glTexStorageAttribs2DQOR(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4, rate_4bpc);
    expect_error(GLES_ERROR_INVALID_VALUE, "<attrib list> is not a valid value", "4BPC");
    // Pairs a foreign attribute name with the value that would otherwise be accepted, so only the
    // name can be at fault.
    const GLint other[] = {GL_TEXTURE_WIDTH, kRateNone, 0};
    glTexStorageAttribs3DQOR(GL_TEXTURE_3D, 1, GL_RGBA8, 4, 4, 4, other);
    expect_error(GLES_ERROR_INVALID_VALUE, "<attrib list> is not a valid value", "another attribute");
    EXPECT_EQ(t->flags & GLES_TEXTURE_FLAG_IMMUTABLE, 0u);
    const GLint none[] = {kCompression, kRateNone, 0};
    // As the plain form, with its checks.
    glTexStorageAttribs2DQOR(GL_TEXTURE_2D, 32, GL_RGBA8, 1, 1, none);
    expect_error(GLES_ERROR_INVALID_OPERATION, "<levels> is not an accepted value", "NONE: plain checks");
    // Two of the three possible levels of a 4x4 texture; the level count must be the number asked
    // for, not the full chain.
    glTexStorageAttribs2DQOR(GL_TEXTURE_2D, 2, GL_RGBA8, 4, 4, none);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    EXPECT_NE(gles_texture_get_shared(t)->header.flags & GLES_TEXTURE_FLAG_IMMUTABLE, 0u);
    EXPECT_EQ(gles_texture_get_shared(t)->level_count, 2u);
    gles_texture *volume = bind_new(GL_TEXTURE_3D, GLES_TEXTURE_KIND_3D);
    glTexStorageAttribs3DQOR(GL_TEXTURE_3D, 14, GL_RGBA8, 4096, 1, 1, none);
    expect_error(GLES_ERROR_INVALID_OPERATION, "<levels> is not an accepted value", "NONE: 3D checks");
    // No list at all counts as plain storage. Level 1 of 4x4x4 has depth 4 >> 1 = 2, because a 3D
    // texture halves its depth where an array keeps its layers.
    glTexStorageAttribs3DQOR(GL_TEXTURE_3D, 2, GL_RGBA8, 4, 4, 4, nullptr);
    EXPECT_EQ(take_error(a_).first, GLES_ERROR_NONE);
    ASSERT_NE(storage(volume, 1, 0, 0), nullptr);
    EXPECT_EQ(storage(volume, 1, 0, 0)->depth, 2u);
}

} // namespace
