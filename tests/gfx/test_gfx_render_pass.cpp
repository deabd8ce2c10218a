// Render pass descriptions, the begin record of a pass, subpass attachment
// set-up and the jobs a pass begins and ends with, read back from the
// chains and job bytes a command buffer recorded.

#include <string.h>

#include <vector>

#include "gfx/blit/vexa_blit_image.h"
#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_image_view.h"
#include "gfx/draw/vexa_gfx_set_layout.h"
#include "surfaces/vexa_cobj_clear.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gfx/blit/blit_fixture.h"
#include "tests/gfx/gfx_cmd_fixture.h"
#include "tests/gfx/gfx_counting_allocator.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

// Logs the variant code of each call and fails the one numbered 1. Calls are counted from zero, so
// the first record succeeds and the second reports GPU memory exhaustion; a caller that stops at
// the failure leaves exactly two codes in the log.
uint32_t RecordingHook(uint32_t call, uint32_t code, void *data)
{
    auto *log = static_cast<std::vector<uint32_t> *>(data);
    log->push_back(code);
    return call == 1 ? GFX_STATUS_OUT_OF_GPU_MEMORY : 0;
}

// Logs the code like RecordingHook but lets each call go ahead, so the log lists the records a
// set-up asked for, in order.
uint32_t CodeLog(uint32_t, uint32_t code, void *data)
{
    static_cast<std::vector<uint32_t> *>(data)->push_back(code);
    return 0;
}

// Adds a four-slot attachment table to the command buffer fixture. The tests fill desc, build it,
// and then call Begin and End, which resolve the view indices of the attachments through this
// table.
class GfxRenderPassTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        ASSERT_EQ(gfx_attachment_table_init(&table, 4, &counts.record), 0u);
    }

    // The hook may still hold the address of a vector local to the test that has just ended, so it
    // is cleared first. The table goes before the base fixture is torn down because it was created
    // with the allocator record of the base's counts.
    void TearDown() override
    {
        gfxp_blit_set_view_framebuffer_hook(nullptr, nullptr);
        gfx_attachment_table_release(&table);
        GfxCmdTest::TearDown();
    }

    // Begins the pass on desc without clear values; a test that needs them calls
    // gfx_cmd_begin_render_pass itself. The area is handed over by address even when it is the
    // zero default, so the callee sees a rectangle and not a null pointer. deps must hold at least
    // count entries.
    uint32_t Begin(uint32_t width, uint32_t height, gfx_rect area = {}, uint32_t count = 0,
                   const gfx_write_value_entry *deps = nullptr)
    {
        return gfx_cmd_begin_render_pass(&cb, &desc, &table, width, height, 1, 0, &area, nullptr, count, deps, nullptr,
                                         0);
    }

    // Counterpart of Begin for whichever pass is open on cb. It takes the table again because
    // resolves at the end of a pass look up their views there.
    uint32_t End(gfx_rect area = {})
    {
        return gfx_cmd_end_render_pass(&cb, &table, 0, 0, 1, &area, 0, nullptr, nullptr, 0, 0);
    }

    gfx_attachment_table table = {};
};

