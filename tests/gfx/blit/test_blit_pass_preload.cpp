// The preload draws of a render pass, through the pass itself: a
// description built by hand, a pass begun on a command buffer, and what
// its views' framebuffer descriptors and pre-frame slots hold afterwards.

#include <gtest/gtest.h>

#include <string.h>

#include <deque>
#include <memory>
#include <vector>

#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "tests/gfx/blit/blit_fixture.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

// The raw format numbers that the tests pass on to their attachments and views. Only kD24X8S8 has
// a stencil part here: a kDepth24 attachment whose stencil operation loads still preloads depth
// alone.
constexpr uint16_t kRgba8 = 26, kDepth24 = 152, kD24X8S8 = 157;

// A test fills desc through Colour and Depth, calls Begin, then reads the results. Framebuffer,
// Mode and Slot look at the command buffer's draw state, so they need a successful Begin; Record
// needs only a built description.
class PassPreloadTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        gfx_builtin_set_layouts_init();
        gfx_test::Binaries::Stage s;
        s.bins.push_back(bins.Bin(0, 0x5a));
        // A deque does not move its elements when another is appended, so the reference given to
        // Write stays good when a test adds a second stage.
        fragment = bins.Write(4, stages.emplace_back(s));
        compiler = std::make_unique<blit_test::Compiler>(fragment);
        generator = std::make_unique<blit_test::Generator>();
        // Room for four attachments: Depth takes index 3, which leaves 0 to 2 for colour.
        ASSERT_EQ(gfx_attachment_table_init(&table, 4, &counts.record), 0u);
    }

    void TearDown() override
    {
        // Taken down in the reverse order of SetUp, with the base last, because the table was set
        // up with the base's counts.record.
        gfx_attachment_table_release(&table);
        generator.reset();
        compiler.reset();
        GfxCmdTest::TearDown();
    }

    // Describes a colour attachment and puts its view in the table. The same index has to go to
    // both, since that number is all that ties the record to the view.
    void Colour(uint32_t index, uint32_t load, TestView *view)
    {
        gfx_attachment_record a = Attachment(kRgba8, int32_t(index), load);
        gfx_render_pass_desc_add_color(&desc, &a);
        gfx_attachment_table_set_view(&table, index, &view->view);
    }

    void Depth(uint16_t format, uint32_t depth_ops, uint32_t stencil_ops, TestView *view)
    {
        gfx_attachment_record d = Attachment(format, 3, depth_ops);
        // Attachment takes a single load word, which serves depth; the stencil operations are
        // written into the second word afterwards.
        d.load[1] = stencil_ops;
        gfx_render_pass_desc_set_depth(&desc, &d);
        gfx_attachment_table_set_view(&table, 3, &view->view);
    }

    // Builds the description and begins a pass over the whole 64 by 32 target. Returns the first
    // status that is not zero, or 0 when both steps succeed.
    uint32_t Begin(uint32_t layers = 1)
    {
        const uint32_t status = gfx_render_pass_desc_build(&desc, 0);
        // A description that failed to build must not reach the begin call, which works from its
        // records.
        if (status != 0)
            return status;
        // The far corner is inclusive: 63 and 31 are the last column and row. A test that wants a
        // partial area sets desc.partial_area and leaves this rectangle alone.
        const gfx_rect area = {0, 0, 63, 31};
        gfx_clear_values clear = {};
        clear.colour[0][0] = 0x11223344u;
        return gfx_cmd_begin_render_pass(&cb, &desc, &table, 64, 32, layers, 0, &area, &clear, 0, nullptr, nullptr, 0);
    }

    // A generator that has seen none of the programs (the cache still
    // holds those it generated).
    void NewGenerator()
    {
        // The old generator goes first; a plain assignment would construct the new one while the
        // old one still lives.
        generator.reset();
        generator = std::make_unique<blit_test::Generator>();
    }

    const uint8_t *Framebuffer(uint32_t view) const { return cb.draw_state.pass.framebuffer[view]; }
    // The mode of one pre-frame slot, from three-bit fields packed side by side: slot 0 (depth and
    // stencil) starts at bit 0, slot 1 (colour) at bit 3.
    uint32_t Mode(uint32_t view, uint32_t slot) const
    {
        return uint32_t(gfx_desc_get(Framebuffer(view), {0, uint8_t(3 * slot), 3}));
    }
    // Follows the slots' address in the framebuffer descriptor; slot 1 begins 128 bytes in. The
    // GPU address is used directly as a host pointer, which works only while the fixture's memory
    // has the same address on both sides.
    const uint8_t *Slot(uint32_t view, uint32_t slot) const
    {
        const uint64_t pre_frame = gfx_desc_get(Framebuffer(view), {24, 0, 64});
        return reinterpret_cast<const uint8_t *>(pre_frame) + 128 * slot;
    }
    // The preload state made when the description was built. The index counts records, not views:
    // view_records says which record a view uses.
    const gfx_preload_state &Record(uint32_t index) const
    {
        return gfx_view_framebuffer_get(desc.begin[0].framebuffers[index])->preload;
    }
    gfx_test::Binaries bins;
    std::deque<gfx_test::Binaries::Stage> stages;
    std::vector<uint8_t> fragment;
    std::unique_ptr<blit_test::Compiler> compiler;
    std::unique_ptr<blit_test::Generator> generator;
    gfx_attachment_table table = {};
};

