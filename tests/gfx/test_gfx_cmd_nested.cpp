// Secondary command lists executed by a primary: inside a pass their
// chains merge by kind into the pass's chains, outside one they follow the
// primary's. The secondary keeps its work: the first execution links its
// own jobs, later ones (into the same primary or another) copies, and every
// execution's chains signal the secondary's query slots.

#include <stdlib.h>

#include <algorithm>

#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/blit/vexa_blit_query.h"
#include "gfx/draw/vexa_gfx_cmd_bind.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/draw/vexa_gfx_cmd_nested.h"
#include "gfx/draw/vexa_gfx_draw_jobs.h"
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
            gfx_job_link(chain, gfx_job_place(&cursor, gfx_job_kind_size(job_kind), job_kind));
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

    // The chain's jobs but the per-view jobs an execution in a pass adds,
    // the only ones here with the barrier flag.
    static std::vector<uint8_t *> ListJobs(const gfx_job_chain *chain)
    {
        std::vector<uint8_t *> out;
        for (uint8_t *job : Jobs(chain))
            if ((job[GFX_JOB_BARRIER.byte] & GFX_JOB_FLAG_BARRIER) == 0)
                out.push_back(job);
        return out;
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
    gfx_job_link(flush, gfx_job_place(&cursor, GFX_JOB_SIZE_COMPUTE, GFX_JOB_COMPUTE));
    flush->exclusive_mask = 0x41;
    gfx_query_slot flushed = {};
    gfx_job_chain_add_query_slot(flush, &cursor, &flushed);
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
    std::vector<uint8_t *> jobs = ListJobs(view1);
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
    // Before, the flush chain's query slots were dropped with it.
    ASSERT_NE(view1->prev->query_slots, nullptr) << "the chain that runs the flush signals its queries";
    EXPECT_EQ(view1->prev->query_slots->slot, &flushed);
    EXPECT_EQ(side->last_job, other_job) << "the flush chain was taken whole";
    for (size_t i = 1; i < chains.size(); i++)
        EXPECT_EQ(chains[i]->prev, chains[i - 1]);

    // The secondary keeps its chains, and a second execution merges copies
    // of its jobs the same way: indices kept on the view chain, renumbered
    // on the fragment chain, the other work behind the first's on the
    // secondary stream, a new wait and flush ahead of the per-view chain.
    EXPECT_EQ(secondary.chain_list.count, 5u);
    EXPECT_EQ(secondary.chain_list.first, draws);
    EXPECT_EQ(Jobs(draws), (std::vector<uint8_t *>{draw_jobs[0], draw_jobs[1]})) << "its own jobs as they were";
    ASSERT_EQ(Execute(), 0u);
    EXPECT_EQ(cb.chain_list.count, before + 5);
    jobs = ListJobs(view1);
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[1], draw_jobs[1]);
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(jobs[2 + i] != draw_jobs[0] && jobs[2 + i] != draw_jobs[1]) << "a copy";
        EXPECT_EQ(Kind(jobs[2 + i]), uint64_t(GFX_JOB_COMPUTE));
        EXPECT_EQ(gfx_desc_get(jobs[2 + i], GFX_JOB_INDEX), gfx_desc_get(draw_jobs[i], GFX_JOB_INDEX));
        EXPECT_EQ(gfx_desc_get(jobs[2 + i], GFX_JOB_DEPENDENCY1), gfx_desc_get(draw_jobs[i], GFX_JOB_DEPENDENCY1));
    }
    EXPECT_EQ(view1->vertex_total, 14u);
    EXPECT_EQ(cb.chain_list.pending[0], jobs[3]);
    jobs = Jobs(pass_fragment);
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_NE(jobs[2], fragment_jobs[0]);
    EXPECT_EQ(Kind(jobs[2]), uint64_t(GFX_JOB_FRAGMENT));
    EXPECT_EQ(gfx_desc_get(jobs[3], GFX_JOB_INDEX), 5u);
    EXPECT_EQ(Jobs(side).size(), 2u);
    EXPECT_EQ(Jobs(side)[0], other_job);
    EXPECT_EQ(view1->prev->prev->prev->prev, soft) << "the second wait and flush follow the first";
    EXPECT_EQ(view1->prev->prev->kind, GFX_CHAIN_SOFT_WAIT);
    jobs = Jobs(view1->prev);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_NE(jobs[0], flush_job);
    EXPECT_EQ(Kind(jobs[0]), uint64_t(GFX_JOB_CACHE_FLUSH));
    EXPECT_EQ(soft->next->first_job, flush_job);
    EXPECT_EQ(Jobs(soft->next).size(), 2u) << "the first flush chain keeps its own jobs";
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
    EXPECT_EQ(cb.overruns, 0u) << "the copies fit what the execution asked for";
}

