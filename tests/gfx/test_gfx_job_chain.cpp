// Job chains over plain host buffers: linking, invocation packing, list
// operations, re-submission, pending records, attached objects, the chains
// of a render pass and the internal tiler jobs.

#include <gtest/gtest.h>

#include <string.h>

#include <utility>
#include <vector>

#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/blit/vexa_blit_fbd.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

namespace {

// Stands in for the memory sync callback and keeps each range in call order. The fixture gives the
// same instance to the chain and to the list, so one log shows what either of them makes visible.
struct SyncLog {
    std::vector<std::pair<const void *, uint64_t>> ranges;
    static void Record(void *target, void *cpu, uint64_t size)
    {
        static_cast<SyncLog *>(target)->ranges.emplace_back(cpu, size);
    }
};

uint64_t Word(const uint8_t *p, uint32_t at, uint32_t bytes)
{
    // Starts at zero because fewer than 8 bytes may be copied; the rest of the value then reads as
    // 0 on a little-endian host. `bytes` must not exceed 8.
    uint64_t v = 0;
    memcpy(&v, p + at, bytes);
    return v;
}

// GPU and host memory for a cursor, 64-byte aligned.
class JobChainTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Both buffers start zeroed, so a field that a helper leaves unwritten reads as 0 in the
        // tests.
        memset(gpu, 0, sizeof gpu);
        memset(host, 0, sizeof host);
        cursor = {};
        cursor.gpu = gpu;
        cursor.host = host;
        memset(&chain, 0, sizeof chain);
        // The counter holds the last number given out, so the first job linked becomes number 2.
        chain.job_counter = 1;
        chain.sync = &sync;
        memset(&list, 0, sizeof list);
        list.sync = &sync;
    }

    // A job of `kind` with its prefix naming `chunk`.
    uint8_t *Job(uint32_t kind, uint64_t chunk = 1)
    {
        uint8_t *job = gfx_job_place(&cursor, GFX_JOB_SIZE_TILER, kind);
        // The first 8 bytes of the prefix name the chunk that the job lies in. Linking compares
        // them to decide on a sync, so a test can place two neighbouring jobs in "different"
        // chunks.
        gfx_desc_set(job - GFX_JOB_PREFIX_SIZE, {0, 0, 64}, chunk);
        // The type byte sits in the job itself, apart from the kind that placing the job stores in
        // its prefix.
        job[GFX_JOB_TYPE.byte] = gfx_job_type_byte(kind);
        return job;
    }

    alignas(64) uint8_t gpu[8192];
    alignas(64) uint8_t host[8192];
    // Host pointers serve as GPU addresses in these tests, so an address found in a descriptor can
    // be compared with a pointer or followed directly.
    gfx_cmd_cursor cursor;
    SyncLog log;
    gfx_job_sync sync = {SyncLog::Record, &log};
    gfx_job_chain chain;
    gfx_job_chain_list list;
};

TEST_F(JobChainTest, LinkingNumbersJobsAndResyncsAJobOfAnotherChunk)
{
    uint8_t *a = Job(GFX_JOB_TILER);
    uint8_t *b = Job(GFX_JOB_TILER);
    // The job's number goes to byte 18, the number before it to byte 20 and the address of the
    // next job to byte 24. The first job names 1 as its predecessor, the counter's starting value.
    EXPECT_EQ(gfx_job_link(&chain, a), 2u);
    EXPECT_EQ(Word(a, 18, 2), 2u);
    EXPECT_EQ(Word(a, 20, 2), 1u);
    EXPECT_EQ(chain.first_job, a);
    EXPECT_EQ(gfx_job_link(&chain, b), 3u);
    EXPECT_EQ(Word(b, 18, 2), 3u);
    EXPECT_EQ(Word(b, 20, 2), 2u);
    // Linking `b` goes back and patches `a`, which was written earlier; that late write is why a
    // sync can be needed at all.
    EXPECT_EQ(Word(a, 24, 8), reinterpret_cast<uint64_t>(b));
    EXPECT_EQ(Word(b, 24, 8), 0u);
    EXPECT_TRUE(log.ranges.empty()) << "same chunk: nothing to sync again";

    uint8_t *c = Job(GFX_JOB_TILER, 2);
    // Without being cleared this value would remain as the link of the last job, and the chain
    // would not end there.
    gfx_desc_set(c, GFX_JOB_NEXT, 0xdead); // left over from a template
    EXPECT_EQ(gfx_job_link(&chain, c), 4u);
    ASSERT_EQ(log.ranges.size(), 1u);
    // The range belongs to `b`, the job patched, and not to the new job `c`. Its 40 bytes reach
    // past the link at 24 to 31.
    EXPECT_EQ(log.ranges[0].first, b);
    EXPECT_EQ(log.ranges[0].second, 40u);
    EXPECT_EQ(Word(b, 24, 8), reinterpret_cast<uint64_t>(c));
    EXPECT_EQ(Word(c, 24, 8), 0u);
    EXPECT_EQ(chain.first_job, a);
    EXPECT_EQ(chain.last_job, c);
}

