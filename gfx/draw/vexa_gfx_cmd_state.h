#ifndef VEXA_GFX_CMD_STATE_H
#define VEXA_GFX_CMD_STATE_H

// Command-buffer operations that only change the bound state.

#include <stdint.h>

struct gfx_command_buffer;

// A buffer as a binding sees it.
struct gfx_buffer_range {
    uint64_t address;
    uint64_t size;
};

// Binds buffers[i] at offsets[i] to bindings first + i; the bindings past
// the last one the draw state keeps are left out. -> 0.
uint32_t gfx_cmd_bind_vertex_buffers(gfx_command_buffer *buffer, uint32_t first, uint32_t count,
                                     const gfx_buffer_range *buffers, const uint64_t *offsets);

// The index buffer's range from `offset` on, `index_size` bytes per index.
void gfx_cmd_bind_index_buffer(gfx_command_buffer *buffer, const gfx_buffer_range *index_buffer, uint64_t offset,
                               uint32_t index_size);

#endif