TEST(GfxRenderPassWords, CompactionMovesEachViewsLowestCodeDown)
{
    // A word holds one four-bit field per view, view 0 lowest, and 8 marks an empty field.
    // 0x88888281 has 1 for view 0 and 2 for view 2, so mask 0x5 packs them into 0x21 and fills the
    // rest with 8. In the last case view 0 holds 0xC, whose lowest bit is 4, and view 7 holds 4,
    // which gives 0x44.
    struct Case {
        uint32_t word, mask, expected;
    } cases[] = {
        {0x88888281u, 0x5u, 0x88888821u}, // views 0 and 2 become fields 0 and 1
        {0x88888281u, 0x0u, 0x88888281u}, // no view mask: unchanged
        {0x88888861u, 0x3u, 0x88888821u}, // field 1 = 6 keeps its lowest bit, 2
        {0x88888881u, 0x2u, 0x88888888u}, // view 1's empty field stays empty
        {0x4444444Cu, 0x81u, 0x88888844u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gfx_ops_compact(c.word, c.mask), c.expected) << std::hex << c.word << " over " << c.mask;
}

TEST_F(GfxRenderPassTest, InitialisationAppendsTheSubpassReferences)
{
    gfx_render_pass_desc d;
    // Initialisation also accepts a description that was built before and gives back what it
    // holds, so it reads the old contents. Fresh stack memory therefore has to be zeroed first.
    memset(&d, 0, sizeof d);
    ASSERT_EQ(gfx_render_pass_desc_init(&d, &bc, &counts.record, 2, 1, 0, 1), 0u);
    ASSERT_EQ(d.lists[0].count, 2u);
    EXPECT_EQ(gfx_ref_list_at(&d.lists[0], 0), 6u);
    EXPECT_EQ(gfx_ref_list_at(&d.lists[0], 1), 8u);
    ASSERT_EQ(d.lists[1].count, 1u);
    EXPECT_EQ(gfx_ref_list_at(&d.lists[1], 0), 6u);
    EXPECT_EQ(d.lists[2].count, 0u);
    EXPECT_EQ(d.depth.state, 0u);
    EXPECT_EQ(d.colour[7].view, -1);

    // Past the entries kept in place the list grows by its step, keeping
    // what it held; a growth that fails leaves the list as it was.
    gfx_ref_list *list = &d.lists[0];
    // Two references came from the initialisation, so filling starts at index 2 and ends with the
    // in-place storage exactly full. The next append is then the first that has to allocate.
    for (uint32_t i = 2; i < GFX_REF_LIST_INLINE; i++)
        ASSERT_EQ(gfx_ref_list_append(list, 100 + i), 0u);
    // calls is the number of allocations made so far, and hence the index of the next one. Only
    // that allocation fails: the appends further down succeed although fail_at is not touched in
    // between.
    counts.fail_at = counts.calls;
    EXPECT_EQ(gfx_ref_list_append(list, 7), GFX_STATUS_OUT_OF_CPU_MEMORY);
    EXPECT_EQ(list->count, GFX_REF_LIST_INLINE);
    // Seventy entries need two growth steps of 64: the first covers entries 0 to 63 and entry 64
    // forces the second. The capacity therefore ends at 128 more than the in-place count, and the
    // last value, 1000 + 69, sits at index GFX_REF_LIST_INLINE + 69.
    for (uint32_t i = 0; i < 70; i++)
        ASSERT_EQ(gfx_ref_list_append(list, 1000 + i), 0u);
    EXPECT_EQ(list->capacity, 2 * 64u + GFX_REF_LIST_INLINE);
    EXPECT_EQ(gfx_ref_list_at(list, 1), 8u);
    EXPECT_EQ(gfx_ref_list_at(list, GFX_REF_LIST_INLINE + 69), 1069u);
    gfx_render_pass_desc_release(&d);
    EXPECT_EQ(d.lists[0].data, nullptr);
    EXPECT_EQ(d.lists[0].count, 0u);
    // Minus one matches no call index, so allocations succeed again from here.
    counts.fail_at = -1;

    const int before = counts.calls;
    memset(&d, 0, sizeof d);
    ASSERT_EQ(gfx_render_pass_desc_init(&d, &bc, &counts.record, 0, 1, 1, 1), 0u);
    EXPECT_EQ(counts.calls, before);
    EXPECT_EQ(d.lists[0].count, 0u) << "a variant description keeps no references";
    gfx_render_pass_desc_release(&d);
}

// Setting one part of an attachment slot can clear another part, so the order of the setters
// matters. The checks follow which neighbouring state each setter drops and which it keeps.
TEST_F(GfxRenderPassTest, SettersFillTheSlots)
{
    gfx_attachment_record resolve = Attachment(26, 1);
    gfx_render_pass_desc_set_attachment_load(&desc, 0, &resolve);
    gfx_attachment_record colour = Attachment(26, 0);
    gfx_render_pass_desc_add_color(&desc, &colour);
    EXPECT_EQ(desc.resolve[0].state, 0u) << "adding a colour drops the slot's resolve";
    // The resolve is put back so that the next call can show the difference: an empty colour takes
    // slot 1 and leaves the resolve of slot 0 alone.
    gfx_render_pass_desc_set_attachment_load(&desc, 0, &resolve);
    gfx_render_pass_desc_add_empty_color(&desc);
    EXPECT_EQ(desc.colour_count, 2u);
    EXPECT_EQ(desc.colour[1].state, 0u);
    EXPECT_EQ(desc.colour[1].view, -1);
    EXPECT_EQ(desc.resolve[0].view, 1);

    gfx_attachment_record depth = Attachment(157, 2);
    // The second depth slot is marked as used by hand, so the check below can tell that setting
    // the depth clears it.
    desc.depth2.state = 1;
    gfx_render_pass_desc_set_depth(&desc, &depth);
    EXPECT_EQ(desc.depth.format, 157u);
    EXPECT_EQ(desc.depth2.state, 0u);
    gfx_attachment_record moved = Attachment(26, 3);
    gfx_render_pass_desc_set_view_indices(&desc, &moved, &moved);
    EXPECT_EQ(desc.colour[0].view, 3);
    EXPECT_EQ(desc.depth.view, 3);

    // A reset goes further than dropping the count: the load words return to the underived marker
    // and the reference lists are emptied, so nothing of the earlier attachments shows through in
    // slots that are reused.
    gfx_render_pass_desc_reset(&desc);
    EXPECT_EQ(desc.colour_count, 0u);
    EXPECT_EQ(desc.colour[0].load[0], GFX_LOAD_UNDERIVED);
    EXPECT_EQ(desc.lists[0].count, 0u);
}

// A begin record has one entry per attachment, and each entry has one surface descriptor per view,
// or per layer when there is no view mask. The test checks how many descriptors are made, where
// they are stored, and which layer each one describes.
TEST_F(GfxRenderPassTest, BeginRecordEntries)
{
    TestView colour(26, 64, 64, 4), depth(157, 64, 64, 4), resolve(26, 64, 64, 4);
    gfx_attachment_table_set_view(&table, 0, &colour.view);
    gfx_attachment_table_set_view(&table, 1, &depth.view);
    gfx_attachment_table_set_view(&table, 2, &resolve.view);
    gfx_attachment_record c = Attachment(26, 0, 0x88888281u);
    gfx_render_pass_desc_add_color(&desc, &c);
    gfx_attachment_record r = Attachment(26, 2, GFX_LOAD_CLEAR);
    // With this flag set and a load that does not read the old contents, the resolve slot gets no
    // entry. The loop after the cases changes one of the two conditions at a time.
    r.flags = 1;
    gfx_render_pass_desc_set_attachment_load(&desc, 0, &r);
    // Depth and stencil have words of their own. Under mask 0x5 the depth word 0x88888141 keeps
    // the fields of views 0 and 2, both 1, and becomes 0x88888811. The stencil word 0x88888422
    // keeps 2 and 4 and becomes 0x88888842.
    gfx_attachment_record d = Attachment(157, 1, 0x88888141u);
    d.load[1] = 0x88888422u;
    gfx_render_pass_desc_set_depth(&desc, &d);

    // A view mask sets the number of descriptors by its bits, so 0x5 gives two even with one
    // layer. Without a mask the layer count decides.
    struct Case {
        uint8_t view_mask;
        uint32_t layers;
        uint32_t views; // descriptors per entry
    } cases[] = {{0x5, 1, 2}, {0, 1, 1}, {0, 3, 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(int(k.view_mask) * 10 + int(k.layers));
        desc.view_mask = k.view_mask;
        gfx_pass_begin_record record = {};
        record.layers = k.layers;
        const size_t allocations = counts.sizes.size();
        gfx_attachment_surface *shared = nullptr;
        ASSERT_EQ(gfx_pass_begin_record_build(&record, &desc, &table, &counts.record, &shared), 0u);
        if (k.views == 1) {
            EXPECT_EQ(shared, nullptr);
            EXPECT_EQ(counts.sizes.size(), allocations) << "one descriptor per entry needs no shared storage";
        } else {
            // The block is sized before it is known which entries get filled: the resolve slot
            // counts as one of the four although it stays empty here. Two views take eight
            // descriptors and three layers take twelve.
            ASSERT_NE(shared, nullptr);
            // Colour, its resolve slot, and depth twice for a combined format.
            EXPECT_EQ(counts.sizes.back(), k.views * 4u * GFX_ATTACHMENT_SURFACE_SIZE);
        }
        const gfx_attachment_entry &e0 = record.entries[0];
        EXPECT_EQ(e0.ops, k.view_mask == 0x5 ? 0x88888821u : 0x88888281u);
        EXPECT_EQ(e0.format, 26u);
        for (uint32_t v = 0; v < k.views; v++) {
            // The surface is chosen by view number and not by position in the mask. For mask 0x5
            // descriptor 1 describes layer 2, at 0x300000; without a mask it describes layer 1, at
            // 0x200000.
            const uint32_t layer = k.view_mask == 0x5 ? v * 2 : v;
            EXPECT_EQ(e0.surfaces[v].planes[0].address, 0x100000u * (layer + 1)) << "view " << v;
        }
        // A combined format is split into two entries, each with the format of its own aspect: 157
        // becomes 152 for depth and 153 for stencil.
        EXPECT_EQ(record.entries[GFX_PASS_ENTRY_DEPTH].format, 152u);
        EXPECT_EQ(record.entries[GFX_PASS_ENTRY_STENCIL].format, 153u);
        EXPECT_EQ(record.entries[GFX_PASS_ENTRY_STENCIL].surfaces[0].planes[0].address, 0x108000u)
            << "the stencil entry takes the stencil planes";
        EXPECT_EQ(record.entries[GFX_PASS_ENTRY_DEPTH].ops, k.view_mask == 0x5 ? 0x88888811u : 0x88888141u);
        EXPECT_EQ(record.entries[GFX_PASS_ENTRY_STENCIL].ops, k.view_mask == 0x5 ? 0x88888842u : 0x88888422u);
        EXPECT_EQ(record.entries[GFX_PASS_ENTRY_RESOLVE].filled, 0u)
            << "a resolve that is not read and has a flag gets no entry";
        // The caller owns the shared block and returns it through the same allocator. It has to
        // outlive the checks above, which read surfaces through the record.
        if (shared != nullptr)
            gfx_host_free(&counts.record, shared);
    }

    // The same resolve slot read by the pass, or without the flag, is filled.
    for (uint32_t load : {GFX_LOAD_LOAD, GFX_LOAD_CLEAR}) {
        desc.view_mask = 0;
        desc.resolve[0].load[0] = load;
        desc.resolve[0].flags = load == GFX_LOAD_LOAD ? 1 : 0;
        gfx_pass_begin_record record = {};
        gfx_attachment_surface *shared = nullptr;
        ASSERT_EQ(gfx_pass_begin_record_build(&record, &desc, &table, &counts.record, &shared), 0u);
        EXPECT_EQ(record.entries[GFX_PASS_ENTRY_RESOLVE].filled, 1u);
        EXPECT_EQ(record.entries[GFX_PASS_ENTRY_RESOLVE].ops, load) << "the resolve word is not compacted";
    }

    // Two views make the build need shared storage, which gives the forced failure an allocation
    // to hit. With one descriptor per entry nothing would be allocated and the build would
    // succeed.
    desc.view_mask = 0x3;
    counts.fail_at = counts.calls;
    gfx_pass_begin_record record = {};
    gfx_attachment_surface *shared = nullptr;
    EXPECT_EQ(gfx_pass_begin_record_build(&record, &desc, &table, &counts.record, &shared),
              GFX_STATUS_OUT_OF_CPU_MEMORY);
    // After a failure the output pointer is still null, so a caller has nothing to free.
    EXPECT_EQ(shared, nullptr);
}

// Begin opens two chains, one for vertex and tiler work and one for fragment work, and makes the
// first one current. The fragment job is read back after End, when the chain must hold that job
// alone.
TEST_F(GfxRenderPassTest, OneColourPassBeginsAndEndsWithItsFragmentJob)
{
    TestView colour(26, 64, 64, 1);
    gfx_attachment_table_set_view(&table, 0, &colour.view);
    gfx_attachment_record c = Attachment(26, 0);
    gfx_render_pass_desc_add_color(&desc, &c);
    // Begin refuses a description that has not been built, so the build has to come after the last
    // attachment is added and before the pass starts.
    ASSERT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u);

    const size_t allocations = counts.sizes.size();
    ASSERT_EQ(Begin(64, 64, {16, 32, 47, 63}), 0u);
    EXPECT_EQ(counts.sizes.size(), allocations) << "no shared descriptor storage";
    EXPECT_EQ(cb.current_pass, &desc);
    std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0]->stream_mask, GFX_STREAM_VERTEX_TILER);
    EXPECT_EQ(chains[1]->stream_mask, GFX_STREAM_FRAGMENT);
    EXPECT_EQ(chains[1]->kind, GFX_CHAIN_FRAGMENT);
    EXPECT_EQ(cb.chain_list.current, chains[0]);
    // This is a reference into the command buffer and not a copy. The framebuffer pointers are
    // still read through it after End, which does not clear them.
    const gfx_pass_views &views = cb.draw_state.pass;
    ASSERT_NE(views.sync_record, nullptr);
    EXPECT_EQ(views.sync_record[32], 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(views.sync_record) % 64, 0u);
    EXPECT_EQ(cb.draw_state.sorter.jit_region, reinterpret_cast<uintptr_t>(views.sync_record))
        << "the draw-call jobs allocate from the pass's region";

    ASSERT_EQ(End(), 0u);
    EXPECT_EQ(cb.draw_state.sorter.jit_region, 0u) << "no region outside a pass";
    EXPECT_EQ(cb.current_pass, nullptr);
    EXPECT_EQ(cb.chain_list.current, nullptr);
    std::vector<uint8_t *> jobs = Jobs(chains[1]);
    ASSERT_EQ(jobs.size(), 1u);
    const uint8_t *job = jobs[0];
    EXPECT_EQ(Kind(job), GFX_JOB_FRAGMENT);
    // The job bounds are in tiles of 16 pixels and both corners are inclusive. The area 16,32 to
    // 47,63 gives a minimum of 16/16 = 1 and 32/16 = 2, and a maximum of 47/16 = 2 and 63/16 = 3.
    EXPECT_EQ(gfx_desc_get(job, GFX_FRAGMENT_MIN_X), 1u);
    EXPECT_EQ(gfx_desc_get(job, GFX_FRAGMENT_MIN_Y), 2u);
    EXPECT_EQ(gfx_desc_get(job, GFX_FRAGMENT_MAX_X), 2u);
    EXPECT_EQ(gfx_desc_get(job, GFX_FRAGMENT_MAX_Y), 3u);
    EXPECT_EQ(gfx_desc_get(job, GFX_FRAGMENT_FRAMEBUFFER), reinterpret_cast<uint64_t>(views.framebuffer[0]));
    EXPECT_EQ(gfx_desc_get(job, GFX_JOB_INDEX), 2u);
    EXPECT_EQ(Get(views.framebuffer[0], 44, 4) >> 9 & 0xF, 8u) << "one sample: tiles of 2^8";
    EXPECT_EQ(Get(views.local_storage[0], 4, 4) & 0x1F, GFX_WLS_NONE) << "no workgroup memory";
}

