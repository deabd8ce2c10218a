// The back end of transform feedback: the record of each object holding
// its capture buffers, the capture state a capture begins with, taken from
// the context's pool, and starting and stopping the capture on the frame.

#include "gles/objects/vexa_gles_xfb_hw.h"

#include <string.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "memory/vexa_cmem_registry.h"

// Keeps one object's capture ranges and, while a capture is on, a counted reference to its capture
// state. Begin copies the ranges into a new state from the context's pool, so a range set later
// takes effect at the next begin. Pause and resume stop and restart that same state on the frame,
// and end gives the reference up. Each state in turn retains its pool, so pool memory lasts until
// the last state is gone, even after the context has dropped its own reference.
struct gles_xfb_hw {
    cmem_heap *heap;
    gles_xfb_capture_state *state; // referenced while a capture is on
    uint64_t addresses[GLES_BUFFER_XFB_BINDINGS];
    uint64_t sizes[GLES_BUFFER_XFB_BINDINGS];
    uint8_t capturing; // begun or resumed, not paused or ended
};

namespace {

// Slot size of the state slab. A gles_xfb_capture_state that grows past 128 bytes stops the build
// at the assert below.
const uint32_t glesp_capture_state_size = 128;
const uint32_t glesp_record_size = 16;
const uint32_t glesp_record_alignment = 4;
const uint64_t glesp_state_flags = CMEM_CHANNEL_FLAGS(24);
const uint64_t glesp_record_flags = CMEM_CHANNEL_FLAGS(24) | 0x80Fu;

static_assert(sizeof(gles_xfb_capture_state) <= glesp_capture_state_size, "capture states fit their records");
// gfx_xfb_state_init takes the ranges without a count, so the array built in begin has to match
// the capture's own buffer count.
static_assert(GLES_BUFFER_XFB_BINDINGS == GFX_XFB_BUFFERS, "every capture binding has a buffer of the capture");

// Runs as the state's release callback once its last reference goes. The pool pointer is read
// first because the state's own slot is freed here, and the pool is released last because that may
// tear down both slabs.
void glesp_state_destroy(gles_xfb_capture_state *state)
{
    gles_transform_feedback_pool *pool = state->pool;
    cmem_gpu_slab_free(&state->record);
    cmem_slab_free(state);
    gles_transform_feedback_pool_release(pool);
}

// Null without a draw framebuffer; the frame hooks are then called with a null stream.
gles_render_stream *glesp_stream(gles_context *ctx)
{
    return ctx->fb.draw != nullptr ? ctx->fb.draw->render_stream : nullptr;
}

// The context's pool, made on the first capture.
uint32_t glesp_pool(gles_context *ctx, gles_transform_feedback_pool **out)
{
    gles_transform_feedback_state *tf = ctx->transform_feedback_state;
    // A failed creation leaves the pointer null, so the next begin tries again.
    if (tf->pool == nullptr) {
        uint32_t status = gles_transform_feedback_pool_create(ctx, &tf->pool);
        if (status != 0)
            return status;
    }
    *out = tf->pool;
    return 0;
}

// Shared by begin and resume. The flag is set after the frame has accepted the state, so a failed
// start does not mark the object as capturing.
uint32_t glesp_start(gles_context *ctx, gles_xfb_hw *hw)
{
    const uint32_t status = gles_frame_xfb_begin(ctx->frame_state, hw->state, glesp_stream(ctx), 1);
    if (status == 0)
        hw->capturing = 1;
    return status;
}

// Leaves hw->state alone: pause needs it for a later resume, and end drops it itself.
void glesp_stop(gles_context *ctx, gles_xfb_hw *hw)
{
    gles_frame_xfb_end(ctx->frame_state, glesp_stream(ctx), 1);
    hw->capturing = 0;
}

} // namespace

uint32_t gles_xfb_capture_state_size()
{
    return glesp_capture_state_size;
}

void gles_xfb_hw_record_layout(uint32_t *size, uint32_t *alignment)
{
    *size = glesp_record_size;
    *alignment = glesp_record_alignment;
}

