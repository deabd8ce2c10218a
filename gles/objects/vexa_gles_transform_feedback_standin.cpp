// Stand-in of the transform feedback objects until they land: each OpenGL
// ES 2.0-3.2 context has its default object only, never active unless a
// test makes it so, which holds the four indexed buffer bindings and the
// capture's primitive mode that draws are checked against.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_draw.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_vertex_messages.h"
#include "memory/vexa_cmem.h"

// Keeps one default transform feedback object per context, holding the indexed capture-buffer
// bindings and the state that draws are checked against. Init allocates it and stores it in
// ctx->transform_feedback, and the other functions reach it through that pointer, treating a
// missing object as empty and inactive. Each binding owns a reference to its buffer, taken when
// the binding is set and dropped when it is replaced, unbound or torn down. Active state and
// primitive mode change only through the two glesp_ setters, and the draw-mode check reads the
// mode they leave.
struct gles_transform_feedback {
    gles_buffer_binding bindings[GLES_BUFFER_XFB_BINDINGS];
    uint8_t active;
    uint8_t paused;
    uint32_t primitive_mode; // of the capture: GL_POINTS, GL_LINES or GL_TRIANGLES
};

namespace {

// Gives NULL both for a context without an object and for an index past the last binding, so
// callers need one test for the two cases.
gles_buffer_binding *glesp_xfb_binding(gles_context *ctx, uint32_t index)
{
    gles_transform_feedback *xfb = ctx->transform_feedback;
    return xfb != nullptr && index < GLES_BUFFER_XFB_BINDINGS ? &xfb->bindings[index] : nullptr;
}

} // namespace

uint32_t gles_transform_feedback_context_init(gles_context *ctx)
{
    uint32_t status = gles_standin_call("gles_transform_feedback_context_init");
    if (status != 0)
        return status;
    // The context's pointer is set only after the allocation succeeds. The value-initialized
    // object starts inactive with empty bindings, and its zero primitive mode equals GL_POINTS.
    auto *xfb = static_cast<gles_transform_feedback *>(cmem_heap_alloc(ctx->heap, sizeof(gles_transform_feedback)));
    if (xfb == nullptr)
        return 2;
    *xfb = gles_transform_feedback{};
    ctx->transform_feedback = xfb;
    return 0;
}

void gles_transform_feedback_context_term(gles_context *ctx)
{
    gles_standin_call("gles_transform_feedback_context_term");
    if (ctx->transform_feedback == nullptr)
        return;
    // A NULL buffer matches every held binding, so all references are dropped while the object
    // that records them still exists.
    gles_transform_feedback_unbind_buffer(ctx, nullptr);
    cmem_heap_free(ctx->transform_feedback);
    ctx->transform_feedback = nullptr;
}

void gles_transform_feedback_set_binding(gles_context *ctx, uint32_t index, gles_buffer *buffer, uint64_t offset,
                                         uint64_t size, uint8_t whole)
{
    gles_buffer_binding *binding = glesp_xfb_binding(ctx, index);
    if (binding == nullptr)
        return;
    // The new buffer is retained before the old one is released, so binding the same buffer again
    // cannot drop its last reference in between.
    if (buffer != nullptr)
        gles_buffer_retain(buffer);
    gles_buffer *old = binding->buffer;
    *binding = {buffer, offset, size, whole};
    gles_buffer_release(ctx, old);
}

// The pointer is borrowed: no reference is added, so it is good only as long as the binding or
// another owner holds the buffer.
gles_buffer *gles_transform_feedback_get_binding_buffer(gles_context *ctx, uint32_t index)
{
    gles_buffer_binding *binding = glesp_xfb_binding(ctx, index);
    return binding != nullptr ? binding->buffer : nullptr;
}

uint64_t gles_transform_feedback_get_binding_offset(gles_context *ctx, uint32_t index)
{
    gles_buffer_binding *binding = glesp_xfb_binding(ctx, index);
    return binding != nullptr ? binding->offset : 0;
}

uint64_t gles_transform_feedback_get_binding_size(gles_context *ctx, uint32_t index)
{
    gles_buffer_binding *binding = glesp_xfb_binding(ctx, index);
    return binding != nullptr ? binding->size : 0;
}

uint8_t gles_transform_feedback_get_binding_whole(gles_context *ctx, uint32_t index)
{
    gles_buffer_binding *binding = glesp_xfb_binding(ctx, index);
    return binding != nullptr ? binding->whole : 0;
}

// Clears each binding that holds the buffer, or each occupied one when the buffer is NULL. A
// buffer bound at two indices is released twice, once for each reference taken in
// gles_transform_feedback_set_binding.
void gles_transform_feedback_unbind_buffer(gles_context *ctx, gles_buffer *buffer)
{
    for (uint32_t i = 0; i < GLES_BUFFER_XFB_BINDINGS; ++i) {
        gles_buffer_binding *binding = glesp_xfb_binding(ctx, i);
        if (binding == nullptr || binding->buffer == nullptr || (buffer != nullptr && binding->buffer != buffer))
            continue;
        // The binding is emptied before the release, so it no longer points at the buffer if this
        // was the last reference.
        gles_buffer *held = binding->buffer;
        *binding = {nullptr, 0, 0, 0};
        gles_buffer_release(ctx, held);
    }
}

void gles_transform_feedback_buffer_changed(gles_context *ctx, gles_buffer *buffer)
{
    // Whole-buffer bindings read the buffer's size when asked; nothing is
    // captured yet whose state would follow it.
    (void)ctx;
    (void)buffer;
}

uint8_t gles_transform_feedback_is_active(gles_context *ctx)
{
    return ctx->transform_feedback != nullptr ? ctx->transform_feedback->active : 0;
}

uint8_t gles_transform_feedback_is_paused(gles_context *ctx)
{
    return ctx->transform_feedback != nullptr ? ctx->transform_feedback->paused : 0;
}

void glesp_transform_feedback_set_active(gles_context *ctx, uint8_t active)
{
    if (ctx->transform_feedback != nullptr)
        ctx->transform_feedback->active = active;
}

void glesp_transform_feedback_set_primitive_mode(gles_context *ctx, uint32_t mode)
{
    if (ctx->transform_feedback != nullptr)
        ctx->transform_feedback->primitive_mode = mode;
}

// Compares the draw's mode with the capture's and reports an invalid operation on a mismatch. A
// GL_TRIANGLES capture accepts GL_TRIANGLE_STRIP but refuses GL_LINES. Active and paused are not
// consulted here, so deciding when the check applies is up to the caller.
bool gles_transform_feedback_check_draw_mode(gles_context *ctx, uint32_t mode)
{
    const uint32_t capture = ctx->transform_feedback != nullptr ? ctx->transform_feedback->primitive_mode : GL_POINTS;
    bool fits;
    if (capture == GL_LINES)
        fits = mode == GL_LINES || mode == GL_LINE_LOOP || mode == GL_LINE_STRIP;
    else if (capture == GL_TRIANGLES)
        fits = mode == GL_TRIANGLES || mode == GL_TRIANGLE_STRIP || mode == GL_TRIANGLE_FAN;
    else
        fits = capture == GL_POINTS && mode == GL_POINTS;
    if (!fits)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_XFB_DRAW_MODE);
    return fits;
}

void gles_transform_feedback_add_written_buffers(gles_context *ctx, gles_draw_call_state *draw)
{
    // Nothing is captured yet: no instance to add to the draw's writes.
    (void)ctx;
    (void)draw;
}
