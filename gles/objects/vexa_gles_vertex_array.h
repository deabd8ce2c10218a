#ifndef VEXA_GLES_VERTEX_ARRAY_H
#define VEXA_GLES_VERTEX_ARRAY_H

// Vertex array objects and the current attribute values of a context: where
// each vertex attribute of a draw comes from (formats, buffer bindings, the
// enabled mask and the element array buffer), the per-context names of the
// arrays, and the constant values of attributes whose array is disabled.

#include <stdint.h>

#include "gles/objects/vexa_gles_vertex_streams.h"

struct gles_context;
struct gles_buffer;
struct gles_vertex_hw_state;

#define GLES_VERTEX_ATTRIBS 16u
#define GLES_VERTEX_BINDINGS 16u
#define GLES_VERTEX_MAX_STRIDE 2048u
#define GLES_VERTEX_MAX_RELATIVE_OFFSET 2047u
#define GLES_VERTEX_MAX_PATCH_VERTICES 32u

// Type codes of current attribute values.
#define GLES_ATTRIB_TYPE_UINT 0x81u
#define GLES_ATTRIB_TYPE_INT 0x82u
#define GLES_ATTRIB_TYPE_FLOAT 0x83u

// Attribute slots of the OpenGL ES 1.1 client arrays; texture coordinates
// of unit u use slot 6 + u.
#define GLES1_SLOT_NORMAL 0u
#define GLES1_SLOT_POINT_SIZE 1u
#define GLES1_SLOT_VERTEX 2u
#define GLES1_SLOT_COLOR 3u
#define GLES1_SLOT_MATRIX_INDEX 4u
#define GLES1_SLOT_WEIGHT 5u
#define GLES1_SLOT_TEXCOORD0 6u

struct gles_vertex_binding {
    gles_buffer *buffer; // retained, NULL when the offset is a client pointer
    uint64_t reserved;
    uint32_t buffer_version; // of the buffer when the vertex state was built
    uint64_t offset;         // into the buffer, or the client pointer
    uint32_t stride;
    uint32_t divisor;
    uint32_t attrib_mask; // bit i: attribute i uses this binding
};

struct gles_vertex_attrib_format {
    uint32_t type;
    uint8_t alignment_mask; // component byte size - 1
    uint8_t components;
    uint8_t element_size; // bytes
    uint8_t integer;
    uint8_t unit_scaled;
    uint8_t binding_index;
    uint32_t relative_offset;
    uint32_t packed_offset;
    uint32_t stride;    // as the application gave it; 0 stays 0
    uint16_t hw_format; // 0: not resolved yet
    const void *pointer;
};

struct gles_vertex_array {
    void (*destroy)(gles_vertex_array *vao);
    uint32_t refcount;
    uint32_t name; // 0 for the context's default vertex array
    char *label;
    gles_buffer *element_buffer; // retained
    uint32_t buffer_mask;        // bit j: binding j holds a buffer
    struct gles_vertex_binding bindings[GLES_VERTEX_BINDINGS];
    struct gles_vertex_attrib_format attribs[GLES_VERTEX_ATTRIBS];
    uint32_t enabled_mask;
    uint32_t size4_mask;   // attributes with four components (bits 0..17)
    uint32_t divisor_mask; // bit j: binding j has a non-zero divisor
    // Set by the draw path once it derived the vertex state; every change
    // of what it derives from clears it.
    uint8_t vertex_state_valid;
    uint16_t input_key;
    uint32_t type_changes_seen;
    // What the vertex state was built into: the buffer slots in use, the
    // slot of the current values (0xFF: none) and of each binding (0xFF:
    // none), and the current values' copy the slot points at.
    uint32_t buffer_count;
    uint8_t values_slot;
    uint8_t slot_of_binding[GLES_VERTEX_BINDINGS];
    uint32_t values_copy_seen;
    gles_vertex_hw_state *hw_state;
    // The streams the client-memory attributes are copied into per draw.
    struct gles_vertex_stream_table client_streams;
};

// The current values of the 16 attributes: four words each, floats or
// integers as their type code says.
struct gles_current_attribs {
    uint32_t values[GLES_VERTEX_ATTRIBS][4];
    uint16_t types[GLES_VERTEX_ATTRIBS];
    uint64_t cache; // batch stamp of the last GPU copy; cleared by every update
    uint32_t type_changes;
    // The last GPU copy of the values and the number of copies made.
    uint64_t copy_address;
    uint32_t copies;
};

