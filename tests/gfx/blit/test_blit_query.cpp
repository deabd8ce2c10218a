// Query slots and query jobs: result strides, reading each type's block,
// the slot's event under concurrent replacement, and the write-value jobs
// of query writes and availability flushes in the chains they choose, over
// real command memory.

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_event.h"
#include "gfx/blit/vexa_blit_query.h"
#include "gfx/core/vexa_gfx_device.h"
#include "gfx/core/vexa_gfx_query_pool.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/draw/vexa_gfx_cmd_query.h"
#include "gfx/submit/vexa_gfx_desc.h"
#include "gfx/submit/vexa_gfx_job_chain.h"
#include "gfx/submit/vexa_gfx_job_sorter.h"
#include "tests/gfx/gfx_cmd_fixture.h"

namespace {

// Copies through memcpy, so the offset needs no alignment. At most 8 bytes fit in the result, and
// a 4-byte read leaves the rest of it zero, which on a little-endian host gives the plain 32-bit
// value.
uint64_t Word(const uint8_t *p, uint32_t at, uint32_t bytes = 8)
{
    uint64_t v = 0;
    memcpy(&v, p + at, bytes);
    return v;
}

// A snapshot of the count. It is exact only while no other thread is taking or dropping
// references, so tests settle an event first or compare against a base taken beforehand.
uint32_t Refs(cmar_event *event)
{
    return __atomic_load_n(&event->refcount, __ATOMIC_SEQ_CST);
}

// ---- Strides and reads --------------------------------------------------

TEST(BlitQuerySlot, StridesFollowTheTypeAndTheCoreSpan)
{
    gfx_device device;
    memset(static_cast<void *>(&device), 0, sizeof device);
    // Types 0 and 1 take a 64-byte header plus 8 bytes per core, rounded up to 64: 6 cores give 64
    // + 48 = 112, so 128, and 9 give 64 + 72 = 136, so 192. The other types ignore the core count.
    // Types 2 and 5 have stride 0 but still report an alignment of 8.
    struct Case {
        uint16_t cores;
        uint8_t type;
        uint64_t stride, alignment;
    } cases[] = {
        {6, 0, 128, 64}, {9, 0, 192, 64}, {6, 1, 128, 8}, {9, 1, 192, 8}, {0, 0, 64, 64}, {16, 0, 192, 64},
        {6, 3, 8, 8},    {6, 4, 8, 8},    {6, 7, 8, 8},   {6, 6, 24, 8},  {6, 2, 0, 8},   {6, 5, 0, 8},
    };
    for (const Case &c : cases) {
        device.core_slots = c.cores;
        EXPECT_EQ(gfx_query_result_stride(&device, c.type), c.stride) << "type " << int(c.type) << ", " << c.cores;
        EXPECT_EQ(gfx_query_result_alignment(c.type), c.alignment) << "type " << int(c.type);
    }
}

// One slot over a block in host memory, whose host address doubles as the slot's GPU address, so a
// test can play the GPU by writing words into it. With a span of 5 cores the counters end at 64 +
// 5 * 8 = 104, well inside the 192 bytes.
class BlitQuerySlotTest : public GfxCmdTest {
  protected:
    // The mask 0x15 leaves gaps at cores 1 and 3 on purpose: counters are laid out by core number
    // up to the highest one, so the span is 5 although three cores exist.
    void SetUpDevice() override
    {
        // Shader cores 0, 2 and 4: a core span of 5.
        ASSERT_EQ(kgate_device_set_prop(0, 64, 0x15, 3), 0u);
    }
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        ASSERT_EQ(bc.device->core_slots, 5u);
        memset(block, 0, sizeof block);
        // Init terminates the slot before it sets it up, so the slot must already be in the
        // cleared state by then.
        gfx_query_slot_clear(&slot);
    }
    void TearDown() override
    {
        // The slot may still hold an event made in the fixture's context, so it lets go before the
        // base class tears that down.
        gfx_query_slot_term(&slot);
        GfxCmdTest::TearDown();
    }
    // Terminating first makes repeated calls in a loop release whatever the last round left
    // behind. The block's contents survive initialization, so words may be put there before or
    // after.
    void Init(uint8_t type)
    {
        gfx_query_slot_term(&slot);
        ASSERT_EQ(gfx_query_slot_init(&slot, bc.device, type, reinterpret_cast<uint64_t>(block)), 0u);
    }
    void Put(uint32_t at, uint64_t value) { memcpy(block + at, &value, sizeof value); }

    // A status of 0 or below returns an event that has already finished, well or with an error; a
    // positive one returns it still running. The caller owns the returned reference and has to
    // release it.
    cmar_event *Event(int32_t status)
    {
        cmar_event *e = cmar_user_event_create(ctx);
        EXPECT_NE(e, nullptr);
        if (status <= 0) {
            EXPECT_EQ(cmar_user_event_set_status(e, status), 0u);
            // Its completion callbacks have run: the count is settled.
            cmar_event_wait(e);
        }
        return e;
    }

