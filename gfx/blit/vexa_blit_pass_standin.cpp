// Stand-in until the blit engine builds its per-view framebuffer records
// and internal programs: records of the stated size, zeroed, and no
// programs for the subpass, post-frame or resolve work.

#include <string.h>

#include "gfx/blit/vexa_blit_pass.h"
#include "gfx/submit/vexa_gfx_job_chain.h"

namespace {

struct gfxp_view_framebuffer_hook {
    gfx_blit_view_framebuffer_hook hook;
    void *data;
    uint32_t calls;
};

gfxp_view_framebuffer_hook gfxp_hook = {nullptr, nullptr, 0};

} // namespace

void gfxp_blit_set_view_framebuffer_hook(gfx_blit_view_framebuffer_hook hook, void *data)
{
    gfxp_hook = {hook, data, 0};
}

uint32_t gfx_blit_view_framebuffer_init(uint8_t record[GFX_VIEW_FRAMEBUFFER_RECORD_SIZE], gfx_device *,
                                        const gfx_subpass_create *, uint32_t, uint32_t, uint32_t variant_code)
{
    if (gfxp_hook.hook != nullptr) {
        uint32_t status = gfxp_hook.hook(gfxp_hook.calls++, variant_code, gfxp_hook.data);
        if (status != 0)
            return status;
    }
    memset(record, 0, GFX_VIEW_FRAMEBUFFER_RECORD_SIZE);
    gfx_view_framebuffer_head head = {};
    head.variant_code = variant_code;
    memcpy(record, &head, sizeof head);
    return 0;
}

void gfx_blit_subpass_programs_setup(gfx_pass_begin_object *) {}

uint32_t gfx_pass_end_pipeline_setup(gfx_pass_end_object *end, const gfx_subpass_create *, gfx_device *, uint8_t)
{
    end->post_frame = nullptr;
    end->resolve = nullptr;
    return 0;
}