// The parts of a fragment job that tell one resolve from another: the address of its first render
// target, the sample pattern of its framebuffer, and its tile bounds in the order min x, min y,
// max x, max y.
struct ResolveJob {
    uint64_t target;
    uint32_t pattern;
    uint32_t tiles[4];
};

TEST_F(GfxRenderPassTest, EndResolvesTheSlotsOfTheChosenBeginObject)
{
    // The resolve programs come from a compiler that answers every shader.
    gfx_builtin_set_layouts_init();
    gfx_test::Binaries bins;
    // A deque keeps its elements in place when more are added at the end, so the stage passed on
    // by reference stays where it is.
    std::deque<gfx_test::Binaries::Stage> stages;
    gfx_test::Binaries::Stage stage;
    stage.bins.push_back(bins.Bin(0, 0x5a));
    blit_test::Compiler compiler(bins.Write(4, stages.emplace_back(stage)));
    blit_test::Generator generator;
    // The render-target address and tile bounds of every fragment job
    // recorded, in chain order.
    const auto fragment_jobs = [this]() {
        std::vector<ResolveJob> out;
        for (gfx_job_chain *chain : Chains()) {
            for (uint8_t *job : Jobs(chain)) {
                if (Kind(job) != GFX_JOB_FRAGMENT)
                    continue;
                // The framebuffer address is 64-byte aligned and its low six bits carry flags,
                // which must be masked off before the descriptor is read. Bit 1 says that a
                // 64-byte extension sits between the 128-byte body and the render targets, so the
                // first target starts at 128 without it and at 192 with it.
                const uint64_t tagged = gfx_desc_get(job, GFX_FRAGMENT_FRAMEBUFFER);
                const uint8_t *fbd = reinterpret_cast<const uint8_t *>(tagged & ~uint64_t(63));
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
    };

    TestView c0(26, 64, 64, 2), c2(26, 64, 64, 2), r0(26, 64, 64, 2), r2(26, 64, 64, 2);
    TestView *views[] = {&c0, &c2, &r0, &r2};
    for (uint32_t v = 0; v < 4; v++) {
        for (uint32_t l = 0; l < 2; l++) {
            views[v]->surfaces[l].width = views[v]->surfaces[l].height = 64;
            // The address encodes both view and layer: layer 1 of r0, which is v = 2, is at
            // 0x3010000. Sources stay below 0x3000000 and resolve views start there, which is how
            // the checks below pick out the resolve jobs.
            views[v]->surfaces[l].colour.planes[0].address = 0x1000000 * (v + 1) + 0x10000 * l;
        }
    }
    // The sources have four samples and the resolve views keep the fixture's count, so the pattern
    // check shows that the resolve framebuffer follows the source.
    c0.image.samples = 4;
    c2.image.samples = 4;
    gfx_attachment_table_set_view(&table, 0, &c0.view);
    gfx_attachment_table_set_view(&table, 1, &c2.view);
    gfx_attachment_table_set_view(&table, 2, &r0.view);
    gfx_attachment_table_set_view(&table, 3, &r2.view);
    c0.view.range.layer_count = 2;
    c2.view.range.layer_count = 2;
    // The slots are written directly, without a build. Slot 1 gets a valid colour and resolve as
    // well, so only the resolve mask can keep it from being resolved.
    desc.colour_count = 3;
    desc.colour[0] = Attachment(26, 0);
    desc.colour[1] = Attachment(26, 0);
    desc.colour[2] = Attachment(26, 1);
    desc.resolve[0] = Attachment(26, 2);
    desc.resolve[1] = Attachment(26, 2);
    desc.resolve[2] = Attachment(26, 3);
    // Only the current subpass's begin object says which slots resolve.
    desc.begin[0].resolve_mask = 0x2;
    desc.begin[1].resolve_mask = 0x5;

    // The pass is opened by hand, since End only needs a current pass to work on. Subpass index 1
    // selects begin[1], whose mask 0x5 names slots 0 and 2; begin[0] would have named slot 1.
    cb.current_pass = &desc;
    cb.subpass_index = 1;
    EXPECT_EQ(End({4, 6, 19, 29}), 0u);
    EXPECT_EQ(cb.current_pass, nullptr);
    // Slots 0 and 2, each layer into its resolve view's layer, over the
    // area (tiles 0..1 both ways) at the source's four samples.
    const uint64_t want[] = {0x3000000, 0x3010000, 0x4000000, 0x4010000};
    std::vector<ResolveJob> resolves;
    for (const ResolveJob &job : fragment_jobs())
        if (job.target >= 0x3000000)
            resolves.push_back(job);
    ASSERT_EQ(resolves.size(), 4u);
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(resolves[i].target, want[i]);
        EXPECT_EQ(resolves[i].pattern, cobj_sample_pattern_sanitise(cobj_sample_count_to_pattern(4)));
        // The corners 4,6 and 19,29 divided by 16 give tiles 0,0 and 1,1: bounds that are not
        // aligned widen to whole tiles.
        const uint32_t tiles[4] = {0, 0, 1, 1};
        for (uint32_t k = 0; k < 4; k++)
            EXPECT_EQ(resolves[i].tiles[k], tiles[k]) << k;
    }

    // The first failure ends the resolves and is returned: slot 2's second
    // layer is missing from its resolve view.
    const size_t before = fragment_jobs().size();
    // With one surface left, slot 2 can resolve layer 0 but not layer 1. Both layers of slot 0 and
    // the first of slot 2 are recorded before the failure, which makes three. The pass is closed
    // even though End returns an error.
    r2.view.surface_count = 1;
    cb.current_pass = &desc;
    EXPECT_EQ(End({4, 6, 19, 29}), GFX_STATUS_FAILED);
    EXPECT_EQ(cb.current_pass, nullptr);
    resolves.clear();
    const std::vector<ResolveJob> all = fragment_jobs();
    for (size_t i = before; i < all.size(); i++)
        if (all[i].target >= 0x3000000)
            resolves.push_back(all[i]);
    ASSERT_EQ(resolves.size(), 3u);
    EXPECT_EQ(resolves[2].target, 0x4000000u) << "the layer before the missing one is resolved";
}

// A framebuffer initialises its description again each time its attachments
// change: the blend states that the earlier build's preload draws and end
// object hold give their blend shaders back to the cache instead of being
// dropped with the records. (A copy-through preload blends in fixed
// function, so the test hands each state a cache entry of its own to hold.)
TEST_F(GfxRenderPassTest, InitialisingABuiltDescriptionReleasesItsPreloadBlendStates)
{
    gfx_builtin_set_layouts_init();
    gfx_test::Binaries bins;
    std::deque<gfx_test::Binaries::Stage> stages;
    gfx_test::Binaries::Stage stage;
    stage.bins.push_back(bins.Bin(0, 0x5a));
    blit_test::Compiler compiler(bins.Write(4, stages.emplace_back(stage)));
    blit_test::Generator generator;

    TestView colour(26, 64, 64, 1);
    gfx_attachment_table_set_view(&table, 0, &colour.view);
    // Loading the old contents is what makes the build create a colour preload; without it there
    // would be no preload blend state to check.
    gfx_attachment_record c = Attachment(26, 0, GFX_LOAD_LOAD);
    gfx_render_pass_desc_add_color(&desc, &c);
    ASSERT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u);
    gfx_blend_state &preload = gfx_view_framebuffer_get(desc.begin[0].framebuffers[0])->preload.colour_blend;
    ASSERT_NE(cblend_target_is_initialised(&preload.targets[0]), nullptr) << "the colour preload has a blend state";
    gfx_blend_state &resolve = desc.end.tile_resolve.blend;
    // The build initialised the preload's target, whereas the target of the end object is
    // initialised here before it is given an entry to hold.
    cblend_target_init(&resolve.targets[0], ctx);

    // The cache's own reference and one per holder.
    cblend_cache_entry preload_shader = {}, resolve_shader = {};
    // Starting from two, one release per holder leaves one. The count must not reach zero, because
    // these entries live on the stack and not in the cache.
    preload_shader.references = resolve_shader.references = 2;
    preload.targets[0].entry = &preload_shader;
    resolve.targets[0].entry = &resolve_shader;

    // Unlike the other initialisation tests there is no memset or release in front: the
    // description goes in as built, and the initialisation has to find the held blend states by
    // itself.
    ASSERT_EQ(gfx_render_pass_desc_init(&desc, &bc, &counts.record, 0, 1, 0, 0), 0u);
    EXPECT_EQ(preload_shader.references, 1) << "the preload's blend shader is given back";
    EXPECT_EQ(resolve_shader.references, 1) << "the end object's blend shader is given back";
    EXPECT_EQ(desc.lists[0].count, 2u);
    gfx_render_pass_desc_add_color(&desc, &c);
    ASSERT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u);
    // The record is looked up again because the reference taken earlier belongs to the first
    // build.
    EXPECT_NE(cblend_target_is_initialised(
                  &gfx_view_framebuffer_get(desc.begin[0].framebuffers[0])->preload.colour_blend.targets[0]),
              nullptr)
        << "the description builds again";
}

