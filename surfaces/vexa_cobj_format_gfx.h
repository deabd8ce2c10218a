#ifndef VEXA_COBJ_FORMAT_GFX_H
#define VEXA_COBJ_FORMAT_GFX_H

// Records of the GPU back end that the format code reads or writes. They stay
// below the back end for that reason; the back end's descriptor header
// (gfx/submit/vexa_gfx_desc.h) builds on them.

#include <stdint.h>

// Invocation record of a compute job. `packed` holds six (count - 1) fields:
// local size x from bit 0, then local y, z and work-group count x, y, z at
// the positions the shift words give, each ending where the next begins.
struct gfx_compute_invocation {
    uint32_t packed;
    uint16_t shifts_local; // ly bits 0-4, lz bits 5-9, gx bits 10-15
    uint16_t shifts_group; // gy bits 0-5, gz bits 6-11, job split bits 12-15
    uint32_t job_word;     // bits 26-31: split used for counting jobs
};

// Render-target descriptor of the GPU. The format table writes only its tile
// class, write-back code, inverse swizzle and YUV control fields.
struct gfx_render_target_descriptor {
    uint8_t bytes[64];
};

// 1 when bit 24 of the fixed-rate compression modifier is clear.
int gfx_fixed_rate_modifier_layout_clear(uint64_t modifier);

#endif
