// Framebuffer frames over the render stream: the load and store operations
// each render pass is opened with, what is submitted and when, the
// suspension of the default framebuffer's frame, the render pass cache and
// the render-target states' pool.

#include <vector>

#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "tests/gles/framebuffer/vexa_gles_render_stream_fixture.h"

namespace {

// Opens frames on framebuffers built by the fixture, sets the content masks a draw, clear or
// invalidate would set, and compares what reaches the recorded passes. Most tests share one path:
// a framebuffer is bound, its frame opens a batch on the stream, the masks in the content state
// gather the work, and a flush turns them into load and store operations and empties them. What a
// pass leaves behind is kept on the surface, so the order of frames on one framebuffer matters.
// Counters such as the frame counter, description builds and pool use show effects that no pass
// shows.
TEST_F(GlesRenderStreamTest, EachAttachmentIsLoadedAndStoredAsItsFrameNeeds)
{
    const struct {
        const char *name;
        // The lambdas below capture nothing, so they convert to this plain function pointer and
        // get the content state as their argument.
        void (*work)(gles_fb_content_state *);
        uint32_t load;
        uint8_t store;
    } rows[] = {
        {"clear then draw",
         [](gles_fb_content_state *c) {
             // The clear has to be marked before the write. It then covers whatever the surface
             // held, so the pass opens with a clear and not a load, while the later draw still
             // asks for a store.
             gles_fb_content_state_mark_cleared(c, kColour0, kColour0);
             gles_fb_content_state_mark_written(c, kColour0, kColour0);
         },
         GFX_LOAD_CLEAR, ATTACHMENT_STORE_OP_WRITE},
        {"draw only", [](gles_fb_content_state *c) { gles_fb_content_state_mark_written(c, kColour0, kColour0); },
         GFX_LOAD_LOAD, ATTACHMENT_STORE_OP_WRITE},
        {"invalidate before any write", [](gles_fb_content_state *c) { gles_fb_content_state_discard(c, kColour0); },
         GFX_LOAD_DONT_CARE, ATTACHMENT_STORE_OP_DISCARD},
        {"invalidate after drawing",
         [](gles_fb_content_state *c) {
             // The draw came first and may have blended with the old contents, so the load stays.
             // The discard after it only drops the result: load is LOAD, store is DISCARD.
             gles_fb_content_state_mark_written(c, kColour0, kColour0);
             gles_fb_content_state_discard(c, kColour0);
         },
         GFX_LOAD_LOAD, ATTACHMENT_STORE_OP_DISCARD},
        {"untouched", [](gles_fb_content_state *) {}, GFX_LOAD_DONT_CARE, ATTACHMENT_STORE_OP_PRESERVE},
    };
    gles_framebuffer *fb = colour_fb();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row reads passes_[0], so the passes of the row before must be gone.
        passes_.clear();
        // Each case starts from defined contents, whatever the last left.
        cobj_write_info defined = {2, 0xF, 0xF, 0, {}};
        // Without this the row that draws and then invalidates would follow a row that discarded
        // the same surface. A surface with undefined contents is opened with DONT_CARE, and that
        // row expects LOAD.
        cobj_instance_mark_written(fb->lists[0].entries[0].tmpl->current, &defined, nullptr, nullptr);
        frame(fb, [&] { row.work(content()); });
        ASSERT_EQ(passes_.size(), 1u);
        const Pass &pass = passes_[0];
        ASSERT_GE(pass.colour_count, 1u);
        EXPECT_EQ(pass.colour[0].load[0], row.load);
        EXPECT_EQ(pass.colour[0].store[0], row.store);
        // Nothing is attached for depth, so its record keeps state 0; an attached depth surface
        // gives 1, as the combined depth-stencil test checks.
        EXPECT_EQ(pass.depth.state, 0u);
        EXPECT_EQ(pass.colour_count, 1u) << "a frame without pixel local storage leaves its record out";
        // The three masks are ORed so that one comparison with 0 proves each of them empty.
        EXPECT_EQ(content()->written | content()->must_store | content()->clear_on_load, 0u)
            << "the next frame starts afresh";
    }
}