// Strips, fans and loops are not folded into their base primitive: GL_TRIANGLE_STRIP (5) gives
// GLES_XFB_HW_OTHER, not GLES_XFB_HW_TRIANGLES.
uint32_t gles_xfb_hw_primitive_code(uint32_t primitive_mode)
{
    switch (primitive_mode) {
    case 0: // GL_POINTS
        return GLES_XFB_HW_POINTS;
    case 1: // GL_LINES
        return GLES_XFB_HW_LINES;
    case 4: // GL_TRIANGLES
        return GLES_XFB_HW_TRIANGLES;
    default:
        return GLES_XFB_HW_OTHER;
    }
}

uint32_t gles_transform_feedback_pool_create(gles_context *ctx, gles_transform_feedback_pool **out)
{
    *out = nullptr;
    auto *pool =
        static_cast<gles_transform_feedback_pool *>(cmem_heap_alloc(ctx->heap, sizeof(gles_transform_feedback_pool)));
    if (pool == nullptr)
        return 2;
    memset(static_cast<void *>(pool), 0, sizeof(*pool));
    pool->refcount = 1;
    pool->heap = ctx->heap;
    uint32_t status = cmem_slab_init(&pool->states, ctx->device_context, glesp_capture_state_size, glesp_state_flags);
    if (status != 0) {
        cmem_heap_free(pool);
        return status;
    }
    uint32_t size = 0;
    uint32_t alignment = 0;
    gles_xfb_hw_record_layout(&size, &alignment);
    // Rounds the record size up to a multiple of its alignment: 16 with alignment 4 gives 19 / 4 *
    // 4 = 16, while a size of 18 would give 20.
    const uint64_t rounded = (size + alignment - 1u) / alignment * alignment;
    status = cmem_gpu_slab_init(&pool->records, ctx->device_context, rounded, glesp_record_flags);
    if (status != 0) {
        // The state slab is already up at this point, so it is undone before the pool's memory
        // goes.
        cmem_slab_term(&pool->states);
        cmem_heap_free(pool);
        return status;
    }
    *out = pool;
    return 0;
}

void gles_transform_feedback_pool_retain(gles_transform_feedback_pool *pool)
{
    // Relaxed order is enough, since the caller already holds a reference that keeps the pool
    // alive.
    __atomic_add_fetch(&pool->refcount, 1u, __ATOMIC_RELAXED);
}

void gles_transform_feedback_pool_release(gles_transform_feedback_pool *pool)
{
    // Acquire-release order makes the other holders' writes visible to whichever thread drops the
    // last reference and tears the pool down.
    if (pool == nullptr || __atomic_sub_fetch(&pool->refcount, 1u, __ATOMIC_ACQ_REL) != 0)
        return;
    cmem_gpu_slab_term(&pool->records);
    cmem_slab_term(&pool->states);
    cmem_heap_free(pool);
}

// The record allocation is the one step that can fail and it comes first, so on failure the pool
// has not been retained and the caller has just the state's slot to free.
uint32_t gles_xfb_capture_state_init(gles_xfb_capture_state *state, gles_transform_feedback_pool *pool,
                                     const gfx_buffer_range *buffers, uint32_t primitive_code, uint32_t alignment)
{
    uint32_t status = cmem_gpu_slab_alloc(&pool->records, &state->record);
    if (status != 0)
        return status;
    // The mask rounding needs a power of two. Alignment 4 gives mask 3, which moves 0x1001 up to
    // 0x1004; alignment 0 or 1 gives mask 0 and keeps the address.
    const uint64_t mask = alignment > 1 ? alignment - 1u : 0u;
    gfx_xfb_state_init(&state->hw, (state->record.address + mask) & ~mask, buffers, primitive_code);
    gles_transform_feedback_pool_retain(pool);
    state->pool = pool;
    state->release = glesp_state_destroy;
    state->refcount = 1;
    return 0;
}

void gles_xfb_capture_state_retain(gles_xfb_capture_state *state)
{
    __atomic_add_fetch(&state->refcount, 1u, __ATOMIC_RELAXED);
}

void gles_xfb_capture_state_unref(gles_xfb_capture_state *state)
{
    if (state != nullptr && __atomic_sub_fetch(&state->refcount, 1u, __ATOMIC_ACQ_REL) == 0)
        state->release(state);
}

// Takes void * so that it fits an untyped release callback.
void gles_xfb_capture_state_release(void *state)
{
    gles_xfb_capture_state_unref(static_cast<gles_xfb_capture_state *>(state));
}

