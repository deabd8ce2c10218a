// Emission of internal draws: the viewport and the draw descriptor, the
// resource tables of textures and images, the quad, the fragment stage's
// pointers, all within what the sizing reserved; the renderer state, the
// full-surface quad and the YUV conversions.

#include <gtest/gtest.h>

#include <math.h>

#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_hw_format.h"
#include "tests/gfx/blit/blit_draw_fixture.h"

namespace {

using namespace blit_draw_test;

constexpr uint8_t kFill = 0x5A; // what the draw descriptor holds before

// Draw descriptor fields.
constexpr uint32_t kTextures = 32, kSamplers = 40, kRendererState = 56, kAttributeBuffers = 64, kAttributes = 72,
                   kVaryingBuffers = 80, kVaryings = 88, kViewport = 96;

// Decodes a 16-bit half float: bit 15 is the sign, bits 10 to 14 the exponent with a bias of 15,
// bits 0 to 9 the fraction. 0x3E4D has exponent 15 and fraction 589, so it reads as 1 + 589/1024 =
// 1.5752. Exponent 31 gets no special case, so the function is meant for finite values.
float Half(uint16_t h)
{
    const int exponent = (h >> 10) & 31;
    const float mantissa = float(h & 1023) / 1024.0f;
    // A zero exponent has no implied leading one and a fixed scale of 2^-14, which also makes the
    // all-zero pattern come out as 0.
    const float v = exponent == 0 ? ldexpf(mantissa, -14) : ldexpf(1.0f + mantissa, exponent - 15);
    return (h & 0x8000) != 0 ? -v : v;
}

// Describes a texture through plain numbers only: the surface addresses are constants that the
// tests compare or look for in descriptors, with no pixel memory behind them. Fields not set here
// stay zero, among them the conversion pointer.
gfx_internal_texture Texture(uint16_t format, uint32_t width = 64, uint32_t height = 32)
{
    gfx_internal_texture t;
    memset(&t, 0, sizeof t);
    t.format = format;
    t.width = width;
    t.height = height;
    t.depth = 1;
    // The identity swizzle: component i reads from component i.
    for (uint8_t i = 0; i < 4; i++)
        t.swizzle[i] = i;
    t.aspect = 1;
    t.surface[0].address = 0x4000000;
    t.surface[0].row_stride = width * 4;
    t.surface[0].size = width * height * 4;
    // A second plane is filled in whatever the format, so a two-plane format can use the same
    // helper. Its row stride is one byte per pixel, against four in the first plane.
    t.surface[1].address = 0x5000000;
    t.surface[1].row_stride = width;
    return t;
}

// Fixture that runs sizing and emission as a pair and keeps the results for the tests: `dd` holds
// the draw descriptor, `gpu` and `arena` the two reserved areas, `cursor` the place where emission
// stopped. Tests change `draw` first, call Emit, then follow the addresses in `dd` into the areas.
class BlitDrawTest : public DeviceTest<1, 0xf> {
  protected:
    // Sizes the draw, reserves exactly that (past `misalign` bytes of a
    // page, guard bytes behind), emits and checks that nothing was written
    // beyond the reservation.
    void Emit(gfx_pipeline_desc *desc, const gfx_program_variant *program, uint32_t misalign = 0, uint8_t extend = 0,
              uint8_t viewport_only = 0)
    {
        // Sizing and building must see the same description and program, since the areas below are
        // exactly as large as this result says.
        gfx_mem_requirements r = {};
        gfx_pipeline_descriptor_size(desc, &r, program);
        // Resetting frees the area of the previous Emit, so pointers taken from an earlier draw
        // are dead after this call. A test that compares several draws has to copy the bytes out
        // first.
        gpu.reset(new Area(r.gpu_size, misalign));
        // The second area gets a different offset from the first, so the two alignments vary
        // independently: a misalign of 8 gives 56 here, and 40 gives 280 % 64 = 24.
        arena.reset(new Area(r.arena_size, (misalign * 7) % 64));
        cursor = {};
        cursor.gpu = gpu->start;
        cursor.gpu_end = gpu->End();
        // With nothing to reserve in the second area its cursor stays null, so a draw that needs
        // none is emitted without a usable pointer there.
        if (r.arena_size != 0) {
            cursor.arena = arena->start;
            cursor.arena_end = arena->End();
        }
        // A known non-zero pattern makes untouched descriptor bytes recognisable, and shows
        // whether a change of single bits keeps their neighbours.
        memset(dd, kFill, sizeof dd);
        draw.device = device;
        gfx_texture_descriptor_build(desc, &draw, program, &cursor, dd, extend, viewport_only);
        // The cursor may stop short of the end, because a reservation may include alignment
        // padding that this starting offset did not use. Only passing the end is an error.
        EXPECT_LE(cursor.gpu, gpu->End()) << "descriptor cursor beyond the reservation";
        EXPECT_TRUE(gpu->GuardIntact()) << "written beyond the descriptor reservation";
        if (r.arena_size != 0) {
            EXPECT_LE(static_cast<uint8_t *>(cursor.arena), arena->End());
            EXPECT_TRUE(arena->GuardIntact()) << "written beyond the last area's reservation";
        }
    }

