// Validity, classification and comparison of surface format words, and the
// pixel format word the GPU is given for them.

#include "surfaces/vexa_cobj_format.h"

namespace {

uint32_t bits_of(cobj_format f, unsigned lo, unsigned width)
{
    return (uint32_t)(f >> lo) & ((1u << width) - 1);
}

bool yuv_model_known(uint32_t model)
{
    switch (model) {
    case 0:
    case 3:
    case 4:
    case 6:
    case 10:
    case 11:
    case 12:
    case 14:
        return true;
    default:
        return false;
    }
}

bool yuv_valid(cobj_format f, const cobj_hw_format_desc *d)
{
    uint32_t code = cobj_format_code(f);
    if ((f >> 20) & 1)
        return false;
    if (!yuv_model_known(bits_of(f, 5, 4)))
        return false;
    uint32_t order = bits_of(f, 0, 3);
    bool flag = (f >> 3) & 1;
    if (order > 5 || (flag && (code == 32 || code == 48)))
        return false;
    uint32_t chroma = d->plane_count > 1 ? 1 : 0;
    uint32_t siting = bits_of(f, 9, 3);
    if (siting != 0 && d->plane[chroma].width == 1)
        return false;
    if (d->plane[chroma].height == 1 && siting != 0 && siting != 1 && siting != 7)
        return false;
    if (d->plane_count > 1 && (flag || order > 1))
        return false;
    return true;
}

} // namespace

uint8_t cobj_format_get_component_count(const cobj_format *format)
{
    return cobj_hw_format_desc_get(format)->component_count;
}

int cobj_format_is_yuv(const cobj_format *format)
{
    return (cobj_hw_format_desc_get(format)->flags & COBJ_HWF_YUV) != 0;
}

int cobj_format_is_compressed(const cobj_format *format)
{
    uint32_t layout = cobj_format_layout(*format);
    return layout == COBJ_LAYOUT_QFBC || layout == COBJ_LAYOUT_QFRC ||
           (cobj_hw_format_desc_get(format)->flags & COBJ_HWF_BLOCK_COMPRESSED) != 0;
}

int cobj_format_is_astc(const cobj_format *format)
{
    return (cobj_hw_format_desc_get(format)->flags & (COBJ_HWF_ASTC_2D | COBJ_HWF_ASTC_3D)) != 0;
}

int cobj_format_is_shared_exponent(const cobj_format *format)
{
    return (cobj_hw_format_desc_get(format)->flags & COBJ_HWF_SHARED_EXPONENT) != 0;
}

int cobj_hw_pixel_format_is_srgb(const cobj_format *format)
{
    uint32_t code = cobj_format_code(*format);
    // On the decoded-ASTC codes bit 20 selects the shared-exponent form.
    if (code == 62 || code == 63)
        return 0;
    return (*format >> 20) & 1;
}

int cobj_format_is_yuv420_3plane(const cobj_format *format)
{
    return cobj_format_code(*format) == 56;
}

int cobj_format_is_supported(const cobj_format *format)
{
    cobj_format f = *format;
    if (f == 0)
        return 0;
    const cobj_hw_format_desc *d = cobj_hw_format_desc_get(format);
    if (!(d->flags & COBJ_HWF_VALID))
        return 0;
    uint32_t layout = cobj_format_layout(f);
    switch (layout) {
    case 1:
    case 2:
    case 6:
    case 7:
    case 12:
    case 14:
    case 15:
        break;
    default:
        return 0;
    }
    if ((d->flags & COBJ_HWF_YUV) && !yuv_valid(f, d))
        return 0;
    if (layout != COBJ_LAYOUT_QFBC) {
        if (d->flags & COBJ_HWF_QFBC_ONLY)
            return 0;
        if (layout == COBJ_LAYOUT_TILED_420 && !(d->flags & COBJ_HWF_LAYOUT_14))
            return 0;
        if (layout == COBJ_LAYOUT_TILED_422 && !(d->flags & COBJ_HWF_LAYOUT_15))
            return 0;
        return 1;
    }
    if (!(d->flags & COBJ_HWF_QFBC))
        return 0;
    if (((f >> 22) & 1) || ((f >> 35) & 1) || ((f >> 36) & 1))
        return 0;
    uint32_t s = bits_of(f, 32, 3);
    if ((s == 2 || s == 3) && !(((f >> 31) & 1) && !((f >> 30) & 1) && ((f >> 28) & 1)))
        return 0;
    return 1;
}

