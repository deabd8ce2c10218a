// The resolve helper over a command buffer whose generated programs come
// from a test compiler: record choice, key caches and per-record preload
// states, the failures, the copy's corners, the slots of the written
// framebuffer, and the jobs, completion word and zero write of a pass.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "gfx/blit/vexa_blit_resolve_pass.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gfx/blit/blit_fixture.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

constexpr uint16_t kRgba8 = 12, kDepth32 = 151;

uint32_t FormatFlags(uint16_t format)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(format);
    return d != nullptr ? d->flags : 0;
}

// The first plain colour format whose samples the tiles resolve, or 0.
uint16_t TileResolvedFormat()
{
    const uint32_t special = COBJ_GPU_FORMAT_YUV | COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL;
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++)
        if ((FormatFlags(id) & special) == 0 && (FormatFlags(id) & 0x10u) != 0)
            return id;
    return 0;
}

// The n-th colour format of 4 x 4 blocks, whose partly covered blocks
// make a destination load first, or 0.
uint16_t Blocky(uint32_t n)
{
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++) {
        const uint64_t b = cobj_gpu_format_get_block_size(&id, 0);
        if (uint32_t(b) == 4 && uint32_t(b >> 32) == 4 && !cobj_gpu_format_is_depth_stencil(id) && n-- == 0)
            return id;
    }
    return 0;
}

uint32_t Pattern(uint32_t samples)
{
    return cobj_sample_pattern_sanitise(cobj_sample_count_to_pattern(samples));
}

TEST(ResolveRecordTest, SampleCountsPickTheirRecord)
{
    const uint32_t cases[][2] = {{1, 0}, {2, 0}, {4, 1}, {8, 2}, {16, 3}, {32, 0}, {0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(gfx_resolve_record_index(c[0]), c[1]) << c[0];
}

TEST(ResolveRecordTest, FlipFlagsMirrorTheCopysCorners)
{
    const struct {
        uint8_t flip;
        float v[8];
    } cases[] = {
        {0, {0, 2, 16, 2, 0, 8, 16, 8}},
        {GFX_RESOLVE_FLIP_X, {16, 2, 0, 2, 16, 8, 0, 8}},
        {GFX_RESOLVE_FLIP_Y, {0, 8, 16, 8, 0, 2, 16, 2}},
        {GFX_RESOLVE_FLIP_X | GFX_RESOLVE_FLIP_Y, {16, 8, 0, 8, 16, 2, 0, 2}},
        {0x1, {0, 2, 16, 2, 0, 8, 16, 8}}, // bit 0 mirrors nothing
    };
    gfx_resolve_parameters p = {};
    const uint32_t rect[4] = {0, 2, 15, 7};
    memcpy(p.source_rect, rect, sizeof rect);
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.flip));
        p.flip = c.flip;
        float v[8];
        gfx_resolve_copy_vertices(&p, v);
        for (uint32_t k = 0; k < 8; k++)
            EXPECT_EQ(v[k], c.v[k]) << k;
    }
}

class ResolveTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        device = bc.device;
        ASSERT_NE(device, nullptr);
        gfx_builtin_set_layouts_init();
        gfx_test::Binaries::Stage s;
        s.bins.push_back(bins.Bin(0, 0x5a));
        fragment = bins.Write(4, stages.emplace_back(s));
        compiler = std::make_unique<blit_test::Compiler>(fragment);
        generator = std::make_unique<blit_test::Generator>();
        helper.reset(new gfx_resolve_helper());
        gfx_resolve_init(helper.get(), device, 0);
    }
    void TearDown() override
    {
        gfx_resolve_release(helper.get());
        generator.reset();
        compiler.reset();
        GfxCmdTest::TearDown();
    }

    // A 4x colour copy of 32 x 16 into a destination of that size.
    static gfx_resolve_parameters Params(uint8_t samples = 4, uint16_t format = kRgba8, uint8_t aspect = 1)
    {
        gfx_resolve_parameters p = {};
        const uint32_t rect[4] = {0, 0, 31, 15};
        memcpy(p.source_rect, rect, sizeof rect);
        memcpy(p.destination_rect, rect, sizeof rect);
        p.aspect = p.preload_aspect = aspect;
        p.completion_value = 20;
        p.destination_width = 32;
        p.destination_height = 16;
        p.destination_depth = 1;
        p.sample_count = samples;
        p.source_format = format;
        p.source_surface.planes[0].address = 0x200000;
        p.destination_header = {format, 0, 0};
        p.destination_view.planes[0].address = 0x300000;
        return p;
    }
    // Loaded first: a preloadable destination larger than the copy.
    static gfx_resolve_parameters Preloaded(uint8_t samples, uint16_t format = Blocky(0))
    {
        gfx_resolve_parameters p = Params(samples, format);
        p.destination_width = 100;
        p.destination_height = 60;
        const uint32_t rect[4] = {3, 5, 20, 17};
        memcpy(p.destination_rect, rect, sizeof rect);
        p.destination_header.flags = GFX_VIEW_PRELOADABLE;
        return p;
    }

    uint32_t Prepare(const gfx_resolve_parameters &p) { return gfx_resolve_prepare(helper.get(), &p); }
    uint32_t Pass(const gfx_resolve_parameters &p)
    {
        return gfx_internal_op_pass(&cb, &gfx_resolve_op, helper.get(), &p);
    }

    gfx_device *device = nullptr;
    gfx_test::Binaries bins;
    std::deque<gfx_test::Binaries::Stage> stages;
    std::vector<uint8_t> fragment;
    std::unique_ptr<blit_test::Compiler> compiler;
    std::unique_ptr<blit_test::Generator> generator;
    std::unique_ptr<gfx_resolve_helper> helper;
};

TEST_F(ResolveTest, SelectionTakesTheRecordAndProgramOfTheSampleCount)
{
    const struct {
        uint8_t samples, aspect;
        uint16_t format;
        uint32_t record;
    } cases[] = {
        {4, 1, kRgba8, 1}, {2, 1, kRgba8, 0}, {8, 1, kRgba8, 2}, {16, 1, kRgba8, 3}, {4, 2, kDepth32, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.samples) << " " << int(c.aspect));
        const gfx_resolve_parameters p = Params(c.samples, c.format, c.aspect);
        ASSERT_EQ(gfx_resolve_prepare(helper.get(), &p), 0u);
        EXPECT_EQ(helper->sample_count, c.samples);
        const gfx_program_variant *expected =
            c.aspect == 1 ? gfx_glsl_get_colour_sample_copy(device, c.format, Pattern(c.samples))
                          : gfx_glsl_get_ms_depth_copy(device, Pattern(c.samples));
        EXPECT_EQ(helper->main_program, expected);
        EXPECT_EQ(helper->records[c.record].preload, 0u) << "the copy covers the destination";
        // The pass's size is its record's working requirement and its own.
        gfx_mem_requirements want = gfx_internal_pipeline_requirement(&helper->records[c.record]);
        gfx_mem_requirements_merge(&want, &helper->requirement);
        const gfx_mem_requirements got = gfx_resolve_size(helper.get());
        EXPECT_EQ(got.gpu_size, want.gpu_size);
        EXPECT_GT(helper->records[c.record].working.gpu_size, helper->records[c.record].base.gpu_size);
        EXPECT_EQ(helper->usage, 2u);
    }
}