TEST_F(JobChainTest, JobsArePlacedOnBoundariesWithTheirPrefix)
{
    cursor.gpu = gpu + 8; // a cursor left anywhere
    uint8_t *job = gfx_job_place(&cursor, GFX_JOB_SIZE_COMPUTE, GFX_JOB_COMPUTE);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(job) % 64, 0u);
    // The 16-byte prefix has to fit between the cursor and the job, so from offset 8 the job
    // cannot start before 24 and lands on the next boundary, 64.
    EXPECT_GE(job - gpu, 8 + 16);
    EXPECT_EQ(Word(job - 16, 8, 8), GFX_JOB_COMPUTE);
    EXPECT_EQ(cursor.gpu, job + GFX_JOB_SIZE_COMPUTE);

    gfx_mem_requirements r = {};
    gfx_job_size_add(&r, GFX_JOB_SIZE_COMPUTE);
    // Measured from the unaligned start, so the padding before the prefix counts as used space.
    EXPECT_GE(r.gpu_size, static_cast<uint32_t>(cursor.gpu - (gpu + 8))) << "the sizing covers the worst start";
    EXPECT_EQ(r.gpu_alignment, 64u);
}

// One row of the packing table: the local size and group count go in, and the words expected at
// bytes 32, 36, 38 and 40 come out.
struct InvocationCase {
    uint32_t local[3], groups[3];
    bool flag;
    uint32_t packed, shifts_local, shifts_group, task_split;
};

TEST_F(JobChainTest, InvocationPackingAndTaskSplit)
{
    // Each dimension is stored less one, in just the bits it needs. For 8 x 8 x 1 by 16 x 16 x 1
    // that is 3 + 3 + 0 + 4 + 4 + 0 = 14 bits, all ones: 0x3FFF. The local shifts are 5-bit fields
    // 3, 6 and 6, giving 0x18C3. The group shifts are 10 and 14 in 6-bit fields with 6 on top,
    // giving 0x638A.
    const InvocationCase cases[] = {
        {{1, 1, 1}, {1, 1, 1}, true, 0, 0, 3u << 12, 3},
        {{1, 1, 1}, {1, 1, 1}, false, 0, 0, 0, 0},
        // 64 invocations per task already: the split stays at the first try.
        {{8, 8, 1}, {16, 16, 1}, false, 0x3FFF, 0x18C3, 0x638A, 7},
        // Widened twice until 256 groups make four tasks.
        {{1, 1, 1}, {256, 1, 1}, true, 255, 0, 8 | 8 << 6 | 3 << 12, 5},
    };
    for (const InvocationCase &c : cases) {
        alignas(64) uint8_t job[GFX_JOB_SIZE_COMPUTE] = {};
        // The split occupies only the top 6 bits of this word, so the encoder has to merge it in
        // rather than store the whole word.
        job[40] = 0x5a; // the job's own low bits of the word at 40
        ASSERT_TRUE(gfx_job_encode_invocation(job, c.local, c.groups, c.flag));
        SCOPED_TRACE(c.packed);
        EXPECT_EQ(Word(job, 32, 4), c.packed);
        EXPECT_EQ(Word(job, 36, 2), c.shifts_local);
        EXPECT_EQ(Word(job, 38, 2), c.shifts_group);
        EXPECT_EQ(Word(job, 40, 4) >> 26, c.task_split);
        EXPECT_EQ(job[40], 0x5a);
    }
    alignas(64) uint8_t job[GFX_JOB_SIZE_COMPUTE] = {};
    // A dimension of 0 cannot be stored less one, so the encoder refuses it before it touches the
    // job.
    const uint32_t none[3] = {0, 1, 1}, one[3] = {1, 1, 1};
    EXPECT_FALSE(gfx_job_encode_invocation(job, none, one, true));
    EXPECT_EQ(Word(job, 32, 8), 0u) << "an empty dimension writes nothing";
}

