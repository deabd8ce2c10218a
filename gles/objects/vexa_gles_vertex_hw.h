#ifndef VEXA_GLES_VERTEX_HW_H
#define VEXA_GLES_VERTEX_HW_H

// The GPU side of a vertex array: which buffer slot and byte offset each
// attribute is fetched from with which hardware format, the slots' buffers
// with their strides and divisors, and the index buffer. Built from the
// array's state when it changed, cached with the array, and bound to the
// draw framebuffer's render stream before each draw.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_cmd_state.h"
#include "gles/objects/vexa_gles_vertex_array.h"

struct cmem_heap;
struct gles_draw_call_state;
struct gfx_command_buffer;

#define GLES_VERTEX_HW_SLOTS 16u
#define GLES_VERTEX_NO_SLOT 0xFFu
// Bytes of the 16 current values' GPU copy.
#define GLES_VERTEX_VALUES_SIZE 256u
// Bit 0 of the layout's dirty mask: the layout must be emitted again.
#define GLES_VERTEX_LAYOUT_DIRTY 0x1u

struct gles_vertex_hw_attrib {
    uint16_t format;
    uint32_t slot;
};

struct gles_vertex_hw_slot {
    uint32_t index;
    uint32_t stride;
    uint32_t divisor;
};

// What the back end emits of the layout; `dirty` is the frame's mask while
// the state is the frame's current one, else the state's own.
struct gles_vertex_hw_layout {
    uint32_t enabled_mask;
    uint32_t attrib_end; // highest attribute + 1
    uint32_t buffer_count;
    uint32_t offsets[GLES_VERTEX_ATTRIBS];
    uint16_t *dirty;
};

struct gles_vertex_hw_state {
    uint32_t offsets[GLES_VERTEX_ATTRIBS]; // from the slot's base offset
    gles_vertex_hw_attrib attribs[GLES_VERTEX_ATTRIBS];
    uint32_t dirty_attribs;
    gles_vertex_hw_slot slots[GLES_VERTEX_HW_SLOTS];
    gfx_buffer_range buffers[GLES_VERTEX_HW_SLOTS];
    uint64_t base_offsets[GLES_VERTEX_HW_SLOTS];
    uint64_t index_address;
    uint64_t index_size;
    uint32_t slots_dirty; // all ones when a slot record changed
    uint32_t buffer_count;
    uint32_t enabled_mask; // attributes with a slot
    gles_vertex_hw_layout layout;
    uint16_t own_dirty;
    uint32_t refcount;
    void (*destroy)(gles_vertex_hw_state *state);
    cmem_heap *heap;
};

// A zeroed state with one reference, from `heap`; NULL without memory.
gles_vertex_hw_state *gles_vertex_hw_state_alloc(cmem_heap *heap);
void gles_vertex_hw_state_free(gles_vertex_hw_state *state);
void gles_vertex_hw_state_retain(gles_vertex_hw_state *state);
// Drops a reference; the last one destroys the state.
void gles_vertex_hw_state_unref(gles_vertex_hw_state *state);

// All 16 type codes four floats.
void gles_vertex_current_types_reset(gles_current_attribs *values);

// Rebuilds the bound array's state for the program's inputs (the input key
// is the mask of attributes the program reads).
void gles_vertex_array_build_hw_state(gles_context *ctx, uint16_t input_key, gles_vertex_array *vao);
// Whether the bound array's state must be rebuilt before a draw.
bool gles_vertex_array_needs_build(gles_context *ctx, const gles_vertex_array *vao);

// Building blocks of the build and of the client-array placement.
uint32_t gles_vertex_hw_state_add_buffer(gles_vertex_array *vao, uint32_t stride, uint32_t divisor);
void gles_vertex_hw_state_set_buffer(gles_vertex_array *vao, uint32_t slot, uint64_t address, uint64_t size);
void gles_vertex_hw_state_set_attribute(gles_vertex_array *vao, uint32_t attrib, uint32_t slot, uint32_t offset,
                                        uint16_t format);
// The attribute's offset in its slot: binding offset + relative offset
// with a buffer, else its offset in its client stream.
uint64_t gles_vertex_binding_offset(const gles_vertex_binding *binding, const struct gles_vertex_attrib_format *format);

// The per-draw copy of the bound array's client attributes -> success
// (false after the memory error).
bool gles_vertex_array_upload_client_arrays(gles_context *ctx, uint32_t first, uint32_t count, uint32_t instances);

// GLES 1.1: the vertex range of a draw without a given one -> false when
// the draw must end (client indices whose range cannot be used).
bool gles1_draw_index_range(gles_context *ctx, gles_draw_call_state *draw, uint32_t index_code, uintptr_t indices,
                            int32_t count, int32_t instance_count, int32_t first, int32_t base_vertex);

// The frame's vertex state is dropped with the context's vertex state.
void gles_vertex_frame_release(gles_context *ctx);

// Private: takes the place of the back end's vertex buffer binding, for
// tests that fail it (NULL: the back end).
typedef uint32_t (*glesp_vertex_bind_hook_fn)(gfx_command_buffer *buffer, uint32_t first, uint32_t count,
                                              const gfx_buffer_range *buffers, const uint64_t *offsets);
void glesp_vertex_set_bind_hook(glesp_vertex_bind_hook_fn hook);

#endif