// A refused Begin must leave no trace: no chain is added and no pass becomes current, so the End
// that follows fails as well.
TEST_F(GfxRenderPassTest, BeginOfAnUnbuiltDescriptionFails)
{
    EXPECT_EQ(Begin(16, 16), GFX_STATUS_FAILED);
    EXPECT_EQ(cb.chain_list.count, 0u);
    EXPECT_EQ(End(), GFX_STATUS_FAILED) << "no pass is open";
}

// Dependencies become write-value jobs at the front of the fragment chain, followed by a null job.
// The second half shows where the fragment job goes when the end needs a barrier of its own.
TEST_F(GfxRenderPassTest, DependenciesPutANullJobAfterTheirWrites)
{
    // View -1 names no table slot, so the pass can be built and begun with an empty table.
    gfx_attachment_record c = Attachment(26, -1);
    gfx_render_pass_desc_add_color(&desc, &c);
    ASSERT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u);
    // The middle entry has address zero and is skipped. Two jobs remain, in the order of the
    // array, so job 1 carries the address of entry 2.
    const gfx_write_value_entry deps[3] = {{0x1000, 7}, {0, 0}, {0x2040, 9}};
    ASSERT_EQ(Begin(32, 32, {}, 3, deps), 0u);
    gfx_job_chain *fragment = cb.draw_state.pass.fragment_chain[0];
    std::vector<uint8_t *> jobs = Jobs(fragment);
    ASSERT_EQ(jobs.size(), 3u) << "no job for the record without a word";
    const uint64_t addresses[2] = {0x1000, 0x2040};
    for (uint32_t i = 0; i < 2; i++) {
        EXPECT_EQ(Kind(jobs[i]), GFX_JOB_WRITE_VALUE);
        EXPECT_EQ(jobs[i][16], 5u);
        EXPECT_EQ(jobs[i][17] & 1u, 1u);
        EXPECT_EQ(Get(jobs[i], 32, 8), addresses[i]);
        EXPECT_EQ(Get(jobs[i], 40, 4), 3u) << "immediate write mode";
        EXPECT_EQ(gfx_desc_get(jobs[i], GFX_JOB_INDEX), 2u + i);
    }
    EXPECT_EQ(Kind(jobs[2]), GFX_JOB_NULL);
    EXPECT_EQ(jobs[2][16], 3u);
    EXPECT_EQ(jobs[2][17] & 1u, 1u);
    // The null job has index 2, the same as the first write job, and does not carry on from index
    // 3 of the second.
    EXPECT_EQ(gfx_desc_get(jobs[2], GFX_JOB_INDEX), 2u);
    EXPECT_EQ(fragment->reserved, reinterpret_cast<uint64_t>(jobs[2]));

    // A separate end barrier moves the fragment job to a chain of its own
    // and leaves the waits where they were.
    cb.draw_state.pass.end_barrier = 1;
    ASSERT_EQ(End(), 0u);
    std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[1], fragment);
    EXPECT_EQ(Jobs(fragment).size(), 3u);
    EXPECT_EQ(Get(fragment->last_job, 24, 8), 0u) << "the chain ends at the null job";
    const gfx_job_chain *barrier = chains[2];
    EXPECT_EQ(barrier->kind, GFX_CHAIN_FRAGMENT);
    EXPECT_EQ(barrier->stream_mask, GFX_STREAM_FRAGMENT);
    // The new chain is exclusive on the fragment stream and on no other.
    EXPECT_EQ(barrier->exclusive_mask, GFX_STREAM_FRAGMENT);
    std::vector<uint8_t *> moved = Jobs(barrier);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(Kind(moved[0]), GFX_JOB_FRAGMENT);
    EXPECT_EQ(barrier->last_job, moved[0]);
}

