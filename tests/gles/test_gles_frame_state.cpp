// The frame state: the command batch pool and its rows, batch records and
// their release, and submission through the GFX queue.

#include <gtest/gtest.h>

#include <pthread.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "device/vexa_cctx.h"
#include "gfx/core/vexa_gfx_query_pool.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/support/vexa_gles_recording_backend.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// Gives each test a GLES context made by the real creation calls, on a test device and a recording
// backend, with a render target ready for opening render batches.
class GlesFrameStateTest : public KgateTest {
  protected:
    // The recorder and the backend are in place before the first context is made, so creation
    // already runs against them. An ASSERT that fails here skips the test body but not TearDown.
    void SetUp() override
    {
        KgateTest::SetUp();
        add_device(0);
        GlesStepRecorder::get().install();
        backend().install();
        device_ = cctx_device_context_create(3);
        ASSERT_NE(device_, nullptr);
        ctx_ = gles_context_create(device_, nullptr, 3, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(ctx_, nullptr);
        fs_ = ctx_->frame_state;
        // Taken from the frame state's own pool, so the reference has to go back before the
        // context is destroyed.
        ASSERT_EQ(gles_fb_target_state_pool_get(&fs_->target_pool, &target_), 0u);
        // The render-target state of a 16 x 16 single-layer framebuffer.
        target_->rect.x1 = 15;
        // The upper corner is inclusive: 0 to 15 makes 16 pixels.
        target_->rect.y1 = 15;
        target_->layer_count = 1;
    }

    // Takes everything down in reverse: the streams' buffers use the frame state's backend and its
    // allocator, the target belongs to its pool, and the context stands on the device. The null
    // checks cover a SetUp that stopped half-way.
    void TearDown() override
    {
        for (gles_render_stream *stream : streams_) {
            gfx_cmd_buffer_reset(&stream->commands, 0);
            gfx_cmd_buffer_term(&stream->commands);
            delete stream;
        }
        if (target_ != nullptr)
            gles_fb_target_state_release(target_);
        if (ctx_ != nullptr)
            gles_context_destroy(ctx_);
        if (device_ != nullptr)
            cctx_release(device_);
        GlesRecordingBackend::uninstall();
        gles_step_hook_set(nullptr);
        KgateTest::TearDown();
    }

    static GlesRecordingBackend &backend() { return GlesRecordingBackend::get(); }

    // Batches of one kind that can be handed out without waiting.
    uint32_t free_count(uint32_t kind) { return fs_->pool.rows[kind].free_count; }

    // A render stream of its own for each render batch a test holds open.
    gles_render_stream *new_stream()
    {
        auto *stream = new gles_render_stream();
        // The buffer borrows the backend and the host allocator of the frame state, so it must be
        // ended while the context is alive.
        EXPECT_EQ(gfx_cmd_buffer_init(&stream->commands, fs_->backend, &fs_->backend->host_allocator, 0, 0, 0), 0u);
        // From here the fixture owns the stream, and TearDown deletes it.
        streams_.push_back(stream);
        return stream;
    }

    // Opens a batch on the stream and reads it back from there. After a begin that failed, out
    // gets what the stream holds, which is null once the frame was abandoned.
    uint32_t begin_render(gles_render_stream *stream, gles_cmd_batch **out)
    {
        uint32_t status = gles_frame_state_begin_render_batch(fs_, target_, stream);
        *out = stream->batch;
        return status;
    }

    cctx_device_context *device_ = nullptr;
    gles_context *ctx_ = nullptr;
    // Borrowed from ctx_ and gone with it.
    gles_frame_state *fs_ = nullptr;
    gles_fb_target_state *target_ = nullptr;
    std::vector<gles_render_stream *> streams_;
};

// What the callbacks of one batch observed. Both kinds add to order, so it shows how they
// interleave.
struct Seen {
    std::vector<int32_t> statuses; // with-status callbacks
    std::vector<int> order;
    int plain = 0;
};

// User data for the callbacks. The batch gets just the pointer, so the object must live until the
// batch has been released.
struct Tagged {
    Seen *seen;
    int tag;
};

// For callbacks added with a last argument of 1: the argument is a status record, and the user
// pointer lies inside it.
void with_status(void *argument)
{
    auto *record = static_cast<gles_cmd_batch_status *>(argument);
    auto *tagged = static_cast<Tagged *>(record->user_data);
    tagged->seen->statuses.push_back(record->status);
    tagged->seen->order.push_back(tagged->tag);
}

// For callbacks added with 0: the argument is the user pointer itself. Mixing up the two forms
// would cast to the wrong type.
void plain(void *argument)
{
    auto *tagged = static_cast<Tagged *>(argument);
    tagged->seen->plain++;
    tagged->seen->order.push_back(tagged->tag);
}

// Release function for a resource; the resource is the counter itself.
void count_release(void *object)
{
    (*static_cast<int *>(object))++;
}

TEST_F(GlesFrameStateTest, PoolRowsBlockWhenEveryBatchIsOutAndHandOutTheNextUseOfTheSameBatch)
{
    // Indexed by kind; the render row is the smallest, which makes it the quickest to run dry.
    const uint32_t sizes[GLES_CMD_BATCH_KINDS] = {20, 64, 64};
    for (uint32_t kind = 0; kind < GLES_CMD_BATCH_KINDS; kind++) {
        EXPECT_EQ(fs_->pool.rows[kind].count, sizes[kind]);
        EXPECT_EQ(free_count(kind), sizes[kind]);
    }

    std::vector<gles_cmd_batch *> out;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 20; i++) {
        // Each begin gets its own stream, because a stream holds one batch and all 20 stay open.
        // The address of the new element is used only during this call, so later growth of the
        // vector does no harm.
        ASSERT_EQ(begin_render(new_stream(), &out.emplace_back()), 0u);
        EXPECT_EQ(out.back()->kind, GLES_CMD_BATCH_RENDER);
        EXPECT_EQ(out.back()->pool, &fs_->pool);
        ids.push_back(out.back()->id);
    }
    EXPECT_EQ(free_count(GLES_CMD_BATCH_RENDER), 0u);
    for (size_t i = 1; i < ids.size(); i++)
        EXPECT_NE(ids[i], ids[i - 1]) << "ids are unique";

