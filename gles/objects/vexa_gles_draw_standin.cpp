// Stand-in until the GPU program state knows its per-vertex output size:
// the size is what a test sets.

#include <atomic>

#include "gles/api/vexa_gles_context.h"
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
