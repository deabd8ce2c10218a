// Stand-in until the fragment image copy exists: a pass on the fragment
// path selects no program and writes nothing; its requirement is the
// pipeline's base with the fragment job.

#include "gfx/blit/vexa_blit_copy_image.h"

uint32_t gfx_copy_image_prepare_fragment(gfx_copy_image_helper *helper, const gfx_copy_image_request *)
{
    gfx_internal_pipeline_begin(&helper->pipeline);
    helper->pipeline.preload = 0;
    return 0;
}

void gfx_copy_image_emit_fragment(gfx_copy_image_helper *, gfx_cmd_cursor *, gfx_job_chain_list *,
                                  const gfx_copy_image_request *)
{
}