    // Generation and id are noted before the release, to tell a new use of the same batch from the
    // old one.
    gles_cmd_batch *held = out[7];
    uint32_t generation = held->generation;
    uint32_t id = held->id;
    std::atomic<bool> returned{false};
    gles_cmd_batch *next = nullptr;
    uint32_t status = 99;
    gles_render_stream *stream = new_stream();
    // The stream is made beforehand because new_stream changes the fixture's list. status and next
    // are written by this thread and read only after the join.
    std::thread waiter([&] {
        status = begin_render(stream, &next);
        returned = true;
    });
    // Holds however far the thread has got: with the row empty it cannot return before the release
    // below.
    EXPECT_FALSE(returned.load()) << "the 21st begin waits for a batch to come back";
    // The batch's work completes: its release gives it back to the row.
    gles_cmd_batch_release(held);
    waiter.join();
    ASSERT_EQ(status, 0u);
    // The released batch is the only free one, so the waiter must receive it, with the same id and
    // a generation one higher.
    EXPECT_EQ(next, held);
    EXPECT_EQ(next->generation, generation + 1);
    EXPECT_EQ(next->id, id);
    out[7] = next;

    // A stamp stands for one use of a batch. It matches while that use lasts and stops matching
    // once the batch is released, so a holder can detect reuse through a pointer that is still the
    // same.
    uint64_t stamp = gles_cmd_batch_stamp(next);
    EXPECT_TRUE(gles_cmd_batch_stamp_matches(stamp, next));
    EXPECT_FALSE(gles_cmd_batch_stamp_matches(0, next)) << "a stored generation of 0 is no use";
    for (gles_cmd_batch *batch : out)
        gles_cmd_batch_release(batch);
    EXPECT_FALSE(gles_cmd_batch_stamp_matches(stamp, next)) << "the next use is another";
    EXPECT_EQ(free_count(GLES_CMD_BATCH_RENDER), 20u);
}

