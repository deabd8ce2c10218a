/*
 * Builds texture descriptors and their surface-entry arrays from synthetic views, then checks the
 * result bit by bit. Most tests set up a fixture, change the few slot or view fields they are
 * about, and call build(), which asks for the array layout first and then passes exactly that much
 * memory to the descriptor builder. The header is read through field() and the entries through
 * entry() or le(), so expectations are stated as byte offsets and bit ranges. Entry indices run by
 * layer, then level, then face, matching the fixture's own slot order.
 */
#include <gtest/gtest.h>

#include <string.h>
#include <vector>

#include "surfaces/vexa_cobj_view.h"
#include "test_cobj_view_fixture.h"

using namespace view_test;

namespace {

// Dimension bits of the view flags. The header uses its own codes: these come through as 1, 2 and
// 3 for ordinary views, but a cube reads 0 and a two-dimensional view with a window reads 4.
constexpr uint8_t k1D = 1, k2D = 2, k3D = 3;
constexpr uint64_t kArrayGpu = 0xABCD0000ull;

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. At most 8 bytes fit the result.
uint64_t le(const uint8_t *p, unsigned bytes)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= (uint64_t)p[i] << (8 * i);
    return v;
}

// Bits [lo, lo + width) of the little-endian field starting at `byte`.
uint64_t field(const gfx_texture_descriptor &d, unsigned byte, unsigned lo, unsigned width)
{
    // Reads just enough bytes to cover the range: lo 10 with width 22 takes 4 bytes. lo + width
    // must stay within 64, the most le() can hold.
    unsigned bytes = (lo + width + 7) / 8;
    uint64_t v = le(d.bytes + byte, bytes) >> lo;
    // A shift by 64 is undefined for a 64-bit value, so the full-width read skips the mask.
    return width == 64 ? v : v & ((1ull << width) - 1);
}

// Decoded form of a 16-byte entry. The last word is the slice stride for ordinary surfaces, while
// a QFBC entry of one slice keeps there the distance from the header to the end of the body.
struct entry16 {
    uint64_t address;
    int32_t row;
    uint32_t last;
};

// Result of one build, with the array kept beside the descriptor so that both can be checked.
struct built {
    int status;
    gfx_texture_descriptor desc;
    cobj_view_array_layout layout;
    std::vector<uint8_t> array;

    // Assumes 16-byte entries. YUV views have 32-byte entries, so their tests decode the raw bytes
    // instead.
    entry16 entry(uint64_t i) const
    {
        const uint8_t *e = array.data() + i * 16;
        return {le(e, 8), (int32_t)le(e + 8, 4), (uint32_t)le(e + 12, 4)};
    }
    // The size must equal the layout's entry size, because it also sets the stride: entry 1 of
    // size 32 covers bytes 32 to 63.
    bool entry_is_zero(uint64_t i, unsigned size = 16) const
    {
        for (unsigned b = 0; b < size; ++b)
            if (array[i * size + b])
                return false;
        return true;
    }
};

built build(fixture &fx)
{
    built b{};
    EXPECT_EQ(cobj_view_get_array_layout(fx.view(), &b.layout), 0);
    // The array starts out as 0xAA, not zero, so an entry that reads as zero proves that the
    // builder cleared it.
    b.array.assign(b.layout.size, 0xAA);
    b.status = cobj_view_build_descriptor(fx.view(), b.array.data(), b.array.size(), kArrayGpu, &b.desc);
    return b;
}

