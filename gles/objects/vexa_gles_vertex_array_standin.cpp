// Stand-in of the vertex arrays until they land: each context has its
// default vertex array only, which holds the element array buffer binding
// and nothing else (no vertex buffer bindings, so no vertex state to make
// stale or buffers to drop).

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "memory/vexa_cmem.h"

struct gles_vertex_array {
    gles_buffer *element_buffer; // retained
};

uint32_t gles_vertex_array_context_init(gles_context *ctx)
{
    uint32_t status = gles_standin_call("gles_vertex_array_context_init");
    if (status != 0)
        return status;
    auto *array = static_cast<gles_vertex_array *>(cmem_heap_alloc(ctx->heap, sizeof(gles_vertex_array)));
    if (array == nullptr)
        return 2;
    array->element_buffer = nullptr;
    ctx->vertex_array = array;
    return 0;
}

void gles_vertex_array_context_term(gles_context *ctx)
{
    gles_standin_call("gles_vertex_array_context_term");
    gles_vertex_array *array = ctx->vertex_array;
    if (array == nullptr)
        return;
    gles_buffer_release(ctx, array->element_buffer);
    cmem_heap_free(array);
    ctx->vertex_array = nullptr;
}

gles_buffer *gles_vertex_array_get_element_buffer(gles_context *ctx)
{
    return ctx->vertex_array != nullptr ? ctx->vertex_array->element_buffer : nullptr;
}

void gles_vertex_array_set_element_buffer(gles_context *ctx, gles_buffer *buffer)
{
    gles_vertex_array *array = ctx->vertex_array;
    gles_buffer *old = array->element_buffer;
    array->element_buffer = buffer;
    gles_buffer_release(ctx, old);
}

uint32_t gles_vertex_array_get_element_buffer_name(gles_context *ctx)
{
    gles_buffer *buffer = gles_vertex_array_get_element_buffer(ctx);
    return buffer != nullptr && buffer->header.shared != nullptr ? buffer->header.shared->name : 0;
}

void gles_vertex_array_touch_buffer(gles_context *ctx, gles_buffer *buffer)
{
    (void)ctx;
    (void)buffer;
}

void gles_vertex_array_unbind_buffer(gles_context *ctx, gles_buffer *buffer)
{
    (void)ctx;
    (void)buffer;
}
