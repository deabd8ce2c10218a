// Secondary command lists executed by a primary: inside a pass their
// chains merge by kind into the pass's chains, outside one they follow the
// primary's; either way they leave the secondary, which a second execution
// then refuses until it is reset.

#include <stdlib.h>

#include "gfx/blit/vexa_blit_query.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/draw/vexa_gfx_cmd_nested.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

class GfxCmdNestedTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        gfx_cmd_buffer_clear(&secondary);
        ASSERT_EQ(gfx_cmd_buffer_init(&secondary, &bc, &counts.record, 0, 0, 0), 0u);
        store = static_cast<uint8_t *>(aligned_alloc(64, kStore));
        memset(store, 0, kStore);
        cursor = {};
        cursor.gpu = store;
        cursor.host = store + kStore / 2;
        // The test's jobs are not in command memory: nothing to sync.
        cb.chain_list.sync = nullptr;
        secondary.chain_list.sync = nullptr;
    }
    void TearDown() override
    {
        gfx_cmd_buffer_term(&secondary);
        free(store);
        GfxCmdTest::TearDown();
    }

    gfx_job_chain *Chain(uint8_t kind, uint8_t streams, uint32_t jobs, uint32_t job_kind = GFX_JOB_COMPUTE)
    {
        auto *chain = static_cast<gfx_job_chain *>(gfxp_cursor_take_host(&cursor, sizeof(gfx_job_chain)));
        memset(chain, 0, sizeof *chain);
        chain->kind = kind;
        chain->stream_mask = streams;
        chain->job_counter = 1;
        chain->event_index = -1;
        for (uint32_t j = 0; j < jobs; j++)
            gfx_job_link(chain, gfx_job_place(&cursor, 64, job_kind));
        gfx_job_chain_append(&secondary.chain_list, chain);
        return chain;
    }

    uint8_t *PatchRecord(uint32_t min, uint32_t max)
    {
        uint8_t *record = gfxp_cursor_take_gpu(&cursor, 32, 32);
        const uint32_t words[3] = {0, min, max};
        memcpy(record, words, sizeof words);
        auto *node = static_cast<gfx_patch_node *>(gfxp_cursor_take_host(&cursor, sizeof(gfx_patch_node)));
        node->record = record;
        node->next = secondary.chain_list.patch_nodes;
        secondary.chain_list.patch_nodes = node;
        return record;
    }

    uint32_t Execute()
    {
        gfx_command_buffer *list[1] = {&secondary};
        return gfx_cmd_execute_nested(&cb, 1, list);
    }

    static constexpr size_t kSize = 1u << 16;
    static constexpr size_t kStore = 2 * kSize;
    gfx_command_buffer secondary;
    uint8_t *store = nullptr;
    gfx_cmd_cursor cursor;
};