    gfx_internal_draw MakeDraw()
    {
        gfx_internal_draw d;
        memset(&d, 0, sizeof d);
        d.width = 256;
        d.height = 128;
        // The rectangle is first x, first y, last x, last y with both ends included: 8 to 71 and 4
        // to 35 cover 64 by 32 pixels of the 256 by 128 surface.
        d.rect[0] = 8;
        d.rect[1] = 4;
        d.rect[2] = 71;
        d.rect[3] = 35;
        // The draw only points at the fixture's quad, so the vertices must outlive every Emit that
        // uses this draw.
        d.vertices = quad;
        d.renderer_state_address = 0x7000040;
        d.blend_address = 0x7000080;
        return d;
    }

    void SetUp() override
    {
        DeviceTest::SetUp();
        draw = MakeDraw();
    }

    // Reads an eight-byte descriptor field at a byte offset, mostly one of the constants at the
    // top. Table fields hold addresses that Ptr turns back into readable memory.
    uint64_t Field(uint32_t byte) const { return Get(dd, byte, 8); }
    uint64_t SamplerBlock(uint32_t block) const { return device->default_samplers.address + 256u * block; }

    // Four vertices of four floats in the order (0,0), (1,0), (0,1), (1,1), with 0.5 and 1 as
    // third and fourth component. Vertices 0 and 3 are opposite corners, which the extension test
    // relies on.
    const float quad[16] = {0, 0, 0.5f, 1, 1, 0, 0.5f, 1, 0, 1, 0.5f, 1, 1, 1, 0.5f, 1};
    gfx_internal_draw draw;
    gfx_cmd_cursor cursor;
    std::unique_ptr<Area> gpu, arena;
    alignas(64) uint8_t dd[GFX_DRAW_DESC_SIZE];
};

// Covers both ways into the short path: no program at all, and a program together with the
// viewport-only argument. The description still asks for a texture and 16 uniform bytes, so the
// checks also prove that those are left out.
TEST_F(BlitDrawTest, WithoutProgramOrWithViewportOnlyJustTheViewportAndFourFieldsAreWritten)
{
    FragmentProgram program;
    gfx_pipeline_desc desc = {};
    // After the description come the component count, sample count, texture count, image count and
    // uniform size in bytes.
    gfx_pipeline_desc_init(&desc, 4, 1, 1, 0, 16);
    const gfx_internal_texture t = Texture(12);
    draw.textures = &t;
    for (bool with_program : {false, true}) {
        for (uint8_t flags : {0x0, 0x4}) {
            SCOPED_TRACE(testing::Message() << "program " << with_program << " flags " << int(flags));
            uint64_t viewport_out = 0;
            draw.viewport_out = &viewport_out;
            draw.flags = flags;
            // The last argument is set just when a program is passed, so both rounds of the outer
            // loop must give the same output.
            Emit(&desc, with_program ? &program.variant : nullptr, 8, 0, with_program);
            // The area starts 8 bytes past a page boundary, so 24 bytes of padding lead to offset
            // 32 of the page.
            const uint64_t v = Address(gpu->start) + 24; // the next 32-byte boundary
            EXPECT_EQ(Address(cursor.gpu), v + 48) << "the 48-byte viewport slot alone";
            EXPECT_EQ(viewport_out, v);
            // The rest of the reservation, padding included, must still read as zero: the larger
            // size computed for the full draw is not a licence to write there.
            for (uint64_t a = Address(gpu->start); a < Address(gpu->End()); a++) {
                if (a < v || a >= v + 48) {
                    ASSERT_EQ(*Ptr(a), 0u) << "byte " << a - Address(gpu->start);
                }
            }
            EXPECT_EQ(Get(Ptr(v), 0, 4), 0xFF800000u) << "min x -infinity";
            EXPECT_EQ(Get(Ptr(v), 12, 4), 0x7F800000u) << "max y +infinity";
            EXPECT_EQ(Get(Ptr(v), 20, 4), 0x3F800000u) << "max depth 1";
            // Four 16-bit values from the low end up: first x 8, first y 4, last x 71, last y 35.
            // The inclusive rectangle goes in unchanged, without adding one to the far edge.
            EXPECT_EQ(Get(Ptr(v), 24, 8), 8u | 4ull << 16 | 71ull << 32 | 35ull << 48) << "the scissor";
            // The fill value 0x5A already has bit 1 set, so byte 0 must come out as 0x5A; the
            // check is that the other bits survive.
            EXPECT_EQ(dd[0], kFill | 2);
            // Bit 2 of this byte follows the draw flag and the rest is kept: 0x5A for flags 0 and
            // 0x5E for flags 4.
            EXPECT_EQ(dd[1], (kFill & ~4) | flags);
            for (uint32_t i = 2; i < GFX_DRAW_DESC_SIZE; i++) {
                const bool written =
                    (i >= kRendererState && i < kRendererState + 8) || (i >= kViewport && i < kViewport + 8);
                EXPECT_TRUE(written || dd[i] == kFill) << "draw descriptor byte " << i;
            }
            EXPECT_EQ(Field(kRendererState), 0x7000040u);
            EXPECT_EQ(Field(kViewport), v);
        }
    }
}

TEST_F(BlitDrawTest, DrawFlagsPickTheSamplerBlock)
{
    FragmentProgram program;
    gfx_pipeline_desc desc = {};
    gfx_pipeline_desc_init(&desc, 2, 1, 1, 0, 0);
    const gfx_internal_texture t = Texture(12);
    draw.textures = &t;
    struct Case {
        uint8_t flags; // bit 1, bit 0
        uint32_t block;
    };
    // The block number is twice bit 0, plus one when bit 1 is clear. Flags 0x3 give 2 + 0 = 2, and
    // flags 0x1 give 2 + 1 = 3.
    const Case cases[] = {{0x2, 0}, {0x0, 1}, {0x3, 2}, {0x1, 3}};
    for (const Case &c : cases) {
        draw.flags = c.flags;
        Emit(&desc, &program.variant);
        EXPECT_EQ(Field(kSamplers), SamplerBlock(c.block)) << "flags " << int(c.flags);
        EXPECT_EQ(dd[0] & 2, 2);
    }
}

TEST_F(BlitDrawTest, TextureEntriesFollowTheViewsFormatDimensionAndSlots)
{
    FragmentProgram program;
    gfx_pipeline_desc desc = {};
    gfx_pipeline_desc_init(&desc, 2, 1, 3, 0, 0);
    // Copy of what one texture owns in the table: its 32-byte descriptor, its 16-byte side record
    // and its 4-byte side word. The three parts do not lie next to each other in memory.
    struct Out {
        uint8_t entry[32];
        uint8_t side16[16];
        uint32_t side4;
    };
    // Emits three textures and gathers their parts by slot. The table holds all descriptors first,
    // then all side records, then all side words, so for three textures the parts begin at bytes
    // 0, 96 and 144.
    auto run = [&](const gfx_internal_texture(&t)[3]) {
        draw.textures = t;
        Emit(&desc, &program.variant, 40);
        const uint8_t *table = Ptr(Field(kTextures));
        EXPECT_NE(table, nullptr);
        std::vector<Out> out(3);
        for (uint32_t s = 0; s < 3; s++) {
            // The parts are copied because the next run frees the area they lie in, while the
            // tests below go on using earlier results.
            memcpy(out[s].entry, table + 32 * s, 32);
            memcpy(out[s].side16, table + 32 * 3 + 16 * s, 16);
            memcpy(&out[s].side4, table + 48 * 3 + 4 * s, 4);
        }
        return out;
    };
    auto zero = [](const uint8_t *p, size_t n) {
        for (size_t i = 0; i < n; i++)
            if (p[i] != 0)
                return false;
        return true;
    };

    // The packed depth-stencil format seen whole is its colour format.
    gfx_internal_texture packed[3] = {Texture(155), Texture(40), Texture(155)};
    packed[0].aspect = 6;
    packed[2].aspect = 2;
    std::vector<Out> a = run(packed);
    // Bytes 16 to 23 name each texture's own slot.
    auto same_view = [](const Out &x, const Out &y) {
        // Skips bytes 16 to 23, which differ between slots even when the two views are otherwise
        // equal.
        return memcmp(x.entry, y.entry, 16) == 0 && memcmp(x.entry + 24, y.entry + 24, 8) == 0;
    };
    EXPECT_TRUE(same_view(a[0], a[1])) << "155 with aspect 6 reads as 40 with aspect 1";
    EXPECT_FALSE(same_view(a[2], a[1])) << "155 with another aspect stays 155";
    EXPECT_EQ(a[0].side4, 1u | 1u << 16) << "one level, one sample";
    EXPECT_EQ(Get(a[0].side16, 0, 2), 63u) << "width - 1";
    EXPECT_EQ(Get(a[0].side16, 2, 2), 31u) << "height - 1";

    // Depth 1 is two-dimensional, any other depth three-dimensional.
    gfx_internal_texture depths[3] = {Texture(12), Texture(12), Texture(12)};
    depths[1].depth = 0;
    // The two odd values take the same path: depth 0 counts as three-dimensional just as depth 5
    // does, because only a depth of exactly 1 selects the two-dimensional case.
    depths[2].depth = 5;
    std::vector<Out> d = run(depths);
    EXPECT_EQ(gfx_desc_get(d[0].entry, GFX_TEXTURE_DIMENSION), uint64_t(GFX_TEXTURE_DIM_2D));
    EXPECT_EQ(gfx_desc_get(d[1].entry, GFX_TEXTURE_DIMENSION), uint64_t(GFX_TEXTURE_DIM_3D));
    EXPECT_EQ(gfx_desc_get(d[2].entry, GFX_TEXTURE_DIMENSION), uint64_t(GFX_TEXTURE_DIM_3D));

    // An empty slot takes no entry and leaves its place untouched; the
    // texture after it keeps its own slot.
    gfx_internal_texture gap[3] = {Texture(12), Texture(12), Texture(19)};
    // An aspect of zero is what marks the slot as empty; the format and size of this texture are
    // still filled in.
    gap[1].aspect = 0;
    std::vector<Out> g = run(gap);
    EXPECT_FALSE(zero(g[0].entry, 32));
    EXPECT_TRUE(zero(g[1].entry, 32) && zero(g[1].side16, 16) && g[1].side4 == 0);
    EXPECT_FALSE(zero(g[2].entry, 32));
    // Each texture's descriptor names its slot in the last area, where its
    // surface's address went.
    const uint64_t slot0 = gfx_desc_get(g[0].entry, GFX_TEXTURE_PAYLOAD);
    const uint64_t slot2 = gfx_desc_get(g[2].entry, GFX_TEXTURE_PAYLOAD);
    EXPECT_GE(slot0, Address(arena->start));
    EXPECT_LT(slot2, Address(arena->End()));
    // The empty slot 1 still takes up its 16 bytes, so the distance from slot 0 to slot 2 is 32
    // and not 16.
    EXPECT_EQ(slot2 - slot0, 2u * 16u) << "slots by texture index, 16 bytes for one plane and sample";
    EXPECT_NE(Get(Ptr(slot0), 0, 8), 0u) << "the surface address in the slot";
}

TEST_F(BlitDrawTest, YuvSourcesGetTheMatrixOfTheirStandardAndRange)
{
    FragmentProgram program;
    gfx_pipeline_desc desc = {};
    gfx_pipeline_desc_init(&desc, 2, 1, 1, 0, 0);
    struct Case {
        uint16_t format;
        uint32_t word; // standard, range, siting
        int entry;     // -1: none written
    };
    // For standards 2 to 4 the table entry is 2 * (standard - 2) + 1 + range, with the standard in
    // the low byte and the range in bit 8. Standard 3 with range 1 gives 2 + 1 + 1 = 4.
    const Case cases[] = {
        {238, 2 | 1 << 8, 2}, {238, 2, 1},          {238, 3 | 1 << 8, 4},
        {238, 4, 5},          {238, 4 | 1 << 8, 6}, {238, 9, 0}, // an unknown standard converts with the identity
        {12, 2, -1},                                             // not a YUV format
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " word " << c.word);
        gfx_internal_texture t = Texture(c.format);
        t.conversion = &c.word;
        draw.textures = &t;
        Emit(&desc, &program.variant);
        const uint8_t *table = Ptr(Field(kTextures));
        // For one texture the descriptor and side record end at byte 48, and the side word's
        // padding reaches byte 64, where the 24-byte matrix begins.
        const uint8_t *side24 = table + 48 + 16; // one texture: 4 bytes rounded up to 16
        if (c.entry < 0) {
            for (int i = 0; i < 24; i++)
                EXPECT_EQ(side24[i], 0) << i;
        } else {
            EXPECT_EQ(memcmp(side24, gfx_yuv_conversion_table[c.entry], 24), 0);
        }
        // 24 bytes of matrix rounded up to 32 put this byte at table offset 64 + 32 = 96.
        EXPECT_EQ(side24[32], 0) << "the side byte, after the matrices rounded up to 16";
    }
    // Two planes: a 32-byte slot holding both plane addresses.
    gfx_internal_texture t = Texture(238);
    draw.textures = &t;
    Emit(&desc, &program.variant);
    const uint64_t slot = gfx_desc_get(Ptr(Field(kTextures)), GFX_TEXTURE_PAYLOAD);
    // With two planes the slot doubles to 32 bytes and its alignment grows with it, so a start
    // aligned to only 16 bytes would fail here.
    EXPECT_EQ(slot % 32, 0u);
    EXPECT_LE(slot + 32, Address(arena->End()));
}

