// The command buffer over a real backend context and command memory: its
// lifecycle, the recording step and the auxiliary objects.

#include "tests/gfx/gfx_fixture.h"

#include "gfx/core/vexa_gfx_command_buffer.h"

namespace {

// A host allocator that counts, and refuses while `refuse` is set.
struct CountingAllocator {
    int allocs = 0, frees = 0;
    bool refuse = false;
    static void *Alloc(void *user, size_t size, size_t alignment, uint32_t)
    {
        // The user pointer registered with the allocator is the counter itself. A refusal returns
        // before the count, so allocs holds successful allocations only.
        CountingAllocator *a = static_cast<CountingAllocator *>(user);
        if (a->refuse)
            return nullptr;
        a->allocs++;
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
        // bytes at alignment 64 become 128.
        return aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    static void Free(void *user, void *p)
    {
        // Counts each call, even one with a null pointer, so a needless free would upset the
        // balance checked in TearDown.
        static_cast<CountingAllocator *>(user)->frees++;
        free(p);
    }
};

// Recording callback that counts its calls and moves the cursor by the sizes the test chose. Those
// sizes must stay within the reservation, because Emit does not check them.
struct EmitLog {
    int calls = 0;
    uint32_t gpu_bytes = 0, host_bytes = 0;
    static void Emit(gfx_command_buffer *, gfx_cmd_cursor *cursor, void *data)
    {
        EmitLog *log = static_cast<EmitLog *>(data);
        log->calls++;
        memset(cursor->gpu, 0x5a, log->gpu_bytes);
        cursor->gpu += log->gpu_bytes;
        // The host cursor moves without anything being written; only the GPU bytes are filled.
        cursor->host += log->host_bytes;
    }
};

class GfxCommandBufferTest : public GfxTest {
  protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_EQ(gfx_backend_context_init(&bc, nullptr, ctx, gfx_test::kFlags, 0), 0u);
        ASSERT_EQ(gfx_cmd_memory_init(&mem, &bc, 16384), 0u);
        // The allocator refers to counts, so both must outlive the command buffer.
        allocator = {CountingAllocator::Alloc, CountingAllocator::Free, &counts, 0};
        gfx_cmd_buffer_clear(&cb);
        ASSERT_EQ(gfx_cmd_buffer_init(&cb, &bc, &allocator, 0, 0, 0), 0u);
        cb.memory = &mem;
    }

    void TearDown() override
    {
        // The buffer ends first: this frees its auxiliary objects, which the count below relies
        // on, and it happens while the command memory still exists.
        gfx_cmd_buffer_term(&cb);
        EXPECT_EQ(counts.allocs, counts.frees) << "every auxiliary object is freed";
        gfx_cmd_memory_term(&mem);
        GfxTest::TearDown();
    }

