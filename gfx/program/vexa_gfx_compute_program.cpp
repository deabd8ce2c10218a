// The dispatch view of a compute program, read from its variant (for a
// built-in one, the variant the device loaded for it).

#include <string.h>

#include "gfx/core/vexa_gfx_device.h"
#include "gfx/draw/vexa_gfx_dispatch.h"
#include "gfx/program/vexa_gfx_program.h"

bool gfx_compute_program_from_variant(gfx_compute_program *out, const gfx_program_variant *variant)
{
    memset(out, 0, sizeof *out);
    if (variant == nullptr)
        return false;
    for (uint32_t i = 0; i < 3; i++)
        out->local_size[i] = variant->desc.workgroup_size[i] != 0 ? variant->desc.workgroup_size[i] : 1;
    for (uint32_t k = 0; k < GFX_PROGRAM_SLOTS; k++) {
        const gfx_shader_program *p = variant->programs[k];
        if ((variant->slot_flags >> k & 1u) == 0 || p == nullptr)
            continue;
        out->tls_bytes = p->tls_size;
        out->registers = p->registers;
        out->renderer_state = p->descriptor;
        return true;
    }
    return false;
}

bool gfx_compute_program_from_builtin(gfx_compute_program *out, const gfx_device *device, uint32_t id)
{
    const gfx_program_variant *variant = id < GFX_BUILTIN_PROGRAM_COUNT ? device->builtin_programs[id] : nullptr;
    if (variant == nullptr) {
        memset(out, 0, sizeof *out);
        return false;
    }
    (void)gfx_compute_program_from_variant(out, variant);
    // Internal programs read the driver's reserved buffers only.
    out->ubo.view_mask = 1;
    out->ubo.uniform_buffer_count = GFX_RESERVED_UNIFORM_BUFFERS;
    return true;
}