TEST_F(JobChainTest, ListsAppendSpliceAndNest)
{
    gfx_job_chain c[4] = {};
    gfx_job_chain_append(&list, &c[0]);
    gfx_job_chain_append(&list, &c[1]);
    EXPECT_EQ(list.count, 2u);
    EXPECT_EQ(list.first, &c[0]);
    EXPECT_EQ(list.current, &c[1]);
    EXPECT_EQ(c[1].prev, &c[0]);
    EXPECT_EQ(c[0].next, &c[1]);
    EXPECT_EQ(c[1].sync, &sync) << "chains write through the list's memory";

    gfx_job_chain_list other = {};
    gfx_job_chain_append(&other, &c[2]);
    gfx_job_chain_append(&other, &c[3]);
    // The second list has no sync of its own, so the moved chains have to take over the first
    // list's. The source list ends up empty, which leaves each chain with a single owner.
    gfx_job_chain_list_splice(&list, &other);
    EXPECT_EQ(list.count, 4u);
    EXPECT_EQ(list.last, &c[3]);
    EXPECT_EQ(c[2].prev, &c[1]);
    EXPECT_EQ(c[1].next, &c[2]);
    // Splicing leaves no current chain, even though appending had set one.
    EXPECT_EQ(list.current, nullptr);
    EXPECT_EQ(other.first, nullptr);
    EXPECT_EQ(other.count, 0u);
    EXPECT_EQ(c[3].sync, &sync);

    gfx_job_chain_list n1 = {}, n2 = {}, n3 = {};
    gfx_job_chain_list_add_nested(&list, &n1, 0x1);
    gfx_job_chain_list_add_nested(&other, &n2, 0x4);
    gfx_job_chain_list_add_nested(&other, &n3, 0x2);
    gfx_job_chain_list_take_nested(&list, &other);
    EXPECT_EQ(list.first_nested, &n1);
    EXPECT_EQ(n1.next, &n2);
    EXPECT_EQ(n2.next, &n3);
    EXPECT_EQ(list.last_nested, &n3);
    // Taking nested lists moves the lists but not their kind bits: 0x4 and 0x2 came in with `n2`
    // and `n3`, and still only the 0x1 of `n1` is set.
    EXPECT_EQ(list.kinds, 0x1);
    EXPECT_EQ(other.first_nested, nullptr);

    // Dirties fields of different sorts, including the last view record, to tell what the reset
    // clears from what it keeps.
    list.flag = 1;
    list.pending[0] = gpu;
    list.view_records[7][103] = 9;
    list.draw_block_counter = 3;
    gfx_job_chain_list_init(&list);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.first_nested, nullptr);
    EXPECT_EQ(list.pending[0], nullptr);
    EXPECT_EQ(list.view_records[7][103], 0);
    EXPECT_EQ(list.draw_block_counter, 0u);
    EXPECT_EQ(list.flag, 1) << "the owner's setting stays";
    EXPECT_EQ(list.sync, &sync);
}

