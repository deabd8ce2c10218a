// The QFBC modes and modifier capabilities the window systems may advertise
// for a format id.

#include <initializer_list>

#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

bool has_qfbc_modes(uint16_t id)
{
    if ((id >= 2 && id <= 12) || (id >= 60 && id <= 62) || (id >= 150 && id <= 152) || (id >= 260 && id <= 262))
        return true;
    switch (id) {
    case 19:
    case 26:
    case 33:
    case 40:
    case 46:
    case 47:
    case 53:
    case 54:
    case 64:
    case 70:
    case 155:
    case 235:
    case 239:
    case 251:
        return true;
    default:
        return false;
    }
}

// Colour formats whose stored order lets the compressor decorrelate the
// colour channels (green in the middle, red and blue around it).
bool colour_transform(uint16_t id)
{
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
    if (!d || (d->flags & COBJ_GPU_FORMAT_YUV) || d->component_count <= 2)
        return false;
    const uint8_t *inv = d->inverse_swizzle;
    return inv[1] == 1 && (inv[0] == 0 || inv[0] == 2) && (inv[2] == 0 || inv[2] == 2);
}

} // namespace

uint8_t cobj_gpu_format_qfbc_mode(uint16_t id, uint32_t width, uint32_t height)
{
    if (!has_qfbc_modes(id))
        return 0;
    uint8_t mode = colour_transform(id) ? 89 : 73;
    if (width <= 127 || height <= 127)
        mode -= 64;
    return mode;
}

uint8_t cobj_gpu_format_qfbc_caps(uint16_t id)
{
    if (id == 238 || id == 242 || id == 264 || id == 265)
        return 0x80;
    const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(id);
    uint32_t flags = d ? d->flags : 0;
    bool h = flags & COBJ_GPU_FORMAT_CHROMA_H, v = flags & COBJ_GPU_FORMAT_CHROMA_V;
    if (h)
        return v ? 2 + 32 : 4 + 64;
    return (uint8_t)(1 + (cobj_gpu_format_get_plane_bits_linear(&id, 0) <= 16 ? 16 : 8));
}

void cobj_gpu_format_list_qfbc_modes(uint16_t id, cobj_qfbc_mode_list *list)
{
    uint32_t capacity = list->count;
    list->count = 0;
    if (!has_qfbc_modes(id))
        return;
    uint32_t words[12], n = 0;
    uint8_t caps = cobj_gpu_format_qfbc_caps(id);
    if (caps & 0x60) {
        // Subsampled YUV: no colour transform, no split blocks.
        words[n++] = 0x1009;
        words[n++] = 0x1049;
        words[n++] = 0x0D;
        words[n++] = 0x4D;
    } else {
        bool ct = colour_transform(id);
        for (uint32_t base : {0x1009u, 0x3049u}) {
            words[n++] = base;
            words[n++] = base | 0x2;
            if (ct) {
                words[n++] = base | 0x10;
                words[n++] = base | 0x12;
            }
        }
        // Small texels use the 16-bit block size, larger ones the 32-bit one.
        uint32_t small = caps & 0x10 ? 0x0D : 0x0F, split = caps & 0x10 ? 0x4D : 0x204F;
        words[n++] = small;
        if (ct)
            words[n++] = small | 0x10;
        words[n++] = split;
        if (ct)
            words[n++] = split | 0x10;
    }
    for (uint32_t i = 0; i < n && list->count < capacity; ++i)
        list->modes[list->count++] = words[i];
}
