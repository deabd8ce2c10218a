// Element and texel iterators: walk a region of a linear or tiled view in
// raster order and read or write one texel as four channel values.

#include <string.h>

#include "surfaces/vexa_cobj_texel.h"

namespace {

// Walks a box of blocks in a host view and unpacks or packs one texel at a time. The init
// functions check the format and pitches, then leave `current` on the first element, or null for
// an empty region. Stepping goes along x, then y, then z, and a null `current` marks the end.
// Reads and writes use the channel layout and masks prepared by the texel init and do not move the
// iterator, so the caller advances `elem` between texels. After a failed texel init, reads give
// zeros and writes do nothing.
uint8_t *cobjp_element_at(const cobj_element_iter *it)
{
    uint32_t x = it->origin[0] + it->pos[0];
    uint32_t y = it->origin[1] + it->pos[1];
    uint32_t z = it->origin[2] + it->pos[2];
    uint8_t *p = it->base + (ptrdiff_t)(x >> it->log2_w) * it->element_pitch +
                 (ptrdiff_t)(y >> it->log2_h) * it->row_pitch + (ptrdiff_t)z * it->slice_pitch;
    // The pitches above reach the tile; the table then gives the block's place inside it. Table
    // rows are 16 entries long whatever the tile width: with 4 x 4 tiles, x = 6 and y = 5 give
    // tile (1, 1), tx = 2, ty = 1 and entry 18.
    if (it->mode == 1) {
        uint32_t tx = x & ((1u << it->log2_w) - 1), ty = y & ((1u << it->log2_h) - 1);
        p += (size_t)it->bytes_per_block * cobj_tile_index[tx + 16 * ty];
    }
    return p;
}

} // namespace

int cobj_element_iter_init(cobj_element_iter *it, const cobj_host_image *view, const uint32_t region[6])
{
    memset(it, 0, sizeof *it);
    uint32_t bits = cobj_format_get_plane_bits_per_block(&view->format, 0);
    // Addresses are in bytes, so a block must fill whole bytes.
    if (bits < 8 || bits % 8 != 0)
        return 3;
    uint32_t unused[3];
    uint32_t log2 = cobj_format_get_plane_tile_size(&view->format, 0, unused);
    uint32_t lw = log2 & 0xFF, lh = log2 >> 8;
    switch (cobj_format_layout(view->format)) {
    case COBJ_LAYOUT_LINEAR:
        it->mode = 0;
        break;
    case COBJ_LAYOUT_TILED:
        // The in-tile order is known for tiles of up to 16 x 16 blocks.
        if (lw > 4 || lh > 4)
            return 3;
        it->mode = 1;
        break;
    default:
        return 3;
    }
    // Tells whether the region leaves its first tile. With lw = 4, x = 14 and width 3, (14 + 3 -
    // 1) >> 4 is 1, so a second column is touched. The 64-bit sum cannot wrap.
    uint32_t xs = region[0] & ((1u << lw) - 1), ys = region[1] & ((1u << lh) - 1);
    uint64_t last_col = region[3] ? ((uint64_t)xs + region[3] - 1) >> lw : 0;
    uint64_t last_row = region[4] ? ((uint64_t)ys + region[4] - 1) >> lh : 0;
    // View pitches are in bits here. One that is not a whole number of bytes is refused only if
    // some tile index it multiplies is nonzero.
    if ((last_col > 0 || (region[0] >> lw) > 0) && view->element_pitch % 8 != 0)
        return 3;
    if ((last_row > 0 || (region[1] >> lh) > 0) && view->row_pitch % 8 != 0)
        return 3;
    it->base = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(view->base));
    for (int i = 0; i < 3; ++i) {
        it->origin[i] = region[i];
        it->size[i] = region[3 + i];
    }
    it->log2_w = lw;
    it->log2_h = lh;
    it->bytes_per_block = bits / 8;
    it->element_pitch = view->element_pitch / 8;
    it->row_pitch = view->row_pitch / 8;
    it->slice_pitch = view->slice_pitch;
    // Must come last, since the address depends on the origin, shifts and pitches set above. An
    // empty region is still a success.
    it->current = (region[3] && region[4] && region[5]) ? cobjp_element_at(it) : nullptr;
    return 0;
}

void cobj_element_iter_next(cobj_element_iter *it)
{
    if (!it->current)
        return;
    if (++it->pos[0] < it->size[0]) {
        // Linear rows step by the element pitch; tiled ones look the block up.
        if (it->mode == 0)
            it->current += it->element_pitch;
        else
            it->current = cobjp_element_at(it);
        return;
    }
    it->pos[0] = 0;
    if (++it->pos[1] >= it->size[1]) {
        it->pos[1] = 0;
        // Once `current` is null, further calls return at the top and change nothing.
        if (++it->pos[2] >= it->size[2]) {
            it->current = nullptr;
            return;
        }
    }
    // A new row or slice may not follow the previous one directly in memory, so the address is
    // computed afresh.
    it->current = cobjp_element_at(it);
}

