// Query operations of a command buffer: which slot a byte offset names,
// the jobs a write records for the pass's views, the draw state's active query and the
// occlusion record.

#include <vector>

#include "gfx/core/vexa_gfx_query_pool.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/draw/vexa_gfx_cmd_query.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_sorter.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

// Walks the chain's query slot list from head to tail, so comparing the result checks the order
// and the number of slots as well as their identity. A null list gives an empty vector, while the
// chain itself must not be null.
std::vector<gfx_query_slot *> Slots(const gfx_job_chain *chain)
{
    std::vector<gfx_query_slot *> slots;
    for (const gfx_query_slot_node *n = chain->query_slots; n != nullptr; n = n->next)
        slots.push_back(n->slot);
    return slots;
}

// Reads the 64-bit field at offset 32 of a job. The tests compare it with a slot's block address
// to tell which slot the job writes.
uint64_t Target(const uint8_t *job)
{
    return gfx_desc_get(job, {32, 0, 64});
}

class GfxCmdQueryTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        // The base fixture comes first because the slots below are initialised on its device.
        GfxCmdTest::SetUp();
        gfx_query_pool_clear(&pool);
        for (uint32_t i = 0; i < 3; i++) {
            gfx_query_slot_clear(&slots[i]);
            // Each slot gets its own element of blocks as its block address. The three addresses
            // lie 8 bytes apart, so the address found in a job identifies exactly one slot.
            ASSERT_EQ(gfx_query_slot_init(&slots[i], bc.device, 3, reinterpret_cast<uint64_t>(&blocks[i])), 0u);
        }
        pool.slots = slots;
        pool.count = 3;
    }
    void TearDown() override
    {
        // Slots are torn down before the base fixture, in the reverse of the order in which they
        // were set up.
        for (gfx_query_slot &s : slots)
            gfx_query_slot_term(&s);
        GfxCmdTest::TearDown();
    }

    // The pool is addressed by byte offset, so the stride is the size of the slot structure
    // itself: n * kSlot names slot n.
    static constexpr uint64_t kSlot = sizeof(gfx_query_slot);
    gfx_query_slot slots[3];
    uint64_t blocks[3] = {};
    gfx_query_pool pool;
};

TEST_F(GfxCmdQueryTest, OffsetsNameWholeSlotsOfThePool)
{
    EXPECT_EQ(gfx_query_pool_slot_at(&pool, 0), &slots[0]);
    EXPECT_EQ(gfx_query_pool_slot_at(&pool, 2 * kSlot), &slots[2]);
    // Half a slot in is still inside slot 0, but the lookup gives null instead of rounding down to
    // it.
    EXPECT_EQ(gfx_query_pool_slot_at(&pool, kSlot / 2), nullptr);
    // With a count of 3 the last valid offset is 2 * kSlot, so this one is just past the end.
    EXPECT_EQ(gfx_query_pool_slot_at(&pool, 3 * kSlot), nullptr);
    EXPECT_EQ(gfx_query_pool_slot_at(nullptr, 0), nullptr);
}

