// Format descriptions: the effective format id under block compression,
// the QFBC hardware flags and fixed-rate modifiers.

#include "gfx/core/vexa_gfx_format_desc.h"
#include "surfaces/vexa_cobj_gpu_format.h"

namespace {

uint32_t modifier_type(uint64_t modifier)
{
    return (modifier >> 56) == GFX_MODIFIER_VENDOR_QOR ? (uint32_t)(modifier >> 52) & 0xF : ~0u;
}

bool is_qfbc(uint64_t modifier)
{
    return modifier_type(modifier) == GFX_MODIFIER_TYPE_QFBC;
}

uint32_t qfbc_flags(uint64_t modifier)
{
    static const uint32_t block_size[5] = {0, 0x1000, 0x4, 0x100, 0x800};
    static const struct {
        uint32_t bit, flag;
    } bits[] = {{4, 0x10}, {5, 0x2}, {6, 0x8}, {8, 0x40}, {9, 0x2000}, {10, 0x200}, {11, 0x400}, {12, 0x4000}};
    uint32_t size = (uint32_t)modifier & 0xF;
    uint32_t flags = 0x1 | (size < 5 ? block_size[size] : 0);
    for (const auto &b : bits)
        if ((modifier >> b.bit) & 1)
            flags |= b.flag;
    return flags;
}

} // namespace

void gfx_format_desc_clear(gfx_format_desc *desc)
{
    desc->valid = 0;
    desc->format = 0;
    desc->modifier = 0;
}

uint16_t gfx_format_desc_set(gfx_format_desc *desc, uint16_t format, uint64_t modifier)
{
    uint16_t effective = format;
    if (is_qfbc(modifier)) {
        uint32_t hw = qfbc_flags(modifier);
        const cobj_gpu_format_desc *d = cobj_gpu_format_get_desc(format);
        uint32_t flags = d ? d->flags : 0;
        if (flags & COBJ_GPU_FORMAT_YUV)
            effective = cobj_gpu_format_get_compressible_yuv_variant(format, (hw & (0x100 | 0x800)) ? 1 : 0);
        else if (format == 6)
            effective = 7;
        else if (!(flags & (COBJ_GPU_FORMAT_COMPRESSIBLE | COBJ_GPU_FORMAT_DEPTH | COBJ_GPU_FORMAT_STENCIL)))
            effective = 0;
    }
    desc->modifier = modifier;
    desc->format = effective;
    desc->valid = 1;
    return effective;
}

uint8_t gfx_format_desc_is_valid(const gfx_format_desc *desc)
{
    return desc->valid;
}

uint16_t gfx_format_desc_get_format(const gfx_format_desc *desc)
{
    return desc->format;
}

uint32_t gfx_format_desc_block_compression_flags(const gfx_format_desc *desc)
{
    return is_qfbc(desc->modifier) ? qfbc_flags(desc->modifier) : 0;
}

bool gfx_format_desc_is_fixed_rate(const gfx_format_desc *desc)
{
    return modifier_type(desc->modifier) == GFX_MODIFIER_TYPE_QFRC;
}

void gfx_format_make_fixed_rate_modifier(uint64_t *modifier, bool layout, uint8_t plane0_unit, uint8_t planes12_unit)
{
    *modifier = (uint64_t)GFX_MODIFIER_VENDOR_QOR << 56 | (uint64_t)GFX_MODIFIER_TYPE_QFRC << 52 |
                (layout ? 0x1000000ull : 0) | plane0_unit | (planes12_unit ? (uint64_t)planes12_unit << 4 : 0);
}
