// Vertex attribute state: the current values with their type codes, the
// attribute arrays and formats of the bound vertex array, the attribute
// queries, and what the OpenGL ES 1.1 code reads of its client arrays.

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <GLES3/gl32.h>
#include <string.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_vertex_array.h"
#include "gles/objects/vexa_gles_vertex_messages.h"

namespace {

// The index must already be below 16, since the copy into values has no check of its own; the
// setters below call glesp_index_valid first. The words are stored as raw bits, and the type code
// alone tells floats from signed or unsigned integers.
void glesp_store_current(gles_context *ctx, uint32_t index, const uint32_t words[4], uint16_t type)
{
    gles_current_attribs *c = &ctx->current_attribs;
    memcpy(c->values[index], words, sizeof(c->values[index]));
    // Just the bound array's flag is cleared here. For the other arrays the change shows in
    // type_changes, which goes up by one and has a counterpart, type_changes_seen, in each vertex
    // array.
    if (c->types[index] != type) {
        // A type change makes the draw path derive its vertex state again;
        // repeated values of one type do not.
        gles_vertex_array_get_bound(ctx)->vertex_state_valid = 0;
        c->types[index] = type;
        c->type_changes++;
    }
    // Cleared even when the new values equal the old ones: nothing here compares them, and a stamp
    // left in place would let the last GPU copy pass for current.
    c->cache = 0;
}

// Copies bits instead of converting, so 1.0f becomes the word 0x3F800000. Going through memcpy
// keeps this within the aliasing rules, which a cast of the pointer would not.
void glesp_set_floats(uint32_t words[4], float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    memcpy(words, v, sizeof(v));
}

// Records GL_INVALID_VALUE itself, so callers just return on false. It has to run before the index
// reaches an array or a shift: values, types and attribs all have 16 entries.
bool glesp_index_valid(gles_context *ctx, uint32_t index)
{
    if (index < GLES_VERTEX_ATTRIBS)
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_INVALID_INDEX);
    return false;
}

// Gives 0, the GL name for no buffer, both for a null pointer and for a buffer whose header has no
// shared part to take a name from.
uint32_t glesp_buffer_name(const gles_buffer *buffer)
{
    return buffer != nullptr && buffer->header.shared != nullptr ? buffer->header.shared->name : 0;
}

// The four words of GL_CURRENT_VERTEX_ATTRIB, or the one value of another
// pname of the bound array: the number of words, 0 after the pname error.
uint32_t glesp_attrib_value(gles_context *ctx, uint32_t index, uint32_t pname, uint32_t out[4])
{
    // Current values belong to the context, not to the vertex array, so this case is answered
    // before the bound array is looked up.
    if (pname == GL_CURRENT_VERTEX_ATTRIB) {
        memcpy(out, ctx->current_attribs.values[index], 4 * sizeof(uint32_t));
        return 4;
    }
    const gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    const struct gles_vertex_attrib_format *f = &vao->attribs[index];
    // The buffer and divisor come from the binding the attribute is attached to, which need not
    // have the attribute's own number. With attribute 2 attached to binding 5, the divisor
    // reported is that of binding 5.
    const gles_vertex_binding *b = &vao->bindings[f->binding_index];
    switch (pname) {
    case GL_VERTEX_ATTRIB_BINDING:
        out[0] = f->binding_index;
        break;
    case GL_VERTEX_ATTRIB_RELATIVE_OFFSET:
        out[0] = f->relative_offset;
        break;
    case GL_VERTEX_ATTRIB_ARRAY_ENABLED:
        out[0] = (vao->enabled_mask >> index) & 1u;
        break;
    case GL_VERTEX_ATTRIB_ARRAY_SIZE:
        out[0] = f->components;
        break;
    case GL_VERTEX_ATTRIB_ARRAY_STRIDE:
        // This is the stride as the application passed it, so a tightly packed array reports 0,
        // while the binding's own stride holds the real byte distance.
        out[0] = f->stride;
        break;
    case GL_VERTEX_ATTRIB_ARRAY_TYPE:
        out[0] = f->type;
        break;
    case GL_VERTEX_ATTRIB_ARRAY_NORMALIZED:
        out[0] = f->unit_scaled;
        break;
    case GL_VERTEX_ATTRIB_ARRAY_INTEGER:
        out[0] = f->integer;
        break;
    case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING:
        out[0] = glesp_buffer_name(b->buffer);
        break;
    case GL_VERTEX_ATTRIB_ARRAY_DIVISOR:
        out[0] = b->divisor;
        break;
    default:
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return 0;
    }
    // The count also tells callers how to read the words: 4 means stored attribute bits, 1 means a
    // plain integer that may still need converting.
    return 1;
}