TEST(CobjViewDescriptor, HeaderFieldsOfAPlainView)
{
    // Seven levels give the fixture a max_lod of 0x600. The limits set below have 8 fraction bits,
    // so 0x180 is level 1.5 and 0x580 is level 5.5.
    fixture fx(k2D, kRgba8Tiled, 64, 32, 1, 7, 1);
    fx.v.swizzle[0] = 2;
    fx.v.swizzle[1] = 5;
    fx.v.swizzle[2] = 4;
    fx.v.swizzle[3] = 7; // not a select: reads as red
    fx.v.min_lod = 0x180;
    fx.v.max_lod = 0x580;
    built b = build(fx);
    ASSERT_EQ(b.status, 0);
    const gfx_texture_descriptor &d = b.desc;
    EXPECT_EQ(field(d, 0, 0, 4), 2u);
    EXPECT_EQ(field(d, 0, 4, 3), 2u);
    EXPECT_EQ(field(d, 0, 7, 3), 0u);
    // The field takes the low 22 bits of the format word. Code 0xBB sits at bit 12, giving
    // 0xBB000; the layout starts at bit 23, so it is cut off here and has its own four bits at
    // byte 8.
    EXPECT_EQ(field(d, 0, 10, 22), 0xBB000u);
    // Sizes are stored minus one: 64 x 32 reads as 63 and 31.
    EXPECT_EQ(field(d, 4, 0, 16), 63u);
    EXPECT_EQ(field(d, 6, 0, 16), 31u);
    EXPECT_EQ(field(d, 8, 0, 3), 2u);
    EXPECT_EQ(field(d, 8, 3, 3), 5u);
    EXPECT_EQ(field(d, 8, 6, 3), 4u);
    EXPECT_EQ(field(d, 8, 9, 3), 0u);
    EXPECT_EQ(field(d, 8, 12, 4), 1u);  // tiled
    EXPECT_EQ(field(d, 10, 0, 16), 6u); // 0x580 rounded up to whole levels
    EXPECT_EQ(field(d, 12, 0, 13), 0x180u);
    EXPECT_EQ(field(d, 12, 13, 3), 0u);
    EXPECT_EQ(field(d, 14, 0, 16), 0x580u);
    EXPECT_EQ(field(d, 16, 0, 64), kArrayGpu);
    // One layer: a window at the origin over the whole base, which the
    // two-dimensional code does not apply.
    EXPECT_EQ(field(d, 24, 0, 32), 0u);
    EXPECT_EQ(field(d, 28, 0, 16), 63u);
    EXPECT_EQ(field(d, 30, 0, 16), 31u);
}

TEST(CobjViewDescriptor, SrgbViewFormat)
{
    fixture fx(k2D, kRgba8Tiled | kSrgb, 16, 16, 1, 1, 1);
    built b = build(fx);
    // The sRGB flag is bit 20 of the format word, still inside the 22 bits, so it adds 0x100000 to
    // the plain code.
    EXPECT_EQ(field(b.desc, 0, 10, 22), 0x1BB000u);
}

TEST(CobjViewDescriptor, LayoutCodes)
{
    // Layouts 1, 2, 6, 7 and 12 keep their own number in the header; the others listed fall back
    // to 2.
    const struct {
        uint32_t layout, code;
    } cases[] = {{1, 1}, {2, 2}, {3, 2}, {5, 2}, {6, 6}, {7, 7}, {8, 2}, {11, 2}, {12, 12}, {13, 2}, {14, 2}, {15, 2}};
    for (const auto &c : cases) {
        fixture fx(k2D, word(0xBB, c.layout), 16, 16, 1, 1, 1);
        gfx_texture_descriptor d;
        // Writes only the header, so no entry array is needed. The last argument says whether the
        // surface origin is applied.
        cobj_view_write_header(fx.view(), &d, 0, 1, 0);
        EXPECT_EQ(field(d, 8, 12, 4), c.code) << c.layout;
    }
}

TEST(CobjViewDescriptor, DimensionsAndTheirTrailingFields)
{
    {
        // A width above 16 bits shows that a one-dimensional view uses the whole 32-bit word at
        // byte 4, where other dimensions keep width and height in 16 bits each.
        fixture fx(k1D, kRgba8Tiled, 0x12345, 1, 1, 1, 1);
        built b = build(fx);
        EXPECT_EQ(field(b.desc, 0, 4, 3), 1u);
        EXPECT_EQ(field(b.desc, 4, 0, 32), 0x12344u);
    }
    {
        fixture fx(k3D, kRgba8Tiled, 8, 4, 16, 1, 1);
        built b = build(fx);
        EXPECT_EQ(field(b.desc, 0, 4, 3), 3u);
        EXPECT_EQ(field(b.desc, 4, 0, 16), 7u);
        EXPECT_EQ(field(b.desc, 6, 0, 16), 3u);
        EXPECT_EQ(field(b.desc, 24, 0, 32), 0u);
        // For a three-dimensional view the upper half-word pair holds depth - 1, here 16 - 1,
        // where a two-dimensional view of one layer keeps its window size.
        EXPECT_EQ(field(b.desc, 28, 0, 16), 15u);
        EXPECT_EQ(field(b.desc, 30, 0, 16), 0u);
    }
    {
        fixture fx(k2D, kRgba8Tiled, 16, 16, 1, 1, 5);
        built b = build(fx);
        EXPECT_EQ(field(b.desc, 0, 4, 3), 2u);
        EXPECT_EQ(field(b.desc, 24, 0, 16), 4u); // layers in use - 1
        EXPECT_EQ(field(b.desc, 26, 0, 16), 0u);
        // The header follows layers_in_use, not the number of layers the view was created with: 3
        // of 5 layers give 2.
        fx.v.layers_in_use = 3;
        b = build(fx);
        EXPECT_EQ(field(b.desc, 24, 0, 16), 2u);
    }
}