int cobj_format_equal(const cobj_format *a, const cobj_format *b)
{
    return *a == *b;
}

int cobj_format_same_storage(const cobj_format *a, const cobj_format *b)
{
    if (*a == 0 || *b == 0)
        return *a == *b;
    const cobj_format mask = ~(cobj_format)(0xFull << 23);
    return (*a & mask) == (*b & mask);
}

int cobj_format_same_except_order(const cobj_format *a, const cobj_format *b)
{
    if (*a == 0 || *b == 0)
        return *a == *b;
    return (*a & ~(cobj_format)0xFF) == (*b & ~(cobj_format)0xFF);
}

int cobj_format_same_sampling(const cobj_format *a, const cobj_format *b)
{
    if (*a == 0 || *b == 0)
        return *a == *b;
    uint32_t code = cobj_format_code(*a);
    if (code != cobj_format_code(*b))
        return 0;
    if ((code == 62 || code == 63) && ((*a >> 20) & 1) != ((*b >> 20) & 1))
        return 0;
    if (cobj_hw_format_desc_get(a)->flags & COBJ_HWF_YUV) {
        const uint32_t yuv_mask = 0xFF0; // range, conversion model, siting
        if (((uint32_t)*a & yuv_mask) != ((uint32_t)*b & yuv_mask))
            return 0;
    }
    return 1;
}

namespace {

uint32_t yuv_family_code(uint32_t code, uint32_t layout)
{
    if (layout == COBJ_LAYOUT_QFBC) {
        switch (code) {
        case 27:
            return 38;
        case 34:
            return 36;
        case 43:
            return 47;
        case 44:
            return 46;
        default:
            return 0;
        }
    }
    if (layout == COBJ_LAYOUT_TILED_420)
        return 0x39;
    if (layout == COBJ_LAYOUT_TILED_422)
        return 0x38;
    switch (code) {
    case 27:
    case 43:
    case 57:
        return 0;
    case 56:
        return 163;
    default:
        return code;
    }
}

// Codes 62-242 that the GPU takes under another code or not at all.
uint32_t gpu_code(uint32_t code)
{
    switch (code) {
    case 94:
        return 77;
    case 95:
        return 78;
    case 96:
        return 79;
    case 97:
        return 80;
    default:
        break;
    }
    static const struct {
        uint8_t lo, hi;
    } none[] = {
        {98, 98},   {101, 106}, {109, 114}, {117, 122}, {125, 130}, {134, 137}, {142, 146}, {150, 153}, {158, 162},
        {166, 166}, {168, 169}, {173, 174}, {176, 178}, {181, 182}, {184, 185}, {189, 190}, {192, 194}, {198, 198},
        {200, 201}, {206, 206}, {208, 210}, {214, 214}, {216, 217}, {222, 222}, {228, 231}, {234, 236}, {239, 240},
    };
    for (const auto &r : none)
        if (code >= r.lo && code <= r.hi)
            return 0;
    return code;
}

bool order_passes(uint32_t order)
{
    switch (order) {
    case 2:
    case 4:
    case 8:
    case 10:
    case 12:
    case 16:
    case 18:
    case 20:
    case 24:
    case 26:
    case 28:
    case 226:
    case 227:
    case 228:
    case 229:
        return true;
    default:
        return false;
    }
}

} // namespace