TEST_F(JobChainTest, PreparingAgainResetsEveryJobHeader)
{
    uint8_t *tiler = Job(GFX_JOB_TILER);
    uint8_t *compute = Job(GFX_JOB_COMPUTE);
    gfx_job_chain_append(&list, &chain);
    // Both jobs name chunk 1, so linking them logs nothing and the log starts empty for the checks
    // that follow.
    gfx_job_link(&chain, tiler);
    gfx_job_link(&chain, compute);
    alignas(8) uint8_t rect[32] = {};
    // A patch node names 32 bytes of memory that have to be made visible again together with the
    // jobs.
    gfx_patch_node node = {nullptr, rect};
    gfx_job_chain_list nested = {};
    // The node hangs on the nested list, so the test also covers the descent from the outer list.
    nested.patch_nodes = &node;
    gfx_job_chain_list_add_nested(&list, &nested, 0);

    // What the GPU leaves in the headers after running them.
    for (uint8_t *job : {tiler, compute}) {
        // Fills the 16 bytes in front of the type byte and then the type byte itself, but not the
        // number at 18 or the link at 24, which have to survive.
        memset(job, 0xee, 16);
        job[16] = 0xff;
    }
    // The first call only marks the list as submitted; the reset depends on that mark, so it
    // starts with the second call.
    gfx_job_chain_list_prepare(&list);
    EXPECT_TRUE(list.submitted);
    EXPECT_EQ(tiler[0], 0xee) << "the first submission takes the jobs as written";
    EXPECT_TRUE(log.ranges.empty());

    gfx_job_chain_list_prepare(&list);
    const uint8_t types[2] = {15, 9};
    for (int i = 0; i < 2; i++) {
        uint8_t *job = i == 0 ? tiler : compute;
        EXPECT_EQ(Word(job, 0, 4), 0u);
        EXPECT_EQ(Word(job, 4, 4), 0u);
        EXPECT_EQ(Word(job, 8, 8), 0u);
        EXPECT_EQ(job[16], types[i]);
    }
    EXPECT_EQ(Word(tiler, 24, 8), reinterpret_cast<uint64_t>(compute)) << "the links stay";
    EXPECT_EQ(Word(compute, 18, 2), 3u);
    ASSERT_EQ(log.ranges.size(), 3u);
    // 32 bytes cover the reset header up to the link. The jobs come first in chain order, then the
    // patch node's memory.
    EXPECT_EQ(log.ranges[0], std::make_pair(static_cast<const void *>(tiler), uint64_t{32}));
    EXPECT_EQ(log.ranges[1], std::make_pair(static_cast<const void *>(compute), uint64_t{32}));
    EXPECT_EQ(log.ranges[2], std::make_pair(static_cast<const void *>(rect), uint64_t{32}));

    log.ranges.clear();
    nested.is_static = 1;
    gfx_job_chain_list_prepare(&list);
    EXPECT_EQ(log.ranges.size(), 2u) << "static patch nodes need no sync";
}

TEST_F(JobChainTest, PendingRecordsAreMadeVisibleWhenReplacedOrFlushed)
{
    uint8_t *a = Job(GFX_JOB_TILER), *b = Job(GFX_JOB_TILER), *f = Job(GFX_JOB_FRAGMENT);
    gfx_job_chain_list_set_record(&list, 0, a);
    // The replaced record `a` is synced at this moment, because the list no longer knows about it
    // afterwards.
    gfx_job_chain_list_set_record(&list, 0, b);
    gfx_job_chain_list_set_record(&list, 1, f);
    gfx_job_chain_list_set_record(&list, 3, a);
    ASSERT_EQ(log.ranges.size(), 1u);
    EXPECT_EQ(log.ranges[0], std::make_pair(static_cast<const void *>(a), uint64_t{40}));
    EXPECT_EQ(list.pending[0], b);
    EXPECT_EQ(list.pending[1], f);
    EXPECT_EQ(list.pending[2], nullptr) << "type 3 is not a record type";

    gfx_job_chain_list_flush_records(&list);
    // The flush adds `b` and `f` to the one range logged before, and empties their slots so that a
    // second flush would not repeat them.
    EXPECT_EQ(log.ranges.size(), 3u);
    EXPECT_EQ(list.pending[0], nullptr);
    EXPECT_EQ(list.pending[1], nullptr);

    // Neither the set nor the flush may add a range or leave a record behind from here on.
    list.submitted = 1;
    gfx_job_chain_list_set_record(&list, 5, a);
    gfx_job_chain_list_flush_records(&list);
    EXPECT_EQ(list.pending[2], nullptr);
    EXPECT_EQ(log.ranges.size(), 3u) << "a submitted list is left alone";
}

// The header has to stay the first member: the callback receives a pointer to it and casts that
// back to the whole object.
struct Watcher {
    gfx_chain_object header;
    cmar_event *seen;
    int calls;
    static void Notify(gfx_chain_object *o, cmar_event *event)
    {
        Watcher *w = reinterpret_cast<Watcher *>(o);
        w->seen = event;
        w->calls++;
    }
};

TEST_F(JobChainTest, AttachedObjectsAreToldTheEvent)
{
    Watcher w[3] = {{{Watcher::Notify}, nullptr, 0}, {{Watcher::Notify}, nullptr, 0}, {{Watcher::Notify}, nullptr, 0}};
    // Moves the cursor off alignment, so the node has to be placed at the next multiple of 8. It
    // takes 16 bytes, one pointer to the next node and one to the object.
    cursor.host = host + 3;
    ASSERT_TRUE(gfx_job_chain_attach(&chain, &cursor, &w[0]));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(chain.attached) % 8, 0u);
    EXPECT_EQ(cursor.host, reinterpret_cast<uint8_t *>(chain.attached) + 16);
    gfx_attach_node nodes[2] = {{&nodes[1], &w[1]}, {nullptr, &w[2]}};
    // This call takes no cursor, since the caller brings its own nodes; they have to stay alive
    // until the notification.
    gfx_job_chain_attach_list(&chain, nodes);
    // Any distinct pointer will do, as the watchers store the event and never look into it.
    cmar_event *event = reinterpret_cast<cmar_event *>(&chain);
    gfx_job_chain_notify(&chain, event);
    for (const Watcher &x : w) {
        EXPECT_EQ(x.calls, 1);
        EXPECT_EQ(x.seen, event);
    }
    // A cursor without host memory cannot hold the node, so attaching reports failure.
    gfx_cmd_cursor none = {};
    EXPECT_FALSE(gfx_job_chain_attach(&chain, &none, &w[0]));
}