TEST(CobjViewDescriptor, CubeOfThreeLevels)
{
    fixture fx(k2D | COBJ_VIEW_CUBE, kRgba8Tiled, 16, 16, 1, 3, 1);
    built b = build(fx);
    ASSERT_EQ(b.status, 0);
    // One layer of a cube view is a whole cube, so 1 layer x 3 levels x 6 faces makes 18 entries,
    // while the header's layer field still reads 0.
    EXPECT_EQ(b.layout.entry_count, 18u);
    EXPECT_EQ(b.layout.size, 18u * 16);
    EXPECT_EQ(b.layout.log2_align, 4u);
    EXPECT_EQ(field(b.desc, 0, 4, 3), 0u);
    EXPECT_EQ(field(b.desc, 24, 0, 16), 0u);
    for (uint32_t j = 0; j < 3; ++j)
        for (uint32_t face = 0; face < 6; ++face) {
            const cobj_view_slot &s = fx.at(0, j, face);
            entry16 e = b.entry(j * 6 + face);
            EXPECT_EQ(e.address, s.planes[0].address) << j << "/" << face;
            EXPECT_EQ(e.row, s.planes[0].row_stride);
            EXPECT_EQ(e.last, (uint32_t)s.planes[0].slice_stride);
        }
}

TEST(CobjViewDescriptor, OriginInALargerSurface)
{
    // Base 32 x 16 inside a 64 x 32 surface at (16, 8).
    fixture fx(k2D, kRgba8Tiled, 32, 16, 1, 1, 1);
    cobj_view_slot &s = fx.at(0, 0);
    // Replaces the slot in place. The region must then be set to the base size again, because
    // surface() makes it span the whole 64 x 32.
    s = surface(kRgba8Tiled, 64, 32, 1, 0x700000);
    s.x = 16;
    s.y = 8;
    s.region_width = 32;
    s.region_height = 16;
    ASSERT_EQ(cobj_view_check(fx.view()), 0u);
    EXPECT_EQ(cobj_view_uses_origin(fx.view()), 1);
    uint32_t size[3], origin[3];
    EXPECT_EQ(cobj_view_get_extent(fx.view(), size, origin, 1), 1);
    EXPECT_EQ(origin[0], 16u);
    EXPECT_EQ(origin[1], 8u);
    // The extent runs from the surface's corner to the far edge of the region: 16 + 32 = 48 and 8
    // + 16 = 24. The window in the header then selects the 32 x 16 base from it.
    EXPECT_EQ(size[0], 48u);
    EXPECT_EQ(size[1], 24u);

    built b = build(fx);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(field(b.desc, 0, 4, 3), 4u);
    EXPECT_EQ(field(b.desc, 4, 0, 16), 47u);
    EXPECT_EQ(field(b.desc, 6, 0, 16), 23u);
    EXPECT_EQ(field(b.desc, 24, 0, 16), 16u);
    EXPECT_EQ(field(b.desc, 26, 0, 16), 8u);
    EXPECT_EQ(field(b.desc, 28, 0, 16), 31u);
    EXPECT_EQ(field(b.desc, 30, 0, 16), 15u);
    EXPECT_EQ(b.entry(0).address, 0x700000u); // the surface's first byte, not the origin's tile

    // The origin of a higher base level is scaled back to level 0.
    fixture up(k2D, kRgba8Tiled, 32, 16, 1, 2, 1);
    // Makes level 1 the base level. Its slot starts at (4, 2), which doubles to (8, 4) in level-0
    // texels.
    up.v.min_lod = 0x100;
    up.at(0, 1).x = 4;
    up.at(0, 1).y = 2;
    EXPECT_EQ(cobj_view_get_extent(up.view(), size, origin, 1), 1);
    EXPECT_EQ(origin[0], 8u);
    EXPECT_EQ(origin[1], 4u);
    // With the origin declined, the call returns 0 and gives the view's level-0 size, even though
    // the base level is 1.
    EXPECT_EQ(cobj_view_get_extent(up.view(), size, origin, 0), 0);
    EXPECT_EQ(size[0], 32u);
    EXPECT_EQ(size[1], 16u);
}

