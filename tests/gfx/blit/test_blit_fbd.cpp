// The framebuffer descriptor template and its writer: targets, depth and
// stencil classification, samples, tile buffer, CRC and content flags;
// per-view surfaces, bounds, sizes, tagged addresses, the blocks of each
// kind and several views, always within the size the template asks for.

#include <gtest/gtest.h>

#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gfx/blit/blit_draw_fixture.h"

namespace {

using namespace blit_draw_test;

constexpr uint16_t kRgba8 = 12;    // averages its samples
constexpr uint16_t kUint = 16;     // an integer format: never averaged
constexpr uint16_t kYuvWide = 244; // packed YUV with chroma halved in x

// Starts from zero, then sets both indices to GFX_FBD_NO_INDEX, because 0 is a real index: an
// alias of 0 would make every target share the first one's tile space.
gfx_fbd_target Colour(uint16_t format, uint8_t write_back = GFX_FBD_WRITE_BACK)
{
    gfx_fbd_target t = {};
    t.format = format;
    t.enabled = 1;
    t.write_back = write_back;
    t.stencil_write_back = GFX_FBD_DISCARD;
    t.source = t.alias = GFX_FBD_NO_INDEX;
    t.actions[0] = t.actions[1] = GFX_FBD_ACTION_DEFAULT;
    return t;
}

// The depth mode goes into write_back and the stencil mode into stencil_write_back, so one target
// describes both halves. Mode 0 writes a half back; format 0 stands for no depth or stencil at
// all.
gfx_fbd_target DepthStencil(uint16_t format, uint8_t dz, uint8_t sz)
{
    gfx_fbd_target t = Colour(format, dz);
    t.stencil_write_back = sz;
    return t;
}

// Reads `width` bits that begin `shift` bits above the start of `byte`. The shift may pass 7, so
// (6, 15, 1) is the top bit of byte 7 and (44, 19, 4) lies in byte 46. The result is cut to 32
// bits; wider fields are read with Get.
uint32_t Bits(const uint8_t *p, uint32_t byte, uint32_t shift, uint32_t width)
{
    return uint32_t(gfx_desc_get(p, {uint16_t(byte), uint8_t(shift), uint8_t(width)}));
}

// Each test builds `fbd`, adjusts it or `desc`, then emits and reads the bytes back. Descriptor
// offsets used throughout: the head takes 128 bytes, the extension, if present, the next 64, and
// the targets follow at 64 bytes each, so the first target is at 192 with an extension and at 128
// without.
class BlitFbdTest : public DeviceTest<1, 0xf> {
  protected:
    // Takes no kind, so tests that need a particular one set fbd.kind after this call and before
    // the size is asked for.
    void Build(uint32_t count, const gfx_fbd_target *colour, const gfx_fbd_target &ds, uint32_t samples = 1,
               uint8_t crc = 0, uint32_t view_mask = 0, uint8_t rounding = 0)
    {
        gfx_fbd_template_build(&fbd, device, count, colour, &ds, samples, crc, view_mask, rounding);
    }

    // Writes one view at a reservation of the template's size that starts
    // `misalign` bytes past a page, and checks nothing went beyond it.
    gfx_fbd_result Emit(uint32_t misalign = 0, uint8_t second = 0, uint32_t view = 0, uint32_t plane = 0,
                        int32_t crc = -1)
    {
        // Must start at zero, because the size call adds to what is already there; the test of
        // several views relies on that to sum its reservation.
        gfx_mem_requirements r = {};
        gfx_fbd_template_size(&fbd, &r);
        EXPECT_GE(r.gpu_alignment, 128u);
        // Frees the area of the previous call. Addresses in an earlier result, and pointers made
        // from them, are dead after the next Emit, so tests fetch them again each time.
        area.reset(new Area(r.gpu_size, misalign));
        cursor = {};
        cursor.gpu = area->start;
        cursor.gpu_end = area->End();
        gfx_fbd_result result;
        // The fill makes a field the writer skips read as 0xCD bytes. Checks that a block address
        // is 0 therefore prove that the writer stored the zero.
        memset(&result, 0xCD, sizeof result);
        // A `crc` of -1 names no colour target for the CRC surface; 0 or more is the index of the
        // target.
        gfx_fbd_emit(&fbd, device, &desc, &cursor, &result, second, view, plane, crc);
        EXPECT_LE(cursor.gpu, area->End());
        EXPECT_TRUE(area->GuardIntact()) << "written beyond the descriptor's reservation";
        return result;
    }

    void SetUp() override
    {
        DeviceTest::SetUp();
        memset(&fbd, 0, sizeof fbd);
        memset(&desc, 0, sizeof desc);
        desc.width = 640;
        desc.height = 480;
        desc.layers = 1;
        // The area holds inclusive maxima, so a full 640 by 480 pass ends at 639 and 479.
        desc.area[2] = 639;
        desc.area[3] = 479;
        // Discarding both halves is the one pair of modes that needs no extension, so a test using
        // `none` gets one only through CRC.
        none = DepthStencil(0, GFX_FBD_DISCARD, GFX_FBD_DISCARD);
    }

