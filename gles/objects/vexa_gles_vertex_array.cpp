// The vertex state of a context as the vertex-attribute entries change it:
// the default vertex array with its attribute-to-binding map and divisors,
// the current attribute values with their type codes, and the primitive
// bounding box.

#include "gles/objects/vexa_gles_vertex_array.h"

#include <GLES/gl.h>
#include <string.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

void glesp_store_current(gles_context *ctx, uint32_t index, const uint32_t words[4], uint16_t type)
{
    gles_current_attribs *c = &ctx->current_attribs;
    memcpy(c->values[index], words, sizeof(c->values[index]));
    if (c->types[index] != type) {
        // A type change makes the draw path derive its vertex state again;
        // repeated values of one type do not.
        gles_vertex_array_get_bound(ctx)->vertex_state_valid = 0;
        c->types[index] = type;
        c->type_changes++;
    }
    c->cache = 0;
}

void glesp_set_floats(uint32_t words[4], float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    memcpy(words, v, sizeof(v));
}

bool glesp_index_valid(gles_context *ctx, uint32_t index)
{
    if (index < GLES_VERTEX_ATTRIBS)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX);
    return false;
}

} // namespace

void gles_vertex_array_init(gles_vertex_array *vao, uint32_t name)
{
    memset(vao, 0, sizeof(*vao));
    vao->name = name;
    for (uint32_t i = 0; i < GLES_VERTEX_ATTRIBS; i++) {
        vao->attribs[i].binding_index = static_cast<uint8_t>(i);
        vao->bindings[i].attrib_mask = 1u << i;
    }
}

gles_vertex_array *gles_vertex_array_get_bound(gles_context *ctx)
{
    return ctx->bound_vertex_array;
}

void gles_vertex_array_move_attrib(gles_vertex_array *vao, uint32_t attrib, uint32_t binding)
{
    uint32_t old = vao->attribs[attrib].binding_index;
    if (old == binding)
        return;
    vao->bindings[old].attrib_mask &= ~(1u << attrib);
    vao->bindings[binding].attrib_mask |= 1u << attrib;
    vao->attribs[attrib].binding_index = static_cast<uint8_t>(binding);
    vao->vertex_state_valid = 0;
}

void gles_vertex_attrib_set_current(gles_context *ctx, uint32_t index, float x, float y, float z, float w)
{
    if (!glesp_index_valid(ctx, index))
        return;
    const float v[4] = {x, y, z, w};
    uint32_t words[4];
    memcpy(words, v, sizeof(words));
    glesp_store_current(ctx, index, words, GLES_ATTRIB_TYPE_FLOAT);
}

void gles_vertex_attrib_set_current_int(gles_context *ctx, uint32_t index, uint8_t is_signed, uint32_t x, uint32_t y,
                                        uint32_t z, uint32_t w)
{
    if (!glesp_index_valid(ctx, index))
        return;
    const uint32_t words[4] = {x, y, z, w};
    glesp_store_current(ctx, index, words, is_signed != 0 ? GLES_ATTRIB_TYPE_INT : GLES_ATTRIB_TYPE_UINT);
}

void gles_vertex_context_defaults(gles_context *ctx)
{
    gles_current_attribs *c = &ctx->current_attribs;
    memset(c, 0, sizeof(*c));
    for (uint32_t i = 0; i < GLES_VERTEX_ATTRIBS; i++) {
        glesp_set_floats(c->values[i], 0.0f, 0.0f, 0.0f, 1.0f);
        c->types[i] = GLES_ATTRIB_TYPE_FLOAT;
    }
    const float box[8] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    memcpy(ctx->primitive_bounding_box, box, sizeof(box));
}

void gles1_vertex_context_defaults(gles_context *ctx)
{
    gles_current_attribs *c = &ctx->current_attribs;
    glesp_set_floats(c->values[0], 0.0f, 0.0f, 1.0f, 0.0f); // normal
    glesp_set_floats(c->values[1], 1.0f, 0.0f, 0.0f, 0.0f); // point size
    glesp_set_floats(c->values[3], 1.0f, 1.0f, 1.0f, 1.0f); // colour
}