// A cleared frame state holds nothing of what the memory held before; its
// render-state groups have their defaults and report to its dirty word.
TEST_F(GlesFrameStateTest, ClearingZeroesEveryMemberAndPresetsTheRenderStateGroups)
{
    // Raw storage of the right size and alignment: no constructor runs, so each value checked
    // below was written by the clear.
    auto storage = std::make_unique<std::aligned_storage_t<sizeof(gles_frame_state), alignof(gles_frame_state)>>();
    // A pattern of non-zero bytes exposes members the clear leaves out, which memory that happened
    // to be zero would hide.
    memset(static_cast<void *>(storage.get()), 0xAB, sizeof(gles_frame_state));
    auto *state = reinterpret_cast<gles_frame_state *>(storage.get());
    gles_frame_state_clear(state);
    EXPECT_EQ(state->device, nullptr);
    EXPECT_EQ(state->compute_batch, nullptr);
    EXPECT_EQ(state->transfer_batch, nullptr);
    EXPECT_EQ(state->hazard_flags, 0u);
    EXPECT_EQ(state->last_submitted_event, nullptr);
    EXPECT_EQ(state->queue, nullptr);
    EXPECT_EQ(state->stream.batch, nullptr);
    EXPECT_EQ(state->stream.content.must_store, 0u);
    for (const gfx_command_buffer *buffer :
         {&state->primary, &state->transfer, &state->compute, &state->stream.commands}) {
        EXPECT_EQ(buffer->memory, nullptr);
        EXPECT_EQ(buffer->current_pass, nullptr);
        EXPECT_EQ(buffer->draw_state.initialised, 0u);
    }
    for (uint32_t kind = 0; kind < GLES_CMD_BATCH_KINDS; kind++) {
        EXPECT_EQ(state->pool.rows[kind].count, 0u);
        EXPECT_EQ(state->pool.rows[kind].batches, nullptr);
    }
    // Here zeroing is not enough, since the value for no preload is -1.
    for (const gfx_pass_begin_object &begin : state->scratch_pass.begin)
        EXPECT_EQ(begin.preload_subpass, -1) << "a reset description preloads nothing";

    const gles_state_blocks &b = state->blocks;
    // Each group reports through a pointer to the dirty word of its own frame state. A frame state
    // copied byte by byte would therefore still mark the word of the original.
    const gles_state_block_header *headers[] = {&b.viewport_block.header,      &b.blend_block.header,
                                                &b.depth_stencil_block.header, &b.multisample_block.header,
                                                &b.raster_block.header,        &b.primitive_block.header};
    for (const gles_state_block_header *header : headers)
        EXPECT_EQ(header->change_mask, &state->change_mask);
    // 0x7E sets bits 1 to 6, as many as there are groups above, and leaves bit 0 clear.
    EXPECT_EQ(state->change_mask, 0x7Eu) << "every group is dirty";
    EXPECT_EQ(b.depth_stencil_block.depth_func, 7u);
    EXPECT_EQ(b.depth_stencil_block.packed.stencil_write_mask[1], 0xFFu);
    EXPECT_EQ(b.multisample_block.sample_mask, 0xFFFFFFFFu);
    EXPECT_EQ(b.raster_block.line_width, 1.0f);
    EXPECT_EQ(b.blend_block.pixel_local_storage_active, 0u);
    EXPECT_EQ(b.blend_block.packed_targets[7].flags, GLES_PACKED_TARGET_SRGB);
    EXPECT_EQ(b.viewport_block.depth_bounds[1], 1.0f);
}

TEST_F(GlesFrameStateTest, ResettingTheRenderStateGroupsRestoresTheirDefaultsAndMarksThemAll)
{
    // Members are first moved off their defaults, so the values found afterwards can only come
    // from the reset.
    gles_state_blocks &b = fs_->blocks;
    b.depth_stencil_block.depth_func = 1;
    b.blend_block.pixel_local_storage_active = 1;
    b.blend_block.packed_flags = GLES_PACKED_BLEND_PLS | GLES_PACKED_BLEND_DITHER;
    b.raster_block.cull_mode = 0;
    b.primitive_block.bounding_box[0] = 5.0f;
    // The reset has to restore the link to the dirty word as well as the values.
    b.raster_block.header.change_mask = nullptr;
    // Cleared so that the 0x7E below is the work of the reset.
    fs_->change_mask = 0;
    gles_frame_gfx_state_reset(fs_);
    EXPECT_EQ(b.depth_stencil_block.depth_func, 7u);
    EXPECT_EQ(b.blend_block.pixel_local_storage_active, 0u);
    EXPECT_EQ(b.blend_block.packed_flags, 0u);
    EXPECT_EQ(b.raster_block.cull_mode, 2u);
    EXPECT_EQ(b.primitive_block.bounding_box[0], -1.0f);
    EXPECT_EQ(b.raster_block.header.change_mask, &fs_->change_mask);
    EXPECT_EQ(fs_->change_mask, 0x7Eu);
    // Later changes reach the dirty word again.
    fs_->change_mask = 0;
    // Goes through the pointer in the header, which shows that the restored link works.
    gles_state_mark(&b.raster_block.header, GLES_STATE_CHANGE_RASTER);
    EXPECT_EQ(fs_->change_mask, GLES_STATE_CHANGE_RASTER);
}

