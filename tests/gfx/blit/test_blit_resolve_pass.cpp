// The resolve helper over a command buffer whose generated programs come
// from a test compiler: record choice, key caches and per-record preload
// states, the failures, the copy's corners, the slots of the written
// framebuffer, and the jobs, completion word and zero write of a pass;
// the passes the command buffer forms of resolves and framebuffer blits.

#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "gfx/blit/vexa_blit_image.h"
#include "gfx/blit/vexa_blit_resolve_pass.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/draw/vexa_gfx_cmd_blit.h"
#include "gfx/draw/vexa_gfx_cmd_copy.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gfx/blit/blit_fixture.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

// Checks the resolve helper from its pure functions up to whole recorded command buffers.
// Parameter tests turn views and regions into pass parameters, using made-up plane addresses that
// reveal which layer, level or slice was picked. Fixture tests then prepare a helper against a
// test compiler, write its framebuffer into reserved memory, or record passes and decode the
// resulting jobs. The helper keeps its selected program and preload states between calls, and
// chains pile up within a test, so the order of calls inside a test is part of what it checks.
constexpr uint16_t kRgba8 = 12, kDepth32 = 151;

// An id without a descriptor reads as having no flags, so searches over the id range can pass
// through gaps.
uint32_t FormatFlags(uint16_t format)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(format);
    return d != nullptr ? d->flags : 0;
}

// The first plain colour format whose samples the tiles resolve, or 0.
uint16_t TileResolvedFormat()
{
    // A format with any of these flags is passed over. An id without a descriptor has flags 0,
    // which passes this mask but fails the 0x10 test, so it is never returned.
    const uint32_t special = COBJ_GPU_FORMAT_YUV | COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL;
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++)
        if ((FormatFlags(id) & special) == 0 && (FormatFlags(id) & 0x10u) != 0)
            return id;
    // The search starts at id 1, which leaves 0 free to mean that nothing matched; the caller
    // asserts on it.
    return 0;
}

// The n-th colour format of 4 x 4 blocks, whose partly covered blocks
// make a destination load first, or 0.
uint16_t Blocky(uint32_t n)
{
    for (uint16_t id = 1; id < COBJ_GPU_FORMAT_COUNT; id++) {
        // Both block dimensions come back in one 64-bit value, one in each 32-bit half.
        const uint64_t b = cobj_gpu_format_get_block_size(&id, 0);
        // The decrement stands last in the condition, so n goes down only for formats that match
        // everything before it. Blocky(1) passes over the first match with n at 1 and returns the
        // second with n at 0.
        if (uint32_t(b) == 4 && uint32_t(b >> 32) == 4 && !cobj_gpu_format_is_depth_stencil(id) && n-- == 0)
            return id;
    }
    return 0;
}

// Expected programs are looked up with this pattern and compared by pointer with the helper's, so
// it has to be the same key the helper uses.
uint32_t Pattern(uint32_t samples)
{
    return cobj_sample_pattern_sanitise(cobj_sample_count_to_pattern(samples));
}

TEST(ResolveRecordTest, SampleCountsPickTheirRecord)
{
    // Only 4, 8 and 16 samples have records of their own; 1, 2, and the counts 32 and 0 all land
    // on record 0.
    const uint32_t cases[][2] = {{1, 0}, {2, 0}, {4, 1}, {8, 2}, {16, 3}, {32, 0}, {0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(gfx_resolve_record_index(c[0]), c[1]) << c[0];
}

TEST(ResolveRecordTest, FlipFlagsMirrorTheCopysCorners)
{
    // The eight floats are x, y pairs in the order top left, top right, bottom left, bottom right.
    // A flip swaps the values between corners and leaves the corner order alone.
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
    // The maxima are inclusive, so the far edges lie one texel further: x 0..15 gives edges 0 and
    // 16, y 2..7 gives 2 and 8.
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

// Gives each test a fresh helper on the command buffer's device, with a test compiler and
// generator in place before any program is asked for. Helpers for typical parameters and for
// running the stages follow.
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
        // The helper was initialised on the device, so it is released before the base fixture is
        // torn down. The generator and compiler go in the reverse order of their creation.
        gfx_resolve_release(helper.get());
        generator.reset();
        compiler.reset();
        GfxCmdTest::TearDown();
    }

    // A 4x colour copy of 32 x 16 into a destination of that size.
    static gfx_resolve_parameters Params(uint8_t samples = 4, uint16_t format = kRgba8, uint8_t aspect = 1)
    {
        // Fields not set below stay zero, so the default is an unmirrored pass that wants its
        // completion word and has no write value address.
        gfx_resolve_parameters p = {};
        // Inclusive corners: 31 and 15 cover the 32 x 16 destination completely, which is why
        // these parameters need no preload.
        const uint32_t rect[4] = {0, 0, 31, 15};
        memcpy(p.source_rect, rect, sizeof rect);
        memcpy(p.destination_rect, rect, sizeof rect);
        p.aspect = p.preload_aspect = aspect;
        // The pass test finds this 20 again as 41 in the chain and in its completion word;
        // changing it changes that expectation.
        p.completion_value = 20;
        p.destination_width = 32;
        p.destination_height = 16;
        p.destination_depth = 1;
        p.sample_count = samples;
        p.source_format = format;
        // Made-up addresses, distinct so that source and destination cannot be mistaken for each
        // other.
        p.source_surface.planes[0].address = 0x200000;
        p.destination_header = {format, 0, 0};
        p.destination_view.planes[0].address = 0x300000;
        return p;
    }
    // Loaded first: a preloadable destination larger than the copy.
    static gfx_resolve_parameters Preloaded(uint8_t samples, uint16_t format = Blocky(0))
    {
        gfx_resolve_parameters p = Params(samples, format);
        // The copy writes x 3..20 and y 5..17 of 100 x 60 pixels, so the rest must be loaded to
        // survive. Its edges also cut through 4 x 4 blocks.
        p.destination_width = 100;
        p.destination_height = 60;
        const uint32_t rect[4] = {3, 5, 20, 17};
        memcpy(p.destination_rect, rect, sizeof rect);
        // Params leaves the flags at 0; this one permits the destination to be loaded.
        p.destination_header.flags = GFX_VIEW_PRELOADABLE;
        return p;
    }

    uint32_t Prepare(const gfx_resolve_parameters &p) { return gfx_resolve_prepare(helper.get(), &p); }
    // Runs all stages through the helper's operation table and records into the command buffer,
    // whereas Prepare stops before anything is recorded.
    uint32_t Pass(const gfx_resolve_parameters &p)
    {
        return gfx_internal_op_pass(&cb, &gfx_resolve_op, helper.get(), &p);
    }

    gfx_device *device = nullptr;
    gfx_test::Binaries bins;
    // A deque keeps references to its elements valid while it grows at the end; a vector could
    // move them.
    std::deque<gfx_test::Binaries::Stage> stages;
    std::vector<uint8_t> fragment;
    std::unique_ptr<blit_test::Compiler> compiler;
    std::unique_ptr<blit_test::Generator> generator;
    std::unique_ptr<gfx_resolve_helper> helper;
};

TEST_F(ResolveTest, SelectionTakesTheRecordAndProgramOfTheSampleCount)
{
    // The rows share one helper, so each prepare also has to replace the program and sample count
    // left by the row before.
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
        // The colour program is looked up by format and sample pattern, the depth program by
        // pattern alone. The pointers match only if the getter returns the same variant for the
        // same key.
        const gfx_program_variant *expected =
            c.aspect == 1 ? gfx_glsl_get_colour_sample_copy(device, c.format, Pattern(c.samples))
                          : gfx_glsl_get_ms_depth_copy(device, Pattern(c.samples));
        EXPECT_EQ(helper->main_program, expected);
        EXPECT_EQ(helper->records[c.record].preload, 0u) << "the copy covers the destination";
        // The pass's size is its record's working requirement and its own.
        gfx_mem_requirements want = gfx_internal_pipeline_requirement(&helper->records[c.record]);
        // The expected size is merged the way the helper is expected to do it: the record's own
        // requirement first, then the helper's shared one.
        gfx_mem_requirements_merge(&want, &helper->requirement);
        const gfx_mem_requirements got = gfx_resolve_size(helper.get());
        EXPECT_EQ(got.gpu_size, want.gpu_size);
        // Preparing must have grown the working requirement beyond the record's base; equal sizes
        // would mean that the pass added nothing.
        EXPECT_GT(helper->records[c.record].working.gpu_size, helper->records[c.record].base.gpu_size);
        EXPECT_EQ(helper->usage, 2u);
    }
}