    alignas(64) uint8_t block[192];
    gfx_query_slot slot;
};

TEST_F(BlitQuerySlotTest, InitBindsTheBlockAndTheCounters)
{
    // Only types 0 and 1 keep per-core counters, which start after the 64-byte header. For the
    // rest the counter address is the block address itself and the core count is 0.
    struct Case {
        uint8_t type;
        uint32_t cores;
        uint64_t counter_offset;
    } cases[] = {{0, 5, 64}, {1, 5, 64}, {3, 0, 0}, {6, 0, 0}, {7, 0, 0}, {2, 0, 0}};
    for (const Case &c : cases) {
        Init(c.type);
        EXPECT_EQ(slot.type, c.type);
        EXPECT_EQ(slot.core_count, c.cores) << "type " << int(c.type);
        EXPECT_EQ(slot.block_address, reinterpret_cast<uint64_t>(block));
        EXPECT_EQ(slot.counter_address, reinterpret_cast<uint64_t>(block) + c.counter_offset) << int(c.type);
        EXPECT_EQ(slot.event, nullptr);
    }
    // Termination must leave the slot as a clear would, with no address and no type, which is what
    // makes the second call below harmless.
    gfx_query_slot_term(&slot);
    EXPECT_EQ(slot.block_address, 0u);
    EXPECT_EQ(slot.type, GFX_QUERY_TYPE_NONE);
    gfx_query_slot_term(&slot); // a cleared slot has nothing to release
}

