// Command-buffer operations that only change the bound state.

#include "gfx/draw/vexa_gfx_cmd_state.h"

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/draw/vexa_gfx_fragment_state.h"

namespace {

constexpr uint64_t GFXP_ATTRIBUTE_ALIGNMENT = 64;

} // namespace

uint32_t gfx_cmd_bind_vertex_buffers(gfx_command_buffer *buffer, uint32_t first, uint32_t count,
                                     const gfx_buffer_range *buffers, const uint64_t *offsets)
{
    gfx_vertex_buffer_binding *bindings = buffer->draw_state.vertex.buffers;
    for (uint32_t i = 0; i < count && first + i < GFX_VERTEX_BINDINGS; i++) {
        const uint64_t effective = buffers[i].address + offsets[i];
        gfx_vertex_buffer_binding &b = bindings[first + i];
        // Attribute records take 64-aligned addresses; another start stays
        // with the buffer and goes into every attribute's offset.
        if (effective % GFXP_ATTRIBUTE_ALIGNMENT == 0) {
            b = {effective, uint32_t(buffers[i].size - offsets[i]), 0};
        } else {
            b = {buffers[i].address, uint32_t(buffers[i].size), uint32_t(offsets[i])};
        }
    }
    return 0;
}

void gfx_cmd_bind_index_buffer(gfx_command_buffer *buffer, const gfx_buffer_range *index_buffer, uint64_t offset,
                               uint32_t index_size)
{
    gfx_draw_state_set_index_buffer(&buffer->draw_state, index_buffer->address, index_buffer->size, offset, index_size);
}
