// EGL window surfaces over the fake window system: creation, lazy
// acquisition and buffer age, the frame manager with both sync methods and
// its throttle, damage in swaps and in eglSetDamageRegionKHR, intermediate
// buffers of YUV windows, lost windows, the single-buffer modes and the
// swap interval. The GPU work of a frame is a user event the test sets as
// the GFX queue's last event and completes by hand.

#include "tests/egl/egl_window_fixture.h"

#include "cmar/src/vexa_cmar_command.h"
#include "deps/vexa_cdeps.h"
#include "egl/src/vexa_egl_native_fence.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The test needs no current context until its pbuffer part, because creating a window surface and
// querying it work without one.
TEST_F(EglWindowTest, CreationAcquiresNothingAndRefusesAWindowTwice)
{
    EGLSurface s = Window(0x51);
    ASSERT_NE(s, EGL_NO_SURFACE);
    EXPECT_EQ(fake.count("create_window_surface"), 1u);
    EXPECT_EQ(fake.acquired, 0u) << "buffers come only when first used";
    EXPECT_EQ(fake.compressions.back(), EGL_SURFACE_COMPRESSION_FIXED_RATE_NONE_EXT) << "the display-less default";
    EXPECT_EQ(Query(s, EGL_WIDTH), 64) << "the window system's size without a buffer";
    EXPECT_EQ(Query(s, EGL_RENDER_BUFFER), EGL_BACK_BUFFER);
    EXPECT_EQ(Query(s, EGL_SWAP_BEHAVIOR), EGL_BUFFER_DESTROYED);
    EXPECT_EQ(S(s)->swap_interval, 1);

    // The first surface on 0x51 still exists here, so the refusal comes from the window being
    // taken and not from the attributes, which are the same.
    EXPECT_EQ(Window(0x51), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ALLOC) << "one surface per native window";
    // This uses another window id, since 0x51 would be refused before its compression mattered.
    EXPECT_NE(Window(0x52, {EGL_SURFACE_COMPRESSION_EXT, EGL_SURFACE_COMPRESSION_FIXED_RATE_DEFAULT_EXT}),
              EGL_NO_SURFACE);
    EXPECT_EQ(fake.compressions.back(), 0x34B4) << "the default rate is passed as the lowest";
    // EGL_TEXTURE_FORMAT belongs to pbuffers, so a window surface rejects it as an attribute
    // instead of ignoring it.
    EXPECT_EQ(Window(0x53, {EGL_TEXTURE_FORMAT, EGL_TEXTURE_RGB}), EGL_NO_SURFACE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ATTRIBUTE);

    // A pbuffer swap succeeds without a frame; another surface's is refused.
    const EGLint size[] = {EGL_WIDTH, 4, EGL_HEIGHT, 4, EGL_NONE};
    EGLSurface p = eglCreatePbufferSurface(d, c, size);
    ASSERT_NE(p, EGL_NO_SURFACE);
    ASSERT_EQ(eglMakeCurrent(d, p, p, ctx), EGL_TRUE);
    EXPECT_EQ(eglSwapBuffers(d, p), EGL_TRUE);
    EXPECT_EQ(eglSwapBuffers(d, s), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_SURFACE) << "not the thread's draw surface";
    // Unbinding comes before the destroy: EGL keeps a current surface alive until it is released,
    // so the pbuffer would otherwise outlast the call.
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    EXPECT_EQ(eglDestroySurface(d, p), EGL_TRUE);
}