TEST_F(ResolveTest, PreloadStatesAreBuiltPerRecordAndRebuiltAfterAnotherFormat)
{
    const uint16_t first = Blocky(0), second = Blocky(1);
    ASSERT_NE(second, 0u);
    ASSERT_EQ(Prepare(Preloaded(4)), 0u);
    EXPECT_EQ(helper->records[1].preload, 1u);
    const uint16_t formats[8] = {first};
    EXPECT_EQ(helper->preload_program, gfx_glsl_get_colour_load(device, formats, 0, 1, 0, nullptr));
    EXPECT_EQ(helper->records[1].preload_draw.blend.target_count, 1u);
    ASSERT_EQ(Prepare(Preloaded(8)), 0u);
    const uint8_t both[4] = {0, 1, 1, 0};
    EXPECT_EQ(memcmp(helper->ready, both, 4), 0) << "the same key readies both records";
    ASSERT_EQ(Prepare(Preloaded(4)), 0u);
    EXPECT_EQ(memcmp(helper->ready, both, 4), 0) << "an unchanged key builds nothing";

    // Another format forgets the first one's states.
    ASSERT_EQ(Prepare(Preloaded(4, second)), 0u);
    const uint8_t one[4] = {0, 1, 0, 0};
    EXPECT_EQ(memcmp(helper->ready, one, 4), 0);
    EXPECT_EQ(helper->preload_format, second);
    ASSERT_EQ(Prepare(Preloaded(8)), 0u);
    const uint8_t back[4] = {0, 0, 1, 0};
    EXPECT_EQ(memcmp(helper->ready, back, 4), 0) << "the return rebuilds";
    EXPECT_EQ(helper->preload_format, first);
}

TEST_F(ResolveTest, MissingProgramsAndAspectsWithoutOneFailWithTwo)
{
    // Aspects 3 and 5 have no program: with none selected before, 2.
    for (uint8_t aspect : {3, 5, 0}) {
        SCOPED_TRACE(int(aspect));
        const gfx_resolve_parameters p = Params(4, kRgba8, aspect);
        EXPECT_EQ(gfx_resolve_prepare(helper.get(), &p), 2u);
    }
    // After a colour pass they keep its program.
    ASSERT_EQ(Prepare(Params()), 0u);
    const gfx_program_variant *colour = helper->main_program;
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(Prepare(Params(4, kRgba8, 3)), 0u);
    EXPECT_EQ(helper->main_program, colour);
    EXPECT_EQ(helper->main_aspect, 1u);
    // Not for another sample count or format, whose states it does not fit.
    EXPECT_EQ(Prepare(Params(8, kRgba8, 3)), 2u);
    EXPECT_EQ(Prepare(Params(4, kDepth32, 5)), 2u);
    EXPECT_EQ(helper->main_program, colour);

    // A preload of an aspect without a load program fails however.
    gfx_resolve_parameters bad = Preloaded(4);
    bad.aspect = 3;
    EXPECT_EQ(gfx_resolve_prepare(helper.get(), &bad), 2u);

    // A program the compiler refuses fails, and the next pass selects again.
    compiler->status = 3;
    EXPECT_EQ(Prepare(Params(8)), 2u);
    EXPECT_EQ(helper->main_valid, 0u);
    compiler->status = 0;
    EXPECT_EQ(Prepare(Params(8)), 0u);
    EXPECT_EQ(helper->main_valid, 1u);
    EXPECT_TRUE(Chains().empty()) << "nothing recorded";
}

TEST_F(ResolveTest, APassIsOneFragmentJobWithItsCompletionWord)
{
    ASSERT_EQ(Pass(Params()), 0u);
    std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(chains.size(), 1u);
    gfx_job_chain *chain = chains[0];
    EXPECT_EQ(chain->kind, GFX_CHAIN_FRAGMENT);
    EXPECT_EQ(chain->stream_mask, 2u);
    std::vector<uint8_t *> jobs = Jobs(chain);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(Kind(jobs[0]), GFX_JOB_FRAGMENT);
    EXPECT_EQ(gfx_desc_get(jobs[0], GFX_JOB_DEPENDENCY1), 1u);
    EXPECT_EQ(chain->completion_value, 41);
    EXPECT_EQ(chain->completion_count, 1u);
    ASSERT_NE(chain->completion_address, 0u);
    EXPECT_EQ(chain->completion_address % 4, 0u);
    EXPECT_EQ(*reinterpret_cast<const uint32_t *>(chain->completion_address), 41u);
    EXPECT_EQ(cb.chains->current, nullptr) << "the next work starts a chain";

    // Without the word: usage 8, nothing written, and a chain of its own.
    gfx_resolve_parameters p = Params();
    p.no_completion_word = 1;
    ASSERT_EQ(Pass(p), 0u);
    chains = Chains();
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[1]->stream_mask, 8u);
    EXPECT_EQ(chains[1]->completion_value, -1);
    EXPECT_EQ(chains[1]->completion_count, 0u);
    EXPECT_EQ(Jobs(chains[1]).size(), 1u);
}