// Each view gets a vertex chain and a fragment chain, so two views make four. The test follows how
// the masks of the begin object are shared out between the first and the last view.
TEST_F(GfxRenderPassTest, MultiviewChainsPassTheGatesToTheLastView)
{
    gfx_attachment_record c = Attachment(26, -1);
    gfx_render_pass_desc_add_color(&desc, &c);
    // Mask 0x6 selects views 1 and 2. The layer index in the chains counts positions in the mask,
    // so it runs 0, 1 and not 1, 2.
    desc.view_mask = 0x6;
    ASSERT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u);
    gfx_pass_begin_object *begin = &desc.begin[0];
    // Begin takes the stream settings from the built object, so they are replaced after the build.
    // The last two numbers are the mask for the first view's chain and the gates for the last
    // view's: 0x10 turns up as the exclusive mask of chain 0, and 0x20 as the gate update of chain
    // 2.
    begin->streams[0] = {4, nullptr, 0, 0x10, 0x20};
    begin->streams[1] = {5, nullptr, 0, 0x30, 0x40};
    ASSERT_EQ(Begin(64, 64), 0u);
    std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(chains.size(), 4u);
    // Only the last view's chains update gates. They are also exclusive on plain stream masks, 1
    // and 3, in place of the masks from the begin object, which were used up by the first view.
    struct Expect {
        uint8_t streams, exclusive, gates;
        int32_t event;
        uint32_t layer;
    } expect[4] = {{1, 0x10, 0, 4, 0}, {2, 0x30, 0, 5, 0}, {1, 1, 0x20, 4, 1}, {2, 3, 0x40, 5, 1}};
    for (uint32_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(chains[i]->stream_mask, expect[i].streams);
        EXPECT_EQ(chains[i]->exclusive_mask, expect[i].exclusive);
        EXPECT_EQ(chains[i]->gate_update_mask, expect[i].gates);
        EXPECT_EQ(chains[i]->event_index, expect[i].event);
        EXPECT_EQ(chains[i]->layer_index, expect[i].layer);
    }
    ASSERT_EQ(End(), 0u);
    EXPECT_EQ(Jobs(chains[1]).size(), 1u);
    EXPECT_EQ(Jobs(chains[3]).size(), 1u) << "one fragment job per view";
    EXPECT_NE(Get(Jobs(chains[3])[0], 40, 8), Get(Jobs(chains[1])[0], 40, 8)) << "each view its framebuffer";
}