TEST_F(GfxCmdNestedTest, EachViewOfThePassTakesTheSecondarysViewBlocksThroughAJobOfItsOwn)
{
    Chain(GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, 1);
    desc.chains.view_count = 3;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 3, 1), 0u);
    gfx_job_chain *view_chain[3] = {cb.draw_state.pass.vertex_chain[0], cb.draw_state.pass.vertex_chain[1],
                                    cb.draw_state.pass.vertex_chain[2]};
    const size_t jobs_before[3] = {Jobs(view_chain[0]).size(), Jobs(view_chain[1]).size(), Jobs(view_chain[2]).size()};
    // The two lists' view records: the pass's point at their descriptors,
    // whose tiler block field the binding moves along. The secondary placed
    // blocks for views 0 and 1 only.
    alignas(64) uint8_t heads[3][128] = {};
    for (uint32_t v = 0; v < 3; v++) {
        gfx_fbd_result pass = {}, own = {};
        pass.descriptor = reinterpret_cast<uint64_t>(heads[v]);
        pass.tiler_block = 0x1000 + v;
        pass.storage[0] = 0x2000 + v;
        gfx_desc_set(heads[v], {56, 0, 64}, pass.tiler_block);
        if (v < 2) {
            own.tiler_block = 0x3000 + v;
            own.storage[0] = 0x4000 + v;
        }
        memcpy(cb.chain_list.view_records[v], &pass, sizeof pass);
        memcpy(secondary.chain_list.view_records[v], &own, sizeof own);
    }
    ASSERT_EQ(Execute(), 0u);
    for (uint32_t v = 0; v < 3; v++) {
        SCOPED_TRACE(v);
        gfx_fbd_result pass;
        memcpy(&pass, cb.chain_list.view_records[v], sizeof pass);
        const uint64_t tiler = v < 2 ? 0x3000u + v : 0x1000u + v;
        EXPECT_EQ(pass.tiler_block, tiler) << "the secondary's tiler block where it placed one";
        EXPECT_EQ(pass.storage[0], 0x2000u + v) << "the pass keeps its storage";
        EXPECT_EQ(Get(heads[v], 56, 8), tiler) << "so does the view's descriptor";
    }
    // View 1's job joins its chain, waiting on the job before it; view 0's
    // goes with the pass's draws; view 2 has none.
    const std::vector<uint8_t *> jobs = Jobs(view_chain[1]);
    ASSERT_EQ(jobs.size(), jobs_before[1] + 1);
    const uint8_t *job = jobs[jobs_before[1]];
    EXPECT_EQ(Kind(job), uint64_t(GFX_JOB_COMPUTE));
    EXPECT_EQ(job[GFX_JOB_BARRIER.byte] & (GFX_JOB_FLAG_BARRIER | GFX_JOB_FLAG_DEPENDENCY_GATE),
              GFX_JOB_FLAG_BARRIER | GFX_JOB_FLAG_DEPENDENCY_GATE);
    EXPECT_EQ(gfx_desc_get(job, GFX_JOB_DEPENDENCY1), gfx_desc_get(job, GFX_JOB_INDEX) - 1);
    EXPECT_EQ(Jobs(view_chain[2]).size(), jobs_before[2]);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
    // The pass's end files view 0's job with the pass's draws.
    size_t marked = 0;
    for (const uint8_t *j : Jobs(view_chain[0]))
        marked += Kind(j) == GFX_JOB_COMPUTE && (j[GFX_JOB_BARRIER.byte] & GFX_JOB_FLAG_BARRIER) != 0 ? 1 : 0;
    EXPECT_EQ(marked, 1u);
    EXPECT_GE(Jobs(view_chain[0]).size(), jobs_before[0] + 1);
    EXPECT_EQ(cb.overruns, 0u) << "the jobs fit what the execution asked for";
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
    // The records are clamped where they lie, to this pass: executing them
    // again (perhaps into another pass) is refused and leaves them so.
    EXPECT_NE(secondary.chain_list.patch_nodes, nullptr);
    EXPECT_EQ(Execute(), GFX_STATUS_ALREADY_EXECUTED);
    EXPECT_EQ(Get(inside, 8, 4), 63u | 31u << 16);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
}

