// The image blit helper: program selection for blits and readbacks, the
// coordinate transform, and whole passes over real command memory with
// their chains, fragment and cache-flush jobs and selection caches.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "gfx/blit/vexa_blit_builtin.h"
#include "gfx/blit/vexa_blit_image_blit.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_cmd_blit.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gfx/blit/blit_draw_fixture.h"
#include "tests/gfx/blit/blit_glsl_frontend.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

using blit_draw_test::FragmentProgram;

constexpr uint16_t kRgba8 = 12;
constexpr uint16_t kDepth16 = 151;
constexpr uint16_t kStencil8 = 153;
constexpr uint16_t kD24S8 = 155;
constexpr uint16_t kDepthStencil = 157;

// A format id whose blocks are `w` by `h` texels, or 0.
uint16_t FormatWithBlock(uint32_t w, uint32_t h)
{
    // Starts at 1 because 0 is the answer for no match; callers have to check for it before they
    // use the format.
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++) {
        // The result packs two numbers, the width in the low 32 bits and the height in the high
        // 32. A 4 by 4 block reads as 0x0000000400000004.
        uint64_t b = cobj_gpu_format_get_block_size(&id, 0);
        if (uint32_t(b) == w && uint32_t(b >> 32) == h)
            return id;
    }
    return 0;
}

uint32_t FormatFlags(uint16_t format)
{
    // A format without a descriptor counts as one without flags, so callers need no null check.
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(format);
    return d != nullptr ? d->flags : 0;
}

// The first format with the flags in `mask` set to `want` and the integer
// class, or 0.
uint16_t FindFormat(uint32_t mask, uint32_t want, int32_t integer_class)
{
    // The mask says which flags matter and the wanted value how they must stand: a mask of depth
    // and stencil with depth wanted finds a format that has depth and no stencil. A negative class
    // accepts any class and is tested first, before the cast to unsigned.
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++)
        if ((FormatFlags(id) & mask) == want &&
            (integer_class < 0 || cobj_gpu_format_integer_class(id) == uint32_t(integer_class)))
            return id;
    return 0;
}

TEST(BlitImageSelectTest, BlitProgramsFollowAspectDimensionAndClasses)
{
    const uint32_t not_special = COBJ_GPU_FORMAT_YUV | COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL;
    const uint16_t classes[3] = {FindFormat(not_special, 0, 0), FindFormat(not_special, 0, 1),
                                 FindFormat(not_special, 0, 2)};
    // A missing class would come back as 0 and the loops below would then test the wrong format,
    // so the test ends here.
    for (uint16_t f : classes)
        ASSERT_NE(f, 0u);
    for (uint32_t in = 0; in < 3; in++)
        for (uint32_t out = 0; out < 3; out++) {
            uint32_t id = 0;
            ASSERT_EQ(gfx_blit_image_main_shader(1, classes[out], classes[in], 1, nullptr, &id), 0u);
            // The identifier is a table index: the source's class picks a row of three and the
            // destination's class the column. Sources of depth 1 use 1 to 9 and deeper ones 10 to
            // 18. The destination comes before the source in the arguments.
            EXPECT_EQ(id, 1 + 3 * in + out);
            ASSERT_EQ(gfx_blit_image_main_shader(1, classes[out], classes[in], 4, nullptr, &id), 0u);
            EXPECT_EQ(id, 10 + 3 * in + out);
        }
    // Unsigned 2D into signed, float 3D into float.
    uint32_t id = 0;
    ASSERT_EQ(gfx_blit_image_main_shader(1, classes[1], classes[2], 1, nullptr, &id), 0u);
    // Source class 2 and destination class 1 give 1 + 3 * 2 + 1 = 8; with the two swapped it would
    // be 6.
    EXPECT_EQ(id, 8u);
    ASSERT_EQ(gfx_blit_image_main_shader(1, classes[0], classes[0], 2, nullptr, &id), 0u);
    EXPECT_EQ(id, 10u);

    const struct {
        uint8_t aspect;
        uint16_t destination;
        uint32_t depth;
        // The identifier counts just when the status is 0. In the depth and stencil rows a depth
        // above 1 takes the identifier after that of depth 1, as 29 and 30. Aspects 0, 3 and 8 are
        // refused with status 2.
        uint32_t status, id;
    } cases[] = {
        {2, kDepth16, 1, 0, 29}, {2, kDepth16, 3, 0, 30}, {4, kStencil8, 1, 0, 31},     {4, kStencil8, 2, 0, 32},
        {6, kD24S8, 1, 0, 25},   {6, kD24S8, 5, 0, 26},   {6, kDepthStencil, 1, 0, 27}, {6, kDepthStencil, 2, 0, 28},
        {3, kRgba8, 1, 2, 0},    {0, kRgba8, 1, 2, 0},    {8, kRgba8, 1, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.aspect));
        uint32_t got = 0;
        // The source format is the same in all rows, even for stencil: for these aspects the
        // program follows the aspect, the destination and the depth.
        EXPECT_EQ(gfx_blit_image_main_shader(c.aspect, c.destination, kDepth16, c.depth, nullptr, &got), c.status);
        if (c.status == 0) {
            EXPECT_EQ(got, c.id);
        }
    }
}