TEST_F(ResolveTest, AWriteValueAddressAddsOneZeroWriteJob)
{
    uint64_t word = 0x1234;
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        gfx_resolve_release(helper.get());
        helper.reset(new gfx_resolve_helper());
        gfx_resolve_init(helper.get(), device, mode);
        gfx_resolve_parameters p = Params();
        p.destination_view.write_value_address = reinterpret_cast<uint64_t>(&word);
        ASSERT_EQ(Pass(p), 0u);
        const std::vector<uint8_t *> jobs = Jobs(Chains().back());
        ASSERT_EQ(jobs.size(), 2u);
        EXPECT_EQ(Kind(jobs[0]), GFX_JOB_FRAGMENT);
        EXPECT_EQ(Kind(jobs[1]), GFX_JOB_WRITE_VALUE);
    }
}

// The stages over one reservation, to read the written framebuffer.
class ResolveStageTest : public ResolveTest {
  protected:
    void Write(const gfx_resolve_parameters &p, gfx_fbd_result *result)
    {
        ASSERT_EQ(Prepare(p), 0u);
        total = gfx_resolve_requirement(helper.get(), cb.chains);
        cursor = {};
        cursor.memory = &mem;
        cursor.context = &bc;
        ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &total), 0u);
        start = cursor.gpu;
        gfx_resolve_write(helper.get(), &cursor, &p, result);
        EXPECT_LE(cursor.gpu, start + total.gpu_size) << "within the reservation";
        gfx_cmd_stream_commit(&mem.gpu_stream, cursor.gpu);
        gfx_cmd_stream_commit(&mem.host_stream, cursor.host);
    }
    static uint32_t Mode(const gfx_fbd_result &r, uint32_t slot)
    {
        return uint32_t(gfx_desc_get(reinterpret_cast<const uint8_t *>(r.descriptor), {0, uint8_t(3 * slot), 3}));
    }
    gfx_mem_requirements total = {};
    gfx_cmd_cursor cursor = {};
    uint8_t *start = nullptr;
};

TEST_F(ResolveStageTest, SlotsOfThePreloadTheCopyAndTheTileResolve)
{
    gfx_fbd_result r;
    Write(Params(), &r);
    EXPECT_EQ(Mode(r, 0), 0u) << "nothing preloaded";
    EXPECT_EQ(Mode(r, 1), 1u);
    EXPECT_EQ(Mode(r, 2), 0u) << "the tiles average the samples";
    EXPECT_EQ(gfx_internal_slot_descriptor(&r, 1)[1] & 0x8u, 0u);

    Write(Preloaded(8), &r);
    EXPECT_EQ(Mode(r, 0), 1u);
    EXPECT_EQ(Mode(r, 1), 1u);
    EXPECT_NE(gfx_internal_slot_descriptor(&r, 0)[1] & 0x8u, 0u) << "slot 0 extends";

    const uint16_t tiled = TileResolvedFormat();
    ASSERT_NE(tiled, 0u);
    Write(Params(4, tiled), &r);
    const uint16_t formats[8] = {tiled};
    EXPECT_EQ(helper->tile_program, gfx_glsl_get_tile_resolve(device, formats, 1, Pattern(4)));
    EXPECT_EQ(helper->tile_blend.target_count, 1u);
    EXPECT_EQ(Mode(r, 2), 1u);
    EXPECT_NE(gfx_internal_slot_descriptor(&r, 2)[0], 0u) << "the draw is emitted";
}

} // namespace