// The steps build on each other through one surface: a flush without a batch, a frame that only
// clears, a frame that draws on the cleared surface, and a frame that draws on the drawn one.
TEST_F(GlesRenderStreamTest, AFrameWithoutWorkSubmitsNothingAndAClearOnlyFrameIsRestoredByAClear)
{
    gles_framebuffer *fb = colour_fb();
    // No batch: flushing only forgets the masks.
    gles_fb_content_state_discard(content(), kColour0);
    // The discard above set a mask without opening a frame, so there is no batch to submit. The
    // flush still returns 0 and must empty the mask, or the discard would leak into the next
    // frame.
    ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
    EXPECT_TRUE(passes_.empty());
    EXPECT_EQ(content()->discarded, 0u);
    EXPECT_EQ(gles_fb_flush(fb, 0, 0), 0u) << "nothing when not asked to flush";

    // A frame that only clears leaves its colour as the surface's constant.
    const uint32_t colour[4] = {0x3f800000, 0, 0x3f000000, 0x3f800000};
    // Only the clear is marked, no write. The pass still has to be submitted, and since nothing
    // was drawn over it the surface is known to hold a single colour afterwards.
    frame(fb, [&] {
        gles_fb_content_state_mark_cleared(content(), kColour0, kColour0);
        memcpy(fs_->stream.load_clear.colour[0], colour, sizeof(colour));
        memcpy(fs_->stream.last_clear.colour[0], colour, sizeof(colour));
    });
    ASSERT_EQ(passes_.size(), 1u);
    EXPECT_EQ(passes_[0].colour[0].load[0], GFX_LOAD_CLEAR);
    EXPECT_EQ(cobj_instance_constants_match(fb->lists[0].entries[0].instance, 0xF, colour), 1u);

    // The next frame draws without clearing: it starts with that clear.
    memset(&fs_->stream.load_clear, 0, sizeof(fs_->stream.load_clear));
    // load_clear was zeroed just before, so the colour this pass carries cannot be a leftover
    // there. It has to be put back from the constant kept on the surface.
    frame(fb, [&] { gles_fb_content_state_mark_written(content(), kColour0, kColour0); });
    ASSERT_EQ(passes_.size(), 2u);
    EXPECT_EQ(passes_[1].colour[0].load[0], GFX_LOAD_CLEAR) << "not a load";
    EXPECT_EQ(memcmp(passes_[1].clear.colour[0], colour, sizeof(colour)), 0);
    EXPECT_EQ(passes_[1].colour[0].store[0], ATTACHMENT_STORE_OP_WRITE);

    // Drawn over, the surface holds no constant any more: a load again.
    frame(fb, [&] { gles_fb_content_state_mark_written(content(), kColour0, kColour0); });
    // The previous frame wrote to the surface, which ended its constant. Restoring by a clear now
    // would lose that drawing.
    EXPECT_EQ(passes_[2].colour[0].load[0], GFX_LOAD_LOAD);
}

