// Queries over a render pass of several views: the per-view blocks the
// pass places when it begins, the timestamp jobs a query write records for
// each view and the availability writes of the pass's pending queries, read
// back from the jobs the command buffer recorded.

#include <string.h>

#include <algorithm>
#include <vector>

#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/blit/vexa_blit_setup.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_query_pool.h"
#include "gfx/draw/vexa_gfx_cmd_query.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

// A write-value job as the GPU reads it.
struct WriteValue {
    const gfx_job_chain *chain;
    uint64_t target;
    uint32_t kind;
    uint64_t immediate;
};

class GfxPassQueryTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        ASSERT_EQ(gfx_attachment_table_init(&table, 4, &counts.record), 0u);
        gfx_query_pool_clear(&pool);
        memset(blocks, 0, sizeof blocks);
        // Counter queries: their availability word lies at 8 of the block.
        for (uint32_t i = 0; i < kSlots; i++) {
            gfx_query_slot_clear(&slots[i]);
            ASSERT_EQ(gfx_query_slot_init(&slots[i], bc.device, GFX_QUERY_TYPE_COUNTERS,
                                          reinterpret_cast<uint64_t>(blocks[i])),
                      0u);
        }
        pool.slots = slots;
        pool.count = kSlots;
    }
    void TearDown() override
    {
        for (gfx_query_slot &s : slots)
            gfx_query_slot_term(&s);
        gfx_attachment_table_release(&table);
        GfxCmdTest::TearDown();
    }

    // The description is built once; each begin starts a pass of it.
    uint32_t Begin(uint8_t view_mask)
    {
        if (!built) {
            gfx_attachment_record c = Attachment(26, -1);
            gfx_render_pass_desc_add_color(&desc, &c);
            desc.view_mask = view_mask;
            const uint32_t status = gfx_render_pass_desc_build(&desc, 0);
            if (status != 0)
                return status;
            built = true;
        }
        gfx_rect area = {};
        return gfx_cmd_begin_render_pass(&cb, &desc, &table, 64, 64, 1, 0, &area, nullptr, 0, nullptr, nullptr, 0);
    }
    uint32_t End()
    {
        gfx_rect area = {};
        return gfx_cmd_end_render_pass(&cb, &table, 0, 0, 1, &area, 0, nullptr, nullptr, 0, 0);
    }
    gfx_fbd_result ViewResult(uint32_t v) const
    {
        gfx_fbd_result result;
        memcpy(&result, cb.chain_list.view_records[v], sizeof result);
        return result;
    }
    // Every write-value job of every chain, in chain order.
    std::vector<WriteValue> WriteValues() const
    {
        std::vector<WriteValue> out;
        for (const gfx_job_chain *chain : Chains())
            for (const uint8_t *job : Jobs(chain))
                if (Kind(job) == GFX_JOB_WRITE_VALUE)
                    out.push_back({chain, Get(job, 32, 8), uint32_t(Get(job, 40, 4)), Get(job, 48, 8)});
        return out;
    }
    uint64_t Block(uint32_t i) const { return reinterpret_cast<uint64_t>(blocks[i]); }

    static constexpr uint32_t kSlots = 10;
    static constexpr uint64_t kSlot = sizeof(gfx_query_slot);
    gfx_attachment_table table = {};
    bool built = false;
    gfx_query_slot slots[kSlots];
    alignas(64) uint8_t blocks[kSlots][128];
    gfx_query_pool pool;
};

TEST_F(GfxPassQueryTest, EachViewPlacesItsBlocksBeforeItsDescriptor)
{
    ASSERT_EQ(Begin(0xB), 0u); // views 0, 1 and 3
    const gfx_pass_views &views = cb.draw_state.pass;
    ASSERT_EQ(views.view_count, 3u);
    for (uint32_t v = 0; v < 3; v++) {
        SCOPED_TRACE(v);
        const gfx_fbd_result r = ViewResult(v);
        ASSERT_NE(r.tiler_block, 0u);
        EXPECT_EQ(r.tiler_block % 64, 0u);
        EXPECT_EQ(r.storage[0], r.tiler_block + GFX_PASS_VIEW_TILER_BYTES) << "the storage pair behind the tiler block";
        EXPECT_EQ(r.storage[1], r.storage[0] + GFX_PASS_VIEW_SECOND_STORAGE);
        EXPECT_EQ(r.flags & GFX_FBD_RESULT_SECOND_STORAGE, 0u);
        if (v != 0) {
            // 288 bytes of blocks, the next view's on the next 64 bytes.
            EXPECT_EQ(r.tiler_block, ViewResult(v - 1).tiler_block + 320) << "the views' blocks back to back";
        }
        EXPECT_LT(r.storage[1], reinterpret_cast<uint64_t>(views.framebuffer[0])) << "before every descriptor";
        EXPECT_EQ(reinterpret_cast<uint64_t>(views.local_storage[v]), r.storage[0]) << "the view's draws' storage";
        EXPECT_EQ(r.descriptor, reinterpret_cast<uint64_t>(views.framebuffer[v]));
        EXPECT_EQ(r.view_tiler_block, reinterpret_cast<uint64_t>(views.tiler_context[v]));
    }
    ASSERT_EQ(End(), 0u);
    // The end writes the pass's storage descriptor into every view's block.
    const gfx_fbd_result first = ViewResult(0);
    for (uint32_t v = 1; v < 3; v++)
        EXPECT_EQ(memcmp(reinterpret_cast<const void *>(ViewResult(v).storage[0]),
                         reinterpret_cast<const void *>(first.storage[0]), GFX_THREAD_STORAGE_DESC_SIZE),
                  0)
            << v;
}

