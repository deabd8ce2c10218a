/*
 * Pins down the format table through its lookups and queries, with no context or device involved.
 * Lookups turn a GL enum, in some cases together with an API kind, into a row number, and
 * GLES_SPF_NONE means not found. Other tests pack a row and a format id into one gles_format value
 * and ask about equality, YUV, component classes and channel sizes. The fixture fills the table
 * before each test, since the queries depend on it. Most tests walk a list of cases and print the
 * failing input.
 */
#include <gtest/gtest.h>

#include <GLES3/gl32.h>
// The extension tokens need the core header first.
#include <GLES2/gl2ext.h>

#include "gles/objects/vexa_gles_format.h"

namespace {

class GlesFormatLookup : public ::testing::Test {
  protected:
    // Runs before every test, so within one process the table is initialised repeatedly and must
    // come out the same each time.
    void SetUp() override { gles_format_table_init(); }
};

TEST_F(GlesFormatLookup, Sized)
{
    struct c {
        uint32_t in;
        gles_spf out;
    };
    // Of the unsized formats listed, only GL_RGBA and GL_RGB are mapped to a sized row; the others
    // are refused here even where the copy lookup accepts them, as with GL_RED. The value with bit
    // 16 set would match GL_RGBA8 if the lookup compared 16 bits only.
    static const c cases[] = {
        {GL_RGBA, GLES_SPF_RGBA8},
        {GL_RGB, GLES_SPF_RGB8},
        {GL_RED, GLES_SPF_NONE},
        {GL_RG, GLES_SPF_NONE},
        {GL_ALPHA, GLES_SPF_NONE},
        {GL_LUMINANCE_ALPHA, GLES_SPF_NONE},
        {GL_BGRA_EXT, GLES_SPF_NONE},
        {GL_SRGB_ALPHA_EXT, GLES_SPF_NONE},
        {GL_RGBA_INTEGER, GLES_SPF_NONE},
        {GL_DEPTH_COMPONENT, GLES_SPF_NONE},
        {GL_DEPTH_STENCIL, GLES_SPF_NONE},
        {GL_R8, GLES_SPF_R8},
        {GL_BGRA8_EXT, GLES_SPF_BGRA8},
        // The first of two rows with the format, and one with no flag asked.
        {GL_DEPTH_COMPONENT16, GLES_SPF_DEPTH_COMPONENT16},
        {GL_RGB10_A2, GLES_SPF_RGB10_A2},
        {GL_COMPRESSED_RGBA_ASTC_6x6x6_OES, GLES_SPF_RGBA_ASTC_6x6x6_OES},
        {GL_PALETTE8_RGB5_A1_OES, GLES_SPF_PALETTE8_RGB5_A1},
        // Rows without a GL enum are never found, and no value is cut to 16 bits.
        {0, GLES_SPF_NONE},
        {0x10000u | GL_RGBA8, GLES_SPF_NONE},
        {GL_TEXTURE_2D, GLES_SPF_NONE},
    };
    for (const c &k : cases)
        EXPECT_EQ(gles_format_lookup_sized(k.in), k.out) << std::hex << k.in;
}

TEST_F(GlesFormatLookup, RenderbufferAndStorageByApiKind)
{
    struct c {
        uint32_t in, kind;
        gles_spf renderbuffer, storage;
    };
    // Kind 0 stands for ES 1.1 and kind 1 for the later API; kind 2 finds nothing, even for
    // GL_RGBA8. The two lookups differ on purpose in some rows: BGRA8 can be storage but not a
    // renderbuffer, and DEPTH_COMPONENT16 under kind 0 is a renderbuffer format but not a storage
    // one.
    static const c cases[] = {
        {GL_DEPTH_COMPONENT32F, 0, GLES_SPF_NONE, GLES_SPF_NONE},
        {GL_DEPTH_COMPONENT32F, 1, GLES_SPF_DEPTH_COMPONENT32F, GLES_SPF_DEPTH_COMPONENT32F},
        {GL_BGRA8_EXT, 1, GLES_SPF_NONE, GLES_SPF_BGRA8},
        {GL_RGBA8, 0, GLES_SPF_RGBA8, GLES_SPF_RGBA8},
        {GL_RGBA8, 2, GLES_SPF_NONE, GLES_SPF_NONE},
        {GL_RGBA, 1, GLES_SPF_NONE, GLES_SPF_NONE},
        {GL_DEPTH_COMPONENT16, 1, GLES_SPF_DEPTH_COMPONENT16, GLES_SPF_DEPTH_COMPONENT16},
        {GL_DEPTH_COMPONENT16, 0, GLES_SPF_DEPTH_COMPONENT16, GLES_SPF_NONE},
        {GL_DEPTH_COMPONENT32_OES, 1, GLES_SPF_NONE, GLES_SPF_NONE},
        {GL_PALETTE4_RGB8_OES, 0, GLES_SPF_NONE, GLES_SPF_NONE},
        {GL_COMPRESSED_RGBA8_ETC2_EAC, 1, GLES_SPF_NONE, GLES_SPF_RGBA8_ETC2_EAC},
        // Not an ES 1.1 texture format; the 10/10/10/2 renderbuffer is the
        // colour-renderable row, not its unsized variant.
        {GL_COMPRESSED_RGBA8_ETC2_EAC, 0, GLES_SPF_NONE, GLES_SPF_NONE},
        {GL_RGB10_A2, 1, GLES_SPF_RGB10_A2, GLES_SPF_RGB10_A2},
        {GL_STENCIL_INDEX8, 1, GLES_SPF_STENCIL_INDEX8, GLES_SPF_STENCIL_INDEX8},
        {0, 1, GLES_SPF_NONE, GLES_SPF_NONE},
    };
    for (const c &k : cases) {
        EXPECT_EQ(gles_format_lookup_renderbuffer(k.in, k.kind), k.renderbuffer) << std::hex << k.in << " " << k.kind;
        EXPECT_EQ(gles_format_lookup_storage(k.in, k.kind), k.storage) << std::hex << k.in << " " << k.kind;
    }
    // The unsized base formats of ES 1.1 textures are refused for storage too.
    EXPECT_EQ(gles_format_lookup_storage(GL_LUMINANCE, 0), GLES_SPF_NONE);
    // The sized enum of the same format is accepted, so it is the missing size that rules out
    // GL_LUMINANCE above.
    EXPECT_EQ(gles_format_lookup_storage(GL_LUMINANCE8_OES, 0), GLES_SPF_LUMINANCE8);
}

TEST_F(GlesFormatLookup, Compressed)
{
    // ETC1 is found for kind 0, whereas ETC2 needs kind 1. Palette formats are found for kind 1 as
    // well. An uncompressed format, an unlisted kind and 0 all give GLES_SPF_NONE.
    EXPECT_EQ(gles_formatp_lookup_compressed(GL_ETC1_RGB8_OES, 0), GLES_SPF_ETC1_RGB8);
    EXPECT_EQ(gles_formatp_lookup_compressed(GL_COMPRESSED_RGB8_ETC2, 0), GLES_SPF_NONE);
    EXPECT_EQ(gles_formatp_lookup_compressed(GL_COMPRESSED_RGB8_ETC2, 1), GLES_SPF_RGB8_ETC2);
    EXPECT_EQ(gles_formatp_lookup_compressed(GL_PALETTE4_RGBA8_OES, 1), GLES_SPF_PALETTE4_RGBA8);
    EXPECT_EQ(gles_formatp_lookup_compressed(GL_RGBA8, 1), GLES_SPF_NONE);
    EXPECT_EQ(gles_formatp_lookup_compressed(GL_ETC1_RGB8_OES, 2), GLES_SPF_NONE);
    EXPECT_EQ(gles_formatp_lookup_compressed(0, 1), GLES_SPF_NONE);
}

TEST_F(GlesFormatLookup, CopyTexImageAndItsUnsizedFlag)
{
    struct c {
        uint32_t in;
        gles_spf out;
        bool unsized;
    };
    // The flag tells whether the enum was unsized and had to be replaced by a sized row. It is
    // reported apart from the result: GL_BGRA_EXT sets it and still yields GLES_SPF_NONE, while
    // GL_RGB9_E5 clears it and yields the same.
    static const c cases[] = {
        {GL_RGB, GLES_SPF_RGB8, true},
        {GL_RGB8, GLES_SPF_RGB8, false},
        {GL_RED, GLES_SPF_R8, true},
        {GL_LUMINANCE_ALPHA, GLES_SPF_LUMINANCE_ALPHA8, true},
        {GL_SRGB_ALPHA_EXT, GLES_SPF_SRGB8_ALPHA8, true},
        {GL_RGBA_INTEGER, GLES_SPF_RGB10_A2UI, true},
        // Replaced, but the row cannot be a copy destination.
        {GL_BGRA_EXT, GLES_SPF_NONE, true},
        {GL_DEPTH_COMPONENT16, GLES_SPF_NONE, false},
        {GL_STENCIL_INDEX8, GLES_SPF_NONE, false},
        {GL_RGB9_E5, GLES_SPF_NONE, false},
        {GL_R8UI, GLES_SPF_R8UI, false},
    };
    for (const c &k : cases) {
        // Starts as the opposite of the expected value, so the check fails unless the lookup
        // really writes the flag.
        bool unsized = !k.unsized;
        EXPECT_EQ(gles_format_lookup_copy_tex_image(k.in, &unsized), k.out) << std::hex << k.in;
        EXPECT_EQ(unsized, k.unsized) << std::hex << k.in;
    }
    // Zero and the unsized depth formats return before the flag is written, so the caller's value
    // stays.
    for (uint32_t untouched : {0u, (uint32_t)GL_DEPTH_COMPONENT, (uint32_t)GL_DEPTH_STENCIL}) {
        bool flag = true;
        EXPECT_EQ(gles_format_lookup_copy_tex_image(untouched, &flag), GLES_SPF_NONE);
        EXPECT_TRUE(flag);
    }
    // The flag is optional; a caller that doesn't need it passes null.
    EXPECT_EQ(gles_format_lookup_copy_tex_image(GL_RGBA, nullptr), GLES_SPF_RGBA8);
}

TEST_F(GlesFormatLookup, EqualityIgnoresCallerBits)
{
    gles_format a = gles_format_from_spf(GLES_SPF_RGBA8);
    EXPECT_EQ(gles_format_id(a), 40u);
    // The bits from 48 up belong to the caller, so a value tagged there still equals the plain
    // one.
    EXPECT_TRUE(gles_format_equal(a, a | 0xABCDull << 48));
    EXPECT_FALSE(gles_format_equal(a, gles_format_from_spf(GLES_SPF_BGRA8)));
    // Non-external values compare by their row alone.
    EXPECT_TRUE(gles_format_equal(a, gles_format_make(GLES_SPF_RGBA8, 41)));
    // For external formats the row is shared, so the id has to decide: 239 and 240 differ,
    // although the row is the same. The caller's bits are ignored here too.
    gles_format y1 = gles_format_make(GLES_SPF_EXTERNAL, 239), y2 = gles_format_make(GLES_SPF_EXTERNAL, 240);
    EXPECT_FALSE(gles_format_equal(y1, y2));
    EXPECT_TRUE(gles_format_equal(y1, y1 | 0xFFFFull << 48));
    EXPECT_TRUE(gles_format_is_yuv(y1));
    EXPECT_FALSE(gles_format_is_yuv(a));
    // The external row alone doesn't make a format YUV. Id 40, which is the id of RGBA8, is
    // refused.
    EXPECT_FALSE(gles_format_is_yuv(gles_format_make(GLES_SPF_EXTERNAL, 40)));
    // The render-target bit of the id's tiled capabilities.
    EXPECT_TRUE(gles_format_yuv_is_renderable(y1));
    EXPECT_FALSE(gles_format_yuv_is_renderable(gles_format_make(GLES_SPF_EXTERNAL, 264)));
    // An id as large as 1000 has to give a plain false.
    EXPECT_FALSE(gles_format_yuv_is_renderable(gles_format_make(GLES_SPF_EXTERNAL, 1000)));
}

TEST_F(GlesFormatLookup, ChannelSizes)
{
    struct c {
        uint32_t r, g, b, a;
        bool srgb;
        gles_spf out;
    };
    // Sizes without a row of their own fall back to RGBA8, as 10/10/10/2 and all zeros do. The
    // sRGB wish counts only where an sRGB row is chosen: 5/6/5 stays RGB565 with it set.
    static const c cases[] = {
        {8, 8, 8, 8, false, GLES_SPF_RGBA8},   {8, 8, 8, 8, true, GLES_SPF_SRGB8_ALPHA8},
        {8, 8, 8, 0, false, GLES_SPF_RGB8},    {8, 8, 8, 0, true, GLES_SPF_SRGB8},
        {5, 6, 5, 0, true, GLES_SPF_RGB565},   {5, 5, 5, 1, false, GLES_SPF_RGB5_A1},
        {4, 4, 4, 4, false, GLES_SPF_RGBA4},   {10, 10, 10, 2, false, GLES_SPF_RGBA8},
        {10, 10, 10, 2, true, GLES_SPF_RGBA8}, {0, 0, 0, 0, false, GLES_SPF_RGBA8},
    };
    for (const c &k : cases) {
        gles_channel_sizes s = {k.r, k.g, k.b, k.a, 0};
        gles_format f = gles_format_from_channel_sizes(&s, k.srgb);
        EXPECT_EQ(gles_format_spf(f), k.out) << k.r << k.g << k.b << k.a;
        // The id packed into the value has to be the one the chosen row describes.
        EXPECT_EQ(gles_format_id(f), gles_format_desc_get(k.out)->format_id);
    }
    gles_channel_sizes yuv = {8, 8, 8, 8, 1};
    // With the last field set, the sizes and the sRGB wish no longer matter: 8/8/8/8 gives the
    // external row with id 0, not SRGB8_ALPHA8. The whole value is compared, so the caller's bits
    // must be zero.
    EXPECT_EQ(gles_format_from_channel_sizes(&yuv, true), gles_format_make(GLES_SPF_EXTERNAL, 0));
}

TEST_F(GlesFormatLookup, TypeSizes)
{
    struct c {
        gles_spf spf;
        uint32_t bytes;
    };
    // The size is that of one element of the GL type, not of the pixel: RGBA8 gives 1 and RGBA32F
    // gives 4. A packed type holds the whole pixel in one element, so RGB565 gives 2 and RGB10_A2
    // gives 4. Rows without a type, and values beyond the table such as GLES_SPF_MAX, give 0.
    static const c cases[] = {
        {GLES_SPF_RGBA8, 1},
        {GLES_SPF_RGBA8_SNORM, 1},
        {GLES_SPF_RGB565, 2},
        {GLES_SPF_RGBA16F, 2},
        {GLES_SPF_R16I, 2},
        {GLES_SPF_DEPTH_COMPONENT16, 2},
        {GLES_SPF_RGB10_A2, 4},
        {GLES_SPF_DEPTH24_STENCIL8, 4},
        {GLES_SPF_DEPTH32F_STENCIL8, 4},
        {GLES_SPF_RGB9_E5, 4},
        {GLES_SPF_R11F_G11F_B10F, 4},
        {GLES_SPF_RGBA32F, 4},
        {GLES_SPF_ETC1_RGB8, 0},
        {GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL, 0},
        {GLES_SPF_NONE, 0},
        {GLES_SPF_MAX, 0},
        {GLES_SPF_EXTERNAL, 0},
    };
    for (const c &k : cases)
        EXPECT_EQ(gles_format_get_type_size(k.spf), k.bytes) << k.spf;
    // Every row with a type has a size.
    for (uint32_t i = 1; i < GLES_FORMAT_ROW_COUNT; ++i)
        EXPECT_EQ(gles_format_get_type_size(i) != 0, gles_format_desc_get(i)->type != 0) << i;
}

TEST_F(GlesFormatLookup, ComponentClasses)
{
    struct c {
        gles_spf spf;
        uint32_t cls, alpha_cls;
    };
    // The second class is that of alpha, and is NONE where the format has no alpha. ASTC splits by
    // colour space: linear formats count as float, sRGB ones as unorm. Depth follows its storage,
    // so 24 bits is unorm and 32F is float, and stencil is uint.
    static const c cases[] = {
        {GLES_SPF_RGBA8, GLES_FORMAT_CLASS_UNORM, GLES_FORMAT_CLASS_UNORM},
        {GLES_SPF_RGB8, GLES_FORMAT_CLASS_UNORM, GLES_FORMAT_CLASS_NONE},
        {GLES_SPF_RGBA8_SNORM, GLES_FORMAT_CLASS_SNORM, GLES_FORMAT_CLASS_SNORM},
        {GLES_SPF_RGBA16F, GLES_FORMAT_CLASS_FLOAT, GLES_FORMAT_CLASS_FLOAT},
        {GLES_SPF_RGBA32UI, GLES_FORMAT_CLASS_UINT, GLES_FORMAT_CLASS_UINT},
        {GLES_SPF_RGBA8I, GLES_FORMAT_CLASS_SINT, GLES_FORMAT_CLASS_SINT},
        {GLES_SPF_RGB10_A2UI, GLES_FORMAT_CLASS_UINT, GLES_FORMAT_CLASS_UINT},
        {GLES_SPF_RGB9_E5, GLES_FORMAT_CLASS_FLOAT, GLES_FORMAT_CLASS_NONE},
        {GLES_SPF_RGBA_ASTC_4x4_KHR, GLES_FORMAT_CLASS_FLOAT, GLES_FORMAT_CLASS_FLOAT},
        {GLES_SPF_RGBA_ASTC_6x6x6_OES, GLES_FORMAT_CLASS_FLOAT, GLES_FORMAT_CLASS_FLOAT},
        {GLES_SPF_SRGB8_ALPHA8_ASTC_4x4_KHR, GLES_FORMAT_CLASS_UNORM, GLES_FORMAT_CLASS_UNORM},
        {GLES_SPF_SRGB8_ALPHA8_ASTC_3x3x3_OES, GLES_FORMAT_CLASS_UNORM, GLES_FORMAT_CLASS_UNORM},
        {GLES_SPF_DEPTH_COMPONENT24, GLES_FORMAT_CLASS_UNORM, GLES_FORMAT_CLASS_NONE},
        {GLES_SPF_DEPTH_COMPONENT32F, GLES_FORMAT_CLASS_FLOAT, GLES_FORMAT_CLASS_NONE},
        {GLES_SPF_STENCIL_INDEX8, GLES_FORMAT_CLASS_UINT, GLES_FORMAT_CLASS_NONE},
    };
    for (const c &k : cases) {
        gles_format f = gles_format_from_spf(k.spf);
        EXPECT_EQ(gles_format_get_component_class(f), k.cls) << k.spf;
        // Channel 0 carries the class of the whole format, for depth and stencil rows too; index 3
        // is alpha.
        EXPECT_EQ(gles_format_get_channel_class(f, 0), k.cls) << k.spf;
        EXPECT_EQ(gles_format_get_channel_class(f, 3), k.alpha_cls) << k.spf;
    }
    gles_format yuv = gles_format_make(GLES_SPF_EXTERNAL, 239);
    EXPECT_EQ(gles_format_get_component_class(yuv), (uint32_t)GLES_FORMAT_CLASS_UNORM);
    // An external YUV format reports a unorm alpha.
    EXPECT_EQ(gles_format_get_channel_class(yuv, 3), (uint32_t)GLES_FORMAT_CLASS_UNORM);
    // Channel indices end at 3, so 4 gives 0 instead of reading on.
    EXPECT_EQ(gles_format_get_channel_class(gles_format_from_spf(GLES_SPF_RGBA8), 4), 0u);

    // Indexed by class number, so the order of this list fixes the numbering. Class 6 and
    // 0xFFFFFFFF are out of range and give 0.
    static const uint32_t gl[] = {
        GL_NONE, GL_UNSIGNED_NORMALIZED, GL_SIGNED_NORMALIZED, GL_FLOAT, GL_UNSIGNED_INT, GL_INT, 0};
    for (uint32_t cls = 0; cls < 7; ++cls)
        EXPECT_EQ(gles_format_class_to_gl(cls), gl[cls]);
    EXPECT_EQ(gles_format_class_to_gl(0xFFFFFFFFu), 0u);
}

TEST_F(GlesFormatLookup, AstcBlocksAndRenderPrecision)
{
    uint32_t w, h, d;
    gles_format_get_astc_block_size(GLES_SPF_RGBA_ASTC_10x6_KHR, &w, &h, &d);
    // Packs the three sizes into one number to compare them at once: 10 by 6 by 1 is 1000 + 60 + 1
    // = 1061. A 2D block has depth 1, not 0.
    EXPECT_EQ(w * 100 + h * 10 + d, 1061u);
    gles_format_get_astc_block_size(GLES_SPF_SRGB8_ALPHA8_ASTC_12x12_KHR, &w, &h, &d);
    EXPECT_EQ(w * 100 + h * 10 + d, 1321u);
    gles_format_get_astc_block_size(GLES_SPF_SRGB8_ALPHA8_ASTC_5x4x4_OES, &w, &h, &d);
    EXPECT_EQ(w * 100 + h * 10 + d, 544u);
    for (gles_spf none : {GLES_SPF_RGBA8, GLES_SPF_ETC1_RGB8, GLES_SPF_MAX, GLES_SPF_EXTERNAL}) {
        gles_format_get_astc_block_size(none, &w, &h, &d);
        // The variables still hold 5, 4 and 4 from the last ASTC call, so a zero result shows that
        // all three outputs are written for a format without ASTC blocks.
        EXPECT_EQ(w | h | d, 0u) << none;
    }

    uint32_t r = 0, g = 0, b = 0, a = 0;
    EXPECT_TRUE(gles_format_get_render_precision(GLES_SPF_RGB8_2_A2, &r, &g, &b, &a));
    // The digits are r, g, b and a in order, so 8882 means 8/8/8 with 2 bits of alpha.
    EXPECT_EQ(r * 1000 + g * 100 + b * 10 + a, 8882u);
    EXPECT_TRUE(gles_format_get_render_precision(GLES_SPF_RGB565, &r, &g, &b, &a));
    EXPECT_EQ(r * 1000 + g * 100 + b * 10 + a, 5650u);
    EXPECT_FALSE(gles_format_get_render_precision(GLES_SPF_RGBA8, &r, &g, &b, &a));
    // On false the outputs are left alone, so the RGB565 values from the previous call are still
    // there. A caller must check the result before using them.
    EXPECT_EQ(r * 1000 + g * 100 + b * 10 + a, 5650u);
}

} // namespace