// An image takes two 32-byte buffer entries, one 16-byte extent record and one attribute. For two
// images the extents begin at byte 64 and the attributes at byte 96, and image 1 names buffer 2
// because buffers 0 and 1 belong to image 0.
TEST_F(BlitDrawTest, ImagesBindAsAttributeBufferPairsNamingTheirFirstBuffer)
{
    FragmentProgram program;
    gfx_pipeline_desc desc = {};
    gfx_pipeline_desc_init(&desc, 0, 1, 0, 2, 0);
    // Different sizes for the two images make swapped extent records show up.
    gfx_internal_texture t[2] = {Texture(12, 64, 32), Texture(12, 16, 8)};
    draw.textures = t;
    Emit(&desc, &program.variant, 16);
    const uint8_t *buffers = Ptr(Field(kAttributeBuffers));
    const uint8_t *attributes = Ptr(Field(kAttributes));
    ASSERT_NE(buffers, nullptr);
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes, buffers + 48 * 2) << "the kind's table: pairs, extents, attributes";
    for (uint32_t s = 0; s < 2; s++) {
        // The buffer index sits in the low nine bits of the attribute; the mask drops the fields
        // above it.
        EXPECT_EQ(Get(attributes, 8 * s, 2) & 0x1FF, 2u * s) << "image " << s;
        EXPECT_EQ(Get(buffers, 32 * s, 8) & 0x3F, uint64_t(GFX_BUFFER_3D_LINEAR));
        EXPECT_EQ(Get(buffers + 64, 16 * s, 4), t[s].width - 1) << "the extent record";
        EXPECT_EQ(Get(buffers + 64, 16 * s + 4, 4), t[s].height - 1);
    }
    // The first word of a buffer entry shares its low 6 bits with the type and its top 8 bits with
    // other data, so only bits 6 to 55 hold the address. This works because the address is a
    // multiple of 64.
    EXPECT_EQ(Get(buffers, 0, 8) & ~uint64_t(0x3F) & ((uint64_t(1) << 56) - 1), 0x4000000u);
    EXPECT_EQ(Field(kSamplers), 0u) << "images take no sampler block";
}