TEST_F(ResolveTest, PreloadStatesAreBuiltPerRecordAndRebuiltAfterAnotherFormat)
{
    // Two different preloadable formats are needed, since the preload states are keyed by format.
    // Checking the second is enough: if it exists, so does the first.
    const uint16_t first = Blocky(0), second = Blocky(1);
    ASSERT_NE(second, 0u);
    ASSERT_EQ(Prepare(Preloaded(4)), 0u);
    EXPECT_EQ(helper->records[1].preload, 1u);
    // The lookup takes eight target formats; only the first is set and the rest are zero.
    const uint16_t formats[8] = {first};
    EXPECT_EQ(helper->preload_program, gfx_glsl_get_colour_load(device, formats, 0, 1, 0, nullptr));
    EXPECT_EQ(helper->records[1].preload_draw.blend.target_count, 1u);
    ASSERT_EQ(Prepare(Preloaded(8)), 0u);
    // Indexed by record: 4 samples use record 1 and 8 samples record 2. Records 0 and 3 are not
    // prepared here and stay unready.
    const uint8_t both[4] = {0, 1, 1, 0};
    EXPECT_EQ(memcmp(helper->ready, both, 4), 0) << "the same key readies both records";
    ASSERT_EQ(Prepare(Preloaded(4)), 0u);
    EXPECT_EQ(memcmp(helper->ready, both, 4), 0) << "an unchanged key builds nothing";

    // Another format forgets the first one's states.
    ASSERT_EQ(Prepare(Preloaded(4, second)), 0u);
    // Only record 1 is ready now. Record 2 was built for the first format and lost its flag when
    // the format changed, although this prepare did not use it.
    const uint8_t one[4] = {0, 1, 0, 0};
    EXPECT_EQ(memcmp(helper->ready, one, 4), 0);
    EXPECT_EQ(helper->preload_format, second);
    // The sample count changes together with the format, so a stale flag would show: record 1,
    // ready a moment ago for the second format, has to be cleared while record 2 is built.
    ASSERT_EQ(Prepare(Preloaded(8)), 0u);
    const uint8_t back[4] = {0, 0, 1, 0};
    EXPECT_EQ(memcmp(helper->ready, back, 4), 0) << "the return rebuilds";
    EXPECT_EQ(helper->preload_format, first);
}

