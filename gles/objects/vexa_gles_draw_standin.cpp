// Stand-ins until the vertex and index set-up lands: it only opens the
// frame a draw records into, and the per-vertex output size is what a test
// sets.

#include <atomic>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"
#include "gles/objects/vexa_gles_draw.h"

namespace {

std::atomic<uint32_t> glesp_vertex_output_size{0};

} // namespace

void glesp_draw_set_vertex_output_size(uint32_t size)
{
    glesp_vertex_output_size.store(size);
}

uint32_t gles_draw_vertex_output_size(gles_context *ctx)
{
    (void)ctx;
    return glesp_vertex_output_size.load();
}

bool gles_draw_prepare_vertices(gles_context *ctx, gles_draw_call_state *draw, uint32_t index_code, uintptr_t indices,
                                int32_t count, int32_t instance_count, int32_t first, uint8_t *range_known,
                                uint32_t range_start, uint32_t range_end, int32_t base_vertex, uint8_t indirect)
{
    (void)draw;
    (void)index_code;
    (void)indices;
    (void)count;
    (void)instance_count;
    (void)first;
    (void)range_known;
    (void)range_start;
    (void)range_end;
    (void)base_vertex;
    (void)indirect;
    if (gles_standin_call("gles_draw_prepare_vertices") != 0)
        return false;
    gles_framebuffer *fb = ctx->fb.draw;
    return fb != nullptr && gles_fb_begin_frame(ctx, fb);
}