TEST_F(BlitDrawTest, TheQuadGoesBehindItsRecordsOnA64ByteBoundary)
{
    FragmentProgram program;
    for (uint8_t components : {2, 4}) {
        // The offsets change the padding in front of the record, so the vertices are not found at
        // the right boundary merely by a lucky start.
        for (uint32_t misalign : {0u, 8u, 40u}) {
            SCOPED_TRACE(testing::Message() << int(components) << " components, cursor +" << misalign);
            gfx_pipeline_desc desc = {};
            gfx_pipeline_desc_init(&desc, components, 1, 0, 0, 0);
            Emit(&desc, &program.variant, misalign);
            const uint8_t *record = Ptr(Field(kVaryingBuffers));
            const uint8_t *attribute = Ptr(Field(kVaryings));
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(Address(record) % 32, 0u);
            EXPECT_EQ(attribute, record + 16);
            const uint64_t first = Get(record, 0, 8);
            EXPECT_EQ(first & 0x3F, uint64_t(GFX_BUFFER_1D));
            const uint64_t vertices = first & ~uint64_t(0x3F) & ((uint64_t(1) << 56) - 1);
            EXPECT_EQ(vertices % 64, 0u);
            // The 16-byte record and 8-byte attribute end 24 bytes in. As the record is aligned to
            // 32, the vertices follow 64 bytes after it when it lies on a 64-byte boundary, and 32
            // bytes after it otherwise.
            EXPECT_GE(vertices, Address(record) + 24);
            EXPECT_LT(vertices, Address(record) + 24 + 64);
            // Vertices are packed floats: two components give a stride of 8 and a size of 32 for
            // the four vertices, four components give 16 and 64.
            EXPECT_EQ(Get(record, 8, 4), 4u * components) << "stride";
            EXPECT_EQ(Get(record, 12, 4), 16u * components) << "size";
            const uint64_t word = Get(attribute, 0, 8);
            EXPECT_EQ(word & 0x1FF, 0u) << "buffer 0";
            EXPECT_EQ((word >> 10) & 0x3FFFFF, cobj_hw_format_for_special_type(5, components));
            EXPECT_EQ(word >> 32, 0u) << "offset 0";
            // The vertices are copied as raw bytes, not converted from four components: with two
            // components just the first 32 bytes of the array are taken, as four pairs.
            EXPECT_EQ(memcmp(Ptr(vertices), quad, 16u * components), 0) << "the quad as given";
        }
    }
}

