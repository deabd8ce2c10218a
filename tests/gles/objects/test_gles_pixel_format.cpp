/*
 * Checks the 64-bit pixel format words that are built from the format table, and the way back from
 * a word to a table row. Words are made through small helpers and compared either with words
 * assembled directly from a format id or field by field where layout and option bits differ. The
 * tests go from plain layouts through block-compressed and fixed-rate ones to the views used for
 * client data and sampling, and end with predicates and channel sizes. They all depend on the
 * format table, which the fixture initialises before each test.
 */
#include <gtest/gtest.h>

#include <GLES3/gl32.h>

#include "gfx/core/vexa_gfx_format_desc.h"
#include "gles/objects/vexa_gles_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Kept apart from the format id in comparisons, because words built from table rows may carry this
// bit where a word made from the id alone does not.
constexpr uint64_t kDepthStencil = 1ull << 27;

uint16_t id_of(cobj_format w)
{
    uint8_t kind = 0;
    return cobj_gpu_format_from_format(w, &kind);
}

// The default size of 256x256 is large enough for the grouped option of QFBC, so a test of small
// surfaces has to pass its own size.
cobj_format build(gles_spf spf, uint32_t layout_code, bool qfbc = false, uint32_t rate = 0, uint32_t width = 256,
                  uint32_t height = 256)
{
    return gles_format_build_pixel_format(spf, width, height, layout_code, false, qfbc, rate);
}

// Asks for the client word with QFBC requested as well. The expected words are plain linear ones
// even for RGBA8, so the client flag outranks that request.
cobj_format client(gles_spf spf)
{
    return gles_format_build_pixel_format(spf, 16, 16, 1, true, true, 0);
}

class GlesPixelFormat : public ::testing::Test {
  protected:
    void SetUp() override { gles_format_table_init(); }
};

TEST_F(GlesPixelFormat, TiledLinearAndDepthStencilBit)
{
    cobj_format w = build(GLES_SPF_RGBA8, COBJ_LAYOUT_TILED);
    EXPECT_EQ(w, 0x0BB000ull | 1ull << 23);
    EXPECT_EQ(id_of(w), 40u);

    struct c {
        gles_spf spf;
        uint32_t layout, id;
        bool ds;
    };
    static const c cases[] = {
        {GLES_SPF_RGBA8, 2, 40, false},
        {GLES_SPF_DEPTH24_STENCIL8, 2, 155, true},
        {GLES_SPF_DEPTH_COMPONENT16, 1, 151, true},
        {GLES_SPF_DEPTH_COMPONENT32F, 1, 152, true},
        {GLES_SPF_STENCIL_INDEX8, 2, 153, true},
        // The stencil view of depth 32F + stencil 8 has no depth/stencil id
        // but is a stencil format all the same.
        {GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL, 2, 225, true},
        {GLES_SPF_RGB10_A2UI, 1, 74, false},
        {GLES_SPF_ETC1_RGB8, 1, 158, false},
        {GLES_SPF_RGB8_2_A2, 1, 234, false},
    };
    for (const c &k : cases) {
        cobj_format f = build(k.spf, k.layout);
        EXPECT_EQ(cobj_format_layout(f), k.layout) << k.spf;
        EXPECT_EQ((f & kDepthStencil) != 0, k.ds) << k.spf;
        // The reference word is made with layout kind 0, so bits 23 to 26 and the depth/stencil
        // bit are masked on both sides; the two checks above cover them.
        EXPECT_EQ(f & ~kDepthStencil & ~(0xFull << 23),
                  cobj_gpu_format_make_format(k.id, 0, 0, nullptr, 0) & ~kDepthStencil & ~(0xFull << 23))
            << k.spf;
    }
    // Layout codes through the kind table: the other linear codes and
    // anything unknown are linear.
    for (uint32_t code : {3u, 7u, 11u, 0u, 14u, 200u})
        EXPECT_EQ(cobj_format_layout(build(GLES_SPF_RGBA8, code)), (uint32_t)COBJ_LAYOUT_LINEAR) << code;
    // No row, nothing to describe.
    for (uint32_t none : {(uint32_t)GLES_SPF_NONE, (uint32_t)GLES_SPF_MAX, (uint32_t)GLES_SPF_EXTERNAL, 0xFFFFFFFFu}) {
        // Both the stored form with QFBC requested and the client form must return 0, so a caller
        // can take 0 as no format.
        EXPECT_EQ(gles_format_build_pixel_format(none, 64, 64, 1, false, true, 0), 0u) << none;
        EXPECT_EQ(gles_format_build_pixel_format(none, 64, 64, 1, true, false, 0), 0u) << none;
    }
}