TEST_F(ResolveTest, MissingProgramsAndAspectsWithoutOneFailWithTwo)
{
    // Aspects 3 and 5 have no program: with none selected before, 2.
    for (uint8_t aspect : {3, 5, 0}) {
        // These have to run before any colour pass, because a program already selected would be
        // kept and the prepare would succeed.
        SCOPED_TRACE(int(aspect));
        const gfx_resolve_parameters p = Params(4, kRgba8, aspect);
        EXPECT_EQ(gfx_resolve_prepare(helper.get(), &p), 2u);
    }
    // After a colour pass they keep its program.
    ASSERT_EQ(Prepare(Params()), 0u);
    const gfx_program_variant *colour = helper->main_program;
    ASSERT_NE(colour, nullptr);
    // Same sample count and format as the colour pass, so the kept program still fits and the call
    // succeeds.
    EXPECT_EQ(Prepare(Params(4, kRgba8, 3)), 0u);
    EXPECT_EQ(helper->main_program, colour);
    EXPECT_EQ(helper->main_aspect, 1u);
    // Not for another sample count or format, whose states it does not fit.
    EXPECT_EQ(Prepare(Params(8, kRgba8, 3)), 2u);
    EXPECT_EQ(Prepare(Params(4, kDepth32, 5)), 2u);
    // A refused prepare leaves the earlier selection in place instead of clearing it.
    EXPECT_EQ(helper->main_program, colour);

    // A preload of an aspect without a load program fails however.
    gfx_resolve_parameters bad = Preloaded(4);
    bad.aspect = 3;
    EXPECT_EQ(gfx_resolve_prepare(helper.get(), &bad), 2u);

    // A program the compiler refuses fails, and the next pass selects again.
    compiler->status = 3;
    // No earlier prepare here selected a colour program for 8 samples, so this one has to go to
    // the compiler and meets its refusal.
    EXPECT_EQ(Prepare(Params(8)), 2u);
    // With the selection marked invalid, the same parameters look for a program again on the next
    // call instead of being taken as unchanged.
    EXPECT_EQ(helper->main_valid, 0u);
    compiler->status = 0;
    EXPECT_EQ(Prepare(Params(8)), 0u);
    EXPECT_EQ(helper->main_valid, 1u);
    EXPECT_TRUE(Chains().empty()) << "nothing recorded";
}

TEST_F(ResolveTest, APassIsOneFragmentJobWithItsCompletionWord)
{
    // Params covers its destination and its write value address is zero, so neither a preload nor
    // a zero write adds to what is recorded.
    ASSERT_EQ(Pass(Params()), 0u);
    std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(chains.size(), 1u);
    gfx_job_chain *chain = chains[0];
    EXPECT_EQ(chain->kind, GFX_CHAIN_FRAGMENT);
    // The same value the helper reports as its usage after an ordinary prepare.
    EXPECT_EQ(chain->stream_mask, 2u);
    std::vector<uint8_t *> jobs = Jobs(chain);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(Kind(jobs[0]), GFX_JOB_FRAGMENT);
    EXPECT_EQ(gfx_desc_get(jobs[0], GFX_JOB_DEPENDENCY1), 1u);
    EXPECT_EQ(chain->completion_value, 41);
    EXPECT_EQ(chain->completion_count, 1u);
    ASSERT_NE(chain->completion_address, 0u);
    EXPECT_EQ(chain->completion_address % 4, 0u);
    // Read directly after recording: the word already holds the value the chain carries, at an
    // address the host can read.
    EXPECT_EQ(*reinterpret_cast<const uint32_t *>(chain->completion_address), 41u);
    EXPECT_EQ(cb.chains->current, nullptr) << "the next work starts a chain";

    // Without the word: usage 8, nothing written, and a chain of its own.
    gfx_resolve_parameters p = Params();
    p.no_completion_word = 1;
    ASSERT_EQ(Pass(p), 0u);
    chains = Chains();
    // Chains() returns everything recorded so far, so the first pass is still at index 0 and the
    // new one at index 1.
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[1]->stream_mask, 8u);
    // Without a completion word the chain carries -1 as its value and a count of 0, so 0 is not
    // the marker for none.
    EXPECT_EQ(chains[1]->completion_value, -1);
    EXPECT_EQ(chains[1]->completion_count, 0u);
    EXPECT_EQ(Jobs(chains[1]).size(), 1u);
}

TEST_F(ResolveTest, AWriteValueAddressAddsOneZeroWriteJob)
{
    uint64_t word = 0x1234;
    for (uint8_t mode : {0, 1}) {
        SCOPED_TRACE(int(mode));
        // The mode is given to init, so trying another one takes a new helper. The old one is
        // released before reset deletes it; TearDown releases the last.
        gfx_resolve_release(helper.get());
        helper.reset(new gfx_resolve_helper());
        gfx_resolve_init(helper.get(), device, mode);
        gfx_resolve_parameters p = Params();
        // The address of a local variable, which lives until both passes are recorded and checked.
        p.destination_view.write_value_address = reinterpret_cast<uint64_t>(&word);
        ASSERT_EQ(Pass(p), 0u);
        // The last chain is the one just recorded; the chain from the first mode is still in the
        // list on the second turn. The fragment job is expected before the write.
        const std::vector<uint8_t *> jobs = Jobs(Chains().back());
        ASSERT_EQ(jobs.size(), 2u);
        EXPECT_EQ(Kind(jobs[0]), GFX_JOB_FRAGMENT);
        EXPECT_EQ(Kind(jobs[1]), GFX_JOB_WRITE_VALUE);
    }
}

// The stages over one reservation, to read the written framebuffer.
class ResolveStageTest : public ResolveTest {
  protected:
    // Does by hand what Pass does through the operation table, up to the written framebuffer, so
    // that a test can look at the result. The order is fixed: prepare selects the programs and
    // sizes, the requirement is reserved, and the write fills it.
    void Write(const gfx_resolve_parameters &p, gfx_fbd_result *result)
    {
        // A failing ASSERT here returns from Write only; the calling test goes on with a result
        // that was never filled.
        ASSERT_EQ(Prepare(p), 0u);
        total = gfx_resolve_requirement(helper.get(), cb.chains);
        cursor = {};
        cursor.memory = &mem;
        cursor.context = &bc;
        ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &total), 0u);
        start = cursor.gpu;
        gfx_resolve_write(helper.get(), &cursor, &p, result);
        EXPECT_LE(cursor.gpu, start + total.gpu_size) << "within the reservation";
        // Both streams are committed at the cursor's final position, which may lie short of the
        // reserved end.
        gfx_cmd_stream_commit(&mem.gpu_stream, cursor.gpu);
        gfx_cmd_stream_commit(&mem.host_stream, cursor.host);
    }
    static uint32_t Mode(const gfx_fbd_result &r, uint32_t slot)
    {
        // Modes are packed three bits per slot from bit 0, so slot 2 is read from bits 6 to 8.
        return uint32_t(gfx_desc_get(reinterpret_cast<const uint8_t *>(r.descriptor), {0, uint8_t(3 * slot), 3}));
    }
    gfx_mem_requirements total = {};
    gfx_cmd_cursor cursor = {};
    uint8_t *start = nullptr;
};