// A render batch opens as the stream's frame: the target's pass contents
// are begun on the stream's buffer over the batch's memory, and the first
// draw emits every state word.
TEST_F(GlesFrameStateTest, ARenderBatchBeginsTheTargetsPassContentsOnTheStream)
{
    gles_render_stream *stream = &fs_->stream;
    // The dirty words start at zero, so the bits found below were set by the begin.
    fs_->state_dirty[0] = fs_->state_dirty[1] = 0;
    fs_->state_dirty_mask = 0;
    fs_->state_dirty_mask16 = 0;
    ASSERT_EQ(gles_frame_state_begin_render_batch(fs_, target_, stream), 0u);
    gles_cmd_batch *batch = stream->batch;
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->kind, GLES_CMD_BATCH_RENDER);
    EXPECT_NE(batch->event1, nullptr);
    EXPECT_NE(batch->deps[1], nullptr);
    // The stream records into memory owned by the batch, so the buffer must be reset when the
    // batch goes.
    EXPECT_EQ(stream->commands.memory, &batch->memory);
    // The pass is used in place, not copied, so the target has to outlive the open batch.
    EXPECT_EQ(stream->commands.current_pass, &target_->prototype);
    EXPECT_EQ(fs_->state_dirty[0], 1u);
    EXPECT_EQ(fs_->state_dirty[1], 1u);
    // 31 is the lowest five bits, and 0xffff is all sixteen of the other mask.
    EXPECT_EQ(fs_->state_dirty_mask, 31u);
    EXPECT_EQ(fs_->state_dirty_mask16, 0xffffu);
    // Nothing is submitted, so the test cleans up by hand: the batch returns to its row, the
    // stream forgets it, and the buffer lets go of its memory.
    gles_cmd_batch_release(batch);
    stream->batch = nullptr;
    gfx_cmd_buffer_reset(&stream->commands, 0);
}

// A begin that fails past its batch abandons the frame: the batch goes
// back, nothing of the frame's history or cached passes stays.
TEST_F(GlesFrameStateTest, ARenderBatchThatCannotBeginAbandonsTheFrame)
{
    // A cached pass, marked contents and hazard flags are put in place first, so the abandoned
    // frame has something to drop.
    gles_render_stream *stream = &fs_->stream;
    gfx_render_pass_desc *cached = nullptr;
    (void)gles_rp_cache_lookup(&fs_->rp_cache, &target_->prototype, &stream->content, &target_->table,
                               target_->defined_mask, &cached);
    ASSERT_EQ(fs_->rp_cache.count, 1u);
    gles_fb_content_state_mark_cleared(&stream->content, 0xF, 0xF);
    fs_->hazard_flags = 7;
    // This step comes after the batch was taken, so the failure has to give the batch back. The
    // recorder's own status must come out of the begin unchanged.
    GlesStepRecorder::get().failing.insert("gfx_cmd_begin_pass_contents");
    EXPECT_EQ(gles_frame_state_begin_render_batch(fs_, target_, stream), GlesStepRecorder::get().status);
    // Emptied at once, so that later calls, TearDown's among them, do not fail too.
    GlesStepRecorder::get().failing.clear();
    EXPECT_EQ(stream->batch, nullptr);
    EXPECT_EQ(stream->owner, nullptr);
    EXPECT_EQ(free_count(GLES_CMD_BATCH_RENDER), 20u);
    EXPECT_EQ(stream->content.clear_on_load, 0u);
    EXPECT_EQ(stream->content.must_store, 0u);
    EXPECT_EQ(stream->commands.current_pass, nullptr);
    EXPECT_EQ(fs_->hazard_flags, 0u);
    EXPECT_EQ(fs_->rp_cache.count, 0u);
}