// While a frame is open the context allocates its transient GPU memory from
// the frame's render batch, and from nothing once the batch has left the
// stream, whichever way it left.
TEST_F(GlesRenderStreamTest, TheContextAllocatesFromTheOpenFramesBatchOnly)
{
    const struct {
        const char *name;
        void (*close)(gles_framebuffer *fb);
    } ways[] = {
        {"submitted", [](gles_framebuffer *fb) { EXPECT_EQ(gles_fb_flush(fb, 1, 0), 0u); }},
        {"abandoned", [](gles_framebuffer *fb) { gles_fb_abandon_frame(fb); }},
    };
    gles_framebuffer *fb = colour_fb();
    // Between frames the context has no allocator for transient memory. The same null is expected
    // again at the end of each round.
    EXPECT_EQ(ctx_->fb.transient, nullptr);
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        // A frame can be opened with no work in it, and opening it is what puts the batch on the
        // stream. In the second round this also shows that a new frame opens after a submitted
        // one.
        ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
        gles_cmd_batch *batch = fs_->stream.batch;
        ASSERT_NE(batch, nullptr);
        // The pointer must be the batch's own allocator, not a copy, so that what is allocated
        // lives as long as the batch that uses it.
        EXPECT_EQ(ctx_->fb.transient, &batch->linear);
        gles_fb_content_state_mark_written(content(), kColour0, kColour0);
        way.close(fb);
        EXPECT_EQ(fs_->stream.batch, nullptr);
        EXPECT_EQ(ctx_->fb.transient, nullptr);
    }
}

TEST_F(GlesRenderStreamTest, SurfacesOfUndefinedContentsAreNotLoaded)
{
    // This framebuffer's surface starts with no defined contents. A draw alone would otherwise
    // mean LOAD, so the row "draw only" of the first test is the counterpart to this case.
    gles_framebuffer *fb = colour_fb(0, 0);
    frame(fb, [&] { gles_fb_content_state_mark_written(content(), kColour0, kColour0); });
    ASSERT_EQ(passes_.size(), 1u);
    EXPECT_EQ(passes_[0].colour[0].load[0], GFX_LOAD_DONT_CARE);
    EXPECT_EQ(passes_[0].colour[0].store[0], ATTACHMENT_STORE_OP_WRITE);
}

// Depth and stencil share one surface, so a pass that writes depth also stores stencil. The
// stencil load therefore follows what the surface holds, not what is attached.
TEST_F(GlesRenderStreamTest, ACombinedDepthStencilSurfaceIsStoredWhole)
{
    const struct {
        const char *name;
        bool stencil_attached;
        // With 0x3 both channels are defined and stencil is loaded. With 0x1 only depth is, so
        // stencil gets DONT_CARE although it is stored with the depth.
        uint8_t defined; // channel 0 depth, channel 1 stencil
        uint32_t stencil_load;
    } rows[] = {
        {"both attached, stencil defined", true, 0x3, GFX_LOAD_LOAD},
        {"depth attached alone, stencil defined", false, 0x3, GFX_LOAD_LOAD},
        {"depth attached alone, stencil undefined", false, 0x1, GFX_LOAD_DONT_CARE},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        passes_.clear();
        gles_framebuffer *fb = named(8, 8);
        cobj_template *ds = surface(kDepthStencil, 8, 8, row.defined);
        ASSERT_NE(ds, nullptr);
        cdeps_tracker *t = tracker();
        set_list(fb, GLES_FB_KIND_DEPTH, 0, ds, t);
        if (row.stencil_attached)
            set_list(fb, GLES_FB_KIND_STENCIL, 0, ds, t);
        // Only depth is marked. Everything expected of stencil below thus follows from the shared
        // surface and not from work on stencil.
        frame(fb, [&] { gles_fb_content_state_mark_written(content(), GLES_FB_MASK_DEPTH, GLES_FB_MASK_DEPTH); });
        ASSERT_EQ(passes_.size(), 1u);
        const gfx_attachment_record &depth = passes_[0].depth;
        ASSERT_EQ(depth.state, 1u);
        EXPECT_EQ(depth.load[0], GFX_LOAD_LOAD);
        EXPECT_EQ(depth.store[0], ATTACHMENT_STORE_OP_WRITE);
        EXPECT_EQ(depth.store[1], ATTACHMENT_STORE_OP_WRITE) << "the untouched stencil is stored with it";
        EXPECT_EQ(depth.load[1], row.stencil_load);
    }
}

