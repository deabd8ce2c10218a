// The vertex-attribute entries that validate in the entry layer: current
// values (with the OpenGL ES 1.1 normal and texture coordinates), the
// attribute-array and separate-format entries, the attribute-to-binding
// map and divisors of the bound vertex array.

#include <GLES/gl.h>
#include <GLES3/gl32.h>

#include "gles/api/vexa_gles1_state.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_convert.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_vertex_array.h"

namespace {

// The v forms take the first n elements, the others defaulting to (0, 0, 1).
void glesp_attrib_fv(gles_context *ctx, GLuint index, const GLfloat *v, uint32_t n)
{
    // The pointer is checked before the first read; on failure the current value stays as it was.
    if (!gles_check_input_pointer(ctx, v))
        return;
    // With n = 2 and the values 5 and 6 the attribute becomes (5, 6, 0, 1). n must not exceed 4,
    // the size of the local array.
    float x[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t i = 0; i < n; i++)
        x[i] = v[i];
    gles_vertex_attrib_set_current(ctx, index, x[0], x[1], x[2], x[3]);
}

// Tells whether the type is one of the integer vertex types and raises the error itself, so
// callers just stop on false.
bool glesp_integer_type(gles_context *ctx, GLenum type)
{
    // The six types from GL_BYTE (0x1400) to GL_UNSIGNED_INT (0x1405) have consecutive values.
    // GL_FLOAT (0x1406) is the first one past them.
    if (type >= GL_BYTE && type <= GL_UNSIGNED_INT)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE);
    return false;
}

// The default vertex array refuses the separate-format entries before any
// index is looked at.
bool glesp_format_target(gles_context *ctx, GLuint attribindex)
{
    return gles_vertex_array_check_separate(ctx, attribindex, GLES_VERTEX_ATTRIBS, GLES_MESSAGE_BAD_ATTRIB_INDEX);
}

// Keeps the bit pattern of a signed value: -1 becomes 0xFFFFFFFF. The signedness travels
// separately, as the flag given to gles_vertex_attrib_set_current_int.
uint32_t glesp_word(GLint v)
{
    return static_cast<uint32_t>(v);
}

} // namespace

void gles_vertex_attrib1f(gles_context *ctx, GLuint index, GLfloat x)
{
    // Components the call does not give default to y = 0, z = 0 and w = 1, the same as in
    // glesp_attrib_fv.
    gles_vertex_attrib_set_current(ctx, index, x, 0.0f, 0.0f, 1.0f);
}

void gles_vertex_attrib2f(gles_context *ctx, GLuint index, GLfloat x, GLfloat y)
{
    gles_vertex_attrib_set_current(ctx, index, x, y, 0.0f, 1.0f);
}

void gles_vertex_attrib3f(gles_context *ctx, GLuint index, GLfloat x, GLfloat y, GLfloat z)
{
    gles_vertex_attrib_set_current(ctx, index, x, y, z, 1.0f);
}

void gles_vertex_attrib4f(gles_context *ctx, GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
{
    gles_vertex_attrib_set_current(ctx, index, x, y, z, w);
}

void gles_vertex_attrib1fv(gles_context *ctx, GLuint index, const GLfloat *v)
{
    glesp_attrib_fv(ctx, index, v, 1);
}

void gles_vertex_attrib2fv(gles_context *ctx, GLuint index, const GLfloat *v)
{
    glesp_attrib_fv(ctx, index, v, 2);
}

void gles_vertex_attrib3fv(gles_context *ctx, GLuint index, const GLfloat *v)
{
    glesp_attrib_fv(ctx, index, v, 3);
}

void gles_vertex_attrib4fv(gles_context *ctx, GLuint index, const GLfloat *v)
{
    glesp_attrib_fv(ctx, index, v, 4);
}

void gles_vertex_attrib_i4i(gles_context *ctx, GLuint index, GLint x, GLint y, GLint z, GLint w)
{
    // The 1 marks the four words as signed; the unsigned forms pass 0 with the same kind of words.
    gles_vertex_attrib_set_current_int(ctx, index, 1, glesp_word(x), glesp_word(y), glesp_word(z), glesp_word(w));
}

void gles_vertex_attrib_i4ui(gles_context *ctx, GLuint index, GLuint x, GLuint y, GLuint z, GLuint w)
{
    gles_vertex_attrib_set_current_int(ctx, index, 0, x, y, z, w);
}

void gles_vertex_attrib_i4iv(gles_context *ctx, GLuint index, const GLint *v)
{
    // All four elements are read, so the pointer check has to come first. If it fails, the current
    // value is left alone.
    if (gles_check_input_pointer(ctx, v))
        gles_vertex_attrib_set_current_int(ctx, index, 1, glesp_word(v[0]), glesp_word(v[1]), glesp_word(v[2]),
                                           glesp_word(v[3]));
}

void gles_vertex_attrib_i4uiv(gles_context *ctx, GLuint index, const GLuint *v)
{
    if (gles_check_input_pointer(ctx, v))
        gles_vertex_attrib_set_current_int(ctx, index, 0, v[0], v[1], v[2], v[3]);
}

void gles_vertex_attrib_float_pointer(gles_context *ctx, GLuint index, GLint size, GLenum type, GLboolean normalized,
                                      GLsizei stride, const void *pointer)
{
    // The 0 after `normalized` says that this is not an integer attribute;
    // gles_vertex_attrib_i_pointer passes 1 there.
    gles_vertex_attrib_pointer(ctx, index, size, type, normalized, 0, stride, pointer);
}

void gles_vertex_attrib_i_pointer(gles_context *ctx, GLuint index, GLint size, GLenum type, GLsizei stride,
                                  const void *pointer)
{
    // The type is checked here because the common function also serves float attributes. Integer
    // attributes are never normalized, hence the 0 before the 1.
    if (glesp_integer_type(ctx, type))
        gles_vertex_attrib_pointer(ctx, index, size, type, 0, 1, stride, pointer);
}

void gles_vertex_attrib_format(gles_context *ctx, GLuint attribindex, GLint size, GLenum type, GLboolean normalized,
                               GLuint relativeoffset)
{
    // Only the vertex array and the attribute index are checked here; size, type and relative
    // offset go on unchecked to the setter.
    if (glesp_format_target(ctx, attribindex))
        gles_vertex_attrib_set_format(ctx, attribindex, size, type, normalized, 0, relativeoffset);
}

void gles_vertex_attrib_i_format(gles_context *ctx, GLuint attribindex, GLint size, GLenum type, GLuint relativeoffset)
{
    // The type is looked at only once the vertex array and index have passed, so a call that fails
    // both tests does not also report a bad type.
    if (glesp_format_target(ctx, attribindex) && glesp_integer_type(ctx, type))
        gles_vertex_attrib_set_format(ctx, attribindex, size, type, 0, 1, relativeoffset);
}

void gles_vertex_attrib_binding(gles_context *ctx, GLuint attribindex, GLuint bindingindex)
{
    if (!glesp_format_target(ctx, attribindex))
        return;
    // Valid bindings run from 0 to GLES_VERTEX_BINDINGS - 1. The index is unsigned, so the upper
    // bound is enough.
    if (bindingindex >= GLES_VERTEX_BINDINGS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_BINDING_INDEX);
        return;
    }
    gles_vertex_array_move_attrib(gles_vertex_array_get_bound(ctx), attribindex, bindingindex);
}

