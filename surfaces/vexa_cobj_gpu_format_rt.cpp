// Render-target codes of format ids: the tile-buffer class the GPU keeps the
// samples in and the code it writes them back with.

#include <stddef.h>

#include "surfaces/vexa_cobj_format_gfx.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

// Maps a format id to the tile-buffer class and write-back code used for rendering, and packs them
// into a render-target descriptor. The packer takes its codes from the range lookup and its
// swizzle and order bits from the shared format table. Packing is read-modify-write: it replaces
// chosen bit fields and keeps their neighbours, so the descriptor bytes must be initialised
// beforehand.
struct id_range {
    uint16_t lo, hi;
};

// Unused id slots are zero-filled, so the lookup skips ranges whose hi is 0; otherwise id 0 would
// match the padding.
struct rt_row {
    uint8_t tile_class;
    uint8_t write_back;
    uint8_t yuv;
    id_range ids[14];
};

const rt_row kRows[] = {
    {32, 0, 0, {{1, 1}, {13, 13}, {16, 17}}},
    {4, 20, 0, {{2, 5}}},
    {5, 21, 0, {{6, 7}}},
    {6, 29, 0, {{8, 9}}},
    {6, 28, 0, {{10, 11}}},
    {1, 16, 0, {{12, 12}, {18, 18}, {217, 217}, {219, 219}}},
    {1, 17, 0, {{19, 19}, {25, 25}, {218, 218}}},
    {33, 1, 0, {{20, 20}, {23, 24}, {76, 77}, {80, 82}}},
    {1, 18, 0, {{26, 26}, {32, 33}, {39, 39}}},
    {34, 2, 0, {{27, 27}, {30, 31}, {34, 34}, {37, 38}}},
    {1, 19, 0, {{40, 40}, {46, 47}, {53, 54}, {60, 62}, {226, 233}}},
    {34,
     3,
     0,
     {{41, 41},
      {44, 45},
      {48, 48},
      {51, 52},
      {55, 55},
      {58, 59},
      {68, 69},
      {74, 75},
      {83, 84},
      {87, 89},
      {108, 110},
      {148, 149}}},
    {2, 24, 0, {{63, 64}, {70, 70}}},
    {35, 4, 0, {{90, 91}, {94, 96}}},
    {35, 5, 0, {{97, 98}, {101, 103}, {115, 117}}},
    {36, 6, 0, {{122, 124}}},
    {36, 7, 0, {{129, 131}}},
    {3, 8, 1, {{234, 234}, {258, 258}}},
    {1, 2, 1, {{235, 235}, {262, 262}}},
    {1, 7, 1, {{237, 237}}},
    {1, 6, 1, {{238, 240}}},
    {1, 4, 1, {{242, 242}}},
    {3, 18, 1, {{244, 244}, {251, 251}}},
    {3, 19, 1, {{245, 245}}},
    {3, 22, 1, {{247, 247}, {254, 254}}},
    {3, 20, 1, {{249, 249}, {256, 256}}},
    {3, 10, 1, {{259, 260}}},
    {1, 1, 1, {{263, 263}}},
};

uint16_t get16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

void put16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

} // namespace

// An id found in no row, such as 0, leaves every output zero.
void cobj_gpu_format_get_rt_formats(uint16_t id, cobj_rt_formats *out)
{
    *out = {};
    for (const rt_row &r : kRows)
        for (const id_range &x : r.ids)
            if (x.hi != 0 && id >= x.lo && id <= x.hi) {
                out->yuv = r.yuv;
                out->tile_class = r.tile_class;
                out->write_back = r.write_back;
                return;
            }
}

void cobj_gpu_format_pack_rt_descriptor(uint16_t id, const uint8_t *yuv_conversion, gfx_render_target_descriptor *rt)
{
    cobj_rt_formats codes;
    cobj_gpu_format_get_rt_formats(id, &codes);
    uint8_t *b = rt->bytes;
    // The class fills bits 2-7 and the write-back code bits 3-7: id 2 (class 4, code 20) puts 0x10
    // and 0xA0 there.
    b[3] = (uint8_t)((b[3] & 0x03) | codes.tile_class << 2);
    b[4] = (uint8_t)((b[4] & 0x07) | codes.write_back << 3);
    uint32_t inv[4];
    cobj_gpu_format_get_inverse_swizzle(id, inv);
    put16(b + 6, (get16(b + 6) & 0xF000u) | (inv[0] & 7) | (inv[1] & 7) << 3 | (inv[2] & 7) << 6 | (inv[3] & 7) << 9);

    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
    bool yuv = d && (d->flags & COBJ_GPU_FORMAT_YUV);
    // Id 234 carries no YUV flag in the template, so it has to be named here to get past this
    // return.
    if (!yuv && id != 234)
        return;
    b[3] |= 1;
    uint32_t view = cobj_gpu_format_get_hw_format(id);
    uint32_t ctl = get16(b + 10);
    if (id == 234) {
        ctl &= 0xF000u;
    } else if (yuv_conversion) {
        // For id 240, whose order is 1, conversion bytes 2, 0, 1 make the low twelve bits 0x001 +
        // 0x080 + 0x010 + 0x400 = 0x491.
        ctl = (ctl & ~0xFu) | (view & 0xF);
        ctl &= ~0x1E0u;
        switch (yuv_conversion[0]) {
        case 2:
            ctl += 128;
            break;
        case 3:
            ctl += 96;
            break;
        case 4:
            ctl += 192;
            break;
        default:
            break;
        }
        // A value other than 0 or 1 keeps bit 4 as the descriptor had it.
        if (yuv_conversion[1] == 0)
            ctl |= 0x10;
        else if (yuv_conversion[1] == 1)
            ctl &= ~0x10u;
        ctl &= ~0xE00u;
        static const uint32_t siting[4] = {0, 1024, 512, 1536};
        if (yuv_conversion[2] < 4)
            ctl += siting[yuv_conversion[2]];
    } else {
        ctl = (ctl & 0xF000u) | (view & 0xFFF);
    }
    put16(b + 10, ctl | 0x1000u);
}