uint32_t gles_xfb_hw_create(gles_context *ctx, gles_xfb_hw **out)
{
    *out = nullptr;
    // Asked before anything is allocated, so a failure from the hook leaves nothing to undo and
    // *out null.
    const uint32_t failure = gles_step_hook_call("gles_xfb_hw_create");
    if (failure != 0)
        return failure;
    auto *hw = static_cast<gles_xfb_hw *>(cmem_heap_alloc(ctx->heap, sizeof(gles_xfb_hw)));
    if (hw == nullptr)
        return 2;
    *hw = gles_xfb_hw{};
    hw->heap = ctx->heap;
    *out = hw;
    return 0;
}

void gles_xfb_hw_destroy(gles_xfb_hw *hw)
{
    if (hw == nullptr)
        return;
    // Drops this record's reference alone; a state that another holder retained lives on.
    gles_xfb_capture_state_unref(hw->state);
    cmem_heap_free(hw);
}

void gles_xfb_hw_set_buffer(gles_xfb_hw *hw, uint32_t index, uint64_t address, uint64_t size)
{
    if (index >= GLES_BUFFER_XFB_BINDINGS)
        return;
    hw->addresses[index] = address;
    hw->sizes[index] = size;
}

uint32_t gles_xfb_hw_begin(gles_context *ctx, gles_xfb_hw *hw, uint32_t primitive_mode)
{
    gles_transform_feedback_pool *pool = nullptr;
    uint32_t status = glesp_pool(ctx, &pool);
    if (status != 0)
        return status;
    auto *state = static_cast<gles_xfb_capture_state *>(cmem_slab_alloc(&pool->states));
    if (state == nullptr)
        return 2;
    // The slot is cleared because gles_xfb_capture_state_init expects a zeroed state.
    memset(static_cast<void *>(state), 0, sizeof(*state));
    gfx_buffer_range buffers[GLES_BUFFER_XFB_BINDINGS];
    for (uint32_t i = 0; i < GLES_BUFFER_XFB_BINDINGS; i++)
        buffers[i] = {hw->addresses[i], hw->sizes[i]};
    status = gles_xfb_capture_state_init(state, pool, buffers, gles_xfb_hw_primitive_code(primitive_mode),
                                         glesp_record_alignment);
    if (status != 0) {
        // Freed directly, not through unref: the reference count and release callback are not set
        // yet.
        cmem_slab_free(state);
        return status;
    }
    // A state left from an earlier begin is dropped here, and the new state's first reference
    // passes to the record.
    gles_xfb_capture_state_unref(hw->state);
    hw->state = state;
    status = glesp_start(ctx, hw);
    if (status != 0) {
        // Nothing captures: the object stays inactive.
        hw->state = nullptr;
        // The record's pointer is cleared before this, so it cannot name a freed state.
        gles_xfb_capture_state_unref(state);
    }
    return status;
}

void gles_xfb_hw_end(gles_context *ctx, gles_xfb_hw *hw)
{
    // After a pause the frame is already stopped, so ending a paused capture does not stop it a
    // second time.
    if (hw->capturing != 0)
        glesp_stop(ctx, hw);
    gles_xfb_capture_state *state = hw->state;
    hw->state = nullptr;
    gles_xfb_capture_state_unref(state);
}

// The state stays referenced, so resume goes on with the same GPU record and buffers.
void gles_xfb_hw_pause(gles_context *ctx, gles_xfb_hw *hw)
{
    glesp_stop(ctx, hw);
}

uint32_t gles_xfb_hw_resume(gles_context *ctx, gles_xfb_hw *hw)
{
    // With no state there is nothing to restart, and that counts as success.
    if (hw->state == nullptr)
        return 0;
    return glesp_start(ctx, hw);
}

void glesp_xfb_hw_get_buffer(const gles_xfb_hw *hw, uint32_t index, uint64_t *address, uint64_t *size)
{
    bool valid = hw != nullptr && index < GLES_BUFFER_XFB_BINDINGS;
    *address = valid ? hw->addresses[index] : 0;
    *size = valid ? hw->sizes[index] : 0;
}

uint8_t glesp_xfb_hw_is_capturing(const gles_xfb_hw *hw)
{
    return hw != nullptr ? hw->capturing : 0;
}

// The pointer is borrowed: a caller that keeps it beyond the record's reference has to retain it.
gles_xfb_capture_state *glesp_xfb_hw_get_state(const gles_xfb_hw *hw)
{
    return hw != nullptr ? hw->state : nullptr;
}