TEST(BlitImageSelectTest, YuvSourcesTakeTheirStandardAndRange)
{
    // The class does not matter for this search, hence the -1.
    const uint16_t yuv = FindFormat(COBJ_GPU_FORMAT_YUV, COBJ_GPU_FORMAT_YUV, -1);
    ASSERT_NE(yuv, 0u);
    const struct {
        uint8_t standard, range;
        // Standards 3, 2 and 4 take a pair of identifiers each, in that order from 19, with range
        // 0 first. Standards 1 and 5 and range 2 lie outside and are refused.
        uint32_t status, id;
    } cases[] = {
        {3, 0, 0, 19}, {3, 1, 0, 20}, {2, 0, 0, 21}, {2, 1, 0, 22}, {4, 0, 0, 23},
        {4, 1, 0, 24}, {1, 0, 2, 0},  {5, 1, 2, 0},  {2, 2, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.standard) * 10 + c.range);
        // The standard sits in the lowest byte and the range in the next. The bits set above them
        // show that the rest of the word is ignored: standard 4 with range 1 gives 0xab0104 and
        // still selects 24.
        const uint32_t word = c.standard | uint32_t(c.range) << 8 | 0xab0000u;
        uint32_t id = 0;
        EXPECT_EQ(gfx_blit_image_main_shader(1, kRgba8, yuv, 1, &word, &id), c.status);
        if (c.status == 0) {
            EXPECT_EQ(id, c.id);
        }
    }
    uint32_t id = 0;
    EXPECT_EQ(gfx_blit_image_main_shader(1, kRgba8, yuv, 1, nullptr, &id), 2u) << "a YUV source needs its word";
}

TEST(BlitImageSelectTest, ReadbacksFollowTheDestination)
{
    const uint32_t not_special = COBJ_GPU_FORMAT_YUV | COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL;
    // With both flags in the mask, these searches leave out combined formats, which have readbacks
    // of their own.
    const uint16_t depth_only = FindFormat(COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL, COBJ_GPU_FORMAT_DEPTH, -1);
    const uint16_t stencil_only =
        FindFormat(COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL, COBJ_GPU_FORMAT_STENCIL, -1);
    ASSERT_NE(depth_only, 0u);
    ASSERT_NE(stencil_only, 0u);
    // The table below relies on both formats having depth and stencil; a change in the format
    // table would show here and not as a puzzling identifier.
    ASSERT_EQ(FormatFlags(kDepthStencil) & 0x180u, 0x180u);
    ASSERT_EQ(FormatFlags(kD24S8) & 0x180u, 0x180u);
    const struct {
        uint8_t aspect;
        uint16_t format;
        uint32_t status, id;
        // The aspects the readback brings back, which can be more than were asked for: a combined
        // format loads both, so aspect 2 or 4 on its own still gives 6.
        uint8_t loaded;
    } cases[] = {
        {1, FindFormat(not_special, 0, 1), 0, 95, 1},
        {1, FindFormat(not_special, 0, 2), 0, 96, 1},
        {1, FindFormat(not_special, 0, 0), 0, 94, 1},
        {2, depth_only, 0, 97, 2},
        {4, stencil_only, 0, 101, 4},
        {2, kDepthStencil, 0, 99, 6},
        {4, kDepthStencil, 0, 99, 6},
        {2, kD24S8, 0, 100, 6},
        {6, kD24S8, 0, 100, 6},
        {6, kDepthStencil, 0, 99, 6},
        {5, kRgba8, 2, 0, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.aspect) << " " << c.format);
        uint32_t id = 0;
        uint8_t loaded = 0;
        EXPECT_EQ(gfx_blit_image_preload_shader(c.aspect, c.format, &id, &loaded), c.status);
        // After a refusal neither output is compared, so the values in the row for aspect 5 have
        // no effect.
        if (c.status == 0) {
            EXPECT_EQ(id, c.id);
            EXPECT_NE(id, 98u);
            EXPECT_EQ(loaded, c.loaded);
        }
    }
}