void gles_vertex_attrib_divisor(gles_context *ctx, GLuint index, GLuint divisor)
{
    // Binds attribute `index` to binding `index` and sets that binding's
    // divisor; the default vertex array takes it too.
    if (index >= GLES_VERTEX_ATTRIBS) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX);
        return;
    }
    // glesp_format_target is left out on purpose of the rule above: it would refuse the default
    // vertex array.
    gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    // This undoes an earlier gles_vertex_attrib_binding: attribute 2 mapped to binding 5 goes back
    // to binding 2, and the divisor is then set on binding 2.
    gles_vertex_array_move_attrib(vao, index, index);
    gles_vertex_array_set_divisor(vao, index, divisor);
}

void gles_normal3f(gles_context *ctx, GLfloat nx, GLfloat ny, GLfloat nz)
{
    // The normal is the current value of attribute 0, with w filled in as 1. The colour uses
    // attribute 3 and the texture coordinates 6 to 13, so these slots must not overlap.
    gles_vertex_attrib_set_current(ctx, 0, nx, ny, nz, 1.0f);
}

void gles_multi_tex_coord4f(gles_context *ctx, GLenum target, GLfloat s, GLfloat t, GLfloat r, GLfloat q)
{
    // Checked before the subtraction below, which would wrap for a smaller target since the enum
    // is unsigned.
    if (target < GL_TEXTURE0 || target > GL_TEXTURE7) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TEXTURE_UNIT);
        return;
    }
    // Units 0 to 7 map to attributes 6 to 13: GL_TEXTURE2 sets attribute 8.
    gles_vertex_attrib_set_current(ctx, target - GL_TEXTURE0 + 6, s, t, r, q);
}

void gles1_multi_tex_coord4x(gles_context *ctx, GLenum texture, GLfixed s, GLfixed t, GLfixed r, GLfixed q)
{
    // The texture unit is checked by the float form, after the 16.16 values are converted.
    gles_multi_tex_coord4f(ctx, texture, gles_fixed_to_float(s), gles_fixed_to_float(t), gles_fixed_to_float(r),
                           gles_fixed_to_float(q));
}

void gles1_normal3x(gles_context *ctx, GLfixed nx, GLfixed ny, GLfixed nz)
{
    gles_normal3f(ctx, gles_fixed_to_float(nx), gles_fixed_to_float(ny), gles_fixed_to_float(nz));
}

// The current colour is also a draw constant of the fixed-function state.
void gles1_color4f(gles_context *ctx, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha)
{
    // Both copies must be set together; otherwise array-less vertices and the fixed-function
    // constants could see different colours.
    gles_vertex_attrib_set_current(ctx, 3, red, green, blue, alpha);
    gles1_set_current_color(ctx, red, green, blue, alpha);
}

void gles1_color4ub(gles_context *ctx, GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha)
{
    // Maps 0..255 onto 0.0..1.0: 255 gives exactly 1.0 and 51 gives 0.2. Dividing by a float
    // avoids integer division, which would turn everything below 255 into 0.
    gles1_color4f(ctx, red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f);
}

void gles1_color4x(gles_context *ctx, GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha)
{
    // 0x10000 is full intensity, 1.0. Values outside 0 to 1 are not clamped here.
    gles1_color4f(ctx, gles_fixed_to_float(red), gles_fixed_to_float(green), gles_fixed_to_float(blue),
                  gles_fixed_to_float(alpha));
}
