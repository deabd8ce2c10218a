// Stand-in until the blit engine builds the internal programs of a
// subpass and of the end of a pass: none for the subpass, post-frame or
// resolve work.

#include "gfx/blit/vexa_blit_pass.h"

void gfx_blit_subpass_programs_setup(gfx_pass_begin_object *) {}

uint32_t gfx_pass_end_pipeline_setup(gfx_pass_end_object *end, const gfx_subpass_create *, gfx_device *, uint8_t)
{
    end->post_frame = nullptr;
    end->resolve = nullptr;
    return 0;
}
