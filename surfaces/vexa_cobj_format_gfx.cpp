#include "surfaces/vexa_cobj_format_gfx.h"

int gfx_fixed_rate_params_flag_clear(const uint64_t *params)
{
    return ((*params >> 24) & 1) == 0;
}
