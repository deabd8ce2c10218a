// Stand-in until the blit engine builds framebuffers: per-view records and
// descriptors of the stated sizes, zeroed, and no internal programs for
// the subpass, post-frame or resolve work.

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

const uint8_t *gfx_blit_framebuffer_build(gfx_pass_framebuffer_part *part, gfx_device *, uint32_t,
                                          const gfx_blit_attachment *, const gfx_blit_attachment *, uint32_t, bool,
                                          uint32_t, uint8_t)
{
    memset(part, 0, sizeof *part);
    return part->descriptors;
}

uint32_t gfx_pass_end_pipeline_setup(gfx_pass_end_object *end, const gfx_subpass_create *, gfx_device *, uint8_t)
{
    end->post_frame = nullptr;
    end->resolve = nullptr;
    return 0;
}

void gfx_pass_framebuffer_size(gfx_mem_requirements *requirements)
{
    gfx_mem_requirements_add_gpu(requirements, GFX_FRAMEBUFFER_DESC_SIZE, 64);
    gfx_mem_requirements_add_gpu(requirements, GFX_TILER_CONTEXT_SIZE, 64);
}

void gfx_pass_framebuffer_descriptors_build(gfx_pass_begin_object *, gfx_device *, const gfx_pass_begin_record *,
                                            gfx_cmd_cursor *cursor, bool, const int32_t *, gfx_pass_views *views)
{
    for (uint32_t v = 0; v < views->view_count; v++) {
        views->framebuffer[v] = gfxp_cursor_take_gpu(cursor, GFX_FRAMEBUFFER_DESC_SIZE, 64);
        memset(views->framebuffer[v], 0, GFX_FRAMEBUFFER_DESC_SIZE);
        // A fresh tiler context starts in the small-geometry mode.
        uint8_t *tiler = gfxp_cursor_take_gpu(cursor, GFX_TILER_CONTEXT_SIZE, 64);
        memset(tiler, 0, GFX_TILER_CONTEXT_SIZE);
        tiler[GFX_TILER_WORD] = GFX_TILER_SMALL_GEOMETRY;
        views->tiler_context[v] = tiler;
    }
}

void gfx_pass_view_framebuffer_emit(uint8_t *, const gfx_pass_begin_record *, gfx_cmd_cursor *, gfx_draw_state *,
                                    gfx_pass_views *, uint32_t, bool, bool)
{
}
