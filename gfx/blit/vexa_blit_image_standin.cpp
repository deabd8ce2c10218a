// Stand-in until the blit engine's copies exist: copies record nothing and
// go to a test hook.

#include "gfx/blit/vexa_blit_image.h"

#include "gfx/blit/vexa_blit_hook.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

namespace {

// What the engine's copy takes per record, until it records jobs.
constexpr uint32_t gfxp_copy_host = 232;
constexpr uint32_t gfxp_copy_gpu = 88;
constexpr uint32_t gfxp_copy_alignment = 32;

gfx_blit_hook<gfx_blit_copy_hook> gfxp_copies = {nullptr, nullptr};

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