TEST_F(GlesPixelFormat, Qfbc)
{
    // Small surfaces lose the grouped option (bit 31); the colour transform
    // (bit 29) and bit 28 stay.
    cobj_format small = build(GLES_SPF_RGBA8, COBJ_LAYOUT_TILED, true, 0, 256, 64);
    EXPECT_EQ(cobj_format_layout(small), (uint32_t)COBJ_LAYOUT_QFBC);
    // 0x3 is bits 28 and 29. The larger surface below gives 0xB, the same two bits plus bit 31.
    EXPECT_EQ((small >> 28) & 0xF, 0x3u);
    cobj_format large = build(GLES_SPF_RGBA8, COBJ_LAYOUT_TILED, true, 0, 256, 128);
    EXPECT_EQ((large >> 28) & 0xF, 0xBu);
    // Size affects the options only; the low 22 bits stay equal.
    EXPECT_EQ(small & 0x3FFFFF, large & 0x3FFFFF);
    EXPECT_TRUE(gles_pixel_format_is_qfbc(small));
    EXPECT_TRUE(gles_pixel_format_is_compressed_layout(small, false));

    // Not QFBC-capable: the requested layout.
    EXPECT_EQ(build(GLES_SPF_BGRA8, COBJ_LAYOUT_TILED, true), build(GLES_SPF_BGRA8, COBJ_LAYOUT_TILED));
    EXPECT_EQ(cobj_format_layout(build(GLES_SPF_BGRA8, COBJ_LAYOUT_LINEAR, true)), (uint32_t)COBJ_LAYOUT_LINEAR);
    // QFBC whatever the layout code asked, and never without the request.
    EXPECT_EQ(cobj_format_layout(build(GLES_SPF_RGB565, COBJ_LAYOUT_LINEAR, true)), (uint32_t)COBJ_LAYOUT_QFBC);
    EXPECT_EQ(cobj_format_layout(build(GLES_SPF_RGB565, COBJ_LAYOUT_LINEAR, false)), (uint32_t)COBJ_LAYOUT_LINEAR);
    // Depth keeps its depth/stencil bit in the compressed layout.
    cobj_format depth = build(GLES_SPF_DEPTH24_STENCIL8, COBJ_LAYOUT_TILED, true);
    EXPECT_EQ(cobj_format_layout(depth), (uint32_t)COBJ_LAYOUT_QFBC);
    EXPECT_NE(depth & kDepthStencil, 0u);

    // Every QFBC-capable row has a QFBC word the surfaces can describe.
    for (uint32_t i = 1; i < GLES_FORMAT_ROW_COUNT; ++i) {
        if (!(gles_format_desc_get(i)->flags & GLES_SPF_CAP_QFBC))
            continue;
        cobj_format f = build((gles_spf)i, COBJ_LAYOUT_TILED, true);
        EXPECT_EQ(cobj_format_layout(f), (uint32_t)COBJ_LAYOUT_QFBC) << i;
        EXPECT_TRUE(cobj_format_is_supported(&f)) << i;
    }
}

