// The GLES side of EGL surfaces: surface records, presentation flushes,
// discards, damage masks, the frame's binding tables and deferred releases.

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "deps/vexa_cdeps.h"
#include "device/vexa_cctx.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_device.h"
#include "gles/api/vexa_gles_namespace.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/api/vexa_gles_surface.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "surfaces/vexa_cobj.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"
#include "tests/gles/objects/vexa_gles_blit_capture.h"
#include "tests/gles/vexa_gles_fixture.h"
#include "tests/support/vexa_kgate_fixture.h"

namespace {

// Tests how the context's default framebuffers follow the surfaces bound to them, and how a
// frame's work is flushed, discarded, damaged and released. Each test builds a device and a
// context, usually binds a colour surface through bind_default, calls one entry point and reads
// the result straight from the framebuffer, the frame state or the render batch. The recorder's
// hook, shared by the whole process, lets a test make a named step fail. Reference counts and a
// destruction counter show who holds an object at each point. Objects must go in a fixed order:
// surfaces unbound, then context, surface record, templates and device.
class GlesSurfaceTest : public KgateTest {
  protected:
    // A failed ASSERT here returns at once and skips the test body, but TearDown still runs. That
    // is why the members start as null and TearDown checks each of them.
    void SetUp() override
    {
        KgateTest::SetUp();
        add_device(0);
        GlesStepRecorder::get().install();
        device_ = cctx_device_context_create(3);
        ASSERT_NE(device_, nullptr);
        ctx_ = gles_context_create(device_, nullptr, 3, 0, 0, 0, 0, 0, 0);
        ASSERT_NE(ctx_, nullptr);
        fs_ = ctx_->frame_state;
    }

    // Undoes SetUp in reverse. Tests that destroy the context themselves must set ctx_ to null, or
    // it would be destroyed twice here.
    void TearDown() override
    {
        // The record is unbound while both it and the context still exist; it is destroyed only
        // after the context is gone.
        if (ctx_ != nullptr && buffers_ != nullptr)
            (void)gles_context_unbind_egl_surfaces(ctx_);
        if (ctx_ != nullptr)
            gles_context_destroy(ctx_);
        if (buffers_ != nullptr)
            gles_surface_buffers_destroy(device_, buffers_);
        // These are the references image() got at creation. They go after the context and the
        // surface record, which may hold references of their own, and before the device the
        // templates were created on.
        for (cobj_image_surface_template *t : templates_)
            cobj_template_release(&t->base);
        if (device_ != nullptr)
            cctx_release(device_);
        gles_step_hook_set(nullptr);
        KgateTest::TearDown();
    }