TEST_F(BlitQuerySlotTest, ReadsFollowEachTypesBlock)
{
    // Hides the file's Word function within this test; here it is an offset into the block and the
    // 8 bytes to store there.
    struct Word {
        uint32_t at;
        uint64_t value;
    };
    // Offset 64 + 8 * core is a core's counter, so 72 belongs to core 1, which is absent but
    // inside the span and still summed. Offset 104 would be core 5, past the span, so 3 + 4 + 5 =
    // 12 leaves out the 1000. Type 1 reports itself available even when nothing was written, type
    // 0 needs the word at 8, type 6 the word at 16, and types 3, 4 and 7 count as available once
    // their value is nonzero.
    struct Case {
        const char *what;
        uint8_t type;
        std::vector<Word> words;
        uint64_t value0, value1;
        uint8_t available;
    } cases[] = {
        {"type 1 before the GPU wrote anything", 1, {}, 0, 0, 1},
        {"type 1 sums the counters", 1, {{64, 3}, {72, 4}, {96, 5}, {104, 1000}}, 12, 0, 1},
        {"type 0 without its availability word", 0, {{64, 3}, {88, 4}}, 7, 0, 0},
        {"type 0 with it", 0, {{8, 1}, {64, 3}, {88, 4}}, 7, 0, 1},
        {"type 6: two values, availability at 16", 6, {{0, 11}, {8, 22}}, 11, 22, 0},
        {"type 6 available", 6, {{0, 11}, {8, 22}, {16, 1}}, 11, 22, 1},
        {"type 3 at 0", 3, {}, 0, 0, 0},
        {"type 3 written", 3, {{0, 9}, {8, 5}}, 9, 0, 1},
        {"type 4 written", 4, {{0, 1}}, 1, 0, 1},
        {"type 7 written", 7, {{0, 77}}, 77, 0, 1},
        {"type 2 holds nothing", 2, {{0, 77}}, 0, 0, 0},
        {"type 5 holds nothing", 5, {{0, 77}}, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // The cases share one block, so words from the case before would otherwise be added to
        // this one's result.
        memset(block, 0, sizeof block);
        for (const Word &w : c.words)
            Put(w.at, w.value);
        Init(c.type);
        // Filled with junk so that the checks prove both values are stored, including the zeros of
        // an unavailable or empty result.
        uint64_t values[2] = {0xdead, 0xbeef};
        EXPECT_EQ(gfx_query_slot_read(&slot, values, block), c.available) << c.what;
        EXPECT_EQ(values[0], c.value0) << c.what;
        EXPECT_EQ(values[1], c.value1) << c.what;
    }
}

TEST_F(BlitQuerySlotTest, ReadsTheGivenCopyOfTheBlock)
{
    // The counters sit at the same offset within whichever copy is read.
    Init(0);
    alignas(8) uint8_t copy[192] = {};
    uint64_t one = 1, six = 6;
    memcpy(copy + 8, &one, 8);
    // Core 4 is the last one inside the span, so this also catches a sum that stops at the number
    // of cores present, which is 3.
    memcpy(copy + 64 + 8 * 4, &six, 8);
    uint64_t values[2];
    EXPECT_EQ(gfx_query_slot_read(&slot, values, copy), 1u);
    EXPECT_EQ(values[0], 6u);
    // Without a copy the read reports unavailable, and it must still overwrite the 6 left in
    // values[0] by the read before.
    EXPECT_EQ(gfx_query_slot_read(&slot, values, nullptr), 0u);
    EXPECT_EQ(values[0], 0u);
}

TEST_F(BlitQuerySlotTest, WaitsOnTheLastEvent)
{
    Init(3);
    EXPECT_EQ(gfx_query_slot_wait(&slot), 0u) << "no event: at once";

    // Any negative status comes back as the same failure code; the event's own number is not
    // passed on.
    struct Case {
        int32_t status;
        uint32_t result;
    } cases[] = {{0, 0}, {-3, GFX_STATUS_FAILED}, {-1, GFX_STATUS_FAILED}};
    for (const Case &c : cases) {
        cmar_event *e = Event(c.status);
        // Taken with our own reference included, so the checks below measure just what the slot
        // and the wait add.
        const uint32_t base = Refs(e);
        gfx_query_slot_set_event(&slot, e);
        EXPECT_EQ(Refs(e), base + 1) << "the slot holds a reference";
        EXPECT_EQ(gfx_query_slot_wait(&slot), c.result) << c.status;
        EXPECT_EQ(Refs(e), base + 1) << "the wait gave its own back";
        // From here the slot is the sole holder, and setting the next round's event drops this
        // one.
        cmar_event_release(e);
    }
    cmar_event *last = slot.event;
    // Our extra reference keeps the event alive once the slot drops it; without it the count could
    // not be read afterwards.
    cmar_event_retain(last);
    const uint32_t held_by_slot = Refs(last);
    gfx_query_slot_set_event(&slot, nullptr);
    EXPECT_EQ(slot.event, nullptr);
    EXPECT_EQ(Refs(last), held_by_slot - 1) << "the replaced event was released";
    cmar_event_release(last);
    // The last event had failed, yet the wait succeeds: the error belongs to the event and leaves
    // the slot along with it.
    EXPECT_EQ(gfx_query_slot_wait(&slot), 0u);

    // The same release check for termination, which must not depend on the event having been
    // replaced by null first.
    cmar_event *held = Event(0);
    const uint32_t base = Refs(held);
    gfx_query_slot_set_event(&slot, held);
    gfx_query_slot_term(&slot);
    EXPECT_EQ(Refs(held), base) << "termination releases the event";
    cmar_event_release(held);
}

// The wait has to take its own reference to the event. If it leaned on the slot's, replacing the
// event while a thread is blocked on it would free memory that thread still uses.
TEST_F(BlitQuerySlotTest, AReplacementDuringAWaitFreesNothingInUse)
{
    Init(3);
    cmar_event *first = Event(1); // still running
    const uint32_t base = Refs(first);
    gfx_query_slot_set_event(&slot, first);
    // Starts at a value the wait is not expected to return, so a waiter that never stored its
    // result would show up.
    std::atomic<uint32_t> result{99};
    std::thread waiter([&] { result = gfx_query_slot_wait(&slot); });
    // The waiter holds its reference once the count rises above ours and
    // the slot's.
    for (uint64_t spins = 0; Refs(first) < base + 2 && spins < (1ull << 22); spins++)
        std::this_thread::yield();
    // The thread has to be joined before the test may return, since destroying a joinable
    // std::thread ends the process. The join in turn needs the event completed, or the waiter
    // could stay blocked.
    if (Refs(first) < base + 2) {
        ADD_FAILURE() << "the waiter took no reference of its own";
        ASSERT_EQ(cmar_user_event_set_status(first, 0), 0u);
        waiter.join();
        cmar_event_release(first);
        return;
    }
    cmar_event *second = Event(0);
    gfx_query_slot_set_event(&slot, second);
    // The slot now holds the remaining reference to the second event, so comparing the pointer
    // below is still valid.
    cmar_event_release(second);
    EXPECT_EQ(slot.event, second);
    // Setting the second event took the slot's reference away from the first: base counts ours,
    // and the one on top is the waiter's.
    EXPECT_EQ(Refs(first), base + 1) << "ours and the waiter's";
    // Dropping ours leaves the waiter the last holder of the event it waits
    // on; completing it ends the wait, which frees it.
    ASSERT_EQ(cmar_user_event_set_status(first, 0), 0u);
    cmar_event_release(first);
    // Joining comes before the result is read, because the waiter stores it only after its wait
    // returns.
    waiter.join();
    EXPECT_EQ(result.load(), 0u);
    // This wait is on the second event, which was complete when it was set, so it returns at once.
    EXPECT_EQ(gfx_query_slot_wait(&slot), 0u);
}

// ---- Query jobs -----------------------------------------------------------

constexpr uint8_t kWriteValueType = 5;

// Records query jobs into real command memory and checks them by decoding their bytes; these tests
// do not submit them. Blocks lie 64 bytes apart, which is enough because the checked targets sit
// at offsets 0, 8 and 16 of a block.
class BlitQueryJobsTest : public GfxCmdTest {
  protected:
    void SetUp() override
    {
        GfxCmdTest::SetUp();
        gfx_query_write_setup(&write);
        gfx_query_availability_setup(&step);
        memset(blocks, 0, sizeof blocks);
        // Slots terminates each slot before initializing it, so all eight have to be cleared
        // beforehand.
        for (gfx_query_slot &s : slots)
            gfx_query_slot_clear(&s);
        Slots(3);
        memset(&views, 0, sizeof views);
        // The pass only points at the views and at the command buffer's sorter, so a test can
        // change views at any time and the next write or flush sees it.
        pass = {&views, &cb.draw_state.sorter};
    }
    void TearDown() override
    {
        for (gfx_query_slot &s : slots)
            gfx_query_slot_term(&s);
        GfxCmdTest::TearDown();
    }
    // Rebinds all eight slots to a type, each to its own block. Terminating them first drops
    // events or state from an earlier round.
    void Slots(uint8_t type)
    {
        for (uint32_t i = 0; i < 8; i++) {
            gfx_query_slot_term(&slots[i]);
            ASSERT_EQ(gfx_query_slot_init(&slots[i], bc.device, type, Block(i)), 0u);
        }
    }
    uint64_t Block(uint32_t i) const { return reinterpret_cast<uint64_t>(blocks) + 64 * i; }

    // First of three steps: reserve, emit through the cursor, then commit. The start positions are
    // kept so that a test can tell how far emission moved.
    void Reserve(const gfx_mem_requirements &r)
    {
        cursor = {};
        cursor.memory = &mem;
        cursor.context = &bc;
        ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &r), 0u);
        gpu_start = cursor.gpu;
        host_start = cursor.host;
        reserved = r;
    }
    // Emission must not run past what the requirement function promised, as the cursor itself is
    // the only record of how much was used.
    void ExpectWithinReservation() const
    {
        EXPECT_LE(cursor.gpu, gpu_start + reserved.gpu_size);
        EXPECT_LE(cursor.host, host_start + reserved.host_size);
    }
    // Commits up to where the cursor stopped rather than to the end of the reservation, so space
    // that was reserved but not written is not counted as used.
    void Commit()
    {
        gfx_cmd_stream_commit(&mem.gpu_stream, cursor.gpu);
        gfx_cmd_stream_commit(&mem.host_stream, cursor.host);
    }
    // Records a write of `n` views from slot 0 as the command buffer does.
    void Write(uint32_t kind, uint32_t n, uint32_t flags)
    {
        Reserve(gfx_query_write_requirement(&write, n));
        gfx_query_write_emit(&write, &cursor, &pass, &cb.chain_list, kind, slots, n, uint8_t(flags & 1u));
        ExpectWithinReservation();
        Commit();
    }
    // The reservation is sized from the pending count, so it has to come first: the flush sets
    // that count back to zero.
    void Flush()
    {
        Reserve(gfx_query_write_requirement(&step, views.query_pending_count));
        EXPECT_EQ(gfx_query_availability_flush(&cursor, &pass, &cb.chain_list), 1u);
        ExpectWithinReservation();
        Commit();
    }
    // A count of 0 is used because no job is wanted, just the host space for one chain record.
    // Appending also makes the chain the list's current one, so tests that need another current
    // chain set it again afterwards.
    gfx_job_chain *NewChain(uint8_t kind, uint8_t usage)
    {
        Reserve(gfx_query_write_requirement(&write, 0));
        gfx_job_chain *c = gfx_job_chain_new(&cursor, kind, usage, 0);
        gfx_job_chain_append(&cb.chain_list, c);
        Commit();
        return c;
    }
    // The chain links its newest node first; inserting at the front turns that back into recording
    // order.
    static std::vector<gfx_query_slot *> NodeSlots(const gfx_job_chain *chain)
    {
        std::vector<gfx_query_slot *> out;
        for (const gfx_query_slot_node *n = chain->query_slots; n != nullptr; n = n->next)
            out.insert(out.begin(), n->slot);
        return out;
    }
    static uint64_t Field(const uint8_t *job, gfx_desc_field f) { return gfx_desc_get(job, f); }
    // Checks the parts all these jobs share: type byte, barrier, kind and 64-byte alignment.
    // Target, value kind and immediate differ by use: query writes here carry kind 2 with
    // immediate 0, availability flushes kind 7 with immediate 1.
    void ExpectWrite(const uint8_t *job, uint32_t value_kind, uint64_t target, uint64_t immediate) const
    {
        EXPECT_EQ(job[16], kWriteValueType);
        EXPECT_EQ(Field(job, GFX_JOB_BARRIER), 1u);
        EXPECT_EQ(Kind(job), GFX_JOB_WRITE_VALUE);
        EXPECT_EQ(Word(job, 32), target);
        EXPECT_EQ(Word(job, 40, 4), value_kind);
        EXPECT_EQ(Word(job, 48), immediate);
        EXPECT_EQ(reinterpret_cast<uint64_t>(job) % 64, 0u);
    }

    gfx_blit_query_object write, step;
    alignas(64) uint8_t blocks[8 * 64];
    gfx_query_slot slots[8];
    gfx_pass_views views;
    gfx_query_pass pass;
    gfx_cmd_cursor cursor = {};
    uint8_t *gpu_start = nullptr;
    uint8_t *host_start = nullptr;
    gfx_mem_requirements reserved = {};
};