TEST(CobjViewDescriptor, UsesOriginOnlyForOneLayerPlainTwoDimensionalViews)
{
    // Each zero case departs from a plain one-layer 2D view in one way: cube, second layer, other
    // dimension, or a three-plane YUV format. Multisampling does not rule the origin out.
    const struct {
        uint8_t flags;
        cobj_format format;
        uint32_t layers;
        int uses;
    } cases[] = {
        {k2D, kRgba8Tiled, 1, 1},
        {k2D | COBJ_VIEW_MULTISAMPLED, kRgba8Tiled, 1, 1},
        {k2D | COBJ_VIEW_CUBE, kRgba8Tiled, 1, 0},
        {k2D, kRgba8Tiled, 2, 0},
        {k1D, kRgba8Tiled, 1, 0},
        {k3D, kRgba8Tiled, 1, 0},
        {k2D, word(56, COBJ_LAYOUT_LINEAR), 1, 0},
    };
    for (const auto &c : cases) {
        fixture fx(c.flags, c.format, 16, 16, 1, 1, c.layers);
        EXPECT_EQ(cobj_view_uses_origin(fx.view()), c.uses) << (int)c.flags << " " << c.layers;
    }
}

TEST(CobjViewDescriptor, CropWindow)
{
    fixture fx(k2D, kRgba8Tiled, 32, 16, 1, 1, 1);
    cobj_view_slot &s = fx.at(0, 0);
    s = surface(kRgba8Tiled, 64, 32, 1, 0x700000);
    s.x = 16;
    s.y = 8;
    s.region_width = 32;
    s.region_height = 16;
    fx.v.crop_enabled = 1;
    fx.v.crop_x = 3;
    fx.v.crop_y = 5;
    fx.v.crop_width = 10;
    fx.v.crop_height = 6;
    built b = build(fx);
    EXPECT_EQ(field(b.desc, 0, 4, 3), 4u);
    // Crop and surface origin add up: 16 + 3 = 19 and 8 + 5 = 13. The window size comes from the
    // crop, again minus one.
    EXPECT_EQ(field(b.desc, 24, 0, 16), 19u);
    EXPECT_EQ(field(b.desc, 26, 0, 16), 13u);
    EXPECT_EQ(field(b.desc, 28, 0, 16), 9u);
    EXPECT_EQ(field(b.desc, 30, 0, 16), 5u);

    // Without a used origin the crop stands alone.
    gfx_texture_descriptor d;
    cobj_view_write_header(fx.view(), &d, 0, 1, 0);
    EXPECT_EQ(field(d, 24, 0, 16), 3u);
    EXPECT_EQ(field(d, 26, 0, 16), 5u);

    // A crop alone makes a window, even at the origin of the whole base.
    fixture plain(k2D, kRgba8Tiled, 32, 16, 1, 1, 1);
    plain.v.crop_enabled = 1;
    plain.v.crop_width = 32;
    plain.v.crop_height = 16;
    // crop_x and crop_y stay 0 and the crop covers the base exactly, yet the dimension code
    // becomes 4. Without the crop, such a view keeps code 2.
    cobj_view_write_header(plain.view(), &d, 0, 1, 1);
    EXPECT_EQ(field(d, 0, 4, 3), 4u);
    EXPECT_EQ(field(d, 28, 0, 16), 31u);
    EXPECT_EQ(field(d, 30, 0, 16), 15u);
}

TEST(CobjViewDescriptor, MultisamplePatternAndSamples)
{
    const struct {
        uint32_t samples, pattern;
    } cases[] = {{2, 0}, {4, 2}, {8, 3}, {16, 4}};
    for (const auto &c : cases) {
        // For a multisampled view the depth argument is the sample count. Each sample gets its own
        // entry, one slice stride after the previous: with 1024-byte slices, sample 15 starts at
        // byte 0x3C00.
        fixture fx(k2D | COBJ_VIEW_MULTISAMPLED, kRgba8Tiled, 16, 16, c.samples, 1, 1);
        built b = build(fx);
        ASSERT_EQ(b.status, 0);
        EXPECT_EQ(field(b.desc, 12, 13, 3), c.pattern) << c.samples;
        ASSERT_EQ(b.layout.entry_count, c.samples);
        const cobj_view_plane &p = fx.at(0, 0).planes[0];
        for (uint32_t i = 0; i < c.samples; ++i)
            EXPECT_EQ(b.entry(i).address, p.address + (uint64_t)i * p.slice_stride) << c.samples << "/" << i;
    }
    // A plain view of the same depth has no pattern.
    fixture fx(k2D, kRgba8Tiled, 16, 16, 4, 1, 1);
    EXPECT_EQ(field(build(fx).desc, 12, 13, 3), 0u);
}

