#ifndef VEXA_GLES_VERTEX_ARRAY_H
#define VEXA_GLES_VERTEX_ARRAY_H

// Vertex arrays and the current attribute values of a context: what the
// vertex-attribute entries set. The vertex-array object model (names,
// buffers, formats, queries) extends these records.

#include <stdint.h>

struct gles_context;
struct gles_buffer;

#define GLES_VERTEX_ATTRIBS 16u
#define GLES_VERTEX_BINDINGS 16u

// Type codes of current attribute values.
#define GLES_ATTRIB_TYPE_UINT 0x81u
#define GLES_ATTRIB_TYPE_INT 0x82u
#define GLES_ATTRIB_TYPE_FLOAT 0x83u

struct gles_vertex_binding {
    uint32_t divisor;
    uint32_t attrib_mask; // bit i: attribute i uses this binding
};

struct gles_vertex_attrib_format {
    uint8_t binding_index;
};

struct gles_vertex_array {
    uint32_t name;               // 0 for the context's default vertex array
    gles_buffer *element_buffer; // retained
    struct gles_vertex_binding bindings[GLES_VERTEX_BINDINGS];
    struct gles_vertex_attrib_format attribs[GLES_VERTEX_ATTRIBS];
    uint32_t divisor_mask; // bit j: binding j has a non-zero divisor
    // Set by the draw path once it derived the vertex state; every change
    // of what it derives from clears it.
    uint8_t vertex_state_valid;
};

// The current values of the 16 attributes: four words each, floats or
// integers as their type code says.
struct gles_current_attribs {
    uint32_t values[GLES_VERTEX_ATTRIBS][4];
    uint16_t types[GLES_VERTEX_ATTRIBS];
    uint64_t cache; // cleared by every update
    uint32_t type_changes;
};

// Current values and bounding box of a new context: every attribute
// (0, 0, 0, 1); OpenGL ES 1.1 then has the normal (0, 0, 1, 0), point size
// (1, 0, 0, 0) and colour (1, 1, 1, 1).
void gles_vertex_context_defaults(gles_context *ctx);
void gles1_vertex_context_defaults(gles_context *ctx);

// Attribute i on binding i, no divisor.
void gles_vertex_array_init(gles_vertex_array *vao, uint32_t name);
gles_vertex_array *gles_vertex_array_get_bound(gles_context *ctx);
// Moves attribute `attrib` to binding `binding`; the valid flag is cleared
// when it moved.
void gles_vertex_array_move_attrib(gles_vertex_array *vao, uint32_t attrib, uint32_t binding);

// Current values: index 0..15, else GL_INVALID_VALUE "<index> is invalid".
void gles_vertex_attrib_set_current(gles_context *ctx, uint32_t index, float x, float y, float z, float w);
void gles_vertex_attrib_set_current_int(gles_context *ctx, uint32_t index, uint8_t is_signed, uint32_t x, uint32_t y,
                                        uint32_t z, uint32_t w);

// The attribute-array and format steps of the vertex-array module.
void gles_vertex_attrib_pointer(gles_context *ctx, uint32_t index, int32_t size, uint32_t type, uint8_t unit_scaled,
                                uint8_t integer, int32_t stride, const void *pointer);
void gles_vertex_attrib_set_format(gles_context *ctx, uint32_t index, int32_t size, uint32_t type, uint8_t unit_scaled,
                                   uint8_t integer, uint32_t relative_offset);

#endif
