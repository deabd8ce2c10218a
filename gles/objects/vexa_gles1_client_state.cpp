// The OpenGL ES 1.1 client-state entries: enabling the fixed-function
// arrays, the client active texture unit, and the vertex and
// texture-coordinate pointers, all over the fixed attribute slots of the
// bound vertex array.

#include <GLES/gl.h>
#include <GLES/glext.h>

#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "gles/objects/vexa_gles_vertex_messages.h"

namespace {

void glesp_set_client_state(gles_context *ctx, uint32_t array, bool enabled)
{
    uint32_t slot = 0;
    if (!gles1_client_array_slot(ctx, array, &slot))
        return;
    gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    uint32_t bit = 1u << slot;
    if (((vao->enabled_mask & bit) != 0) == enabled)
        return;
    vao->enabled_mask = enabled ? vao->enabled_mask | bit : vao->enabled_mask & ~bit;
    vao->vertex_state_valid = 0;
    // The fixed-function state takes its colour per vertex from now on.
    if (slot == GLES1_SLOT_COLOR)
        gles1_set_color_array_enabled(ctx, enabled ? 1 : 0);
}

// The vertex and texture-coordinate arrays accept the same sizes and types.
void glesp_position_pointer(gles_context *ctx, uint32_t slot, GLint size, GLenum type, GLsizei stride,
                            const void *pointer)
{
    if (size == 1) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_SIZE_CANNOT_BE_1);
        return;
    }
    switch (type) {
    case GL_BYTE:
    case GL_SHORT:
    case GL_FLOAT:
    case GL_FIXED:
    case GL_HALF_FLOAT_OES:
        break;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE);
        return;
    }
    gles_vertex_attrib_pointer(ctx, slot, size, type, 0, 0, stride, pointer);
}

} // namespace

void gles1_enable_client_state(gles_context *ctx, GLenum array)
{
    glesp_set_client_state(ctx, array, true);
}

void gles1_disable_client_state(gles_context *ctx, GLenum array)
{
    glesp_set_client_state(ctx, array, false);
}

void gles1_client_active_texture(gles_context *ctx, GLenum texture)
{
    uint32_t unit = static_cast<uint32_t>(texture) - GL_TEXTURE0;
    if (unit >= GLES1_TEXTURE_UNITS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TEXTURE_UNIT);
        return;
    }
    ctx->client_active_texture = unit;
}

void gles1_vertex_pointer(gles_context *ctx, GLint size, GLenum type, GLsizei stride, const void *pointer)
{
    glesp_position_pointer(ctx, GLES1_SLOT_VERTEX, size, type, stride, pointer);
}

void gles1_tex_coord_pointer(gles_context *ctx, GLint size, GLenum type, GLsizei stride, const void *pointer)
{
    glesp_position_pointer(ctx, GLES1_SLOT_TEXCOORD0 + ctx->client_active_texture, size, type, stride, pointer);
}