TEST_F(PassPreloadTest, ColourPreloadFollowsTheLoadAndThePartialArea)
{
    // One load operation with a whole or partial render area, and the colour slot's mode and
    // uniform size that should follow from them.
    struct Case {
        uint32_t load;
        uint8_t partial;
        uint32_t mode;
        uint32_t uniform_bytes;
    } cases[] = {
        {GFX_LOAD_LOAD, 0, 1, 0},    // earlier contents kept
        {GFX_LOAD_CLEAR, 0, 0, 0},   // a whole clear needs no preload
        {GFX_LOAD_CLEAR, 1, 1, 144}, // cleared inside, kept outside
        {GFX_LOAD_DONT_CARE, 0, 0, 0}, {GFX_LOAD_DONT_CARE, 1, 1, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.load << " partial " << int(k.partial));
        gfx_render_pass_desc_reset(&desc);
        NewGenerator();
        TestView view(kRgba8, 64, 32, 1);
        Colour(0, k.load, &view);
        // Must be set before Begin, because the build inside it already chooses the preload
        // programs.
        desc.partial_area = k.partial;
        ASSERT_EQ(Begin(), 0u);
        const gfx_preload_state &s = Record(0);
        const gfx_view_framebuffer_head *head = gfx_view_framebuffer_get(desc.begin[0].framebuffers[0]);
        EXPECT_EQ(Mode(0, 1), k.mode);
        EXPECT_EQ(Mode(0, 0), 0u) << "no depth/stencil draw";
        // One bit per colour attachment, so attachment 0 alone gives 1.
        EXPECT_EQ(s.colour_mask, k.mode != 0 ? 1u : 0u);
        EXPECT_EQ(s.colour_program != nullptr, k.mode != 0);
        if (k.mode == 0) {
            EXPECT_EQ(head->per_view.gpu_size, 0u) << "nothing to preload needs no memory";
            EXPECT_EQ(Slot(0, 1)[0], 0u) << "no draw written";
            continue;
        }
        // Only the partial clear carries uniforms, as its draw has to supply the clear colour: it
        // gives 144 bytes and clear[0] = 1. The partial don't-care case draws too, with 0 bytes.
        EXPECT_EQ(s.colour_pipeline.uniform_bytes, k.uniform_bytes);
        EXPECT_EQ(s.clear[0], k.uniform_bytes != 0 ? 1u : 0u);
        EXPECT_NE(head->per_view.gpu_size, 0u) << "the pass reserves the draw";
        EXPECT_NE(Slot(0, 1)[0] & 0x2u, 0u) << "the draw was emitted";
        EXPECT_NE(Slot(0, 1)[1] & 0x8u, 0u) << "marked as a preload";
        EXPECT_EQ(Slot(0, 0)[0], 0u);
    }
}

