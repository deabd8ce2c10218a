// The programs of in-pass clears by enabled-target mask.

#include "gfx/blit/vexa_blit_clear_program.h"

#include <string.h>

#include "gfx/blit/glsl/vexa_blit_glsl.h"
#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/blit/vexa_blit_draw.h"
#include "gfx/blit/vexa_blit_pipeline.h"

namespace {

constexpr uint32_t gfxp_clear_value_bytes = 16;

} // namespace

// The result points into the caller's context, so the next lookup with the same context overwrites
// it, whatever its mask.
const gfx_internal_fragment_program *gfx_blit_get_target_program(void *user, gfx_device *device, uint32_t mask)
{
    auto *programs = static_cast<gfx_blit_target_programs *>(user);
    // Everything but the formats is reset first, so a mask of 0 or a failed lookup leaves no
    // variant, state or requirements from an earlier mask.
    programs->mask = mask;
    programs->variant = nullptr;
    memset(&programs->state, 0, sizeof programs->state);
    programs->program = {nullptr, nullptr, 0};
    programs->clear = {};
    if (mask == 0)
        return &programs->program;
    gfx_program_variant *variant = gfx_glsl_get_clear(device, programs->formats, mask);
    if (variant == nullptr)
        return nullptr;
    programs->variant = variant;
    gfx_renderer_state_init(variant, 0, &programs->state, 0, 0);
    gfx_program_fragment_info info;
    gfx_program_fragment_info_get(variant, &info);
    // Takes the image from the state initialised above, so it must come after
    // gfx_renderer_state_init.
    programs->program = {programs->state.image, nullptr, info.property_flags};
    // One clear value per target in the program's push constants.
    gfx_pipeline_desc desc;
    // Sized by the number of set bits, not the highest one: mask 0x5 enables two targets and gives
    // 2 * 16 = 32 bytes.
    gfx_pipeline_desc_init(&desc, 0, 1, 0, 0, gfxp_clear_value_bytes * uint32_t(__builtin_popcount(mask)));
    (void)gfx_pipeline_descriptor_size(&desc, &programs->clear.draw_requirements, variant);
    programs->clear.table_entries = info.stage.uniform_buffer_count;
    programs->clear.tls_bytes = info.tls_bytes;
    programs->clear.stage = info.stage;
    return &programs->program;
}