TEST_F(GlesFrameStateTest, ReleasingAnUnsubmittedBatchCompletesItsEventsAndRunsEverythingInOrder)
{
    gles_cmd_batch *batch = nullptr;
    ASSERT_EQ(begin_render(new_stream(), &batch), 0u);
    // A render batch carries two events, and both have to complete.
    cmar_event *events[2] = {batch->event, batch->event1};
    for (cmar_event *event : events) {
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(cmar_event_get_status(event), 3);
        // The release drops the batch's own references, so the test keeps one of each to read the
        // final status.
        cmar_event_retain(event);
    }
    Seen seen;
    Tagged first{&seen, 1}, second{&seen, 2}, third{&seen, 3};
    // The last argument selects the form: 1 passes a record with the status, 0 passes the user
    // pointer alone.
    ASSERT_EQ(gles_cmd_batch_add_completion_callback(batch, with_status, &first, 1), 0u);
    ASSERT_EQ(gles_cmd_batch_add_completion_callback(batch, plain, &second, 0), 0u);
    ASSERT_EQ(gles_cmd_batch_add_completion_callback(batch, with_status, &third, 1), 0u);
    int released = 0;
    // Added twice on purpose: resources are not merged, and each addition gets its own release
    // call.
    ASSERT_EQ(gles_cmd_batch_add_resource(batch, &released, count_release), 0u);
    ASSERT_EQ(gles_cmd_batch_add_resource(batch, &released, count_release), 0u);
    // Non-zero values, to show that the release puts them back to 0.
    batch->drawn = 1;
    batch->draw_count = 4;
    batch->estimated_size = 4096;

    gles_cmd_batch_release(batch);
    for (cmar_event *event : events) {
        EXPECT_EQ(cmar_event_get_status(event), 0) << "nothing waits for work never submitted";
        cmar_event_release(event);
    }
    EXPECT_EQ(seen.statuses, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(seen.plain, 1);
    // Both forms run in the order they were added, not one form after the other.
    EXPECT_EQ(seen.order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(released, 2);
    EXPECT_EQ(batch->event, nullptr);
    EXPECT_EQ(batch->callbacks.count, 0u);
    EXPECT_EQ(batch->resources.count, 0u);
    EXPECT_EQ(batch->drawn, 0u);
    EXPECT_EQ(batch->draw_count, 0u);
    EXPECT_EQ(batch->estimated_size, 0u);
    // The link is set again when the batch is next handed out.
    EXPECT_EQ(batch->pool, nullptr);
    EXPECT_EQ(free_count(GLES_CMD_BATCH_RENDER), 20u);
}

// Event statuses are recorded under other numbers: -2 becomes 1, -1 becomes 2, -5 becomes 3, and 0
// records nothing.
TEST_F(GlesFrameStateTest, TheFirstGpuFailureOfABatchIsKept)
{
    struct Case {
        int32_t status;
        uint32_t recorded;
    };
    const Case cases[] = {{-2, 1}, {-1, 2}, {-5, 3}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_EQ(gles_frame_begin_compute_batch(fs_), 0u);
        gles_cmd_batch *batch = fs_->compute_batch;
        // The test takes the batch over, so the frame state must not keep a pointer to what is
        // released below.
        fs_->compute_batch = nullptr;
        ASSERT_EQ(gles_cmd_batch_add_completion_callback(batch, gles_frame_batch_status_callback, ctx_, 1), 0u);
        // As the queue's event hands its final status on.
        cmar_event_set_status(batch->event, c.status);
        gles_cmd_batch_release(batch);
        EXPECT_EQ(gles_context_take_gpu_status(ctx_), c.recorded);
    }

    // -5 is kept as 3; the later -2 does not replace it and the 0 does not clear it. Taking the
    // status empties it, so the second read gives 0.
    gles_context_record_gpu_status(ctx_, -5);
    gles_context_record_gpu_status(ctx_, -2);
    gles_context_record_gpu_status(ctx_, 0);
    EXPECT_EQ(gles_context_take_gpu_status(ctx_), 3u) << "a second failure does not replace the first";
    EXPECT_EQ(gles_context_take_gpu_status(ctx_), 0u);
}

TEST_F(GlesFrameStateTest, MemoryListsKeepEachHandleOnceAndQueryPoolsAreFoundByIndex)
{
    ASSERT_EQ(gles_frame_state_begin_transfer_batch(fs_), 0u);
    gles_cmd_batch *batch = fs_->transfer_batch;
    // Starts at 99 to show that the count is written even when there is no list to return.
    uint32_t count = 99;
    EXPECT_EQ(gles_cmd_batch_get_memory_list(batch, &count, 0), nullptr);
    EXPECT_EQ(count, 0u);
    // Handle 5 repeats within one call and 7 across two calls, and both are kept once: the list
    // reads 5, 7, 9 in the order of first mention.
    const uint64_t first[] = {5, 7, 5};
    const uint64_t second[] = {7, 9};
    ASSERT_EQ(gles_cmd_batch_add_memory_refs(batch, first, 3, 0), 0u);
    ASSERT_EQ(gles_cmd_batch_add_memory_refs(batch, second, 2, 0), 0u);
    // The last argument picks the list. The two are independent, so 7 may stand in both.
    ASSERT_EQ(gles_cmd_batch_add_memory_refs(batch, second, 1, 1), 0u);
    EXPECT_EQ(batch->has_memory_refs, 1u);
    const uint64_t *list = gles_cmd_batch_get_memory_list(batch, &count, 0);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::vector<uint64_t>(list, list + count), (std::vector<uint64_t>{5, 7, 9}));
    list = gles_cmd_batch_get_memory_list(batch, &count, 1);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0], 7u);
    // Enough handles to grow past one step of the list.
    std::vector<uint64_t> many;
    for (uint64_t h = 100; h < 300; h++)
        many.push_back(h);
    ASSERT_EQ(gles_cmd_batch_add_memory_refs(batch, many.data(), static_cast<uint32_t>(many.size()), 0), 0u);
    list = gles_cmd_batch_get_memory_list(batch, &count, 0);
    // The 200 new handles, 100 to 299, join the 3 already there, so the last one, 299, is at index
    // 202. Capacity grows in steps of 64, which takes at least 256 for 203 handles.
    ASSERT_EQ(count, 203u);
    EXPECT_EQ(list[202], 299u);
    EXPECT_EQ(batch->memory_lists[0].capacity % 64, 0u);

    // Index -1 asks for the newest pool, and there is none yet. Other negative indices and those
    // past the end give null as well.
    EXPECT_EQ(gles_cmd_batch_get_query_pool(batch, -1), nullptr);
    ASSERT_EQ(gles_cmd_batch_add_query_pool(batch, fs_->backend, 4), 0u);
    ASSERT_EQ(gles_cmd_batch_add_query_pool(batch, fs_->backend, 2), 0u);
    gfx_query_pool *last = gles_cmd_batch_get_query_pool(batch, -1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->count, 2u);
    EXPECT_EQ(gles_cmd_batch_get_query_pool(batch, 0)->count, 4u);
    EXPECT_EQ(gles_cmd_batch_get_query_pool(batch, 1), last);
    EXPECT_EQ(gles_cmd_batch_get_query_pool(batch, 2), nullptr);
    EXPECT_EQ(gles_cmd_batch_get_query_pool(batch, -2), nullptr);

    gles_cmd_batch_release(batch);
    fs_->transfer_batch = nullptr;
    // The row keeps the batch object, so it can still be read after the release, and its lists
    // must be empty for the next use.
    EXPECT_EQ(gles_cmd_batch_get_memory_list(batch, &count, 0), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(gles_cmd_batch_get_query_pool(batch, -1), nullptr);
    EXPECT_EQ(batch->has_memory_refs, 0u);
}