TEST_F(BlitDrawTest, UniformsAreWrittenOnceWhereTheProgramReadsThem)
{
    FragmentProgram program;
    gfx_pipeline_desc desc = {};
    uint8_t uniforms[144];
    // The high bit is set in each byte, so the pattern cannot be mistaken for cleared memory when
    // the area is searched below.
    for (uint32_t i = 0; i < sizeof uniforms; i++)
        uniforms[i] = uint8_t(0x80 | (i * 7));
    for (uint8_t images : {0, 1}) {
        SCOPED_TRACE(images ? "compute-style" : "draw resources");
        gfx_pipeline_desc_init(&desc, 4, 1, images ? 0 : 1, images, sizeof uniforms);
        const gfx_internal_texture t = Texture(12);
        draw.textures = &t;
        draw.uniforms = uniforms;
        Emit(&desc, &program.variant, 4);
        int copies = 0;
        // Searches at each byte offset, not only at aligned ones, so a second copy is found
        // wherever it was put.
        for (uint8_t *p = gpu->start; p + sizeof uniforms <= gpu->End(); p++)
            if (memcmp(p, uniforms, sizeof uniforms) == 0)
                copies++;
        EXPECT_EQ(copies, 1);
        // The build notes in the description where the uniforms went, on the compute side when the
        // draw has images and on the draw side when it has textures.
        const gfx_internal_resources &res = images ? desc.compute_resources : desc.draw_resources;
        ASSERT_NE(res.uniform_data, nullptr);
        EXPECT_EQ(memcmp(res.uniform_data, uniforms, sizeof uniforms), 0);
        EXPECT_EQ(res.stage.reserved_uniform_buffers[10], gfx_uniform_buffer_word(Address(res.uniform_data), 16));
    }
}