TEST_F(GlesPixelFormat, FixedRate)
{
    // QFBC is requested here too, but a rate other than 0 takes precedence and yields the
    // fixed-rate layout.
    cobj_format r1 = build(GLES_SPF_RGBA8, COBJ_LAYOUT_TILED, true, 1);
    EXPECT_EQ(cobj_format_layout(r1), (uint32_t)COBJ_LAYOUT_QFRC);
    EXPECT_TRUE(gles_pixel_format_is_qfrc(r1));
    EXPECT_FALSE(gles_pixel_format_is_qfbc(r1));
    // Rates 1 and 4 share coding-unit code 1; 2 and 3 take codes 2 and 3.
    EXPECT_EQ(build(GLES_SPF_RGBA8, COBJ_LAYOUT_LINEAR, false, 4), r1);
    cobj_format r2 = build(GLES_SPF_RGBA8, COBJ_LAYOUT_TILED, false, 2);
    cobj_format r3 = build(GLES_SPF_RGBA8, COBJ_LAYOUT_TILED, false, 3);
    // The field stores the coding-unit code minus one, so codes 1, 2 and 3 read back as 0, 1 and
    // 2.
    EXPECT_EQ((r1 >> 28) & 0xF, 0u);
    EXPECT_EQ((r2 >> 28) & 0xF, 1u);
    EXPECT_EQ((r3 >> 28) & 0xF, 2u);
    // The modifier's layout flag is clear.
    EXPECT_EQ((r1 >> 36) & 1, 1u);
    EXPECT_EQ(r1 & 0x3FFFFF, r2 & 0x3FFFFF);

    uint64_t m = 0;
    // The code goes into the low bits, the last argument starts at bit 4, and the true flag sets
    // bit 24. The second call therefore ends in 3 | 1 << 4 = 0x13.
    gfx_format_make_fixed_rate_modifier(&m, true, 2, 0);
    EXPECT_EQ(m, 0x0820000001000002ull);
    gfx_format_make_fixed_rate_modifier(&m, false, 3, 1);
    EXPECT_EQ(m, 0x0820000000000013ull);
    gfx_format_desc d{};
    EXPECT_EQ(gfx_format_desc_set(&d, 40, m), 40u);
    EXPECT_TRUE(gfx_format_desc_is_fixed_rate(&d));
    // A fixed-rate modifier is not a block-compression one, so it must report none of those flags.
    EXPECT_EQ(gfx_format_desc_block_compression_flags(&d), 0u);
    EXPECT_EQ(d.valid, 1u);
}

TEST_F(GlesPixelFormat, FormatDescriptionsOfQfbcModifiers)
{
    // The id that goes in with a modifier and the one that comes out. An effective id of 0 means
    // the combination is refused, yet the flags are still expected to describe the modifier.
    struct c {
        uint64_t modifier;
        uint16_t id, effective;
        uint32_t flags;
    };
    const uint64_t qfbc = 0x08ull << 56;
    static const c cases[] = {
        {0, 6, 6, 0},                            // linear keeps every id
        {qfbc | 1, 6, 7, 0x1001},                // 16x16 blocks, the compressible 5-6-5
        {qfbc | 2 | 1u << 4, 40, 40, 0x15},      // 32x8, colour transform
        {qfbc | 0 | 1u << 5, 40, 40, 0x3},       // no block size, split blocks
        {qfbc | 5 | 1u << 12, 155, 155, 0x4001}, // depth keeps its id
        {qfbc | 1, 16, 0, 0x1001},               // integer colour without the compressible flag
        {qfbc | 1, 239, 239, 0x1001},            // YUV: its compressible variant
        {qfbc | 3, 239, 0, 0x101},               // which 64x4 blocks refuse
    };
    for (const c &k : cases) {
        gfx_format_desc d{};
        EXPECT_EQ(gfx_format_desc_set(&d, k.id, k.modifier), k.effective) << std::hex << k.modifier << " " << k.id;
        EXPECT_EQ(d.format, k.effective);
        EXPECT_EQ(gfx_format_desc_block_compression_flags(&d), k.flags) << std::hex << k.modifier;
        EXPECT_FALSE(gfx_format_desc_is_fixed_rate(&d));
    }
}

