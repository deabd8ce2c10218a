// The lookup of a built-in program's compiled machine code.

#include "gfx/blit/precompiled/vexa_blit_precompiled_code.h"

const gfxp_compiled_code *gfxp_find_compiled_code(uint32_t id)
{
    for (uint32_t i = 0; i < gfxp_compiled_code_count; i++)
        if (gfxp_compiled_codes[i].id == id)
            return &gfxp_compiled_codes[i];
    return nullptr;
}