// The float and pure-integer queries check the output first, then the index.
uint32_t glesp_query_words(gles_context *ctx, uint32_t index, uint32_t pname, const void *params, uint32_t out[4])
{
    // The short circuit matters: with an unusable output pointer the index is not examined, so its
    // error is not recorded.
    if (!gles_check_output_pointer(ctx, params) || !glesp_index_valid(ctx, index))
        return 0;
    return glesp_attrib_value(ctx, index, pname, out);
}

// A float truncated toward zero; NaN and values beyond the integer range
// give 0 and the range's ends.
int32_t glesp_truncate(uint32_t word)
{
    float f;
    memcpy(&f, &word, sizeof(f));
    // NaN is the one float that differs from itself. It has to go before the range tests, because
    // it compares false in both of them and would reach the cast.
    if (!(f == f))
        return 0;
    // The bound is 2 to the power 31, which a float holds exactly, whereas INT32_MAX has no exact
    // float. Casting a value outside the integer range is undefined in C++, so both ends are
    // caught first: 3e9 gives INT32_MAX, and 2.9 and -2.9 reach the cast and give 2 and -2.
    if (f >= 2147483648.0f)
        return INT32_MAX;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

// The client array of a pname of the fixed-function queries: its slot and
// which of size (0), type (1), stride (2), buffer binding (3) or pointer
// (4) it asks; false for other pnames.
struct glesp_client_pname {
    uint32_t pname;
    uint32_t slot; // GLES1_SLOT_TEXCOORD0 stands for the client active unit
    uint32_t what;
};

// Normals and point sizes have no size row because GL defines no size query for them. The pointer
// rows share the table with the integer ones, so each of the two queries that use it must look at
// what before it answers. A new row needs a pname not listed yet, as the search stops at the first
// match.
const glesp_client_pname glesp_client_pnames[] = {
    {GL_VERTEX_ARRAY_SIZE, GLES1_SLOT_VERTEX, 0},
    {GL_VERTEX_ARRAY_TYPE, GLES1_SLOT_VERTEX, 1},
    {GL_VERTEX_ARRAY_STRIDE, GLES1_SLOT_VERTEX, 2},
    {GL_VERTEX_ARRAY_BUFFER_BINDING, GLES1_SLOT_VERTEX, 3},
    {GL_VERTEX_ARRAY_POINTER, GLES1_SLOT_VERTEX, 4},
    {GL_NORMAL_ARRAY_TYPE, GLES1_SLOT_NORMAL, 1},
    {GL_NORMAL_ARRAY_STRIDE, GLES1_SLOT_NORMAL, 2},
    {GL_NORMAL_ARRAY_BUFFER_BINDING, GLES1_SLOT_NORMAL, 3},
    {GL_NORMAL_ARRAY_POINTER, GLES1_SLOT_NORMAL, 4},
    {GL_COLOR_ARRAY_SIZE, GLES1_SLOT_COLOR, 0},
    {GL_COLOR_ARRAY_TYPE, GLES1_SLOT_COLOR, 1},
    {GL_COLOR_ARRAY_STRIDE, GLES1_SLOT_COLOR, 2},
    {GL_COLOR_ARRAY_BUFFER_BINDING, GLES1_SLOT_COLOR, 3},
    {GL_COLOR_ARRAY_POINTER, GLES1_SLOT_COLOR, 4},
    {GL_TEXTURE_COORD_ARRAY_SIZE, GLES1_SLOT_TEXCOORD0, 0},
    {GL_TEXTURE_COORD_ARRAY_TYPE, GLES1_SLOT_TEXCOORD0, 1},
    {GL_TEXTURE_COORD_ARRAY_STRIDE, GLES1_SLOT_TEXCOORD0, 2},
    {GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING, GLES1_SLOT_TEXCOORD0, 3},
    {GL_TEXTURE_COORD_ARRAY_POINTER, GLES1_SLOT_TEXCOORD0, 4},
    {GL_POINT_SIZE_ARRAY_TYPE_OES, GLES1_SLOT_POINT_SIZE, 1},
    {GL_POINT_SIZE_ARRAY_STRIDE_OES, GLES1_SLOT_POINT_SIZE, 2},
    {GL_POINT_SIZE_ARRAY_BUFFER_BINDING_OES, GLES1_SLOT_POINT_SIZE, 3},
    {GL_POINT_SIZE_ARRAY_POINTER_OES, GLES1_SLOT_POINT_SIZE, 4},
    {GL_MATRIX_INDEX_ARRAY_SIZE_OES, GLES1_SLOT_MATRIX_INDEX, 0},
    {GL_MATRIX_INDEX_ARRAY_TYPE_OES, GLES1_SLOT_MATRIX_INDEX, 1},
    {GL_MATRIX_INDEX_ARRAY_STRIDE_OES, GLES1_SLOT_MATRIX_INDEX, 2},
    {GL_MATRIX_INDEX_ARRAY_BUFFER_BINDING_OES, GLES1_SLOT_MATRIX_INDEX, 3},
    {GL_MATRIX_INDEX_ARRAY_POINTER_OES, GLES1_SLOT_MATRIX_INDEX, 4},
    {GL_WEIGHT_ARRAY_SIZE_OES, GLES1_SLOT_WEIGHT, 0},
    {GL_WEIGHT_ARRAY_TYPE_OES, GLES1_SLOT_WEIGHT, 1},
    {GL_WEIGHT_ARRAY_STRIDE_OES, GLES1_SLOT_WEIGHT, 2},
    {GL_WEIGHT_ARRAY_BUFFER_BINDING_OES, GLES1_SLOT_WEIGHT, 3},
    {GL_WEIGHT_ARRAY_POINTER_OES, GLES1_SLOT_WEIGHT, 4},
};

// On a miss the result is null and the slot stays unwritten, so the caller must test the row
// before it uses the slot. For texture coordinates the slot follows the client active unit at the
// time of the call: unit 3 gives 6 + 3 = 9. The mask with 7 keeps the slot within 6 to 13, inside
// the 16 attributes.
const glesp_client_pname *glesp_client_pname_of(gles_context *ctx, uint32_t pname, uint32_t *slot)
{
    for (const glesp_client_pname &row : glesp_client_pnames) {
        if (row.pname != pname)
            continue;
        *slot = row.slot == GLES1_SLOT_TEXCOORD0 ? row.slot + (ctx->client_active_texture & 7u) : row.slot;
        return &row;
    }
    return nullptr;
}

// The slot of a glEnableClientState array name; false for other names.
bool glesp_client_slot(gles_context *ctx, uint32_t array, uint32_t *slot)
{
    // Records no error, so the caller chooses: gles1_client_array_slot turns false into
    // GL_INVALID_ENUM, while gles1_is_client_state_enabled answers 0.
    switch (array) {
    case GL_NORMAL_ARRAY:
        *slot = GLES1_SLOT_NORMAL;
        return true;
    case GL_POINT_SIZE_ARRAY_OES:
        *slot = GLES1_SLOT_POINT_SIZE;
        return true;
    case GL_VERTEX_ARRAY:
        *slot = GLES1_SLOT_VERTEX;
        return true;
    case GL_COLOR_ARRAY:
        *slot = GLES1_SLOT_COLOR;
        return true;
    case GL_MATRIX_INDEX_ARRAY_OES:
        *slot = GLES1_SLOT_MATRIX_INDEX;
        return true;
    case GL_WEIGHT_ARRAY_OES:
        *slot = GLES1_SLOT_WEIGHT;
        return true;
    case GL_TEXTURE_COORD_ARRAY:
        *slot = GLES1_SLOT_TEXCOORD0 + (ctx->client_active_texture & 7u);
        return true;
    default:
        return false;
    }
}

// The binding the attribute's array reads: the given buffer (or none) at
// the pointer. The binding takes a reference of its own.
void glesp_point_binding(gles_vertex_array *vao, uint32_t index, gles_buffer *buffer, const void *pointer)
{
    // The attribute's number doubles as the binding's number, so the attribute has to be moved to
    // that binding beforehand, as gles_vertex_attrib_pointer does.
    gles_vertex_binding *b = &vao->bindings[index];
    const uint64_t offset = reinterpret_cast<uintptr_t>(pointer);
    // Setting the same array again leaves the valid flag alone, so an application that repeats its
    // pointers before each draw does not force the vertex state to be derived again.
    if (b->buffer == buffer && b->offset == offset)
        return;
    vao->vertex_state_valid = 0;
    b->offset = offset;
    // Just the offset moved within the same buffer. The binding already owns its reference, and
    // retaining again would leave one that nothing releases.
    if (b->buffer == buffer)
        return;
    gles_buffer *old = b->buffer;
    // The release goes to the context stored in the old buffer's header; this function has no
    // context parameter.
    if (old != nullptr)
        gles_buffer_release(old->header.context, old);
    b->buffer = buffer;
    if (buffer != nullptr) {
        gles_buffer_retain(buffer);
        // The version is read after the sync, so the number kept in the binding is the one the
        // buffer has once the sync is done.
        gles_buffer_sync(buffer);
        b->buffer_version = __atomic_load_n(&buffer->header.version_seen, __ATOMIC_RELAXED);
        vao->buffer_mask |= 1u << index;
    } else {
        // The bit must follow the pointer: a set bit with a null buffer would make a client
        // pointer count as a buffer offset.
        vao->buffer_mask &= ~(1u << index);
    }
}

} // namespace

