// Stand-in until the blit engine exists: resolves and framebuffer blits
// record nothing; they go to test hooks.

#include "gfx/blit/vexa_blit_image.h"

#include "gfx/blit/vexa_blit_hook.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

namespace {

// Process-wide state shared by all command buffers and read without a lock, so set it before
// passes are recorded.
gfx_blit_hook<gfx_blit_resolve_hook> gfxp_resolves = {nullptr, nullptr};

} // namespace

// Replaces function and data as a pair; a null function turns the hook off again.
void gfxp_blit_set_resolve_hook(gfx_blit_resolve_hook hook, void *data)
{
    gfxp_resolves = {hook, data};
}

uint32_t gfx_blit_resolve_pass(void *, gfx_command_buffer *, const gfx_resolve_pass *pass)
{
    // Without a hook the pass reports success.
    return gfxp_resolves.fn != nullptr ? gfxp_resolves.fn(pass, gfxp_resolves.data) : 0;
}

namespace {

gfx_blit_hook<gfx_blit_framebuffer_hook> gfxp_framebuffers = {nullptr, nullptr};

} // namespace

// The hook receives the pass alone; the command buffer and both views are ignored.
uint32_t gfx_blit_framebuffer_pass(void *, gfx_command_buffer *, const gfx_image_view *, const gfx_image_view *,
                                   const gfx_blit_pass *pass)
{
    return gfxp_framebuffers.fn != nullptr ? gfxp_framebuffers.fn(pass, gfxp_framebuffers.data) : 0;
}

void gfxp_blit_set_framebuffer_hook(gfx_blit_framebuffer_hook hook, void *data)
{
    gfxp_framebuffers = {hook, data};
}
