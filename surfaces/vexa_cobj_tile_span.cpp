// Splitting a rectangle at tile boundaries.

#include "surfaces/vexa_cobj_tile.h"

static void cobjp_tile_span_axis(uint32_t offset, uint32_t size, uint32_t k, uint32_t *head, uint32_t *whole,
                                 uint32_t *tail)
{
    uint32_t mask = (1u << k) - 1;
    uint32_t h = ((1u << k) - offset) & mask;
    if (h < size) {
        // Only the low bits matter, so a wrapping sum still gives the tail.
        uint32_t t = (offset + size) & mask;
        *head = h;
        *tail = t;
        *whole = (size - h - t) >> k;
    } else {
        *head = size;
        *whole = 0;
        *tail = 0;
    }
}

void cobj_tile_span_split(cobj_tile_span *out, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t k)
{
    cobjp_tile_span_axis(x, w, k, &out->head_w, &out->whole_x, &out->tail_w);
    cobjp_tile_span_axis(y, h, k, &out->head_h, &out->whole_y, &out->tail_h);
}