// Every blit, readback and mipmap shader has a source the front end takes, which names
// the table entry's samplers and input; other identifiers have none but the
// uncompressed image copy's (its own test).
TEST(BlitImageSourcesTest, EveryBlitAndReadbackSourcePassesTheFrontEnd)
{
    char text[GFX_BUILTIN_SOURCE_MAX];
    for (uint32_t id = 0; id < GFX_INTERNAL_PROGRAM_COUNT; id++) {
        SCOPED_TRACE(id);
        const uint32_t length = gfx_builtin_source(id, text, sizeof text);
        // The mipmap shaders take a four-component input where the blits and readbacks take two,
        // as the check on the declaration below needs to know.
        const bool mipmap = id >= 60 && id <= 75;
        if ((id < 1 || id > 32) && (id < 94 || id > 101) && !mipmap) {
            // Compares two truth values, so it fails both when an unlisted identifier has a source
            // and when the uncompressed copy has none.
            EXPECT_EQ(length != 0, id == GFX_SHADER_COPY_IMAGE_UNCOMPRESSED_DEFAULT);
            continue;
        }
        ASSERT_GT(length, 0u);
        // The returned length leaves out the terminator and agrees with the text; the string below
        // is built from it.
        ASSERT_EQ(strlen(text), length);
        const std::string source(text, length);
        EXPECT_EQ(blit_test::FrontEndVerdict(source), "") << source;
        const gfx_builtin_program_entry *entry = nullptr;
        // The table is searched by identifier, so an entry's position in it need not match.
        for (uint32_t i = 0; i < gfx_builtin_program_count; i++)
            if (gfx_builtin_program_table[i].id == id)
                entry = &gfx_builtin_program_table[i];
        ASSERT_NE(entry, nullptr);
        const cmpbe_chunk_CMMN &c = entry->binary->cfra->cmmn;
        for (uint32_t s = 0; s < c.ssmp.count; s++) {
            // The symbol's name comes with its size, and the string is built from both instead of
            // relying on a terminator.
            const std::string name(reinterpret_cast<const char *>(c.ssmp.symb[s].name.data), c.ssmp.symb[s].name.size);
            // The space before and the semicolon after make this match a whole declared name and
            // not the end of a longer one.
            EXPECT_NE(source.find(" " + name + ";"), std::string::npos) << name << "\n" << source;
        }
        if (c.sinp.count != 0) {
            const std::string name(reinterpret_cast<const char *>(c.sinp.symb[0].name.data), c.sinp.symb[0].name.size);
            EXPECT_NE(source.find(std::string(mipmap ? "in vec4 " : "in vec2 ") + name + ";"), std::string::npos)
                << source;
        }
        // Both sides have to agree: a block in the source without a uniform in the table's binary
        // fails, and so does a uniform without a block.
        EXPECT_EQ(source.find("uniform constants") != std::string::npos, c.suni.count == 1) << source;
    }
    EXPECT_EQ(gfx_builtin_source(1, text, 16), 0u) << "a buffer too small gives nothing";
}