TEST_F(EglWindowTest, FramesArePresentedAtCompletionWithTheirBufferAges)
{
    // The list gives the ages in the order buffers are acquired: the first buffer reports 0, the
    // second 2.
    fake.ages = {0, 2};
    EGLSurface s = Current(0x61);
    EXPECT_EQ(fake.acquired, 0u);
    EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 0) << "a new buffer";
    EXPECT_EQ(fake.acquired, 1u) << "the age query acquires";
    egl_color_buffer *first = S(s)->surface_buffer;
    ASSERT_NE(first, nullptr);
    // Two ages are kept apart: the application was told 0 for this frame, while the buffer's own
    // count already stands at 1 for the time it comes round again.
    EXPECT_EQ(egl_color_buffer_get_age(first), 1) << "an acquired buffer is one frame old";
    gles_surface_buffers *buffers = S(s)->gles_buffers;
    // GLES must draw straight into the acquired buffer, so its colour slot has to hold the very
    // same surface object, not an equal one.
    EXPECT_EQ(buffers->surfaces[GLES_SURFACE_SLOT_COLOUR], eglp_color_buffer_get_surface(first));

    // The event has to be in place before the swap, because the swap makes the presentation depend
    // on the queue's last event at that moment.
    cmar_event *frame = Gpu();
    ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE) << std::hex << eglGetError();
    EXPECT_EQ(fake.count("present_buffer"), 0u) << "sync method 0 waits for the GPU";
    EXPECT_EQ(S(s)->surface_buffer, nullptr) << "the frame has the buffer now";
    EXPECT_EQ(S(s)->pending_frames, 1);
    Finish(s, frame);
    ASSERT_EQ(fake.presented.size(), 1u);
    EXPECT_EQ(fake.presented[0], first);
    // Whole-surface damage reaches the window system as a count of 1 with no rectangle array,
    // which keeps it distinct from a count of 0, meaning nothing changed.
    EXPECT_EQ(fake.presented_rect_counts[0], 1) << "the whole surface";
    EXPECT_TRUE(fake.presented_rects[0].empty());
    EXPECT_EQ(S(s)->pending_frames, 0);

    EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 2) << "the next buffer's age as the window system set it";
    EXPECT_EQ(fake.acquired, 2u);
    // A presented buffer goes back through the presentation alone; a release as well would hand it
    // over twice.
    EXPECT_EQ(fake.count("release_buffer"), 0u);
}