    gfx_fbd_template fbd;
    gfx_framebuffer_desc desc;
    gfx_fbd_target none;
    gfx_cmd_cursor cursor;
    // Owns the memory that the cursor and every address in the latest result point into.
    std::unique_ptr<Area> area;
};

// ---- Template ---------------------------------------------------------------

TEST_F(BlitFbdTest, UnusedTargetsAreEmptyImagesWithTheDevicesFlag)
{
    // Runs with device flag 8 clear and set, leaving the other flags alone. The flag shows up as
    // bit 7 of byte 5 in a target entry, so that byte is 0x02 or 0x82 in an unused one.
    for (uint32_t flag : {0u, 8u}) {
        SCOPED_TRACE(flag);
        device->flags = (device->flags & ~8u) | flag;
        const gfx_fbd_target one = Colour(kRgba8);
        Build(1, &one, none);
        // Target 0 is the one in use, so the empty entries begin at 1. Every byte not named below
        // must be zero, which catches stray writes anywhere in the entry.
        for (uint32_t i = 1; i < GFX_FBD_TARGETS; i++) {
            const uint8_t *rt = fbd.targets[i];
            for (uint32_t b = 0; b < GFX_FBD_TARGET_BYTES; b++) {
                uint8_t want = 0;
                if (b == 3)
                    want = 4;
                else if (b == 4)
                    want = 0x98;
                else if (b == 5)
                    want = uint8_t(2 | (flag != 0 ? 0x80 : 0));
                else if (b == 6)
                    want = 0x88;
                else if (b == 7)
                    want = 0x86;
                ASSERT_EQ(rt[b], want) << "target " << i << " byte " << b;
            }
        }
        EXPECT_EQ(Bits(fbd.targets[0], 5, 7, 1), flag != 0 ? 1u : 0u) << "written targets keep it too";
    }
}

TEST_F(BlitFbdTest, TheTargetListEndsAtTheLastEnabledTarget)
{
    gfx_fbd_target three[3] = {Colour(kRgba8), Colour(kRgba8), Colour(kRgba8)};
    // With the last of three disabled, the list ends at index 1: the count is 2 and the head
    // stores 1.
    three[2].enabled = 0;
    Build(3, three, none);
    EXPECT_EQ(fbd.count, 2u);
    EXPECT_EQ(Bits(fbd.head, 44, 19, 4), 1u) << "count - 1";
    EXPECT_EQ(fbd.formats[1], kRgba8);
    EXPECT_EQ(fbd.formats[2], 0u);

    // A disabled target inside the list is an empty image without the
    // device's flag.
    device->flags |= 8;
    // A gap does not shorten the list, because later targets keep their index. Byte 5 of the gap
    // is 0x02 here although device flag 8 is set, unlike the 0x82 of entries past the end.
    three[1].enabled = 0;
    three[2].enabled = 1;
    Build(3, three, none);
    EXPECT_EQ(fbd.count, 3u);
    EXPECT_EQ(fbd.targets[1][5], 2u);
    EXPECT_EQ(fbd.targets[1][4], 0x98u);

    // None at all: count bits 0 and one empty entry.
    three[0].enabled = three[2].enabled = 0;
    // The head stores the count less one, which would wrap for a count of 0, so 0 is stored
    // instead, the same bits as for one target. An empty entry therefore has to stand in the first
    // place.
    Build(3, three, none);
    EXPECT_EQ(fbd.count, 0u);
    EXPECT_EQ(Bits(fbd.head, 44, 19, 4), 0u);
    EXPECT_EQ(fbd.targets[0][3], 4u);
    EXPECT_EQ(fbd.targets[0][5], 2u);
    desc.depth = {};
    // Starting 0x40 past a page keeps the descriptor there, as it needs 64-byte alignment, and
    // leaves the low six bits free for the tag.
    const gfx_fbd_result r = Emit(0x40);
    EXPECT_EQ(r.tagged & 0xFF, 0x41u) << "no extension, no count bits";
    const uint8_t *entry = reinterpret_cast<const uint8_t *>(r.descriptor) + 128;
    EXPECT_EQ(memcmp(entry, fbd.targets[0], 64), 0) << "the one empty entry copied";
}

TEST_F(BlitFbdTest, DepthAndStencilWriteBackFollowTheFormatTable)
{
    // For each format, `e` and `d` are the codes expected in the extension for depth and stencil,
    // and `internal` is the two-bit code in the head. `depth` and `stencil` say whether the format
    // can raise each write-back bit.
    struct Row {
        uint16_t format;
        uint32_t e, d, internal;
        int depth;   // 0 never, 1 when dz == 0
        int stencil; // 0 never, 1 when sz == 0
    };
    // Formats 150 to 152 raise depth alone, 153 stencil alone, 156 and 157 both. The last row
    // shows a colour format in this place: it takes the codes of format 0 but still raises both
    // bits.
    const Row rows[] = {
        {0, 1, 1, 0, 0, 0},   {150, 1, 1, 0, 1, 0}, {151, 5, 1, 1, 1, 0},  {152, 14, 1, 2, 1, 0},
        {153, 1, 1, 0, 0, 1}, {156, 5, 1, 1, 1, 1}, {157, 14, 1, 2, 1, 1}, {kRgba8, 1, 1, 0, 1, 1},
    };
    const gfx_fbd_target colour = Colour(kRgba8);
    for (const Row &row : rows) {
        // Only mode 0 raises a write-back bit; 1 and 2 both leave it clear. They differ for the
        // extension, which is dropped for the pair (1, 1) alone: (2, 2) still keeps it, even with
        // format 0.
        for (uint8_t dz = 0; dz < 3; dz++) {
            for (uint8_t sz = 0; sz < 3; sz++) {
                SCOPED_TRACE(testing::Message() << "format " << row.format << " dz " << int(dz) << " sz " << int(sz));
                Build(1, &colour, DepthStencil(row.format, dz, sz));
                EXPECT_EQ(Bits(fbd.extension, 12, 0, 4), row.e);
                EXPECT_EQ(Bits(fbd.extension, 14, 0, 4), row.d);
                EXPECT_EQ(Bits(fbd.head, 50, 2, 1), row.depth != 0 && dz == 0 ? 1u : 0u);
                EXPECT_EQ(Bits(fbd.head, 49, 0, 1), row.stencil != 0 && sz == 0 ? 1u : 0u);
                EXPECT_EQ(Bits(fbd.head, 50, 0, 2), row.internal);
                const bool extension = !(dz == 1 && sz == 1);
                EXPECT_EQ(fbd.extension_present, extension ? 1u : 0u);
                EXPECT_EQ(Bits(fbd.head, 50, 5, 1), extension ? 1u : 0u);
            }
        }
    }
    // The packed format carries its stencil through the depth fields.
    struct Packed {
        uint8_t dz, sz;
        uint32_t e;
        uint32_t depth, stencil;
    };
    // The halves are not independent here. With dz 1 and sz 0 only the stencil is to be written,
    // yet the depth bit is raised with code 5 and the stencil bit stays 0. The stencil bit appears
    // for dz 2 with sz 0 alone, and then the code is 4.
    const Packed packed[] = {{0, 0, 5, 1, 0}, {0, 1, 5, 1, 0}, {0, 2, 4, 1, 0}, {1, 0, 5, 1, 0}, {1, 1, 4, 0, 0},
                             {1, 2, 4, 0, 0}, {2, 0, 4, 0, 1}, {2, 1, 4, 0, 0}, {2, 2, 4, 0, 0}};
    for (const Packed &p : packed) {
        SCOPED_TRACE(testing::Message() << "155 dz " << int(p.dz) << " sz " << int(p.sz));
        Build(1, &colour, DepthStencil(155, p.dz, p.sz));
        EXPECT_EQ(Bits(fbd.extension, 12, 0, 4), p.e);
        EXPECT_EQ(Bits(fbd.extension, 14, 0, 4), 4u);
        EXPECT_EQ(Bits(fbd.head, 50, 2, 1), p.depth);
        EXPECT_EQ(Bits(fbd.head, 49, 0, 1), p.stencil);
        EXPECT_EQ(Bits(fbd.head, 50, 0, 2), 1u);
    }
}

TEST_F(BlitFbdTest, SampleCountsAndSampleModes)
{
    struct Case {
        uint32_t samples, code;
    };
    // The code is the base-two logarithm of the count, 16 giving 4, except that two samples share
    // code 0 with one. The head repeats it in two neighbouring three-bit fields.
    const Case cases[] = {{1, 0}, {2, 0}, {4, 2}, {8, 3}, {16, 4}};
    const gfx_fbd_target colour = Colour(kRgba8);
    for (const Case &c : cases) {
        Build(1, &colour, none, c.samples);
        EXPECT_EQ(Bits(fbd.head, 44, 0, 3), c.code) << c.samples;
        EXPECT_EQ(Bits(fbd.head, 44, 3, 3), c.code) << c.samples;
    }

    struct Mode {
        uint16_t format;
        uint32_t samples;
        uint8_t resolve;
        uint32_t mode;
    };
    // One sample gives mode 0 whatever `resolve` says. Several samples give 3 when they are kept;
    // when resolved, a format that can be averaged gives 1 and an integer format gives 0.
    const Mode modes[] = {{kRgba8, 1, 1, 0}, {kRgba8, 4, 0, 3}, {kRgba8, 4, 1, 1}, {kUint, 4, 1, 0}, {kUint, 4, 0, 3}};
    for (const Mode &m : modes) {
        SCOPED_TRACE(testing::Message() << "format " << m.format << " samples " << m.samples << " resolve "
                                        << int(m.resolve));
        gfx_fbd_target t = Colour(m.format);
        t.resolve = m.resolve;
        // Writing depth back forces an extension, so its mode fields can be checked beside the
        // colour ones. The stencil field at byte 15 takes the same mode as depth even though the
        // stencil is absent.
        gfx_fbd_target ds = DepthStencil(151, 0, GFX_FBD_ABSENT);
        ds.resolve = m.resolve;
        Build(1, &t, ds, m.samples);
        EXPECT_EQ(Bits(fbd.targets[0], 5, 4, 2), m.mode);
        EXPECT_EQ(Bits(fbd.targets[0], 5, 0, 4), 1u) << "tiled";
        EXPECT_EQ(Bits(fbd.targets[0], 4, 0, 1), 1u) << "written back";
        // Depth is never averaged.
        EXPECT_EQ(Bits(fbd.extension, 13, 0, 2), m.samples > 1 && !m.resolve ? 3u : 0u);
        EXPECT_EQ(Bits(fbd.extension, 15, 0, 2), m.samples > 1 && !m.resolve ? 3u : 0u);
    }
}

TEST_F(BlitFbdTest, TheExtensionCarriesCrcOnlyWhenTheTilesAreLargeEnough)
{
    const gfx_fbd_target colour = Colour(kRgba8);
    struct Case {
        uint32_t samples;
        uint8_t crc;
        bool kept;
    };
    // Four samples still fit tiles of 2^8 pixels; eight do not.
    const Case cases[] = {{1, 0, false}, {1, 1, true}, {4, 1, true}, {8, 1, false}};
    // `none` asks for no extension, so its presence, bit 1 of the tag and the place of the first
    // target, 192 or 128, all follow the CRC decision.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " samples, crc " << int(c.crc));
        Build(1, &colour, none, c.samples, c.crc);
        EXPECT_EQ((fbd.flags & GFX_FBD_CRC) != 0, c.kept);
        EXPECT_EQ(fbd.extension_present != 0, c.kept) << "both write-back modes 1: only CRC needs the extension";
        const gfx_fbd_result r = Emit(0x40);
        EXPECT_EQ((r.tagged >> 1) & 1, c.kept ? 1u : 0u);
        const uint8_t *d = reinterpret_cast<const uint8_t *>(r.descriptor);
        // The surface fields are the writer's; the format's are the template's.
        EXPECT_EQ(memcmp(d + (c.kept ? 192 : 128), fbd.targets[0], 5), 0) << "the targets follow";
    }
}