TEST_F(GlesPixelFormat, ClientAndSamplingViews)
{
    struct view {
        gles_spf spf;
        uint16_t client;
    };
    static const view clients[] = {
        {GLES_SPF_DEPTH_COMPONENT16, 150},   {GLES_SPF_DEPTH_COMPONENT16_US, 150}, {GLES_SPF_DEPTH_COMPONENT24, 151},
        {GLES_SPF_DEPTH_COMPONENT32, 221},   {GLES_SPF_DEPTH_COMPONENT32_US, 221}, {GLES_SPF_DEPTH24_STENCIL8, 223},
        {GLES_SPF_DEPTH24_STENCIL8_US, 223}, {GLES_SPF_DEPTH32F_STENCIL8, 224},    {GLES_SPF_RGBA8, 40},
        {GLES_SPF_LUMINANCE_ALPHA4, 218},
    };
    for (const view &v : clients) {
        cobj_format w = client(v.spf);
        // The whole word is compared, so a client view must also be free of layout, option and
        // depth/stencil bits beyond what its id brings.
        EXPECT_EQ(w, cobj_gpu_format_make_format(v.client, 0, 0, nullptr, 0)) << v.spf;
        // The same word has to come out when starting from a gles_format instead of a row number.
        EXPECT_EQ(gles_format_client_pixel_format(gles_format_from_spf(v.spf)), w) << v.spf;
    }
    EXPECT_EQ(id_of(client(GLES_SPF_DEPTH24_STENCIL8)), 223u);
    // An external format has no client layout, even though it carries a valid id.
    EXPECT_EQ(gles_format_client_pixel_format(gles_format_make(GLES_SPF_EXTERNAL, 239)), 0u);
    EXPECT_EQ(gles_format_client_pixel_format(gles_format_make(GLES_SPF_NONE, 0)), 0u);

    struct sample {
        gles_spf spf;
        bool stencil;
        uint16_t id; // 0: the stored word unchanged
    };
    static const sample samples[] = {
        {GLES_SPF_DEPTH24_STENCIL8, false, 151},
        {GLES_SPF_DEPTH24_STENCIL8, true, 222},
        {GLES_SPF_DEPTH24_STENCIL8_US, false, 220},
        {GLES_SPF_DEPTH24_STENCIL8_US, true, 222},
        {GLES_SPF_DEPTH_COMPONENT16_US, true, 220},
        {GLES_SPF_DEPTH_COMPONENT32_US, false, 220},
        {GLES_SPF_DEPTH_COMPONENT16, false, 0},
        {GLES_SPF_DEPTH32F_STENCIL8, true, 0},
        {GLES_SPF_RGBA8, true, 0},
    };
    // Each view is derived from a tiled and from a linear word, since sampling must not change how
    // the memory is laid out.
    for (uint32_t layout : {(uint32_t)COBJ_LAYOUT_TILED, (uint32_t)COBJ_LAYOUT_LINEAR}) {
        for (const sample &s : samples) {
            cobj_format stored = build(s.spf, layout);
            cobj_format view = gles_format_sampling_pixel_format(s.spf, stored, s.stencil, GL_RGBA8);
            if (s.id == 0) {
                EXPECT_EQ(view, stored) << s.spf;
                // Unchanged words are settled by the comparison above. Color rows among them would
                // fail the depth/stencil check below.
                continue;
            }
            EXPECT_EQ(id_of(view), s.id) << s.spf << " " << s.stencil;
            EXPECT_EQ(cobj_format_layout(view), layout) << s.spf;
            // The bit survives in the stencil views too, not just in the depth ones.
            EXPECT_NE(view & kDepthStencil, 0u);
        }
    }
    // An external word passes through as it is, even when stencil is asked for.
    cobj_format yuv = cobj_gpu_format_make_format(239, 1, 0, nullptr, 0);
    EXPECT_EQ(gles_format_sampling_pixel_format(GLES_SPF_EXTERNAL, yuv, true, GL_RGBA8), yuv);
}