void gles_vertex_attrib_set_current(gles_context *ctx, uint32_t index, float x, float y, float z, float w)
{
    if (!glesp_index_valid(ctx, index))
        return;
    uint32_t words[4];
    glesp_set_floats(words, x, y, z, w);
    glesp_store_current(ctx, index, words, GLES_ATTRIB_TYPE_FLOAT);
}

// Signed and unsigned values are stored bit for bit alike, so -1 and 0xFFFFFFFF give the same
// word. The type code still differs, so going from one to the other counts as a type change.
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
    // Clears the copy stamp, the copy address and the counters along with the values, so the
    // context starts with no GPU copy on record.
    memset(c, 0, sizeof(*c));
    for (uint32_t i = 0; i < GLES_VERTEX_ATTRIBS; i++) {
        glesp_set_floats(c->values[i], 0.0f, 0.0f, 0.0f, 1.0f);
        c->types[i] = GLES_ATTRIB_TYPE_FLOAT;
    }
    // Two corners of four coordinates each, the minimum (-1, -1, -1, 1) followed by the maximum
    // (1, 1, 1, 1).
    const float box[8] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    memcpy(ctx->primitive_bounding_box, box, sizeof(box));
    ctx->patch_vertices = 3;
}

// Runs after gles_vertex_context_defaults, which would overwrite these three values. It leaves the
// type codes alone and relies on that function having set them to float.
void gles1_vertex_context_defaults(gles_context *ctx)
{
    gles_current_attribs *c = &ctx->current_attribs;
    glesp_set_floats(c->values[GLES1_SLOT_NORMAL], 0.0f, 0.0f, 1.0f, 0.0f);
    glesp_set_floats(c->values[GLES1_SLOT_POINT_SIZE], 1.0f, 0.0f, 0.0f, 0.0f);
    glesp_set_floats(c->values[GLES1_SLOT_COLOR], 1.0f, 1.0f, 1.0f, 1.0f);
}

