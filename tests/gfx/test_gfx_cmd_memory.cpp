/*
 * Checks how command buffer memory is handed out, first the chunked stream alone and then the full
 * memory object built on it. A reservation aligns the stream's cursor and takes a new chunk when
 * the request does not fit; a commit then moves the cursor and raises the chunk's high-water mark.
 * Those marks later tell a reset which bytes need cache maintenance. The stream tests run over a
 * host buffer, while the memory tests use a real backend context and swap in a recorder only for
 * some resets. That recorder keeps its log in static members, so it has to be cleared before each
 * use.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include <vector>

#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "tests/gfx/gfx_fixture.h"

namespace {

// A chunk source over one host buffer that records each request and can
// refuse them.
struct FakeChunks {
    std::vector<uint64_t> requests;
    // Take aligns offsets, not addresses, so the buffer's own alignment is what makes the returned
    // pointers aligned, for alignments up to 4096.
    alignas(4096) uint8_t buffer[1 << 16];
    uint64_t used = 0;
    bool refuse = false;

    static uint32_t Take(void *self_, uint64_t size, uint64_t alignment, uint8_t **chunk)
    {
        auto *self = static_cast<FakeChunks *>(self_);
        // Logged ahead of the refusal check, so refused requests show up in the list too.
        self->requests.push_back(size);
        // Rounds up to a power-of-two alignment: with 1000 bytes used and an alignment of 64, the
        // chunk starts at 1024.
        uint64_t at = (self->used + alignment - 1) & ~(alignment - 1);
        // A refusal leaves both the output pointer and the used count alone. The failure test
        // expects this same 7 back from the reservation.
        if (self->refuse || at + size > sizeof self->buffer)
            return 7;
        *chunk = self->buffer + at;
        self->used = at + size;
        return 0;
    }
};

// Runs a stream over FakeChunks. The chunks' bytes are part of the fixture, so the tests have
// nothing to give back at the end.
class GfxCmdStreamTest : public ::testing::Test {
  protected:
    void Init(uint64_t min_chunk) { gfxp_cmd_stream_init(&stream, &chunks, FakeChunks::Take, 64, min_chunk); }

    FakeChunks chunks;
    gfx_cmd_stream stream;
};

TEST_F(GfxCmdStreamTest, AnEmptyReservationWithoutMinimumTakesNoChunk)
{
    Init(0);
    EXPECT_EQ(gfx_cmd_stream_reserve(&stream, 0, 16), 0u);
    EXPECT_TRUE(chunks.requests.empty());
    EXPECT_EQ(stream.chunk_count, 0u);
    EXPECT_EQ(stream.cursor, nullptr);
}

TEST_F(GfxCmdStreamTest, ARequestAboveTheMinimumGetsAChunkOfExactlyItsSize)
{
    Init(256);
    // 1000 is above the minimum of 256, so the chunk is not rounded up. Reserving consumes
    // nothing: the remaining count stays at 1000 and the mark at 0 until a commit.
    ASSERT_EQ(gfx_cmd_stream_reserve(&stream, 1000, 8), 0u);
    ASSERT_EQ(chunks.requests.size(), 1u);
    EXPECT_EQ(chunks.requests[0], 1000u);
    EXPECT_EQ(stream.remaining, 1000u);
    EXPECT_EQ(stream.chunk_start[0], stream.cursor);
    EXPECT_EQ(stream.high_water[0], 0u);

    // Below the minimum: a chunk of the minimum.
    ASSERT_EQ(gfx_cmd_stream_reserve(&stream, 1001, 8), 0u);
    // The 1001 bytes were reserved but not committed, so the chunk still counts as empty and no
    // third request is made.
    ASSERT_EQ(gfx_cmd_stream_reserve(&stream, 10, 8), 0u) << "fits the second chunk";
    EXPECT_EQ(chunks.requests, (std::vector<uint64_t>{1000, 1001}));
    // Committing all 1001 bytes leaves nothing in the chunk, which forces the next small
    // reservation to ask for a new one.
    gfx_cmd_stream_commit(&stream, stream.cursor + 1001);
    ASSERT_EQ(gfx_cmd_stream_reserve(&stream, 10, 8), 0u);
    EXPECT_EQ(chunks.requests.back(), 256u);
    EXPECT_EQ(stream.chunk_count, 3u);
}

TEST_F(GfxCmdStreamTest, ReservationsAlignTheCursorAndCommitsRaiseTheHighWaterMark)
{
    Init(4096);
    ASSERT_EQ(gfx_cmd_stream_reserve(&stream, 10, 8), 0u);
    uint8_t *start = stream.chunk_start[0];
    gfx_cmd_stream_commit(&stream, stream.cursor + 10);
    EXPECT_EQ(stream.high_water[0], 10u);
    EXPECT_EQ(stream.remaining, 4096u - 10);

    // The cursor stands at 10 and moves up to 64. The 54 skipped bytes leave the remaining count
    // and enter the mark at once, before any commit.
    ASSERT_EQ(gfx_cmd_stream_reserve(&stream, 100, 64), 0u);
    EXPECT_EQ(stream.cursor, start + 64);
    EXPECT_EQ(stream.remaining, 4096u - 64);
    EXPECT_EQ(stream.high_water[0], 64u) << "the gap counts as used";
    gfx_cmd_stream_commit(&stream, stream.cursor + 100);
    EXPECT_EQ(stream.high_water[0], 164u);
    ASSERT_EQ(gfx_cmd_stream_reserve(&stream, 8, 48), 0u);
    EXPECT_EQ(stream.cursor, start + 192) << "48 counts as 64";

    // A gap the chunk cannot hold starts a new chunk.
    gfx_cmd_stream_commit(&stream, stream.cursor + stream.remaining - 8);
    // The cursor stands at 4088 and aligning it to 64 gives 4096, the chunk's end, so 4 bytes no
    // longer fit. The old chunk's mark stays at 4088 because its gap was never taken.
    ASSERT_EQ(gfx_cmd_stream_reserve(&stream, 4, 64), 0u);
    EXPECT_EQ(stream.chunk_count, 2u);
    EXPECT_EQ(stream.high_water[0], 4096u - 8);
    EXPECT_EQ(stream.chunk_start[1], stream.cursor);
}

TEST_F(GfxCmdStreamTest, ACommitOfNothingChangesNothing)
{
    Init(512);
    ASSERT_EQ(gfx_cmd_stream_reserve(&stream, 64, 8), 0u);
    gfx_cmd_stream_commit(&stream, stream.cursor + 32);
    gfx_cmd_stream before = stream;
    // A commit counts only if its end lies after the cursor and within the remaining bytes. With
    // 32 of 512 committed, 480 remain, so the last case is one byte too far.
    for (uint8_t *end :
         {stream.cursor, static_cast<uint8_t *>(nullptr), stream.cursor - 1, stream.cursor + stream.remaining + 1}) {
        gfx_cmd_stream_commit(&stream, end);
        EXPECT_EQ(memcmp(&stream, &before, sizeof stream), 0);
    }
}

TEST_F(GfxCmdStreamTest, AFailedChunkRequestLeavesTheStreamAsItWas)
{
    Init(256);
    ASSERT_EQ(gfx_cmd_stream_reserve(&stream, 200, 8), 0u);
    gfx_cmd_stream_commit(&stream, stream.cursor + 190);
    gfx_cmd_stream before = stream;
    chunks.refuse = true;
    // 190 of the 256 bytes are committed and 66 remain, so 100 bytes need a chunk and the refusal
    // is reached.
    EXPECT_EQ(gfx_cmd_stream_reserve(&stream, 100, 16), 7u) << "the source's status";
    EXPECT_EQ(memcmp(&stream, &before, sizeof stream), 0);
}

TEST_F(GfxCmdStreamTest, TheRingKeepsTheLastFourChunks)
{
    Init(64);
    std::vector<uint8_t *> starts;
    for (int i = 0; i < 6; i++) {
        ASSERT_EQ(gfx_cmd_stream_reserve(&stream, 64, 64), 0u);
        starts.push_back(stream.cursor);
        // The commit leaves less than 64 bytes, so each round takes a new chunk. Its size differs
        // per round, from 8 to 48, so that a mark found in the wrong slot would show.
        gfx_cmd_stream_commit(&stream, stream.cursor + 8 * (i + 1));
    }
    EXPECT_EQ(stream.chunk_count, 6u);
    for (int i = 2; i < 6; i++) {
        // Chunk i sits in slot i % 4, so chunks 4 and 5 have replaced chunks 0 and 1.
        EXPECT_EQ(stream.chunk_start[i % 4], starts[i]);
        EXPECT_EQ(stream.high_water[i % 4], 8u * (i + 1));
    }
}

// Records the cache maintenance of a reset.
struct SyncLog {
    // Static because the sync callbacks get only the view and have no pointer to a log object.
    static std::vector<std::pair<uint8_t *, uint64_t>> ranges;
    static int whole;
    static void All(cmem_linear_view *) { whole++; }
    static void Range(cmem_linear_view *, void *cpu, uint64_t size)
    {
        ranges.emplace_back(static_cast<uint8_t *>(cpu), size);
    }
};
std::vector<std::pair<uint8_t *, uint64_t>> SyncLog::ranges;
int SyncLog::whole;
const gfxp_cmd_sync_ops kRecordingSync = {SyncLog::All, SyncLog::Range};

class GfxCmdMemoryTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        ASSERT_EQ(gfx_cmd_memory_init(&mem, &bc, 16384), 0u);
        cursor = {};
        cursor.memory = &mem;
        cursor.context = &bc;
        // The log outlives each fixture object, so entries of an earlier test would otherwise be
        // counted here.
        SyncLog::ranges.clear();
        SyncLog::whole = 0;
    }

    void TearDown() override
    {
        // Ends the memory before the base fixture, in reverse order of SetUp, since it was built
        // on that fixture's context.
        gfx_cmd_memory_term(&mem);
        GfxTest::TearDown();
    }

    // One GPU reservation of `size` bytes, written and committed.
    void Emit(uint32_t size, uint32_t alignment = 64)
    {
        gfx_mem_requirements r = {};
        r.gpu_size = size;
        r.gpu_alignment = alignment;
        ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &r), 0u);
        memset(cursor.gpu, 0x11, size);
        // Without this commit the next reservation would return the same bytes again.
        gfx_cmd_stream_commit(&mem.gpu_stream, cursor.gpu + size);
    }

    gfx_cmd_memory mem;
    gfx_cmd_cursor cursor;
    static constexpr uint32_t kPlainPages = 0x100c;
};

TEST_F(GfxCmdMemoryTest, OneCallReservesEveryPart)
{
    gfx_mem_requirements r = {};
    r.host_size = 40;
    r.host_alignment = 8;
    r.gpu_size = 192;
    r.gpu_alignment = 64;
    r.heap_size = 300;
    r.heap_alignment = 256;
    // Bit 2 selects storage class 2, the entry checked below.
    r.thread_storage_mask = 0x4;
    r.arena_size = 48;
    r.arena_alignment = 16;
    ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &r), 0u);
    ASSERT_NE(cursor.host, nullptr);
    EXPECT_EQ(cursor.host, mem.host_stream.cursor);
    EXPECT_EQ(mem.host_stream.remaining, uint64_t{GFX_CMD_HOST_MIN_CHUNK}) << "host chunks are at least 1 KB";
    ASSERT_NE(cursor.gpu, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cursor.gpu) % 4096, 0u) << "a fresh GPU chunk is page aligned";
    EXPECT_EQ(cursor.gpu_view, mem.gpu_view);
    EXPECT_EQ(mem.gpu_stream.remaining, 16384u);
    EXPECT_EQ(mem.gpu_stream.high_water[0], 192u) << "the zeroed bytes are covered";
    EXPECT_NE(cursor.heap_address, 0u);
    EXPECT_EQ(cursor.heap_address % 256, 0u);
    EXPECT_NE(bc.device->thread_storage[2].block, nullptr) << "the storage class is made";
    ASSERT_NE(cursor.arena, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cursor.arena) % 16, 0u);
    EXPECT_EQ(mem.arena_range.start, cursor.arena);
    EXPECT_GT(ChannelBytes(GFX_CHANNEL_CMD), 0u);
    EXPECT_GT(ChannelBytes(GFX_CHANNEL_CMD_HOST), 0u);

    gfx_cmd_memory_release(&mem, true);
    EXPECT_EQ(mem.arena_range.first, nullptr);
    EXPECT_EQ(mem.gpu_stream.chunk_count, 0u);
    EXPECT_EQ(mem.host_stream.cursor, nullptr);
}

TEST_F(GfxCmdMemoryTest, GpuReservationsAreZeroedEvenOverOldWrites)
{
    gfx_mem_requirements r = {};
    r.gpu_size = 256;
    r.gpu_alignment = 64;
    ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &r), 0u);
    uint8_t *first = cursor.gpu;
    memset(first, 0xab, 256); // written, never committed
    ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &r), 0u);
    ASSERT_EQ(cursor.gpu, first) << "nothing was committed, so the same bytes";
    for (uint32_t i = 0; i < 256; i++)
        ASSERT_EQ(cursor.gpu[i], 0) << i;
}

TEST_F(GfxCmdMemoryTest, UpToFourChunksAreSyncedByRangeAndMoreAsAWhole)
{
    // The stream remembers four chunks. A fifth overwrites the first one's start and mark, so
    // ranges can no longer cover everything and the whole view is synced.
    for (uint32_t chunks : {4u, 5u}) {
        SyncLog::ranges.clear();
        SyncLog::whole = 0;
        std::vector<std::pair<uint8_t *, uint64_t>> expected;
        for (uint32_t i = 0; i < chunks; i++) {
            // Each size is larger than what the previous chunk has left: the second round leaves
            // 64 bytes and the third asks for 16256.
            Emit(16384 - 64 * i); // each takes a chunk of its own
            // The commit moves the stream's cursor, not this copy, so cursor.gpu is still the
            // chunk's start.
            expected.emplace_back(cursor.gpu, 16384 - 64 * i);
        }
        ASSERT_EQ(mem.gpu_stream.chunk_count, chunks);
        gfxp_cmd_memory_reset_with(&mem, &kRecordingSync);
        if (chunks == 4) {
            EXPECT_EQ(SyncLog::whole, 0);
            EXPECT_EQ(SyncLog::ranges, expected) << "[start, start + high-water mark) of each chunk";
        } else {
            EXPECT_EQ(SyncLog::whole, 1);
            EXPECT_TRUE(SyncLog::ranges.empty());
        }
        EXPECT_EQ(mem.gpu_stream.chunk_count, 0u);
        EXPECT_EQ(mem.gpu_stream.remaining, 0u);
        EXPECT_EQ(mem.gpu_stream.cursor, nullptr);
    }

    // A request for the whole allocator is honoured with one chunk too.
    Emit(64);
    mem.sync_all = 1;
    gfxp_cmd_memory_reset_with(&mem, &kRecordingSync);
    // The five-chunk round already counted one and the log was not cleared since, so this reset
    // makes it two.
    EXPECT_EQ(SyncLog::whole, 2);
    gfx_cmd_memory_reset(&mem); // the real maintenance, on an empty stream
}

TEST_F(GfxCmdMemoryTest, HeapBlocksGoWithEachRelease)
{
    gfx_mem_requirements r = {};
    r.heap_size = 3000;
    r.heap_alignment = 64;
    ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &r), 0u);
    // The first release sets the baseline, so whatever the heap keeps for itself is not taken for
    // growth.
    gfx_cmd_memory_release(&mem, false);
    uint64_t settled = ChannelBytes(GFX_CHANNEL_CMD);
    for (int batch = 0; batch < 20; batch++) {
        for (int i = 0; i < 8; i++)
            ASSERT_EQ(gfx_cmd_memory_alloc(&cursor, &r), 0u);
        gfx_cmd_memory_release(&mem, false);
        EXPECT_EQ(ChannelBytes(GFX_CHANNEL_CMD), settled) << "batch " << batch;
    }
}

TEST_F(GfxCmdMemoryTest, DedicatedPagesAreAccountedAndFreedOnRelease)
{
    gfx_mem_requirements r = {};
    r.dedicated_size = 100;
    EXPECT_EQ(gfx_cmd_memory_alloc(&cursor, &r), GFX_STATUS_OUT_OF_CPU_MEMORY) << "no protected-memory provider here";
    EXPECT_EQ(mem.dedicated.head, nullptr);
    // Calls the page allocator directly, because the reservation path fails in this setup.
    EXPECT_EQ(gfxp_cmd_memory_alloc_pages(&mem.dedicated, 0, kPlainPages), 0u);
    EXPECT_EQ(mem.dedicated.head, nullptr) << "no pages, no record";

    uint64_t live = kgate_alloc_count();
    // Sizes round up to whole pages: 5000 bytes take two and 4096 take one, three in all on the
    // channel.
    ASSERT_EQ(gfxp_cmd_memory_alloc_pages(&mem.dedicated, 5000, kPlainPages), 0u);
    ASSERT_EQ(gfxp_cmd_memory_alloc_pages(&mem.dedicated, 4096, kPlainPages), 0u);
    ASSERT_NE(mem.dedicated.tail, mem.dedicated.head);
    EXPECT_EQ(mem.dedicated.head->page_count, 2u);
    EXPECT_EQ(mem.dedicated.tail->page_count, 1u);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_CMD_PROTECTED), 3u * 4096);
    EXPECT_EQ(kgate_alloc_count(), live + 2);

    // The first cannot be made non-resident: it stays, accounted, and the
    // next release frees it.
    ASSERT_EQ(kgate_fault_set(0, KGATE_FAULT_IOCTL, 30, EINVAL, 0, 1), 0u);
    // One failing record does not stop the release: the one-page record behind it is freed, and
    // head and tail both end up at the two-page one.
    gfx_cmd_memory_release(&mem, false);
    ASSERT_NE(mem.dedicated.head, nullptr);
    EXPECT_EQ(mem.dedicated.head, mem.dedicated.tail);
    EXPECT_EQ(mem.dedicated.head->page_count, 2u);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_CMD_PROTECTED), 2u * 4096);
    gfx_cmd_memory_release(&mem, false);
    EXPECT_EQ(mem.dedicated.head, nullptr);
    EXPECT_EQ(mem.dedicated.tail, nullptr);
    EXPECT_EQ(ChannelBytes(GFX_CHANNEL_CMD_PROTECTED), 0u);
    EXPECT_EQ(kgate_alloc_count(), live);
}

TEST_F(GfxCmdMemoryTest, TheFirstFailureEndsTheReservation)
{
    gfx_mem_requirements r = {};
    r.host_size = 16;
    r.arena_size = 200000; // more than an arena block holds
    r.arena_alignment = 8;
    EXPECT_EQ(gfx_cmd_memory_alloc(&cursor, &r), GFX_STATUS_OUT_OF_CPU_MEMORY);
    EXPECT_EQ(cursor.arena, nullptr);
    EXPECT_EQ(mem.arena_range.first, nullptr);

    gfx_mem_requirements huge = {};
    huge.gpu_size = 0xffffff00u; // more GPU memory than there is
    huge.heap_size = 64;
    // Starts from a zeroed cursor, so a heap address found afterwards could only come from this
    // call.
    cursor = {};
    cursor.memory = &mem;
    cursor.context = &bc;
    gfx_cmd_stream before = mem.gpu_stream;
    EXPECT_NE(gfx_cmd_memory_alloc(&cursor, &huge), 0u);
    EXPECT_EQ(memcmp(&mem.gpu_stream, &before, sizeof before), 0);
    EXPECT_EQ(cursor.heap_address, 0u) << "nothing after the failing part";
}

TEST_F(GfxCmdMemoryTest, TermIsSafeTwiceAndOnAZeroedMemory)
{
    gfx_cmd_memory_term(&mem);
    gfx_cmd_memory_term(&mem);
    gfx_cmd_memory zeroed;
    memset(&zeroed, 0, sizeof zeroed);
    gfx_cmd_memory_term(&zeroed);
    // Also gives TearDown a live memory to end.
    ASSERT_EQ(gfx_cmd_memory_init(&mem, &bc, 0), 0u) << "and it comes up again";
}

} // namespace