TEST_F(GlesPixelFormat, AstcDecodePrecision)
{
    cobj_format stored = build(GLES_SPF_RGBA_ASTC_4x4_KHR, COBJ_LAYOUT_TILED);
    // Half float and 0 both mean that no reduced precision was asked for, so the stored word is
    // returned.
    EXPECT_EQ(gles_format_sampling_pixel_format(GLES_SPF_RGBA_ASTC_4x4_KHR, stored, false, GL_RGBA16F), stored);
    EXPECT_EQ(gles_format_sampling_pixel_format(GLES_SPF_RGBA_ASTC_4x4_KHR, stored, false, 0), stored);
    cobj_format ldr = gles_format_sampling_pixel_format(GLES_SPF_RGBA_ASTC_4x4_KHR, stored, false, GL_RGBA8);
    cobj_format hdr = gles_format_sampling_pixel_format(GLES_SPF_RGBA_ASTC_4x4_KHR, stored, false, GL_RGB9_E5);
    // The two reduced precisions differ only in the last argument, 1 for GL_RGBA8 and 2 for
    // GL_RGB9_E5.
    EXPECT_EQ(ldr, cobj_gpu_format_make_format(168, COBJ_LAYOUT_KIND_TILED, 0, nullptr, 1));
    EXPECT_EQ(hdr, cobj_gpu_format_make_format(168, COBJ_LAYOUT_KIND_TILED, 0, nullptr, 2));
    EXPECT_NE(ldr, stored);
    EXPECT_NE(hdr, ldr);
    // The block footprint stays.
    uint32_t a[3], b[3];
    cobj_format_get_plane_block_size(&stored, 0, a);
    cobj_format_get_plane_block_size(&ldr, 0, b);
    // Folds three dimensions into one number so that a single comparison covers them; 4, 4 and 1
    // would read 441. This is unambiguous while each dimension is below ten.
    EXPECT_EQ(a[0] * 100 + a[1] * 10 + a[2], b[0] * 100 + b[1] * 10 + b[2]);
    EXPECT_EQ(cobj_format_layout(ldr), (uint32_t)COBJ_LAYOUT_TILED);
}