TEST_F(GlesRenderStreamTest, APendingClearOfTheDefaultFramebufferSurvivesAnotherBinding)
{
    gles_framebuffer *fallback = bind_default();
    // Opens the default framebuffer's frame for writing and raises default_has_rendering, which
    // stays up until the flush at the end.
    ASSERT_TRUE(gles_fb_prepare_for_write(ctx_, 1, 1));
    EXPECT_EQ(ctx_->fb.default_has_rendering, 1u);
    const uint32_t colour[4] = {1, 2, 3, 4};
    gles_fb_content_state_mark_cleared(content(), kColour0, kColour0);
    // The mask and both copies of the clear colour are set by hand, as no clear call is made here.
    memcpy(fs_->stream.load_clear.colour[0], colour, sizeof(colour));
    memcpy(fs_->stream.last_clear.colour[0], colour, sizeof(colour));
    fallback->saved_clear_values = 1;

    // Creating a colour framebuffer also binds it for drawing, and that switch is what suspends
    // the frame. The stream is then empty for the new framebuffer, while the pending masks wait in
    // saved_content of the old one.
    gles_framebuffer *other = colour_fb();
    EXPECT_TRUE(passes_.empty()) << "suspended, not submitted";
    EXPECT_EQ(fs_->stream.batch, nullptr);
    EXPECT_EQ(content()->clear_on_load, 0u);
    ASSERT_NE(fallback->saved_content, nullptr);
    memset(&fs_->stream.load_clear, 0, sizeof(fs_->stream.load_clear));
    (void)other;

    // Binding it again moves the saved masks back to the stream, so saved_content must be null
    // afterwards. load_clear was zeroed in between, so the colour compared below has to come back
    // with them.
    gles_fb_set_binding(ctx_, 0, fallback);
    EXPECT_EQ(fallback->saved_content, nullptr);
    EXPECT_EQ(content()->clear_on_load, kColour0);
    EXPECT_NE(gles_fb_get_render_batch(fallback), nullptr) << "a pending clear opens the frame again";
    EXPECT_TRUE(passes_.empty());
    ASSERT_EQ(gles_fb_flush(fallback, 1, 0), 0u);
    ASSERT_EQ(passes_.size(), 1u);
    EXPECT_EQ(passes_[0].colour[0].load[0], GFX_LOAD_CLEAR);
    EXPECT_EQ(memcmp(passes_[0].clear.colour[0], colour, sizeof(colour)), 0);
    EXPECT_EQ(ctx_->fb.default_has_rendering, 0u);
}

TEST_F(GlesRenderStreamTest, AFramebufferBoundOnlyForReadingIsFlushedOnlyWhenAsked)
{
    gles_framebuffer *reader = colour_fb();
    gles_framebuffer *writer = colour_fb();
    // The second argument picks the binding: 1 sets the one for reading and leaves the writer
    // bound for drawing, 0 sets the one for drawing.
    gles_fb_set_binding(ctx_, 1, reader);
    ASSERT_EQ(ctx_->fb.draw, writer);
    uint32_t frames = ctx_->fb.frame_counter;
    // There is no work to submit, so the frame counter tells whether a flush took place. From N it
    // stays at N here, goes to N + 1 when the last argument is 1, stays there for the call with
    // all zeros, and ends at N + 2.
    ASSERT_EQ(gles_fb_flush(reader, 1, 0), 0u);
    EXPECT_EQ(ctx_->fb.frame_counter, frames);
    ASSERT_EQ(gles_fb_flush(reader, 1, 1), 0u);
    EXPECT_EQ(ctx_->fb.frame_counter, frames + 1);
    EXPECT_EQ(gles_fb_flush_ext(reader, 0, 0, 0), 0u);
    EXPECT_EQ(ctx_->fb.frame_counter, frames + 1);
    EXPECT_EQ(gles_fb_flush_ext(reader, 1, 0, 0), 0u);
    EXPECT_EQ(ctx_->fb.frame_counter, frames + 2);
}

