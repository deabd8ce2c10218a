// Stand-in until the blit engine exists: blits, resolves and mipmaps record
// nothing; resolves go to the test hook.

#include "gfx/blit/vexa_blit_image.h"

uint32_t gfx_blit_image_pass(void *, gfx_command_buffer *, const gfx_image_desc *, const gfx_image_desc *,
                             const gfx_blit_pass *)
{
    return 0;
}

uint32_t gfx_blit_mipmaps_record(void *, gfx_command_buffer *, const gfx_image_view *, uint8_t)
{
    return 0;
}

namespace {

struct gfxp_resolve_hook {
    gfx_blit_resolve_hook hook;
    void *data;
};
gfxp_resolve_hook gfxp_resolves = {nullptr, nullptr};

} // namespace

void gfxp_blit_set_resolve_hook(gfx_blit_resolve_hook hook, void *data)
{
    gfxp_resolves = {hook, data};
}

uint32_t gfx_blit_resolve_pass(void *, gfx_command_buffer *, const gfx_resolve_pass *pass)
{
    return gfxp_resolves.hook != nullptr ? gfxp_resolves.hook(pass, gfxp_resolves.data) : 0;
}