// The corners come in pairs by axis, low and high x and then y. Source corners are edges, so 0 to
// 64 is 64 texels, while destination corners are the first and last pixel, so 0 to 31 is 32
// pixels. The source depth runs from 0 to 1, and the destination stays in slice 0.
gfx_blit_parameters Params(float sx0, float sx1, float sy0, float sy1, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    gfx_blit_parameters p = {};
    p.source_box[0][0] = sx0;
    p.source_box[1][0] = sx1;
    p.source_box[0][1] = sy0;
    p.source_box[1][1] = sy1;
    p.source_box[1][2] = 1;
    p.destination_box[0][0] = x0;
    p.destination_box[1][0] = x1;
    p.destination_box[0][1] = y0;
    p.destination_box[1][1] = y1;
    return p;
}

TEST(BlitImageTransformTest, MapsDestinationPixelCentresOntoTheSourceBox)
{
    // A 2x downscale of 64x64 into 32x32 at (0, 0).
    gfx_blit_parameters p = Params(0, 64, 0, 64, 0, 31, 0, 31);
    // The source x is coef[0] * x + coef[1] * y + coef[2], and the source y uses coef[4] to
    // coef[6] in the same way. coef[7] is the depth coordinate.
    float coef[8];
    gfx_blit_image_transform(&p, coef);
    // The scale is 64 / 32 = 2. The centre of pixel 0 is 0.5, which lands on 0.5 * 2 = 1 in the
    // source, hence the offset of 1. The depth is the middle of 0 to 1.
    const float down[8] = {2, 0, 1, 0, 0, 2, 1, 0.5f};
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(coef[i], down[i]) << i;

    // x0 = 10, x1 = 2 turned round: 2 to 9 reading the source from 8 to 0.
    p = Params(8, 0, 0, 4, 2, 9, 0, 3);
    gfx_blit_image_transform(&p, coef);
    // Eight pixels read from 8 down to 0, so the scale is -8 / 8 = -1. Pixel 2 then gives -2 + 9.5
    // = 7.5, the centre of texel 7.
    EXPECT_FLOAT_EQ(coef[0], -1);
    EXPECT_FLOAT_EQ(coef[0] * 2 + coef[2], 7.5f) << "the first pixel reads the last source texel";
    EXPECT_FLOAT_EQ(coef[0] * 9 + coef[2], 0.5f) << "the last pixel reads the first";

    // Transposed: the rows swap and each reads the other axis.
    p = Params(0, 16, 0, 8, 0, 7, 0, 15);
    p.transpose = 1;
    gfx_blit_image_transform(&p, coef);
    // Source x now follows the destination's row, 16 texels over 16 rows, and source y its column,
    // 8 texels over 8 pixels. Both scales are 1, and the offsets are half a pixel.
    const float t[8] = {0, 1, 0.5f, 0, 1, 0, 0.5f, 0.5f};
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(coef[i], t[i]) << i;
}

TEST(BlitImageTransformTest, SlicesSampleBetweenTheSourceDepthCorners)
{
    // A source of depth 4 into two destination slices.
    gfx_blit_parameters p = Params(0, 4, 0, 4, 0, 3, 0, 3);
    p.source_depth = 4;
    p.source_box[0][2] = 0;
    p.source_box[1][2] = 1;
    p.destination_box[0][2] = 0;
    p.destination_box[1][2] = 1;
    // The centre of a slice is taken between the corners: (0 + 0.5) / 2 = 0.25 and (1 + 0.5) / 2 =
    // 0.75.
    const float expected[2] = {0.25f, 0.75f};
    for (uint32_t slice = 0; slice < 2; slice++) {
        p.slice = float(slice);
        float coef[8];
        gfx_blit_image_transform(&p, coef);
        EXPECT_FLOAT_EQ(coef[7], expected[slice]);
        EXPECT_FLOAT_EQ(coef[3], 0);
    }
}