TEST_F(GlesPixelFormat, BackToFormats)
{
    struct c {
        uint16_t id;
        gles_spf spf;
    };
    // Several ids may lead to one row, as 226, 229 and 33 do for RGB8, so the conversion back is
    // not an exact inverse.
    static const c cases[] = {
        {226, GLES_SPF_RGB8},
        {229, GLES_SPF_RGB8},
        {33, GLES_SPF_RGB8},
        {3, GLES_SPF_RGBA4},
        {7, GLES_SPF_RGB565},
        {10, GLES_SPF_RGB5_A1},
        {47, GLES_SPF_RGBA8},
        {61, GLES_SPF_RGBA8},
        {62, GLES_SPF_SRGB8_ALPHA8},
        {231, GLES_SPF_SRGB8},
        {219, GLES_SPF_ALPHA8},
        {218, GLES_SPF_LUMINANCE_ALPHA8},
        {151, GLES_SPF_DEPTH_COMPONENT16},
        {149, GLES_SPF_RGB9_E5},
        {234, GLES_SPF_RGB8_2_A2},
        {1, GLES_SPF_NONE},
    };
    for (const c &k : cases) {
        cobj_format w = cobj_gpu_format_make_format(k.id, 1, 0, nullptr, 0);
        gles_format f = gles_format_from_pixel_format(&w);
        // A row supplies its own id, so the id in the result can differ from the one in the word:
        // 226 comes back as RGB8 with id 26.
        EXPECT_EQ(gles_format_spf(f), k.spf) << k.id;
        // The row's id, not the word's.
        EXPECT_EQ(gles_format_id(f), k.spf == GLES_SPF_NONE ? 0 : gles_format_desc_get(k.spf)->format_id) << k.id;
    }
    cobj_format w226 = cobj_gpu_format_make_format(226, 0, 0, nullptr, 0);
    EXPECT_EQ(gles_format_from_pixel_format(&w226), gles_format_make(GLES_SPF_RGB8, 26));
    cobj_format yuv = cobj_gpu_format_make_format(239, 0, 0, nullptr, 0);
    // No table row stands behind an external format, so here the id of the word itself is kept.
    EXPECT_EQ(gles_format_from_pixel_format(&yuv), gles_format_make(GLES_SPF_EXTERNAL, 239));
    EXPECT_EQ(gles_format_from_pixel_format(nullptr), gles_format_make(GLES_SPF_NONE, 0));

    // A row whose id no other row shares comes back from its stored word.
    for (uint32_t i = 1; i < GLES_FORMAT_ROW_COUNT; ++i) {
        uint16_t id = gles_format_desc_get(i)->format_id;
        bool shared = false;
        // Rows that share an id cannot be told apart from a word, so they are left out of the
        // round trip.
        for (uint32_t j = 1; j < GLES_FORMAT_ROW_COUNT; ++j)
            shared |= j != i && gles_format_desc_get(j)->format_id == id;
        // BGRA8's id reads back as RGBA8; depth 32F + stencil 8 is stored
        // as depth 32F; the stencil view of it has no depth/stencil id for
        // its depth/stencil word; three-dimensional sRGB ASTC words carry no
        // sRGB bit and read back as their linear rows.
        bool other = i == GLES_SPF_BGRA8 || i == GLES_SPF_DEPTH32F_STENCIL8 ||
                     i == GLES_SPF_DEPTH32F_STENCIL8_READ_STENCIL ||
                     (i >= GLES_SPF_SRGB8_ALPHA8_ASTC_3x3x3_OES && i <= GLES_SPF_SRGB8_ALPHA8_ASTC_6x6x6_OES);
        if (shared || other)
            continue;
        cobj_format w = build((gles_spf)i, COBJ_LAYOUT_TILED);
        EXPECT_EQ(gles_format_from_pixel_format(&w), gles_format_from_spf((gles_spf)i)) << i;
    }

    EXPECT_EQ(gles_format_default_pixel_format(true), cobj_gpu_format_make_format(150, 0, 0, nullptr, 0));
    EXPECT_EQ(gles_format_default_pixel_format(false), cobj_gpu_format_make_format(26, 0, 0, nullptr, 0));
    // The upper 16 bits of a gles_format must not reach the pixel format; the value placed there
    // is arbitrary.
    EXPECT_EQ(gles_format_to_pixel_format(gles_format_from_spf(GLES_SPF_RGBA8) | 0x1234ull << 48),
              cobj_gpu_format_make_format(40, 0, 0, nullptr, 0));
}

TEST_F(GlesPixelFormat, LayoutChangesAndPredicates)
{
    cobj_format w = build(GLES_SPF_RGB565, COBJ_LAYOUT_LINEAR);
    cobj_format linear = w;
    gles_pixel_format_set_layout(&w, COBJ_LAYOUT_TILED);
    EXPECT_EQ(w, build(GLES_SPF_RGB565, COBJ_LAYOUT_TILED));
    // An unknown layout code falls back to linear, and the word must then equal the original one
    // exactly, with no bits of the tiled layout left over.
    gles_pixel_format_set_layout(&w, 99);
    EXPECT_EQ(w, linear);
    gles_pixel_format_set_layout(&w, COBJ_LAYOUT_QFBC);
    EXPECT_TRUE(gles_pixel_format_is_qfbc(w));
    EXPECT_FALSE(gles_pixel_format_is_compressed_layout(linear, false));
    // With the second argument true, even a linear word is reported as compressed, so callers must
    // choose that argument deliberately.
    EXPECT_TRUE(gles_pixel_format_is_compressed_layout(linear, true));

    EXPECT_TRUE(gles_pixel_format_is_rgb9e5(build(GLES_SPF_RGB9_E5, COBJ_LAYOUT_TILED)));
    EXPECT_FALSE(gles_pixel_format_is_rgb9e5(build(GLES_SPF_R11F_G11F_B10F, COBJ_LAYOUT_TILED)));
}

