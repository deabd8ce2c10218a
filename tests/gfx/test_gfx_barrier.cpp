// Pipeline barriers: the chain a barrier's waits go to, the cache-flush and
// write-value jobs it appends, barriers inside a render pass, and the
// completion callbacks of submitted work.

#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <vector>

#include "gfx/blit/vexa_blit_sync.h"
#include "gfx/draw/vexa_gfx_barrier.h"
#include "gfx/draw/vexa_gfx_draw_jobs.h"
#include "memory/vexa_cmem.h"
#include "tests/gfx/gfx_record_fixture.h"

namespace {

using gfx_test::Get;

// Gives a test a fresh barrier object and draw state, and helpers to build job chains by hand, run
// a barrier on them and read back the jobs it appended. Chains and jobs take their memory from the
// fixture's cursor, so the tests do not free them.
class GfxBarrierTest : public GfxRecordFixture<GfxTest> {
  protected:
    void SetUp() override
    {
        GfxRecordFixture<GfxTest>::SetUp();
        gfx_barrier_object_init(&barrier, device);
        gfx_draw_state_clear(&state);
        gfx_draw_state_init(&state, device, 0);
    }

    gfx_job_chain *Chain(uint8_t kind, uint8_t streams, uint8_t exclusive)
    {
        auto *c = static_cast<gfx_job_chain *>(gfxp_cursor_take_host(&cursor, sizeof(gfx_job_chain)));
        memset(c, 0, sizeof *c);
        // Counter 1 and event index -1 are also the values that the barrier gives a chain it opens
        // itself, as the first test checks.
        c->job_counter = 1;
        c->event_index = -1;
        c->kind = kind;
        c->stream_mask = streams;
        c->exclusive_mask = exclusive;
        // The tests rely on the appended chain becoming list.current, the one the next barrier
        // looks at.
        gfx_job_chain_append(&list, c);
        return c;
    }

    void AddJob(gfx_job_chain *chain)
    {
        uint8_t *job = gfx_job_place(&cursor, GFX_JOB_SIZE_NULL, GFX_JOB_NULL);
        // The clear starts at the job itself, so the kind in the prefix ahead of it survives. It
        // has to come before the link, which would otherwise lose what it stores in the job.
        memset(job, 0, GFX_JOB_SIZE_NULL);
        gfx_job_link(chain, job);
    }

    // Runs the barrier the way a recorder would: ask for the requirements first, then emit. The
    // order matters because emission changes the list and the chains on which the requirements
    // depend. The sizes are upper bounds, so using less is fine and using more fails the test.
    uint32_t Emit(const gfx_barrier_record &record)
    {
        // Emission stays inside what the requirements asked for.
        gfx_mem_requirements r = gfx_barrier_mem_requirements(&barrier, &list, &state, &record);
        uint8_t *gpu_start = cursor.gpu, *host_start = cursor.host;
        uint32_t result = gfx_barrier_emit(&barrier, &cursor, &list, &state, &record);
        EXPECT_LE(uint64_t(cursor.gpu - gpu_start), r.gpu_size);
        EXPECT_LE(uint64_t(cursor.host - host_start), r.host_size);
        return result;
    }

    // Follows the 8-byte link at offset 24 of a job to the next one, until a zero link ends the
    // chain.
    static std::vector<uint8_t *> Jobs(const gfx_job_chain *chain)
    {
        std::vector<uint8_t *> out;
        for (uint8_t *j = chain->first_job; j != nullptr; j = gfx_test::Ptr(Get(j, 24, 8)))
            out.push_back(j);
        return out;
    }

    // The kind is the second 8-byte word of the prefix that lies in front of the job address.
    static uint64_t Kind(const uint8_t *job) { return Get(job - GFX_JOB_PREFIX_SIZE, 8, 8); }

