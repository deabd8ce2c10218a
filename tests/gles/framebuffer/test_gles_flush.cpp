// Flush points and GPU event tracking, shader pixel local storage, the
// orientation transform of default framebuffers, and the order hazards
// between a context's open render, compute and transfer batches.

#define GL_GLEXT_PROTOTYPES 1
#include <GLES3/gl32.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_event.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_state.h"
#include "gles/api/vexa_gles_sync.h"
#include "tests/gles/framebuffer/vexa_gles_render_stream_fixture.h"
#include "tests/support/vexa_gles_recording_backend.h"

namespace {

class GlesFlushTest : public GlesRenderStreamTest {
  protected:
    void SetUp() override
    {
        GlesRenderStreamTest::SetUp();
        gles_current_context = ctx_;
    }

    // A named framebuffer with an open frame that drew into colour 0.
    gles_framebuffer *drawn()
    {
        gles_framebuffer *fb = colour_fb();
        EXPECT_TRUE(gles_fb_ensure_frame(ctx_, fb));
        gles_fb_content_state_mark_written(content(), kColour0, kColour0);
        return fb;
    }

    gles_cmd_batch *render() { return fs_->stream.batch; }
};

TEST_F(GlesFlushTest, GlFlushSubmitsOnlyAfterAFenceSync)
{
    bind_default();
    drawn();
    glFlush();
    EXPECT_TRUE(passes_.empty()) << "no fence since the last flush: the frame stays open";
    EXPECT_NE(render(), nullptr);

    uint32_t frames = ctx_->fb.frame_counter;
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ASSERT_NE(sync, nullptr);
    glFlush();
    EXPECT_EQ(passes_.size(), 1u);
    EXPECT_EQ(render(), nullptr);
    EXPECT_EQ(ctx_->fb.frame_counter, frames + 2) << "the bound and the default draw framebuffer";
    EXPECT_EQ(gles_context_get_sync_flush_all(ctx_), 0u);
    glDeleteSync(sync);

    // glFinish submits without a fence and waits.
    drawn();
    glFinish();
    EXPECT_EQ(passes_.size(), 2u);
    EXPECT_EQ(__atomic_load_n(&ctx_->fb.in_flight, __ATOMIC_ACQUIRE), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A frame whose GPU event cannot be counted is not handed to the queue: its
// batch is given back at once with nothing of it left running, and the
// failure is returned.
TEST_F(GlesFlushTest, AFrameWhoseEventCannotBeCountedIsNotSubmitted)
{
    gles_framebuffer *fb = drawn();
    gles_cmd_batch *batch = render();
    ASSERT_NE(batch, nullptr);
    cmar_event *event = batch->event;
    cmar_event_retain(event);
    GlesRecordingBackend &backend = GlesRecordingBackend::get();
    backend.install();
    GlesStepRecorder::get().failing.insert("gles_context_track_gpu_event");
    EXPECT_EQ(gles_fb_flush(fb, 1, 0), GlesStepRecorder::get().status);
    GlesStepRecorder::get().failing.clear();
    EXPECT_TRUE(backend.submits.empty()) << "nothing reached the queue";
    GlesRecordingBackend::uninstall();
    EXPECT_EQ(render(), nullptr) << "the frame is dropped";
    EXPECT_EQ(batch->pool, nullptr) << "its batch is back in the pool";
    EXPECT_EQ(cmar_event_get_status(event), 0) << "nothing waits for it";
    EXPECT_EQ(__atomic_load_n(&ctx_->fb.in_flight, __ATOMIC_ACQUIRE), 0);
    cmar_event_release(event);

    // The next frame goes as usual.
    gles_framebuffer *next = drawn();
    EXPECT_EQ(gles_fb_flush(next, 1, 0), 0u);
    EXPECT_EQ(render(), nullptr);
    gles_context_wait_idle(ctx_);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct CountedInstance {
    gles_object_instance header;
    int *destroyed;
};

gles_object_instance *counted_instance(int *destroyed)
{
    auto *c = new CountedInstance();
    c->header.destroy = [](gles_object_instance *instance) {
        auto *self = reinterpret_cast<CountedInstance *>(instance);
        ++*self->destroyed;
        delete self;
    };
    c->header.refcount = 1;
    c->destroyed = destroyed;
    return &c->header;
}

// Deferred releases handed over while a named framebuffer's frame is open
// travel with that frame: they are let go only after the work it records.
// What the bound framebuffer recorded reaches the GPU when its context ends
// the frame at destruction; a framebuffer with nothing open submits
// nothing, and no framebuffer is no failure.
TEST_F(GlesFlushTest, EndingTheFrameAtDestructionSubmitsWhatWasRecorded)
{
    gles_framebuffer *fb = drawn();
    ASSERT_NE(render(), nullptr);
    gles_fb_set_binding(ctx_, 0, fb);
    const size_t before = passes_.size();
    gles_fb_end_frame(gles_fb_get_draw_framebuffer(ctx_), 0, 0, 1);
    EXPECT_EQ(passes_.size(), before + 1);
    EXPECT_EQ(render(), nullptr) << "submitted";
    gles_fb_end_frame(fb, 0, 0, 1);
    EXPECT_EQ(passes_.size(), before + 1);
    gles_fb_end_frame(nullptr, 0, 0, 1);
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
}

TEST_F(GlesFlushTest, DeferredReleasesTravelWithTheOpenFrameOfANamedFramebuffer)
{
    gles_framebuffer *fb = drawn();
    gles_cmd_batch *batch = render();
    ASSERT_NE(batch, nullptr);
    const uint32_t held = batch->resources.count;
    int destroyed = 0;
    gles_frame_defer_release(ctx_, counted_instance(&destroyed));
    EXPECT_EQ(gles_frame_hand_over_deferred(ctx_), 1u);
    EXPECT_EQ(batch->resources.count, held + 1) << "the open frame holds it";
    EXPECT_EQ(fs_->compute_batch, nullptr);
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
    EXPECT_EQ(destroyed, 0) << "not before the frame's work";
    ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
    EXPECT_EQ(destroyed, 1);
}

void *no_memory(void *, uint64_t, uint64_t, uint32_t)
{
    return nullptr;
}

// An object that no open batch can take (its resource list cannot grow)
// stays deferred instead of being let go under the frame's work.
TEST_F(GlesFlushTest, ADeferredReleaseNoBatchCanTakeStaysDeferred)
{
    gles_framebuffer *fb = drawn();
    gles_cmd_batch *batch = render();
    ASSERT_NE(batch, nullptr);
    int destroyed = 0;
    gles_frame_defer_release(ctx_, counted_instance(&destroyed));
    gles_growable_array *resources = &batch->resources;
    const gfx_host_allocator *allocator = resources->allocator;
    const uint32_t capacity = resources->capacity;
    gfx_host_allocator failing = *allocator;
    failing.alloc = no_memory;
    resources->allocator = &failing;
    resources->capacity = resources->count;
    EXPECT_EQ(gles_frame_hand_over_deferred(ctx_), 0u);
    resources->allocator = allocator;
    resources->capacity = capacity;
    EXPECT_EQ(destroyed, 0) << "not let go under the open frame";
    EXPECT_EQ(fs_->deferred.count, 1u);

    EXPECT_EQ(gles_frame_hand_over_deferred(ctx_), 1u);
    EXPECT_EQ(fs_->deferred.count, 0u);
    ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
    EXPECT_EQ(destroyed, 1);
}

// eglWaitNative after GL rendering: the window system waited for its own
// rendering; the GL frame stays open and nothing is submitted.
TEST_F(GlesFlushTest, ANativeWaitLeavesRecordedWorkRecorded)
{
    bind_default();
    drawn();
    gles_cmd_batch *open = render();
    ASSERT_NE(open, nullptr);
    uint32_t frames = ctx_->fb.frame_counter;
    gles_context_wait_native(ctx_, nullptr);
    EXPECT_TRUE(passes_.empty());
    EXPECT_EQ(render(), open);
    EXPECT_EQ(ctx_->fb.frame_counter, frames);
    EXPECT_EQ(__atomic_load_n(&ctx_->fb.in_flight, __ATOMIC_ACQUIRE), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlesFlushTest, TheFirstGpuFaultShowsAtTheNextFinish)
{
    cmar_event *events[3] = {cmar_user_event_create(device_), cmar_user_event_create(device_),
                             cmar_user_event_create(device_)};
    for (cmar_event *event : events) {
        ASSERT_NE(event, nullptr);
        ASSERT_EQ(gles_context_track_gpu_event(ctx_, event), 0u);
    }
    EXPECT_EQ(__atomic_load_n(&ctx_->fb.in_flight, __ATOMIC_ACQUIRE), 3);
    cmar_event_set_status(events[0], 0);
    cmar_event_set_status(events[1], -2);
    cmar_event_set_status(events[2], -1);
    glFinish();
    EXPECT_EQ(__atomic_load_n(&ctx_->fb.in_flight, __ATOMIC_ACQUIRE), 0);
    expect_error(ctx_, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the later fault was dropped";
    for (cmar_event *event : events)
        cmar_event_release(event);
}

// Each final status of tracked work: the error the next wait reports,
// whether a robust context is lost, and the count in flight drained.
TEST_F(GlesFlushTest, EachCompletionStatusOfTrackedWorkLeavesItsError)
{
    const struct {
        int32_t status;
        uint32_t error;
        uint32_t message;
        uint8_t lost;
    } rows[] = {
        {0, 0, 0, 0},
        {-2, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY, 0},
        {-1, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY, 0},
        {-7, GLES_ERROR_CONTEXT_LOST, GLES_MESSAGE_CONTEXT_LOST, 1},
    };
    ctx_->lose_context_on_reset = 1;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        cmar_event *event = cmar_user_event_create(device_);
        ASSERT_NE(event, nullptr);
        ASSERT_EQ(gles_context_track_gpu_event(ctx_, event), 0u);
        cmar_event_set_status(event, row.status);
        gles_context_wait_idle(ctx_);
        EXPECT_EQ(__atomic_load_n(&ctx_->fb.in_flight, __ATOMIC_ACQUIRE), 0);
        expect_error(ctx_, row.error, row.message);
        EXPECT_EQ(gles_context_is_lost(ctx_), row.lost);
        EXPECT_EQ(gles_context_take_gpu_status(ctx_), 0u) << "reported and cleared by the wait";
        cmar_event_release(event);
        ctx_->context_lost = 0;
        ctx_->share_group->group_context_lost = 0;
    }
}

TEST_F(GlesFlushTest, PixelLocalStorageNeedsOneSingleSampleColourAttachment)
{
    const struct {
        const char *name;
        uint32_t attachments;
        uint32_t draw_buffers;
        uint32_t samples;
        uint8_t incomplete;
        uint32_t error;
        uint32_t message;
    } rows[] = {
        {"colour attachment 1 attached", GLES_FB_COLOUR0 << 1, GLES_FB_COLOUR0, 0, 0, GLES_ERROR_INVALID_OPERATION,
         GLES_FB_MESSAGE_PLS_MULTIPLE},
        {"draw buffer 1 enabled", GLES_FB_COLOUR0, GLES_FB_COLOUR0 << 1, 0, 0, GLES_ERROR_INVALID_OPERATION,
         GLES_FB_MESSAGE_PLS_MULTIPLE},
        {"multisampled", GLES_FB_COLOUR0, GLES_FB_COLOUR0, 4, 0, GLES_ERROR_INVALID_OPERATION,
         GLES_FB_MESSAGE_PLS_MULTISAMPLED},
        {"incomplete", GLES_FB_COLOUR0, GLES_FB_COLOUR0, 0, 1, GLES_ERROR_INVALID_FRAMEBUFFER_OPERATION,
         GLES_MESSAGE_PLS_INCOMPLETE},
        {"colour 0 alone", GLES_FB_COLOUR0, GLES_FB_COLOUR0, 0, 0, 0, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        gles_framebuffer *fb = named(8, 8, row.samples);
        fb->attachment_mask = row.attachments;
        fb->draw_buffer_mask = row.draw_buffers;
        fb->needs_validation = row.incomplete;
        bool ok = gles_fb_set_pls_enabled(ctx_, 1);
        EXPECT_EQ(ok, row.error == 0);
        EXPECT_EQ((ctx_->draw_flags & GLES_DRAW_PLS_ACTIVE) != 0, row.error == 0);
        if (row.error != 0)
            expect_error(ctx_, row.error, row.message);
        EXPECT_TRUE(gles_fb_set_pls_enabled(ctx_, 0));
        EXPECT_EQ(ctx_->draw_flags & GLES_DRAW_PLS_ACTIVE, 0u);
    }
}

// The switch drops the frame's pixel-local-storage contents whatever it
// does, and marks the blend group dirty only when the mode changes.
TEST_F(GlesFlushTest, ThePixelLocalStorageSwitchDiscardsItsContentsAndMarksTheModeOnChange)
{
    gles_framebuffer *fb = drawn();
    gles_blend_block *blend = &fs_->blocks.blend_block;
    const struct {
        uint8_t enable;
        uint8_t flag;
        bool dirty;
    } steps[] = {{1, 1, true}, {1, 1, false}, {0, 0, true}, {0, 0, false}};
    for (const auto &step : steps) {
        SCOPED_TRACE(int(step.enable));
        gles_fb_content_state *c = content();
        c->clear_on_load |= GLES_FB_MASK_PLS;
        c->must_store |= GLES_FB_MASK_PLS;
        c->undefined_on_load &= ~GLES_FB_MASK_PLS;
        c->discarded &= ~GLES_FB_MASK_PLS;
        fs_->change_mask = 0;
        const uint8_t other_flags = blend->packed_flags & uint8_t(~GLES_PACKED_BLEND_PLS);
        gles_fb_set_pls_state(ctx_, fb, step.enable);
        EXPECT_EQ(c->clear_on_load & GLES_FB_MASK_PLS, 0u);
        EXPECT_EQ(c->must_store & GLES_FB_MASK_PLS, 0u);
        EXPECT_EQ(c->undefined_on_load & GLES_FB_MASK_PLS, GLES_FB_MASK_PLS) << "not written: not loaded either";
        EXPECT_EQ(c->discarded & GLES_FB_MASK_PLS, GLES_FB_MASK_PLS);
        EXPECT_EQ(c->must_store & kColour0, kColour0) << "the colour drawn is kept";
        EXPECT_EQ(blend->pixel_local_storage_active, step.flag);
        EXPECT_EQ(blend->packed_flags & GLES_PACKED_BLEND_PLS, step.flag != 0 ? GLES_PACKED_BLEND_PLS : 0u);
        EXPECT_EQ(blend->packed_flags & uint8_t(~GLES_PACKED_BLEND_PLS), other_flags);
        EXPECT_EQ(fs_->change_mask, step.dirty ? GLES_STATE_CHANGE_BLEND : 0u);
    }
}

TEST_F(GlesFlushTest, RectanglesFollowTheSurfaceOrientation)
{
    const gles_rect in = {1, 2, 3, 4};
    const struct {
        uint32_t rotation;
        uint8_t flip;
        gles_rect out;
    } rows[] = {
        {0, 0, {1, 2, 3, 4}},  {0, 1, {1, 14, 3, 4}}, {1, 0, {4, 1, 4, 3}},  {1, 1, {4, 16, 4, 3}},
        {2, 0, {6, 14, 3, 4}}, {2, 1, {6, 2, 3, 4}},  {3, 0, {2, 16, 4, 3}}, {3, 1, {2, 1, 4, 3}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.rotation * 2 + row.flip);
        gles_rect out = gles_transform_rect(in, row.rotation, row.flip, 10, 20);
        EXPECT_EQ(out.x, row.out.x);
        EXPECT_EQ(out.y, row.out.y);
        EXPECT_EQ(out.width, row.out.width);
        EXPECT_EQ(out.height, row.out.height);
    }
    // The bound default framebuffer's orientation applies; a named one has none.
    gles_framebuffer *fallback = ctx_->fb.default_draw;
    fallback->width = 10;
    fallback->height = 20;
    ctx_->fb.draw_state_changed = 0;
    gles_fb_set_rotation(ctx_, 0, 1);
    EXPECT_EQ(ctx_->fb.draw_state_changed, 1u);
    gles_rect turned = gles_fb_transform_rect(ctx_, 0, in);
    EXPECT_EQ(turned.x, 4);
    EXPECT_EQ(turned.width, 4);
    named(10, 20);
    gles_rect plain = gles_fb_transform_rect(ctx_, 0, in);
    EXPECT_EQ(plain.x, 1);
    EXPECT_EQ(plain.y, 2);
    ctx_->fb.draw_state_changed = 0;
    gles_fb_set_y_flip(ctx_, 0, 1);
    EXPECT_EQ(ctx_->fb.draw_state_changed, 0u) << "the default framebuffer is not bound";
}

TEST_F(GlesFlushTest, AccessesAcrossOpenBatchesSubmitTheBatchThatRunsFirst)
{
    cdeps_tracker *written = tracker();
    cdeps_tracker *sampled = tracker();
    cdeps_tracker *uploaded = tracker();
    ASSERT_TRUE(gles_frame_ensure_compute_batch(ctx_));
    gles_cmd_batch *compute = fs_->compute_batch;
    ASSERT_EQ(gles_frame_add_write_dependency(ctx_, written, compute->deps[0], compute->event, compute), 0u);
    gles_framebuffer *fb = drawn();
    gles_cmd_batch *frame = render();

    // A render-batch read of what the compute batch writes: bit 0.
    ASSERT_EQ(gles_frame_add_read_dependency(ctx_, written, frame->deps[0], frame->event, frame), 0u);
    EXPECT_EQ(fs_->hazard_flags, GLES_HAZARD_RENDER_AFTER_COMPUTE);
    // A compute write of what the frame reads: bit 1.
    ASSERT_EQ(gles_frame_add_read_dependency(ctx_, sampled, frame->deps[0], frame->event, frame), 0u);
    ASSERT_EQ(gles_frame_add_write_dependency(ctx_, sampled, compute->deps[0], compute->event, compute), 0u);
    EXPECT_EQ(fs_->hazard_flags, GLES_HAZARD_RENDER_AFTER_COMPUTE | GLES_HAZARD_COMPUTE_AFTER_RENDER);
    // A transfer write of what the frame reads: bit 2.
    ASSERT_EQ(gles_frame_add_read_dependency(ctx_, uploaded, frame->deps[0], frame->event, frame), 0u);
    ASSERT_TRUE(gles_frame_begin_transfer_batch(ctx_));
    gles_cmd_batch *transfer = fs_->transfer_batch;
    ASSERT_EQ(gles_frame_add_write_dependency(ctx_, uploaded, transfer->deps[0], transfer->event, transfer), 0u);
    EXPECT_EQ(fs_->hazard_flags, 7u);

    // Submitting the transfer batch submits the compute batch, then the
    // frame, before itself.
    ASSERT_EQ(gles_frame_submit_transfer_batch(ctx_), 0u);
    EXPECT_EQ(fs_->compute_batch, nullptr);
    EXPECT_EQ(render(), nullptr);
    EXPECT_EQ(fs_->transfer_batch, nullptr);
    EXPECT_EQ(passes_.size(), 1u);
    EXPECT_EQ(fs_->hazard_flags, 0u);
    (void)fb;
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
}

TEST_F(GlesFlushTest, WritesWithinOneBatchAddNoDependencyOnItself)
{
    cdeps_tracker *t = tracker();
    ASSERT_TRUE(gles_frame_ensure_compute_batch(ctx_));
    gles_cmd_batch *compute = fs_->compute_batch;
    ASSERT_EQ(gles_frame_add_write_dependency(ctx_, t, compute->deps[0], compute->event, compute), 0u);
    ASSERT_EQ(gles_frame_add_write_dependency(ctx_, t, compute->deps[0], compute->event, compute), 0u);
    EXPECT_EQ(compute->deps[0]->entries.count, 0u);
    EXPECT_EQ(fs_->hazard_flags, 0u);
    // A resource with queued work is flushed before the CPU touches it.
    drawn();
    ASSERT_EQ(gles_fb_flush_if_resource_busy(ctx_, t, 0), 0u);
    EXPECT_EQ(fs_->compute_batch, nullptr) << "the flush submits the compute batch first";
    EXPECT_EQ(render(), nullptr);
    EXPECT_EQ(passes_.size(), 1u);
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
}

// What the CPU waits for before it touches a resource is flushed out of the
// bound framebuffer's open batch first: nothing else would submit it, and
// the wait would never end.
TEST_F(GlesFlushTest, CpuWaitsSubmitTheOpenBatchTheyWaitFor)
{
    const struct {
        const char *what;
        bool write;     // the open batch writes the resource, else reads it
        bool all;       // wait for every access, else for writes only
        bool submitted; // the wait submits the open batch
    } cases[] = {
        {"read after a write", true, false, true},
        {"write after a write", true, true, true},
        {"write after a read", false, true, true},
        {"read after a read", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        drawn();
        gles_cmd_batch *batch = render();
        ASSERT_NE(batch, nullptr);
        cmar_event *event = batch->event;
        cmar_event_retain(event);
        cdeps_tracker *t = tracker();
        ASSERT_EQ(c.write ? gles_frame_add_write_dependency(ctx_, t, batch->deps[0], event, batch)
                          : gles_frame_add_read_dependency(ctx_, t, batch->deps[0], event, batch),
                  0u);
        const size_t before = passes_.size();
        EXPECT_EQ(c.all ? gles_tracker_flush_and_wait_all(ctx_, t) : gles_tracker_flush_and_wait_writes(ctx_, t), 0u);
        EXPECT_EQ(render() == nullptr, c.submitted);
        EXPECT_EQ(passes_.size(), before + (c.submitted ? 1u : 0u));
        if (c.submitted) {
            EXPECT_EQ(cmar_event_get_status(event), 0) << "waited for";
        }
        EXPECT_EQ(gles_frame_finish(ctx_), 0u);
        cmar_event_release(event);
    }
}

} // namespace