TEST_F(GfxPassQueryTest, TheViewBlocksStayWithinWhatThePassReservesForThem)
{
    // Three views' blocks, wherever the cursor stood, take no more than
    // the 416 bytes per view the pass's size step adds for them.
    ASSERT_EQ(Begin(0x7), 0u);
    const gfx_pass_views &views = cb.draw_state.pass;
    const gfx_fbd_result last = ViewResult(2);
    EXPECT_LE(last.storage[0] + GFX_PASS_VIEW_STORAGE_BYTES - ViewResult(0).tiler_block, 3u * 416u);
    EXPECT_NE(views.local_storage[2], nullptr);
    ASSERT_EQ(End(), 0u);
}

TEST_F(GfxPassQueryTest, AQueryOverThreeViewsWritesEachViewAndFlushesItsAvailability)
{
    ASSERT_EQ(Begin(0xB), 0u);
    const gfx_pass_views &views = cb.draw_state.pass;
    gfx_job_chain *view_chain[3] = {views.vertex_chain[0], views.vertex_chain[1], views.vertex_chain[2]};
    // A timestamp of the render contents from slot 1 on: one job per view.
    ASSERT_EQ(gfx_cmd_write_query(&cb, GFX_QUERY_STREAM_RENDER, &pool, kSlot, 0), 0u);
    // The draws count samples into slots 1 to 3, one per view; the end of
    // the query leaves them pending for the pass's end.
    ASSERT_EQ(gfx_cmd_begin_occlusion_query(&cb, &pool, kSlot, 0), 0u);
    ASSERT_EQ(gfx_cmd_end_occlusion_query(&cb), 0u);
    EXPECT_EQ(views.query_pending, &slots[1]);
    EXPECT_EQ(views.query_pending_count, 3u);
    EXPECT_EQ(views.flush_chain, nullptr) << "nothing is flushed before the pass ends";
    ASSERT_EQ(End(), 0u);
    EXPECT_EQ(views.query_pending, nullptr) << "the end's flush empties the pending set";
    EXPECT_EQ(views.query_pending_count, 0u);
    EXPECT_EQ(views.query_flushed, 1u);
    const gfx_job_chain *flush = views.flush_chain;
    ASSERT_NE(flush, nullptr);

    std::vector<WriteValue> timestamps, availability;
    for (const WriteValue &w : WriteValues()) {
        if (w.kind == 2)
            timestamps.push_back(w);
        else if (w.kind == 7)
            availability.push_back(w);
    }
    ASSERT_EQ(timestamps.size(), 3u);
    std::sort(timestamps.begin(), timestamps.end(),
              [](const WriteValue &a, const WriteValue &b) { return a.target < b.target; });
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(timestamps[i].target, Block(1 + i)) << "the views' consecutive slots";
        // View 0's job reaches its chain through the pass's job list; the
        // others are in their views' chains.
        if (i != 0) {
            EXPECT_EQ(timestamps[i].chain, view_chain[i]);
        }
    }
    ASSERT_EQ(availability.size(), 3u);
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(availability[i].chain, flush) << "one chain beside the pass's";
        EXPECT_EQ(availability[i].target, Block(1 + i) + GFX_QUERY_AVAILABILITY);
        EXPECT_EQ(availability[i].immediate, 1u);
    }
}