// The checks that matter here are the guard bytes inside Emit. The table mixes component, sample,
// texture, image and uniform counts, though textures and images are not combined, and runs them
// with and without a constant block at several cursor offsets.
TEST_F(BlitDrawTest, NoDrawWritesBeyondItsReservation)
{
    FragmentProgram plain;
    FragmentProgram constants(12, std::vector<uint8_t>(36, 0x44));
    struct Case {
        uint8_t components, samples, textures, images;
        uint32_t uniforms;
        uint16_t format;
    };
    const Case cases[] = {
        {0, 1, 0, 0, 0, 12},  {2, 1, 1, 0, 0, 12},    {4, 1, 1, 0, 144, 238}, {3, 4, 2, 0, 24, 12},
        {2, 16, 3, 0, 8, 12}, {2, 1, 8, 0, 0, 237},   {0, 1, 0, 2, 32, 12},   {4, 1, 0, 1, 1, 12},
        {2, 1, 0, 3, 0, 12},  {4, 8, 16, 0, 256, 12}, {2, 1, 20, 0, 0, 12},
    };
    const uint32_t conversion = 3 | 1 << 8;
    for (const Case &c : cases) {
        // The array must hold the largest texture count in the table, which is 20; a larger case
        // needs a larger array, as the draw only gets a pointer.
        gfx_internal_texture t[20];
        for (gfx_internal_texture &one : t) {
            one = Texture(c.format);
            // The conversion is set for formats that are not YUV as well, so sizing and building
            // must agree on when a matrix is really needed.
            one.conversion = &conversion;
        }
        std::vector<uint8_t> uniforms(c.uniforms, 0x3C);
        draw.textures = t;
        draw.uniforms = uniforms.data();
        for (const FragmentProgram *program : {&plain, &constants}) {
            // Odd offsets such as 1, 33 and 63 force the most padding, which is where a
            // reservation that forgot alignment would run over.
            for (uint32_t misalign : {0u, 1u, 24u, 33u, 63u}) {
                SCOPED_TRACE(testing::Message() << int(c.components) << " components, " << int(c.samples)
                                                << " samples, " << int(c.textures) << " textures, " << int(c.images)
                                                << " images, " << c.uniforms << " uniform bytes, cursor +" << misalign);
                gfx_pipeline_desc desc = {};
                gfx_pipeline_desc_init(&desc, c.components, c.samples, c.textures, c.images, c.uniforms);
                Emit(&desc, &program->variant, misalign, 1);
                EXPECT_EQ(dd[0] & 2, 2);
            }
        }
    }
}

TEST_F(BlitDrawTest, TheConstantBlockBecomesTheFragmentStagesPushUniforms)
{
    std::vector<uint8_t> bytes(20);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i + 1);
    // 4 bytes in front and 20 bytes of data make 24, three words of 8. The values run from 1 to
    // 20, so the zeros in front stand apart from the data.
    FragmentProgram program(4, bytes); // three words, the data at byte 4
    gfx_pipeline_desc desc = {};
    gfx_pipeline_desc_init(&desc, 0, 1, 0, 0, 0);
    Emit(&desc, &program.variant);
    const uint8_t *push = Ptr(Field(48));
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(Address(push) % 8, 0u);
    EXPECT_EQ(Get(push, 0, 4), 0u);
    EXPECT_EQ(memcmp(push + 4, bytes.data(), bytes.size()), 0);
    EXPECT_NE(Field(24), 0u) << "the uniform-buffer table";
}

TEST_F(BlitDrawTest, ExtendingTheQuadRewritesTheCopyNotTheCallersVertices)
{
    FragmentProgram program;
    gfx_pipeline_desc desc = {};
    gfx_pipeline_desc_init(&desc, 4, 1, 0, 0, 0);
    const float before[16] = {quad[0], quad[1], quad[2],  quad[3],  quad[4],  quad[5],  quad[6],  quad[7],
                              quad[8], quad[9], quad[10], quad[11], quad[12], quad[13], quad[14], quad[15]};
    Emit(&desc, &program.variant, 0, 1);
    EXPECT_EQ(memcmp(before, quad, sizeof quad), 0);
    // The address in the record leads to the emitted copy of the vertices, after the type bits and
    // the top byte are masked off.
    const float *v = reinterpret_cast<const float *>(Get(Ptr(Field(kVaryingBuffers)), 0, 8) & ~uint64_t(0x3F) &
                                                     ((uint64_t(1) << 56) - 1));
    // Pixels 8 to 71 of 256 map 0 to 1: the whole width maps -0.125 to 3.875.
    EXPECT_NEAR(v[0], -8.0f / 64, 1e-6);
    // Element 12 is the first component of vertex 3, the far corner: (256 - 8) / 64 = 3.875.
    EXPECT_NEAR(v[12], 248.0f / 64, 1e-5);
    EXPECT_EQ(v[2], 0.5f) << "later components stay";
}

// ---- Renderer state ---------------------------------------------------------