// Passes over a command buffer whose device's built-in slots hold test
// programs.
class BlitImageTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        // The base fixture goes first because the device is taken from its command context.
        GfxCmdTest::SetUp();
        device = bc.device;
        ASSERT_NE(device, nullptr);
        gfx_builtin_set_layouts_init();
        // Saved before the loop overwrites the slots; TearDown puts them back.
        memcpy(saved, device->builtin_programs, sizeof saved);
        // Identifiers start at 1, so the program in slot id is programs[id - 1], the form the
        // tests below use.
        for (uint32_t id = 1; id <= 101; id++) {
            programs.emplace_back(new FragmentProgram());
            // The slot points into an object the vector owns through a pointer, so the address
            // stays the same when the vector grows.
            device->builtin_programs[id] = &programs.back()->variant;
        }
        void *object = nullptr;
        ASSERT_EQ(gfx_cmd_buffer_aux_object(&cb, GFX_BLIT_AUX_IMAGE_BLIT, &object), 0u);
        helper = static_cast<gfx_blit_image_helper *>(object);
    }

    void TearDown() override
    {
        // Done before the base fixture is torn down and before the vector of programs is
        // destroyed, as the slots would otherwise point at freed programs.
        memcpy(device->builtin_programs, saved, sizeof saved);
        GfxCmdTest::TearDown();
    }

    // The rectangle is given as two corners, x0, y0 and x1, y1, both inside it, while Params takes
    // the values by axis. The source box is the whole 64 by 64 surface, and both sides use the
    // same format.
    gfx_blit_parameters Pass(uint8_t aspect, uint16_t format, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                             bool preloadable)
    {
        gfx_blit_parameters p = Params(0, 64, 0, 64, int32_t(x0), int32_t(x1), int32_t(y0), int32_t(y1));
        p.source_width = p.source_height = 64;
        p.source_depth = 1;
        p.destination_width = p.destination_height = 64;
        p.destination_depth = 1;
        p.aspect = aspect;
        p.source_format = format;
        p.destination_header.format = format;
        p.destination_header.flags = preloadable ? GFX_VIEW_PRELOADABLE : 0;
        p.destination_view.planes[0].address = 0x100000;
        p.source_surface.planes[0].address = 0x200000;
        return p;
    }

    // Runs a whole pass through the shared operation table and returns its status: 0 for success,
    // 2 when no program could be chosen.
    uint32_t Run(const gfx_blit_parameters &p) { return gfx_internal_op_pass(&cb, &gfx_blit_image_op, helper, &p); }

    gfx_device *device = nullptr;
    gfx_program_variant *saved[GFX_BUILTIN_PROGRAM_COUNT] = {};
    std::vector<std::unique_ptr<FragmentProgram>> programs;
    gfx_blit_image_helper *helper = nullptr;
};

TEST_F(BlitImageTest, EachPassHasItsChainWithAFragmentJobAndAFlushAfterAPreload)
{
    const struct {
        uint32_t rect[4];
        bool preloadable;
        // Whether a cache-flush job is expected, which goes along with the preload: a rectangle
        // that cuts through blocks of a loadable destination.
        bool flush;
    } cases[] = {
        {{0, 0, 63, 63}, true, false},  // whole blocks: nothing to keep
        {{3, 5, 20, 30}, true, true},   // part of the destination kept
        {{3, 5, 20, 30}, false, false}, // a destination that cannot be loaded
    };
    // Blocks of 4 x 4 texels, so that a rectangle may leave part of one.
    const uint16_t blocky = FormatWithBlock(4, 4);
    ASSERT_NE(blocky, 0u);
    // Class 0 on both sides is what makes program 1 the blit and 94 the readback in the checks
    // below.
    ASSERT_EQ(cobj_gpu_format_integer_class(blocky), 0u);
    // The passes record into one command buffer, so their chains add up and the newest is the
    // last.
    size_t chains = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rect[0]);
        const gfx_blit_parameters p = Pass(1, blocky, c.rect[0], c.rect[1], c.rect[2], c.rect[3], c.preloadable);
        ASSERT_EQ(Run(p), 0u);
        // The rectangle 0 to 63 covers 16 whole blocks each way. The one from 3, 5 to 20, 30
        // starts and ends inside blocks, whose other texels have to be read back first if the
        // destination allows it.
        EXPECT_EQ(helper->pipeline.preload != 0, c.flush);
        const std::vector<gfx_job_chain *> all = Chains();
        ASSERT_EQ(all.size(), ++chains) << "a chain of its own";
        gfx_job_chain *chain = all.back();
        EXPECT_EQ(chain, helper->chain);
        EXPECT_EQ(chain->kind, GFX_CHAIN_FRAGMENT);
        const std::vector<uint8_t *> jobs = Jobs(chain);
        ASSERT_EQ(jobs.size(), c.flush ? 2u : 1u);
        EXPECT_EQ(Kind(jobs[0]), GFX_JOB_FRAGMENT);
        EXPECT_EQ(gfx_desc_get(jobs[0], GFX_JOB_INDEX), 2u);
        EXPECT_EQ(gfx_desc_get(jobs[0], GFX_JOB_DEPENDENCY1), 1u);
        if (c.flush) {
            EXPECT_EQ(Kind(jobs[1]), GFX_JOB_CACHE_FLUSH);
            EXPECT_EQ(gfx_desc_get(jobs[1], GFX_JOB_INDEX), 3u);
            EXPECT_EQ(helper->preload_program, &programs[94 - 1]->variant);
        }
        EXPECT_EQ(helper->main_program, &programs[0]->variant);
    }
    gfx_blit_image_reset(helper);
    EXPECT_EQ(helper->chain, nullptr);
}