TEST_F(BlitQueryJobsTest, RequirementsAddAJobPerViewOrPendingQuery)
{
    // GPU space grows by 136 bytes per job, so 3 views need 408 and 20 pending queries 2720. An
    // empty flush asks for no GPU space but still for a chain record on the host.
    struct Case {
        const gfx_blit_query_object *object;
        uint32_t count;
        uint32_t gpu;
    } cases[] = {{&write, 1, 136}, {&write, 3, 408}, {&write, 8, 1088},
                 {&step, 0, 0},    {&step, 8, 1088}, {&step, 20, 2720}};
    for (const Case &c : cases) {
        const gfx_mem_requirements r = gfx_query_write_requirement(c.object, c.count);
        EXPECT_EQ(r.gpu_size, c.gpu) << c.count;
        EXPECT_EQ(r.gpu_alignment, 64u);
        EXPECT_GE(r.host_size, 256u) << "one chain record";
        EXPECT_GE(r.host_size, sizeof(gfx_job_chain) + 8);
        EXPECT_EQ(r.host_alignment, 8u);
        EXPECT_EQ(r.heap_size | r.dedicated_size | r.arena_size | r.thread_storage_mask | r.flags, 0u);
    }
    // Emission of every count stays inside the reservation.
    for (uint32_t n = 1; n <= 8; n++) {
        // With no current chain each write opens a new one, so the job count below is that of this
        // round alone.
        cb.chain_list.current = nullptr;
        Write(GFX_QUERY_STREAM_COMPUTE, n, 0);
        EXPECT_EQ(Jobs(cb.chain_list.current).size(), n);
    }
}

