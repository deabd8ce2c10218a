#ifndef VEXA_GFX_FORMAT_DESC_H
#define VEXA_GFX_FORMAT_DESC_H

// Format descriptions of the GPU back end: a format id of the hardware
// format table with the DRM format modifier of its memory layout, and what
// the back end derives from the modifier (the id the hardware sees under
// block compression, the compression flag bits, fixed-rate layouts).

#include <stdint.h>

// gfx_fixed_rate_modifier_layout_clear lives with the format builder that
// reads it.
#include "surfaces/vexa_cobj_format_gfx.h"

// DRM modifiers of the Qor vendor: vendor code in bits 56-63, type in bits
// 52-55.
#define GFX_MODIFIER_VENDOR_QOR 0x08u
#define GFX_MODIFIER_TYPE_QFBC 0u
#define GFX_MODIFIER_TYPE_QFRC 2u

struct gfx_format_desc {
    uint8_t valid;
    uint16_t format; // 0: none
    uint64_t modifier;
};

void gfx_format_desc_clear(gfx_format_desc *desc);
// Stores the modifier and the effective format id, which it returns; 0 when
// the format cannot be block compressed as the modifier asks.
uint16_t gfx_format_desc_set(gfx_format_desc *desc, uint16_t format, uint64_t modifier);
uint8_t gfx_format_desc_is_valid(const gfx_format_desc *desc);
uint16_t gfx_format_desc_get_format(const gfx_format_desc *desc);
// Hardware flags of a QFBC modifier, bit 0 always set; 0 for every other
// modifier.
uint32_t gfx_format_desc_block_compression_flags(const gfx_format_desc *desc);
bool gfx_format_desc_is_fixed_rate(const gfx_format_desc *desc);
// A QFRC modifier: coding-unit size of plane 0 in bits 0-3, of planes 1 and
// 2 in bits 4-7, the layout flag in bit 24.
void gfx_format_make_fixed_rate_modifier(uint64_t *modifier, bool layout, uint8_t plane0_unit, uint8_t planes12_unit);

#endif