TEST(BlitRendererStateTest, FlagsSetTheirFieldsOverTheTemplateOrZero)
{
    FragmentProgram program;
    struct Case {
        bool with_program;
        uint8_t ms, dw, sw;
    };
    const Case cases[] = {{false, 0, 0, 0}, {false, 1, 1, 0}, {false, 0, 0, 1},
                          {true, 0, 0, 0},  {true, 1, 0, 1},  {true, 0, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "program " << c.with_program << " ms " << int(c.ms) << " dw " << int(c.dw)
                                        << " sw " << int(c.sw));
        gfx_renderer_state rs;
        // A non-zero fill exposes bytes that the initialisation leaves unwritten, which matters
        // most without a program, where the rest must be zero.
        memset(&rs, 0xEE, sizeof rs);
        gfx_renderer_state_init(c.with_program ? &program.variant : nullptr, c.ms, &rs, c.dw, c.sw);
        EXPECT_EQ(rs.fragment, c.with_program ? &program.record : nullptr);
        uint8_t want[64];
        if (c.with_program)
            memcpy(want, program.renderer_state, 64);
        else
            memset(want, 0, 64);
        auto put16 = [&](uint32_t at, uint16_t v) { memcpy(want + at, &v, 2); };
        auto get16 = [&](uint32_t at) { return uint16_t(Get(want, at, 2)); };
        // Only the low four bits are replaced: 7, or 15 when `dw` is set. The high four stay as
        // the template has them.
        want[35] = uint8_t((want[35] & 0xF0) | 7 | c.dw << 3);
        if (c.sw) {
            want[38] |= 1;
            put16(18, get16(18) | 0x1000);
            want[36] = want[37] = 0xFF;
            for (uint32_t at : {40u, 44u}) {
                uint32_t w = uint32_t(Get(want, at, 4));
                // Replaces bits 8 to 27 in both words and keeps the low byte and the top four
                // bits.
                w = (w & 0xF00000FFu) | 0x24FFFu << 8;
                memcpy(want + at, &w, 4);
            }
        }
        put16(32, 0xFFFF);
        // Bits 0 and 2 are cleared when `ms` is zero, not merely left alone, so a template that
        // has them set must lose them.
        want[34] = uint8_t(c.ms ? want[34] | 5 : want[34] & ~5);
        // Either flag turns on bits 4 to 8. Without them, bits 5 to 8 are rewritten to the pattern
        // 0x140 and bit 4 keeps the template's value.
        if (c.dw || c.sw)
            put16(18, get16(18) | 0x1F0);
        else
            put16(18, uint16_t((get16(18) & ~0x1E0) | 0x140));
        for (uint32_t i = 0; i < 64; i++)
            EXPECT_EQ(rs.image[i], want[i]) << "byte " << i;
    }
    // Without program or flags, the fixed values alone.
    gfx_renderer_state rs;
    gfx_renderer_state_init(nullptr, 0, &rs, 0, 0);
    for (uint32_t i = 0; i < 64; i++) {
        uint8_t expected = 0;
        // The halfword at 18 is 0x0140 when it starts from zero, stored low byte first: 0x40 here
        // and 0x01 in byte 19.
        if (i == 18)
            expected = 0x40;
        else if (i == 19)
            expected = 0x01;
        else if (i == 32 || i == 33)
            expected = 0xFF;
        else if (i == 35)
            expected = 7;
        EXPECT_EQ(rs.image[i], expected) << i;
    }
    // Stencil writes add bytes 36 to 38 and the two stencil words.
    gfx_renderer_state_init(nullptr, 0, &rs, 0, 1);
    EXPECT_EQ(Get(rs.image, 36, 3), 0x01FFFFu);
    EXPECT_EQ(Get(rs.image, 40, 4), 0x24FFFu << 8);
    EXPECT_EQ(Get(rs.image, 44, 4), 0x24FFFu << 8);
}

// ---- Full-surface quads -----------------------------------------------------