TEST(CobjViewDescriptor, ViewWithoutSurfaces)
{
    fixture fx(k2D | COBJ_VIEW_NO_SURFACES, kRgba8Tiled, 16, 16, 1, 1, 1);
    cobj_view_array_layout layout;
    ASSERT_EQ(cobj_view_get_array_layout(fx.view(), &layout), 0);
    EXPECT_EQ(layout.size, 0u);
    gfx_texture_descriptor d;
    // The fill pattern makes sure the zero address below was written by the call and not left
    // over.
    memset(&d, 0xEE, sizeof d);
    ASSERT_EQ(cobj_view_build_descriptor(fx.view(), nullptr, 0, kArrayGpu, &d), 0);
    // The header carries a fixed format here instead of the view's 0xBB000, and the array address
    // is written as 0 although one was passed.
    EXPECT_EQ(field(d, 0, 10, 22), 0x5F0E6u);
    EXPECT_EQ(field(d, 16, 0, 64), 0u);
    EXPECT_EQ(field(d, 0, 4, 3), 2u);
}

TEST(CobjViewDescriptor, ArraySizes)
{
    // Entries are layers x levels, times 6 for a cube or times the sample count. The depth of a 3D
    // view does not multiply them: depth 8 with 4 levels gives 4. Alignment equals the entry size,
    // 16 or 32 bytes.
    const struct {
        const char *name;
        uint8_t flags;
        cobj_format format;
        uint32_t depth;
        uint8_t levels;
        uint32_t layers;
        uint64_t entries, entry_size, log2_align;
    } cases[] = {
        {"2d levels x layers", k2D, kRgba8Tiled, 1, 3, 2, 6, 16, 4},
        {"3d levels", k3D, kRgba8Tiled, 8, 4, 1, 4, 16, 4},
        {"cube", k2D | COBJ_VIEW_CUBE, kRgba8Tiled, 1, 2, 2, 24, 16, 4},
        {"multisampled", k2D | COBJ_VIEW_MULTISAMPLED, kRgba8Tiled, 8, 1, 2, 16, 16, 4},
        {"yuv", k2D, word(0x26, COBJ_LAYOUT_LINEAR), 1, 1, 3, 3, 32, 5},
    };
    for (const auto &c : cases) {
        fixture fx(c.flags, c.format, 16, 16, c.depth, c.levels, c.layers);
        cobj_view_array_layout l;
        ASSERT_EQ(cobj_view_get_array_layout(fx.view(), &l), 0) << c.name;
        EXPECT_EQ(l.entry_count, c.entries) << c.name;
        EXPECT_EQ(l.entry_size, c.entry_size) << c.name;
        EXPECT_EQ(l.size, c.entries * c.entry_size) << c.name;
        EXPECT_EQ(l.log2_align, c.log2_align) << c.name;
    }
}

TEST(CobjViewDescriptor, ArrayThatCannotBeSized)
{
    fixture fx(k2D | COBJ_VIEW_MULTISAMPLED, kRgba8Tiled, 16, 16, 0xFFFFFFFF, 1, 1);
    // Raised only after construction, because the fixture allocates a slot for each layer. 2^32 -
    // 1 samples times as many layers is just under 2^64 entries, so at 16 bytes each the size
    // overflows 64 bits.
    fx.v.layers_in_use = 0xFFFFFFFF;
    fx.v.max_lod = 0xFFFF;
    cobj_view_array_layout l;
    EXPECT_EQ(cobj_view_get_array_layout(fx.view(), &l), 3);
    gfx_texture_descriptor d;
    EXPECT_EQ(cobj_view_build_descriptor(fx.view(), nullptr, 0, 0, &d), 3);
}