TEST_F(BlitImageTest, RepeatedKeysKeepTheirProgramAndAFailedSelectionSelectsAgain)
{
    // A partial rectangle on a loadable destination, so that this pass selects both a blit and a
    // readback program.
    const gfx_blit_parameters p = Pass(2, kDepth16, 3, 5, 20, 30, true);
    ASSERT_EQ(Run(p), 0u);
    EXPECT_EQ(helper->main_program, &programs[29 - 1]->variant);
    EXPECT_EQ(helper->preload_program, &programs[97 - 1]->variant);

    // The same key keeps what it chose even when the slots change.
    FragmentProgram other;
    // The helper holds its own pointers for the last key. Had it selected again, it would now pick
    // up the replacement.
    device->builtin_programs[29] = &other.variant;
    device->builtin_programs[97] = &other.variant;
    ASSERT_EQ(Run(p), 0u);
    EXPECT_EQ(helper->main_program, &programs[29 - 1]->variant);
    EXPECT_EQ(helper->preload_program, &programs[97 - 1]->variant);

    // A new key with an empty slot fails and leaves nothing chosen.
    gfx_blit_parameters stencil = Pass(4, kStencil8, 3, 5, 20, 30, false);
    // This destination is not loadable, so the blit's empty slot is the only selection that can
    // fail here.
    device->builtin_programs[31] = nullptr;
    const size_t chains = Chains().size();
    EXPECT_EQ(Run(stencil), 2u);
    EXPECT_EQ(Chains().size(), chains) << "nothing recorded";
    // If the key stayed valid after the failure, the next run with the same parameters would skip
    // the selection and draw without the right program.
    EXPECT_EQ(helper->main_valid, 0u);
    device->builtin_programs[31] = &other.variant;
    ASSERT_EQ(Run(stencil), 0u);
    EXPECT_EQ(helper->main_program, &other.variant);

    // A failed readback selection is forgotten too.
    device->builtin_programs[99] = nullptr;
    gfx_blit_parameters depth = p;
    // A combined format moves the readback from 97 to 99, whose slot is empty. The blit's slot 29
    // is filled, so the failure comes from the second selection.
    depth.destination_header.format = kDepthStencil;
    EXPECT_EQ(Run(depth), 2u);
    EXPECT_EQ(helper->preload_valid, 0u);
    device->builtin_programs[99] = &other.variant;
    ASSERT_EQ(Run(depth), 0u);
    EXPECT_EQ(helper->preload_program, &other.variant);
}