TEST_F(ResolveStageTest, SlotsOfThePreloadTheCopyAndTheTileResolve)
{
    // Filled anew by each Write below, so the checks after a call refer to that pass only.
    gfx_fbd_result r;
    Write(Params(), &r);
    EXPECT_EQ(Mode(r, 0), 0u) << "nothing preloaded";
    EXPECT_EQ(Mode(r, 1), 1u);
    EXPECT_EQ(Mode(r, 2), 0u) << "the tiles average the samples";
    // The copy in slot 1 does not have the bit that the preload in slot 0 carries further down.
    EXPECT_EQ(gfx_internal_slot_descriptor(&r, 1)[1] & 0x8u, 0u);

    // A destination that has to be loaded takes slot 0 in addition to the copy's slot 1.
    Write(Preloaded(8), &r);
    EXPECT_EQ(Mode(r, 0), 1u);
    EXPECT_EQ(Mode(r, 1), 1u);
    EXPECT_NE(gfx_internal_slot_descriptor(&r, 0)[1] & 0x8u, 0u) << "slot 0 extends";

    // Needs a format with the tile resolve flag, since for kRgba8 slot 2 stayed empty above.
    const uint16_t tiled = TileResolvedFormat();
    ASSERT_NE(tiled, 0u);
    Write(Params(4, tiled), &r);
    const uint16_t formats[8] = {tiled};
    // The expected program is keyed by a list of eight formats with one in use, and by the
    // source's four samples.
    EXPECT_EQ(helper->tile_program, gfx_glsl_get_tile_resolve(device, formats, 1, Pattern(4)));
    EXPECT_EQ(helper->tile_blend.target_count, 1u);
    EXPECT_EQ(Mode(r, 2), 1u);
    // A mode alone would not show that slot 2 has something to run; its first descriptor word must
    // be nonzero too.
    EXPECT_NE(gfx_internal_slot_descriptor(&r, 2)[0], 0u) << "the draw is emitted";
}

// A view of `layers` layers (or, for a volume, slices) and `levels`
// levels whose planes name their layer and level; level k is size >> k.
struct ResolveView {
    gfx_image_desc image = {};
    std::vector<gfx_surface_desc> surfaces;
    std::vector<gfx_surface_desc *> pointers;
    // The view points at the image and the surface pointers inside this same object. A copied
    // ResolveView would still point into the original, so the tests construct it in place and pass
    // its view by address.
    gfx_image_view view = {};
    uint64_t base;

    ResolveView(uint16_t format, uint32_t size, uint32_t layers, uint32_t levels, uint8_t samples, uint64_t at,
                uint8_t kind = 0)
        : base(at)
    {
        image.format = format;
        image.samples = samples;
        image.kind = kind;
        image.width = image.height = size;
        const bool volume = kind == GFX_IMAGE_KIND_3D;
        // A volume has one surface per level and keeps its slices in the depth; other images have
        // one surface for each layer and level.
        const uint32_t count = (volume ? 1 : layers) * levels;
        surfaces.resize(count);
        for (uint32_t i = 0; i < count; i++) {
            // Levels run fastest within a layer: with two levels, surface 3 is layer 1, level 1.
            const uint32_t layer = i / levels, level = i % levels;
            surfaces[i] = {};
            surfaces[i].width = surfaces[i].height = size >> level;
            surfaces[i].depth = volume ? layers : 1;
            surfaces[i].samples = samples;
            surfaces[i].colour.planes[0].address = Address(layer, level);
            // Slices lie 0x100 apart. Up to eight of them stay below the stencil plane at 0x800,
            // and that stays below the next level at 0x1000, so an address names one subresource.
            surfaces[i].colour.planes[0].layer_stride = 0x100;
            surfaces[i].stencil.planes[0].address = Address(layer, level) + 0x800;
        }
        // Pointers are taken after the vector has its final size; resizing it later would leave
        // them dangling.
        for (gfx_surface_desc &d : surfaces)
            pointers.push_back(&d);
        view.format = format;
        view.image = &image;
        view.width = view.height = size;
        view.levels = levels;
        // A volume view has a single layer; its slices are chosen through first_layer and the
        // pass's layer. The aspect stays zero, which the tests use as the case of a view naming
        // none.
        view.range.layer_count = volume ? 1 : layers;
        view.surfaces = pointers.data();
        view.surface_count = count;
    }
    // For example, layer 1 and level 1 on base 0x100000 give 0x111000.
    uint64_t Address(uint32_t layer, uint32_t level) const { return base + 0x10000 * layer + 0x1000 * level; }
};

constexpr uint16_t kDepthStencil = GFX_FORMAT_D32S8;