TEST_F(PassPreloadTest, DepthAndStencilPreloadWhenTheirOperationsLoad)
{
    // Depth and stencil are decided separately: the flags name the parts that load, kind the
    // program for that combination, and textures how many of the parts it reads.
    struct Case {
        uint16_t format;
        uint32_t depth_ops, stencil_ops;
        uint32_t flags;
        gfx_internal_glsl_kind kind;
        uint8_t textures;
    } cases[] = {
        {kDepth24, GFX_LOAD_LOAD, GFX_LOAD_LOAD, GFX_PRELOAD_DEPTH, GFX_GLSL_DEPTH_LOAD, 1},
        {kD24X8S8, GFX_LOAD_LOAD, GFX_LOAD_LOAD, GFX_PRELOAD_DEPTH | GFX_PRELOAD_STENCIL, GFX_GLSL_DEPTH_STENCIL_LOAD,
         2},
        {kD24X8S8, GFX_LOAD_LOAD, GFX_LOAD_CLEAR, GFX_PRELOAD_DEPTH, GFX_GLSL_DEPTH_LOAD, 1},
        {kD24X8S8, GFX_LOAD_CLEAR, GFX_LOAD_LOAD, GFX_PRELOAD_STENCIL, GFX_GLSL_STENCIL_LOAD, 1},
        {kD24X8S8, GFX_LOAD_CLEAR, GFX_LOAD_CLEAR, 0, GFX_GLSL_DEPTH_LOAD, 0}, // no draw
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.format << std::hex << " " << k.depth_ops << "/" << k.stencil_ops);
        gfx_render_pass_desc_reset(&desc);
        NewGenerator();
        TestView colour(kRgba8, 64, 32, 1), depth(k.format, 64, 32, 1);
        // A whole clear needs no colour preload, so whatever is drawn here comes from depth and
        // stencil.
        Colour(0, GFX_LOAD_CLEAR, &colour);
        Depth(k.format, k.depth_ops, k.stencil_ops, &depth);
        ASSERT_EQ(Begin(), 0u);
        const gfx_preload_state &s = Record(0);
        EXPECT_EQ(s.flags & (GFX_PRELOAD_DEPTH | GFX_PRELOAD_STENCIL), k.flags);
        // A depth or stencil preload uses mode 3, where the colour slot uses mode 1.
        EXPECT_EQ(Mode(0, 0), k.flags != 0 ? 3u : 0u);
        EXPECT_EQ(Mode(0, 1), 0u) << "the cleared colour is not preloaded";
        if (k.flags != 0) {
            // Asked again, the cache gives the program the pass took.
            const gfx_program_variant *expected =
                k.kind == GFX_GLSL_DEPTH_LOAD     ? gfx_glsl_get_depth_load(bc.device, 0, 1, 0)
                : k.kind == GFX_GLSL_STENCIL_LOAD ? gfx_glsl_get_stencil_load(bc.device, 0, 1, 0)
                                                  : gfx_glsl_get_depth_stencil_load(bc.device, k.format, 0, 1, 0, 0);
            // Without this check, two null pointers would compare equal below and hide a missing
            // program.
            EXPECT_NE(expected, nullptr);
            EXPECT_EQ(s.depth_stencil_program, expected);
            EXPECT_EQ(s.depth_stencil_textures, k.textures);
            EXPECT_NE(Slot(0, 0)[0] & 0x2u, 0u);
            EXPECT_NE(Slot(0, 0)[1] & 0x8u, 0u);
        } else {
            EXPECT_EQ(s.depth_stencil_program, nullptr);
            EXPECT_EQ(Slot(0, 0)[0], 0u);
        }
    }
}

TEST_F(PassPreloadTest, EachViewPreloadsWhatItLoads)
{
    TestView colour(kRgba8, 64, 32, 2), depth(kDepth24, 64, 32, 2);
    desc.view_mask = 0x3;
    // View 0 loads colour and clears depth; view 1 clears colour before
    // loading it and loads depth.
    Colour(0, 0x88888864u, &colour);
    // Each view has four bits of a load word, view 0 the lowest. The depth word ends in 0x42, so
    // view 0 has 2 (clear) and view 1 has 4 (load); the colour word's 0x64 gives them 4 and 6
    // (clear, then load).
    Depth(kDepth24, 0x88888842u, 0x88888842u, &depth);
    ASSERT_EQ(Begin(), 0u);
    ASSERT_EQ(cb.draw_state.pass.view_count, 2u);
    EXPECT_EQ(desc.begin[0].view_records[0], 0u);
    EXPECT_EQ(desc.begin[0].view_records[1], 1u) << "the record forcing the depth preload";
    EXPECT_EQ(Mode(0, 1), 1u);
    EXPECT_EQ(Mode(0, 0), 0u);
    EXPECT_EQ(Mode(1, 1), 0u) << "a clear-and-load group is left out of the view's colour preload";
    EXPECT_EQ(Mode(1, 0), 3u);
    // Records 0 and 1 are the ones that view_records gave to views 0 and 1 above.
    EXPECT_EQ(Record(0).flags & GFX_PRELOAD_DEPTH, 0u);
    EXPECT_NE(Record(1).flags & GFX_PRELOAD_DEPTH, 0u);
}

