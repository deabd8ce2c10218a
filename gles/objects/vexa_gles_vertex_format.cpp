// Attribute formats: the byte layout of a GL vertex type and the hardware
// attribute format the vertex fetch reads it with.

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/objects/vexa_gles_vertex_array.h"

namespace {

// Per type: the component size and the hardware formats of one to four
// components, unit-scaled and not. Packed types fetch four components.
struct glesp_vertex_type {
    uint32_t type;
    uint8_t component_size;
    // Nonzero when one 32-bit word holds the whole attribute; component_size is then the size of
    // that word, not of one component.
    uint8_t packed;
    uint16_t unit_scaled[4];
    uint16_t plain[4];
};

// Float, half-float and fixed rows carry the same codes in both columns, so unit scaling changes
// nothing for them. The zeros in packed rows are out of reach, since a packed type with other than
// four components is refused first.
const glesp_vertex_type glesp_vertex_types[] = {
    {GL_BYTE, 1, 0, {13, 20, 27, 41}, {17, 24, 31, 45}},
    {GL_UNSIGNED_BYTE, 1, 0, {12, 19, 26, 40}, {16, 23, 30, 44}},
    {GL_SHORT, 2, 0, {77, 84, 91, 98}, {81, 88, 95, 102}},
    {GL_UNSIGNED_SHORT, 2, 0, {76, 83, 90, 97}, {80, 87, 94, 101}},
    {GL_INT, 4, 0, {105, 112, 119, 126}, {109, 116, 123, 130}},
    {GL_UNSIGNED_INT, 4, 0, {104, 111, 118, 125}, {108, 115, 122, 129}},
    {GL_FLOAT, 4, 0, {110, 117, 124, 131}, {110, 117, 124, 131}},
    {GL_HALF_FLOAT, 2, 0, {82, 89, 96, 103}, {82, 89, 96, 103}},
    {GL_HALF_FLOAT_OES, 2, 0, {82, 89, 96, 103}, {82, 89, 96, 103}},
    {GL_FIXED, 4, 0, {144, 145, 146, 147}, {144, 145, 146, 147}},
    {GL_UNSIGNED_INT_2_10_10_10_REV, 4, 1, {0, 0, 0, 70}, {0, 0, 0, 74}},
    {GL_INT_2_10_10_10_REV, 4, 1, {0, 0, 0, 71}, {0, 0, 0, 75}},
};

} // namespace

// Reads type, components and unit_scaled, so these must be set before the call. A refused format
// records one error and keeps its old derived fields.
bool gles_vertex_attrib_format_resolve(gles_context *ctx, struct gles_vertex_attrib_format *format)
{
    const glesp_vertex_type *row = nullptr;
    for (const glesp_vertex_type &t : glesp_vertex_types) {
        if (t.type == format->type)
            row = &t;
    }
    if (row == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TYPE);
        return false;
    }
    uint32_t components = format->components;
    // Checked before the range, so a packed type with five components reports the operation error,
    // not the value error.
    if (row->packed != 0 && components != 4) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_SIZE_NOT_4);
        return false;
    }
    // Also keeps components - 1 a valid index into the four-entry format rows below.
    if (components < 1 || components > 4) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_SIZE);
        return false;
    }
    // Three shorts take 2 * 3 = 6 bytes; a packed type takes 4 whatever its component count.
    format->element_size = static_cast<uint8_t>(row->packed != 0 ? 4u : row->component_size * components);
    // Sizes 1, 2 and 4 give masks 0, 1 and 3, which the stream planner tests offsets and strides
    // against.
    format->alignment_mask = static_cast<uint8_t>(row->component_size - 1u);
    format->hw_format = format->unit_scaled != 0 ? row->unit_scaled[components - 1] : row->plain[components - 1];
    return true;
}
