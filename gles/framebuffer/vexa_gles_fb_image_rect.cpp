// The textured rectangle that blits by draw and the surfaces' preserve path
// draw into the open pass of a framebuffer's render stream.

#include <math.h>
#include <string.h>

#include "gfx/blit/vexa_blit_rect.h"
#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_instance_view.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gles/api/vexa_gles_step_hook.h"
#include "gles/framebuffer/vexa_gles_cmd_batch.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "surfaces/vexa_cobj.h"

namespace {

// The view the rectangle's texture descriptor points into, kept by the
// batch until its work is done.
struct glesp_rect_view {
    // Fixed address matters here: the draw is handed a pointer to side.view, so the struct lives
    // on the heap and not on the caller's stack.
    gfx_instance_view side;
    // Copied from the batch so that the release function, which receives nothing but the object
    // pointer, can free the memory.
    gfx_host_allocator allocator;
};

void glesp_rect_view_release(void *object)
{
    // Handed to the batch as an untyped callback, and also called directly when setup fails part
    // way.
    auto *kept = static_cast<glesp_rect_view *>(object);
    gfx_image_view_release(&kept->side.view);
    // The allocator sits inside the block being freed, so a copy on the stack is used for the
    // free.
    const gfx_host_allocator allocator = kept->allocator;
    gfx_host_free(&allocator, kept);
}

int32_t glesp_floor(float v)
{
    // float(INT32_MAX) rounds up to 2147483648, so the >= test catches every float too large for
    // the cast; converting such a value would be undefined.
    return v <= float(INT32_MIN) ? INT32_MIN : v >= float(INT32_MAX) ? INT32_MAX : int32_t(floorf(v));
}

int32_t glesp_ceil(float v)
{
    return v <= float(INT32_MIN) ? INT32_MIN : v >= float(INT32_MAX) ? INT32_MAX : int32_t(ceilf(v));
}

} // namespace

void gles_fb_image_rect_corners(const int32_t source[4], const float destination[8],
                                const gles_image_rect_options *options, int32_t box[4], float corners[8])
{
    // Both bounds start at the first point, and the loop widens them with the other three.
    float low[2] = {destination[0], destination[1]}, high[2] = {destination[0], destination[1]};
    for (uint32_t k = 1; k < 4; k++) {
        for (uint32_t a = 0; a < 2; a++) {
            const float v = destination[2 * k + a];
            low[a] = v < low[a] ? v : low[a];
            high[a] = v > high[a] ? v : high[a];
        }
    }
    // Exclusive far edges become the last pixels drawn.
    for (uint32_t a = 0; a < 2; a++) {
        // Rounding outwards keeps partly covered pixels: a range of 10.25 to 20.5 gives floor 10
        // and ceil 21, so the box runs from 10 to 20 inclusive. A range with no extent still
        // yields one pixel, never a far edge below the near one.
        box[a] = glesp_floor(low[a]);
        const int32_t last = glesp_ceil(high[a]);
        box[2 + a] = last > box[a] ? last - 1 : box[a];
    }
    const bool given = options != nullptr && options->filtered != 0;
    for (uint32_t k = 0; k < 4; k++) {
        // Slots go by position, not by input order: upper left 0, upper right 1, lower left 2,
        // lower right 3. The destination must be an axis-aligned rectangle with four distinct
        // corners, so that each slot is filled once.
        const bool right = destination[2 * k] > low[0], below = destination[2 * k + 1] > low[1];
        const uint32_t corner = (below ? 2u : 0u) + (right ? 1u : 0u);
        if (given) {
            // The filter coordinates are listed in the order of the destination points, so they
            // move to the same slot as their point.
            corners[2 * corner] = options->filter[2 * k];
            corners[2 * corner + 1] = options->filter[2 * k + 1];
        } else {
            // The source is x, y, width, height. With {8, 0, 64, 32}, the lower right slot gets
            // (72, 32).
            corners[2 * corner] = float(source[0]) + (right ? float(source[2]) : 0.0f);
            corners[2 * corner + 1] = float(source[1]) + (below ? float(source[3]) : 0.0f);
        }
    }
}

uint32_t gles_fb_draw_image_rect(gles_cmd_batch *batch, gfx_command_buffer *commands, cobj_instance *source,
                                 const int32_t rect[4], const float destination[8],
                                 const gles_image_rect_options *options)
{
    // A non-zero status from the hook ends the call before anything is allocated.
    uint32_t status = gles_step_hook_call("gfx_cmd_draw_image_rect");
    if (status != 0)
        return status;
    // The copy operation identifies an image instance, which the cast below relies on.
    if (source == nullptr || source->ops.copy != cobj_image_copy)
        return 3;
    auto *kept = static_cast<glesp_rect_view *>(gfx_host_alloc(&batch->allocator, sizeof(glesp_rect_view), 8));
    if (kept == nullptr)
        return 2;
    kept->allocator = batch->allocator;
    gfx_instance_view_fill(&kept->side, reinterpret_cast<const cobj_image_instance *>(source), 1);
    status = gfx_instance_view_texture(&kept->side, commands->context, &batch->allocator);
    if (status == 0)
        status = gles_cmd_batch_add_resource(batch, kept, glesp_rect_view_release);
    // The batch owns the view only once it has been added; until then a failure has to release it
    // here.
    if (status != 0) {
        glesp_rect_view_release(kept);
        return status;
    }
    int32_t box[4];
    float corners[8];
    gles_fb_image_rect_corners(rect, destination, options, box, corners);
    // Without options the copy is exact, and filters nearest.
    const bool nearest = options == nullptr || options->nearest != 0;
    // The corners already follow the surfaces' transform; the pipeline
    // keeps it beside them.
    uint32_t flags = GFX_RECT_FLAG_EXACT;
    if (options != nullptr)
        flags =
            (options->orientation & GFX_RECT_FLAG_TRANSFORM_MASK) | (options->exact != 0 ? GFX_RECT_FLAG_EXACT : 0u);
    // A failing draw needs no cleanup, because the batch already holds the view and releases it.
    return gfx_cmd_draw_image_rect(commands, &kept->side.view, 1, box, nearest ? 1 : 0, flags, corners);
}