uint32_t gles_vertex_array_context_init(gles_context *ctx)
{
    uint32_t status = gles_standin_call("gles_vertex_array_context_init");
    if (status != 0)
        return status;
    gles_vertex_array_init(&ctx->default_vertex_array, 0);
    ctx->bound_vertex_array = &ctx->default_vertex_array;
    gles_vertex_context_defaults(ctx);
    if (ctx->api_kind == GLES_API_GLES1)
        gles1_vertex_context_defaults(ctx);
    return 0;
}

void gles_vertex_array_context_term(gles_context *ctx)
{
    gles_standin_call("gles_vertex_array_context_term");
    gles_vertex_array *array = &ctx->default_vertex_array;
    gles_buffer *element = array->element_buffer;
    array->element_buffer = nullptr;
    gles_buffer_release(ctx, element);
    ctx->bound_vertex_array = nullptr;
}

gles_buffer *gles_vertex_array_get_element_buffer(gles_context *ctx)
{
    return ctx->bound_vertex_array != nullptr ? ctx->bound_vertex_array->element_buffer : nullptr;
}

void gles_vertex_array_set_element_buffer(gles_context *ctx, gles_buffer *buffer)
{
    gles_vertex_array *array = ctx->bound_vertex_array;
    gles_buffer *old = array->element_buffer;
    array->element_buffer = buffer;
    gles_buffer_release(ctx, old);
}

uint32_t gles_vertex_array_get_element_buffer_name(gles_context *ctx)
{
    gles_buffer *buffer = gles_vertex_array_get_element_buffer(ctx);
    return buffer != nullptr && buffer->header.shared != nullptr ? buffer->header.shared->name : 0;
}

// No vertex buffer binding holds a buffer yet: nothing to make stale or drop.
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

uint32_t gles_vertex_array_get_bound_name(gles_context *ctx)
{
    return ctx->bound_vertex_array != nullptr ? ctx->bound_vertex_array->name : 0;
}

uint32_t gles_vertex_array_get_binding_divisor(gles_context *ctx, uint32_t index)
{
    return index < GLES_VERTEX_BINDINGS ? ctx->bound_vertex_array->bindings[index].divisor : 0;
}

void gles_get_primitive_bounding_box(gles_context *ctx, float out[8])
{
    memcpy(out, ctx->primitive_bounding_box, 8 * sizeof(float));
}

void gles1_get_current_attrib(gles_context *ctx, uint32_t pname, float *out)
{
    const gles_current_attribs *c = &ctx->current_attribs;
    if (pname == GL_CURRENT_COLOR)
        memcpy(out, c->values[3], 4 * sizeof(float));
    else if (pname == GL_CURRENT_NORMAL)
        memcpy(out, c->values[0], 3 * sizeof(float));
    else if (pname == GL_CURRENT_TEXTURE_COORDS)
        memcpy(out, c->values[6 + (gles_get_active_texture_unit(ctx) & 7u)], 4 * sizeof(float));
}

// Until the vertex-array module lands, the array and format steps only
// tell the stand-in hook they ran; the divisor and binding entries above
// keep their state.
void gles_vertex_attrib_pointer(gles_context *ctx, uint32_t index, int32_t size, uint32_t type, uint8_t unit_scaled,
                                uint8_t integer, int32_t stride, const void *pointer)
{
    (void)ctx;
    (void)index;
    (void)size;
    (void)type;
    (void)unit_scaled;
    (void)integer;
    (void)stride;
    (void)pointer;
    gles_standin_call(integer != 0 ? "gles_vertex_attrib_pointer integer" : "gles_vertex_attrib_pointer");
}

void gles_vertex_attrib_set_format(gles_context *ctx, uint32_t index, int32_t size, uint32_t type, uint8_t unit_scaled,
                                   uint8_t integer, uint32_t relative_offset)
{
    (void)ctx;
    (void)index;
    (void)size;
    (void)type;
    (void)unit_scaled;
    (void)relative_offset;
    gles_standin_call(integer != 0 ? "gles_vertex_attrib_set_format integer" : "gles_vertex_attrib_set_format");
}