    gfx_barrier_object barrier;
    gfx_draw_state state;
};

TEST_F(GfxBarrierTest, TheChainTakesTheWaitsItCan)
{
    struct Case {
        uint8_t kind, streams, exclusive, source, destination;
        bool new_chain;
        // Read from the chain that was current before the barrier, even if a new one was opened.
        // In the third case source 0x08 is one of the streams 0x0C, so the old chain keeps the
        // waits and its exclusive mask goes from 0x00 to 0x08.
        uint8_t exclusive_after;
    } cases[] = {
        {GFX_CHAIN_GPU, 0x04, 0x00, 0x08, 0x04, true, 0x00},  // source outside both masks
        {GFX_CHAIN_GPU, 0x04, 0x08, 0x08, 0x04, false, 0x08}, // already exclusive
        {GFX_CHAIN_GPU, 0x0C, 0x00, 0x08, 0x04, false, 0x08}, // source among the streams
        {GFX_CHAIN_GPU, 0x04, 0x00, 0x08, 0x10, false, 0x00}, // destination elsewhere
        {GFX_CHAIN_FRAGMENT, 0x02, 0x00, 0x08, 0x10, true, 0x00},
        {GFX_CHAIN_FRAGMENT, 0x02, 0x08, 0x08, 0x02, true, 0x08},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        // Every case starts from an empty list. The chains of the case before are just dropped, as
        // their memory belongs to the cursor.
        gfx_job_chain_list_init(&list);
        gfx_job_chain *current = Chain(c.kind, c.streams, c.exclusive);
        gfx_barrier_record record = {nullptr, 0, c.source, c.destination, 0, 0, 0};
        ASSERT_EQ(Emit(record), 1u);
        EXPECT_EQ(list.count, c.new_chain ? 2u : 1u);
        EXPECT_EQ(current->exclusive_mask, c.exclusive_after);
        gfx_job_chain *chain = list.last;
        EXPECT_EQ(list.current, chain);
        // Each destination bit selects one gate, and that gate receives the whole source mask.
        // With source 0x08 and destination 0x04, gate 2 holds 0x08 and the other gates stay 0.
        for (uint32_t k = 0; k < GFX_BARRIER_STREAMS; k++)
            EXPECT_EQ(chain->gate_inputs[k], (c.destination >> k & 1u) != 0 ? c.source : 0u) << "gate " << k;
        if (c.new_chain) {
            EXPECT_EQ(chain->kind, GFX_CHAIN_GPU);
            EXPECT_EQ(chain->job_counter, 1u);
            EXPECT_EQ(chain->external_resources, 1u);
            EXPECT_EQ(chain->event_index, -1);
        }
    }

    gfx_job_chain_list_init(&list);
    gfx_barrier_record record = {nullptr, 0, 0x1, 0x4, 0, 0, 0};
    ASSERT_EQ(Emit(record), 1u);
    EXPECT_EQ(list.count, 1u) << "without a current chain a new one";
}

TEST_F(GfxBarrierTest, WritesAndFlushes)
{
    // An entry with address 0 is skipped, so these two entries lead to a single write job.
    const gfx_write_value_entry entries[2] = {{0, 0}, {0x4000, 1}};
    gfx_barrier_record empty = {entries, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Emit(empty), 0u) << "nothing to wait for, nothing to write";
    EXPECT_EQ(list.count, 0u);

    gfx_barrier_record writes = {entries, 2, 0, 0, 0, 0, 0};
    ASSERT_EQ(Emit(writes), 1u) << "empty masks still write the addressed entry";
    ASSERT_EQ(list.count, 1u);
    std::vector<uint8_t *> jobs = Jobs(list.last);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(Kind(jobs[0]), GFX_JOB_WRITE_VALUE);
    EXPECT_EQ(Get(jobs[0], 32, 8), 0x4000u);

    // A chain with jobs on both streams gets a cache flush first.
    for (uint8_t kind : {GFX_CHAIN_GPU, GFX_CHAIN_FRAGMENT}) {
        SCOPED_TRACE(int(kind));
        gfx_job_chain_list_init(&list);
        // Streams and exclusive mask both cover source 0x02 and destination 0x04, so on a GPU
        // chain the barrier has no reason to open another chain.
        gfx_job_chain *chain = Chain(kind, 0x06, 0x06);
        AddJob(chain);
        gfx_barrier_record flush = {entries, 2, 0x02, 0x04, GFX_BARRIER_FLAG_CACHE, 0, 0};
        ASSERT_EQ(Emit(flush), 1u);
        // A fragment chain cannot take the waits: they go to a new chain.
        gfx_job_chain *target = kind == GFX_CHAIN_GPU ? chain : list.last;
        std::vector<uint8_t *> got = Jobs(target);
        // The jobs to flush after are in the old chain. The new one starts empty, so it gets no
        // flush job.
        if (kind == GFX_CHAIN_FRAGMENT) {
            EXPECT_EQ(got.size(), 1u) << "the new chain holds only the write";
            continue;
        }
        // The null job from AddJob, then the flush, then the write: the flush has to sit between
        // the earlier work and the value that announces it.
        ASSERT_EQ(got.size(), 3u);
        const uint8_t *f = got[1];
        EXPECT_EQ(Kind(f), GFX_JOB_CACHE_FLUSH);
        EXPECT_EQ(f[16], 7u);
        EXPECT_EQ(f[17] & 1u, 1u) << "waits for the chain's earlier jobs";
        EXPECT_EQ(gfx_desc_get(f, GFX_CACHE_FLUSH_BARRIER_FLAG), 1u);
        EXPECT_EQ(gfx_desc_get(f, GFX_JOB_INDEX), 3u);
        EXPECT_EQ(gfx_desc_get(f, GFX_JOB_DEPENDENCY1), 0u);
        EXPECT_EQ(Kind(got[2]), GFX_JOB_WRITE_VALUE);
        // Only the destination stream's gate is updated: 0x04, not the source 0x02.
        EXPECT_EQ(chain->gate_update_mask, 0x04u);
    }
}

TEST_F(GfxBarrierTest, InsideAPass)
{
    gfx_job_chain *vertex = Chain(GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, 0);
    // Filling in the pass state by hand takes the place of beginning a render pass.
    state.pass.view_count = 1;
    state.pass.vertex_chain[0] = vertex;
    state.pass.area[2] = state.pass.area[3] = 63;
    AddJob(vertex);

    // The sixth value of a record tells whether the barrier is by region. It is 0 here and 1 in
    // the records below, where mask 0x1 means vertex work and 0x2 fragment work.
    gfx_barrier_record plain = {nullptr, 0, 0x3, 0x3, 0, 0, 0};
    gfx_mem_requirements r = gfx_barrier_mem_requirements(&barrier, &list, &state, &plain);
    EXPECT_EQ(r.gpu_size + r.host_size, 0u) << "a barrier not by region reserves nothing";
    uint8_t *gpu = cursor.gpu;
    EXPECT_EQ(Emit(plain), 0u);
    EXPECT_EQ(cursor.gpu, gpu) << "and records nothing";
    EXPECT_EQ(list.count, 1u);

    gfx_barrier_record other = {nullptr, 0, 0x1, 0x2, 0, 1, 0};
    EXPECT_EQ(Emit(other), 0u) << "vertex to fragment by region: nothing";

    gfx_barrier_record vertices = {nullptr, 0, 0x1, 0x1, 0, 1, 0};
    ASSERT_EQ(Emit(vertices), 1u);
    std::vector<uint8_t *> jobs = Jobs(vertex);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(Kind(jobs[1]), GFX_JOB_CACHE_FLUSH);

    gfx_barrier_record tiles = {nullptr, 0, 0x2, 0x2, 0, 1, 0};
    // Fragment to fragment cannot be solved by a job between the draws of the vertex chain, so the
    // barrier records a tiler job instead of a cache flush.
    ASSERT_EQ(Emit(tiles), 1u);
    auto *node = static_cast<gfx_view_aux_node *>(list.view_aux_nodes);
    ASSERT_NE(node, nullptr) << "a single-view pass leaves its copies to the list's node";
    const uint8_t *tile_job = static_cast<const uint8_t *>(node->draw_record);
    EXPECT_EQ(Kind(tile_job), GFX_JOB_TILER);
    const uint8_t *state_block = gfx_test::Ptr(Get(tile_job, GFX_TILER_JOB_RENDER_STATE, 8));
    EXPECT_EQ(state_block[17], 2u);
    EXPECT_EQ(state_block[35], 7u);
    // The 8 bytes directly behind the render state are the descriptor; 3 in its two low bits marks
    // it as empty.
    EXPECT_EQ(Get(state_block, GFX_RENDER_STATE_SIZE, 8) & 3u, 3u) << "an empty buffer descriptor";

    // With a second view the copy joins that view's chain.
    gfx_job_chain *second = Chain(GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER, 0);
    // Adding the second chain made it current. The barrier must again see the first view's chain
    // as current for its copy to go to the second.
    list.current = vertex;
    state.pass.view_count = 2;
    state.pass.vertex_chain[1] = second;
    ASSERT_EQ(Emit(tiles), 1u);
    std::vector<uint8_t *> copies = Jobs(second);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(Kind(copies[0]), GFX_JOB_TILER);
}

// The head has to stay the first member: the release callback gets the address of the whole object
// and finds destructor and count at its start, and Destroy casts the same address back.
struct Counted {
    gfx_cb_counted head;
    int destroyed;
    static void Destroy(void *object) { reinterpret_cast<Counted *>(object)->destroyed++; }
};

int g_runs = 0;
void AddRuns(void *argument)
{
    g_runs += *static_cast<int *>(argument);
}

TEST_F(GfxBarrierTest, CompletionCallbacksActOnceTheEventIsDone)
{
    // Statuses in this test: positive is pending, 0 is done, negative is failed. The count goes 2,
    // 2, 1, 0, and Destroy runs at 0, so a failed event drops its reference just as a finished one
    // does.
    Counted counted = {{Counted::Destroy, 2}, 0};
    gfx_cb_release(nullptr, 1, &counted);
    EXPECT_EQ(counted.head.count, 2u) << "a pending status does nothing";
    gfx_cb_release(nullptr, 0, &counted);
    EXPECT_EQ(counted.destroyed, 0);
    gfx_cb_release(nullptr, -3, &counted);
    EXPECT_EQ(counted.destroyed, 1);

    int three = 3;
    cmem_heap *heap = &cmemp_state(ctx)->default_heap;
    // The record comes from the context's default heap because the callback disposes of it once it
    // has run. The test therefore neither frees it nor touches it after the call with status 0.
    auto *call = static_cast<gfx_cb_call *>(cmem_heap_alloc(heap, sizeof(gfx_cb_call)));
    ASSERT_NE(call, nullptr);
    *call = {AddRuns, &three};
    gfx_cb_run_and_free(nullptr, 2, call);
    EXPECT_EQ(g_runs, 0);
    gfx_cb_run_and_free(nullptr, 0, call);
    EXPECT_EQ(g_runs, 3);

    gfx_sync sync = {};
    int fd = eventfd(0, 0);
    ASSERT_GE(fd, 0);
    sync.eventfds = &fd;
    sync.eventfd_count = 1;
    pthread_mutex_init(&sync.mutex, nullptr);
    gfx_cb_signal_event(nullptr, 1, &sync);
    EXPECT_EQ(sync.signalled, 0u);
    gfx_cb_signal_event(nullptr, 0, &sync);
    EXPECT_EQ(sync.signalled, 1u);
    uint64_t value = 0;
    // A read blocks while an eventfd's counter is zero, so it comes after the signalling call. It
    // returns the sum of what was written, and 1 shows that the pending call wrote nothing.
    EXPECT_EQ(read(fd, &value, sizeof value), ssize_t(sizeof value));
    EXPECT_EQ(value, 1u);
    close(fd);
    pthread_mutex_destroy(&sync.mutex);

    // The low 12 bits are cleared, and an address already on a page boundary comes back unchanged.
    EXPECT_EQ(gfx_page_base(0x12345FFFull), 0x12345000ull);
    EXPECT_EQ(gfx_page_base(0x1000), 0x1000u);
}

} // namespace