TEST_F(PassPreloadTest, TheCreateRecordGivesCandidatesResolvedBytesAndPerViewGroups)
{
    // With a view mask, the groups of the masked views are packed together from the low end. For
    // mask 0x5, 0x88888684 has 4 for view 0 and 6 for view 2, which gives 0x64. For mask 0x6,
    // views 1 and 2 have C and 4, which gives 0x4C.
    struct Case {
        uint8_t samples;
        uint8_t view_mask;
        uint32_t load;
        uint32_t state;   // the attachment's groups, by view of the mask
        uint8_t resolved; // what it loads is single-sampled
        uint8_t pipeline_samples;
    } cases[] = {
        {1, 0, GFX_LOAD_LOAD, GFX_LOAD_LOAD, 1, 1},
        {4, 0, GFX_LOAD_LOAD, GFX_LOAD_LOAD, 0, 4},
        {1, 0x5, 0x88888684u, 0x64u, 1, 1}, // views 0 and 2; a clear-and-load group stays whole
        {4, 0x6, 0x888884C4u, 0x4Cu, 0, 4},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.samples) << " samples, mask " << int(k.view_mask));
        gfx_render_pass_desc_reset(&desc);
        TestView view(kRgba8, 64, 32, 3);
        desc.view_mask = k.view_mask;
        gfx_attachment_record a = Attachment(kRgba8, 0, k.load, k.samples);
        gfx_render_pass_desc_add_color(&desc, &a);
        gfx_render_pass_desc_add_empty_color(&desc); // takes no part, never a candidate
        // With a partial area even a don't-care attachment is preloaded, so the mask of 1 shows
        // that the empty attachment is left out in that case as well.
        desc.partial_area = 1;
        ASSERT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u);
        const gfx_preload_state &s = Record(0);
        EXPECT_EQ(s.colour_states[0], k.state);
        EXPECT_EQ(s.colour_mask, 1u) << "the attachment outside the pass is not preloaded";
        EXPECT_EQ(s.colour_resolved, k.resolved);
        EXPECT_EQ(s.colour_pipeline.sample_count, k.pipeline_samples);
    }
}

TEST_F(PassPreloadTest, TheTargetIsTheBeginRecordsAttachments)
{
    TestView colour(kRgba8, 64, 32, 3), depth(kD24X8S8, 64, 32, 3);
    desc.view_mask = 0x5;
    Colour(0, GFX_LOAD_LOAD, &colour);
    Depth(kD24X8S8, GFX_LOAD_LOAD, GFX_LOAD_LOAD, &depth);
    gfx_pass_begin_record record;
    // Fields that the test does not set are zero when the build reads the record.
    memset(&record, 0, sizeof record);
    record.width = 64;
    record.height = 32;
    record.layers = 1;
    // Attachment 2 is not part of the pass, yet its clear colour must arrive at the same place in
    // the target.
    record.clear.colour[2][1] = 0xABCDu;
    record.clear.depth = 0.5f;
    record.clear.stencil = 7;
    gfx_attachment_surface *shared = nullptr;
    ASSERT_EQ(gfx_pass_begin_record_build(&record, &desc, &table, &counts.record, &shared), 0u);
    gfx_pass_views views = {};
    // Differs from the full 64 by 32 size, so a target that took its area from the record would be
    // noticed.
    const uint32_t area[4] = {1, 2, 30, 20};
    memcpy(views.area, area, sizeof area);

    gfx_preload_target target;
    gfx_blit_preload_target(&target, &record, &views);
    EXPECT_EQ(target.width, 64u);
    EXPECT_EQ(target.height, 32u);
    EXPECT_EQ(memcmp(target.area, area, sizeof area), 0);
    EXPECT_EQ(target.view_mask, 0x5u);
    ASSERT_NE(target.colour[0].planes, nullptr);
    EXPECT_EQ(target.colour[0].planes[0][0].address, 0x100000u);
    // Planes are indexed by position in the mask 0x5, so index 1 is layer 2: 0x100000 plus two
    // layers of 0x100000.
    EXPECT_EQ(target.colour[0].planes[1][0].address, 0x300000u) << "the second view is layer 2";
    // The word packs two halves, the format in the low 16 bits and the layout in the high 16.
    EXPECT_EQ(target.colour[0].descriptor_word & 0xFFFFu, kRgba8);
    EXPECT_EQ(target.colour[0].descriptor_word >> 16, record.entries[0].layout);
    EXPECT_EQ(target.colour[1].planes, nullptr) << "no attachment";
    ASSERT_NE(target.stencil.planes, nullptr);
    EXPECT_EQ(target.depth.planes[1][0].address, 0x300000u);
    EXPECT_EQ(target.stencil.planes[1][0].address, 0x308000u) << "the stencil planes";
    EXPECT_EQ(target.clear_colours[2][1], 0xABCDu);
    // The clear depth travels as raw float bits; 0.5f is 0x3F000000.
    EXPECT_EQ(target.depth_clear, 0x3F000000u) << "the depth value's bits";
    EXPECT_EQ(target.stencil_clear, 7u);
    // The build may leave this null; when it does not, the caller frees it with the allocator it
    // passed in.
    if (shared != nullptr)
        gfx_host_free(&counts.record, shared);
}