void gles_get_primitive_bounding_box(gles_context *ctx, float out[8])
{
    memcpy(out, ctx->primitive_bounding_box, 8 * sizeof(float));
}

void gles_vertex_attrib_pointer(gles_context *ctx, uint32_t index, int32_t size, uint32_t type, uint8_t unit_scaled,
                                uint8_t integer, int32_t stride, const void *pointer)
{
    if (!glesp_index_valid(ctx, index))
        return;
    // The checks up to the format step run before anything is written, and the first that fails
    // decides the error.
    if (stride < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_STRIDE);
        return;
    }
    gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    gles_buffer *array_buffer =
        ctx->buffer_state != nullptr ? ctx->buffer_state->generic[GLES_BUFFER_TARGET_ARRAY] : nullptr;
    // Client memory is accepted in the default vertex array alone, the one named 0. A null pointer
    // without a buffer passes in a named array too, which is how an application detaches the
    // buffer.
    if (array_buffer == nullptr && pointer != nullptr && vao->name != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_POINTER_WITHOUT_BUFFER);
        return;
    }
    // The format comes first so that a refused one leaves the array as it was.
    struct gles_vertex_attrib_format *f = &vao->attribs[index];
    // Skips resolving the format when the call repeats the stored one; hw_format 0 means it was
    // not resolved yet and must go through. A size outside 1 to 4 is compared at full width and so
    // cannot match a valid stored count, which sends it to the size check in
    // gles_vertex_attrib_set_format.
    bool same_format = f->type == type && f->components == static_cast<uint32_t>(size) && f->integer == integer &&
                       f->unit_scaled == unit_scaled && f->hw_format != 0;
    if (!same_format) {
        if (!gles_vertex_attrib_set_format(ctx, index, size, type, unit_scaled, integer, 0))
            return;
    } else if (f->relative_offset != 0) {
        // A relative offset left from a separate format call must not survive, because here the
        // pointer alone says where the data starts.
        f->relative_offset = 0;
        f->packed_offset = 0;
        vao->vertex_state_valid = 0;
    }
    // The separate binding calls may have attached the attribute elsewhere. It returns to the
    // binding of its own number, which the lines below then fill in.
    gles_vertex_array_move_attrib(vao, index, index);
    gles_vertex_binding *b = &vao->bindings[index];
    // Stride 0 means tightly packed, so the element size steps from one vertex to the next: three
    // floats give 12. It must be read after the format step, which may just have changed it.
    uint32_t binding_stride = stride != 0 ? static_cast<uint32_t>(stride) : f->element_size;
    if (b->stride != binding_stride) {
        b->stride = binding_stride;
        vao->vertex_state_valid = 0;
    }
    glesp_point_binding(vao, index, array_buffer, pointer);
    // Kept as given for the queries, so a stride of 0 reads back as 0. The valid flag needs no
    // clearing for these two fields, as the binding already carries the effective stride and the
    // offset.
    f->stride = static_cast<uint32_t>(stride);
    f->pointer = pointer;
}