TEST_F(GlesFrameStateTest, PriorityKindsOtherThanLowAndHighActAsNormal)
{
    struct Case {
        uint32_t kind;
        uint32_t acts_as;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 1}, {5, 1}, {0xffffffffu, 1}};
    uint8_t priorities[3] = {};
    // Records the priorities of the three real kinds first, as the reference for the table below.
    // Each is read before its frame state is destroyed.
    for (uint32_t kind = 0; kind < 3; kind++) {
        gles_frame_state *state = gles_frame_state_create(device_, kind);
        ASSERT_NE(state, nullptr);
        priorities[kind] = state->queue->cmar->priority;
        gles_frame_state_destroy(state);
    }
    // The neighbours must differ, or the comparison below could not tell normal from low or high.
    EXPECT_NE(priorities[0], priorities[1]);
    EXPECT_NE(priorities[1], priorities[2]);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        gles_frame_state *state = gles_frame_state_create(device_, c.kind);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->mode, c.acts_as);
        EXPECT_EQ(state->queue->cmar->priority, priorities[c.acts_as]);
        gles_frame_state_destroy(state);
    }
}

// The queue gives a chain the dependency and memory lists of the streams it
// runs on (stream i: bit i of its stream mask), so every stream carries the
// batch list of the work recorded on it: a chain on any stream waits for its
// own batch chain's dependencies and no other's.
TEST_F(GlesFrameStateTest, EachKindSubmitsItsCommandBufferOnItsStreamsAndComesBackToThePool)
{
    constexpr int8_t N = -1; // no list
    struct Case {
        uint32_t kind;
        uint32_t row;
        uint32_t mask;
        // Per stream: vertex-tiler, fragment, compute, transfer, soft wait,
        // beside the pass, before the draws.
        int8_t list[GFX_QUEUE_STREAMS];
    };
    // Each list entry says which of the batch's two chains a stream gets. The render row gives
    // chain 0 to streams 0, 2 and 6 and chain 1 to streams 1 and 3, and leaves streams 4 and 5
    // with none.
    const Case cases[] = {
        {GLES_SUBMIT_RENDER, GLES_CMD_BATCH_RENDER, 0x22, {0, 1, 0, 1, N, N, 0}},
        {GLES_SUBMIT_TRANSFER, GLES_CMD_BATCH_TRANSFER, 8, {N, N, N, 0, N, N, N}},
        {GLES_SUBMIT_COMPUTE, GLES_CMD_BATCH_COMPUTE, 4, {N, N, 0, N, N, N, N}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // Installing again empties the recorded submissions, so exactly one is expected for each
        // kind.
        backend().install();
        gles_cmd_batch *batch = nullptr;
        uint32_t status;
        if (c.kind == GLES_SUBMIT_RENDER) {
            ASSERT_EQ(begin_render(new_stream(), &batch), 0u);
        } else if (c.kind == GLES_SUBMIT_TRANSFER) {
            ASSERT_EQ(gles_frame_state_begin_transfer_batch(fs_), 0u);
            batch = fs_->transfer_batch;
        } else {
            ASSERT_EQ(gles_frame_begin_compute_batch(fs_), 0u);
            batch = fs_->compute_batch;
        }
        // The chains get different handles, so a list that lands on the wrong stream shows.
        const uint64_t handles[2][2] = {{0x1000, 0x2000}, {0x3000, 0x4000}};
        ASSERT_EQ(gles_cmd_batch_add_memory_refs(batch, handles[0], 2, 0), 0u);
        if (c.kind == GLES_SUBMIT_RENDER) {
            ASSERT_EQ(gles_cmd_batch_add_memory_refs(batch, handles[1], 2, 1), 0u);
        }
        // Noted before submission, because the batch may be finished and back in its row soon
        // afterwards.
        const cmar_dependency_list *lists[2] = {batch->deps[0], batch->deps[1]};
        ASSERT_NE(lists[0], nullptr);
        if (c.kind == GLES_SUBMIT_RENDER) {
            ASSERT_NE(lists[1], nullptr);
        }
        Seen seen;
        Tagged tag{&seen, 1};
        ASSERT_EQ(gles_cmd_batch_add_completion_callback(batch, with_status, &tag, 1), 0u);
        cmar_event *event = batch->event;
        // Keeps the event alive past the batch's release, so it can be waited for below.
        cmar_event_retain(event);
        EXPECT_EQ(free_count(c.row), gles_cmd_batch_row_sizes[c.row] - 1);

        // The transfer and compute batches are found through the frame state, which gives them up
        // on success. A render batch belongs to its stream and is passed in.
        if (c.kind == GLES_SUBMIT_TRANSFER)
            status = gles_frame_state_submit_transfer_batch(fs_, gles_frame_batch_status_callback, ctx_);
        else if (c.kind == GLES_SUBMIT_COMPUTE)
            status = gles_frame_state_submit_compute_batch(fs_, gles_frame_batch_status_callback, ctx_);
        else
            status = gles_frame_state_submit_batch(fs_, batch, c.kind, gles_frame_batch_status_callback, ctx_);
        ASSERT_EQ(status, 0u);
        EXPECT_EQ(fs_->transfer_batch, nullptr);
        EXPECT_EQ(fs_->compute_batch, nullptr);
        ASSERT_EQ(backend().submits.size(), 1u);
        const GlesRecordedSubmit &s = backend().submits[0];
        EXPECT_EQ(s.list_count, 1u);
        EXPECT_EQ(s.mask, c.mask);
        for (uint32_t stream = 0; stream < GFX_QUEUE_STREAMS; stream++) {
            SCOPED_TRACE(stream);
            const int8_t list = c.list[stream];
            // Dependency lists are compared by address and memory lists by content; a stream
            // without a list must have neither.
            EXPECT_EQ(s.dep_lists[stream], list == N ? nullptr : lists[list]);
            EXPECT_EQ(s.memory[stream],
                      list == N ? std::vector<uint64_t>() : std::vector<uint64_t>(handles[list], handles[list] + 2));
        }

        // The queue's marker behind the submission releases the batch.
        EXPECT_EQ(gles_frame_state_finish(fs_), 0u);
        EXPECT_EQ(cmar_event_wait(event), 0);
        cmar_event_release(event);
        // The batch is back only because its work completed; the test itself never releases it.
        EXPECT_EQ(free_count(c.row), gles_cmd_batch_row_sizes[c.row]);
        EXPECT_EQ(seen.statuses, (std::vector<int32_t>{0}));
        EXPECT_EQ(gles_context_take_gpu_status(ctx_), 0u);
    }
}

TEST_F(GlesFrameStateTest, TheQueueEventsHandTheirStatusesToTheBatchEvents)
{
    struct Case {
        int32_t first;
        int32_t second;
        uint32_t recorded;
    };
    // The first returned event finishes the batch; its failure is the one kept.
    const Case cases[] = {{0, 0, 0}, {-5, 0, 3}, {-2, -1, 1}, {0, -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        backend().install();
        // The backend now returns events with the statuses set here: the first is passed on to
        // batch->event and the second to event1.
        backend().fake_events = true;
        backend().event_statuses[0] = c.first;
        backend().event_statuses[1] = c.second;
        gles_cmd_batch *batch = nullptr;
        ASSERT_EQ(begin_render(new_stream(), &batch), 0u);
        cmar_event *events[2] = {batch->event, batch->event1};
        // Retained because finishing releases the batch before the statuses are read.
        for (cmar_event *event : events)
            cmar_event_retain(event);
        ASSERT_EQ(gles_frame_state_submit_batch(fs_, batch, GLES_SUBMIT_RENDER, gles_frame_batch_status_callback, ctx_),
                  0u);
        EXPECT_EQ(fs_->last_submitted_event, backend().returned[0]);
        EXPECT_EQ(gles_frame_state_finish(fs_), 0u);
        EXPECT_EQ(cmar_event_get_status(events[0]), c.first);
        EXPECT_EQ(cmar_event_get_status(events[1]), c.second);
        EXPECT_EQ(free_count(GLES_CMD_BATCH_RENDER), 20u);
        // Only the first event's status reaches the context: for -2 and -1 it records 1, and for 0
        // and -1 it records nothing, although event1 still ends with -1.
        EXPECT_EQ(gles_context_take_gpu_status(ctx_), c.recorded);
        for (cmar_event *event : events)
            cmar_event_release(event);
    }
}

TEST_F(GlesFrameStateTest, AFailingSubmissionStillResetsTheCommandBuffer)
{
    // Compute: the failed batch is released; transfer: it stays with the caller.
    for (uint32_t kind : {GLES_SUBMIT_COMPUTE, GLES_SUBMIT_TRANSFER}) {
        SCOPED_TRACE(kind);
        backend().install();
        // The submission fails with this status, which must come back to the caller unchanged.
        backend().submit_status = 3;
        bool compute = kind == GLES_SUBMIT_COMPUTE;
        gfx_command_buffer *buffer = compute ? &fs_->compute : &fs_->transfer;
        uint32_t row = compute ? GLES_CMD_BATCH_COMPUTE : GLES_CMD_BATCH_TRANSFER;
        ASSERT_EQ(compute ? gles_frame_begin_compute_batch(fs_) : gles_frame_state_begin_transfer_batch(fs_), 0u);
        gles_cmd_batch *batch = compute ? fs_->compute_batch : fs_->transfer_batch;
        // Something recorded: the list is no longer empty.
        buffer->chain_list.event_group_count = 5;
        // Any non-null pointer serves here, as the check below only asks whether the reset cleared
        // it.
        buffer->current_pass = reinterpret_cast<gfx_render_pass_desc *>(buffer);
        fs_->hazard_flags = 7;
        uint32_t status = compute ? gles_frame_state_submit_compute_batch(fs_, gles_frame_batch_status_callback, ctx_)
                                  : gles_frame_state_submit_transfer_batch(fs_, gles_frame_batch_status_callback, ctx_);
        EXPECT_EQ(status, 3u);
        // The backend records the attempt even though it fails.
        EXPECT_EQ(backend().submits.size(), 1u);
        EXPECT_EQ(buffer->chain_list.event_group_count, 0u) << "the next batch starts on an empty buffer";
        EXPECT_EQ(buffer->current_pass, nullptr);
        // Ownership differs after a failure: the compute batch is already back in its row and the
        // hazard flags are cleared, while the transfer batch is still out and still held by the
        // frame state.
        if (compute) {
            EXPECT_EQ(fs_->compute_batch, nullptr);
            EXPECT_EQ(fs_->hazard_flags, 0u);
            EXPECT_EQ(free_count(row), gles_cmd_batch_row_sizes[row]);
        } else {
            EXPECT_EQ(fs_->transfer_batch, batch);
            EXPECT_EQ(free_count(row), gles_cmd_batch_row_sizes[row] - 1);
            // The caller's part after a failed transfer: release the batch and clear the pointer,
            // so that the frame state does not go on using a batch that is back in its row.
            gles_cmd_batch_release(batch);
            fs_->transfer_batch = nullptr;
        }
    }
}

TEST_F(GlesFrameStateTest, SubmissionWaitsWhileTooManyJobsAreInFlight)
{
    {
        // The backend's fields are changed under its mutex, and the inner scope gives the mutex up
        // before anything is submitted.
        std::lock_guard<std::mutex> lock(backend().mutex);
        backend().hold_in_flight = true;
        // One above the limit of 170, and held there so that the count does not fall by itself.
        backend().in_flight = 171;
        // Two sleeps at 171; then the count falls to the limit.
        backend().on_sleep = [](uint32_t sleeps) {
            // Called with the number of sleeps so far; the second one lowers the count, which ends
            // the wait.
            if (sleeps == 2)
                GlesRecordingBackend::get().in_flight = 170;
        };
    }
    ASSERT_EQ(gles_frame_begin_compute_batch(fs_), 0u);
    ASSERT_EQ(gles_frame_state_submit_compute_batch(fs_, gles_frame_batch_status_callback, ctx_), 0u);
    // Two waits of 500 each: the count is looked at again after every sleep, and submission goes
    // on as soon as it reads 170.
    EXPECT_EQ(backend().sleeps, (std::vector<uint32_t>{500, 500}));
    EXPECT_EQ(backend().submits.size(), 1u);

    // At the limit itself nothing waits.
    backend().sleeps.clear();
    ASSERT_EQ(gles_frame_begin_compute_batch(fs_), 0u);
    ASSERT_EQ(gles_frame_state_submit_compute_batch(fs_, gles_frame_batch_status_callback, ctx_), 0u);
    EXPECT_TRUE(backend().sleeps.empty());
    // The backend was not installed again in between, so this counts both submissions.
    EXPECT_EQ(backend().submits.size(), 2u);
    // Lets both batches complete before TearDown destroys the context.
    EXPECT_EQ(gles_frame_state_finish(fs_), 0u);
}

} // namespace
