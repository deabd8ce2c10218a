// Stand-ins until the draw-time vertex set-up lands: a vertex array's
// hardware vertex record and the patch size of the frame's primitive state
// only report their calls to the test hook.

#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_vertex_array.h"

uint32_t gles_vertex_hw_state_create(gles_context *ctx, gles_vertex_array *vao)
{
    (void)ctx;
    vao->hw_state = nullptr;
    return gles_standin_call("gles_vertex_hw_state_create");
}

void gles_vertex_hw_state_release(gles_vertex_array *vao)
{
    vao->hw_state = nullptr;
    gles_standin_call("gles_vertex_hw_state_release");
}

void gles_vertex_set_patch_vertices(gles_context *ctx, uint32_t count)
{
    (void)ctx;
    (void)count;
    gles_standin_call("gles_vertex_set_patch_vertices");
}
