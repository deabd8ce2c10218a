#ifndef VEXA_GFX_DRAW_FIELDS_H
#define VEXA_GFX_DRAW_FIELDS_H

// Members of the draw state owned by the viewport, index-buffer and
// vertex-buffer setters.

#include <stdint.h>

#define GFX_VERTEX_BINDINGS 16u

// Bit 0 of the draw state's dirty byte.
#define GFX_DRAW_DIRTY_VIEWPORT 0x01u

struct gfx_draw_viewport {
    float x, y, width, height;
    float near_depth, far_depth;
};

struct gfx_index_binding {
    uint64_t address;      // aligned down to 64
    uint32_t misalignment; // what that took off
    uint64_t size;         // bytes from the bound offset on
    uint8_t index_size;    // bytes per index
    uint8_t index_type;    // GFX_INDEX_*
};

// One bound vertex buffer, as the attribute emission reads it.
struct gfx_vertex_buffer_binding {
    uint64_t address;
    uint32_t size;
    uint32_t extra_offset; // added to every attribute offset of the binding
};
static_assert(sizeof(gfx_vertex_buffer_binding) == 16, "16-byte binding records");

struct gfx_draw_vertex_state {
    gfx_vertex_buffer_binding buffers[GFX_VERTEX_BINDINGS];
};

#endif