TEST_F(GfxCmdNestedTest, OutsideAPassTheChainsFollowThePrimarys)
{
    gfx_job_chain *mine = static_cast<gfx_job_chain *>(gfxp_cursor_take_host(&cursor, sizeof(gfx_job_chain)));
    memset(mine, 0, sizeof *mine);
    gfx_job_chain_append(&cb.chain_list, mine);
    gfx_job_chain *a = Chain(GFX_CHAIN_GPU, 0x04, 1);
    a->exclusive_mask = 0x05;
    gfx_job_chain *b = Chain(GFX_CHAIN_SOFT_SET, 0, 0);
    b->soft_event_address = 0x7000;
    ASSERT_EQ(Execute(), 0u);
    std::vector<gfx_job_chain *> chains = Chains();
    ASSERT_EQ(chains.size(), 3u);
    // Records of the primary's own with the secondary's jobs and fields.
    EXPECT_EQ(chains[1]->first_job, a->first_job);
    EXPECT_EQ(chains[1]->last_job, a->last_job);
    EXPECT_EQ(chains[1]->stream_mask, 0x04u);
    EXPECT_EQ(chains[1]->exclusive_mask, 0x05u);
    EXPECT_EQ(chains[2]->kind, GFX_CHAIN_SOFT_SET);
    EXPECT_EQ(chains[2]->soft_event_address, 0x7000u);
    EXPECT_EQ(cb.chain_list.current, nullptr);
    EXPECT_EQ(secondary.chain_list.count, 2u);

    // Again: two more chains, the jobs copied; the secondary's own order is
    // not tied into the primary's.
    ASSERT_EQ(Execute(), 0u);
    chains = Chains();
    ASSERT_EQ(chains.size(), 5u);
    ASSERT_EQ(Jobs(chains[3]).size(), 1u);
    EXPECT_NE(chains[3]->first_job, a->first_job);
    EXPECT_EQ(Kind(chains[3]->first_job), uint64_t(GFX_JOB_COMPUTE));
    EXPECT_EQ(chains[4]->soft_event_address, 0x7000u);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(Jobs(chains[1]), std::vector<uint8_t *>{a->first_job}) << "the first execution's chain keeps its job";
}

// A secondary destroyed rather than reset gave its command memory back as
// well: a primary that executed it is stale, as after a reset, and the
// destroyed buffer holds no chains.
TEST_F(GfxCmdNestedTest, ADestroyedSecondaryMakesItsPrimariesStale)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "kept");
        gfx_cmd_buffer_reset(&cb, 0);
        cb.chain_list.sync = nullptr;
        gfx_cmd_buffer_reset(&secondary, 0);
        secondary.chain_list.sync = nullptr;
        Chain(GFX_CHAIN_GPU, 0x04, 1);
        ASSERT_EQ(Execute(), 0u);
        EXPECT_TRUE(gfx_job_chain_list_current(&cb.chain_list));
        if (destroy)
            gfx_cmd_buffer_term(&secondary);
        EXPECT_EQ(gfx_job_chain_list_current(&cb.chain_list), !destroy);
        EXPECT_EQ(secondary.chain_list.count, destroy ? 0u : 1u);
        EXPECT_EQ(secondary.chain_list.first, destroy ? nullptr : secondary.chain_list.last);
        if (destroy) {
            ASSERT_EQ(gfx_cmd_buffer_init(&secondary, &bc, &counts.record, 0, 0, 0), 0u);
        }
    }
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