// The context's side of the frame's vertex input: the vertex state draws
// bind (referenced), whether it must be bound again, the dirty mask its
// layout record is linked to and the patch size of the primitive state.
struct gles_vertex_frame {
    gles_vertex_hw_state *current;
    uint64_t bound_batch; // stamp of the batch the buffers were bound in
    uint8_t changed;
    uint16_t layout_dirty;
    uint32_t patch_vertices;
};

// Current values and bounding box of a new context: every attribute
// (0, 0, 0, 1); OpenGL ES 1.1 then has the normal (0, 0, 1, 0), point size
// (1, 0, 0, 0) and colour (1, 1, 1, 1).
void gles_vertex_context_defaults(gles_context *ctx);
void gles1_vertex_context_defaults(gles_context *ctx);
// The default vertex array bound, the current values and patch vertices
// of a new context; allocates nothing.
void gles_vertex_state_defaults(gles_context *ctx);

// The defaults of a new vertex array for the context's API.
void gles_vertex_array_init(gles_vertex_array *vao, uint32_t name);
void gles1_vertex_array_init(gles_vertex_array *vao);
// A named vertex array with one reference, or NULL after the error.
gles_vertex_array *gles_vertex_array_create(gles_context *ctx, uint32_t name);
void gles_vertex_array_retain(gles_vertex_array *vao);
void gles_vertex_array_release(gles_vertex_array *vao);
gles_vertex_array *gles_vertex_array_get_bound(gles_context *ctx);
// Moves attribute `attrib` to binding `binding`; the valid flag is cleared
// when it moved.
void gles_vertex_array_move_attrib(gles_vertex_array *vao, uint32_t attrib, uint32_t binding);
// Sets a binding's divisor; the valid flag is cleared when it changed.
void gles_vertex_array_set_divisor(gles_vertex_array *vao, uint32_t binding, uint32_t divisor);
// The separate-format and binding entries refuse the default vertex array,
// then an index of `limit` or more with GL_INVALID_VALUE `message`.
bool gles_vertex_array_check_separate(gles_context *ctx, uint32_t index, uint32_t limit, uint32_t message);
// Every enabled attribute's binding holds a buffer.
bool gles_vertex_array_all_enabled_have_buffers(gles_context *ctx);

// The entry bodies are declared with the others (vexa_gles_bodies.h).

// Current values: index 0..15, else GL_INVALID_VALUE "<index> is invalid".
void gles_vertex_attrib_set_current(gles_context *ctx, uint32_t index, float x, float y, float z, float w);
void gles_vertex_attrib_set_current_int(gles_context *ctx, uint32_t index, uint8_t is_signed, uint32_t x, uint32_t y,
                                        uint32_t z, uint32_t w);
// The attribute-array and format steps.
void gles_vertex_attrib_pointer(gles_context *ctx, uint32_t index, int32_t size, uint32_t type, uint8_t unit_scaled,
                                uint8_t integer, int32_t stride, const void *pointer);
bool gles_vertex_attrib_set_format(gles_context *ctx, uint32_t index, int32_t size, uint32_t type, uint8_t unit_scaled,
                                   uint8_t integer, uint32_t relative_offset);
// Element size, alignment mask and hardware format of a stored format
// from its type, component count and unit-scaled flag; false after the
// error of a type or a packed type's size that cannot be fetched.
bool gles_vertex_attrib_format_resolve(gles_context *ctx, struct gles_vertex_attrib_format *format);

// OpenGL ES 1.1: the client array of a glEnableClientState array name
// (false after GL_INVALID_ENUM "<cap> is not one of the accepted values"),
// the current point size, and the client active texture unit.
bool gles1_client_array_slot(gles_context *ctx, uint32_t array, uint32_t *slot);
void gles1_point_size_current(gles_context *ctx, float size);

// The draw-time vertex set-up this state feeds: its hardware record per
// vertex array (0 or 2) and the patch size of the primitive state.
uint32_t gles_vertex_hw_state_create(gles_context *ctx, gles_vertex_array *vao);
void gles_vertex_hw_state_release(gles_vertex_array *vao);
void gles_vertex_set_patch_vertices(gles_context *ctx, uint32_t count);

#endif