TEST_F(EglWindowTest, DamageOfSwapsIsCheckedAndClippedToTheBuffer)
{
    EGLSurface s = Current(0x71);
    const EGLint rect[] = {1, 1, 2, 2};
    // Both bad calls are refused before a frame is made, so no GPU event is set up for them and
    // the surface stays usable for the cases below.
    EXPECT_EQ(eglSwapBuffersWithDamageKHR(d, s, rect, -1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    EXPECT_EQ(eglSwapBuffersWithDamageEXT(d, s, nullptr, 1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);

    std::vector<EGLint> many;
    // Each 1x1 rectangle lies inside the 64x32 surface, so clipping leaves it alone. The positions
    // repeat after 64 entries, so the expected 600 also shows that duplicates are not merged.
    for (int32_t i = 0; i < 600; i++)
        many.insert(many.end(), {i % 64, i % 32, 1, 1});
    // Rectangles are x, y, width, height against 64x32. In the clipping case {-4, 30, 10, 10}
    // spans x -4 to 6 and y 30 to 40, leaving {0, 30, 6, 2}; {60, -2, 10, 4} leaves {60, 0, 4, 2}.
    // In the case where all goes, the boxes start on the far edges, end exactly at x 0, or have a
    // negative width.
    const struct {
        const char *what;
        std::vector<EGLint> rects;
        // This is the count the window system receives, not the one passed in: an empty input
        // gives 1, and input clipped away entirely gives 0.
        int32_t count;
        std::vector<int32_t> expected; // NULL when empty
    } cases[] = {
        {"count 0 is the whole surface", {}, 1, {}},
        {"a rectangle inside stays", {4, 5, 6, 7}, 1, {4, 5, 6, 7}},
        {"clipped at both ends", {-4, 30, 10, 10, 60, -2, 10, 4}, 2, {0, 30, 6, 2, 60, 0, 4, 2}},
        {"all clipped away", {64, 0, 5, 5, 0, 32, 5, 5, -5, 0, 5, 5, 3, 3, -1, 4}, 0, {}},
        {"600 rectangles all arrive", many, 600, many},
    };
    // All cases share one surface, so every round must finish its frame before the next; otherwise
    // back() could still show the previous case's damage.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        cmar_event *frame = Gpu();
        const auto count = static_cast<EGLint>(k.rects.size() / 4);
        ASSERT_EQ(eglSwapBuffersWithDamageKHR(d, s, k.rects.empty() ? nullptr : k.rects.data(), count), EGL_TRUE);
        Finish(s, frame);
        ASSERT_FALSE(fake.presented_rect_counts.empty());
        EXPECT_EQ(fake.presented_rect_counts.back(), k.count);
        EXPECT_EQ(fake.presented_rects.back(), k.expected);
    }
}

TEST_F(EglWindowTest, AThirdFrameWaitsForTheOldestToComplete)
{
    EGLSurface s = Current(0x81);
    cmar_event *frames[3];
    for (uint32_t i = 0; i < 2; i++) {
        frames[i] = Gpu();
        ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE);
    }
    // The third frame's event is set while the main thread still has the context current; the
    // swapper thread then only swaps.
    frames[2] = Gpu();
    // A context can be current on one thread at a time, so it is let go here before the swapper
    // binds it.
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        // The context and surface belong to the main thread: the third swap
        // runs the frame manager on this thread's bindings.
        ASSERT_EQ(eglMakeCurrent(d, s, s, ctx), EGL_TRUE);
        EXPECT_EQ(eglSwapBuffers(d, s), EGL_TRUE);
        done = true;
        // The binding is given back so that the main thread can make the context current again
        // after the join.
        EXPECT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
        eglReleaseThread();
    });
    // Three frames handed over and no unit left: the swap cannot pass the
    // throttle until a frame completes.
    auto pending = [&] {
        // The swapper thread changes the count while this thread polls it, so it is read under the
        // mutex that guards it.
        osup_mutex_lock(&S(s)->frame_mutex);
        int32_t n = S(s)->pending_frames;
        osup_mutex_unlock(&S(s)->frame_mutex);
        return n;
    };
    // The count reaches 3 before the swap blocks, which makes it the sign that the swapper is at
    // the throttle. The check of done ends the loop if the swap goes through without waiting.
    while (pending() < 3 && !done)
        std::this_thread::yield();
    EXPECT_FALSE(done) << "the third swap went past two frames in flight";
    EXPECT_EQ(fake.count("present_buffer"), 0u);
    // One completed frame brings the count from 3 to 2, which is enough to let the swap through;
    // the other two events stay open. If the throttle waited for a different frame, the join below
    // would hang.
    CompleteIfPending(frames[0]);
    swapper.join();
    EXPECT_TRUE(done);
    EXPECT_GE(fake.count("present_buffer"), 1u) << "the oldest frame was shown first";
    ASSERT_EQ(eglMakeCurrent(d, s, s, ctx), EGL_TRUE);
    // frames[0] is complete already, which is why the call that tolerates finished events is used
    // for all three.
    for (cmar_event *e : frames)
        CompleteIfPending(e);
    Finish(s, frames[2]);
    EXPECT_EQ(fake.count("present_buffer"), 3u);
}