// An action word holds four bits for each view: 2 clears and 4 loads, so 0x44444444 loads eight
// views. A source of 255 means that no alternate is loaded from.
TEST_F(BlitFbdTest, ContentFlagsFollowActionsSourcesAndRounding)
{
    struct Case {
        const char *what;
        uint32_t action;    // of the colour target
        uint8_t source;     // of the colour target
        uint8_t dz, sz;     // of the depth/stencil
        uint32_t ds_action; // depth and stencil words
        uint8_t rounding;
        uint8_t nothing_kept, ds_action_flag, keep_bit, tile_content;
    };
    // The second and third rows differ only in the source: loading from alternate 3 clears the
    // nothing-kept flag and sets the keep bit. The last two rows show rounding overruling the
    // loads and discards, with the keep bit and the tile contents bit both set again.
    const Case cases[] = {
        {"cleared", 0x22222222, 255, 0, 0, 0x22222222, 0, 1, 0, 1, 1},
        {"loaded, nothing kept", 0x44444444, 255, 0, 0, 0x22222222, 0, 1, 0, 0, 1},
        {"loaded from an alternate", 0x44444444, 3, 0, 0, 0x22222222, 0, 0, 0, 1, 1},
        {"depth and stencil loaded", 0x22222222, 255, 0, 0, 0x44444444, 0, 1, 1, 1, 0},
        {"depth and stencil discarded", 0x22222222, 255, 1, 2, 0x22222222, 0, 1, 1, 1, 0},
        {"rounded extents keep everything", 0x44444444, 255, 1, 2, 0x44444444, 1, 0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gfx_fbd_target colour = Colour(kRgba8);
        colour.actions[0] = c.action;
        colour.source = c.source;
        gfx_fbd_target ds = DepthStencil(156, c.dz, c.sz);
        // Depth and stencil have a word each, actions[0] and actions[1]; a colour target has its
        // word in actions[0].
        ds.actions[0] = ds.actions[1] = c.ds_action;
        Build(1, &colour, ds, 1, 0, 0, c.rounding);
        EXPECT_EQ((fbd.flags & GFX_FBD_NOTHING_KEPT) != 0, c.nothing_kept != 0);
        EXPECT_EQ((fbd.flags & GFX_FBD_DEPTH_STENCIL_ACTION) != 0, c.ds_action_flag != 0);
        EXPECT_EQ(Bits(fbd.targets[0], 6, 15, 1), c.keep_bit);
        // Every row avoids the mode pair (1, 1), so an extension must exist before its bits mean
        // anything.
        ASSERT_TRUE(fbd.extension_present);
        EXPECT_EQ(Bits(fbd.extension, 13, 2, 1), c.tile_content);
        EXPECT_EQ(fbd.sources[0], c.source);
    }
    // The override flag of the first target keeps the contents as well.
    gfx_fbd_target colour = Colour(kRgba8);
    // A plain load with no alternate set the nothing-kept flag in the second row above, so its
    // absence here comes from flags = 1.
    colour.actions[0] = 0x44444444;
    colour.flags = 1;
    Build(1, &colour, none);
    EXPECT_NE(fbd.flags & GFX_FBD_OVERRIDE, 0u);
    EXPECT_EQ(fbd.flags & GFX_FBD_NOTHING_KEPT, 0u);
}

TEST_F(BlitFbdTest, AliasesShareTheirTargetsTileSpaceAndYuvBoundsAreEven)
{
    gfx_fbd_target t[3] = {Colour(kRgba8), Colour(kRgba8), Colour(kRgba8)};
    // Target 2 is still a full entry in the list, but takes the tile offset of target 0 instead of
    // space of its own, so tile memory has to hold two targets, not three.
    t[2].alias = 0;
    Build(3, t, none);
    const uint32_t offset0 = Bits(fbd.targets[0], 0, 4, 12), offset1 = Bits(fbd.targets[1], 0, 4, 12);
    EXPECT_NE(offset0, offset1) << "two targets of their own";
    EXPECT_EQ(Bits(fbd.targets[2], 0, 4, 12), offset0);
    EXPECT_EQ(fbd.aliases[2], 0u);
    EXPECT_NE(Bits(fbd.head, 44, 9, 4), 0u) << "the tile size the layout chose";

    // A target with chroma halved in x makes the exclusive x end even.
    const gfx_fbd_target yuv = Colour(kYuvWide);
    Build(1, &yuv, none);
    EXPECT_EQ(fbd.x_alignment, 2u);
    EXPECT_EQ(fbd.y_alignment, 1u);
    EXPECT_EQ(Bits(fbd.targets[0], 3, 0, 1), 1u) << "a YUV target";
    // The inclusive end 100 is the exclusive end 101, which rounds up to 102 and is stored as 101.
    // The end 101 is already even as 102 and stays. The y end keeps its odd exclusive value of 51,
    // because the alignment in y is 1.
    for (uint32_t max_x : {100u, 101u}) {
        desc.area[2] = max_x;
        desc.area[3] = 50;
        const gfx_fbd_result r = Emit();
        const uint8_t *d = reinterpret_cast<const uint8_t *>(r.descriptor);
        EXPECT_EQ(Get(d, 40, 2), 101u) << max_x;
        EXPECT_EQ(Get(d, 42, 2), 50u);
    }
}

// ---- Writer -----------------------------------------------------------------

TEST_F(BlitFbdTest, TheHeadTakesThePassSizeAreaSamplePositionsAndParameters)
{
    const gfx_fbd_target colour = Colour(kRgba8);
    Build(1, &colour, none, 4);
    desc.width = 100;
    desc.height = 37;
    desc.area[0] = 3;
    desc.area[1] = 4;
    desc.area[2] = 90;
    desc.area[3] = 30;
    desc.sample_set = 2;
    desc.parameter_word = 0xA1B2C3D4;
    desc.parameter_byte = 0x5E;
    gfx_fbd_result r = Emit();
    const uint8_t *d = reinterpret_cast<const uint8_t *>(r.descriptor);
    // Width and height are stored less one, while the area keeps its inclusive limits as given:
    // four 16-bit values packed as min x, min y, max x, max y.
    EXPECT_EQ(Get(d, 32, 2), 99u);
    EXPECT_EQ(Get(d, 34, 2), 36u);
    EXPECT_EQ(Get(d, 36, 8), 3u | 4ull << 16 | 90ull << 32 | 30ull << 48);
    EXPECT_EQ(memcmp(r.area, desc.area, sizeof r.area), 0);
    // The positions lie five entries to a set, one for each count from 1 to 16, so set 2 with four
    // samples, the third count, is entry 12.
    EXPECT_EQ(Get(d, 16, 8), device->sample_positions[2 * 5 + 2].address) << "set 2, four samples";
    EXPECT_NE(Get(d, 16, 8), 0u);
    EXPECT_EQ(Get(d, 52, 4), 0xA1B2C3D4u);
    EXPECT_EQ(d[48], 0x5Eu);
    EXPECT_EQ(r.flags & GFX_FBD_RESULT_ROUNDED, 0u);

    // Rounded extents: whole tiles of 16.
    Build(1, &colour, none, 4, 0, 0, 1);
    r = Emit();
    d = reinterpret_cast<const uint8_t *>(r.descriptor);
    EXPECT_EQ(Get(d, 32, 2), 111u);
    EXPECT_EQ(Get(d, 34, 2), 47u);
    EXPECT_NE(r.flags & GFX_FBD_RESULT_ROUNDED, 0u);
}

TEST_F(BlitFbdTest, TaggedAddressesNameTheExtensionAndTheTargetCount)
{
    gfx_fbd_target t[3] = {Colour(kRgba8), Colour(kRgba8), Colour(kRgba8)};
    Build(3, t, DepthStencil(151, 0, GFX_FBD_ABSENT));
    gfx_fbd_result r = Emit(0x40);
    EXPECT_EQ(r.descriptor & 0xFFF, 0x40u);
    // Bit 0 is set in each tag, bit 1 marks the extension and the bits from 2 up hold the target
    // count less one. Three targets with an extension give 1 + 2 + (2 << 2) = 0xB; two without
    // give 1 + (1 << 2) = 5.
    EXPECT_EQ(r.tagged, r.descriptor | 0xB) << "extension and three targets";
    Build(1, t, none);
    r = Emit(0x40);
    EXPECT_EQ(r.tagged, r.descriptor | 0x1);
    Build(2, t, none);
    r = Emit(0x40);
    EXPECT_EQ(r.tagged, r.descriptor | 0x5);
}

TEST_F(BlitFbdTest, SurfacesOfEachLayoutFillTheirEntries)
{
    // Two views of three planes each.
    gfx_fbd_plane colour_planes[6] = {{0x100000, 4096, 0, 256, 65536}, {}, {}, {0x200000, 4096, 0, 512, 131072}};
    gfx_fbd_plane depth_planes[6] = {{0x300000, 8192, 0x800, 1024, 262144}};
    gfx_fbd_plane stencil_planes[6] = {{0x400000, 1024, 0, 128, 32768}};
    // Six elements although only view 0 is filled: view 1 reads from element 3, which must exist
    // and be zero.
    gfx_fbd_plane yuv_planes[6] = {{0x500000, 0, 0, 640, 0}, {0x600000, 0, 0, 320, 0}};
    gfx_fbd_target t[2] = {Colour(kRgba8), Colour(kYuvWide)};
    desc.colour[0] = {colour_planes, nullptr, GFX_FBD_LINEAR, GFX_FBD_ACTION_DEFAULT, 0};
    desc.colour[1] = {yuv_planes, nullptr, GFX_FBD_TILED, GFX_FBD_ACTION_DEFAULT, 0};
    desc.depth = {depth_planes, nullptr, GFX_FBD_LINEAR, GFX_FBD_ACTION_DEFAULT, 0};
    desc.stencil = {stencil_planes, nullptr, GFX_FBD_TILED, GFX_FBD_ACTION_DEFAULT, 0};
    Build(2, t, DepthStencil(156, 0, 0));
    gfx_fbd_result r = Emit(0, 0, 1); // view 1: the second three planes
    const uint8_t *d = reinterpret_cast<const uint8_t *>(r.descriptor);
    // Writing depth and stencil back brings in the extension, so the two targets sit at 192 and
    // 256.
    const uint8_t *x = d + 128, *e0 = d + 192, *e1 = d + 256;
    EXPECT_EQ(Get(e0, 32, 8), 0x200000u);
    EXPECT_EQ(Get(e0, 40, 4), 512u);
    EXPECT_EQ(Get(e0, 44, 4), 131072u);
    EXPECT_EQ(Bits(e0, 5, 0, 4), 2u) << "linear";
    EXPECT_EQ(Get(e1, 16, 8), 0u) << "view 1 of the YUV target has no planes";
    // The earlier descriptor was freed with its area, so all the pointers are taken anew.
    r = Emit(0, 0, 0);
    d = reinterpret_cast<const uint8_t *>(r.descriptor);
    x = d + 128;
    e0 = d + 192;
    e1 = d + 256;
    // A YUV entry has its first plane's address at byte 16, where the linear colour entry above
    // has its address at 32.
    EXPECT_EQ(Get(e1, 16, 8), 0x500000u) << "YUV plane 0";
    EXPECT_EQ(Get(e1, 40, 4), 640u);
    EXPECT_EQ(Bits(e1, 5, 0, 4), 1u) << "tiled";
    EXPECT_EQ(Get(x, 16, 8), 0x300000u) << "depth address";
    EXPECT_EQ(Get(x, 24, 4), 1024u);
    EXPECT_EQ(Get(x, 28, 4), 262144u);
    EXPECT_EQ(Bits(x, 12, 4, 4), 2u) << "linear depth";
    EXPECT_EQ(Get(x, 32, 8), 0x400000u) << "stencil address";
    EXPECT_EQ(Get(x, 40, 4), 128u);
    EXPECT_EQ(Get(x, 44, 4), 32768u);
    EXPECT_EQ(Bits(x, 14, 4, 4), 1u) << "tiled stencil";

    // A compressed depth surface: header and body, stride in pixels.
    desc.depth.layout = GFX_FBD_COMPRESSED;
    desc.depth.flags = 0x40;
    desc.depth.actions = 0x44444444;
    Build(2, t, DepthStencil(151, 0, GFX_FBD_ABSENT));
    r = Emit();
    x = reinterpret_cast<const uint8_t *>(r.descriptor) + 128;
    EXPECT_EQ(Get(x, 16, 8), 0x300000u);
    // The body is the plane's address plus its third field: 0x300000 + 0x800.
    EXPECT_EQ(Get(x, 32, 8), 0x300800u) << "the body";
    EXPECT_NE(Get(x, 24, 4) & 0x1FFF, 0u) << "the row stride in pixels";
    EXPECT_EQ(Bits(x, 12, 4, 4), 13u);
    EXPECT_EQ(Bits(x, 12, 0, 4), 4u) << "151 written compressed";
    EXPECT_EQ(Bits(x, 13, 6, 1), 1u) << "a compressed surface that is loaded";
    // Only colour targets' options decide the marks; large tiles need none.
    EXPECT_EQ(r.flags & GFX_FBD_RESULT_COMPRESSED, 0u);
}

TEST_F(BlitFbdTest, CompressedColourTargetsAndTheirContentMarks)
{
    gfx_fbd_plane planes[3] = {{0x700000, 65536, 0x1000, 2560, 0}};
    struct Case {
        uint32_t flags;
        uint32_t samples;
        bool marked;
    };
    // Option bit 2 always keeps the contents; without it large tiles do not.
    const Case cases[] = {{0x04, 1, true}, {0x00, 1, false}, {0x42, 1, false}};
    // The options pass straight into the entry: bit 2 to bit 19 and bit 1 to bit 18 of the word at
    // byte 28, while bit 6 picks layout code 13 over 12. Flags 0x42 thus give code 13 with bit 18
    // set and no mark.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        gfx_fbd_target t = Colour(kRgba8);
        // Loading with no alternate makes the template leave the keep bit clear, so a set bit at
        // the end of the loop was put there by the writer because of the mark.
        t.actions[0] = 0x44444444;
        desc.colour[0] = {planes, nullptr, GFX_FBD_COMPRESSED, 0x44444444, c.flags};
        Build(1, &t, none, c.samples, 1);
        const gfx_fbd_result r = Emit();
        const uint8_t *d = reinterpret_cast<const uint8_t *>(r.descriptor);
        const uint8_t *e = d + (fbd.extension_present ? 192 : 128);
        EXPECT_EQ(Get(e, 16, 8), 0x700000u) << "header";
        EXPECT_EQ(Get(e, 32, 8), 0x701000u) << "body";
        EXPECT_EQ(Bits(e, 5, 0, 4), (c.flags & 0x40) != 0 ? 13u : 12u);
        EXPECT_EQ(Bits(e, 28, 19, 1), (c.flags >> 2) & 1u);
        EXPECT_EQ(Bits(e, 28, 18, 1), (c.flags >> 1) & 1u);
        EXPECT_EQ(Bits(e, 28, 20, 1), 1u) << "loaded";
        EXPECT_NE(Bits(e, 24, 0, 13), 0u) << "the row stride in pixels";
        EXPECT_EQ((r.flags & GFX_FBD_RESULT_COMPRESSED) != 0, c.marked);
        EXPECT_EQ(Bits(e, 6, 15, 1), c.marked ? 1u : 0u) << "loaded and not marked: nothing to keep";
    }
}