// Works on the bound vertex array and leaves the index unchecked, so the caller must have made
// sure it is below 16. False means that an error was recorded and the array is unchanged.
bool gles_vertex_attrib_set_format(gles_context *ctx, uint32_t index, int32_t size, uint32_t type, uint8_t unit_scaled,
                                   uint8_t integer, uint32_t relative_offset)
{
    // Must come before size is narrowed to eight bits below, where 257 would turn into 1 and pass
    // as valid.
    if (size < 1 || size > 4) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_SIZE);
        return false;
    }
    if (relative_offset > GLES_VERTEX_MAX_RELATIVE_OFFSET) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_RELATIVE_OFFSET_TOO_LARGE);
        return false;
    }
    gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    // Resolved on a copy: a refused combination changes nothing.
    struct gles_vertex_attrib_format f = vao->attribs[index];
    f.type = type;
    f.integer = integer;
    f.components = static_cast<uint8_t>(size);
    f.relative_offset = relative_offset;
    f.packed_offset = relative_offset;
    f.unit_scaled = unit_scaled;
    if (!gles_vertex_attrib_format_resolve(ctx, &f))
        return false;
    // Mirrors whether the attribute has four components, one bit per attribute. For index 2, size
    // 4 sets bit 0x4 and a smaller size clears it.
    uint32_t size4 = size == 4 ? vao->size4_mask | (1u << index) : vao->size4_mask & ~(1u << index);
    // Compares the whole record, including what the resolve step filled in. An identical format
    // returns success without clearing the valid flag, which spares deriving the vertex state
    // again.
    if (memcmp(&f, &vao->attribs[index], sizeof(f)) == 0 && size4 == vao->size4_mask)
        return true;
    vao->attribs[index] = f;
    vao->size4_mask = size4;
    vao->vertex_state_valid = 0;
    return true;
}