TEST_F(EglWindowTest, DamageRegionsNeedTheAgeAndAreSetOncePerFrame)
{
    // The single entry serves all the buffers of this test, as the later age queries expect 3
    // again.
    fake.ages = {3};
    EGLSurface s = Current(0x91);
    EGLint rect[] = {8, 8, 16, 16};
    // The age has not been queried yet either, so EGL_BAD_PARAMETER here shows that the count is
    // checked before the per-frame marks.
    EXPECT_EQ(eglSetDamageRegionKHR(d, s, rect, -1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_PARAMETER);
    EXPECT_EQ(eglSetDamageRegionKHR(d, s, rect, 1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS) << "before the age was queried";
    EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 3);
    // The default framebuffer object stays the same across swaps, so this pointer is good for the
    // mask checks of the later frames too.
    gles_framebuffer *fb = gles_fb_get_default(Gles(), 0);
    ASSERT_EQ(eglSetDamageRegionKHR(d, s, rect, 1), EGL_TRUE) << std::hex << eglGetError();
    EXPECT_NE(fb->damage_mask, nullptr);
    EXPECT_EQ(eglSetDamageRegionKHR(d, s, rect, 1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS) << "twice in one frame";

    // The swap clears both marks and the mask.
    cmar_event *frame = Gpu();
    ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE);
    // The mask goes at the swap itself, before the GPU work completes, so it cannot restrict the
    // drawing of the next frame.
    EXPECT_EQ(fb->damage_mask, nullptr);
    Finish(s, frame);
    EXPECT_EQ(eglSetDamageRegionKHR(d, s, rect, 1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_ACCESS) << "the age is queried per frame";

    // The whole surface drops the mask; a box past the far edge of a
    // turned buffer still sets one.
    EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 3);
    // The age query has just acquired the buffer that gets turned. At 64x32 it spans 32x64 after
    // the turn, so the box starts inside at 20, 50 and runs past both far edges to 120, 150.
    egl_color_buffer_set_rotation(S(s)->surface_buffer, 90);
    EGLint beyond[] = {20, 50, 100, 100};
    ASSERT_EQ(eglSetDamageRegionKHR(d, s, beyond, 1), EGL_TRUE);
    EXPECT_NE(fb->damage_mask, nullptr);
    frame = Gpu();
    ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE);
    Finish(s, frame);
    EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 3);
    EGLint whole[] = {0, 0, 64, 32};
    ASSERT_EQ(eglSetDamageRegionKHR(d, s, whole, 1), EGL_TRUE);
    // With everything to be redrawn there is nothing to mask out, so the call succeeds and still
    // leaves no mask.
    EXPECT_EQ(fb->damage_mask, nullptr);

    // A preserved surface takes no damage region.
    ASSERT_EQ(eglSurfaceAttrib(d, s, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED), EGL_TRUE);
    // A region was already set in this frame, yet the error is EGL_BAD_MATCH and not
    // EGL_BAD_ACCESS: the swap behaviour is checked before the marks.
    EXPECT_EQ(eglSetDamageRegionKHR(d, s, rect, 1), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_MATCH);
}

TEST_F(EglWindowTest, AYuvWindowRendersThroughOneIntermediateBuffer)
{
    // The format must be chosen before the surface is created, since the window takes it from the
    // fake.
    fake.format = egl_cobj_surface_format_create(eglp_fourcc('N', 'V', '1', '2'), 0, 0);
    ASSERT_TRUE(cobj_format_is_yuv(&fake.format));
    EGLSurface s = Current(0xA1);
    // The conversion is a frame GLES writes into its default framebuffer.
    ASSERT_EQ(gles_fb_get_draw_framebuffer(Gles()), gles_fb_get_default(Gles(), 0));
    // The age query acquires the window buffer and with it sets up the intermediate one, so the
    // mode is checked after it.
    EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 0);
    ASSERT_EQ(S(s)->buffer_mode, EGLP_BUFFER_INTERMEDIATE);
    egl_color_buffer *intermediate = S(s)->intermediate_buffer;
    ASSERT_NE(intermediate, nullptr);
    EXPECT_FALSE(gles_surface_format_is_yuv(egl_color_buffer_get_format(intermediate)));
    EXPECT_EQ(egl_color_buffer_get_width(intermediate), 64);
    EXPECT_EQ(egl_color_buffer_get_height(intermediate), 32);
    EXPECT_EQ(S(s)->gles_buffers->secondary_colour, eglp_color_buffer_get_surface(S(s)->surface_buffer))
        << "GLES writes the window buffer from it";

    for (uint32_t i = 0; i < 2; i++) {
        cmar_event *frame = Gpu();
        ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE) << std::hex << eglGetError();
        Finish(s, frame);
        // The application draws in a format that is not YUV, so a YUV buffer here proves that the
        // conversion's target was presented and not the intermediate buffer.
        EXPECT_TRUE(gles_surface_format_is_yuv(egl_color_buffer_get_format(fake.presented.back())))
            << "the window buffer is what is shown";
        EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 0);
        EXPECT_EQ(S(s)->intermediate_buffer, intermediate) << "kept while the size stays";
    }
    cmar_event *frame = Gpu();
    ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE);
    Finish(s, frame);
    // The size changes between frames, after the swap gave its buffer away, so the next acquire is
    // the first to see it.
    fake.width = 32;
    EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 0);
    ASSERT_NE(S(s)->intermediate_buffer, nullptr);
    // The width is what tells the buffers apart; a new one may be allocated at the old one's
    // address, so comparing pointers would prove nothing.
    EXPECT_EQ(egl_color_buffer_get_width(S(s)->intermediate_buffer), 32) << "made anew for the new size";
}

