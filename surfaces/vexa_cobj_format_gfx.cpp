/*
 * Shifts bit 24 down, masks off the rest and inverts it.
 */
#include "surfaces/vexa_cobj_format_gfx.h"

int gfx_fixed_rate_modifier_layout_clear(uint64_t modifier)
{
    return ((modifier >> 24) & 1) == 0;
}