int cobj_texel_iter_init(cobj_texel_iter *it, const cobj_host_image *view, const uint32_t region[6])
{
    memset(it, 0, sizeof *it);
    // Set before the checks, so every early return leaves the iterator inert.
    it->error = 1;
    if (!cobj_format_is_supported(&view->format))
        return 3;
    if (cobj_format_is_compressed(&view->format))
        return 7;
    if (cobj_format_is_yuv(&view->format) || cobj_format_is_shared_exponent(&view->format))
        return 3;
    int rc = cobj_element_iter_init(&it->elem, view, region);
    if (rc != 0)
        return rc;
    cobj_format_get_component_layout(&view->format, &it->layout);
    const cobj_component_layout &l = it->layout;
    // The word helpers handle at most 32 bits; their default case relies on this limit.
    if (l.log2_word_bits > 5)
        return 3;
    uint32_t word_bits = 1u << l.log2_word_bits;
    for (int c = 0; c < 4; ++c) {
        const auto &ch = l.channel[c];
        if (ch.size == 0)
            continue;
        // A channel must lie inside its storage word and inside the block;
        // anything else would read or write past the element.
        if (l.word_count == 0 || ch.word >= l.word_count || ch.word >= 4 || ch.bit_offset + ch.size > word_bits ||
            (uint32_t)l.word_count * word_bits > it->elem.bytes_per_block * 8u)
            return 3;
        // A shift by 32 would be undefined, hence the separate case. A 5-bit channel gets 31; an
        // absent one keeps mask 0, which reads and writes test to skip it.
        it->mask[c] = ch.size >= 32 ? 0xFFFFFFFFu : (1u << ch.size) - 1u;
    }
    it->error = 0;
    return 0;
}

namespace {

// Little-endian storage words of 8, 16 or 32 bits; assembled from bytes so
// the result does not depend on the host's byte order.
inline uint32_t cobjp_load_word(const uint8_t *p, uint32_t log2_bits)
{
    switch (log2_bits) {
    case 3:
        return p[0];
    case 4:
        return (uint32_t)p[0] | (uint32_t)p[1] << 8;
    default:
        return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    }
}

inline void cobjp_store_word(uint8_t *p, uint32_t log2_bits, uint32_t v)
{
    switch (log2_bits) {
    case 3:
        p[0] = (uint8_t)v;
        return;
    case 4:
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
        return;
    default:
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
        p[2] = (uint8_t)(v >> 16);
        p[3] = (uint8_t)(v >> 24);
        return;
    }
}

} // namespace

// Gives raw field values without conversion: a 6-bit channel at bit 5 of the word 0x07E0 reads as
// 63.
void cobj_texel_iter_read(const cobj_texel_iter *it, uint32_t out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    const uint8_t *p = it->elem.current;
    if (it->error || !p)
        return;
    const cobj_component_layout &l = it->layout;
    uint32_t lb = l.log2_word_bits, wbytes = (1u << lb) / 8;
    uint32_t words[4] = {};
    uint32_t n = l.word_count < 4 ? l.word_count : 4;
    for (uint32_t w = 0; w < n; ++w)
        words[w] = cobjp_load_word(p + w * wbytes, lb);
    for (int c = 0; c < 4; ++c)
        if (it->mask[c])
            out[c] = (words[l.channel[c].word] >> l.channel[c].bit_offset) & it->mask[c];
}

void cobj_texel_iter_write(const cobj_texel_iter *it, const uint32_t in[4])
{
    uint8_t *p = it->elem.current;
    if (it->error || !p)
        return;
    const cobj_component_layout &l = it->layout;
    uint32_t lb = l.log2_word_bits, wbytes = (1u << lb) / 8;
    // Words start from zero, not from memory, so bits of the stored words that no channel covers
    // become 0.
    uint32_t words[4] = {};
    for (int c = 0; c < 4; ++c) {
        if (!it->mask[c])
            continue;
        const auto &ch = l.channel[c];
        uint32_t w = ch.word, m = it->mask[c] << ch.bit_offset;
        // Clearing first lets a later channel replace an earlier one on the same bits. Excess
        // input bits are dropped: 33 in a 5-bit field at bit 11 becomes 0x10800, masked to 0x0800,
        // which stores 1.
        words[w] = (words[w] & ~m) | ((in[c] << ch.bit_offset) & m);
    }
    uint32_t n = l.word_count < 4 ? l.word_count : 4;
    for (uint32_t w = 0; w < n; ++w)
        cobjp_store_word(p + w * wbytes, lb, words[w]);
}