TEST_F(EglWindowTest, ALostWindowFailsTheSwapAndLaterCalls)
{
    // Sync method 1 presents inside the swap, so a failing presentation can be reported by the
    // swap's own return value.
    fake.sync_method = 1;
    fake.present_result = 0;
    EGLSurface s = Current(0xB1);
    // The event is never completed in this test: neither the failed swap nor the wait below may
    // depend on the GPU finishing.
    Gpu();
    EXPECT_EQ(eglSwapBuffers(d, s), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_WINDOW);
    EXPECT_EQ(fake.count("present_buffer"), 1u);
    fences.push_back(fake.presented_fences.back());
    EGLint v = 0;
    EXPECT_EQ(eglQuerySurface(d, s, EGL_WIDTH, &v), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_WINDOW);
    EXPECT_EQ(eglSwapBuffers(d, s), EGL_FALSE);
    EXPECT_EQ(eglGetError(), EGL_BAD_NATIVE_WINDOW);
    EXPECT_EQ(eglp_wait_buffer_displayed(static_cast<egl_display *>(d), s), 0u) << "still returns";
    // The failed frame is counted down again; if it stayed pending it would hold a place in the
    // throttle for good.
    EXPECT_EQ(S(s)->pending_frames, 0);
}

TEST_F(EglWindowTest, EarlyDisplayPresentsBeforeTheGpuWithAFence)
{
    fake.sync_method = 1;
    EGLSurface s = Current(0xC1);
    // Manual completion keeps the device from finishing its atoms. It has to be set before the
    // swap, or the fence could signal before it is looked at.
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_MANUAL, 0), 0u);
    cmar_event *frame = Gpu();
    ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE) << std::hex << eglGetError();
    ASSERT_EQ(fake.count("present_buffer"), 1u) << "shown at the swap";
    // A status above 0 means the event has not completed; 0 is completion.
    EXPECT_GT(cmar_event_get_status(frame), 0) << "before the GPU finished";
    const int fence = fake.presented_fences.back();
    ASSERT_GE(fence, 0);
    fences.push_back(fence);
    pollfd p = {fence, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "unsignalled while the fence atom waits";
    // Going back to immediate completion lets the fence atom finish. The poll below then waits
    // without a timeout and must return while the test's own event is still open.
    ASSERT_EQ(kgate_device_set_completion(0, KGATE_COMPLETION_IMMEDIATE, 0), 0u);
    p.revents = 0;
    EXPECT_EQ(poll(&p, 1, -1), 1);
    Finish(s, frame);
    EXPECT_EQ(fake.count("present_buffer"), 1u) << "not shown again at completion";
}