// The build leaves one template, and Begin writes a descriptor from it for each view. The checks
// separate the bytes shared with the template from those that depend on the view's layer.
TEST_F(GfxRenderPassTest, EachViewsDescriptorIsWrittenFromThePassTemplate)
{
    TestView colour(26, 64, 64, 4);
    // Mask 0x5 reads layers 0 and 2, so only these two surfaces need the stride that is checked
    // later.
    colour.surfaces[0].colour.planes[0].row_stride = 256;
    colour.surfaces[2].colour.planes[0].row_stride = 256;
    colour.image.layout = GFX_LAYOUT_LINEAR;
    gfx_attachment_table_set_view(&table, 0, &colour.view);
    gfx_attachment_record c = Attachment(26, 0, GFX_LOAD_CLEAR);
    gfx_render_pass_desc_add_color(&desc, &c);
    desc.view_mask = 0x5;
    ASSERT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u);
    const gfx_fbd_template &fbd = desc.begin[0].framebuffer.fbd;
    EXPECT_EQ(fbd.count, 1u);
    // A stored colour asks for its tiles to be kept through the CRC
    // extension, which tiles of 2^8 pixels allow.
    EXPECT_NE(desc.begin[0].framebuffer.capability & GFX_FRAMEBUFFER_CAN_KEEP, 0u);
    EXPECT_EQ(desc.begin[0].keep_mask, 1u);
    EXPECT_EQ(fbd.extension_present, 1u);

    gfx_clear_values clear = {};
    // These are the bits of the float 1.0, in the first component of colour 0.
    clear.colour[0][0] = 0x3F800000;
    // Called directly because Begin passes no clear values. The area is null here, where Begin
    // would pass an empty rectangle.
    ASSERT_EQ(gfx_cmd_begin_render_pass(&cb, &desc, &table, 64, 64, 1, 0, nullptr, &clear, 0, nullptr, nullptr, 0), 0u);
    const gfx_pass_views &views = cb.draw_state.pass;
    ASSERT_EQ(views.view_count, 2u);
    const uint8_t *first = views.framebuffer[0];
    ASSERT_NE(first, nullptr);
    uint32_t packed[4];
    // The expected words come from the packing routine itself, so the test checks that the packed
    // colour reaches the target and not how the packing works.
    cobj_gpu_format_pack_clear_colour(26, reinterpret_cast<const cobj_clear_colour_block *>(clear.colour), 0, packed);
    for (uint32_t v = 0; v < 2; v++) {
        SCOPED_TRACE(v);
        const uint8_t *fb = views.framebuffer[v];
        EXPECT_EQ(fb, first + 704 * v) << "the views' descriptors side by side";
        EXPECT_EQ(Get(fb, 32, 2), 63u) << "width - 1";
        const uint8_t *target = fb + 192; // behind the extension
        // Only the first five bytes can be compared with the template. Byte 5 holds the surface
        // layout, and the address at 32 and the stride at 40 are filled in for each view.
        EXPECT_EQ(memcmp(target, fbd.targets[0], 5), 0) << "the template's target";
        // Views 0 and 2 of the mask: layers 0 and 2.
        EXPECT_EQ(Get(target, 32, 8), 0x100000u * (2 * v + 1));
        EXPECT_EQ(Get(target, 40, 4), 256u);
        EXPECT_EQ(Get(target, 5, 1) & 0xF, 2u) << "a linear surface";
        EXPECT_EQ(memcmp(target + 48, packed, 16), 0) << "the clear colour";
        // Both framebuffer descriptors come first and the tiler blocks follow them, 192 bytes
        // apart: 1408 from the start for view 0 and 1600 for view 1.
        EXPECT_EQ(views.tiler_context[v], first + 2 * 704 + 192 * v) << "the writer's tiler blocks";
        EXPECT_EQ(views.tiler_context[v][GFX_TILER_WORD] & 1u, 1u) << "a fresh tiler context";
        EXPECT_NE(Get(fb, 24, 8), 0u) << "the pre-frame draw array";
    }
    ASSERT_EQ(End(), 0u);
}

// The limits are inclusive: 8192 on each side is not yet a large pass, and 4000000 vertices still
// count as small geometry. Size and vertex count are judged separately, so a large pass without
// vertices keeps the small-geometry mark.
TEST_F(GfxRenderPassTest, PassSizeAndGeometryMarkTheTiler)
{
    gfx_attachment_record c = Attachment(26, -1);
    gfx_render_pass_desc_add_color(&desc, &c);
    ASSERT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u);
    struct Case {
        uint32_t width, height;
        uint64_t vertices;
        uint8_t large_pass;
        uint32_t small_geometry;
        uint32_t hierarchy; // 0: left as the builder wrote it
    } cases[] = {
        {8192, 8192, 4000000, 0, 1, 0},
        {8193, 8192, 4000001, 1, 0, 0},
        {8192, 8193, 0, 1, 1, 0},
        {16384, 16384, 0, 1, 1, 20},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.width * 100000ull + k.height);
        // Each case starts from an empty command buffer, so chains of the case before do not pile
        // up.
        gfx_cmd_buffer_reset(&cb, 0);
        ASSERT_EQ(Begin(k.width, k.height), 0u);
        // The draw calls would normally add to this total. It is set after Begin and before End
        // because End reads it when it marks the tiler.
        cb.draw_state.pass.vertex_total = k.vertices;
        uint8_t *tiler = cb.draw_state.pass.tiler_context[0];
        ASSERT_EQ(End(), 0u);
        EXPECT_EQ(cb.chain_list.force_large, k.large_pass);
        EXPECT_EQ(Get(tiler, GFX_TILER_WORD, 4) & 1u, k.small_geometry);
        // The hierarchy mask is the low 13 bits of the word. Only the 16384 x 16384 pass needs a
        // coarser mask, and it gets the 20 that the fitting function returns for that size.
        EXPECT_EQ(Get(tiler, GFX_TILER_HIERARCHY_WORD, 4) & 0x1FFFu, k.hierarchy);
    }
}

TEST(GfxRenderPassWords, TileExponentAndHierarchy)
{
    // From four samples on, each doubling of the sample count takes one off the exponent, so
    // samples times tile pixels stays at 1024: 4 x 256, 8 x 128, down to 64 x 16. One sample does
    // not get a larger tile than four.
    const uint32_t exponents[][2] = {{1, 8}, {4, 8}, {8, 7}, {16, 6}, {32, 5}, {64, 4}};
    for (const auto &e : exponents)
        EXPECT_EQ(gfx_pass_tile_exponent(e[0]), e[1]) << e[0] << " samples";
    // Bit n stands for bins of 16 << n pixels a side, and the whole mask shifts up until its bins
    // fit. At 16384, mask 10 means 512 x 512 + 128 x 128 bins, which is too many; mask 20 means
    // 256 x 256 + 64 x 64. At 65536, mask 1 has to move three levels, to bins of 128 pixels.
    const uint32_t masks[][4] = {
        {8192, 8192, 10, 10},                                               // 65536 + 4096 bins
        {16384, 16384, 10, 20},                                             // 278528 bins at levels 1 and 3 move up one
        {1, 1, 10, 10},         {16, 16, 1, 1}, {65536, 65536, 1, 1u << 3}, // 512 x 512 bins: exactly the limit
    };
    for (const auto &m : masks)
        EXPECT_EQ(gfx_tiler_hierarchy_mask_fit(m[0], m[1], m[2]), m[3]) << m[0] << " x " << m[1];
}

