#ifndef VEXA_COBJ_GPU_FORMAT_INTERNAL_H
#define VEXA_COBJ_GPU_FORMAT_INTERNAL_H

#include <stdint.h>

#include "surfaces/vexa_cobj_gpu_format.h"

// Ids 1-263 that the GPU has a hardware format for: all but the scaled
// B8G8R8, B8G8R8A8, A8B8G8R8 and A2R10G10B10 ids, the 64-bit ids, D16S8 and
// the YUV ids of no hardware code.
constexpr bool cobjp_id_has_hw_format(uint32_t id)
{
    if (id < 1 || id > 263)
        return false;
    switch (id) {
    case 35:
    case 36:
    case 49:
    case 50:
    case 56:
    case 57:
    case 66:
    case 67:
    case 154:
    case 243:
    case 246:
    case 248:
    case 250:
    case 252:
    case 253:
    case 255:
    case 257:
        return false;
    default:
        return id < 132 || id > 143;
    }
}

// Fills `table` from the template with the given tile-buffer budget.
void cobjp_gpu_format_table_fill(cobj_gpu_format_table *table, uint32_t budget);

// Number of times the once-only build has run in this process.
uint32_t cobjp_gpu_format_table_build_count(void);

#endif