TEST_F(BlitImageTest, TheDrawsGoToTheirPreFrameSlots)
{
    const gfx_blit_parameters p = Pass(2, kDepth16, 3, 5, 20, 30, true);
    // The steps of a pass are called by hand here. The requirement takes the helper and not the
    // parameters, so the preparation has to come first and leave its choices there.
    ASSERT_EQ(gfx_blit_image_prepare(helper, &p), 0u);
    const gfx_mem_requirements r = gfx_blit_image_requirement(helper, cb.chains);
    EXPECT_GE(r.gpu_alignment, 64u);
    EXPECT_GE(r.host_size, sizeof(gfx_job_chain)) << "room for the chain record the emission takes";
    gfx_cmd_cursor cursor = {};
    cursor.memory = &mem;
    cursor.context = &bc;
    ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &r), 0u);
    // Writing moves the cursor forward, so the start is kept to compare the bytes used with the
    // size that was asked for.
    uint8_t *start = cursor.gpu;
    gfx_fbd_result result;
    gfx_blit_image_write(helper, &cursor, &p, &result);
    EXPECT_LE(cursor.gpu, start + r.gpu_size);
    const uint8_t *fbd = reinterpret_cast<const uint8_t *>(result.descriptor);
    EXPECT_EQ(gfx_desc_get(fbd, {0, 0, 3}), 1u) << "slot 0: the readback";
    EXPECT_EQ(gfx_desc_get(fbd, {0, 3, 3}), 1u) << "slot 1: the blit";
    // The draw records lie 128 bytes apart. The same bit of the second byte is set in the
    // readback's record and clear in the blit's, so swapped slots would fail.
    const uint8_t *slots = reinterpret_cast<const uint8_t *>(result.pre_frame);
    EXPECT_NE(slots[1] & 0x08, 0);
    EXPECT_EQ(slots[128 + 1] & 0x08, 0);
    // Both streams are committed up to where the cursor ended, which completes the manual pass.
    gfx_cmd_stream_commit(&mem.gpu_stream, cursor.gpu);
    gfx_cmd_stream_commit(&mem.host_stream, cursor.host);
}

// The command buffer's blit forms one pass per aspect, layer and slice;
// both aspects of a combined format go stencil first, each as a format of
// its own.
TEST_F(BlitImageTest, CommandBufferBlitsRunAPassPerAspectLayerAndSlice)
{
    // The first index is 0 for the source and 1 for the destination, the second is the layer.
    gfx_surface_desc surfaces[2][2];
    memset(surfaces, 0, sizeof surfaces);
    gfx_surface_desc *source_list[2], *destination_list[2];
    for (uint32_t l = 0; l < 2; l++) {
        for (uint32_t i = 0; i < 2; i++) {
            surfaces[i][l].width = surfaces[i][l].height = 32;
            surfaces[i][l].depth = 1;
            // The addresses differ by image, layer and plane: the colour planes of the source lie
            // at 0x100000 and 0x101000, those of the destination at 0x200000 and 0x201000.
            surfaces[i][l].colour.planes[0].address = 0x100000 * (i + 1) + 0x1000 * l;
            surfaces[i][l].stencil.planes[0].address = 0x800000 * (i + 1) + 0x1000 * l;
        }
        source_list[l] = &surfaces[0][l];
        destination_list[l] = &surfaces[1][l];
    }
    gfx_image_desc image = {};
    image.width = image.height = 32;
    image.format = kDepthStencil;
    // With one description for each layer, the position in the pointer lists is the layer number.
    image.descriptions_per_layer = 1;

    gfx_blit_image_region region = {};
    region.aspect = GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL;
    region.layer_count = 2;
    // The destination's x range given high to low: mirrored.
    const int32_t source[2][3] = {{0, 0, 0}, {32, 32, 1}}, destination[2][3] = {{10, 0, 0}, {2, 16, 1}};
    memcpy(region.source, source, sizeof source);
    // The region's corners are edges: x from 10 to 2 covers pixels 2 to 9, read in reverse.
    memcpy(region.destination, destination, sizeof destination);
    ASSERT_EQ(gfx_cmd_blit_image(&cb, &image, &image, source_list, destination_list, 1, &region, 0, 0), 0u);
    EXPECT_EQ(Chains().size(), 4u) << "two aspects of two layers";
    // Depth last, as format 152.
    EXPECT_EQ(helper->main_aspect, GFX_ASPECT_DEPTH);
    EXPECT_EQ(helper->main_destination_format, 152u);
    EXPECT_EQ(helper->main_program, &programs[29 - 1]->variant);

    // A missing subresource stops the blit.
    source_list[1] = nullptr;
    // The first layer still has its source; one missing surface in the second is enough for status
    // 2.
    EXPECT_EQ(gfx_cmd_blit_image(&cb, &image, &image, source_list, destination_list, 1, &region, 0, 0), 2u);
}

} // namespace