TEST_F(GfxCmdNestedTest, ChainsMergeIntoThePassByKind)
{
    gfx_job_chain *draws = Chain(GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, 2);
    draws->layer_index = 1;
    draws->exclusive_mask = 0x04;
    draws->vertex_total = 7;
    draws->large_heap = 1;
    gfx_job_chain *other = Chain(GFX_CHAIN_GPU, 0x04, 1);
    gfx_job_chain *fragment = Chain(GFX_CHAIN_FRAGMENT, GFX_STREAM_FRAGMENT, 2, GFX_JOB_FRAGMENT);
    fragment->exclusive_mask = 0x08;
    gfx_job_chain *wait = Chain(GFX_CHAIN_SOFT_WAIT, 0, 0);
    wait->soft_event_address = 0x9000;
    wait->gate_update_mask = 0x3;
    gfx_job_chain *flush = Chain(GFX_CHAIN_GPU, 0x40, 1, GFX_JOB_CACHE_FLUSH);
    gfx_job_link(flush, gfx_job_place(&cursor, 64, GFX_JOB_COMPUTE));
    flush->exclusive_mask = 0x41;
    uint8_t *draw_jobs[2] = {draws->first_job, draws->last_job};
    uint8_t *other_job = other->first_job;
    uint8_t *fragment_jobs[2] = {fragment->first_job, fragment->last_job};
    uint8_t *flush_job = flush->first_job;

    desc.chains.view_count = 2;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 2, 1), 0u);
    gfx_job_chain *view1 = cb.draw_state.pass.vertex_chain[1];
    gfx_job_chain *pass_fragment = cb.draw_state.pass.fragment_chain[0];
    const uint32_t before = cb.chain_list.count;
    ASSERT_EQ(Execute(), 0u);

    // Draw work: the view chain of its layer, indices kept.
    std::vector<uint8_t *> jobs = Jobs(view1);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], draw_jobs[0]);
    EXPECT_EQ(jobs[1], draw_jobs[1]);
    EXPECT_EQ(view1->exclusive_mask, 0x04u);
    EXPECT_EQ(view1->vertex_total, 7u);
    EXPECT_EQ(view1->large_heap, 1u);
    EXPECT_EQ(cb.chain_list.pending[0], draw_jobs[1]);

    // Fragment work: renumbered into the pass's fragment chain.
    jobs = Jobs(pass_fragment);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], fragment_jobs[0]);
    EXPECT_EQ(gfx_desc_get(jobs[1], GFX_JOB_INDEX), 3u);
    EXPECT_EQ(pass_fragment->exclusive_mask & 0x08u, 0x08u);
    EXPECT_EQ(cb.chain_list.pending[1], fragment_jobs[1]);

    // Three new chains: the secondary stream, the wait and the flush
    // behind it, which are ahead of the per-view chain.
    std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(cb.chain_list.count, before + 3);
    ASSERT_EQ(chains.size(), before + 3);
    gfx_job_chain *side = chains.back();
    EXPECT_EQ(side->stream_mask, GFX_STREAM_SECONDARY);
    EXPECT_EQ(side->exclusive_mask, GFX_SECONDARY_EXCLUSIVE);
    EXPECT_EQ(side->first_job, other_job);
    EXPECT_EQ(cb.chain_list.pending[2], other_job);
    EXPECT_EQ(cb.chain_list.current, chains[0]) << "the current chain stays";
    gfx_job_chain *soft = view1->prev->prev;
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(soft->kind, GFX_CHAIN_SOFT_WAIT);
    EXPECT_EQ(soft->stream_mask, GFX_STREAM_SOFT_WAIT);
    EXPECT_EQ(soft->soft_event_address, 0x9000u);
    EXPECT_EQ(soft->gate_update_mask, 0x3u);
    EXPECT_EQ(view1->prev->first_job, flush_job);
    EXPECT_EQ(Jobs(view1->prev).size(), 2u) << "the flush chain's jobs behind the flush too";
    EXPECT_EQ(view1->prev->exclusive_mask, 0x41u);
    EXPECT_EQ(side->last_job, other_job) << "the flush chain was taken whole";
    for (size_t i = 1; i < chains.size(); i++)
        EXPECT_EQ(chains[i]->prev, chains[i - 1]);

    // The secondary is empty now: running it again is refused and leaves
    // the first execution's chains as they were.
    EXPECT_EQ(secondary.chain_list.first, nullptr);
    EXPECT_EQ(secondary.chain_list.count, 0u);
    EXPECT_EQ(Execute(), GFX_STATUS_ALREADY_EXECUTED);
    EXPECT_EQ(cb.chain_list.count, before + 3);
    EXPECT_EQ(Chains(), chains);
    jobs = Jobs(view1);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], draw_jobs[0]);
    EXPECT_EQ(jobs[1], draw_jobs[1]);
    EXPECT_EQ(Jobs(pass_fragment).size(), 2u);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
}

TEST_F(GfxCmdNestedTest, PatchRecordsAreKeptInsideThePass)
{
    uint8_t *inside = PatchRecord(10 | 5u << 16, 100 | 40u << 16);
    uint8_t *within = PatchRecord(1 | 1u << 16, 8 | 8u << 16);
    uint8_t *outside = PatchRecord(70, 80 | 3u << 16);
    desc.chains.view_count = 1;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 1, 1), 0u);
    ASSERT_EQ(Execute(), 0u);
    EXPECT_EQ(Get(inside, 8, 4), 63u | 31u << 16) << "the maximum clamped to the pass";
    EXPECT_EQ(Get(inside, 0, 4), 0u);
    EXPECT_EQ(Get(within, 8, 4), 8u | 8u << 16);
    EXPECT_EQ(Get(outside, 0, 4), GFX_PATCH_OUTSIDE);
    EXPECT_EQ(secondary.chain_list.patch_nodes, nullptr);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
}

TEST_F(GfxCmdNestedTest, OutsideAPassTheChainsFollowThePrimarys)
{
    gfx_job_chain *mine = static_cast<gfx_job_chain *>(gfxp_cursor_take_host(&cursor, sizeof(gfx_job_chain)));
    memset(mine, 0, sizeof *mine);
    gfx_job_chain_append(&cb.chain_list, mine);
    gfx_job_chain *a = Chain(GFX_CHAIN_GPU, 0x04, 1);
    gfx_job_chain *b = Chain(GFX_CHAIN_SOFT_SET, 0, 0);
    ASSERT_EQ(Execute(), 0u);
    std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[1], a);
    EXPECT_EQ(chains[2], b);
    EXPECT_EQ(cb.chain_list.current, nullptr);
    EXPECT_EQ(secondary.chain_list.count, 0u);
    EXPECT_EQ(Execute(), GFX_STATUS_ALREADY_EXECUTED);
    EXPECT_EQ(Chains(), chains);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, nullptr) << "the first execution's order is not tied back into itself";
}

