// What internal draws read of a program's fragment stage.

#include <string.h>

#include "gfx/blit/vexa_blit_pipeline.h"
#include "gfx/draw/vexa_gfx_pipeline.h"
#include "gfx/program/vexa_gfx_program.h"

// Copies what an internal draw needs from a program variant into a zeroed result. A null program
// leaves it all zero; one without a usable fragment slot still gets its slot flags and uniform
// buffer view, but no record or constants.
void gfx_program_fragment_info_get(const gfx_program_variant *program, gfx_program_fragment_info *out)
{
    memset(out, 0, sizeof *out);
    if (program == nullptr)
        return;
    out->slot_flags = uint16_t(program->slot_flags);
    // The driver's reserved buffers, and any the program's stages name.
    int32_t last = -1;
    for (const gfx_stage_limits &l : program->desc.stages)
        if (l.last_uniform_buffer > last)
            last = l.last_uniform_buffer;
    out->stage.view_mask = 1;
    // With no buffer named, last is -1 and adds nothing; a highest index of 2 adds three.
    out->stage.uniform_buffer_count = GFX_RESERVED_UNIFORM_BUFFERS + uint32_t(last + 1);

    const gfx_shader_program *record = program->programs[GFX_PIPELINE_SLOT_FRAGMENT];
    if ((program->slot_flags >> GFX_PIPELINE_SLOT_FRAGMENT & 1u) == 0 || record == nullptr)
        return;
    out->record = record;
    out->renderer_state = record->descriptor;
    out->property_flags = record->flags;
    out->tls_bytes = record->tls_size;
    const gfx_stage_constant_block &c = record->constants;
    if (c.data != nullptr) {
        // Rounded up to 8-byte words, counted from offset zero: offset 4 and size 16 give (20 + 7)
        // / 8 = 3.
        out->constant_words = uint32_t((uint64_t(c.offset) + c.size + 7) / 8);
        out->constant_offset = c.offset;
        out->constant_data = c.data;
        out->constant_size = c.size;
    }
}