TEST_F(EglWindowTest, SingleBufferModesAndTheSwapInterval)
{
    EGLSurface s = Window(0xD1, {EGL_RENDER_BUFFER, EGL_SINGLE_BUFFER});
    ASSERT_NE(s, EGL_NO_SURFACE);
    // The query answers with the requested buffer even before the surface is current; the mode in
    // force is kept separately in render_buffer and changes at make-current.
    EXPECT_EQ(Query(s, EGL_RENDER_BUFFER), EGL_SINGLE_BUFFER);
    ASSERT_EQ(eglMakeCurrent(d, s, s, ctx), EGL_TRUE);
    EXPECT_EQ(fake.single_modes, std::vector<int32_t>({1})) << "entered at make-current";
    EXPECT_EQ(S(s)->render_buffer, EGL_SINGLE_BUFFER);
    // No GPU event is set up for this swap, as it makes no frame and acquires no buffer.
    EXPECT_EQ(eglSwapBuffers(d, s), EGL_TRUE) << "nothing to swap while single-buffered";
    EXPECT_EQ(fake.acquired, 0u);
    ASSERT_EQ(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), EGL_TRUE);
    EXPECT_EQ(fake.single_modes, std::vector<int32_t>({1, 0})) << "left when no longer current";
    EXPECT_EQ(S(s)->render_buffer, EGL_BACK_BUFFER);

    // A window asked for the single buffer switches after its next swap.
    S(s)->requested_render_buffer = EGL_BACK_BUFFER;
    ASSERT_EQ(eglMakeCurrent(d, s, s, ctx), EGL_TRUE);
    S(s)->requested_render_buffer = EGL_SINGLE_BUFFER;
    // The switching swap waits until its frame is shown: its GPU work is
    // done already.
    cmar_event *frame = Gpu();
    // Completing the event after the swap would be too late: this swap blocks until its frame is
    // shown, and the same thread would never get to complete it.
    CompleteIfPending(frame);
    ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE) << std::hex << eglGetError();
    EXPECT_EQ(S(s)->render_buffer, EGL_SINGLE_BUFFER);
    EXPECT_EQ(fake.single_modes.back(), 1);
    Finish(s, frame);
    EXPECT_EQ(fake.count("present_buffer"), 1u) << "the switching frame is shown once";

    // Going back: the last single-buffer frame is final.
    S(s)->requested_render_buffer = EGL_BACK_BUFFER;
    // Unlike the switch into single-buffer mode, this swap returns with its GPU work still open,
    // so the event can be completed afterwards.
    frame = Gpu();
    ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE) << std::hex << eglGetError();
    Finish(s, frame);
    EXPECT_EQ(fake.single_finals, std::vector<int32_t>({1}));
    EXPECT_EQ(S(s)->render_buffer, EGL_BACK_BUFFER);
    // The shared buffer is given up with the final frame, so the next frame has to acquire one of
    // its own.
    EXPECT_EQ(S(s)->surface_buffer, nullptr);

    // The interval is clamped to the configuration's range; only a change
    // reaches the window system.
    const struct {
        EGLint asked;
        int32_t stored;
    } intervals[] = {{10, 4}, {4, 4}, {-3, 0}};
    // Asking for 10 stores 4 and tells the window system; asking for 4 changes nothing and makes
    // no call; asking for -3 stores 0 and calls again. Three requests therefore leave two recorded
    // intervals, 4 and 0.
    for (const auto &k : intervals) {
        EXPECT_EQ(eglSwapInterval(d, k.asked), EGL_TRUE);
        EXPECT_EQ(S(s)->swap_interval, k.stored) << k.asked;
    }
    EXPECT_EQ(fake.intervals, std::vector<int32_t>({4, 0}));
}