TEST(ResolveParameterTest, AResolveLayerIsTheRegionAtItsLevelCutToBothSubresources)
{
    ResolveView source(kRgba8, 64, 2, 2, 4, 0x100000), destination(kRgba8, 64, 2, 2, 1, 0x200000);
    // Regions are given at level 0 and shifted down per level, then cut, then made inclusive. At
    // level 1, corners (4, 6) and (20, 30) become (2, 3) and (10, 15), stored as 2, 3, 9, 14. At
    // level 0, x 60 + 10 = 70 is cut to 64 and stored as 63; -4 + 10 = 6 is stored as 5. At level
    // 1, x 66 becomes 33, outside the 32 pixels.
    const struct {
        const char *what;
        int32_t x, y;
        uint32_t width, height, layer, level;
        // The return value and the status are separate: false with status 0 means an empty region
        // that is skipped, false with a failure status means the request was refused.
        bool recorded;
        uint32_t status;
        uint32_t rect[4];
        uint32_t size;
    } cases[] = {
        {"level 0", 4, 6, 16, 24, 0, 0, true, 0, {4, 6, 19, 29}, 64},
        {"layer 1", 4, 6, 16, 24, 1, 0, true, 0, {4, 6, 19, 29}, 64},
        {"level 1 halves both corners", 4, 6, 16, 24, 1, 1, true, 0, {2, 3, 9, 14}, 32},
        {"cut at the edge", 60, 50, 10, 20, 0, 0, true, 0, {60, 50, 63, 63}, 64},
        {"from a negative corner", -4, -2, 10, 6, 0, 0, true, 0, {0, 0, 5, 3}, 64},
        {"past the level", 66, 0, 8, 8, 0, 1, false, 0, {}, 0},
        {"no width", 4, 6, 0, 24, 0, 0, false, 0, {}, 0},
        {"before the surface", -20, 0, 10, 8, 0, 0, false, 0, {}, 0},
        {"a layer the view lacks", 0, 0, 8, 8, 2, 0, false, GFX_STATUS_FAILED, {}, 0},
        {"a level the view lacks", 0, 0, 8, 8, 0, 2, false, GFX_STATUS_FAILED, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const gfx_resolve_pass pass = {&source.view, &destination.view, c.layer, c.x, c.y, c.width, c.height, c.level};
        gfx_resolve_parameters p;
        // A value the function does not return, so the comparison fails if it leaves the status
        // unset on any path.
        uint32_t status = 99;
        ASSERT_EQ(gfx_resolve_pass_parameters(&pass, &p, &status), c.recorded);
        EXPECT_EQ(status, c.status);
        if (!c.recorded)
            continue;
        for (uint32_t k = 0; k < 4; k++) {
            EXPECT_EQ(p.source_rect[k], c.rect[k]) << k;
            EXPECT_EQ(p.destination_rect[k], c.rect[k]) << k;
        }
        // The size of the destination's level, not of the copied region: 64 >> 1 is 32 at level 1.
        EXPECT_EQ(p.destination_width, c.size);
        EXPECT_EQ(p.destination_height, c.size);
        EXPECT_EQ(p.destination_depth, 1u);
        EXPECT_EQ(p.source_surface.planes[0].address, source.Address(c.layer, c.level));
        EXPECT_EQ(p.destination_view.planes[0].address, destination.Address(c.layer, c.level));
        EXPECT_EQ(p.aspect, GFX_ASPECT_COLOUR) << "a view naming no aspect resolves colour";
        EXPECT_EQ(p.preload_aspect, GFX_ASPECT_COLOUR);
        EXPECT_EQ(p.sample_count, 4u) << "the source's";
        // Passes formed from views ask for no completion word, unlike the ones Params builds.
        EXPECT_EQ(p.no_completion_word, 1u);
        EXPECT_EQ(p.flip, 0u);
        EXPECT_EQ(p.source_format, kRgba8);
        EXPECT_EQ(p.destination_header.format, kRgba8);
        EXPECT_EQ(p.destination_header.layout, GFX_FBD_LINEAR);
        // Formed passes mark the destination preloadable, so that pixels outside the region can be
        // kept.
        EXPECT_EQ(p.destination_header.flags, GFX_VIEW_PRELOADABLE);
    }

    // A stencil view of a combined format reads and writes the stencil
    // planes as the stencil aspect's format; a volume's layer is a slice.
    ResolveView ds(kDepthStencil, 16, 1, 1, 4, 0x300000), volume(kRgba8, 16, 4, 1, 1, 0x400000, GFX_IMAGE_KIND_3D);
    // Only the source view names the aspect; the destination's is left at zero and still ends up
    // with the stencil format and plane.
    ds.view.range.aspect = GFX_ASPECT_STENCIL;
    ResolveView ds_out(kDepthStencil, 16, 1, 1, 1, 0x500000);
    const gfx_resolve_pass stencil = {&ds.view, &ds_out.view, 0, 0, 0, 16, 16, 0};
    gfx_resolve_parameters p;
    uint32_t status = 0;
    ASSERT_TRUE(gfx_resolve_pass_parameters(&stencil, &p, &status));
    EXPECT_EQ(p.aspect, GFX_ASPECT_STENCIL);
    EXPECT_EQ(p.source_format, GFX_FORMAT_S8_ASPECT);
    EXPECT_EQ(p.destination_header.format, GFX_FORMAT_S8_ASPECT);
    EXPECT_EQ(p.source_surface.planes[0].address, 0x300800u);
    EXPECT_EQ(p.destination_view.planes[0].address, 0x500800u);
    ResolveView flat(kRgba8, 16, 4, 1, 1, 0x600000);
    // The view begins at slice 1, so the pass's layer counts from there: layer 2 is slice 3, the
    // last of four.
    volume.view.range.first_layer = 1;
    gfx_resolve_pass slice = {&flat.view, &volume.view, 2, 0, 0, 16, 16, 0};
    ASSERT_TRUE(gfx_resolve_pass_parameters(&slice, &p, &status));
    EXPECT_EQ(p.destination_view.planes[0].address, 0x400000u + 3 * 0x100) << "slice 1 + 2";
    slice.layer = 3;
    EXPECT_FALSE(gfx_resolve_pass_parameters(&slice, &p, &status)) << "slice 4 of 4";
    EXPECT_EQ(status, GFX_STATUS_FAILED);
}

// A framebuffer blit pass as gfx_blit_region_passes forms it.
gfx_blit_pass BlitPass(std::initializer_list<int32_t> source, std::initializer_list<int32_t> destination,
                       uint8_t aspect = GFX_ASPECT_COLOUR)
{
    gfx_blit_pass pass = {};
    // Each list holds x0, y0, x1, y1 and must have four values; the length is not checked. Corners
    // may be in reverse order, which is how mirroring is expressed.
    const int32_t *s = source.begin(), *d = destination.begin();
    for (uint32_t axis = 0; axis < 2; axis++) {
        pass.source[0][axis] = s[axis];
        pass.source[1][axis] = s[2 + axis];
        pass.destination[0][axis] = d[axis];
        pass.destination[1][axis] = d[2 + axis];
    }
    // The far z corner is 1 and the near one 0, so the pass covers a single slice unless a test
    // overrides it.
    pass.source[1][2] = pass.destination[1][2] = 1;
    pass.aspect = aspect;
    pass.layer_count = 1;
    return pass;
}

TEST(ResolveParameterTest, AFramebufferBlitPassTakesItsCornersAndMirrors)
{
    ResolveView source(kRgba8, 64, 2, 1, 4, 0x100000), destination(kRgba8, 64, 2, 1, 1, 0x200000);
    // Corners are sorted into inclusive rectangles and a reversal becomes a flip: source x 16 to 0
    // gives 0..15 with the x flip. Unlike a resolve region, a corner outside its surface is
    // refused and not cut: x 50..66 does not fit into 64. An empty rectangle is skipped with
    // status 0.
    const struct {
        const char *what;
        gfx_blit_pass pass;
        bool recorded;
        uint32_t status;
        uint32_t source_rect[4], destination_rect[4];
        uint8_t flip;
    } cases[] = {
        {"in order", BlitPass({0, 2, 16, 8}, {4, 4, 20, 10}), true, 0, {0, 2, 15, 7}, {4, 4, 19, 9}, 0},
        {"mirrored along x",
         BlitPass({16, 2, 0, 8}, {4, 4, 20, 10}),
         true,
         0,
         {0, 2, 15, 7},
         {4, 4, 19, 9},
         GFX_RESOLVE_FLIP_X},
        {"mirrored along y",
         BlitPass({0, 8, 16, 2}, {0, 0, 16, 6}),
         true,
         0,
         {0, 2, 15, 7},
         {0, 0, 15, 5},
         GFX_RESOLVE_FLIP_Y},
        {"both",
         BlitPass({64, 64, 0, 0}, {0, 0, 64, 64}),
         true,
         0,
         {0, 0, 63, 63},
         {0, 0, 63, 63},
         GFX_RESOLVE_FLIP_X | GFX_RESOLVE_FLIP_Y},
        {"an empty destination", BlitPass({0, 0, 16, 8}, {4, 4, 4, 10}), false, 0, {}, {}, 0},
        {"an empty source", BlitPass({3, 0, 3, 8}, {4, 4, 8, 10}), false, 0, {}, {}, 0},
        {"a negative corner", BlitPass({-1, 0, 16, 8}, {0, 0, 17, 8}), false, GFX_STATUS_FAILED, {}, {}, 0},
        {"past the destination", BlitPass({0, 0, 16, 8}, {50, 0, 66, 8}), false, GFX_STATUS_FAILED, {}, {}, 0},
        {"past the source", BlitPass({60, 0, 65, 8}, {0, 0, 5, 8}), false, GFX_STATUS_FAILED, {}, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        gfx_resolve_parameters p;
        uint32_t status = 99;
        // The two numbers after the pass are the layer within the pass and the destination slice,
        // as the layered and volume cases below show.
        ASSERT_EQ(gfx_resolve_blit_parameters(&source.view, &destination.view, &c.pass, 0, 0, &p, &status), c.recorded);
        EXPECT_EQ(status, c.status);
        if (!c.recorded)
            continue;
        for (uint32_t k = 0; k < 4; k++) {
            EXPECT_EQ(p.source_rect[k], c.source_rect[k]) << k;
            EXPECT_EQ(p.destination_rect[k], c.destination_rect[k]) << k;
        }
        EXPECT_EQ(p.flip, c.flip);
        EXPECT_EQ(p.sample_count, 4u);
        EXPECT_EQ(p.destination_width, 64u);
    }

    // A mirrored copy of x 0..15 puts texel 16 at the first and third
    // corner.
    gfx_resolve_parameters p;
    uint32_t status = 0;
    const gfx_blit_pass mirrored = BlitPass({16, 0, 0, 8}, {0, 0, 16, 8});
    ASSERT_TRUE(gfx_resolve_blit_parameters(&source.view, &destination.view, &mirrored, 0, 0, &p, &status));
    float v[8];
    // Ties the two steps together: the flip found from the corners has to come out as swapped x
    // values in the copy's vertices, at indices 0, 4 and 2, 6.
    gfx_resolve_copy_vertices(&p, v);
    EXPECT_EQ(v[0], 16.0f);
    EXPECT_EQ(v[4], 16.0f);
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_EQ(v[6], 0.0f);

    // Layers count from the pass's first; a layer past the view fails.
    gfx_blit_pass layered = BlitPass({0, 0, 8, 8}, {0, 0, 8, 8});
    // Only the source starts at layer 1, so pass layer 0 reads source layer 1 and writes
    // destination layer 0. Pass layer 1 would read layer 2 of a source that has two, and is
    // refused.
    layered.source_layer = 1;
    ASSERT_TRUE(gfx_resolve_blit_parameters(&source.view, &destination.view, &layered, 0, 0, &p, &status));
    EXPECT_EQ(p.source_surface.planes[0].address, source.Address(1, 0));
    EXPECT_EQ(p.destination_view.planes[0].address, destination.Address(0, 0));
    EXPECT_FALSE(gfx_resolve_blit_parameters(&source.view, &destination.view, &layered, 1, 0, &p, &status));
    EXPECT_EQ(status, GFX_STATUS_FAILED);

    // The depth and stencil passes of a combined format take the aspects'
    // formats and planes.
    ResolveView ds(kDepthStencil, 16, 1, 1, 4, 0x300000), ds_out(kDepthStencil, 16, 1, 1, 1, 0x500000);
    gfx_blit_image_region region = {};
    region.aspect = GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL;
    const int32_t corners[2][3] = {{0, 0, 0}, {16, 16, 1}};
    memcpy(region.source, corners, sizeof corners);
    memcpy(region.destination, corners, sizeof corners);
    region.layer_count = 1;
    gfx_blit_pass passes[GFX_BLIT_MAX_PASSES];
    // One region naming two aspects splits into two passes.
    ASSERT_EQ(gfx_blit_region_passes(&region, kDepthStencil, kDepthStencil, 0, passes), 2u);
    // In the order the passes are formed, stencil before depth; the loop matches them by index.
    // The stencil plane lies 0x800 past the depth plane.
    const struct {
        uint8_t aspect;
        uint16_t format;
        uint64_t source, destination;
    } aspects[] = {{GFX_ASPECT_STENCIL, GFX_FORMAT_S8_ASPECT, 0x300800, 0x500800},
                   {GFX_ASPECT_DEPTH, GFX_FORMAT_D32_ASPECT, 0x300000, 0x500000}};
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(gfx_resolve_blit_parameters(&ds.view, &ds_out.view, &passes[i], 0, 0, &p, &status));
        EXPECT_EQ(p.aspect, aspects[i].aspect);
        EXPECT_EQ(p.source_format, aspects[i].format);
        EXPECT_EQ(p.destination_header.format, aspects[i].format);
        EXPECT_EQ(p.source_surface.planes[0].address, aspects[i].source);
        EXPECT_EQ(p.destination_view.planes[0].address, aspects[i].destination);
    }

    // Into a volume each slice is a pass; a volume source meets it
    // unscaled, from its far end when mirrored along z.
    ResolveView vin(kRgba8, 16, 8, 1, 1, 0x600000, GFX_IMAGE_KIND_3D),
        vout(kRgba8, 16, 8, 1, 1, 0x700000, GFX_IMAGE_KIND_3D);
    gfx_blit_pass deep = BlitPass({0, 0, 16, 16}, {0, 0, 16, 16});
    // The source runs backwards from 6 to 2 while the destination runs from 1 to 5, four slices
    // each, so depth is not scaled.
    deep.source[0][2] = 6;
    deep.source[1][2] = 2;
    deep.destination[0][2] = 1;
    deep.destination[1][2] = 5;
    // Destination slice 3 is two slices into the range. Counted back from the far end that is
    // source slice 3; without the mirroring it would be 2 + 2 = 4.
    ASSERT_TRUE(gfx_resolve_blit_parameters(&vin.view, &vout.view, &deep, 0, 3, &p, &status));
    EXPECT_EQ(p.destination_view.planes[0].address, 0x700000u + 3 * 0x100);
    EXPECT_EQ(p.source_surface.planes[0].address, 0x600000u + 3 * 0x100) << "slice 6 - 1 - (3 - 1)";
    // Slices before or past either volume are refused.
    deep.destination[1][2] = 9;
    // With the destination range now ending at 9, slice 8 lies inside the pass but past the
    // volume's eight slices, so the volume's own depth has to refuse it.
    for (int32_t slice : {-1, 8}) {
        SCOPED_TRACE(slice);
        // Cleared before the call, so the failure seen afterwards is not the one left by the
        // previous turn.
        status = 0;
        EXPECT_FALSE(gfx_resolve_blit_parameters(&vin.view, &vout.view, &deep, 0, slice, &p, &status));
        EXPECT_EQ(status, GFX_STATUS_FAILED);
    }
    // Destination slice 1 is the first of the range, so the mirrored source slice is 9 - 1 - 0 =
    // 8, one past the last slice, while the destination itself is in range.
    deep.source[0][2] = 9;
    deep.source[1][2] = 0;
    status = 0;
    EXPECT_FALSE(gfx_resolve_blit_parameters(&vin.view, &vout.view, &deep, 0, 1, &p, &status)) << "source slice 8";
    EXPECT_EQ(status, GFX_STATUS_FAILED);
}

// The command buffer's resolves and framebuffer blits record the helper's
// passes: one fragment job each, at the source's sample count, into the
// destination subresource.
class ResolveCommandTest : public ResolveTest {
  protected:
    struct Job {
        uint64_t target;
        uint32_t pattern;
        // Minimum x and y, then maximum x and y, inclusive and in tiles of 16 pixels: pixels
        // 40..79 are tiles 2 to 4.
        uint32_t tiles[4];
    };
    // Decodes the fragment jobs of all chains in recording order. The list covers the whole test
    // so far, so later checks compare growing totals.
    std::vector<Job> FragmentJobs()
    {
        std::vector<Job> out;
        for (gfx_job_chain *chain : Chains()) {
            for (uint8_t *job : Jobs(chain)) {
                if (Kind(job) != GFX_JOB_FRAGMENT)
                    continue;
                const uint64_t tagged = gfx_desc_get(job, GFX_FRAGMENT_FRAMEBUFFER);
                // The low six bits of the job's framebuffer address hold flags; clearing them
                // gives the 64-byte aligned descriptor.
                const uint8_t *fbd = reinterpret_cast<const uint8_t *>(tagged & ~uint64_t(63));
                // The render target block starts at byte 128, or 64 bytes later when flag value 2
                // in the tagged address is set. The target address is then read 32 bytes into that
                // block.
                const uint32_t rt = 128 + ((tagged & 2) != 0 ? 64 : 0);
                out.push_back(
                    {Get(fbd + rt, 32, 8),
                     uint32_t(gfx_desc_get(fbd, {44, 3, 3})),
                     {uint32_t(gfx_desc_get(job, GFX_FRAGMENT_MIN_X)), uint32_t(gfx_desc_get(job, GFX_FRAGMENT_MIN_Y)),
                      uint32_t(gfx_desc_get(job, GFX_FRAGMENT_MAX_X)),
                      uint32_t(gfx_desc_get(job, GFX_FRAGMENT_MAX_Y))}});
            }
        }
        return out;
    }
};

TEST_F(ResolveCommandTest, ResolvesRecordEveryLevelAndLayer)
{
    ResolveView source(kRgba8, 128, 2, 2, 4, 0x100000), destination(kRgba8, 128, 2, 2, 1, 0x200000);
    // A helper that cannot be allocated: 2 and nothing recorded.
    counts.fail_at = counts.calls;
    // The fixture's allocation counter was just set to fail at the next call, so the first
    // allocation of this resolve is refused.
    EXPECT_EQ(gfx_cmd_resolve_image(&cb, &source.view, &destination.view, 40, 20, 40, 32), 2u);
    // Turns the forced failure off again; the same resolve then has to succeed in full.
    counts.fail_at = -1;
    EXPECT_TRUE(Chains().empty());
    ASSERT_EQ(gfx_cmd_resolve_image(&cb, &source.view, &destination.view, 40, 20, 40, 32), 0u);
    const std::vector<Job> jobs = FragmentJobs();
    // All layers of a level come before the next level. At level 1 the region halves to x 20..39
    // and y 10..25, which are tiles 1 to 2 and 0 to 1.
    const struct {
        uint32_t layer, level;
        uint32_t tiles[4];
    } want[] = {
        {0, 0, {2, 1, 4, 3}}, // 40..79 x 20..51
        {1, 0, {2, 1, 4, 3}},
        {0, 1, {1, 0, 2, 1}}, // 20..39 x 10..25
        {1, 1, {1, 0, 2, 1}},
    };
    ASSERT_EQ(jobs.size(), 4u);
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(jobs[i].target, destination.Address(want[i].layer, want[i].level));
        EXPECT_EQ(jobs[i].pattern, Pattern(4)) << "the framebuffer holds every source sample";
        for (uint32_t k = 0; k < 4; k++)
            EXPECT_EQ(jobs[i].tiles[k], want[i].tiles[k]) << k;
    }
    EXPECT_EQ(Chains().size(), 4u) << "each pass leaves no current chain";
    EXPECT_EQ(cb.chains->current, nullptr);

    // A destination of fewer levels resolves only those; a view lacking a
    // layer stops at it with 3, the passes before it kept.
    ResolveView one(kRgba8, 128, 2, 1, 1, 0x300000);
    ASSERT_EQ(gfx_cmd_resolve_image(&cb, &source.view, &one.view, 0, 0, 16, 16), 0u);
    // Two layers at the one shared level add two jobs to the four from before.
    EXPECT_EQ(FragmentJobs().size(), 6u);
    // The layer count still says two while only one surface remains, so layer 0 is recorded and
    // layer 1 is found missing: one more job, then the failure.
    one.view.surface_count = 1;
    EXPECT_EQ(gfx_cmd_resolve_image(&cb, &source.view, &one.view, 0, 0, 16, 16), GFX_STATUS_FAILED);
    EXPECT_EQ(FragmentJobs().size(), 7u);

    // A program that cannot be had stops the resolve with 2.
    compiler->status = 3;
    // The earlier resolves used 4 samples, so 8 samples need a program not yet compiled, and the
    // refusing compiler is reached. The failure comes before recording, so the job count stays at
    // seven.
    ResolveView eight(kRgba8, 128, 1, 1, 8, 0x400000);
    EXPECT_EQ(gfx_cmd_resolve_image(&cb, &eight.view, &one.view, 0, 0, 16, 16), 2u);
    EXPECT_EQ(FragmentJobs().size(), 7u);
}

