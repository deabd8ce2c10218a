// Push constants and uniform blocks copied into the GPU stream.

#include "gfx/draw/vexa_gfx_cmd_upload.h"

#include <string.h>

#include "gfx/core/vexa_gfx_command_buffer.h"

namespace {

constexpr uint64_t GFXP_PUSH_ALIGNMENT = 16;

uint8_t *gfxp_align16(uint8_t *p)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return p + (((at + GFXP_PUSH_ALIGNMENT - 1) & ~uintptr_t(GFXP_PUSH_ALIGNMENT - 1)) - at);
}

gfx_push_entry &gfxp_push_entry(gfx_draw_state *state, uint32_t stage)
{
    if (state->per_stage_push && stage < GFX_PUSH_ENTRIES)
        return state->push[stage];
    return state->push[stage == GFX_PUSH_STAGE_COMPUTE ? 1 : 0];
}

// Copies one block to the next 16-byte boundary from `at` and points the
// stage's entry at it -> the end of the copy.
uint8_t *gfxp_push_block(gfx_draw_state *state, uint8_t *at, uint32_t stage, uint32_t size, const void *data)
{
    uint8_t *dst = gfxp_align16(at);
    if (size != 0)
        memcpy(dst, data, size);
    // The low bits hold the number of 16-byte rows minus one; an empty
    // block counts as one row rather than wrapping to 0xFFF.
    const uint64_t rows = size == 0 ? 0 : (uint64_t(size) + 15) / 16 - 1;
    gfx_push_entry &entry = gfxp_push_entry(state, stage);
    entry.data = dst;
    entry.descriptor = (uint64_t(reinterpret_cast<uintptr_t>(dst)) << 8) | (rows & 0xFFFu);
    return dst + size;
}

} // namespace

uint32_t gfx_cmd_push_uniform_blocks(gfx_command_buffer *buffer, const uint32_t *stages, const uint32_t *sizes,
                                     const void *const *data, uint32_t count)
{
    if (buffer->memory == nullptr)
        return 3;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; i++)
        total += uint64_t(sizes[i]) + GFXP_PUSH_ALIGNMENT;
    gfx_cmd_stream *stream = &buffer->memory->gpu_stream;
    const uint32_t status = gfx_cmd_stream_reserve(stream, total, GFXP_PUSH_ALIGNMENT);
    if (status != 0)
        return status;
    uint8_t *at = stream->cursor;
    for (uint32_t i = 0; i < count; i++)
        at = gfxp_push_block(&buffer->draw_state, at, stages[i], sizes[i], data[i]);
    gfx_cmd_stream_commit(stream, at);
    return 0;
}

uint32_t gfx_cmd_push_constants(gfx_command_buffer *buffer, uint32_t stage, uint32_t size, const void *data)
{
    return gfx_cmd_push_uniform_blocks(buffer, &stage, &size, &data, 1);
}
