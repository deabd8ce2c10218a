// Which words may be colour buffers and render targets.

#include <gtest/gtest.h>

#include <set>

#include "egl/src/vexa_egl.h"
#include "tests/egl/egl_fixture.h"

using egl_test::word;

// Works in two passes, because trying 2 million hardware formats with 16 layouts and 64 parameter
// values would take about 2 billion calls. The first pass finds the formats that validate at all,
// the second tries just those and their neighbours in full.
TEST(EglFormat, Exactly72LinearAnd82BlockCompressedWordsValidate)
{
    // Every hardware format of either table and its neighbours, under every
    // memory layout and the low layout parameters.
    std::set<uint32_t> hws;
    for (uint32_t hw = 0; hw < 0x200000; hw++) {
        for (uint32_t layout : {COBJ_LAYOUT_LINEAR, COBJ_LAYOUT_QFBC}) {
            if (egl_color_buffer_validate_format(word(hw, layout, layout == COBJ_LAYOUT_QFBC ? 1 : 0)) ||
                egl_color_buffer_validate_format(word(hw, layout, 3)))
                hws.insert(hw);
        }
    }
    // A set, because one format's neighbour can be another format already found, and each word
    // must count once.
    std::set<uint64_t> valid;
    for (uint32_t hw : hws)
        for (uint32_t candidate : {hw, hw ^ 1u, hw ^ 0x100000u, hw ^ 0x200000u})
            for (uint32_t layout = 0; layout < 16; layout++)
                for (uint64_t params = 0; params < 64; params++)
                    if (egl_color_buffer_validate_format(word(candidate, layout, params)))
                        valid.insert(word(candidate, layout, params));
    uint32_t linear = 0, qfbc = 0, other = 0;
    for (uint64_t f : valid) {
        // A linear word with anything set from bit 28 up falls through to other, which has to stay
        // at zero, so linear formats accept no layout parameters.
        if (cobj_format_layout(f) == COBJ_LAYOUT_LINEAR && (f >> 28) == 0)
            linear++;
        else if (cobj_format_layout(f) == COBJ_LAYOUT_QFBC)
            qfbc++;
        else
            other++;
    }
    EXPECT_EQ(linear, 72u);
    EXPECT_EQ(qfbc, 82u);
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(egl_color_buffer_validate_format(word(0xBB000, COBJ_LAYOUT_LINEAR) | 1ull << 22), 0u)
        << "a stray bit outside the fields";
}

// The answer depends on the layout as well as on the hardware format: 0x2C2D0 is refused as linear
// but accepted as block-compressed. Setting bit 20, as in 0x1BB000, leaves 0xBB000 renderable.
TEST(EglFormat, RenderTargets)
{
    const struct {
        uint64_t format;
        uint32_t renderable;
    } cases[] = {
        {word(0xBB000, COBJ_LAYOUT_LINEAR), 1},  {word(0x290D0, COBJ_LAYOUT_LINEAR), 0},
        {word(0x2C2D0, COBJ_LAYOUT_LINEAR), 0},  {word(0x2C2D0, COBJ_LAYOUT_QFBC, 1), 1},
        {word(0x1BB000, COBJ_LAYOUT_LINEAR), 1}, {word(0xBB000, COBJ_LAYOUT_TILED), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        EXPECT_EQ(egl_color_buffer_validate_render_target(c.format), c.renderable);
    }
    // Every YUV word that validates follows the code rule.
    for (uint32_t hw = 0; hw < 0x200000; hw += 1) {
        uint64_t f = word(hw, COBJ_LAYOUT_LINEAR);
        if (!egl_color_buffer_validate_format(f) || !cobj_format_is_yuv(&f))
            continue;
        uint32_t code = cobj_format_code(f);
        // Codes 41 and 43 to 47 fall in the gaps: they may validate as colour buffers but must not
        // be render targets.
        bool expected = (code >= 32 && code <= 40) || code == 42 || (code >= 48 && code <= 55);
        EXPECT_EQ(egl_color_buffer_validate_render_target(f), expected ? 1u : 0u) << std::hex << hw;
    }
}

// A result of 0 bits means that there is no RGB size to give, either because the word is
// unsupported or because it is YUV.
TEST(EglFormat, BitsPerPixelAndComponentSizes)
{
    EXPECT_EQ(egl_color_buffer_rgb_format_get_bpp(word(0xBB000, COBJ_LAYOUT_LINEAR)), 32u);
    EXPECT_EQ(egl_color_buffer_rgb_format_get_bpp(word(0xBB000, COBJ_LAYOUT_QFBC, 3)), 32u)
        << "measured as its linear twin";
    EXPECT_EQ(egl_color_buffer_rgb_format_get_bpp(word(0xBB000, 0)), 0u) << "unsupported";
    for (uint32_t hw = 0; hw < 0x200000; hw++) {
        uint64_t f = word(hw, COBJ_LAYOUT_LINEAR);
        if (egl_color_buffer_validate_format(f) && cobj_format_is_yuv(&f)) {
            EXPECT_EQ(egl_color_buffer_rgb_format_get_bpp(f), 0u) << "YUV " << std::hex << hw;
            // The first YUV word found stands for the others, so the scan ends there.
            break;
        }
    }
    int32_t sizes[4];
    // Despite its name the call also serves RGB words; the four sizes of 8 add up to the 32 bits
    // per pixel checked above.
    egl_color_buffer_get_yuva_comp_sizes(word(0xBB000, COBJ_LAYOUT_LINEAR), sizes);
    for (int32_t s : sizes)
        EXPECT_EQ(s, 8);
}
