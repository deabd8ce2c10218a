// Addresses of surface planes as the surface array gives them to the GPU:
// tile addresses, the ASTC footprint bits and the QFBC body location.

#include "surfaces/vexa_cobj_gpu_format.h"
#include "surfaces/vexa_cobj_view_internal.h"

namespace {

// Largest distance the one-slice form stores; beyond it, that form writes neither a distance nor
// location flags.
constexpr uint64_t kDistanceMax = 0x7FFFFFFF;

uint64_t plane_start(const cobj_view_plane *p)
{
    return p->address + p->offset;
}

uint32_t bit(cobj_format f, unsigned n)
{
    return (uint32_t)(f >> n) & 1;
}

// Bits 0-3 of a QFBC address word: the options the GPU cannot read from the
// sampler format.
uint64_t qfbc_option_bits(cobj_format f)
{
    // Format bits 29, 30 and 31 land in bits 0, 1 and 3; bit 2 is set when the three-bit field at
    // bit 32 equals 1.
    uint32_t superblock = (uint32_t)(f >> 32) & 7;
    return bit(f, 29) | bit(f, 30) << 1 | (uint32_t)(superblock == 1) << 2 | bit(f, 31) << 3;
}

bool body_in_header_object(const cobj_view_plane *header, const cobj_view_plane *body)
{
    return body->address >= header->address && body->address <= header->address + header->memory_size;
}

// Distance from H to the end of the object holding the body. Unsigned, so a
// body that ends before H reads as far too distant rather than negative.
uint64_t body_distance(const cobj_view_plane *header, const cobj_view_plane *body, uint64_t h, bool same)
{
    uint64_t end = same ? body->address + body->memory_size : header->address + header->memory_size;
    return end - h;
}

} // namespace

uint64_t cobjp_view_plane_address(const cobj_format *f, uint32_t plane, const cobj_view_plane *p,
                                  const uint32_t origin[3])
{
    uint64_t start = plane_start(p);
    // A QFBC plane yields its start whatever the origin, so an origin cannot shift such a surface
    // here.
    if ((origin[0] | origin[1] | origin[2]) == 0 || cobj_format_layout(*f) == COBJ_LAYOUT_QFBC)
        return start;
    uint32_t tile[3];
    uint64_t tile_bytes = cobj_format_get_plane_tile_bytes(f, plane, tile);
    uint64_t t[3];
    // Origins round down to whole tiles: x = 40 with tiles 16 wide gives index 2. A zero tile
    // extent gives index 0 instead of a division by zero.
    for (int i = 0; i < 3; ++i)
        t[i] = tile[i] ? origin[i] / tile[i] : 0;
    // Strides are signed, so a negative product cast to unsigned wraps in the sum and moves the
    // address back.
    return start + t[0] * tile_bytes + (uint64_t)((int64_t)t[1] * p->row_stride) +
           (uint64_t)((int64_t)t[2] * p->slice_stride);
}

uint64_t cobjp_view_astc_address(const cobj_format *f, uint64_t address)
{
    const cobj_hw_format_desc *d = cobj_hw_format_desc_get(f);
    uint32_t b[3];
    cobj_format_get_plane_block_size(f, 0, b);
    uint8_t depth = (d->flags & COBJ_HWF_ASTC_3D) != 0 ? static_cast<uint8_t>(b[2]) : 0;
    uint64_t code = cobj_astc_block_code_from_dims(static_cast<uint8_t>(b[0]), static_cast<uint8_t>(b[1]), depth);
    // The footprint code shares the word with the address, so the low six bits are cleared first;
    // an address off a 64-byte boundary loses its remainder.
    return (address & ~(uint64_t)63) | code;
}

cobjp_qfbc_word cobjp_view_qfbc_one_slice(const cobj_format *f, const cobj_view_plane *header,
                                          const cobj_view_plane *body, uint64_t header_start)
{
    uint64_t h = header_start & ~(uint64_t)63;
    bool same = body_in_header_object(header, body);
    uint64_t d = body_distance(header, body, h, same);
    uint64_t flags = same ? 0x30 : 0x10;
    cobjp_qfbc_word w;
    if (d > kDistanceMax) {
        flags = 0;
        d = 0;
    }
    // H has its low six bits clear, leaving bits 0-3 for the options and 4-5 for the flags: H =
    // 0x10040 with flags 0x30 and no options gives 0x10070.
    w.address = h | qfbc_option_bits(*f) | flags;
    w.last = (uint32_t)d;
    return w;
}

cobjp_qfbc_word cobjp_view_qfbc_slices(const cobj_format *f, const cobj_view_plane *header, const cobj_view_plane *body,
                                       uint32_t depth)
{
    uint64_t h = plane_start(header) & ~(uint64_t)63;
    int64_t ss = header->slice_stride;
    uint64_t flags = 0;
    if (ss > 0) {
        bool same = body_in_header_object(header, body);
        uint64_t d = body_distance(header, body, h, same);
        uint64_t hs = plane_start(header), bs = plane_start(body);
        // True when the body starts after the header but within one slice stride of it.
        bool inside = hs < bs && bs < hs + (uint64_t)ss;
        // With depth 4 and a stride of 0x10000 the limit is 0x40000: for an inside body, d =
        // 0x30000 selects 0x20 and d = 0x40000 selects 0x30.
        if (d < (uint64_t)depth * (uint64_t)ss) {
            if (inside && d <= kDistanceMax)
                flags = 0x20;
        } else if (inside) {
            flags = 0x30;
        } else if (header->address + header->memory_size - h <= kDistanceMax) {
            flags = 0x10;
        }
    }
    cobjp_qfbc_word w;
    w.address = h | qfbc_option_bits(*f) | flags;
    // Unlike the one-slice form, this word keeps the slice stride, so the distance serves just to
    // choose the flags.
    w.last = (uint32_t)header->slice_stride;
    return w;
}