TEST_F(BlitQueryJobsTest, AMultiviewPassWritesOneSlotPerView)
{
    // Mask 0xB selects views 0, 1 and 3, three in all, which is why the view count is 3. The
    // queries still take consecutive slots, 2, 3 and 4, with no gap for the missing view 2.
    desc.view_mask = 0xB;
    desc.chains.view_count = 3;
    ASSERT_EQ(gfx_cmd_begin_pass_chains(&cb, &desc, 1, 64, 64, 3, 1), 0u);
    gfx_query_pool pool;
    gfx_query_pool_clear(&pool);
    // The pool merely borrows the fixture's slots; they stay owned, and are terminated, by the
    // fixture.
    pool.slots = slots;
    pool.count = 8;
    const gfx_sorter_list &list = cb.draw_state.sorter.lists[GFX_SORTER_LISTS - 1];
    const uint32_t listed = list.count;
    // The query is named by a byte offset into the slot array, so two slot sizes select slot 2.
    ASSERT_EQ(gfx_cmd_write_query(&cb, GFX_QUERY_STREAM_RENDER, &pool, 2 * sizeof(gfx_query_slot), 0), 0u);
    const gfx_pass_views &p = cb.draw_state.pass;
    // View 0 through the pass's job list, views 1 and 2 in their chains.
    ASSERT_EQ(list.count, listed + 1);
    ExpectWrite(list.last, 2, Block(2), 0);
    EXPECT_EQ(Field(list.last, GFX_JOB_INDEX), 6u);
    EXPECT_EQ(Field(list.last, GFX_JOB_DEPENDENCY1), 2u);
    for (uint32_t v = 0; v < 3; v++) {
        EXPECT_EQ(NodeSlots(p.vertex_chain[v]), std::vector<gfx_query_slot *>{&slots[2 + v]}) << "view " << v;
        EXPECT_NE(p.vertex_chain[v]->stream_mask & 0x20u, 0u);
        EXPECT_EQ(p.vertex_chain[v]->exclusive_mask & 0x21u, 0x21u);
        // View 0's job is in the sorter list checked above and not yet in its chain, although its
        // slot is already noted on that chain.
        if (v == 0)
            continue;
        ASSERT_EQ(Jobs(p.vertex_chain[v]).size(), 1u);
        ExpectWrite(Jobs(p.vertex_chain[v])[0], 2, Block(2 + v), 0);
    }
    EXPECT_EQ(gfx_cmd_close_render_pass(&cb), 0u);
}