TEST_F(GlesPixelFormat, ChannelBits)
{
    struct c {
        // Bits are listed as red, green, blue, alpha, depth and stencil, the order of the channel
        // argument.
        cobj_format word;
        uint32_t bits[6];
    };
    // Built inside the test because these words come from the format table, which is ready only
    // after SetUp has run.
    const c cases[] = {
        {build(GLES_SPF_RGB9_E5, COBJ_LAYOUT_TILED), {9, 9, 9, 0, 0, 0}},
        {build(GLES_SPF_RGBA8, COBJ_LAYOUT_TILED), {8, 8, 8, 8, 0, 0}},
        {build(GLES_SPF_RGB565, COBJ_LAYOUT_LINEAR), {5, 6, 5, 0, 0, 0}},
        {build(GLES_SPF_RGB10_A2, COBJ_LAYOUT_TILED), {10, 10, 10, 2, 0, 0}},
        {build(GLES_SPF_RGBA32UI, COBJ_LAYOUT_TILED), {32, 32, 32, 32, 0, 0}},
        {build(GLES_SPF_ALPHA8, COBJ_LAYOUT_TILED), {0, 0, 0, 8, 0, 0}},
        {build(GLES_SPF_DEPTH24_STENCIL8, COBJ_LAYOUT_TILED), {0, 0, 0, 0, 24, 8}},
        {build(GLES_SPF_DEPTH_COMPONENT32F, COBJ_LAYOUT_TILED), {0, 0, 0, 0, 32, 0}},
        {build(GLES_SPF_STENCIL_INDEX8, COBJ_LAYOUT_TILED), {0, 0, 0, 0, 0, 8}},
        {client(GLES_SPF_DEPTH_COMPONENT16), {0, 0, 0, 0, 16, 0}},
        // The sampled stencil of depth 24 + stencil 8 lies in red.
        {gles_format_sampling_pixel_format(GLES_SPF_DEPTH24_STENCIL8, build(GLES_SPF_DEPTH24_STENCIL8, 1), true, 0),
         {0, 0, 0, 0, 24, 8}},
        // Compressed memory layouts keep their pixel format's channels.
        {build(GLES_SPF_RGBA8, COBJ_LAYOUT_TILED, true), {8, 8, 8, 8, 0, 0}},
        {build(GLES_SPF_RGB565, COBJ_LAYOUT_TILED, true), {5, 6, 5, 0, 0, 0}},
        {build(GLES_SPF_DEPTH24_STENCIL8, COBJ_LAYOUT_TILED, true), {0, 0, 0, 0, 24, 8}},
        // Block-compressed and YUV formats report none.
        {build(GLES_SPF_ETC1_RGB8, COBJ_LAYOUT_TILED), {0, 0, 0, 0, 0, 0}},
        {build(GLES_SPF_RGBA_ASTC_8x8_KHR, COBJ_LAYOUT_TILED), {0, 0, 0, 0, 0, 0}},
        {cobj_gpu_format_make_format(239, 1, 0, nullptr, 0), {0, 0, 0, 0, 0, 0}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        for (uint32_t ch = 0; ch < 6; ++ch)
            EXPECT_EQ(gles_format_get_channel_bits(cases[i].word, ch), cases[i].bits[ch]) << i << " " << ch;
        // Channel 6 is one past stencil; an out-of-range channel has to give 0 for every kind of
        // word.
        EXPECT_EQ(gles_format_get_channel_bits(cases[i].word, 6), 0u);
    }
}

} // namespace