// Tests the set-up of a begin object directly from its creation record, without a description or a
// command buffer pass. The object is set up again and again within a test, so each set-up has to
// cope with what the one before left.
class GfxSubpassTest : public GfxRenderPassTest {
  protected:
    // Gives a creation record with the first slots filled as cleared colours, slot i using view i,
    // and no depth, resolve or view mask. Tests then change only the fields they are about.
    gfx_subpass_create Create(uint32_t colours, uint8_t samples = 1)
    {
        gfx_subpass_create create = {};
        gfx_attachment_record none = {};
        // Unused slots need -1 because a zeroed record would name view 0, which is a valid index.
        none.view = -1;
        create.depth = create.depth2 = create.extra = none;
        for (uint32_t i = 0; i < GFX_RENDER_PASS_COLOURS; i++)
            create.colour[i] = create.resolve[i] = none;
        for (uint32_t i = 0; i < colours; i++)
            create.colour[i] = Attachment(26, int32_t(i), GFX_LOAD_CLEAR, samples);
        create.colour_count = uint8_t(colours);
        return create;
    }

    // Its framebuffer records must be zero or built.
    gfx_pass_begin_object begin = {};
};

TEST_F(GfxSubpassTest, SampleCountAndPattern)
{
    // The pass takes the highest sample count among its attachments, whether that is the colour's
    // or the depth's. The pattern is the base-two logarithm of the count for these cases: 1, 4, 8
    // and 16 give 0, 2, 3 and 4. A depth count without a depth attachment has no say.
    struct Case {
        uint8_t colour_samples, depth_samples;
        bool depth;
        uint32_t samples, pattern;
    } cases[] = {{4, 1, false, 4, 2}, {1, 8, true, 8, 3}, {16, 8, true, 16, 4}, {1, 1, false, 1, 0}};
    for (const Case &k : cases) {
        gfx_subpass_create create = Create(1, k.colour_samples);
        if (k.depth)
            create.depth = Attachment(157, 1, GFX_LOAD_CLEAR, k.depth_samples);
        ASSERT_EQ(gfx_subpass_setup(&begin, &create, bc.device, 1), 0u);
        EXPECT_EQ(begin.samples, k.samples);
        EXPECT_EQ(begin.sample_pattern, k.pattern);
    }
}

// A begin object keeps several framebuffer records, one for each combination of depth and stencil
// loads its views need. The hook sees the code of each record as it is built.
TEST_F(GfxSubpassTest, FramebufferRecordsPerForcedDepthAndStencilPreload)
{
    std::vector<uint32_t> codes;
    gfxp_blit_set_view_framebuffer_hook(CodeLog, &codes);
    gfx_subpass_create create = Create(1);
    create.view_mask = 0x2D; // views 0, 2, 3 and 5
    create.depth = Attachment(157, 1);
    // Depth loads views 2 and 5 first, stencil views 3 and 5; view 0
    // clears both before it would load them.
    create.depth.load[0] = 0x88482486u;
    create.depth.load[1] = 0x88C84286u;
    ASSERT_EQ(gfx_subpass_setup(&begin, &create, bc.device, 0), 0u);
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 2, 4, 6}));
    for (uint32_t r = 0; r < GFX_VIEW_FRAMEBUFFER_RECORDS; r++)
        EXPECT_EQ(gfx_view_framebuffer_get(begin.framebuffers[r])->variant_code, r << 1) << "record " << r;
    const uint8_t records[] = {0, 1, 2, 3};
    // The index is the position in the mask and not the view number: entries 0 to 3 belong to
    // views 0, 2, 3 and 5.
    for (uint32_t v = 0; v < 4; v++)
        EXPECT_EQ(begin.view_records[v], records[v]) << "view " << v;
    EXPECT_EQ(begin.first_framebuffer, begin.framebuffers[0]);

    codes.clear();
    gfxp_blit_set_view_framebuffer_hook(RecordingHook, &codes);
    EXPECT_EQ(gfx_subpass_setup(&begin, &create, bc.device, 0), GFX_STATUS_OUT_OF_GPU_MEMORY);
    EXPECT_EQ(codes.size(), 2u) << "the failure of the second record stops the set-up";

    // One view: the record's code follows what view 0 loads, of the
    // aspects the format has.
    struct Case {
        uint16_t format;
        // In the code, 2 stands for a depth load and 4 for a stencil load, so both make 6. With
        // 0x88888886 view 0 clears depth first, and only the stencil's 4 is left. For formats with
        // one aspect the word of the other is ignored.
        uint32_t depth_ops, stencil_ops, code;
    } cases[] = {
        {157, GFX_LOAD_LOAD, GFX_LOAD_LOAD, 6},       {157, GFX_LOAD_LOAD, GFX_LOAD_CLEAR, 2},
        {157, 0x88888886u, GFX_LOAD_LOAD, 4},         {152, GFX_LOAD_LOAD, GFX_LOAD_LOAD, 2}, // depth only
        {153, GFX_LOAD_LOAD, GFX_LOAD_LOAD, 4},                                               // stencil only
        {157, GFX_LOAD_DONT_CARE, GFX_LOAD_CLEAR, 0},
    };
    gfxp_blit_set_view_framebuffer_hook(CodeLog, &codes);
    for (const Case &k : cases) {
        codes.clear();
        create = Create(1);
        create.depth = Attachment(k.format, 1);
        create.depth.load[0] = k.depth_ops;
        create.depth.load[1] = k.stencil_ops;
        ASSERT_EQ(gfx_subpass_setup(&begin, &create, bc.device, 0), 0u);
        EXPECT_EQ(codes, (std::vector<uint32_t>{k.code})) << k.format << std::hex << " " << k.depth_ops;
        EXPECT_EQ(begin.view_records[0], 0u);
    }
    codes.clear();
    // The creation record is the one from the last case, and only the final argument differs.
    ASSERT_EQ(gfx_subpass_setup(&begin, &create, bc.device, 1), 0u);
    EXPECT_TRUE(codes.empty()) << "a variant object builds no records";
}

