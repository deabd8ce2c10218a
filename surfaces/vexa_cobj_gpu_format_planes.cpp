// Per-plane size questions on format ids, answered from the id's word.

#include "cutils/vexa_cutils_math.h"
#include "surfaces/vexa_cobj_format.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

uint64_t linear_word(uint16_t id)
{
    return cobj_gpu_format_make_format(id, COBJ_LAYOUT_KIND_LINEAR, 0, nullptr, 0);
}

uint32_t round8(uint32_t v)
{
    return (v + 7) & ~7u;
}

// Bytes of a 16 x 16-texel region of one plane part.
uint32_t region_bytes(uint8_t kind, uint32_t block_w, uint32_t block_h, uint32_t bits)
{
    uint32_t across = cutils_ceil_div(16, block_w), down = cutils_ceil_div(16, block_h), bytes = bits / 8;
    switch (kind) {
    case COBJ_LAYOUT_KIND_LINEAR:
        return round8(across * bytes) * down;
    case COBJ_LAYOUT_KIND_TILED:
    case COBJ_LAYOUT_KIND_QFBC:
    case COBJ_LAYOUT_KIND_QFRC:
        return round8(across * down * bytes);
    default:
        return 0;
    }
}

} // namespace

uint32_t cobj_gpu_format_get_plane_bits_linear(const uint16_t *id, uint32_t plane)
{
    uint64_t f = linear_word(*id);
    return cobj_format_get_plane_bits_per_block(&f, plane);
}

uint32_t cobj_gpu_format_get_qfbc_plane_bits(const uint16_t *id, uint32_t plane, uint32_t options, uint32_t *header,
                                             uint32_t *body)
{
    uint64_t f = cobj_gpu_format_make_format(*id, COBJ_LAYOUT_KIND_QFBC, options, nullptr, 0);
    uint32_t last = 0;
    if (header)
        last = *header = cobj_format_get_plane_bits_per_block(&f, 2 * plane);
    if (body)
        last = *body = cobj_format_get_plane_bits_per_block(&f, 2 * plane + 1);
    return last;
}

uint64_t cobj_gpu_format_get_block_size(const uint16_t *id, uint32_t plane)
{
    uint32_t dims = cobj_gpu_format_get_astc_block_dims(*id);
    if (dims)
        return (uint64_t)(dims & 0xFF) | (uint64_t)((dims >> 8) & 0xFF) << 32;
    uint64_t f = linear_word(*id);
    uint32_t b[3];
    cobj_format_get_plane_block_size(&f, plane, b);
    return (uint64_t)b[0] | (uint64_t)b[1] << 32;
}

void cobj_gpu_format_get_qfbc_block_sizes(const uint16_t *id, uint32_t plane, uint32_t options, uint32_t header[3],
                                          uint32_t body[3])
{
    if (*id == 266) {
        // No hardware code of its own: the 10-bit RGBA layout of the compressor.
        bool wide = options & COBJ_QFBC_SUPERBLOCK_32X8;
        header[0] = wide ? 32 : 16;
        header[1] = wide ? 8 : 16;
        header[2] = 1;
        body[0] = body[1] = 4;
        body[2] = 1;
        return;
    }
    uint64_t f = cobj_gpu_format_make_format(*id, COBJ_LAYOUT_KIND_QFBC, options, nullptr, 0);
    cobj_format_get_plane_block_size(&f, 2 * plane, header);
    cobj_format_get_plane_block_size(&f, 2 * plane + 1, body);
}

uint32_t cobj_gpu_format_get_plane_tile_shape(const uint16_t *id, uint8_t kind, uint32_t plane)
{
    uint64_t f = cobj_gpu_format_make_format(*id, kind, 0, nullptr, 0);
    return cobj_format_get_plane_tile_log2(&f, plane);
}

uint32_t cobj_gpu_format_stride_to_blocks(uint32_t row_bytes, const uint16_t *id, uint32_t options)
{
    uint64_t f = cobj_gpu_format_make_format(*id, COBJ_LAYOUT_KIND_QFBC, options, nullptr, 0);
    uint32_t bytes = (cobj_format_get_plane_bits_per_block(&f, 0) + 7) / 8;
    if (bytes == 0)
        return 0;
    uint32_t blocks = row_bytes / bytes;
    if (options & COBJ_QFBC_GROUPED)
        blocks >>= cobj_format_get_plane_tile_log2(&f, 0) & 0xFF;
    return blocks;
}

int cobj_gpu_format_crc_eligible(uint16_t id, uint8_t kind, const uint32_t *plane_data, uint32_t usage, uint32_t count0,
                                 uint32_t count1, uint32_t count2)
{
    if (count0 != 1 || count1 != 1 || count2 != 1)
        return 0;
    if (!(usage & 0x10) || (usage & 0x240))
        return 0;
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
    if (d && (d->flags & COBJ_GPU_FORMAT_BLOCK_COMPRESSED))
        return 0;
    uint32_t planes = cobj_gpu_format_get_plane_count(id, plane_data);
    uint32_t sum = 0;
    for (uint32_t p = 0; p < planes; ++p) {
        if (plane_data && (*plane_data & 1)) {
            // Codes without a compressed payload have no blocks and count 0.
            uint32_t hb[3], bb[3], hbits = 0, bbits = 0;
            cobj_gpu_format_get_qfbc_block_sizes(&id, p, 0, hb, bb);
            cobj_gpu_format_get_qfbc_plane_bits(&id, p, 0, &hbits, &bbits);
            sum += region_bytes(kind, hb[0], hb[1], hbits) + region_bytes(kind, bb[0], bb[1], bbits);
        } else {
            uint64_t b = cobj_gpu_format_get_block_size(&id, p);
            sum += region_bytes(kind, (uint32_t)b, (uint32_t)(b >> 32), cobj_gpu_format_get_plane_bits_linear(&id, p));
        }
    }
    return sum <= 1152;
}