TEST_F(ResolveCommandTest, FramebufferBlitsAreResolvePassesOfTheSourcesSampleCount)
{
    // The destination has three layers because the region starts at its layer 1 and copies two,
    // writing layers 1 and 2 from source layers 0 and 1.
    ResolveView source(kRgba8, 64, 2, 1, 4, 0x100000), destination(kRgba8, 64, 3, 1, 1, 0x200000);
    gfx_blit_image_region region = {};
    region.aspect = GFX_ASPECT_COLOUR;
    region.layer_count = 2;
    region.destination_layer = 1;
    // Reversed destination x: the pass mirrors.
    const int32_t s[2][3] = {{0, 0, 0}, {32, 48, 1}}, d[2][3] = {{48, 16, 0}, {16, 64, 1}};
    memcpy(region.source, s, sizeof s);
    memcpy(region.destination, d, sizeof d);
    ASSERT_EQ(gfx_cmd_blit_framebuffer(&cb, &source.image, &destination.image, &source.view, &destination.view, 1,
                                       &region, 1),
              0u);
    std::vector<Job> jobs = FragmentJobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        // Destination layers are offset by the region's first one: job 0 writes layer 1 and job 1
        // layer 2.
        EXPECT_EQ(jobs[i].target, destination.Address(1 + i, 0));
        EXPECT_EQ(jobs[i].pattern, Pattern(4));
        // The reversed destination x, 48 to 16, is sorted before it becomes tiles: 16 / 16 = 1 and
        // 47 / 16 = 2.
        const uint32_t tiles[4] = {1, 1, 2, 3}; // 16..47 x 16..63
        for (uint32_t k = 0; k < 4; k++)
            EXPECT_EQ(jobs[i].tiles[k], tiles[k]) << k;
    }

    // A combined format's both aspects are two passes; without views, or
    // past the destination, nothing is recorded and 3 returned.
    ResolveView ds(kDepthStencil, 64, 1, 1, 4, 0x300000), ds_out(kDepthStencil, 64, 1, 1, 1, 0x400000);
    // Clears the layer offset and count left by the first blit, as these images have a single
    // layer.
    region = {};
    region.aspect = GFX_ASPECT_DEPTH | GFX_ASPECT_STENCIL;
    const int32_t whole[2][3] = {{0, 0, 0}, {64, 64, 1}};
    memcpy(region.source, whole, sizeof whole);
    memcpy(region.destination, whole, sizeof whole);
    ASSERT_EQ(gfx_cmd_blit_framebuffer(&cb, &ds.image, &ds_out.image, &ds.view, &ds_out.view, 1, &region, 0), 0u);
    // Two jobs from the colour blit and one for each aspect of this one.
    EXPECT_EQ(FragmentJobs().size(), 4u);
    EXPECT_EQ(gfx_cmd_blit_framebuffer(&cb, &ds.image, &ds_out.image, nullptr, nullptr, 1, &region, 0),
              GFX_STATUS_FAILED);
    // One pixel beyond the 64-wide destination, enough for the region to be refused and not cut.
    region.destination[1][0] = 65;
    EXPECT_EQ(gfx_cmd_blit_framebuffer(&cb, &ds.image, &ds_out.image, &ds.view, &ds_out.view, 1, &region, 0),
              GFX_STATUS_FAILED);
    // Neither refused blit left a job behind, so the total is still that of the successful ones.
    EXPECT_EQ(FragmentJobs().size(), 4u);
}

} // namespace
