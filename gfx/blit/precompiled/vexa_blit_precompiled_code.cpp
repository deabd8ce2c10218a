// The lookup of a built-in program's compiled machine code.

#include "gfx/blit/precompiled/vexa_blit_precompiled_code.h"

const gfxp_compiled_code *gfxp_find_compiled_code(const gfxp_compiled_model &model, uint32_t id)
{
    for (uint32_t i = 0; i < model.count; i++)
        if (model.codes[i].id == id)
            return &model.codes[i];
    return nullptr;
}