    gfx_cmd_memory mem;
    CountingAllocator counts;
    gfx_host_allocator allocator;
    gfx_command_buffer cb;
};

TEST_F(GfxCommandBufferTest, InitialisedForTheContextAndEndingEmptySucceeds)
{
    EXPECT_EQ(cb.context, &bc);
    EXPECT_EQ(cb.chains, &cb.chain_list);
    EXPECT_EQ(cb.chain_list.flag, 1);
    EXPECT_EQ(cb.pipeline_set, &bc.pipeline_sets[0]);
    EXPECT_EQ(cb.draw_state.device, bc.device);
    EXPECT_EQ(cb.current_pass, nullptr);
    gfx_cmd_buffer_begin(&cb, 0);
    // Ending without having recorded anything succeeds and makes no chain.
    EXPECT_EQ(gfx_cmd_buffer_end(&cb), 0u);
    EXPECT_EQ(cb.chain_list.count, 0u);

    gfx_command_buffer other;
    gfx_cmd_buffer_clear(&other);
    // Both flags are 1 here and 0 in the fixture, so the pipeline set and the chain list's flag
    // must each come out the other way.
    ASSERT_EQ(gfx_cmd_buffer_init(&other, &bc, &allocator, 1, 1, 0), 0u);
    EXPECT_EQ(other.pipeline_set, &bc.pipeline_sets[1]) << "protected mode takes the protected set";
    EXPECT_EQ(other.chain_list.flag, 0);
    gfx_cmd_buffer_term(&other);
}

TEST_F(GfxCommandBufferTest, RecordingEmitsOnlyAfterASuccessfulReservation)
{
    EmitLog log;
    log.gpu_bytes = 200;
    log.host_bytes = 24;
    gfx_mem_requirements r = {};
    // The reservation is larger than what is written, 256 against 200 bytes and 32 against 24, so
    // the test can tell a commit of the written part from one of the whole reservation.
    r.gpu_size = 256;
    r.gpu_alignment = 64;
    r.host_size = 32;
    r.host_alignment = 8;
    ASSERT_EQ(gfx_cmd_buffer_record(&cb, &r, EmitLog::Emit, &log), 0u);
    EXPECT_EQ(log.calls, 1);
    uint8_t *gpu_after = mem.gpu_stream.cursor, *host_after = mem.host_stream.cursor;
    ASSERT_NE(gpu_after, nullptr);
    EXPECT_EQ(gpu_after[-1], 0x5a) << "the stream moved to the end of what was written";

    gfx_mem_requirements huge = {};
    huge.host_size = 16;
    // Close to 4 GiB, which the GPU side cannot provide. The host part is small, so the test also
    // shows that the host stream does not advance when only the GPU part fails.
    huge.gpu_size = 0xffffff00u;
    EXPECT_NE(gfx_cmd_buffer_record(&cb, &huge, EmitLog::Emit, &log), 0u);
    EXPECT_EQ(log.calls, 1) << "nothing is emitted";
    EXPECT_EQ(mem.gpu_stream.cursor, gpu_after);
    EXPECT_EQ(mem.host_stream.cursor, host_after) << "nothing is committed";

    ASSERT_EQ(gfx_cmd_buffer_record(&cb, &r, EmitLog::Emit, &log), 0u) << "the buffer stays usable";
    EXPECT_EQ(log.calls, 2);
    // Not an exact match, because 200 is not a multiple of 64 and the second write starts after a
    // gap.
    EXPECT_GE(mem.gpu_stream.cursor, gpu_after + 200);

    cb.memory = nullptr;
    EXPECT_EQ(gfx_cmd_buffer_record(&cb, &r, EmitLog::Emit, &log), GFX_STATUS_FAILED);
    EXPECT_EQ(log.calls, 2);
}

// Recording callback that builds a small pass: it begins the chains for one view, then places a
// fragment job, links it to the fragment chain and enters it in the chain list as record 1. The
// state is kept so the test can inspect the chain afterwards.
struct PassLog {
    gfx_pass_chain_state state;
    static void Emit(gfx_command_buffer *buffer, gfx_cmd_cursor *cursor, void *data)
    {
        PassLog *log = static_cast<PassLog *>(data);
        // A failed assertion here leaves only Emit, since it returns void; the test itself goes
        // on.
        ASSERT_EQ(gfx_render_pass_chains_begin(nullptr, cursor, &log->state, buffer->chains, 64, 64, 1, 1), 0u);
        uint8_t *job = gfx_job_place(cursor, GFX_JOB_SIZE_FRAGMENT, GFX_JOB_FRAGMENT);
        job[GFX_JOB_TYPE.byte] = gfx_job_type_byte(GFX_JOB_FRAGMENT);
        gfx_job_link(log->state.fragment_chain, job);
        gfx_job_chain_list_set_record(buffer->chains, 1, job);
    }
};

TEST_F(GfxCommandBufferTest, ResetForgetsThePassAndTheChains)
{
    PassLog log = {};
    gfx_mem_requirements r = {};
    // The sizes added here must cover what PassLog::Emit places: the chains of one view and one
    // fragment job.
    gfx_render_pass_chains_size(&r, 1);
    gfx_job_size_add(&r, GFX_JOB_SIZE_FRAGMENT);
    ASSERT_EQ(gfx_cmd_buffer_record(&cb, &r, PassLog::Emit, &log), 0u);
    // Gives the reset a pass to forget. It points at the log, not at a real pass description.
    cb.current_pass = reinterpret_cast<gfx_render_pass_desc *>(&log);
    ASSERT_EQ(cb.chain_list.count, 2u);
    gfx_job_chain *fragment = log.state.fragment_chain;
    EXPECT_EQ(fragment->sync, &cb.sync);
    uint8_t *job = fragment->first_job;
    // The job is the first of its chain, yet its index is 2.
    EXPECT_EQ(gfx_desc_get(job, GFX_JOB_INDEX), 2u);
    EXPECT_EQ(gfx_desc_get(job - GFX_JOB_PREFIX_SIZE, {0, 0, 64}),
              reinterpret_cast<uint64_t>(mem.gpu_stream.chunk_start[0]))
        << "the prefix names the job's chunk";
    EXPECT_EQ(gfx_cmd_buffer_end(&cb), 0u);
    EXPECT_EQ(cb.chain_list.pending[1], nullptr) << "ending makes the pending records visible";

    void *blit = nullptr;
    ASSERT_EQ(gfx_cmd_buffer_aux_object(&cb, GFX_BLIT_AUX_IMAGE_BLIT, &blit), 0u);
    gfx_mem_requirements huge = {};
    huge.gpu_size = 0xffffff00u;
    // The failed recording must leave the two chains in place, so that the empty list afterwards
    // is the work of the reset.
    ASSERT_NE(gfx_cmd_buffer_record(&cb, &huge, PassLog::Emit, &log), 0u) << "a failed operation before the reset";
    EXPECT_EQ(cb.chain_list.count, 2u);
    gfx_cmd_buffer_reset(&cb, 0);
    EXPECT_EQ(cb.current_pass, nullptr);
    EXPECT_EQ(cb.chain_list.count, 0u);
    EXPECT_EQ(cb.chain_list.first, nullptr);
    EXPECT_EQ(cb.chain_list.framebuffer_block, nullptr);
    EXPECT_EQ(cb.chain_list.flag, 1);
    EXPECT_EQ(cb.aux[GFX_BLIT_AUX_IMAGE_BLIT], blit) << "auxiliary objects are kept";
}

TEST_F(GfxCommandBufferTest, AuxiliaryObjectsAreMadeOnceAndKept)
{
    void *first = nullptr, *second = nullptr;
    ASSERT_EQ(gfx_cmd_buffer_aux_object(&cb, GFX_BLIT_AUX_IMAGE_BLIT, &first), 0u);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(gfx_cmd_buffer_aux_object(&cb, GFX_BLIT_AUX_IMAGE_BLIT, &second), 0u);
    EXPECT_EQ(second, first) << "a second blit uses the same object";
    // Two requests, one allocation: the second is answered from the buffer's aux array.
    EXPECT_EQ(counts.allocs, 1);

    counts.refuse = true;
    // Starts out non-null, so the null found below must have been written by the failing call.
    void *mipmap = &cb;
    EXPECT_EQ(gfx_cmd_buffer_aux_object(&cb, GFX_BLIT_AUX_MIPMAP, &mipmap), GFX_STATUS_OUT_OF_CPU_MEMORY);
    EXPECT_EQ(mipmap, nullptr);
    // The failure is not remembered in the array, which is what lets the retry below succeed.
    EXPECT_EQ(cb.aux[GFX_BLIT_AUX_MIPMAP], nullptr);
    counts.refuse = false;
    ASSERT_EQ(gfx_cmd_buffer_aux_object(&cb, GFX_BLIT_AUX_MIPMAP, &mipmap), 0u) << "and is made once memory is back";
    EXPECT_NE(mipmap, nullptr);

    // TearDown ends the buffer once more, so ending it must clear the aux pointers, or the two
    // objects would be freed twice.
    gfx_cmd_buffer_term(&cb);
    EXPECT_EQ(counts.frees, 2);
    EXPECT_EQ(cb.aux[GFX_BLIT_AUX_IMAGE_BLIT], nullptr);
}

} // namespace
