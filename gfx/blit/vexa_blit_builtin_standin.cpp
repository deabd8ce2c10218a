// Stand-in built-in program table until the precompiled programs land: it
// lists none.

#include "gfx/blit/vexa_blit_builtin.h"

const gfx_builtin_program_entry *const gfx_builtin_program_table = nullptr;
const uint32_t gfx_builtin_program_count = 0;