TEST_F(JobChainTest, ATwoViewPassStartsWithThreeChains)
{
    gfx_pass_chain_state state = {};
    // Set beforehand to show that starting a pass clears it.
    state.secondary_marker = 1;
    gfx_mem_requirements r = {};
    gfx_render_pass_chains_size(&r, 2);
    // Both streams start 4 bytes off a boundary, so the computed sizes have to include the
    // padding.
    cursor.gpu = gpu + 4;
    cursor.host = host + 4;
    ASSERT_EQ(gfx_render_pass_chains_begin(nullptr, &cursor, &state, &list, 640, 480, 2, 3), 0u);
    EXPECT_LE(static_cast<uint32_t>(cursor.host - (host + 4)), r.host_size);
    EXPECT_LE(static_cast<uint32_t>(cursor.gpu - (gpu + 4)), r.gpu_size);
    EXPECT_EQ(state.width, 640u);
    EXPECT_EQ(state.height, 480u);
    EXPECT_EQ(state.view_count, 2u);
    EXPECT_EQ(state.layer_count, 3u);
    EXPECT_EQ(state.secondary_marker, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(state.framebuffer_block) % 64, 0u);
    EXPECT_EQ(list.framebuffer_block, state.framebuffer_block);

    // Each view's record is its framebuffer result: a 192-byte tiler block
    // and the thread-storage pair 64 bytes apart, placed in the GPU stream
    // before the framebuffer block and apart from the other view's.
    const uintptr_t low = reinterpret_cast<uintptr_t>(gpu + 4);
    const uintptr_t block = reinterpret_cast<uintptr_t>(state.framebuffer_block);
    uint64_t ends[2] = {};
    for (uint32_t v = 0; v < 2; v++) {
        gfx_fbd_result result;
        // The record is a plain byte array, so it is copied out instead of being read through a
        // cast.
        memcpy(&result, list.view_records[v], sizeof result);
        EXPECT_EQ(result.flags, 0) << "view " << v << ": no second storage";
        EXPECT_EQ(result.tiler_block % 64, 0u) << "view " << v;
        EXPECT_GE(result.tiler_block, low) << "view " << v;
        EXPECT_GE(result.storage[0], result.tiler_block + 192) << "view " << v;
        EXPECT_EQ(result.storage[0] % 64, 0u) << "view " << v;
        EXPECT_EQ(result.storage[1], result.storage[0] + 64) << "view " << v;
        EXPECT_LE(result.storage[0] + 96, block) << "view " << v;
        EXPECT_EQ(result.descriptor, 0u) << "view " << v << ": written when the pass's descriptors are";
        // The pair's second half starts at 64 and is taken as 32 bytes long, so the view's memory
        // ends 96 bytes after the first half.
        ends[v] = result.storage[0] + 96;
    }
    gfx_fbd_result second;
    memcpy(&second, list.view_records[1], sizeof second);
    EXPECT_GE(second.tiler_block, ends[0]) << "the views' blocks do not overlap";

    ASSERT_EQ(list.count, 3u);
    gfx_job_chain *first = list.first, *view = first->next, *fragment = view->next;
    // The first chain is current again although the fragment chain was appended last, so new jobs
    // go to the front of the pass.
    EXPECT_EQ(list.current, first);
    EXPECT_EQ(state.first_chain, first);
    EXPECT_EQ(state.fragment_chain, fragment);
    // View 0 uses the first chain, so only the views after it get a chain of their own: two views
    // give 1.
    EXPECT_EQ(state.view_chain_count, 1u);
    EXPECT_EQ(list.last, fragment);
    const struct {
        gfx_job_chain *chain;
        uint8_t kind, streams;
        uint32_t layer;
    } expect[] = {{first, 0, 1, 0}, {view, 0, 1, 1}, {fragment, 1, 2, 0}};
    for (const auto &e : expect) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(e.chain) % 8, 0u);
        EXPECT_EQ(e.chain->kind, e.kind);
        EXPECT_EQ(e.chain->stream_mask, e.streams);
        EXPECT_EQ(e.chain->layer_index, e.layer);
        EXPECT_EQ(e.chain->job_counter, 1u);
        EXPECT_EQ(e.chain->event_index, -1);
        EXPECT_EQ(e.chain->external_resources, 1);
        EXPECT_EQ(e.chain->first_job, nullptr);
    }

    gfx_job_chain_list empty = {};
    // Zero views and nine views are both refused before a chain is appended, so the list stays
    // empty.
    EXPECT_EQ(gfx_render_pass_chains_begin(nullptr, &cursor, &state, &empty, 1, 1, 0, 1), GFX_STATUS_FAILED);
    EXPECT_EQ(gfx_render_pass_chains_begin(nullptr, &cursor, &state, &empty, 1, 1, 9, 1), GFX_STATUS_FAILED);
    EXPECT_EQ(empty.count, 0u);
}