TEST(BlitQuadExtendTest, TheQuadCoversTheSurfaceWithTheSameLinearMap)
{
    struct Case {
        uint32_t rect[4];
        uint32_t width, height;
        uint8_t transposed;
    };
    const Case cases[] = {
        {{0, 0, 99, 49}, 100, 50, 0}, {{10, 20, 29, 59}, 64, 80, 0}, {{10, 20, 29, 59}, 80, 64, 1},
        {{0, 0, 0, 0}, 1, 1, 0},      {{3, 5, 3, 9}, 16, 16, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect[0] << "," << c.rect[1] << " to " << c.rect[2] << "," << c.rect[3]
                                        << (c.transposed ? " transposed" : ""));
        // Three floats a vertex: the first two map the rectangle onto 0.25
        // to 0.75 and -1 to 1; the third is left alone.
        float v[12] = {0.25f, -1, 7, 0.75f, -1, 7, 0.25f, 1, 7, 0.75f, 1, 7};
        if (c.transposed) {
            // Vertex 1 and 2 exchange roles: the first component runs along y.
            v[3] = 0.25f;
            v[4] = 1;
            v[6] = 0.75f;
            v[7] = -1;
        }
        gfx_quad_extend(v, 3, c.rect, c.width, c.height, c.transposed);
        const bool t = c.transposed != 0;
        // The last pixel is included in the rectangle, so its far edge lies one further; this also
        // gives a one-pixel rectangle a width of 1 instead of 0. When transposed, the first
        // component is measured along y and against the height.
        const float x0 = float(t ? c.rect[1] : c.rect[0]), x1 = float(t ? c.rect[3] : c.rect[2]) + 1;
        const float y0 = float(t ? c.rect[0] : c.rect[1]), y1 = float(t ? c.rect[2] : c.rect[3]) + 1;
        const float wx = float(t ? c.height : c.width), wy = float(t ? c.width : c.height);
        // The new corners sit at 0 and the far edge; evaluated back at the
        // rectangle's ends they give the caller's values.
        auto at = [](float lo, float hi, float extent, float p) { return lo + (hi - lo) * p / extent; };
        // Only the opposite corners 0 and 3 are needed to recover the linear map; the other two
        // vertices are checked against them below.
        EXPECT_NEAR(at(v[0], v[9], wx, x0), 0.25f, 1e-5);
        EXPECT_NEAR(at(v[0], v[9], wx, x1), 0.75f, 1e-5);
        EXPECT_NEAR(at(v[1], v[10], wy, y0), -1.0f, 1e-5);
        EXPECT_NEAR(at(v[1], v[10], wy, y1), 1.0f, 1e-5);
        // Vertices 1 and 2 must reuse the corner values exactly, each taking one component from
        // vertex 0 and one from vertex 3. Which one comes from where is swapped in the transposed
        // case.
        if (!t) {
            EXPECT_EQ(v[3], v[9]);
            EXPECT_EQ(v[4], v[1]);
            EXPECT_EQ(v[6], v[0]);
            EXPECT_EQ(v[7], v[10]);
        } else {
            EXPECT_EQ(v[3], v[0]);
            EXPECT_EQ(v[4], v[10]);
            EXPECT_EQ(v[6], v[9]);
            EXPECT_EQ(v[7], v[1]);
        }
        for (int k = 2; k < 12; k += 3)
            EXPECT_EQ(v[k], 7.0f);
    }
    // A quad over the whole surface already stays as it is.
    float full[8] = {0, 0, 640, 0, 0, 480, 640, 480};
    const uint32_t rect[4] = {0, 0, 639, 479};
    gfx_quad_extend(full, 2, rect, 640, 480, 0);
    const float want[8] = {0, 0, 640, 0, 0, 480, 640, 480};
    for (int i = 0; i < 8; i++)
        EXPECT_NEAR(full[i], want[i], 1e-3) << i;
}

// ---- YUV conversions --------------------------------------------------------

TEST(BlitYuvTest, EveryMatrixTakesBlackAndWhiteToBlackAndWhite)
{
    // Starts at 1 because entry 0 is the identity, which does not map neutral chroma to black or
    // white.
    for (uint32_t e = 1; e < GFX_YUV_CONVERSIONS; e++) {
        SCOPED_TRACE(e);
        const bool narrow = e % 2 == 0;
        // Narrow range puts black at luma 16 and white at 235 of 255, full range at 0 and 255.
        // Neutral chroma is 128 in both, so the chroma terms and the row's offset have to cancel.
        const float black[3] = {narrow ? 16.0f / 255 : 0.0f, 128.0f / 255, 128.0f / 255};
        const float white[3] = {narrow ? 235.0f / 255 : 1.0f, 128.0f / 255, 128.0f / 255};
        for (int row = 0; row < 3; row++) {
            // A matrix is three rows of four half floats: the factors for the three input
            // components, then a constant.
            const uint16_t *m = gfx_yuv_conversion_table[e] + 4 * row;
            auto apply = [&](const float *yuv) {
                return Half(m[0]) * yuv[0] + Half(m[1]) * yuv[1] + Half(m[2]) * yuv[2] + Half(m[3]);
            };
            EXPECT_NEAR(apply(black), 0.0f, 0.01f) << "row " << row;
            EXPECT_NEAR(apply(white), 1.0f, 0.01f) << "row " << row;
        }
        // Narrow luma covers 219 of 255 steps, and 255 / 219 = 1.1644 is stored as the nearest
        // half float, 1.1641.
        EXPECT_NEAR(Half(gfx_yuv_conversion_table[e][0]), narrow ? 1.1641f : 1.0f, 1e-3);
    }
    // The identity.
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(gfx_yuv_conversion_table[0][i], i % 5 == 0 && i < 12 ? 0x3C00 : 0) << i;
    // Example entry: BT.709 full range, R = Y + 1.5752 Cr - 0.7905.
    EXPECT_EQ(gfx_yuv_conversion_table[1][2], 0x3E4Du);
    EXPECT_EQ(gfx_yuv_conversion_table[1][3], 0xBA53u);

    struct Case {
        uint8_t standard, range;
        uint32_t entry;
    };
    // The last two cases lie just outside the known standards 2 to 4 and must fall back to entry
    // 0, whatever their range.
    const Case cases[] = {{2, 0, 1}, {2, 1, 2}, {3, 0, 3}, {3, 1, 4}, {4, 0, 5}, {4, 1, 6}, {1, 0, 0}, {5, 1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(gfx_yuv_conversion_entry(c.standard, c.range), c.entry) << int(c.standard) << "/" << int(c.range);
}

} // namespace