TEST_F(BlitQueryJobsTest, WritesAtTheStartGoAheadOfThePassWork)
{
    gfx_job_chain *early = NewChain(GFX_CHAIN_GPU, 0x40);
    views.early_chain = early;
    // Two jobs already in the chain, then a sealed chain is current.
    Write(GFX_QUERY_STREAM_COMPUTE, 2, 0);
    // Makes a sealed chain current, so the next write cannot reach the early chain merely by being
    // sent to the current one.
    gfx_job_chain *sealed = NewChain(GFX_CHAIN_GPU, 0x8);
    sealed->start_flag = 1;
    const std::vector<uint8_t *> before = Jobs(early);
    ASSERT_EQ(before.size(), 2u);
    const uint16_t counter = early->job_counter;

    // The flag asks for the start of the pass, which sends the job to the head of the early chain.
    Write(GFX_QUERY_STREAM_RENDER_PASS, 1, 1);
    const std::vector<uint8_t *> after = Jobs(early);
    ASSERT_EQ(after.size(), 3u);
    ExpectWrite(after[0], 2, Block(0), 0);
    EXPECT_EQ(after[1], before[0]);
    // The new job is linked in front, so the tail stays where it was. It takes index 0 instead of
    // a number from the counter, which keeps the job numbers that dependencies refer to unchanged.
    EXPECT_EQ(early->last_job, before[1]);
    EXPECT_EQ(early->job_counter, counter) << "numbering untouched";
    EXPECT_EQ(Field(after[0], GFX_JOB_INDEX), 0u);

    // Into an empty chain the job is first and last.
    gfx_job_chain *empty = NewChain(GFX_CHAIN_GPU, 0x40);
    views.early_chain = empty;
    Write(GFX_QUERY_STREAM_RENDER_PASS, 1, 1);
    ASSERT_EQ(Jobs(empty).size(), 1u);
    EXPECT_EQ(empty->last_job, empty->first_job);
    // Unlike the insertion above, the first job of an empty chain does advance the counter.
    EXPECT_EQ(empty->job_counter, 1u);
    EXPECT_EQ(NodeSlots(empty), std::vector<gfx_query_slot *>{&slots[0]});
    EXPECT_EQ(empty->exclusive_mask, 0x22u);
}