TEST_F(EglWindowTest, DamageClippingKeepsWhatLiesInside)
{
    cmem_heap *heap = eglp_device_heap(static_cast<egl_display *>(d));
    eglp_damage_list list{};
    // These calls return 1 for success and 0 for refusal, the reverse of the functions here that
    // return 0 on success.
    EXPECT_EQ(eglp_damage_rects_clip(heap, &list, nullptr, -1, 10, 10), 0u);
    const int32_t one[] = {0, 0, 1, 1};
    EXPECT_EQ(eglp_damage_rects_clip(heap, &list, nullptr, 2, 10, 10), 0u);
    // A count of 0 means the whole surface even when an array is passed: the list becomes one
    // entry without rectangles, and there is nothing to free.
    ASSERT_EQ(eglp_damage_rects_clip(heap, &list, one, 0, 10, 10), 1u);
    EXPECT_EQ(list.count, 1);
    EXPECT_EQ(list.rects, nullptr);
    // Huge extents do not overflow on the way to the clip.
    const int32_t huge[] = {0x7FFFFFF0, 0, 0x7FFFFFFF, 5, -5, 2, 0x7FFFFFFF, 3};
    ASSERT_EQ(eglp_damage_rects_clip(heap, &list, huge, 2, 10, 10), 1u);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(std::vector<int32_t>(list.rects, list.rects + 4), std::vector<int32_t>({0, 2, 10, 3}));
    // The clipped rectangles are allocated from the heap passed in, and the caller frees them.
    cmem_heap_free(list.rects);
}

