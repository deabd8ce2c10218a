/*
 * Gathers a stage's uniform data by walking a copy list whose items either copy bytes from a
 * source address or carry the value themselves. The per-draw copy accepts a mix of both, while the
 * block builder accepts only immediates and lays them out in allocator memory. Both share one
 * immediate store, so the bytes agree.
 */
#include "gfx/program/vexa_gfx_uniform_copy.h"

#include <string.h>

namespace {

bool gfxp_immediate(uint32_t source)
{
    return source >= GFX_UNIFORM_IMMEDIATE16;
}

// Writes an immediate of the item at `to`: a 16- or 32-bit store when
// aligned, byte-wise with the item's length (at most the immediate's 4 bytes)
// otherwise.
// Bytes an immediate store writes.
uint32_t gfxp_immediate_bytes(const gfx_uniform_copy_item &item)
{
    if (item.destination_offset % 4 != 0)
        return item.length < 4 ? item.length : 4;
    // An aligned store ignores the length: a 16-bit immediate with length 1 still writes 2 bytes.
    return item.source == GFX_UNIFORM_IMMEDIATE16 ? 2 : 4;
}

void gfxp_store_immediate(const gfx_uniform_copy_item &item, uint8_t *to)
{
    uint32_t value = item.source_offset;
    if (item.destination_offset % 4 != 0) {
        memcpy(to, &value, gfxp_immediate_bytes(item));
    } else if (item.source == GFX_UNIFORM_IMMEDIATE16) {
        uint16_t half = uint16_t(value);
        memcpy(to, &half, 2);
    } else {
        memcpy(to, &value, 4);
    }
}

} // namespace

void gfx_uniform_copy(const gfx_uniform_copy_list *list, uint8_t *buffer, const uint8_t *const *sources)
{
    for (uint32_t i = 0; i < list->count; i++) {
        const gfx_uniform_copy_item &item = list->items[i];
        uint8_t *to = buffer + item.destination_offset;
        if (gfxp_immediate(item.source)) {
            gfxp_store_immediate(item, to);
            continue;
        }
        const uint8_t *from = sources[item.source] + item.source_offset;
        // ORing the offsets tests both at once: 8 and 6 give 14, not a multiple of 4, so the byte
        // loop runs.
        bool words = (item.source_offset | item.destination_offset) % 4 == 0 && item.length % 4 == 0 &&
                     item.length >= 4 && item.length <= 16;
        if (words) {
            uint32_t w[4];
            memcpy(w, from, item.length);
            memcpy(to, w, item.length);
        } else {
            for (uint32_t b = 0; b < item.length; b++)
                to[b] = from[b];
        }
    }
}

uint32_t gfx_stage_constant_block_build(gfx_stage_constant_block *block, const gfx_uniform_copy_list *list,
                                        gfx_linear_allocator *allocator)
{
    // Cleared first, so an empty list, a list with a non-immediate item and a failed allocation
    // all leave an empty block. A return of 0 alone does not mean there is data.
    block->data = nullptr;
    block->offset = 0;
    block->size = 0;
    if (list->count == 0)
        return 0;
    uint64_t low = UINT64_MAX, high = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        const gfx_uniform_copy_item &item = list->items[i];
        if (!gfxp_immediate(item.source))
            return 0;
        uint64_t end = uint64_t(item.destination_offset) + gfxp_immediate_bytes(item);
        if (item.destination_offset < low)
            low = item.destination_offset;
        // The length can exceed the bytes stored, and the block covers both. A 32-bit immediate at
        // 16 with length 8 ends at 24, and its last 4 bytes keep the memset's zeros.
        if (uint64_t(item.destination_offset) + item.length > end)
            end = uint64_t(item.destination_offset) + item.length;
        if (end > high)
            high = end;
    }
    uint64_t size = high - low;
    uint8_t *data = static_cast<uint8_t *>(gfx_linear_allocator_alloc_tracked(allocator, size, 8));
    if (data == nullptr)
        return 2;
    memset(data, 0, size);
    for (uint32_t i = 0; i < list->count; i++)
        gfxp_store_immediate(list->items[i], data + (list->items[i].destination_offset - low));
    block->data = data;
    block->offset = uint32_t(low);
    block->size = uint32_t(size);
    return 0;
}

uint32_t gfx_blend_output_code(uint8_t output_count)
{
    // Counts of 8 and up give 0, the same code as a count of 0.
    static const uint8_t codes[8] = {0, 1, 6, 4, 2, 7, 5, 3};
    return output_count < 8 ? codes[output_count] : 0;
}