TEST_F(PassPreloadTest, ThePassStorageCoversThePreloadPrograms)
{
    // Programs that need 256 bytes of storage per thread.
    gfx_test::Binaries::Stage stage;
    stage.bins.push_back(bins.Bin(0, 0x5b, 256));
    compiler.reset();
    compiler = std::make_unique<blit_test::Compiler>(bins.Write(4, stages.emplace_back(stage)));
    for (const uint32_t load : {GFX_LOAD_LOAD, GFX_LOAD_CLEAR}) {
        SCOPED_TRACE(testing::Message() << std::hex << load);
        gfx_render_pass_desc_reset(&desc);
        TestView view(kRgba8, 64, 32, 1);
        Colour(0, load, &view);
        ASSERT_EQ(Begin(), 0u);
        // The clear runs second on the same command buffer, so its 0 also shows that the loading
        // pass's maximum is not carried over.
        const uint32_t expected = load == GFX_LOAD_LOAD ? Record(0).tls_max : 0u;
        EXPECT_EQ(cb.draw_state.pass.max_tls, expected);
        if (load == GFX_LOAD_LOAD) {
            EXPECT_GE(expected, 256u);
        }
        // The pass is ended so that the next round does not begin one inside another.
        ASSERT_EQ(gfx_cmd_end_render_pass(&cb, &table, 64, 32, 1, nullptr, 0, nullptr, nullptr, 0, 0), 0u);
    }
}

TEST_F(PassPreloadTest, AProgramThatCannotBeHadFailsTheBuild)
{
    TestView view(kRgba8, 64, 32, 1);
    Colour(0, GFX_LOAD_LOAD, &view);
    // A status other than zero makes the stand-alone compile fail, so the build finds no program
    // and leaves built at 0.
    compiler->status = 3;
    EXPECT_EQ(gfx_render_pass_desc_build(&desc, 0), GFX_INTERNAL_STATUS_NO_PROGRAM);
    EXPECT_EQ(desc.built, 0u);
    compiler->status = 0;
    EXPECT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u) << "a second build over the first record";
    EXPECT_EQ(desc.built, 1u);
    EXPECT_NE(Record(0).colour_program, nullptr);
    EXPECT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u) << "and a third over a built one";

    // Released records are left zero, so that a reset or a second release
    // finds nothing to release.
    gfx_render_pass_desc_release(&desc);
    const uint8_t *record = desc.begin[0].framebuffers[0];
    uint32_t nonzero = 0;
    // Counts over the entire record, so a stale pointer left outside the preload state would show
    // as well.
    for (uint32_t i = 0; i < GFX_VIEW_FRAMEBUFFER_RECORD_SIZE; i++)
        nonzero += record[i] != 0 ? 1 : 0;
    EXPECT_EQ(nonzero, 0u);
    gfx_render_pass_desc_reset(&desc);
    gfx_render_pass_desc_release(&desc);
}

} // namespace