TEST_F(GlesRenderStreamTest, RecordedDrawsAreSubmittedWhileTheFramebufferAwaitsRevalidation)
{
    gles_framebuffer *fb = colour_fb();
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    gles_fb_content_state_mark_written(content(), kColour0, kColour0);
    // Another context respecified an attached texture.
    fb->needs_validation = 1;
    // The flag alone would stop a flush, but the open batch holds draws made while the framebuffer
    // was valid, and dropping them would lose rendering.
    ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
    EXPECT_EQ(passes_.size(), 1u) << "the draws reach the GPU";
    EXPECT_EQ(fs_->stream.batch, nullptr);
    // Without recorded work the byte still stops the flush.
    uint32_t frames = ctx_->fb.frame_counter;
    ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
    EXPECT_EQ(ctx_->fb.frame_counter, frames);
    // The last argument makes the flush run although the second is 0 and the framebuffer still
    // awaits validation.
    EXPECT_EQ(gles_fb_flush_ext(fb, 0, 0, 1), 0u) << "unless forced";
    EXPECT_EQ(ctx_->fb.frame_counter, frames + 1);
}

TEST_F(GlesRenderStreamTest, CommonConfigurationsCompileTheirRenderPassOnce)
{
    gles_framebuffer *single = colour_fb();
    // A baseline, as the scratch description may have been built before; the checks below count
    // from it.
    uint32_t scratch = fs_->scratch_pass.builds;
    for (int i = 0; i < 100; i++)
        frame(single, [&] { gles_fb_content_state_mark_written(content(), kColour0, kColour0); });
    ASSERT_EQ(passes_.size(), 100u);
    EXPECT_EQ(fs_->rp_cache.count, 1u);
    // The same pointer for the first and the hundredth frame shows that the cached description is
    // handed out again, not an equal copy.
    EXPECT_EQ(passes_[99].desc, passes_[0].desc);
    EXPECT_EQ(passes_[0].desc->builds, 1u) << "one compilation for the hundred frames";
    EXPECT_EQ(fs_->scratch_pass.builds, scratch);
    // Another key compiles another description.
    frame(single, [&] { gles_fb_content_state_discard(content(), kColour0); });
    EXPECT_EQ(fs_->rp_cache.count, 2u);

    passes_.clear();
    // Multisampled passes bypass the cache. Each of the ten frames rebuilds the one scratch
    // description, so its count rises by 10 and the cache keeps its 2 entries.
    gles_framebuffer *multisampled = colour_fb(4);
    for (int i = 0; i < 10; i++)
        frame(multisampled, [&] { gles_fb_content_state_mark_written(content(), kColour0, kColour0); });
    ASSERT_EQ(passes_.size(), 10u);
    EXPECT_EQ(passes_[0].desc, &fs_->scratch_pass);
    EXPECT_EQ(fs_->scratch_pass.builds, scratch + 10) << "compiled at every submission";
    EXPECT_EQ(fs_->rp_cache.count, 2u);
}