void gles_get_vertex_attribfv(gles_context *ctx, GLuint index, GLenum pname, GLfloat *params)
{
    uint32_t words[4];
    uint32_t n = glesp_query_words(ctx, index, pname, params, words);
    // Four words are already float bits and are copied as they are. A single word is an integer
    // and needs a conversion: a stride of 16 becomes 16.0f, where copying its bits would give a
    // tiny fraction.
    if (n == 4)
        memcpy(params, words, sizeof(words));
    else if (n == 1)
        params[0] = static_cast<float>(words[0]);
}

void gles_get_vertex_attribiv(gles_context *ctx, GLuint index, GLenum pname, GLint *params)
{
    // The index is tested ahead of the output pointer, the reverse of glesp_query_words, which is
    // why this query does not go through it.
    if (!glesp_index_valid(ctx, index) || !gles_check_output_pointer(ctx, params))
        return;
    uint32_t words[4];
    uint32_t n = glesp_attrib_value(ctx, index, pname, words);
    if (n == 4) {
        for (uint32_t i = 0; i < 4; i++)
            params[i] = glesp_truncate(words[i]);
    } else if (n == 1) {
        params[0] = static_cast<GLint>(words[0]);
    }
}

void gles_get_vertex_attrib_iiv(gles_context *ctx, GLuint index, GLenum pname, GLint *params)
{
    uint32_t words[4];
    uint32_t n = glesp_query_words(ctx, index, pname, params, words);
    // Hands out the stored bits with no conversion, 4 bytes for a single value and 16 for a
    // current value. After an error n is 0 and params stays untouched.
    if (n != 0)
        memcpy(params, words, n * sizeof(uint32_t));
}

void gles_get_vertex_attrib_iuiv(gles_context *ctx, GLuint index, GLenum pname, GLuint *params)
{
    uint32_t words[4];
    uint32_t n = glesp_query_words(ctx, index, pname, params, words);
    if (n != 0)
        memcpy(params, words, n * sizeof(uint32_t));
}

void gles_get_vertex_attrib_pointerv(gles_context *ctx, GLuint index, GLenum pname, void **pointer)
{
    if (!glesp_index_valid(ctx, index))
        return;
    // The order here is index, pname, then output pointer, so a wrong pname is reported even when
    // the output pointer is unusable.
    if (pname != GL_VERTEX_ATTRIB_ARRAY_POINTER) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return;
    }
    if (gles_check_output_pointer(ctx, pointer))
        *pointer = const_cast<void *>(gles_vertex_array_get_bound(ctx)->attribs[index].pointer);
}

void gles1_get_current_attrib(gles_context *ctx, uint32_t pname, float *out)
{
    const gles_current_attribs *c = &ctx->current_attribs;
    // The caller's room must fit the pname: four floats for colour and texture coordinates, three
    // for the normal, whose stored fourth word is left out. Other pnames write nothing.
    if (pname == GL_CURRENT_COLOR)
        memcpy(out, c->values[GLES1_SLOT_COLOR], 4 * sizeof(float));
    else if (pname == GL_CURRENT_NORMAL)
        memcpy(out, c->values[GLES1_SLOT_NORMAL], 3 * sizeof(float));
    else if (pname == GL_CURRENT_TEXTURE_COORDS)
        memcpy(out, c->values[GLES1_SLOT_TEXCOORD0 + (gles_get_active_texture_unit(ctx) & 7u)], 4 * sizeof(float));
}