// Every execution of a secondary, into the same primary or another, in a
// pass or outside one, records its jobs and its query slots on the chain
// that runs them (before, a second execution linked nothing and the second
// primary's queries were never signalled, silently); a primary cannot run
// itself. Resetting the secondary leaves every primary that executed it
// stale, and the re-recorded secondary's own jobs are linked again.
TEST_F(GfxCmdNestedTest, ASecondaryRunsAgainAndEachExecutionSignalsItsQuerySlots)
{
    gfx_query_slot slots[2] = {};
    auto Record = [&](gfx_query_slot *slot) {
        gfx_job_chain *draws = Chain(GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, 1);
        gfx_job_chain_add_query_slot(draws, &cursor, slot);
        return draws;
    };
    gfx_job_chain *recorded = Record(&slots[0]);
    uint8_t *first_job = recorded->first_job;
    desc.chains.view_count = 1;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 1, 1), 0u);
    gfx_job_chain *view0 = cb.draw_state.pass.vertex_chain[0];
    ASSERT_EQ(Execute(), 0u);
    EXPECT_EQ(ListJobs(view0), std::vector<uint8_t *>{first_job});
    EXPECT_EQ(NodeSlots(view0), std::vector<gfx_query_slot *>{&slots[0]});
    EXPECT_EQ(NodeSlots(recorded), std::vector<gfx_query_slot *>{&slots[0]}) << "the secondary keeps its slot";

    // Again into the same primary: a copy of the job follows the first.
    ASSERT_EQ(Execute(), 0u);
    std::vector<uint8_t *> jobs = ListJobs(view0);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0], first_job);
    EXPECT_NE(jobs[1], first_job);
    EXPECT_EQ(Kind(jobs[1]), uint64_t(GFX_JOB_COMPUTE));
    EXPECT_EQ(gfx_desc_get(jobs[1], GFX_JOB_NEXT), 0u);
    EXPECT_EQ(NodeSlots(view0), (std::vector<gfx_query_slot *>{&slots[0], &slots[0]}));
    EXPECT_EQ(NodeSlots(recorded), std::vector<gfx_query_slot *>{&slots[0]});

    // Into another primary, in a pass and outside one; a primary cannot
    // execute itself.
    gfx_command_buffer other;
    gfx_cmd_buffer_clear(&other);
    ASSERT_EQ(gfx_cmd_buffer_init(&other, &bc, &counts.record, 0, 0, 0), 0u);
    other.memory = &mem;
    other.chain_list.sync = nullptr;
    gfx_command_buffer *list[1] = {&secondary};
    ASSERT_EQ(gfx_cmd_execute_nested(&other, 1, list), 0u);
    ASSERT_EQ(other.chain_list.count, 1u);
    gfx_job_chain *outside = other.chain_list.first;
    ASSERT_EQ(Jobs(outside).size(), 1u);
    EXPECT_TRUE(outside->first_job != first_job && outside->first_job != jobs[1]);
    EXPECT_EQ(NodeSlots(outside), std::vector<gfx_query_slot *>{&slots[0]});
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&other, &desc, 1, 64, 32, 1, 1), 0u);
    gfx_job_chain *other_view0 = other.draw_state.pass.vertex_chain[0];
    ASSERT_EQ(gfx_cmd_execute_nested(&other, 1, list), 0u);
    EXPECT_EQ(ListJobs(other_view0).size(), 1u);
    EXPECT_EQ(NodeSlots(other_view0), std::vector<gfx_query_slot *>{&slots[0]});
    gfx_command_buffer *self[1] = {&other};
    EXPECT_EQ(gfx_cmd_execute_nested(&other, 1, self), GFX_STATUS_ALREADY_EXECUTED);
    EXPECT_EQ(ListJobs(other_view0).size(), 1u);
    EXPECT_TRUE(gfx_job_chain_list_current(&other.chain_list));
    ASSERT_EQ(gfx_cmd_close_render_pass(&other), 0u);
    EXPECT_EQ(ListJobs(view0), jobs) << "the first primary's chain is untouched";

    // Reset, both primaries are stale; recorded again, the secondary's new
    // job itself follows on the pass's chain with its slot.
    EXPECT_TRUE(gfx_job_chain_list_current(&cb.chain_list));
    gfx_cmd_buffer_reset(&secondary, 0);
    secondary.chain_list.sync = nullptr;
    EXPECT_FALSE(gfx_job_chain_list_current(&cb.chain_list));
    EXPECT_FALSE(gfx_job_chain_list_current(&other.chain_list));
    uint8_t *second_job = Record(&slots[1])->first_job;
    ASSERT_EQ(Execute(), 0u);
    EXPECT_EQ(ListJobs(view0), (std::vector<uint8_t *>{first_job, jobs[1], second_job}));
    EXPECT_EQ(NodeSlots(view0), (std::vector<gfx_query_slot *>{&slots[1], &slots[0], &slots[0]}));
    // A stale primary executed in turn: the first execution links what it
    // holds (the queue refuses it), a copy, which would read the memory the
    // secondary gave back, is refused at once.
    gfx_command_buffer *stale[1] = {&other};
    ASSERT_EQ(gfx_cmd_execute_nested(&cb, 1, stale), 0u);
    const std::vector<uint8_t *> linked = Jobs(view0);
    EXPECT_EQ(gfx_cmd_execute_nested(&cb, 1, stale), GFX_STATUS_SECONDARY_RESET);
    EXPECT_EQ(Jobs(view0), linked);
    gfx_cmd_buffer_term(&other);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
    EXPECT_EQ(cb.overruns, 0u);
    EXPECT_EQ(other.overruns, 0u);
}