TEST(CobjViewDescriptor, MemoryTooSmallWritesNothing)
{
    fixture fx(k2D | COBJ_VIEW_CUBE, kRgba8Tiled, 16, 16, 1, 1, 1);
    // One byte short of the 96 that six faces need. The size is checked before anything is
    // written, so neither the array nor the descriptor changes.
    std::vector<uint8_t> mem(6 * 16 - 1, 0xAA);
    gfx_texture_descriptor d;
    memset(&d, 0xEE, sizeof d);
    EXPECT_EQ(cobj_view_build_descriptor(fx.view(), mem.data(), mem.size(), kArrayGpu, &d), 3);
    EXPECT_EQ(mem, std::vector<uint8_t>(mem.size(), 0xAA));
    EXPECT_EQ(d.bytes[0], 0xEE);
    // Null memory is refused even when the stated size is enough; it is accepted only by a view
    // whose array is empty.
    EXPECT_EQ(cobj_view_build_descriptor(fx.view(), nullptr, 6 * 16, kArrayGpu, &d), 3);
}

TEST(CobjViewDescriptor, EmptySlotsAndLevelsBelowTheBaseStayZero)
{
    fixture fx(k2D, kRgba8Tiled, 16, 16, 1, 3, 2);
    // Base level 1 leaves level 0 of both layers undescribed. With the missing slot at layer 1,
    // level 2, entries 0, 3 and 5 are zero, but they keep their places so that later indices do
    // not move.
    fx.v.min_lod = 0x100;
    fx.at(1, 2).present = 0;
    built b = build(fx);
    ASSERT_EQ(b.status, 0);
    ASSERT_EQ(b.layout.entry_count, 6u);
    for (uint32_t layer = 0; layer < 2; ++layer)
        for (uint32_t j = 0; j < 3; ++j) {
            uint64_t i = layer * 3 + j;
            if (j == 0 || (layer == 1 && j == 2))
                EXPECT_TRUE(b.entry_is_zero(i)) << i;
            else
                EXPECT_EQ(b.entry(i).address, fx.at(layer, j).planes[0].address) << i;
        }
}

TEST(CobjViewDescriptor, EntryAddressesTheTileOfTheOrigin)
{
    // Two layers cannot carry an origin in the header, so the entries do.
    fixture fx(k2D, kRgba8Tiled, 16, 16, 1, 1, 2);
    for (uint32_t layer = 0; layer < 2; ++layer) {
        cobj_view_slot &s = fx.at(layer, 0);
        // A 64-wide surface has 4 tiles per row, so its row stride is 4096. The origin (20, 40)
        // lies in tile column 20 / 16 = 1 and row 40 / 16 = 2, which moves the address by 1024 + 2
        // x 4096 = 0x2400.
        s = surface(kRgba8Tiled, 64, 64, 1, s.planes[0].address);
        s.x = 20; // tile column 1
        s.y = 40; // tile row 2
        s.region_width = s.region_height = 16;
    }
    built b = build(fx);
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const cobj_view_plane &p = fx.at(layer, 0).planes[0];
        EXPECT_EQ(b.entry(layer).address, p.address + kTileBytes + 2 * (uint64_t)p.row_stride) << layer;
    }
}

TEST(CobjViewDescriptor, AstcFootprintInTheAddress)
{
    // The footprint codes take six bits from format bit 28 and land in address bits 0 to 5, free
    // because the address is aligned. A flat block has two 3-bit codes, so 8 x 6 gives 4 | 2 << 3
    // = 0x14; a solid block has three 2-bit codes.
    const struct {
        cobj_format format;
        uint64_t bits;
    } cases[] = {
        {word(0x16, COBJ_LAYOUT_LINEAR, 4ull << 28 | 2ull << 31), 4 | 2 << 3},                   // 8 x 6
        {word(0x17, COBJ_LAYOUT_LINEAR, 7ull << 28 | 6ull << 31), 7 | 6 << 3},                   // 12 x 10
        {word(0x16, COBJ_LAYOUT_LINEAR), 0},                                                     // 4 x 4
        {word(0x14, COBJ_LAYOUT_LINEAR, 3ull << 28 | 3ull << 30 | 3ull << 32), 0x3F},            // 3 x 3 x 3
        {word(0x15, COBJ_LAYOUT_LINEAR, 0ull << 28 | 1ull << 30 | 2ull << 32), 1 << 2 | 2 << 4}, // 4 x 5 x 6
    };
    for (const auto &c : cases) {
        fixture fx(k2D, c.format, 16, 16, 1, 1, 1);
        built b = build(fx);
        EXPECT_EQ(b.entry(0).address, fx.at(0, 0).planes[0].address | c.bits) << std::hex << c.format;
    }
}