TEST_F(BlitFbdTest, ClearColoursAndLoadedViews)
{
    gfx_fbd_target t[2] = {Colour(kRgba8), Colour(kRgba8)};
    t[1].alias = 0;
    for (uint32_t c = 0; c < 4; c++) {
        desc.clear.colour[0][c] = 0x3F800000; // 1.0
        // Target 1 gets a different colour of its own, so using it in place of the alias's colour
        // would fail the comparison.
        desc.clear.colour[1][c] = 0;
    }
    Build(2, t, none, 1, 0, 0x3);
    // The pass's word is read four bits per view, lowest first, so one template yields a kept
    // entry for view 0 and an unkept one for view 1.
    desc.colour[1].actions = 0x00000042; // view 0 cleared, view 1 loaded
    uint32_t white[4];
    cobj_gpu_format_pack_clear_colour(kRgba8, &desc.clear, 0, white);
    for (uint32_t view : {0u, 1u}) {
        SCOPED_TRACE(view);
        const gfx_fbd_result r = Emit(0, 0, view);
        const uint8_t *e1 = reinterpret_cast<const uint8_t *>(r.descriptor) + 128 + 64;
        EXPECT_EQ(memcmp(e1 + 48, white, 16), 0) << "an aliasing target clears with its alias's colour";
        EXPECT_EQ(Bits(e1, 6, 15, 1), view == 0 ? 1u : 0u) << "a loaded view keeps no tile contents";
    }
}