// The GPU finds some jobs through addresses held apart from their chain
// that no note names: a copy of such a job would never be completed, so a
// second execution of a secondary holding one is refused and records
// nothing.
TEST_F(GfxCmdNestedTest, ASecondExecutionOfJobsTheGpuCompletesInPlaceIsRefused)
{
    enum Holding { kDrawBlock, kOpenDrawBlock, kViewNode, kPatchedChain, kUnknownKind };
    for (Holding holding : {kDrawBlock, kOpenDrawBlock, kViewNode, kPatchedChain, kUnknownKind}) {
        SCOPED_TRACE(testing::Message() << "case " << holding);
        gfx_cmd_buffer_reset(&secondary, 0);
        gfx_cmd_buffer_reset(&cb, 0);
        secondary.chain_list.sync = nullptr;
        cb.chain_list.sync = nullptr;
        gfx_job_chain *draws = Chain(GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, 1);
        gfx_draw_block block = {};
        gfx_view_aux_node node = {};
        switch (holding) {
        case kDrawBlock:
            // A draw of the block is completed where its work lies.
            block.in_place = 1;
            gfx_job_chain_list_add_block(&secondary.chain_list, &block);
            break;
        case kOpenDrawBlock:
            secondary.draw_state.sorter.block = &block;
            break;
        case kViewNode:
            node.kind = 1;
            gfx_view_aux_node_append(&secondary.chain_list, &node);
            break;
        case kPatchedChain:
            draws->patched_jobs = 1;
            break;
        case kUnknownKind:
            gfx_job_link(draws, gfx_job_place(&cursor, 64, 6));
            break;
        }
        desc.chains.view_count = 1;
        ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 1, 1), 0u);
        gfx_job_chain *view0 = cb.draw_state.pass.vertex_chain[0];
        ASSERT_EQ(Execute(), 0u) << "the first execution links the jobs themselves";
        const std::vector<uint8_t *> jobs = Jobs(view0);
        EXPECT_EQ(jobs.front(), draws->first_job);
        const uint32_t chains = cb.chain_list.count;
        EXPECT_EQ(Execute(), GFX_STATUS_ALREADY_EXECUTED);
        EXPECT_EQ(Jobs(view0), jobs);
        EXPECT_EQ(cb.chain_list.count, chains);
        secondary.draw_state.sorter.block = nullptr;
        ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
    }
}

