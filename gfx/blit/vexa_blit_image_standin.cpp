// Stand-in until the blit engine exists: resolves, copies and framebuffer
// blits record nothing; resolves, copies and framebuffer blits go
// to test hooks.

#include "gfx/blit/vexa_blit_image.h"

#include "gfx/blit/vexa_blit_hook.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

namespace {

gfx_blit_hook<gfx_blit_resolve_hook> gfxp_resolves = {nullptr, nullptr};

} // namespace

void gfxp_blit_set_resolve_hook(gfx_blit_resolve_hook hook, void *data)
{
    gfxp_resolves = {hook, data};
}

uint32_t gfx_blit_resolve_pass(void *, gfx_command_buffer *, const gfx_resolve_pass *pass)
{
    return gfxp_resolves.fn != nullptr ? gfxp_resolves.fn(pass, gfxp_resolves.data) : 0;
}

namespace {

// What the engine's copy takes per record, until it records jobs.
constexpr uint32_t gfxp_copy_host = 232;
constexpr uint32_t gfxp_copy_gpu = 88;
constexpr uint32_t gfxp_copy_alignment = 32;

gfx_blit_hook<gfx_blit_copy_hook> gfxp_copies = {nullptr, nullptr};
gfx_blit_hook<gfx_blit_framebuffer_hook> gfxp_framebuffers = {nullptr, nullptr};

} // namespace

gfx_mem_requirements gfx_blit_copy_requirements(const void *)
{
    gfx_mem_requirements r = {};
    gfx_mem_requirements_add_host(&r, gfxp_copy_host, 8);
    gfx_mem_requirements_add_gpu(&r, gfxp_copy_gpu, gfxp_copy_alignment);
    return r;
}

void gfx_blit_copy_emit(void *, gfx_cmd_cursor *, gfx_job_chain_list *, const gfx_copy_record *record)
{
    if (gfxp_copies.fn != nullptr)
        gfxp_copies.fn(record, gfxp_copies.data);
}

void gfxp_blit_set_copy_hook(gfx_blit_copy_hook hook, void *data)
{
    gfxp_copies = {hook, data};
}

uint32_t gfx_blit_framebuffer_pass(void *, gfx_command_buffer *, const gfx_image_view *, const gfx_image_view *,
                                   const gfx_blit_pass *pass)
{
    return gfxp_framebuffers.fn != nullptr ? gfxp_framebuffers.fn(pass, gfxp_framebuffers.data) : 0;
}

void gfxp_blit_set_framebuffer_hook(gfx_blit_framebuffer_hook hook, void *data)
{
    gfxp_framebuffers = {hook, data};
}