uint32_t cobj_format_to_hw_pixel_format(const cobj_format *format)
{
    cobj_format f = *format;
    uint32_t code = cobj_format_code(f), w = (uint32_t)f;
    if (code == 27 || (code >= 32 && code <= 61)) {
        uint32_t out = yuv_family_code(code, cobj_format_layout(f)) << 12;
        uint32_t order = w & 7, model = (w >> 5) & 0xF, siting = (w >> 9) & 7;
        if (order >= 1 && order <= 5)
            out |= order;
        out |= w & 0x18;
        switch (model) {
        case 3:
        case 4:
        case 6:
        case 10:
        case 11:
        case 12:
        case 14:
            out |= model << 5;
            break;
        default:
            break;
        }
        if ((siting >= 1 && siting <= 5) || siting == 7)
            out |= siting << 9;
        return out;
    }
    if (code == 0 || code >= 243)
        return 0;
    // Code 0x5F goes as the packed depth-stencil code only as that code's
    // depth view; without the depth-stencil bit it is the constant format.
    bool constant = code == 0x5F && !((f >> 27) & 1);
    uint32_t out_code = (code >= 62 && !constant) ? gpu_code(code) : code;
    uint32_t out = out_code << 12 | (w & (1u << 20));
    if (order_passes(w & 0xFF))
        out |= w & 0xFF;
    return out;
}

namespace {

cobj_format with_code(cobj_format f, uint32_t code)
{
    return (f & ~(cobj_format)0xFF000) | (cobj_format)code << 12;
}

cobj_format with_pixel_format(cobj_format f, uint32_t pf)
{
    return (f & ~(cobj_format)0x3FFFFF) | pf;
}

bool has_ds_bit(cobj_format f)
{
    return (f >> 27) & 1;
}

} // namespace

int cobj_format_to_depth_view(cobj_format *format)
{
    if (!has_ds_bit(*format))
        return 3;
    switch (cobj_format_code(*format)) {
    case 75:
    case 76:
    case 87:
    case 88:
    case 94:
    case 95:
        return 0;
    case 77:
        *format = with_code(*format, 0x5E);
        return 0;
    case 78:
        *format = with_code(*format, 0x5F);
        return 0;
    case 79:
        *format = with_code(*format, 0x57);
        return 0;
    case 80:
        *format = with_code(*format, 0x58);
        return 0;
    default:
        return 3;
    }
}

int cobj_format_to_stencil_view(cobj_format *format)
{
    uint32_t code = cobj_format_code(*format);
    if (!has_ds_bit(*format) || (code != 77 && code != 78))
        return 3;
    cobj_format f = with_code(*format, 0xBB) & ~(cobj_format)0xFF;
    *format = f | (code == 78 ? 0x08 : 0x00);
    return 0;
}

int cobj_format_to_other_aspect_view(cobj_format *format)
{
    if (!has_ds_bit(*format))
        return 3;
    switch (cobj_format_code(*format)) {
    case 77:
        *format = with_code(*format, 0x55);
        return 0;
    case 78:
        *format = with_code(*format, 0x56);
        return 0;
    case 79:
        *format = with_code(*format, 0x60);
        return 0;
    case 80:
        *format = with_code(*format, 0x61);
        return 0;
    case 85:
    case 86:
    case 93:
    case 96:
    case 97:
        return 0;
    default:
        return 3;
    }
}

int cobj_format_to_yuv_luma_view(cobj_format *format)
{
    uint32_t code = cobj_format_code(*format);
    switch (code) {
    case 224:
    case 225:
    case 226:
    case 227:
    case 232:
    case 233:
    case 241:
    case 242:
        break;
    default:
        return 3;
    }
    uint32_t pf;
    switch ((uint32_t)*format & 0xFF) {
    case 0:
    case 16:
        pf = 0x28010;
        break;
    case 2:
    case 18:
        pf = 0x28012;
        break;
    case 4:
    case 20:
        pf = 0x28014;
        break;
    default:
        return 3;
    }
    if (code == 232 || code == 233)
        pf -= 0x7000;
    *format = with_pixel_format(*format, pf);
    return 0;
}

namespace {

int astc_view(cobj_format *format, uint32_t pf_3d, uint32_t pf_2d)
{
    uint32_t code = cobj_format_code(*format);
    if (code < 20 || code > 23 || ((*format >> 20) & 1))
        return 3;
    *format = with_pixel_format(*format, code <= 21 ? pf_3d : pf_2d);
    return 0;
}

} // namespace

int cobj_format_to_astc_hdr_view(cobj_format *format)
{
    return astc_view(format, 0x13F010, 0x13E010);
}

int cobj_format_to_astc_ldr_view(cobj_format *format)
{
    return astc_view(format, 0x3F000, 0x3E000);
}