TEST_F(GfxCmdQueryTest, WritesRecordForThePassViews)
{
    // Outside a pass: one job in a chain of its own.
    ASSERT_EQ(gfx_cmd_write_query(&cb, GFX_QUERY_STREAM_COMPUTE, &pool, kSlot, 5), 0u);
    gfx_job_chain *own = cb.chain_list.current;
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(Jobs(own).size(), 1u);
    EXPECT_EQ(Target(Jobs(own)[0]), slots[1].block_address);
    EXPECT_EQ(Slots(own), std::vector<gfx_query_slot *>{&slots[1]});
    // 0x20 is 1 << 5, matching the 5 passed as the last argument of the write.
    EXPECT_EQ(own->exclusive_mask, GFX_QUERY_STREAM_COMPUTE | 0x20u);

    // In a pass of two views: view 0's job goes through the pass's job list,
    // view 1's into its own chain.
    desc.view_mask = 0x5;
    // Mask 0x5 has bits 0 and 2 set, which makes two views and has to agree with this count.
    desc.chains.view_count = 2;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 64, 2, 1), 0u);
    const gfx_pass_views &pass = cb.draw_state.pass;
    ASSERT_NE(pass.vertex_chain[1], nullptr);
    // Held by reference, so the count and last job read below follow each later write.
    const gfx_sorter_list &main = cb.draw_state.sorter.lists[GFX_SORTER_LISTS - 1];
    // Counted after the pass has begun, because what matters is only how many jobs the writes add.
    const uint32_t listed = main.count;
    ASSERT_EQ(gfx_cmd_write_query(&cb, GFX_QUERY_STREAM_RENDER, &pool, 0, 0), 0u);
    EXPECT_EQ(main.count, listed + 1);
    EXPECT_EQ(Target(main.last), slots[0].block_address);
    // View 0's job sits in the sorter's list, yet its slot is already noted on the view's vertex
    // chain.
    EXPECT_EQ(Slots(pass.vertex_chain[0]), std::vector<gfx_query_slot *>{&slots[0]});
    ASSERT_EQ(Jobs(pass.vertex_chain[1]).size(), 1u);
    // Slots are taken consecutively from the offset, not by view number: the second view is bit 2
    // of the mask but writes slot 1.
    EXPECT_EQ(Target(Jobs(pass.vertex_chain[1])[0]), slots[1].block_address) << "one slot per view";
    EXPECT_EQ(Slots(pass.vertex_chain[1]), std::vector<gfx_query_slot *>{&slots[1]});
    desc.view_mask = 0;
    // The mask was changed after the pass began and still takes effect, so the write reads it from
    // the pass description each time. With a zero mask only slot 2 is written, through the pass's
    // job list.
    ASSERT_EQ(gfx_cmd_write_query(&cb, GFX_QUERY_STREAM_RENDER, &pool, 2 * kSlot, 0), 0u);
    EXPECT_EQ(main.count, listed + 2);
    EXPECT_EQ(Jobs(pass.vertex_chain[1]).size(), 1u) << "no view mask: one view";
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);

    // Taken once the pass is closed, so that closing it does not disturb the comparisons below.
    const uint32_t chains = cb.chain_list.count;
    const uint8_t *gpu = mem.gpu_stream.cursor;
    EXPECT_EQ(gfx_cmd_write_query(&cb, GFX_QUERY_STREAM_RENDER, &pool, 4 * kSlot, 0), GFX_STATUS_FAILED);
    EXPECT_EQ(cb.chain_list.count, chains);
    EXPECT_EQ(mem.gpu_stream.cursor, gpu) << "nothing recorded";

    // A step without pending queries writes nothing.
    ASSERT_EQ(gfx_cmd_query_step(&cb), 0u);
    EXPECT_EQ(cb.chain_list.count, chains);
    // The step marks the pass's queries as flushed even though it had nothing to write.
    EXPECT_EQ(cb.draw_state.pass.query_flushed, 1u);

    cb.memory = nullptr;
    // Offset 0 names a valid slot, so the failure here comes from the missing command memory and
    // not from the lookup.
    EXPECT_EQ(gfx_cmd_write_query(&cb, GFX_QUERY_STREAM_RENDER, &pool, 0, 0), GFX_STATUS_FAILED)
        << "the reservation's status";
    EXPECT_EQ(cb.chain_list.count, chains) << "nothing emitted";
}

TEST_F(GfxCmdQueryTest, BeginAndEndMoveTheActiveQuery)
{
    ASSERT_EQ(gfx_cmd_begin_query(&cb, &pool, 2 * kSlot), 0u);
    // Kept so the later checks can look at the same query after it has ended. The draw state
    // points into the slot, and a second begin reuses that storage.
    gfx_draw_query *query = cb.draw_state.query;
    EXPECT_EQ(query, gfx_query_slot_draw_query(&slots[2]));
    EXPECT_EQ(cb.draw_state.query_active, 1u);
    ASSERT_EQ(gfx_cmd_end_query(&cb, &pool, 2 * kSlot), 0u);
    EXPECT_EQ(cb.draw_state.query_active, 0u);
    EXPECT_EQ(query->ended, 1u);
    ASSERT_EQ(gfx_cmd_begin_query(&cb, &pool, 2 * kSlot), 0u);
    EXPECT_EQ(query->ended, 0u) << "begun afresh";

    // 7 is not a multiple of the slot size, so no slot is found and the query already active must
    // stay in place.
    EXPECT_EQ(gfx_cmd_begin_query(&cb, &pool, 7), GFX_STATUS_FAILED);
    EXPECT_EQ(cb.draw_state.query, query) << "nothing changed";
    cb.memory = nullptr;
    // The offset is valid and the query is active. Only the reservation can fail, and it has to do
    // so before the active flag is cleared.
    EXPECT_EQ(gfx_cmd_end_query(&cb, &pool, 2 * kSlot), GFX_STATUS_FAILED);
    EXPECT_EQ(cb.draw_state.query_active, 1u) << "a failed reservation ends nothing";
}

TEST_F(GfxCmdQueryTest, OcclusionAndTargets)
{
    struct Case {
        uint8_t precise, mode;
    } cases[] = {{1, GFX_OCCLUSION_MODE_PRECISE}, {0, GFX_OCCLUSION_MODE_COUNT}};
    // The second round begins over a record that is still active, with no end between, so it also
    // shows that a begin replaces the earlier mode.
    for (const Case &c : cases) {
        ASSERT_EQ(gfx_cmd_begin_occlusion_query(&cb, &pool, kSlot, c.precise), 0u);
        const gfx_occlusion_record &r = cb.draw.occlusion;
        EXPECT_EQ(r.slot, &slots[1]);
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.active, 1u);
        EXPECT_EQ(r.view_count, 1u);
    }
    // Three bits set, so the record must count three views, where the rounds above counted one
    // without a mask.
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
    // Offset 9 * kSlot lies outside the pool. The failed call must leave the target on the slot it
    // had.
    EXPECT_EQ(gfx_cmd_set_query_target(&target, &pool, 9 * kSlot), GFX_STATUS_FAILED);
    EXPECT_EQ(target.slot, &slots[2]);
    gfx_cmd_clear_query_target(&target);
    EXPECT_EQ(target.slot, nullptr);
}

} // namespace