// A pilot job writes into its dispatch job through the address in its
// uniform data. Every execution of a secondary holding a pilot dispatch
// runs a pilot job that writes into that execution's own dispatch job:
// later executions copy the uniform block and the pilot's uniform-buffer
// table with the copied job's address (before, a second execution was
// refused). The original's stay as they were.
TEST_F(GfxCmdNestedTest, EachExecutionsPilotJobWritesIntoItsOwnDispatchJob)
{
    gfx_compute_program pilot = {};
    gfx_compute_program program = {};
    for (gfx_compute_program *p : {&pilot, &program}) {
        for (uint32_t &size : p->local_size)
            size = 1;
        p->ubo.view_mask = 1;
        p->ubo.uniform_buffer_count = GFX_RESERVED_UNIFORM_BUFFERS;
    }
    program.flags = GFX_COMPUTE_FLAG_PILOT;
    program.pilot_program = &pilot;
    program.pilot_state = 0xABC00;
    const gfx_compute_pipeline compute = {&program, {1u << 5, 0}, nullptr};
    secondary.memory = &mem;
    ASSERT_EQ(gfx_cmd_bind_compute_pipeline(&secondary, &compute), 0u);
    gfx_dispatch_params params = {};
    params.groups[0] = params.groups[1] = params.groups[2] = 2;
    ASSERT_EQ(gfx_cmd_dispatch(&secondary, &params), 0u);
    ASSERT_EQ(secondary.chain_list.count, 1u);
    const gfx_job_chain *recorded = secondary.chain_list.first;
    const std::vector<uint8_t *> own = Jobs(recorded);
    ASSERT_EQ(own.size(), 2u) << "the pilot job, then the dispatch job";
    ASSERT_NE(recorded->references, nullptr);

    // A pilot job's table entry 10 names its uniform block, whose first
    // word is the address of a dispatch job's draw descriptor.
    auto TableOf = [](const uint8_t *aux) { return reinterpret_cast<const uint64_t *>(Get(aux, 64 + 24, 8)); };
    auto BlockOf = [&](const uint8_t *aux) { return reinterpret_cast<const uint8_t *>((TableOf(aux)[10] >> 12) << 4); };
    const uint64_t *own_table = TableOf(own[0]);
    const uint8_t *own_block = BlockOf(own[0]);
    ASSERT_EQ(Get(own_block, 0, 8), uint64_t(uintptr_t(own[1])) + 64);

    desc.chains.view_count = 1;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 1, 1), 0u);
    ASSERT_EQ(Execute(), 0u);
    ASSERT_EQ(Execute(), 0u);
    ASSERT_EQ(Execute(), 0u);
    // Beside the pass, one chain on the secondary stream with the three
    // executions' jobs in order: the own ones first, then two copies.
    gfx_job_chain *side = Chains().back();
    ASSERT_EQ(side->stream_mask, GFX_STREAM_SECONDARY);
    const std::vector<uint8_t *> jobs = Jobs(side);
    ASSERT_EQ(jobs.size(), 6u);
    EXPECT_EQ(jobs[0], own[0]);
    EXPECT_EQ(jobs[1], own[1]);
    std::vector<const uint64_t *> tables;
    std::vector<const uint8_t *> blocks;
    for (size_t e = 0; e < 3; e++) {
        SCOPED_TRACE(testing::Message() << "execution " << e);
        const uint8_t *aux = jobs[2 * e], *job = jobs[2 * e + 1];
        EXPECT_EQ(Kind(aux), uint64_t(GFX_JOB_COMPUTE));
        EXPECT_EQ(Kind(job), uint64_t(GFX_JOB_COMPUTE));
        const uint8_t *block = BlockOf(aux);
        EXPECT_EQ(Get(block, 0, 8), uint64_t(uintptr_t(job)) + 64) << "its own dispatch job";
        EXPECT_EQ(Get(block, 8, 8), 0xABC00u) << "the pilot state as recorded";
        EXPECT_EQ(TableOf(aux)[0], own_table[0]) << "the other entries as recorded";
        EXPECT_EQ(TableOf(aux)[10] & 0xFFFu, own_table[10] & 0xFFFu) << "the block's size as recorded";
        EXPECT_EQ(Get(aux, 64 + 56, 8), Get(own[0], 64 + 56, 8)) << "the pilot's renderer state as recorded";
        tables.push_back(TableOf(aux));
        blocks.push_back(block);
    }
    EXPECT_EQ(tables[0], own_table);
    EXPECT_EQ(blocks[0], own_block);
    EXPECT_TRUE(tables[1] != tables[0] && tables[2] != tables[0] && tables[2] != tables[1]);
    EXPECT_TRUE(blocks[1] != blocks[0] && blocks[2] != blocks[0] && blocks[2] != blocks[1]);
    EXPECT_EQ(Get(own_block, 0, 8), uint64_t(uintptr_t(own[1])) + 64) << "the original's block is untouched";
    EXPECT_EQ(recorded->first_job, own[0]) << "the secondary keeps its own jobs";
    EXPECT_EQ(recorded->last_job, own[1]);
    EXPECT_EQ(recorded->references->referrer, own[0]);
    // The side chain's notes name the copies, so a list that executed the
    // secondary can itself be executed again.
    uint32_t notes = 0;
    for (const gfx_job_reference *r = side->references; r != nullptr; r = r->next, notes++)
        EXPECT_EQ(Get(r->block, r->word, 8), uint64_t(uintptr_t(r->target)) + 64);
    EXPECT_EQ(notes, 3u);

    // Outside a pass and into another primary: a copy again.
    gfx_command_buffer other;
    gfx_cmd_buffer_clear(&other);
    ASSERT_EQ(gfx_cmd_buffer_init(&other, &bc, &counts.record, 0, 0, 0), 0u);
    other.memory = &mem;
    other.chain_list.sync = nullptr;
    gfx_command_buffer *list[1] = {&secondary};
    ASSERT_EQ(gfx_cmd_execute_nested(&other, 1, list), 0u);
    ASSERT_EQ(other.chain_list.count, 1u);
    const std::vector<uint8_t *> spliced = Jobs(other.chain_list.first);
    ASSERT_EQ(spliced.size(), 2u);
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), spliced[1]), 0);
    EXPECT_EQ(Get(BlockOf(spliced[0]), 0, 8), uint64_t(uintptr_t(spliced[1])) + 64);
    EXPECT_EQ(other.chain_list.first->references->referrer, spliced[0]);
    gfx_cmd_buffer_term(&other);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
    EXPECT_EQ(cb.overruns, 0u) << "the copies fit what the executions asked for";
    EXPECT_EQ(other.overruns, 0u);
}

