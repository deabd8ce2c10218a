// The OpenGL ES 1.1 array entries that only check their arguments before
// the vertex-array code sets the attribute up (normals, colours, point
// sizes, palette weights and matrix indices), and glMultiTexCoord4b.

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <stddef.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_vertex_array.h"

namespace {

// Attribute slots of the fixed-function arrays.
#define GLESP_SLOT_NORMAL 0u
#define GLESP_SLOT_POINT_SIZE 1u
#define GLESP_SLOT_COLOR 3u
#define GLESP_SLOT_MATRIX_INDEX 4u
#define GLESP_SLOT_WEIGHT 5u

const uint32_t glesp_normal_types[] = {GL_BYTE, GL_SHORT, GL_FIXED, GL_FLOAT, GL_HALF_FLOAT_OES};
const uint32_t glesp_color_types[] = {GL_UNSIGNED_BYTE, GL_FIXED, GL_FLOAT, GL_HALF_FLOAT_OES};
const uint32_t glesp_real_types[] = {GL_FIXED, GL_FLOAT, GL_HALF_FLOAT_OES};
const uint32_t glesp_index_types[] = {GL_UNSIGNED_BYTE};

template <size_t N> bool glesp_type_ok(gles_context *ctx, const uint32_t (&types)[N], uint32_t type)
{
    for (uint32_t t : types) {
        if (t == type)
            return true;
    }
    gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE);
    return false;
}

} // namespace

void gles_normal_pointer(gles_context *ctx, GLenum type, GLsizei stride, const void *pointer)
{
    if (glesp_type_ok(ctx, glesp_normal_types, type))
        gles_vertex_attrib_pointer(ctx, GLESP_SLOT_NORMAL, 3, type, 1, 0, stride, pointer);
}

void gles_color_pointer(gles_context *ctx, GLint size, GLenum type, GLsizei stride, const void *pointer)
{
    if (size != 4) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_SIZE_NOT_4);
        return;
    }
    if (glesp_type_ok(ctx, glesp_color_types, type))
        gles_vertex_attrib_pointer(ctx, GLESP_SLOT_COLOR, 4, type, 1, 0, stride, pointer);
}

void gles_point_size_pointer_oes(gles_context *ctx, GLenum type, GLsizei stride, const void *pointer)
{
    if (glesp_type_ok(ctx, glesp_real_types, type))
        gles_vertex_attrib_pointer(ctx, GLESP_SLOT_POINT_SIZE, 1, type, 0, 0, stride, pointer);
}

void gles_weight_pointer_oes(gles_context *ctx, GLint size, GLenum type, GLsizei stride, const void *pointer)
{
    if (glesp_type_ok(ctx, glesp_real_types, type))
        gles_vertex_attrib_pointer(ctx, GLESP_SLOT_WEIGHT, size, type, 0, 0, stride, pointer);
}

void gles_matrix_index_pointer_oes(gles_context *ctx, GLint size, GLenum type, GLsizei stride, const void *pointer)
{
    if (glesp_type_ok(ctx, glesp_index_types, type))
        gles_vertex_attrib_pointer(ctx, GLESP_SLOT_MATRIX_INDEX, size, type, 0, 0, stride, pointer);
}

// The bytes as they are (127 gives 127.0), not scaled to [-1, 1].
void gles_multi_tex_coord4b(gles_context *ctx, GLenum texture, GLbyte s, GLbyte t, GLbyte r, GLbyte q)
{
    gles_multi_tex_coord4f(ctx, texture, static_cast<float>(s), static_cast<float>(t), static_cast<float>(r),
                           static_cast<float>(q));
}