// A QFBC surface: header plane at `header`, body plane at `body`.
fixture qfbc_view(uint8_t flags, uint32_t depth, cobj_format extra, cobj_view_plane header, cobj_view_plane body)
{
    // Plane initialisers give the object's address, its size, the row stride, the slice stride and
    // the offset inside the object. The fixture can be returned by value because view() points the
    // slots at the current copy again.
    fixture fx(flags, word(0xBB, COBJ_LAYOUT_QFBC, extra), 16, 16, depth, 1, 1);
    fx.at(0, 0).planes[0] = header;
    fx.at(0, 0).planes[1] = body;
    return fx;
}

TEST(CobjViewDescriptor, QfbcOneSlice)
{
    // Format bits 29, 31 and 32 reappear as address bits 0, 2 and 3, below the body flags 0x10 and
    // 0x20.
    const cobj_format options = 1ull << 29 | 1ull << 31 | 1ull << 32; // superblock code 1
    const uint64_t option_bits = 0x1 | 0x4 | 0x8;
    // With one slice, the last word is the distance from the rounded header address to the end of
    // the shared or adjoining memory: 0x210000 - 0x200040 = 0xFFC0. A body in a separate object
    // gets flag 0x10 alone, and the distance then ends at the header's object. A distance of
    // 0x90000000, or a body that ends before the header, leaves both flags and the distance at 0.
    const struct {
        const char *name;
        cobj_view_plane header, body;
        uint64_t address;
        uint32_t last;
    } cases[] = {
        {"body in the header's object",
         {0x200000, 0x10000, 256, 0, 0x40},
         {0x200000, 0x10000, 512, 0, 0x1000},
         0x200040 | 0x30,
         0xFFC0},
        {"body in its own object",
         {0x200000, 0x10000, 256, 0, 0x40},
         {0x300000, 0x8000, 512, 0, 0},
         0x200040 | 0x10,
         0xFFC0},
        {"body object starting at the header object's end",
         {0x200000, 0x10000, 256, 0, 0},
         {0x210000, 0x100, 0, 0, 0},
         0x200000 | 0x30,
         0x10100},
        {"header address rounded down to 64 bytes",
         {0x200000, 0x10000, 256, 0, 0x7F},
         {0x300000, 0x10, 0, 0, 0},
         0x200040 | 0x10,
         0xFFC0},
        {"too far for the word", {0x200000, 0x90000000, 256, 0, 0}, {0x100000000ull, 0x10, 0, 0, 0}, 0x200000, 0},
        {"body ending before the header",
         {0x200000, 0x10000, 256, 0, 0x8000},
         {0x200000, 0x1000, 0, 0, 0},
         0x208000,
         0},
    };
    for (const auto &c : cases) {
        fixture fx = qfbc_view(k2D, 1, options, c.header, c.body);
        built b = build(fx);
        ASSERT_EQ(b.status, 0);
        entry16 e = b.entry(0);
        EXPECT_EQ(e.address, c.address | option_bits) << c.name;
        EXPECT_EQ(e.row, 256) << c.name;
        EXPECT_EQ(e.last, c.last) << c.name;
    }

    // Without options only the body flags are set.
    fixture fx = qfbc_view(k2D, 1, 0, {0x200000, 0x10000, 256, 0, 0}, {0x200000, 0x10000, 0, 0, 0x1000});
    EXPECT_EQ(build(fx).entry(0).address, 0x200030u);
}

TEST(CobjViewDescriptor, QfbcSamplesEachOneSlice)
{
    fixture fx = qfbc_view(k2D | COBJ_VIEW_MULTISAMPLED, 4, 0, {0x200000, 0x10000, 256, 0x1000, 0},
                           {0x200000, 0x10000, 0, 0, 0x8000});
    built b = build(fx);
    for (uint32_t i = 0; i < 4; ++i) {
        // Each sample counts as a single slice, so the last word is a distance that shrinks by one
        // stride per sample: sample 3 has 0x210000 - 0x203000 = 0xD000.
        uint64_t h = 0x200000 + i * 0x1000;
        EXPECT_EQ(b.entry(i).address, h | 0x30) << i;
        EXPECT_EQ(b.entry(i).last, 0x210000 - h) << i;
    }
}