// Going through the common setter marks the value as float and drops the GPU copy. The three zeros
// match the shape of the default point size (1, 0, 0, 0).
void gles1_point_size_current(gles_context *ctx, float size)
{
    gles_vertex_attrib_set_current(ctx, GLES1_SLOT_POINT_SIZE, size, 0.0f, 0.0f, 0.0f);
}

bool gles1_client_array_slot(gles_context *ctx, uint32_t array, uint32_t *slot)
{
    if (glesp_client_slot(ctx, array, slot))
        return true;
    gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_CAP);
    return false;
}

uint8_t gles1_is_client_state_enabled(gles_context *ctx, uint32_t array)
{
    uint32_t slot;
    if (!glesp_client_slot(ctx, array, &slot))
        return 0;
    return static_cast<uint8_t>((gles_vertex_array_get_bound(ctx)->enabled_mask >> slot) & 1u);
}

int32_t gles1_get_client_array_state(gles_context *ctx, uint32_t pname)
{
    // This is a property of the context and not of an array, so it has no table row and is
    // answered first.
    if (pname == GL_CLIENT_ACTIVE_TEXTURE)
        return static_cast<int32_t>(GL_TEXTURE0 + (ctx->client_active_texture & 7u));
    uint32_t slot;
    const glesp_client_pname *row = glesp_client_pname_of(ctx, pname, &slot);
    if (row == nullptr)
        return 0;
    const gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    const struct gles_vertex_attrib_format *f = &vao->attribs[slot];
    switch (row->what) {
    case 0:
        return f->components;
    case 1:
        return static_cast<int32_t>(f->type);
    case 2:
        return static_cast<int32_t>(f->stride);
    case 3:
        return static_cast<int32_t>(glesp_buffer_name(vao->bindings[slot].buffer));
    // Reached by the pointer rows. A pointer may not fit in 32 bits, so
    // gles1_get_client_array_pointer answers those.
    default:
        return 0;
    }
}

bool gles1_get_client_array_pointer(gles_context *ctx, uint32_t pname, void **out)
{
    uint32_t slot;
    const glesp_client_pname *row = glesp_client_pname_of(ctx, pname, &slot);
    // Refuses the size, type, stride and buffer rows as well as unknown names. The null test comes
    // first because there is no row to read on a miss.
    if (row == nullptr || row->what != 4) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_PNAME);
        return false;
    }
    *out = reinterpret_cast<void *>(static_cast<uintptr_t>(gles_vertex_array_get_bound(ctx)->bindings[slot].offset));
    return true;
}

void gles1_get_texcoord_size4_mask(gles_context *ctx, uint32_t out[3])
{
    const gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    // A bit is set when the slot has four components or its array is disabled, and the shift moves
    // slot 6 to bit 0. With slots 2 and 6 enabled and no array of four components, 0x3FFBB shifted
    // right by 6 gives 0xFFE: unit 0 is clear and the rest are set.
    out[0] = (vao->size4_mask | (~vao->enabled_mask & 0x3FFFFu)) >> GLES1_SLOT_TEXCOORD0;
    out[1] = 0;
    out[2] = 0;
}

uint32_t gles1_get_palette_vertex_units(gles_context *ctx)
{
    const gles_vertex_array *vao = gles_vertex_array_get_bound(ctx);
    uint32_t indices = vao->attribs[GLES1_SLOT_MATRIX_INDEX].components;
    uint32_t weights = vao->attribs[GLES1_SLOT_WEIGHT].components;
    // A vertex can use just as many matrices as have both an index and a weight: 3 indices with 4
    // weights give 3. The sizes count whether or not the two arrays are enabled.
    return indices < weights ? indices : weights;
}

void gles_vertex_set_program_inputs(gles_context *ctx, uint16_t key, uint32_t word0, uint32_t word1, uint32_t word2)
{
    // The key and the three words are stored as given, with no comparison to the previous ones, so
    // they should be passed as one matching set.
    ctx->program_input_key = key;
    ctx->program_input_words[0] = word0;
    ctx->program_input_words[1] = word1;
    ctx->program_input_words[2] = word2;
}