// A fence the window system leaves on a buffer it hands out becomes a
// write of the buffer that the GPU waits for.
TEST_F(EglWindowTest, AReleaseFenceOfTheWindowSystemHoldsTheGpuBack)
{
    int fence = kgate_fence_create();
    ASSERT_GE(fence, 0);
    // The buffer takes over the original descriptor, so the test keeps a duplicate of the same
    // fence to signal it later.
    int signal = dup(fence);
    fake.acquire_fence = fence; // the buffer owns it from here
    EGLSurface s = Current(0xE1);
    EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 0);
    egl_color_buffer *b = S(s)->surface_buffer;
    ASSERT_NE(b, nullptr);
    // The query has acquired the buffer, and by then the fence has moved into its tracker; -1
    // means the buffer holds none that could be waited for or closed a second time.
    EXPECT_EQ(egl_color_buffer_get_fence(b), -1) << "taken over by the tracker";
    uint8_t idle = 1;
    ASSERT_EQ(cdeps_tracker_writes_idle(eglp_color_buffer_get_tracker(b), &idle), 0u);
    EXPECT_EQ(idle, 0) << "the fence is not signalled yet";
    const uint64_t one = 1;
    // Writing an 8-byte 1 signals the fence, and the duplicate reaches the same fence that the
    // tracker waits on.
    ASSERT_EQ(write(signal, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    close(signal);
    EXPECT_EQ(cdeps_tracker_wait_writes(eglp_color_buffer_get_tracker(b)), 0u);
}

// Native fence records over descriptors of the device and over events.
TEST_F(EglWindowTest, NativeFencesWaitForWhatTheyStandFor)
{
    auto *display = static_cast<egl_display *>(d);
    int fence = kgate_fence_create();
    ASSERT_GE(fence, 0);
    int signal = dup(fence);
    eglp_native_fence *record = eglp_native_fence_create_from_fd(display, nullptr, fence);
    ASSERT_NE(record, nullptr);
    // A timeout of 0 only looks at the state, so an unsignalled fence reports expiry at once
    // instead of blocking.
    EXPECT_EQ(eglp_native_fence_client_wait(record, 0, 0), EGL_TIMEOUT_EXPIRED_KHR);
    int a = eglp_native_fence_dup_fd(record), b = eglp_native_fence_dup_fd(record);
    EXPECT_GE(a, 0);
    EXPECT_NE(a, b) << "a new descriptor each time";
    // The duplicates belong to the caller; closing them leaves the record's own descriptor intact,
    // as the wait below still works.
    close(a);
    close(b);
    const uint64_t one = 1;
    ASSERT_EQ(write(signal, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    EXPECT_EQ(eglp_native_fence_client_wait(record, EGL_FOREVER_KHR, 0), EGL_CONDITION_SATISFIED_KHR);
    eglp_native_fence_release(record);

    // A descriptor the device did not make is refused.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[1]);
    EXPECT_EQ(eglp_native_fence_create_from_fd(display, nullptr, pipe_fds[0]), nullptr);

    // An event made from a fence completes once the fence signals; a fence
    // made from an event signals once the event is done.
    cmar_queue *queue = static_cast<egl_context *>(ctx)->export_queue;
    // The event gets its own duplicate, so signal can be closed separately below. The fence was
    // signalled before the event was made, and that must still complete it.
    cmar_event *waits = eglp_event_from_native_fence_fd(display, queue, dup(signal));
    ASSERT_NE(waits, nullptr);
    EXPECT_EQ(cmar_event_wait(waits), 0) << "the fence signalled already";
    cmar_event_release(waits);
    close(signal);

    cmar_event *gate = cmar_user_event_create(display->device_context);
    ASSERT_NE(gate, nullptr);
    // The fence is made while the gate is still open, so the later wait can succeed only through
    // the completion that follows.
    eglp_native_fence *filled = eglp_native_fence_create_from_event(queue, display, gate, nullptr);
    ASSERT_NE(filled, nullptr);
    ASSERT_EQ(cmar_user_event_set_status(gate, 0), 0u);
    EXPECT_EQ(eglp_native_fence_client_wait(filled, EGL_FOREVER_KHR, 0), EGL_CONDITION_SATISFIED_KHR);
    eglp_native_fence_release(filled);
    cmar_event_release(gate);
    // Finishing the queue makes sure that no work put on it by the conversions is left running
    // when the test ends.
    EXPECT_EQ(cmar_queue_finish(queue), 0u);
}

// A preserved swap acquires the next buffer at once and draws the frame
// just shown into it, so the application sees an age of 1.
TEST_F(EglWindowTest, APreservedSwapCarriesTheImageIntoTheNextBuffer)
{
    // The second age differs from 1 on purpose: without the copy, the next frame would report 5.
    fake.ages = {0, 5};
    EGLSurface s = Current(0xF1);
    ASSERT_EQ(gles_fb_get_draw_framebuffer(Gles()), gles_fb_get_default(Gles(), 0));
    ASSERT_EQ(eglSurfaceAttrib(d, s, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED), EGL_TRUE);
    EXPECT_EQ(Query(s, EGL_BUFFER_AGE_KHR), 0);
    // The pointer is saved before the swap, because the surface already holds the next buffer when
    // the swap returns.
    egl_color_buffer *shown = S(s)->surface_buffer;
    cmar_event *frame = Gpu();
    ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE) << std::hex << eglGetError();
    // This is checked before Finish, so the second acquire happened inside the swap and did not
    // wait for the GPU work.
    EXPECT_EQ(fake.acquired, 2u) << "the next buffer at once";
    ASSERT_NE(S(s)->surface_buffer, nullptr);
    EXPECT_NE(S(s)->surface_buffer, shown);
    EXPECT_EQ(S(s)->buffer_age, 1) << "not the window system's 5: its contents were drawn";
    EXPECT_EQ(gles_fb_get_content_state(gles_fb_get_default(Gles(), 0))->written & 0xFu, 0xFu)
        << "the kept image was drawn";
    Finish(s, frame);
    EXPECT_EQ(fake.presented.size(), 1u);
    EXPECT_EQ(fake.presented[0], shown);
}

// A buffer the window system cannot share while the GPU may still use it
// is shown before the swap returns.
TEST_F(EglWindowTest, ANonThreadSafeBufferIsShownBeforeTheSwapReturns)
{
    // The flag is set before the surface acquires anything, so the buffer of the first frame
    // already carries it.
    fake.non_thread_safe = 1;
    EGLSurface s = Current(0x111);
    cmar_event *frame = Gpu();
    // The swap waits for its frame to be shown, which in turn waits for this event; left open, it
    // would block the test's only thread.
    CompleteIfPending(frame);
    ASSERT_EQ(eglSwapBuffers(d, s), EGL_TRUE) << std::hex << eglGetError();
    EXPECT_EQ(fake.count("present_buffer"), 1u) << "the swap waited for the presentation";
    Finish(s, frame);
    EXPECT_EQ(fake.count("present_buffer"), 1u);
}

} // namespace
