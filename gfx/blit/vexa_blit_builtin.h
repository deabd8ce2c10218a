#ifndef VEXA_BLIT_BUILTIN_H
#define VEXA_BLIT_BUILTIN_H

// The driver's precompiled built-in programs: per shader its identifier
// (gfx_internal_shader_id), the parsed binary tree, the back end's stage
// slot and its name. The table and everything it points at is static,
// complete before the first device is set up and never freed, so programs
// built from it may keep pointers into it. Its order carries no meaning.

#include <stdint.h>

#include "compiler/vbs2/vexa_vbs2.h"
#include "gfx/blit/precompiled/vexa_blit_shader_ids.h"

// Stage slots the table uses.
#define GFX_BUILTIN_STAGE_FRAGMENT 4u
#define GFX_BUILTIN_STAGE_COMPUTE 5u

struct gfx_builtin_program_entry {
    uint32_t id;
    const cmpbe_chunk_VBS2 *binary;
    uint8_t stage;
    const char *name; // the identifier's enumerator without its prefix
};

#define GFX_BUILTIN_TABLE_ENTRIES 118u

extern const gfx_builtin_program_entry *const gfx_builtin_program_table;
extern const uint32_t gfx_builtin_program_count;

// The table whose code is compiled for the GPU model of `gpu_id` (the
// compiler's id: product << 16 | major << 8 | minor): the model's own,
// else that of another revision of its product, else the default model's
// (gfx_builtin_program_table, which 0 also gets). Every table has the same
// entries in the same order; only the code objects differ.
const gfx_builtin_program_entry *gfx_builtin_program_table_for_gpu(uint32_t gpu_id);

// The GLSL ES text of an image blit, tile readback, mipmap shader or the
// uncompressed image copy, which our code generator will compile the
// program from, into `out` -> its length without the terminator, or 0 for
// an identifier without one or a buffer too small.
#define GFX_BUILTIN_SOURCE_MAX 2048u
uint32_t gfx_builtin_source(uint32_t id, char *out, uint32_t size);

#endif