TEST_F(GlesRenderStreamTest, RenderTargetStatesAreRecycledOnceNoBatchHoldsThem)
{
    gles_fb_target_state_pool *pool = &fs_->target_pool;
    EXPECT_EQ(pool->count, 16u) << "made at set-up";
    // States may already be in use after set-up, so later counts are given relative to this one.
    uint32_t held = gles_fb_target_state_pool_in_use(pool);
    gles_framebuffer *fb = colour_fb();
    ASSERT_EQ(gles_fb_build_target_state(fb), 0u);
    EXPECT_EQ(gles_fb_target_state_pool_in_use(pool), held + 1);
    gles_fb_target_state *first = fb->target;
    // Opening the frame makes the batch hold the current state too. That second holder keeps the
    // state out of the pool when the framebuffer takes another.
    ASSERT_TRUE(gles_fb_ensure_frame(ctx_, fb));
    // The open batch keeps the state the framebuffer lets go.
    ASSERT_EQ(gles_fb_build_target_state(fb), 0u);
    EXPECT_NE(fb->target, first);
    // One state is held by the batch and one by the framebuffer, hence two above the baseline.
    EXPECT_EQ(gles_fb_target_state_pool_in_use(pool), held + 2);
    gles_fb_content_state_mark_written(content(), kColour0, kColour0);
    ASSERT_EQ(gles_fb_flush(fb, 1, 0), 0u);
    ASSERT_EQ(gles_frame_finish(ctx_), 0u);
    // The batch is given back on the back-end thread once the queue is
    // past it; the pool's count follows. Taking every render batch waits
    // until each is back.
    gles_cmd_batch_pool *batches = &fs_->pool;
    // The batches are all taken before the first is returned. Giving each back at once would let
    // the same free batch be taken again, without waiting for the one still in flight.
    std::vector<gles_cmd_batch *> back;
    for (uint32_t i = 0; i < batches->rows[GLES_CMD_BATCH_RENDER].count; i++)
        back.push_back(gles_cmd_batch_pool_acquire(batches, GLES_CMD_BATCH_RENDER));
    for (gles_cmd_batch *batch : back)
        gles_cmd_batch_pool_give_back(batches, GLES_CMD_BATCH_RENDER, batch->index);
    EXPECT_EQ(gles_fb_target_state_pool_in_use(pool), held + 1);

    // More states than the pool made grow it.
    std::vector<gles_fb_target_state *> taken;
    // 17 gets are more than the 16 states made at set-up, whatever is free. With held at 0, 1 + 17
    // = 18 states are in use: the count becomes 18 and the capacity goes from 16 to 32.
    for (uint32_t i = 0; i < 17; i++) {
        gles_fb_target_state *state = nullptr;
        ASSERT_EQ(gles_fb_target_state_pool_get(pool, &state), 0u);
        taken.push_back(state);
    }
    EXPECT_EQ(pool->count, gles_fb_target_state_pool_in_use(pool)) << "one more state for each get past them";
    EXPECT_EQ(pool->capacity, 32u) << "the list grows in steps of 16";
    for (gles_fb_target_state *state : taken)
        gles_fb_target_state_release(state);
    EXPECT_EQ(gles_fb_target_state_pool_in_use(pool), held + 1);
}

TEST_F(GlesRenderStreamTest, SurfaceListsRefuseLayersTheSurfaceLacks)
{
    gles_framebuffer *fb = named(8, 8);
    cobj_template *flat = surface(kRgba8, 8, 8);
    cdeps_tracker *t = tracker();
    set_list(fb, GLES_FB_KIND_COLOUR, 0, flat, t, 2);
    // Layer 2 is asked of a surface with a single layer, so building fails with 3 and no state is
    // left on the framebuffer. With three layers, numbered 0 to 2, the same request succeeds
    // below.
    EXPECT_EQ(gles_fb_build_target_state(fb), 3u);
    EXPECT_EQ(fb->target, nullptr);
    set_list(fb, GLES_FB_KIND_COLOUR, 0, surface(kRgba8, 8, 8, 0xF, 3), t, 2);
    EXPECT_EQ(gles_fb_build_target_state(fb), 0u);
    // A successful build takes up the change, so the flag is down. This is the baseline for
    // setting the same list again.
    EXPECT_EQ(fb->attachments_changed, 0u);
    // The same surfaces again change nothing but the resolve byte.
    void *surfaces[1] = {fb->lists[0].entries[0].tmpl};
    void *views[1] = {t};
    const uint32_t layer = 2;
    // The last argument is the implicit resolve. It reaches the list although the surfaces, views
    // and layer are the ones already set, and it does not count as a changed attachment.
    ASSERT_EQ(gles_fb_surface_list_set(fb, GLES_FB_KIND_COLOUR, 0, surfaces, views, &layer, 1, 1), 0u);
    EXPECT_EQ(fb->attachments_changed, 0u);
    EXPECT_EQ(fb->lists[0].implicit_resolve, 1u);
}

} // namespace
