// Query operations of a command buffer: which slot a byte offset names,
// the views a write records for, the draw state's active query and the
// occlusion record.

#include <vector>

#include "gfx/core/vexa_gfx_query_pool.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/draw/vexa_gfx_cmd_query.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

void LogQuery(const gfx_blit_query_call *call, void *data)
{
    static_cast<std::vector<gfx_blit_query_call> *>(data)->push_back(*call);
}

class GfxCmdQueryTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        gfx_query_pool_clear(&pool);
        for (gfx_query_slot &s : slots)
            gfx_query_slot_clear(&s);
        pool.slots = slots;
        pool.count = 3;
        gfxp_blit_set_query_hook(LogQuery, &calls);
    }
    void TearDown() override
    {
        gfxp_blit_set_query_hook(nullptr, nullptr);
        GfxCmdTest::TearDown();
    }

    static constexpr uint64_t kSlot = sizeof(gfx_query_slot);
    gfx_query_slot slots[3];
    gfx_query_pool pool;
    std::vector<gfx_blit_query_call> calls;
};

TEST_F(GfxCmdQueryTest, OffsetsNameWholeSlotsOfThePool)
{
    EXPECT_EQ(gfx_query_pool_slot_at(&pool, 0), &slots[0]);
    EXPECT_EQ(gfx_query_pool_slot_at(&pool, 2 * kSlot), &slots[2]);
    EXPECT_EQ(gfx_query_pool_slot_at(&pool, kSlot / 2), nullptr);
    EXPECT_EQ(gfx_query_pool_slot_at(&pool, 3 * kSlot), nullptr);
    EXPECT_EQ(gfx_query_pool_slot_at(nullptr, 0), nullptr);
}

TEST_F(GfxCmdQueryTest, WritesRecordForThePassViews)
{
    ASSERT_EQ(gfx_cmd_write_query(&cb, GFX_QUERY_STREAM_COMPUTE, &pool, kSlot, 5), 0u);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, uint32_t(GFX_BLIT_QUERY_WRITE));
    EXPECT_EQ(calls[0].views, 1u) << "outside a pass";
    EXPECT_EQ(calls[0].slot, &slots[1]);
    EXPECT_EQ(calls[0].stream, GFX_QUERY_STREAM_COMPUTE);
    EXPECT_EQ(calls[0].flags, 5u);

    desc.view_mask = 0x5;
    desc.chains.view_count = 2;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 64, 2, 1), 0u);
    ASSERT_EQ(gfx_cmd_write_query(&cb, GFX_QUERY_STREAM_RENDER, &pool, 0, 0), 0u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].views, 2u) << "one per view of the mask";
    desc.view_mask = 0;
    ASSERT_EQ(gfx_cmd_write_query(&cb, GFX_QUERY_STREAM_RENDER, &pool, 0, 0), 0u);
    EXPECT_EQ(calls.back().views, 1u) << "no view mask";
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);

    const size_t before = calls.size();
    EXPECT_EQ(gfx_cmd_write_query(&cb, GFX_QUERY_STREAM_RENDER, &pool, 4 * kSlot, 0), GFX_STATUS_FAILED);
    EXPECT_EQ(calls.size(), before);

    ASSERT_EQ(gfx_cmd_query_step(&cb), 0u);
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().kind, uint32_t(GFX_BLIT_QUERY_STEP));
    EXPECT_EQ(calls.back().slot, nullptr);

    cb.memory = nullptr;
    EXPECT_EQ(gfx_cmd_write_query(&cb, GFX_QUERY_STREAM_RENDER, &pool, 0, 0), GFX_STATUS_FAILED)
        << "the reservation's status";
    EXPECT_EQ(calls.size(), before + 1) << "nothing emitted";
}

TEST_F(GfxCmdQueryTest, BeginAndEndMoveTheActiveQuery)
{
    ASSERT_EQ(gfx_cmd_begin_query(&cb, &pool, 2 * kSlot), 0u);
    gfx_draw_query *query = cb.draw_state.query;
    EXPECT_EQ(query, gfx_query_slot_draw_query(&slots[2]));
    EXPECT_EQ(cb.draw_state.query_active, 1u);
    ASSERT_EQ(gfx_cmd_end_query(&cb, &pool, 2 * kSlot), 0u);
    EXPECT_EQ(cb.draw_state.query_active, 0u);
    EXPECT_EQ(query->ended, 1u);
    ASSERT_EQ(gfx_cmd_begin_query(&cb, &pool, 2 * kSlot), 0u);
    EXPECT_EQ(query->ended, 0u) << "begun afresh";

    EXPECT_EQ(gfx_cmd_begin_query(&cb, &pool, 7), GFX_STATUS_FAILED);
    EXPECT_EQ(cb.draw_state.query, query) << "nothing changed";
    cb.memory = nullptr;
    EXPECT_EQ(gfx_cmd_end_query(&cb, &pool, 2 * kSlot), GFX_STATUS_FAILED);
    EXPECT_EQ(cb.draw_state.query_active, 1u) << "a failed reservation ends nothing";
}

TEST_F(GfxCmdQueryTest, OcclusionAndTargets)
{
    struct Case {
        uint8_t precise, mode;
    } cases[] = {{1, GFX_OCCLUSION_MODE_PRECISE}, {0, GFX_OCCLUSION_MODE_COUNT}};
    for (const Case &c : cases) {
        ASSERT_EQ(gfx_cmd_begin_occlusion_query(&cb, &pool, kSlot, c.precise), 0u);
        const gfx_occlusion_record &r = cb.draw.occlusion;
        EXPECT_EQ(r.slot, &slots[1]);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.active, 1u);
        EXPECT_EQ(r.view_count, 1u);
    }
    desc.view_mask = 0x7;
    cb.current_pass = &desc;
    ASSERT_EQ(gfx_cmd_begin_occlusion_query(&cb, &pool, 0, 0), 0u);
    EXPECT_EQ(cb.draw.occlusion.view_count, 3u);
    cb.current_pass = nullptr;
    EXPECT_EQ(gfx_cmd_end_occlusion_query(&cb), 0u);
    EXPECT_EQ(cb.draw.occlusion.active, 0u);
    EXPECT_EQ(cb.draw.occlusion.slot, nullptr);

    gfx_query_target target = {};
    ASSERT_EQ(gfx_cmd_set_query_target(&target, &pool, 2 * kSlot), 0u);
    EXPECT_EQ(target.slot, &slots[2]);
    EXPECT_EQ(gfx_cmd_set_query_target(&target, &pool, 9 * kSlot), GFX_STATUS_FAILED);
    EXPECT_EQ(target.slot, &slots[2]);
    gfx_cmd_clear_query_target(&target);
    EXPECT_EQ(target.slot, nullptr);
}

} // namespace