// A tile barrier recorded without the pass's views gets its per-view
// copies when a pass executes the secondary, from the barrier job. Every
// execution makes copies of its own, fresh even when the barrier has run
// (before, a second execution was refused).
TEST_F(GfxCmdNestedTest, EveryExecutionMakesItsOwnPerViewBarrierCopies)
{
    gfx_job_chain *draws = Chain(GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, 0);
    uint8_t *barrier = gfx_job_place(&cursor, GFX_JOB_TEMPLATE_SIZE, GFX_JOB_TILER);
    barrier[GFX_JOB_TYPE.byte] = uint8_t(1u | GFX_JOB_TILER << 1);
    barrier[100] = 0x5C; // a field of the barrier's own
    gfx_job_link(draws, barrier);
    gfx_view_aux_node node = {};
    node.kind = 0;
    node.draw_record = barrier;
    gfx_view_aux_node_append(&secondary.chain_list, &node);

    desc.chains.view_count = 2;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 2, 1), 0u);
    gfx_job_chain *view0 = cb.draw_state.pass.vertex_chain[0];
    gfx_job_chain *view1 = cb.draw_state.pass.vertex_chain[1];
    ASSERT_EQ(Execute(), 0u);
    // The barrier ran: the GPU wrote its status words and type bits.
    const uint32_t ran = 0xDEAD;
    memcpy(barrier, &ran, 4);
    memcpy(barrier + 8, &ran, 4);
    barrier[GFX_JOB_TYPE.byte] = 0xFF;
    ASSERT_EQ(Execute(), 0u);

    const std::vector<uint8_t *> first = Jobs(view0);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], barrier);
    const std::vector<uint8_t *> copies = Jobs(view1);
    ASSERT_EQ(copies.size(), 2u) << "one copy per execution";
    for (uint8_t *copy : {first[1], copies[0], copies[1]}) {
        EXPECT_NE(copy, barrier);
        EXPECT_EQ(Get(copy, 0, 4), 0u) << "fresh status words";
        EXPECT_EQ(Get(copy, 8, 8), 0u);
        EXPECT_EQ(copy[GFX_JOB_TYPE.byte] >> 1, GFX_JOB_TILER);
        EXPECT_EQ(copy[100], 0x5Cu);
    }
    EXPECT_NE(copies[0], copies[1]);
    EXPECT_NE(copies[1], first[1]);
    EXPECT_EQ(Get(copies[0], 24, 8), uint64_t(uintptr_t(copies[1]))) << "linked one after the other";
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
    EXPECT_EQ(cb.overruns, 0u);
}