// Resolve targets are appended behind the colours as further attachments, but only all together.
// If they do not all fit, or the creation record forbids it, none is moved.
TEST_F(GfxSubpassTest, ResolvesMoveAfterTheColoursWhenTheyFit)
{
    struct Case {
        uint32_t colours;
        std::vector<uint32_t> resolved;
        uint8_t forbid;
        // Three colours and two resolves make five and fit. Six and three would make nine, so the
        // count stays at six and nothing moves.
        uint32_t count, moved;
    } cases[] = {
        {3, {0, 2}, 0, 5, 2},
        {6, {0, 1, 5}, 0, 6, 0},
        {3, {1}, 1, 3, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.colours * 10 + k.resolved.size());
        gfx_subpass_create create = Create(k.colours);
        create.no_merged_resolve = k.forbid;
        uint8_t mask = 0;
        for (uint32_t i : k.resolved) {
            create.resolve[i] = Attachment(26, 4);
            mask |= uint8_t(1u << i);
        }
        ASSERT_EQ(gfx_subpass_setup(&begin, &create, bc.device, 0), 0u);
        EXPECT_EQ(begin.colour_count, k.count);
        EXPECT_EQ(begin.resolves_moved, k.moved);
        // The mask names the slots with a resolve whether or not they were moved, so slots 0 and 2
        // give 0x5.
        EXPECT_EQ(begin.resolve_mask, mask);
        for (uint32_t i = k.colours; i < k.count; i++) {
            EXPECT_EQ(begin.colour[i].resolve, 1u);
            EXPECT_EQ(begin.colour[i].source_index, i);
            EXPECT_EQ(begin.colour[i].target_index, i);
        }
        EXPECT_EQ(begin.colour[k.count].kind, 0u) << "nothing after the last attachment";
    }
}

// The separate resolve needs four things at once: more than one sample, a resolve, a format with
// both aspects, and exactly one aspect that is kept. Each case expecting false breaks one of them.
// A preserved aspect counts as kept just like a written one.
TEST_F(GfxSubpassTest, DepthStencilResolveApartOnlyWhenOneAspectIsKept)
{
    struct Case {
        uint8_t samples, resolve, depth_store, stencil_store;
        uint16_t format;
        bool separate;
    } cases[] = {
        {4, 1, ATTACHMENT_STORE_OP_WRITE, ATTACHMENT_STORE_OP_DISCARD, 157, true},
        {4, 1, ATTACHMENT_STORE_OP_DISCARD, ATTACHMENT_STORE_OP_PRESERVE, 156, true},
        {4, 1, ATTACHMENT_STORE_OP_WRITE, ATTACHMENT_STORE_OP_WRITE, 157, false},
        {1, 1, ATTACHMENT_STORE_OP_WRITE, ATTACHMENT_STORE_OP_DISCARD, 157, false},
        {4, 0, ATTACHMENT_STORE_OP_WRITE, ATTACHMENT_STORE_OP_DISCARD, 157, false},
        {4, 1, ATTACHMENT_STORE_OP_WRITE, ATTACHMENT_STORE_OP_DISCARD, 152, false},
    };
    for (const Case &k : cases) {
        gfx_subpass_create create = Create(1);
        create.depth = Attachment(k.format, 1, GFX_LOAD_LOAD, k.samples);
        create.depth.load[1] = GFX_LOAD_CLEAR;
        create.depth.resolve = k.resolve;
        create.depth.store[0] = k.depth_store;
        create.depth.store[1] = k.stencil_store;
        ASSERT_EQ(gfx_subpass_setup(&begin, &create, bc.device, 1), 0u);
        EXPECT_EQ((begin.flags & GFX_SUBPASS_SEPARATE_DS_RESOLVE) != 0, k.separate)
            << int(k.samples) << " samples, stores " << int(k.depth_store) << "/" << int(k.stencil_store);
        // Depth sits in the low four bits and stencil in the next four, for loads and stores
        // alike. Both are packed even for the depth-only format 152.
        EXPECT_EQ(begin.depth.load, GFX_OPS_CODE_LOAD | GFX_OPS_CODE_CLEAR << 4);
        EXPECT_EQ(begin.depth.store, k.depth_store | k.stencil_store << 4);
    }
}

// A cleared colour can be the preload target only if the area covers whole 16-pixel blocks or the
// whole attachment. Colours that are loaded or whose contents do not matter qualify for an area of
// any shape.
TEST_F(GfxSubpassTest, PreloadTargetByArea)
{
    TestView view(26, 64, 64, 1);
    struct Case {
        gfx_rect area;
        uint32_t load;
        int32_t expected;
    } cases[] = {
        {{16, 32, 47, 63}, GFX_LOAD_CLEAR, 0}, // 16-aligned corners
        {{1, 0, 47, 63}, GFX_LOAD_CLEAR, -1},    {{1, 0, 47, 63}, GFX_LOAD_LOAD, 0},
        {{1, 0, 47, 63}, GFX_LOAD_DONT_CARE, 0}, {{0, 0, 63, 63}, GFX_LOAD_CLEAR, 0}, // the whole attachment
        {{0, 0, 62, 63}, GFX_LOAD_CLEAR, -1},
    };
    for (const Case &k : cases) {
        gfx_subpass_create create = Create(1);
        create.colour[0].load[0] = k.load;
        ASSERT_EQ(gfx_subpass_setup(&begin, &create, bc.device, 1), 0u);
        // The view pointer set further down in one case is gone again here in the next, so set-up
        // clears it and a caller has to attach the view afterwards each time.
        EXPECT_EQ(gfx_subpass_find_preload_target(&begin, &k.area), -1) << "no view, no target";
        begin.colour[0].view = &view.view;
        EXPECT_EQ(gfx_subpass_find_preload_target(&begin, &k.area), k.expected)
            << k.area.x0 << "," << k.area.y0 << "-" << k.area.x1 << "," << k.area.y1 << " load " << std::hex << k.load;
    }
}

// The sample words are derived from sample_mask, and needs_load from the loads of all aspects. The
// description stays open to this step only until it is built.
TEST_F(GfxRenderPassTest, PrepareSamplesSetsTheSampleWordsAndTheLoadFlag)
{
    gfx_attachment_record c = Attachment(26, 0, GFX_LOAD_CLEAR);
    gfx_render_pass_desc_add_color(&desc, &c);
    gfx_attachment_record d = Attachment(157, 1, GFX_LOAD_CLEAR);
    gfx_render_pass_desc_set_depth(&desc, &d);
    gfx_render_pass_desc_prepare_samples(&desc);
    EXPECT_EQ(desc.needs_load, 0u);
    EXPECT_EQ(desc.colour[0].word, GFX_OPS_NEEDS_DATA);
    EXPECT_EQ(desc.depth.word, GFX_OPS_NEEDS_DATA);
    EXPECT_EQ(desc.depth2.word, GFX_OPS_NEEDS_DATA) << "a combined format has a separate word";

    // Only the stencil load changes, and depth still clears, so the flag has to look at both
    // aspects.
    desc.depth.load[1] = GFX_LOAD_LOAD;
    desc.sample_mask = 1;
    gfx_render_pass_desc_prepare_samples(&desc);
    EXPECT_EQ(desc.needs_load, 1u) << "the stencil aspect is loaded";
    EXPECT_EQ(desc.colour[0].word, GFX_OPS_EMPTY);

    ASSERT_EQ(gfx_render_pass_desc_build(&desc, 0), 0u);
    // On an unbuilt description a zero mask would bring back the needs-data word, as it did at the
    // start. The word staying empty shows that the call does nothing once the description is
    // built.
    desc.sample_mask = 0;
    gfx_render_pass_desc_prepare_samples(&desc);
    EXPECT_EQ(desc.colour[0].word, GFX_OPS_EMPTY) << "a built description is left as it is";
}

} // namespace