    // Returns a borrowed pointer: the creation reference stays in templates_ until TearDown, so
    // callers must not release it. The check is an EXPECT because ASSERT needs a function that
    // returns void.
    cobj_template *image(uint32_t width, uint32_t height, uint32_t samples = 1)
    {
        cobj_format format = cobj_gpu_format_make_format(26, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
        cobj_image_surface_template *t =
            cobj_image_surface_create(device_, 0xF, width, height, samples, format, COBJ_USAGE_TEXEL);
        EXPECT_NE(t, nullptr);
        templates_.push_back(t);
        return &t->base;
    }

    // The default framebuffers on a colour surface of that size, bound.
    void bind_default(uint32_t width, uint32_t height)
    {
        // One record serves all calls in a test. Binding again, as the loops below do, replaces
        // its slots instead of making a second record that TearDown would not know of.
        if (buffers_ == nullptr)
            buffers_ = gles_surface_buffers_create(device_);
        // An ASSERT that fails in this helper leaves only the helper; the calling test carries on
        // with whatever was bound before.
        ASSERT_NE(buffers_, nullptr);
        eglp_surface_buffers_desc desc = {};
        // Only the colour slot is filled. The zeroed descriptor leaves the other slots without a
        // surface, so these framebuffers have colour alone.
        desc.slots[GLES_SURFACE_SLOT_COLOUR] = {1, image(width, height), nullptr, 0, 0, nullptr, nullptr, nullptr};
        ASSERT_EQ(gles_surface_buffers_set(buffers_, &desc), 0u);
        ASSERT_EQ(gles_context_bind_egl_surfaces(ctx_, buffers_, nullptr, 0, buffers_, nullptr, 0), 0u);
        gles_framebuffer *fb = gles_fb_get_default(ctx_, 0);
        // Being the default is not enough: the framebuffer must also be the bound one, since the
        // default-framebuffer discards leave the stream alone while another is bound.
        gles_fb_set_binding(ctx_, 0, fb);
    }

    // The damage mask's bytes, row by row.
    std::vector<uint8_t> mask_bytes()
    {
        // Needs an existing damage mask, as the pointer is followed unchecked. The result is a
        // copy of the whole allocation, which may be longer than the rows in use.
        gles_framebuffer *fb = gles_fb_get_default(ctx_, 0);
        auto *instance = reinterpret_cast<cobj_buffer_instance *>(fb->damage_mask->base.current);
        auto *bytes = static_cast<const uint8_t *>(cmem_gpu_mem_cpu(instance->memory));
        return std::vector<uint8_t>(bytes, bytes + instance->memory.size);
    }

    static uint8_t *cmem_gpu_mem_cpu(const cobj_memory_range &range)
    {
        cobjp_gpu_mem memory = cobjp_gpu_mem_of(&range);
        cobj_mapping mapping = {};
        EXPECT_EQ(cobj_map_memory_range(&mapping, &memory, 0, range.size), 0u);
        auto *cpu = static_cast<uint8_t *>(mapping.map.cpu);
        // GPU memory is host memory here: the bytes stay where they are.
        cobj_unmap_memory(&mapping);
        return cpu;
    }

    cctx_device_context *device_ = nullptr;
    gles_context *ctx_ = nullptr;
    gles_frame_state *fs_ = nullptr;
    // Owns one reference to each template that image() made.
    std::vector<cobj_image_surface_template *> templates_;
    // Null until the first bind_default. Tests that make their own record keep it in a local and
    // must unbind and destroy it themselves.
    gles_surface_buffers *buffers_ = nullptr;
};

// The expected word holds the address in 16-byte units from bit 12 up, and below it the number of
// 16-byte units, rounded up, minus one. Address 0x12340 with size 17 gives 0x1234 << 12 and two
// units, so 0x1234001. Size 70000 is 4375 units; the count is held at 0xFFF, where plain masking
// of 4374 would leave 0x116.
TEST_F(GlesSurfaceTest, UniformBufferDescriptorsCountSixteenByteUnits)
{
    // Differs from the address passed in, so the size 0 row can tell the two apart: it expects
    // 0x700000, not 0x1234000.
    fs_->default_buffer_address = 0x7000;
    const uint64_t address = 0x12340;
    const struct {
        uint64_t size;
        uint64_t word;
    } rows[] = {
        {17, ((address >> 4) << 12) | 1},
        {16, (address >> 4) << 12},
        {65536, ((address >> 4) << 12) | 0xFFF},
        // Past 64 KiB the count stays in its 12 bits.
        {70000, ((address >> 4) << 12) | 0xFFF},
        // Size 0 is the device's default buffer.
        {0, (0x7000ull >> 4) << 12},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.size);
        fs_->dirty_mask = 0;
        // All ones matches none of the expected words, so every row is a real change and has to
        // raise the dirty bit.
        fs_->uniform_buffers[5] = ~0ull;
        gles_frame_set_uniform_buffer_descriptor(ctx_, 5, address, row.size);
        EXPECT_EQ(fs_->uniform_buffers[5], row.word);
        EXPECT_EQ(fs_->dirty_mask, GLES_FRAME_DIRTY_UNIFORM_BUFFERS);
    }
    // Draws write their bindings every time: an unchanged record is not a
    // change the tables must follow.
    fs_->dirty_mask = 0;
    // The last row of the loop also had size 0, so this produces the word already stored.
    gles_frame_set_uniform_buffer_descriptor(ctx_, 5, address, 0);
    EXPECT_EQ(fs_->dirty_mask, 0u);
    fs_->dirty_mask = 0;
    gles_frame_set_storage_buffer_binding(ctx_, 69, 0x8000, 96);
    EXPECT_EQ(fs_->storage_buffers[69].address, 0x8000u);
    EXPECT_EQ(fs_->storage_buffers[69].size, 96u);
    gles_frame_set_atomic_counter_binding(ctx_, 7, 0x9000);
    EXPECT_EQ(fs_->atomic_buffers[7], 0x9000u);
    // The mask was not cleared between the storage and the atomic call, so both bits must have
    // gathered in it.
    EXPECT_EQ(fs_->dirty_mask, GLES_FRAME_DIRTY_STORAGE_BUFFERS | GLES_FRAME_DIRTY_ATOMIC_BUFFERS);
    fs_->dirty_mask = 0;
    gles_frame_set_storage_buffer_binding(ctx_, 69, 0x8000, 96);
    gles_frame_set_atomic_counter_binding(ctx_, 7, 0x9000);
    EXPECT_EQ(fs_->dirty_mask, 0u);
    gles_frame_set_storage_buffer_binding(ctx_, 69, 0x8000, 112);
    EXPECT_EQ(fs_->dirty_mask, GLES_FRAME_DIRTY_STORAGE_BUFFERS) << "a new size is a new record";
    // Indexes past the tables change nothing.
    fs_->dirty_mask = 0;
    // Each index equals its table's length, the first one out of range, which catches a check that
    // is off by one.
    gles_frame_set_uniform_buffer_descriptor(ctx_, GLES_FRAME_UNIFORM_BUFFERS, address, 16);
    gles_frame_set_storage_buffer_binding(ctx_, GLES_FRAME_STORAGE_BUFFERS, 1, 1);
    gles_frame_set_atomic_counter_binding(ctx_, GLES_FRAME_ATOMIC_BUFFERS, 1);
    EXPECT_EQ(fs_->dirty_mask, 0u);
}

// The mask has one bit per 32 by 32 pixel tile, lowest bit leftmost, in rows of 64 bytes. For the
// box 90,90 to 5000,5000 on a 100 by 100 surface, clipping leaves pixels 90 to 99, which are tiles
// 2 and 3 both ways: bits 0x0C at offsets 128 and 192. For 40,33 to 999,40 the tiles are 1 to 31
// of row 1, so byte 64 lacks only its lowest bit and the next three are full.
TEST_F(GlesSurfaceTest, DamageBoxesSetTheTilesTheyCoverInsideTheSurface)
{
    struct Box {
        int32_t x0, y0, x1, y1;
    };
    const struct {
        const char *what;
        uint32_t width, height;
        std::vector<Box> boxes;
        std::vector<std::pair<uint32_t, uint8_t>> set; // byte offset, value
    } cases[] = {
        {"two tiles of row 0", 100, 100, {{0, 0, 40, 31}}, {{0, 0x03}}},
        {"a box past the surface is clipped", 100, 100, {{90, 90, 5000, 5000}}, {{2 * 64, 0x0C}, {3 * 64, 0x0C}}},
        {"a box outside or empty marks nothing",
         100,
         100,
         {{200, 0, 300, 10}, {10, 10, 5, 20}, {-50, -50, -1, -1}},
         {}},
        {"whole bytes between the row's ends",
         1000,
         40,
         {{40, 33, 999, 40}},
         {{64, 0xFE}, {65, 0xFF}, {66, 0xFF}, {67, 0xFF}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        bind_default(c.width, c.height);
        std::vector<int32_t> flat;
        // Four integers per box, in the order x0, y0, x1, y1. The count passed below is that of
        // boxes, not of integers.
        for (const Box &b : c.boxes)
            flat.insert(flat.end(), {b.x0, b.y0, b.x1, b.y1});
        ASSERT_EQ(gles_default_framebuffer_set_damage_region(ctx_, static_cast<uint32_t>(c.boxes.size()), flat.data()),
                  0u);
        gles_framebuffer *fb = gles_fb_get_default(ctx_, 0);
        ASSERT_NE(fb->damage_mask, nullptr);
        EXPECT_EQ(fb->damage_row_pitch, 64u);
        std::vector<uint8_t> bytes = mask_bytes();
        std::vector<uint8_t> expected(bytes.size(), 0);
        // The height is rounded up to whole tiles: 100 pixels need 4 rows, 40 pixels need 2.
        // Without this check the offsets written into the expected bytes could fall outside them.
        ASSERT_GE(bytes.size(), 64u * ((c.height + 31) / 32));
        for (const auto &s : c.set)
            expected[s.first] = s.second;
        // Comparing the whole buffer also catches bits left from the previous case, for example
        // the 0x03 of the first one, which has the same surface size as the second.
        EXPECT_EQ(bytes, expected);
    }
    // Count 0 keeps the mask; clearing drops it.
    gles_framebuffer *fb = gles_fb_get_default(ctx_, 0);
    // The framebuffer still has the mask of the last case, so an unchanged pointer shows that the
    // call neither dropped nor replaced it.
    cobj_buffer_template *kept = fb->damage_mask;
    EXPECT_EQ(gles_default_framebuffer_set_damage_region(ctx_, 0, nullptr), 0u);
    EXPECT_EQ(fb->damage_mask, kept);
    EXPECT_EQ(gles_default_framebuffer_clear_damage_region(ctx_), 0u);
    EXPECT_EQ(fb->damage_mask, nullptr);
}

// Both events come back with a reference the caller must release, which the test does after each
// successful flush. The last argument is the discard flag.
TEST_F(GlesSurfaceTest, FlushForPresentSubmitsTheDefaultFrame)
{
    bind_default(64, 64);
    // Nothing rendered since the surfaces were set: both events still come.
    cmar_event *fence = nullptr;
    cmar_event *completion = nullptr;
    ASSERT_EQ(gles_context_flush_for_present(ctx_, &fence, &completion, 1), 0u);
    EXPECT_EQ(fence, ctx_->user_event);
    ASSERT_NE(completion, nullptr);
    // Status 0 means complete; with no work pending there is nothing to wait for.
    EXPECT_EQ(cmar_event_get_status(completion), 0);
    cmar_event_release(fence);
    cmar_event_release(completion);

    // A frame marked written is submitted, and with the discard flag its
    // contents are discarded afterwards.
    ASSERT_EQ(gles_context_mark_default_frame_written(ctx_), 0u);
    gles_framebuffer *fb = gles_fb_get_default(ctx_, 0);
    ASSERT_NE(gles_fb_get_render_batch(fb), nullptr);
    cmar_event *frame = gles_fb_get_render_batch(fb)->event;
    // Submitting takes the batch away from the framebuffer, so the event needs a reference of its
    // own to be looked at afterwards.
    cmar_event_retain(frame);
    EXPECT_EQ(gles_fb_get_content_state(fb)->written & 0xFu, 0xFu);
    EXPECT_EQ(gles_fb_get_content_state(fb)->resolve_on_store, 0xFu);
    ASSERT_EQ(gles_context_flush_for_present(ctx_, &fence, &completion, 1), 0u);
    EXPECT_EQ(gles_fb_get_render_batch(fb), nullptr) << "submitted";
    EXPECT_NE(fence, nullptr);
    EXPECT_NE(completion, nullptr);
    // Bits 0 to 24 are all set: a flush with the flag discards the whole content, not just the
    // four colour bits marked as written above.
    EXPECT_EQ(gles_fb_get_content_state(fb)->discarded, 0x1FFFFFFu);
    // Waits for the queue; the frame's event can only be expected to be complete after this.
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
    EXPECT_EQ(cmar_event_get_status(frame), 0) << "complete once the queue is past the frame";
    cmar_event_release(frame);
    cmar_event_release(fence);
    cmar_event_release(completion);

    // A failed submission clears both outputs.
    ASSERT_EQ(gles_context_mark_default_frame_written(ctx_), 0u);
    GlesStepRecorder::get().failing.insert("gles_fb_submit_frame");
    EXPECT_NE(gles_context_flush_for_present(ctx_, &fence, &completion, 0), 0u);
    // Both variables still held the released events of the previous flush, so null proves that the
    // failing call wrote to them.
    EXPECT_EQ(fence, nullptr);
    EXPECT_EQ(completion, nullptr);
}

// The selector picks which content bits are discarded. Selector 3 is the union of 0 and 1,
// 0xFF0000 | 0x1000000 = 0x1FF0000, and 4 picks nothing at all.
TEST_F(GlesSurfaceTest, DiscardsTakeTheirSelectorsMaskOnTheBoundDefaultFramebuffer)
{
    const struct {
        uint32_t selector;
        uint32_t mask;
    } rows[] = {{0, 0xFF0000}, {1, 0x1000000}, {2, 0xF}, {3, 0x1FF0000}, {4, 0}};
    // Taken before the first bind and used after every one: the default framebuffer object stays
    // the same while its surfaces are replaced.
    gles_framebuffer *fb = gles_fb_get_default(ctx_, 0);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.selector);
        bind_default(8, 8);
        // Starts each row without discards, so that the mask read below comes from this selector
        // alone.
        gles_fb_content_state_reset(gles_fb_get_content_state(fb));
        gles_default_framebuffer_discard(ctx_, row.selector);
        EXPECT_EQ(gles_fb_get_content_state(fb)->discarded, row.mask);
        // Another framebuffer bound: the stream, which records for that
        // one, is left alone.
        gles_framebuffer other = {};
        ctx_->fb.draw = &other;
        gles_fb_content_state_reset(&fs_->stream.content);
        gles_default_framebuffer_discard(ctx_, row.selector);
        EXPECT_EQ(fs_->stream.content.discarded, 0u);
        // Must be put back before the local framebuffer goes out of scope, or the context would
        // keep a pointer to a dead stack object.
        ctx_->fb.draw = fb;
    }

    // After a present with nothing drawn the next frame loads the old colour.
    bind_default(8, 8);
    // These fields are set by hand in place of a real frame. 0x55 is just a value easy to
    // recognise when it is copied into colour_load.
    fb->has_render_target = 1;
    fb->colour_attachment_state = 0x55;
    gles_fb_content_state_reset(gles_fb_get_content_state(fb));
    gles_default_framebuffer_discard_color_after_present(ctx_);
    EXPECT_EQ(fb->colour_load, 0x55u);
    EXPECT_EQ(gles_fb_get_content_state(fb)->discarded, 0xFu);
    fb->colour_load = 0;
    // With the colour written, the old contents are not needed, so colour_load has to stay at the
    // 0 set just above.
    gles_fb_content_state_mark_written(gles_fb_get_content_state(fb), 0xF, 0);
    gles_default_framebuffer_discard_color_after_present(ctx_);
    EXPECT_EQ(fb->colour_load, 0u);
}

// With a multisample surface in the colour slot, rendering goes to that surface and the
// single-sample one is kept as resolve_colour with a reference. Clearing the slot's flag reverses
// this.
TEST_F(GlesSurfaceTest, SurfaceBuffersKeepTheSingleSampleColourAsResolveTarget)
{
    gles_surface_buffers *buffers = gles_surface_buffers_create(device_);
    ASSERT_NE(buffers, nullptr);
    // Starts at 1 so that the zeros expected from an empty record must really have been written.
    uint32_t width = 1;
    uint32_t height = 1;
    gles_surface_buffers_get_color_size(buffers, &width, &height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);

    cobj_template *colour = image(40, 30);
    cobj_template *multisample = image(40, 30, 4);
    cobj_template *depth = image(40, 30);
    eglp_surface_buffers_desc desc = {};
    desc.slots[GLES_SURFACE_SLOT_COLOUR] = {1, colour, nullptr, 0, 1, multisample, nullptr, nullptr};
    desc.slots[GLES_SURFACE_SLOT_DEPTH] = {1, depth, nullptr, 0, 0, nullptr, nullptr, nullptr};
    desc.single_buffer = 1;
    // The count with the fixture's own reference in it; the record has to add exactly one while it
    // is set and give it back by the end.
    uint32_t before = colour->refcount;
    ASSERT_EQ(gles_surface_buffers_set(buffers, &desc), 0u);
    EXPECT_EQ(buffers->surfaces[GLES_SURFACE_SLOT_COLOUR], multisample);
    EXPECT_EQ(buffers->kinds[GLES_SURFACE_SLOT_COLOUR], GLES_SURFACE_KIND_MULTISAMPLE);
    EXPECT_EQ(buffers->resolve_colour, colour);
    EXPECT_EQ(colour->refcount, before + 1);
    EXPECT_EQ(buffers->surfaces[GLES_SURFACE_SLOT_DEPTH], depth);
    EXPECT_EQ(buffers->kinds[GLES_SURFACE_SLOT_DEPTH], GLES_SURFACE_KIND_SINGLE);
    EXPECT_EQ(buffers->surfaces[GLES_SURFACE_SLOT_STENCIL], nullptr);
    EXPECT_EQ(buffers->single_buffer, 1u);
    gles_surface_buffers_get_color_size(buffers, &width, &height);
    EXPECT_EQ(width, 40u);
    EXPECT_EQ(height, 30u);

    // Bound to the context, the record makes the default framebuffers.
    ASSERT_EQ(gles_context_bind_egl_surfaces(ctx_, buffers, nullptr, 0, buffers, nullptr, 0), 0u);
    gles_framebuffer *fb = gles_fb_get_default(ctx_, 0);
    EXPECT_EQ(fb->width, 40u);
    EXPECT_EQ(fb->attachment_mask, GLES_FB_HAS_DEPTH | GLES_FB_COLOUR0);
    // The framebuffer draws into the multisample surface; the size of 40 by 30 is the same for
    // both, so only this tells them apart.
    EXPECT_EQ(fb->colour_instance, multisample->current);
    // This record is a local that TearDown does not know of, so it has to be unbound here, before
    // it is changed and destroyed.
    ASSERT_EQ(gles_context_unbind_egl_surfaces(ctx_), 0u);
    EXPECT_EQ(fb->surfaces, nullptr);
    EXPECT_EQ(fb->width, 0u);

    // A single-sample colour slot drops the resolve target.
    desc.slots[GLES_SURFACE_SLOT_COLOUR].multisample = 0;
    // The descriptor still names the multisample template; the cleared flag alone decides that the
    // single-sample one is used.
    ASSERT_EQ(gles_surface_buffers_set(buffers, &desc), 0u);
    EXPECT_EQ(buffers->surfaces[GLES_SURFACE_SLOT_COLOUR], colour);
    EXPECT_EQ(buffers->resolve_colour, nullptr);
    gles_surface_buffers_destroy(device_, buffers);
    EXPECT_EQ(colour->refcount, before);
}

struct Counted {
    // Must stay the first member: destroy_counted casts the header's address back to the whole
    // object.
    gles_object_instance header;
    // Points at the test's counter, which has to outlive the object, even one released only when
    // the context is destroyed.
    int *destroyed;
};

// Destroy callback of the header. It counts and then frees, which pairs with the new in counted(),
// so the counter rises once per object.
void destroy_counted(gles_object_instance *instance)
{
    auto *c = reinterpret_cast<Counted *>(instance);
    ++*c->destroyed;
    delete c;
}

// The object starts with a single reference, which gles_frame_defer_release takes over; the tests
// never release it themselves.
gles_object_instance *counted(int *destroyed)
{
    auto *c = new Counted();
    c->header.destroy = destroy_counted;
    c->header.refcount = 1;
    c->destroyed = destroyed;
    return &c->header;
}

// The counter runs on through the test: 1 after the idle release, 3 after the frame's batch, 4
// after the compute batch and 5 after the context is destroyed.
TEST_F(GlesSurfaceTest, DeferredObjectsWaitForTheFramesWork)
{
    int destroyed = 0;
    gles_frame_defer_release(ctx_, counted(&destroyed));
    EXPECT_EQ(fs_->deferred.count, 1u);
    // Idle with no batch: released.
    gles_frame_release_deferred_if_idle(ctx_);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(fs_->deferred.count, 0u);

    // An open frame keeps them; handing over gives them to its batch.
    bind_default(8, 8);
    ASSERT_TRUE(gles_fb_begin_frame(ctx_, gles_fb_get_default(ctx_, 0)));
    gles_frame_defer_release(ctx_, counted(&destroyed));
    gles_frame_defer_release(ctx_, counted(&destroyed));
    // Does nothing while a batch is open, as commands already recorded in it may still use the
    // objects.
    gles_frame_release_deferred_if_idle(ctx_);
    EXPECT_EQ(destroyed, 1);
    gles_cmd_batch *batch = gles_fb_get_render_batch(gles_fb_get_default(ctx_, 0));
    // The batch may hold resources of its own from opening the frame, so the two handed over are
    // counted on top of these.
    uint32_t held = batch->resources.count;
    EXPECT_EQ(gles_frame_hand_over_deferred(ctx_), 2u);
    EXPECT_EQ(fs_->deferred.count, 0u);
    EXPECT_EQ(batch->resources.count, held + 2);
    cmar_event *event = batch->event;
    cmar_event_retain(event);
    ASSERT_EQ(gles_fb_submit_frame(gles_fb_get_default(ctx_, 0)), 0u);
    // Submitting alone is not enough: the batch keeps its resources until its work is finished.
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
    EXPECT_EQ(destroyed, 3) << "the batch lets go once its work is done";

    // With nothing open a compute batch carries them through the queue; the
    // back-end thread releases it once the queue is past it.
    gles_frame_defer_release(ctx_, counted(&destroyed));
    EXPECT_EQ(gles_frame_hand_over_deferred(ctx_), 1u);
    // The compute batch made for the hand-over has been submitted too, not left open on the frame
    // state.
    EXPECT_EQ(fs_->compute_batch, nullptr);
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
    EXPECT_EQ(destroyed, 4);
    cmar_event_release(event);

    // Still deferred when the context goes: released with it.
    gles_frame_defer_release(ctx_, counted(&destroyed));
    gles_context_destroy(ctx_);
    // Keeps TearDown from unbinding or destroying the context a second time.
    ctx_ = nullptr;
    EXPECT_EQ(destroyed, 5);
}

TEST_F(GlesSurfaceTest, TheDeviceContextAndBackendAreHandedOut)
{
    cctx_device_context *device = gles_context_retain_device_context(ctx_);
    EXPECT_EQ(device, device_);
    // The getter returned a new reference, separate from the one in device_, which TearDown still
    // releases.
    cctx_release(device);
    // The context's frame state submits through the back end: it goes first.
    gles_context_destroy(ctx_);
    ctx_ = nullptr;
    gles_device_state *state = gles_device_get_state(device_);
    ASSERT_NE(state->backend, nullptr);
    gles_device_destroy_backend_context(device_);
    EXPECT_EQ(state->backend, nullptr);
    // This call returns 1 for success, unlike the calls in this suite that return 0 for it.
    EXPECT_EQ(gles_device_create_backend_context(device_), 1u);
    EXPECT_NE(state->backend, nullptr);
    // The callback reports error 3 only when it is given flags 79. A result of 0 therefore shows
    // both that this value is passed and that an error of the callback makes the creation fail.
    EXPECT_EQ(glesp_device_create_backend_context_with(device_, [](gfx_backend_context *, const gfx_host_allocator *,
                                                                   cctx_device_context *, uint32_t flags,
                                                                   uint8_t) { return flags == 79 ? 3u : 0u; }),
              0u);
}

} // namespace

