// Stand-in of the back end of transform feedback until the draw-time
// back end lands: the record keeps the capture buffers it is given and
// whether it captures; starting and resuming report to the test hook,
// which can fail them.

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_transform_feedback.h"
#include "memory/vexa_cmem.h"

// Imitates the capture life cycle in plain memory, with no pool, capture state or frame calls. It
// defines the same external functions as vexa_gles_xfb_hw.cpp, so a program can link one of the
// two, not both. Create, begin and resume ask the hook first and change nothing when it reports a
// failure.
struct gles_xfb_hw {
    uint64_t addresses[GLES_BUFFER_XFB_BINDINGS];
    uint64_t sizes[GLES_BUFFER_XFB_BINDINGS];
    uint32_t primitive_mode;
    uint8_t capturing;
};

uint32_t gles_xfb_hw_create(gles_context *ctx, gles_xfb_hw **out)
{
    *out = nullptr;
    uint32_t status = gles_standin_call("gles_xfb_hw_create");
    if (status != 0)
        return status;
    auto *hw = static_cast<gles_xfb_hw *>(cmem_heap_alloc(ctx->heap, sizeof(gles_xfb_hw)));
    if (hw == nullptr)
        return 2;
    *hw = gles_xfb_hw{};
    *out = hw;
    return 0;
}

void gles_xfb_hw_destroy(gles_xfb_hw *hw)
{
    cmem_heap_free(hw);
}

void gles_xfb_hw_set_buffer(gles_xfb_hw *hw, uint32_t index, uint64_t address, uint64_t size)
{
    // An index past the last binding is ignored, leaving the stored ranges as they were.
    if (index >= GLES_BUFFER_XFB_BINDINGS)
        return;
    hw->addresses[index] = address;
    hw->sizes[index] = size;
}

uint32_t gles_xfb_hw_begin(gles_context *ctx, gles_xfb_hw *hw, uint32_t primitive_mode)
{
    (void)ctx;
    uint32_t status = gles_standin_call("gles_xfb_hw_begin");
    if (status != 0)
        return status;
    // Kept through pause, resume and end until the next successful begin replaces it.
    hw->primitive_mode = primitive_mode;
    hw->capturing = 1;
    return 0;
}

void gles_xfb_hw_end(gles_context *ctx, gles_xfb_hw *hw)
{
    (void)ctx;
    hw->capturing = 0;
}

void gles_xfb_hw_pause(gles_context *ctx, gles_xfb_hw *hw)
{
    (void)ctx;
    // Same effect as end, since there is no capture state to keep or drop.
    hw->capturing = 0;
}

uint32_t gles_xfb_hw_resume(gles_context *ctx, gles_xfb_hw *hw)
{
    (void)ctx;
    uint32_t status = gles_standin_call("gles_xfb_hw_resume");
    if (status != 0)
        return status;
    hw->capturing = 1;
    return 0;
}

void glesp_xfb_hw_get_buffer(const gles_xfb_hw *hw, uint32_t index, uint64_t *address, uint64_t *size)
{
    // A null record or an index out of range reads as address 0 and size 0.
    bool valid = hw != nullptr && index < GLES_BUFFER_XFB_BINDINGS;
    *address = valid ? hw->addresses[index] : 0;
    *size = valid ? hw->sizes[index] : 0;
}

uint8_t glesp_xfb_hw_is_capturing(const gles_xfb_hw *hw)
{
    return hw != nullptr ? hw->capturing : 0;
}
