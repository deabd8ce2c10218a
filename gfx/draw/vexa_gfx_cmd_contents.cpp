// A render pass's contents recorded apart from the pass: a secondary
// command buffer opens the pass's chains without its begin jobs, records
// the frame's draws and clears into them, closes them, and the primary
// that begins the pass runs them as a nested list.

#include <stdint.h>

#include "gfx/core/vexa_gfx_command_buffer.h"
#include "gfx/core/vexa_gfx_context.h"
#include "gfx/draw/vexa_gfx_cmd_draw.h"
#include "gfx/draw/vexa_gfx_cmd_nested.h"
#include "gfx/draw/vexa_gfx_render_pass.h"

namespace {

// The views the contents draw: those of the description's mask, one
// without a mask.
uint32_t gfxp_contents_views(const gfx_render_pass_desc *desc)
{
    const uint32_t views = uint32_t(__builtin_popcount(desc->view_mask));
    return views != 0 ? views : 1u;
}

} // namespace

uint32_t gfx_cmd_begin_pass_contents(gfx_command_buffer *contents, gfx_render_pass_desc *desc, uint32_t flag,
                                     uint32_t width, uint32_t height, uint32_t layers, uint8_t rotation)
{
    if (contents->current_pass != nullptr)
        return GFX_STATUS_FAILED;
    const uint32_t status =
        gfx_cmd_begin_pass_chains(contents, desc, flag != 0 ? 1 : 0, width, height, gfxp_contents_views(desc), layers);
    if (status != 0)
        return status;
    // Draws of the contents see the frame in its orientation.
    contents->draw_state.pass.transform = rotation;
    return 0;
}

uint32_t gfx_cmd_end_pass_contents(gfx_command_buffer *contents)
{
    if (contents->current_pass == nullptr)
        return GFX_STATUS_FAILED;
    return gfx_cmd_close_render_pass(contents);
}

uint32_t gfx_cmd_execute_pass_contents(gfx_command_buffer *primary, uint32_t count, gfx_command_buffer *const *contents)
{
    if (count == 0)
        return 0;
    // Contents run only inside an open pass.
    if (primary->current_pass == nullptr)
        return GFX_STATUS_FAILED;
    return gfx_cmd_execute_nested(primary, count, contents);
}