TEST_F(GfxCmdNestedTest, AFailedReservationMergesNothingAndLeavesTheSecondaryExecutable)
{
    gfx_job_chain *draws = Chain(GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, 1);
    desc.chains.view_count = 1;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 1, 1), 0u);
    cb.memory = nullptr;
    EXPECT_EQ(Execute(), GFX_STATUS_FAILED);
    EXPECT_EQ(secondary.chain_list.count, 1u);
    EXPECT_TRUE(Jobs(cb.draw_state.pass.vertex_chain[0]).empty());
    cb.memory = &mem;
    ASSERT_EQ(Execute(), 0u);
    std::vector<uint8_t *> jobs = Jobs(cb.draw_state.pass.vertex_chain[0]);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0], draws->first_job);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
}

// Query-slot nodes in the order the chain signals them.
std::vector<gfx_query_slot *> NodeSlots(const gfx_job_chain *chain)
{
    std::vector<gfx_query_slot *> slots;
    for (const gfx_query_slot_node *n = chain->query_slots; n != nullptr && slots.size() < 16; n = n->next)
        slots.push_back(n->slot);
    return slots;
}

// The query slots of a secondary's draw chain are signalled by the pass's
// chain after one execution; a second execution into the same primary or
// into another one is refused without touching either (before, it linked
// nothing and the second primary's queries were never signalled, silently),
// and after a reset the re-recorded secondary executes again.
TEST_F(GfxCmdNestedTest, ASecondExecutionIsRefusedUntilTheSecondaryIsReset)
{
    gfx_query_slot slots[2] = {};
    auto Record = [&](gfx_query_slot *slot) {
        gfx_job_chain *draws = Chain(GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, 1);
        gfx_job_chain_add_query_slot(draws, &cursor, slot);
        return draws->first_job;
    };
    uint8_t *first_job = Record(&slots[0]);
    desc.chains.view_count = 1;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 1, 1), 0u);
    gfx_job_chain *view0 = cb.draw_state.pass.vertex_chain[0];
    ASSERT_EQ(Execute(), 0u);
    EXPECT_EQ(Jobs(view0), std::vector<uint8_t *>{first_job});
    EXPECT_EQ(NodeSlots(view0), std::vector<gfx_query_slot *>{&slots[0]});
    const std::vector<gfx_job_chain *> chains = Chains();

    // Again into the same primary.
    EXPECT_EQ(Execute(), GFX_STATUS_ALREADY_EXECUTED);
    EXPECT_EQ(Chains(), chains);
    EXPECT_EQ(Jobs(view0), std::vector<uint8_t *>{first_job});
    EXPECT_EQ(NodeSlots(view0), std::vector<gfx_query_slot *>{&slots[0]});
    EXPECT_EQ(gfx_desc_get(first_job, GFX_JOB_NEXT), 0u);

    // Into another primary, in a pass or outside one; a primary cannot
    // execute itself either.
    gfx_command_buffer other;
    gfx_cmd_buffer_clear(&other);
    ASSERT_EQ(gfx_cmd_buffer_init(&other, &bc, &counts.record, 0, 0, 0), 0u);
    gfx_command_buffer *list[1] = {&secondary};
    EXPECT_EQ(gfx_cmd_execute_nested(&other, 1, list), GFX_STATUS_ALREADY_EXECUTED);
    EXPECT_EQ(other.chain_list.count, 0u);
    gfx_command_buffer *self[1] = {&other};
    EXPECT_EQ(gfx_cmd_execute_nested(&other, 1, self), GFX_STATUS_ALREADY_EXECUTED);
    gfx_cmd_buffer_term(&other);
    EXPECT_EQ(Jobs(view0), std::vector<uint8_t *>{first_job});

    // Reset and recorded again, the secondary's new work and query slot
    // follow the first execution's on the pass's chain.
    gfx_cmd_buffer_reset(&secondary, 0);
    secondary.chain_list.sync = nullptr;
    uint8_t *second_job = Record(&slots[1]);
    ASSERT_EQ(Execute(), 0u);
    EXPECT_EQ(Jobs(view0), (std::vector<uint8_t *>{first_job, second_job}));
    EXPECT_EQ(NodeSlots(view0), (std::vector<gfx_query_slot *>{&slots[1], &slots[0]}));
    EXPECT_EQ(Execute(), GFX_STATUS_ALREADY_EXECUTED);
    EXPECT_EQ(Jobs(view0).size(), 2u);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
}

} // namespace