TEST(CobjViewDescriptor, QfbcSeveralSlices)
{
    // With several slices the last word stays the slice stride, so only the flags describe the
    // body. Flag 0x20 means it starts within one stride of the header, as 0x800 does for 0x1000.
    // Flag 0x10 means the object reaches past the slices: 4 of them end at 0x204000, before
    // 0x210000, but 32 end at 0x220000. A zero or negative stride gives neither.
    const struct {
        const char *name;
        uint32_t depth;
        int32_t ss;
        cobj_view_plane body;
        uint64_t flags;
    } cases[] = {
        // Header object 0x200000 + 0x10000; slices of 0x1000.
        {"body within the first slice, beyond the slices", 4, 0x1000, {0x200000, 0x10000, 0, 0, 0x800}, 0x30},
        {"body within the first slice, inside the slices", 32, 0x1000, {0x200000, 0x10000, 0, 0, 0x800}, 0x20},
        {"body after the first slice, beyond the slices", 4, 0x1000, {0x200000, 0x10000, 0, 0, 0x8000}, 0x10},
        {"body after the first slice, inside the slices", 32, 0x1000, {0x200000, 0x10000, 0, 0, 0x8000}, 0},
        {"no slice stride", 4, 0, {0x200000, 0x10000, 0, 0, 0x800}, 0},
        {"negative slice stride", 4, -0x1000, {0x200000, 0x10000, 0, 0, 0x800}, 0},
    };
    for (const auto &c : cases) {
        fixture fx = qfbc_view(k3D, c.depth, 0, {0x200000, 0x10000, 256, c.ss, 0}, c.body);
        built b = build(fx);
        EXPECT_EQ(b.entry(0).address, 0x200000 | c.flags) << c.name;
        EXPECT_EQ(b.entry(0).last, (uint32_t)c.ss) << c.name;
    }
}

TEST(CobjViewDescriptor, YuvEntries)
{
    // Two-plane 4:2:0, two layers: one 32-byte entry per layer.
    fixture fx(k2D, word(0x26, COBJ_LAYOUT_LINEAR), 16, 16, 1, 1, 2);
    for (uint32_t layer = 0; layer < 2; ++layer) {
        cobj_view_slot &s = fx.at(layer, 0);
        uint64_t a = 0x400000 + layer * 0x100000;
        // Both planes share one object and differ in offset and row stride, so swapped planes or
        // strides would show up in the entry.
        s.planes[0] = {a, 0x10000, 64, 0, 0};
        s.planes[1] = {a, 0x10000, 80, 0, 0x4000};
    }
    built b = build(fx);
    ASSERT_EQ(b.status, 0);
    ASSERT_EQ(b.layout.entry_size, 32u);
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const uint8_t *e = b.array.data() + layer * 32;
        uint64_t a = 0x400000 + layer * 0x100000;
        EXPECT_EQ(le(e, 8), a);
        EXPECT_EQ(le(e + 8, 4), 64u);
        EXPECT_EQ(le(e + 12, 4), 80u);
        EXPECT_EQ(le(e + 16, 8), a + 0x4000);
        EXPECT_EQ(le(e + 24, 8), 0u);
    }
    EXPECT_EQ(field(b.desc, 24, 0, 16), 1u);

    // Only the first level of a layer is described, whatever the levels.
    fixture lv(k2D, word(0x26, COBJ_LAYOUT_LINEAR), 16, 16, 1, 2, 1);
    built bl = build(lv);
    // The array still has room for both levels, so the second 32-byte entry exists and must be
    // cleared.
    ASSERT_EQ(bl.layout.entry_count, 2u);
    EXPECT_EQ(le(bl.array.data(), 8), lv.at(0, 0).planes[0].address);
    EXPECT_TRUE(bl.entry_is_zero(1, 32));

    // One-plane QFBC: the body distance takes the second stride.
    fixture q(k2D, word(0x1B, COBJ_LAYOUT_QFBC), 16, 16, 1, 1, 1);
    q.at(0, 0).planes[0] = {0x600000, 0x10000, 128, 0, 0};
    q.at(0, 0).planes[1] = {0x600000, 0x10000, 0, 0, 0x1000};
    built bq = build(q);
    const uint8_t *e = bq.array.data();
    EXPECT_EQ(le(e, 8), 0x600030u);
    EXPECT_EQ(le(e + 8, 4), 128u);
    // The object ends at 0x610000 and the header starts at 0x600000, so the distance is 0x10000.
    // The second address stays 0, as the body is found through this distance.
    EXPECT_EQ(le(e + 12, 4), 0x10000u);
    EXPECT_EQ(le(e + 16, 8), 0u);
    EXPECT_EQ(le(e + 24, 8), 0u);
}

} // namespace