namespace {

// Follows the source's reference count and the tracker through a skipped draw, a successful one
// and two that fail. Success leaves the frame open, with the source held by the batch until its
// work is done.
TEST_F(GlesSurfaceTest, APreservedImageIsDrawnAndKeptByTheFrame)
{
    bind_default(16, 16);
    cobj_template *kept = image(16, 16);
    // Comes with a reference, given back on the last line of the test.
    cobj_instance *source = cobj_template_get_instance(kept);
    cdeps_tracker tracker;
    cdeps_tracker_init(&tracker, device_);
    const int32_t rect[4] = {0, 0, 16, 16};
    // The corners run down the left side first: (0,0), (0,16), (16,0), (16,16). The source
    // expected below runs along the rows, so the middle two must change places.
    const float corners[8] = {0, 0, 0, 16, 16, 0, 16, 16};
    // Has to exist before the first draw, since it collects the rectangles that the draws record.
    GlesImageRectCapture drawn;

    // The frame's own colour instance is not drawn onto itself.
    gles_framebuffer *fb = gles_fb_get_default(ctx_, 0);
    fb->colour_instance = source;
    // Any nonzero value would do: the skipped draw must still clear these flags.
    fb->cached_content_flags = 5;
    ASSERT_EQ(gles_context_draw_surface_image(ctx_, source, &tracker, rect, corners), 0u);
    EXPECT_EQ(gles_fb_get_render_batch(fb), nullptr);
    EXPECT_EQ(fb->cached_content_flags, 0u);

    // With no colour instance the source no longer counts as the frame's own, so the same call now
    // draws.
    fb->colour_instance = nullptr;
    uint32_t refs = source->refcount;
    ASSERT_EQ(gles_context_draw_surface_image(ctx_, source, &tracker, rect, corners), 0u);
    gles_cmd_batch *batch = gles_fb_get_render_batch(fb);
    ASSERT_NE(batch, nullptr) << "the default frame stays open for the new buffer";
    ASSERT_EQ(drawn.rects.size(), 1u) << "drawn into the frame's pass";
    const GlesImageRectSeen &rect_seen = drawn.rects[0];
    EXPECT_EQ(rect_seen.width, 16u);
    EXPECT_TRUE(rect_seen.has_texture) << "the rectangle samples a texture descriptor of the source";
    EXPECT_EQ(rect_seen.params.filter, GFX_RECT_FILTER_NEAREST);
    EXPECT_EQ(rect_seen.params.flags, GFX_RECT_FLAG_EXACT) << "an exact, untransformed copy";
    // The rectangle 0,0 to 16,16 becomes 0,0 to 15,15 as destination, while the source corners
    // keep 16.
    const float box[4] = {0, 0, 15, 15};
    EXPECT_EQ(memcmp(rect_seen.params.dest, box, sizeof box), 0) << "the far edges are exclusive";
    ASSERT_EQ(rect_seen.params.has_source, 1u);
    const float sampled[8] = {0, 0, 16, 0, 0, 16, 16, 16};
    EXPECT_EQ(memcmp(rect_seen.params.source, sampled, sizeof sampled), 0);
    EXPECT_EQ(gles_fb_get_content_state(fb)->written & 0xFu, 0xFu);
    EXPECT_EQ(source->refcount, refs + 1) << "the batch holds the source";
    // The draw enters the batch's event in the caller's tracker, so that later users of the image
    // can find the pending read.
    EXPECT_TRUE(gles_tracker_has_any_dependency_on(&tracker, batch->event));

    // The batch lets the source go once its work is done.
    cmar_event *event = batch->event;
    cmar_event_retain(event);
    ASSERT_EQ(gles_fb_submit_frame(fb), 0u);
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
    EXPECT_EQ(source->refcount, refs);
    cmar_event_release(event);

    // A failing draw is reported.
    GlesStepRecorder::get().failing.insert("gfx_cmd_draw_image_rect");
    // The step's own error code comes back unchanged.
    EXPECT_EQ(gles_context_draw_surface_image(ctx_, source, &tracker, rect, corners), 3u);
    GlesStepRecorder::get().failing.clear();

    // A source the batch cannot keep (its tracker takes no more reads) is
    // not drawn: no command of the batch reads memory it does not hold.
    ASSERT_EQ(gles_fb_submit_frame(fb), 0u);
    EXPECT_EQ(gles_frame_finish(ctx_), 0u);
    const uint16_t reads = tracker.own_reads;
    // The largest value of the 16-bit counter leaves no room for another read. The true count is
    // put back right after the call, before the tracker is used or torn down again.
    tracker.own_reads = 0xFFFF;
    EXPECT_EQ(gles_context_draw_surface_image(ctx_, source, &tracker, rect, corners), 2u);
    tracker.own_reads = reads;
    batch = gles_fb_get_render_batch(fb);
    ASSERT_NE(batch, nullptr) << "the new frame stays open";
    EXPECT_EQ(drawn.rects.size(), 1u) << "neither failure drew";
    cdeps_tracker_term(&tracker);
    cobj_instance_release(source);
}

// The modifiers of a format are the modes of its compressible variant, so format 33 must list
// those of 26, and 1, which has no variant, an empty list.
TEST_F(GlesSurfaceTest, FormatModifiersListTheCompressibleVariantsModes)
{
    auto modes_of = [](uint16_t id) {
        uint32_t words[32];
        // The count goes in as the capacity of 32 words and comes out as the number of modes
        // written.
        cobj_qfbc_mode_list list = {32, words};
        cobj_gpu_format_list_qfbc_modes(id, &list);
        return std::vector<uint32_t>(words, words + list.count);
    };
    const struct {
        const char *what;
        uint16_t id;
        uint16_t variant; // 0: none
        bool yuv;
    } rows[] = {{"RGB variant", 33, 26, false}, {"YUV variant", 237, 239, true}, {"no variant", 1, 0, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        cobj_format format = cobj_gpu_format_make_format(row.id, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
        ASSERT_EQ(cobj_format_is_yuv(&format) != 0, row.yuv);
        std::vector<uint32_t> expected = row.variant != 0 ? modes_of(row.variant) : std::vector<uint32_t>();
        uint32_t count = 0;
        // Without an array the call only reports how many modifiers there are.
        ASSERT_EQ(gles_device_get_format_modifiers(device_, format, nullptr, &count), 0u);
        EXPECT_EQ(count, expected.size());
        // Two entries more than needed, filled with a marker, so that a write past the reported
        // count shows up.
        std::vector<uint32_t> all(expected.size() + 2, 0xDEAD);
        count = static_cast<uint32_t>(all.size());
        ASSERT_EQ(gles_device_get_format_modifiers(device_, format, all.data(), &count), 0u);
        ASSERT_EQ(count, expected.size());
        EXPECT_EQ(std::vector<uint32_t>(all.begin(), all.begin() + count), expected);
        EXPECT_EQ(all[count], 0xDEADu);
        // Cutting the list short can only be seen when it has at least two entries.
        if (expected.size() > 1) {
            // A smaller array takes the first ones.
            count = 1;
            ASSERT_EQ(gles_device_get_format_modifiers(device_, format, all.data(), &count), 0u);
            EXPECT_EQ(count, 1u);
        }
    }
}

} // namespace