TEST_F(BlitFbdTest, CrcFieldsAndSignatures)
{
    gfx_fbd_plane planes[3] = {{0x100000, 4096, 0, 256, 65536}};
    gfx_fbd_crc_entry crc[1] = {{0x900000, 0, 320}};
    desc.colour[0] = {planes, crc, GFX_FBD_LINEAR, GFX_FBD_ACTION_DEFAULT, 0};
    const gfx_fbd_target t = Colour(kRgba8);
    Build(1, &t, none, 1, 1);
    ASSERT_TRUE(fbd.extension_present);
    // With the clear colours still zero from SetUp, a zero size makes every input of the signature
    // zero, the case in which 0 has to be replaced by 1.
    desc.width = desc.height = 0;
    gfx_fbd_result r = Emit(0, 0, 0, 0, 0);
    const uint8_t *x = reinterpret_cast<const uint8_t *>(r.descriptor) + 128;
    // The CRC surface address is the entry's address plus 64.
    EXPECT_EQ(Get(x, 0, 8), 0x900040u);
    EXPECT_EQ(Get(x, 8, 4), 320u);
    EXPECT_EQ(Bits(x, 13, 3, 3), 0u);
    EXPECT_EQ(r.crc_entry, Address(&crc[0]));
    EXPECT_EQ(Get(x, 48, 8), 1u) << "an all-zero signature is stored as 1";

    // Each input rotated within 63 bits; values worked out by hand.
    const uint32_t zero[4] = {0, 0, 0, 0}, r0[4] = {1, 0, 0, 0}, r1[4] = {0, 1, 0, 0};
    // A 1 in the first component and a 1 in the second give different values, so swapped
    // components would be noticed.
    EXPECT_EQ(gfxp_fbd_crc_signature(zero, 0, 0), 1u);
    EXPECT_EQ(gfxp_fbd_crc_signature(r0, 0, 0), 0x7FFFFFFFu);
    EXPECT_EQ(gfxp_fbd_crc_signature(r1, 0, 0), uint64_t(0x7FFFFFEDu) << 10);
    // This equals the 31-bit value 0x7FFFFFAB rotated left by 42 within 63 bits: its low 21 bits
    // land in bits 42 to 62 and its upper 10 wrap to bits 0 to 9, giving 0x3FF. Bit 63 stays
    // clear.
    EXPECT_EQ(gfxp_fbd_crc_signature(zero, 1, 0), 0x7FFEAC00000003FFu) << "the top bits come round to the bottom";
    const uint32_t all[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(gfxp_fbd_crc_signature(all, 1920, 1080), 0x2BDA4DDC3B224F8Fu);
}

// Order in memory: the descriptor, two storage blocks of 48 bytes set 64 apart, then the array of
// three 128-byte entries. The descriptor points at the array, and each entry points at the storage
// block chosen by `second`.
TEST_F(BlitFbdTest, KindZeroPlacesThePreFrameArrayWithItsStorage)
{
    const gfx_fbd_target t = Colour(kRgba8);
    Build(1, &t, none);
    fbd.kind = 0;
    for (uint8_t second : {0, 1}) {
        SCOPED_TRACE(int(second));
        // Different starts cost different padding: 72 moves up 56 bytes to 128, while 127 moves by
        // one. The size asked for must cover the worst of them, which Emit checks through the
        // guard.
        for (uint32_t misalign : {0u, 8u, 64u, 72u, 127u}) {
            const gfx_fbd_result r = Emit(misalign, second);
            const uint8_t *d = reinterpret_cast<const uint8_t *>(r.descriptor);
            EXPECT_EQ(r.descriptor % 64, 0u);
            EXPECT_EQ(r.storage[0] % 64, 0u);
            EXPECT_EQ(r.storage[1], r.storage[0] + 64);
            // 704 bytes are the head, the extension and 512 bytes of target entries. The full room
            // is taken although this template has one target and no extension.
            EXPECT_GE(r.storage[0], r.descriptor + 704);
            EXPECT_EQ(r.pre_frame % 128, 0u);
            EXPECT_GE(r.pre_frame, r.storage[1] + 48);
            EXPECT_EQ(Get(d, 24, 8), r.pre_frame);
            const uint8_t *array = Ptr(r.pre_frame);
            // The pointer sits at byte 112 of each 128-byte entry.
            for (uint32_t at : {112u, 240u, 368u})
                EXPECT_EQ(Get(array, at, 8), r.storage[second]) << at;
            EXPECT_EQ((r.flags & GFX_FBD_RESULT_SECOND_STORAGE) != 0, second != 0);
            EXPECT_EQ(r.tiler_block, 0u);
            EXPECT_EQ(Address(cursor.gpu), r.pre_frame + 384);
        }
    }
    // Another kind places neither.
    fbd.kind = 1;
    // Emit asks for the size again, so the smaller reservation for this kind is tested too. The
    // cursor stops right behind the second storage block.
    const gfx_fbd_result r = Emit();
    EXPECT_EQ(r.pre_frame, 0u);
    EXPECT_EQ(Address(cursor.gpu), r.storage[1] + 48);
}

TEST_F(BlitFbdTest, KindTwoAddsTheTilerBlocks)
{
    const gfx_fbd_target t = Colour(kRgba8);
    Build(1, &t, none, 4);
    fbd.kind = 2;
    desc.width = 300;
    desc.height = 200;
    for (uint32_t misalign : {0u, 40u, 100u}) {
        const gfx_fbd_result r = Emit(misalign);
        const uint8_t *d = reinterpret_cast<const uint8_t *>(r.descriptor);
        // Stops here if the block is missing, because the address is turned into a pointer and
        // read next.
        ASSERT_NE(r.tiler_block, 0u);
        const uint8_t *tiler = Ptr(r.tiler_block), *block = Ptr(r.kind2_block);
        EXPECT_EQ(r.kind2_block % 64, 0u);
        EXPECT_EQ(block[32], 0u);
        EXPECT_EQ(r.pre_frame % 128, 0u);
        EXPECT_GT(r.pre_frame, r.kind2_block);
        EXPECT_EQ(r.tiler_block % 64, 0u);
        EXPECT_EQ(Get(tiler, 12, 2), 299u);
        EXPECT_EQ(Get(tiler, 14, 2), 199u);
        EXPECT_EQ(Bits(tiler, 8, 0, 13), 10u);
        EXPECT_EQ(Bits(tiler, 8, 13, 3), 2u) << "the head's sample pattern";
        EXPECT_EQ(Get(tiler, 24, 8), r.tiler_data);
        EXPECT_EQ(r.tiler_data % 64, 0u);
        // The links run from the descriptor to the tiler block and from there to its data, so an
        // error in either address would leave the chain broken.
        EXPECT_EQ(Get(d, 56, 8), r.tiler_block);
    }
}

// All descriptors come first, 704 bytes apart, then one 192-byte tiler block per view, then each
// view's own blocks. For two views the tiler blocks start at 2 * 704 = 1408 and the rest at 1408 +
// 2 * 192 = 1792.
TEST_F(BlitFbdTest, EveryViewOfTheMaskGetsItsDescriptorAndBlocks)
{
    // Three views of three planes each.
    gfx_fbd_plane planes[9] = {{0x100000, 0, 0, 256, 0}, {}, {}, {0x200000, 0, 0, 512, 0}};
    desc.colour[0] = {planes, nullptr, GFX_FBD_LINEAR, GFX_FBD_ACTION_DEFAULT, 0};
    const gfx_fbd_target t = Colour(kRgba8);
    const int32_t crc[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    for (uint8_t kind : {0, 2}) {
        SCOPED_TRACE(int(kind));
        // Mask 0x5 has bits 0 and 2 set, giving two results. Planes are chosen by position among
        // the set bits, not by bit number: the second result reads element 3, and an index of 2
        // would reach the zero element 6.
        Build(1, &t, none, 1, 0, 0x5);
        fbd.kind = kind;
        gfx_mem_requirements r = {};
        // The size call adds to `r`, so one round per view sums the whole reservation. The tiler
        // block is added by hand, since the template's size does not include the one placed for
        // each view.
        for (int v = 0; v < 2; v++) {
            gfx_fbd_template_size(&fbd, &r);
            r.gpu_size += GFX_FBD_TILER_BLOCK_BYTES;
        }
        area.reset(new Area(r.gpu_size, 24));
        cursor = {};
        cursor.gpu = area->start;
        cursor.gpu_end = area->End();
        gfx_fbd_result results[2];
        gfx_fbd_emit_views(&fbd, device, &desc, &cursor, 0, nullptr, crc, results);
        EXPECT_TRUE(area->GuardIntact());
        // The area starts 24 bytes past a page, so the first descriptor is rounded up to 64 past
        // it.
        const uint64_t base = (Address(area->start) + 63) & ~uint64_t(63);
        EXPECT_EQ(results[0].descriptor, base);
        EXPECT_EQ(results[1].descriptor, base + 704);
        for (uint32_t v = 0; v < 2; v++) {
            EXPECT_EQ(results[v].view_tiler_block, base + 1408 + 192 * v);
            // Here the result names a tiler block for kind 0 as well, whereas emitting a single
            // view of kind 0 leaves it 0.
            EXPECT_EQ(results[v].tiler_block, base + 1408 + 192 * v);
            // The first view's blocks start behind the tiler blocks.
            EXPECT_GE(results[v].storage[0], base + 1792);
            EXPECT_NE(results[v].pre_frame, 0u);
            const uint8_t *e = Ptr(results[v].descriptor) + 128;
            EXPECT_EQ(Get(e, 32, 8), v == 0 ? 0x100000u : 0x200000u) << "written with view index " << v;
        }
        EXPECT_EQ(results[0].storage[0], base + 1792);
        if (kind == 2) {
            EXPECT_EQ(Get(Ptr(results[1].descriptor), 56, 8), results[1].tiler_block);
            EXPECT_NE(results[1].tiler_data, 0u);
        }
    }
    // Without a mask, the layers.
    Build(1, &t, none);
    // With a mask of 0 the number of views comes from the layers. The area starts on a page, so no
    // padding precedes the first descriptor and the third lies exactly two descriptors in.
    desc.layers = 3;
    gfx_mem_requirements r = {};
    for (int v = 0; v < 3; v++) {
        gfx_fbd_template_size(&fbd, &r);
        r.gpu_size += GFX_FBD_TILER_BLOCK_BYTES;
    }
    area.reset(new Area(r.gpu_size, 0));
    cursor = {};
    cursor.gpu = area->start;
    cursor.gpu_end = area->End();
    gfx_fbd_result results[3];
    gfx_fbd_emit_views(&fbd, device, &desc, &cursor, 0, nullptr, crc, results);
    EXPECT_TRUE(area->GuardIntact());
    EXPECT_EQ(results[2].descriptor, Address(area->start) + 2 * 704);
}

} // namespace