// The primary reaches what an executed secondary keeps: submitted again, it
// resets the secondary's draw blocks' ranges and makes its patch records
// visible again (before, the secondary's own patch records were not, as
// the secondary itself was never one of the primary's nested lists).
TEST_F(GfxCmdNestedTest, SubmittingAgainResetsWhatTheExecutedSecondaryKeeps)
{
    Chain(GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, 1);
    uint8_t *record = PatchRecord(1 | 1u << 16, 8 | 8u << 16);
    std::vector<uint8_t> records(GFX_DRAW_BLOCK_RECORDS * GFX_DRAW_RECORD_SIZE, 0);
    gfx_draw_block block = {};
    block.records = records.data();
    gfx_job_chain_list_add_block(&secondary.chain_list, &block);
    desc.chains.view_count = 1;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 32, 1, 1), 0u);
    ASSERT_EQ(Execute(), 0u);
    ASSERT_EQ(gfx_cmd_close_render_pass(&cb), 0u);

    struct Synced {
        std::vector<void *> ranges;
        static void Sync(void *target, void *cpu, uint64_t) { static_cast<Synced *>(target)->ranges.push_back(cpu); }
    } synced;
    const gfx_job_sync sync = {Synced::Sync, &synced};
    cb.chain_list.sync = &sync;
    gfx_job_chain_list_prepare(&cb.chain_list);
    EXPECT_EQ(Get(records.data(), GFX_DRAW_RECORD_MIN_INDEX, 4), 0u) << "the first submission changes nothing";
    gfx_job_chain_list_prepare(&cb.chain_list);
    EXPECT_EQ(Get(records.data(), GFX_DRAW_RECORD_MIN_INDEX, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Get(records.data() + GFX_DRAW_RECORD_SIZE, GFX_DRAW_RECORD_MIN_INDEX, 4), 0xFFFFFFFFu);
    EXPECT_NE(std::find(synced.ranges.begin(), synced.ranges.end(), static_cast<void *>(record)), synced.ranges.end());
    cb.chain_list.sync = nullptr;
}

} // namespace