TEST_F(JobChainTest, RectangleTilerJob)
{
    gfx_mem_requirements r = {};
    // `true` leaves the pipeline descriptors out of the size, which matches the null passed to the
    // writer below.
    gfx_job_chain_size_rect(&r, true);
    cursor.gpu = gpu + 20;
    // The rectangle is inclusive, so its right and bottom edges lie one past the last pixel:
    // columns 2 to 9 give x from 2 to 10 and rows 3 to 7 give y from 3 to 8.
    const gfx_rect_source rect = {2, 3, 9, 7};
    uint8_t *job = gfx_tiler_rect_job_write(&rect, nullptr, &cursor);
    EXPECT_LE(static_cast<uint32_t>(cursor.gpu - (gpu + 20)), r.gpu_size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(job) % 64, 0u);
    EXPECT_EQ(Word(job - 16, 8, 8), GFX_JOB_TILER);
    EXPECT_EQ(job[16], 15);
    EXPECT_EQ(Word(job, 32, 4), 3u);
    EXPECT_EQ(Word(job, 52, 4), 3u);
    EXPECT_EQ(job[40], GFX_DRAW_MODE_TRIANGLE_STRIP);
    EXPECT_EQ(Word(job, 38, 2), 0x3800u);
    EXPECT_EQ(Word(job, 42, 2), 0x1800u);
    EXPECT_EQ(job[128], 3);
    const float *positions = reinterpret_cast<const float *>(Word(job, 144, 8));
    ASSERT_NE(positions, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(positions) % 64, 0u);
    // Four corners with z 0 and w 1, in strip order: top left, top right, bottom left, bottom
    // right. Swapping the last two would make the strip's triangles overlap and leave a part
    // uncovered.
    const float corners[16] = {2, 3, 0, 1, 10, 3, 0, 1, 2, 8, 0, 1, 10, 8, 0, 1};
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(positions[i], corners[i]) << i;

    gfx_mem_requirements full = {};
    gfx_job_chain_size_rect(&full, false);
    EXPECT_GE(full.gpu_size, r.gpu_size + 128) << "the pipeline descriptors come on top";
}

TEST_F(JobChainTest, TemplateCopiesKeepTheTemplateAndTakeItsKind)
{
    alignas(8) uint8_t tmpl[GFX_JOB_TEMPLATE_SIZE];
    // A factor of 7 keeps neighbouring bytes different and repeats only after 256 bytes, so a copy
    // that is shifted by a few bytes does not compare equal.
    for (uint32_t i = 0; i < sizeof tmpl; i++)
        tmpl[i] = static_cast<uint8_t>(i * 7);
    // Set after the fill, which would otherwise leave 112 here. The copy call takes no kind, so
    // the one stored in the new prefix has to come from this byte.
    tmpl[16] = gfx_job_type_byte(GFX_JOB_INDEX_DRIVEN);
    uint8_t *job = gfx_job_copy_template(&cursor, tmpl);
    EXPECT_EQ(memcmp(job, tmpl, sizeof tmpl), 0);
    EXPECT_EQ(Word(job - 16, 8, 8), GFX_JOB_INDEX_DRIVEN);
    EXPECT_EQ(cursor.gpu, job + GFX_JOB_TEMPLATE_SIZE);
}

} // namespace
