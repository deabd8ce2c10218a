#ifndef VEXA_GFX_FORMAT_DESC_H
#define VEXA_GFX_FORMAT_DESC_H

// Format descriptions of the GPU back end: a format id with the DRM format
// modifier of its memory layout. They live here until the back end's own
// format descriptions take this header over.

#include <stdint.h>

struct gfx_format_desc {
    uint8_t valid;
    uint16_t format;
    uint64_t modifier;
};

// Stores the modifier and the effective format id, which it returns.
uint16_t gfx_format_desc_set(gfx_format_desc *desc, uint16_t format, uint64_t modifier);
// Hardware flags of a QFBC modifier; 0 for every other modifier.
uint32_t gfx_format_desc_block_compression_flags(const gfx_format_desc *desc);
bool gfx_format_desc_is_fixed_rate(const gfx_format_desc *desc);
void gfx_format_make_fixed_rate_modifier(uint64_t *modifier, bool layout, uint8_t plane0_unit, uint8_t planes12_unit);

#endif