TEST_F(BlitQueryJobsTest, WritesChooseTheirChain)
{
    enum Current { NONE, PASS, QUERY_CHAIN, FRAGMENT_SEALED, GPU_OPEN, GPU_SEALED };
    enum Expect { NEW_CHAIN, CURRENT, LAST };
    // A sealed chain is normally closed to new queries, but one whose usage already includes 0x20
    // is taken again, sealed or not. After a pass the rule is stricter: the last chain is reused
    // with usage exactly 0x20, while 0x28 also carries other work and leads to a new chain. The
    // field new_kind matters only where a new chain is expected.
    struct Case {
        const char *what;
        Current current;
        uint8_t last_usage; // of a chain after the current one (0: none)
        uint32_t kind;
        Expect expect;
        uint8_t new_kind;
    } cases[] = {
        {"no chain: a compute chain", NONE, 0, GFX_QUERY_STREAM_COMPUTE, NEW_CHAIN, GFX_CHAIN_GPU},
        {"no chain, transfer: a fragment chain", NONE, 0, GFX_QUERY_STREAM_TRANSFER, NEW_CHAIN, GFX_CHAIN_FRAGMENT},
        {"in a pass, render-pass write: the query chain after it", PASS, 0x20, GFX_QUERY_STREAM_RENDER_PASS, LAST, 0},
        {"in a pass, render-pass write: a new chain", PASS, 0x28, GFX_QUERY_STREAM_RENDER_PASS, NEW_CHAIN,
         GFX_CHAIN_GPU},
        {"a chain that had queries", QUERY_CHAIN, 0, GFX_QUERY_STREAM_COMPUTE, CURRENT, 0},
        {"an open chain of the kind", GPU_OPEN, 0, GFX_QUERY_STREAM_COMPUTE, CURRENT, 0},
        {"a sealed chain", GPU_SEALED, 0, GFX_QUERY_STREAM_COMPUTE, NEW_CHAIN, GFX_CHAIN_GPU},
        {"a chain of the other kind", GPU_OPEN, 0, GFX_QUERY_STREAM_TRANSFER, NEW_CHAIN, GFX_CHAIN_FRAGMENT},
        {"transfer into a fragment chain with queries", FRAGMENT_SEALED, 0, GFX_QUERY_STREAM_TRANSFER, CURRENT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from an empty list, so neither chains nor slot notes of the previous
        // case can be mistaken for this one's.
        gfx_job_chain_list_init(&cb.chain_list);
        gfx_job_chain *current = nullptr;
        switch (c.current) {
        case NONE:
            break;
        case PASS:
            current = NewChain(GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER);
            break;
        case QUERY_CHAIN:
            current = NewChain(GFX_CHAIN_GPU, 0x20);
            current->start_flag = 1;
            break;
        case FRAGMENT_SEALED:
            current = NewChain(GFX_CHAIN_FRAGMENT, 0x28);
            current->start_flag = 1;
            break;
        case GPU_OPEN:
            current = NewChain(GFX_CHAIN_GPU, 0x8);
            break;
        case GPU_SEALED:
            current = NewChain(GFX_CHAIN_GPU, 0x8);
            current->start_flag = 1;
            break;
        }
        gfx_job_chain *last = c.last_usage != 0 ? NewChain(GFX_CHAIN_GPU, c.last_usage) : nullptr;
        // Creating the last chain made it current, so the intended one is put back; for the cases
        // without a chain this is null.
        cb.chain_list.current = current;
        const uint32_t chains = cb.chain_list.count;
        Write(c.kind, 1, 0);
        gfx_job_chain *written = nullptr;
        // None of the prepared chains has slots noted on it, so the one that does must be where
        // the write went.
        for (gfx_job_chain *ch = cb.chain_list.first; ch != nullptr; ch = ch->next)
            if (ch->query_slots != nullptr)
                written = ch;
        ASSERT_NE(written, nullptr);
        ASSERT_EQ(Jobs(written).size(), 1u);
        ExpectWrite(Jobs(written)[0], 2, Block(0), 0);
        EXPECT_NE(written->stream_mask & 0x20u, 0u);
        EXPECT_EQ(written->exclusive_mask & (c.kind | 0x20u), c.kind | 0x20u);
        switch (c.expect) {
        case NEW_CHAIN:
            EXPECT_EQ(cb.chain_list.count, chains + 1);
            EXPECT_EQ(written, cb.chain_list.last);
            EXPECT_EQ(written->kind, c.new_kind);
            // A new chain carries the query bit and nothing else, whereas a reused one keeps the
            // bits of its earlier work.
            EXPECT_EQ(written->stream_mask, 0x20u);
            break;
        case CURRENT:
            EXPECT_EQ(cb.chain_list.count, chains);
            EXPECT_EQ(written, current);
            break;
        case LAST:
            EXPECT_EQ(cb.chain_list.count, chains);
            EXPECT_EQ(written, last);
            break;
        }
        if (c.current == PASS) {
            EXPECT_EQ(cb.chain_list.current, current) << "the pass's chain stays current";
        } else if (c.expect == NEW_CHAIN) {
            EXPECT_EQ(cb.chain_list.current, written);
        }
        // A render-pass write waits for the job before it; others wait for
        // nothing but the barrier, and in a fragment chain name job 1.
        const uint64_t dependency = Field(Jobs(written)[0], GFX_JOB_DEPENDENCY1);
        // The counter already includes the written job, so one less names its predecessor; for a
        // job numbered 1 that is 0, meaning no dependency.
        const uint64_t expected = c.kind == GFX_QUERY_STREAM_RENDER_PASS ? written->job_counter - 1u
                                  : written->kind == GFX_CHAIN_FRAGMENT  ? 1u
                                                                         : 0u;
        EXPECT_EQ(dependency, expected);
        EXPECT_EQ(Field(Jobs(written)[0], GFX_JOB_INDEX), written->job_counter);
    }
}

TEST_F(BlitQueryJobsTest, FlushesWithoutWorkStillEmptyThePendingSet)
{
    // The type of the first pending slot decides: type 1 has no availability word, so its three
    // queries need neither job nor chain. A pointer with count 0 passes that check and gets its
    // chain, but no job to put in it.
    struct Case {
        const char *what;
        uint8_t type;
        bool pending;
        uint32_t count;
        uint32_t chains; // created
    } cases[] = {
        {"nothing pending", 0, false, 0, 0},
        {"a first pending query of type 1", 1, true, 3, 0},
        {"a pending pointer with count 0", 0, true, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gfx_job_chain_list_init(&cb.chain_list);
        Slots(c.type);
        views.query_pending = c.pending ? &slots[0] : nullptr;
        views.query_pending_count = c.count;
        // Nonzero before the flush, as query_flushed is zero, so the checks below prove that both
        // were really written.
        views.query_pending_word = 0x1234;
        views.query_flushed = 0;
        Flush();
        EXPECT_EQ(cb.chain_list.count, c.chains);
        if (c.chains != 0) {
            EXPECT_EQ(cb.chain_list.current->kind, GFX_CHAIN_FRAGMENT);
            EXPECT_EQ(cb.chain_list.current->first_job, nullptr) << "no job";
            EXPECT_EQ(cb.chain_list.current->exclusive_mask, 0x22u);
        }
        // For the type 1 case space for three jobs, 408 bytes, was reserved, and the cursor must
        // not have touched it.
        EXPECT_EQ(cursor.gpu, gpu_start) << "no job written";
        EXPECT_EQ(views.query_pending, nullptr);
        EXPECT_EQ(views.query_pending_count, 0u);
        EXPECT_EQ(views.query_pending_word, 0u);
        EXPECT_EQ(views.query_flushed, 1u);
    }
}

TEST_F(BlitQueryJobsTest, FlushesSetEachPendingAvailabilityWord)
{
    // The offset is where the type keeps its availability word; types 3 and 7 have none because a
    // nonzero value already says the result is there.
    struct Case {
        uint8_t type;
        uint32_t offset; // of the availability word; 0: none, no job
    } cases[] = {{0, 8}, {6, 16}, {3, 0}, {7, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        gfx_job_chain_list_init(&cb.chain_list);
        gfx_job_chain *open = NewChain(GFX_CHAIN_FRAGMENT, 0x8);
        Slots(c.type);
        // Starts at slot 1, so a flush that counted from the beginning of the array would hit the
        // wrong blocks.
        views.query_pending = &slots[1];
        views.query_pending_count = 3;
        Flush();
        EXPECT_EQ(cb.chain_list.count, 1u) << "the open fragment chain takes them";
        // Checked ahead of the types without a job: the chain is marked as used by queries even
        // when nothing is written into it.
        EXPECT_NE(open->stream_mask & 0x20u, 0u);
        const std::vector<uint8_t *> jobs = Jobs(open);
        if (c.offset == 0) {
            EXPECT_TRUE(jobs.empty()) << "the value is its own availability";
            EXPECT_EQ(open->query_slots, nullptr);
            continue;
        }
        ASSERT_EQ(jobs.size(), 3u);
        for (uint32_t i = 0; i < 3; i++) {
            // For type 6 the second job, i = 1, targets slot 2 at 128 + 16 = 144 bytes into the
            // blocks.
            ExpectWrite(jobs[i], 7, Block(1 + i) + c.offset, 1);
            EXPECT_EQ(Field(jobs[i], GFX_JOB_DEPENDENCY1), 1u);
            // Numbering in a new fragment chain starts at 2 for these jobs, and all of them depend
            // on number 1 rather than on one another.
            EXPECT_EQ(Field(jobs[i], GFX_JOB_INDEX), 2u + i);
        }
        EXPECT_EQ(NodeSlots(open), (std::vector<gfx_query_slot *>{&slots[1], &slots[2], &slots[3]}));
        EXPECT_EQ(open->exclusive_mask, 0x22u);
    }
}

TEST_F(BlitQueryJobsTest, FlushesInsideAPassShareOneChain)
{
    Slots(0);
    for (bool early : {false, true}) {
        SCOPED_TRACE(early);
        gfx_job_chain_list_init(&cb.chain_list);
        // Also forgets the flush chain of the previous round, which belonged to a list that no
        // longer exists.
        memset(&views, 0, sizeof views);
        gfx_job_chain *vertex = NewChain(GFX_CHAIN_GPU, GFX_STREAM_VERTEX_TILER);
        // A vertex chain for view 0 is what puts the flush inside a pass.
        views.vertex_chain[0] = vertex;
        views.early_chain = early ? NewChain(GFX_CHAIN_GPU, 0x40) : nullptr;
        // Creating the early chain made that one current, so the pass's chain is restored before
        // the flush.
        cb.chain_list.current = vertex;
        const uint32_t chains = cb.chain_list.count;
        views.query_pending = &slots[0];
        views.query_pending_count = 1;
        Flush();
        gfx_job_chain *flush = views.flush_chain;
        ASSERT_NE(flush, nullptr);
        EXPECT_EQ(cb.chain_list.count, chains + 1);
        EXPECT_EQ(cb.chain_list.last, flush);
        // An early chain in the pass turns the flush chain into a fragment chain; without one it
        // is a GPU chain.
        EXPECT_EQ(flush->kind, early ? GFX_CHAIN_FRAGMENT : GFX_CHAIN_GPU);
        EXPECT_EQ(cb.chain_list.current, vertex) << "the pass's chain stays current";
        // The first flush emptied the pending set, so it has to be filled again. The second one
        // must find its chain through the views, since the current chain is still the vertex
        // chain.
        views.query_pending = &slots[1];
        views.query_pending_count = 1;
        Flush();
        EXPECT_EQ(views.flush_chain, flush);
        EXPECT_EQ(cb.chain_list.count, chains + 1);
        EXPECT_EQ(Jobs(flush).size(), 2u);
        EXPECT_EQ(NodeSlots(flush), (std::vector<gfx_query_slot *>{&slots[0], &slots[1]}));
    }
}

TEST_F(BlitQueryJobsTest, SubmittedChainsSignalTheirSlots)
{
    cb.chain_list.current = nullptr;
    // Notes slots 0 to 2 on a new chain, in the same step that writes their jobs.
    Write(GFX_QUERY_STREAM_COMPUTE, 3, 0);
    gfx_job_chain *chain = cb.chain_list.current;
    gfx_job_chain *other = NewChain(GFX_CHAIN_GPU, 0);
    cmar_event *event = cmar_user_event_create(ctx);
    ASSERT_NE(event, nullptr);
    const uint32_t base = Refs(event);
    // Moves the notes from the second argument to the first, leaving the source without any, so a
    // later signal of it reaches no slot.
    gfx_job_chain_take_query_slots(other, chain);
    EXPECT_EQ(chain->query_slots, nullptr);
    gfx_job_chain_signal_query_slots(chain, event);
    EXPECT_EQ(Refs(event), base) << "nothing left on the emptied chain";
    gfx_job_chain_signal_query_slots(other, event);
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(slots[i].event, event) << i;
    EXPECT_EQ(slots[3].event, nullptr);
    // Each signalled slot takes its own reference to the shared event, three in all on top of
    // ours.
    EXPECT_EQ(Refs(event), base + 3);
    ASSERT_EQ(cmar_user_event_set_status(event, 0), 0u);
    // The slots' references keep the event alive for the wait below; they are released when the
    // fixture terminates the slots.
    cmar_event_release(event);
    EXPECT_EQ(gfx_query_slot_wait(&slots[0]), 0u);
}

} // namespace