TEST_F(GfxPassQueryTest, QueriesThatCannotJoinThePendingSetFlushItFirst)
{
    // Two single-view queries in one pass: the second joins the set when
    // its slot follows the set's last one; one before it, or one past the
    // set's room of 8, makes the set flush first and starts a new one.
    struct Case {
        const char *name;
        uint32_t first_slot, first_count, second_slot;
        uint32_t flushed_before_end; // availability writes before the pass ends
        uint32_t pending_first, pending_count;
    } cases[] = {
        {"following", 2, 1, 3, 0, 2, 2},
        {"before", 2, 1, 1, 1, 1, 1},
        {"past the room", 0, 8, 8, 8, 8, 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        gfx_cmd_buffer_reset(&cb, 0);
        ASSERT_EQ(Begin(0), 0u);
        gfx_pass_views &views = cb.draw_state.pass;
        if (k.first_count == 1) {
            ASSERT_EQ(gfx_cmd_begin_occlusion_query(&cb, &pool, k.first_slot * kSlot, 1), 0u);
            ASSERT_EQ(gfx_cmd_end_occlusion_query(&cb), 0u);
        } else {
            ASSERT_EQ(gfx_cmd_query_pending_add(&cb, &slots[k.first_slot], k.first_count), 0u);
        }
        ASSERT_EQ(gfx_cmd_begin_occlusion_query(&cb, &pool, k.second_slot * kSlot, 0), 0u);
        ASSERT_EQ(gfx_cmd_end_occlusion_query(&cb), 0u);
        EXPECT_EQ(WriteValues().size(), k.flushed_before_end);
        EXPECT_EQ(views.query_pending, &slots[k.pending_first]);
        EXPECT_EQ(views.query_pending_count, k.pending_count);
        ASSERT_EQ(End(), 0u);
        // Every slot's availability is written once.
        std::vector<uint64_t> targets;
        for (const WriteValue &w : WriteValues())
            targets.push_back(w.target);
        std::sort(targets.begin(), targets.end());
        std::vector<uint64_t> expected;
        for (uint32_t i = 0; i < k.first_count; i++)
            expected.push_back(Block(k.first_slot + i) + GFX_QUERY_AVAILABILITY);
        expected.push_back(Block(k.second_slot) + GFX_QUERY_AVAILABILITY);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(targets, expected);
    }
}

TEST_F(GfxPassQueryTest, QueriesFinalWithoutAFlushAndQueriesOutsideAPass)
{
    // A type-1 query (the counters the GLES occlusion queries read) is
    // pending like any other, and its flush writes nothing.
    gfx_query_slot_term(&slots[0]);
    ASSERT_EQ(gfx_query_slot_init(&slots[0], bc.device, GFX_QUERY_TYPE_COUNTERS_ALWAYS, Block(0)), 0u);
    ASSERT_EQ(Begin(0), 0u);
    ASSERT_EQ(gfx_cmd_begin_occlusion_query(&cb, &pool, 0, 0), 0u);
    ASSERT_EQ(gfx_cmd_end_occlusion_query(&cb), 0u);
    EXPECT_EQ(cb.draw_state.pass.query_pending, &slots[0]);
    ASSERT_EQ(End(), 0u);
    EXPECT_TRUE(WriteValues().empty());
    EXPECT_EQ(cb.draw_state.pass.query_pending, nullptr);

    // Outside a pass nothing ends later: the query's availability is
    // written as it ends.
    gfx_cmd_buffer_reset(&cb, 0);
    ASSERT_EQ(gfx_cmd_begin_occlusion_query(&cb, &pool, 2 * kSlot, 0), 0u);
    ASSERT_EQ(gfx_cmd_end_occlusion_query(&cb), 0u);
    const std::vector<WriteValue> writes = WriteValues();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].target, Block(2) + GFX_QUERY_AVAILABILITY);
    EXPECT_EQ(writes[0].kind, 7u);
    EXPECT_EQ(cb.draw_state.pass.query_pending, nullptr);
    // An inactive record adds nothing.
    ASSERT_EQ(gfx_cmd_end_occlusion_query(&cb), 0u);
    EXPECT_EQ(WriteValues().size(), 1u);
}

TEST_F(GfxPassQueryTest, TheEndClearsTheSmallGeometryBitOfEveryViewOnlyForLargePasses)
{
    struct Case {
        uint64_t vertices;
        uint32_t small_geometry;
    } cases[] = {{0, 1}, {200, 1}, {4000000, 1}, {4000001, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.vertices);
        gfx_cmd_buffer_reset(&cb, 0);
        ASSERT_EQ(Begin(0x5), 0u);
        cb.draw_state.pass.vertex_total = k.vertices;
        ASSERT_EQ(End(), 0u);
        for (uint32_t v = 0; v < 2; v++) {
            const uint8_t *tiler = reinterpret_cast<const uint8_t *>(ViewResult(v).view_tiler_block);
            ASSERT_NE(tiler, nullptr);
            EXPECT_EQ(Get(tiler, 8, 2) & 1u, k.small_geometry) << "view " << v;
        }
    }
}

} // namespace
