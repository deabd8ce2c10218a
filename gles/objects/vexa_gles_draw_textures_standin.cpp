// Stand-in until the program side lists the samplers its stages use: every
// preparation gets the list a test set, or none.

#include <atomic>

#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_draw_textures.h"

namespace {

std::atomic<const gles_draw_sampler_list *> glesp_sampler_list{nullptr};

} // namespace

void glesp_draw_set_sampler_list(const gles_draw_sampler_list *list)
{
    glesp_sampler_list.store(list);
}

bool gles_program_get_used_samplers(gles_context *ctx, gles_draw_call_state *draw, uint8_t compute,
                                    gles_draw_sampler_list *out)
{
    (void)ctx;
    (void)draw;
    (void)compute;
    const gles_draw_sampler_list *list = glesp_sampler_list.load();
    if (list != nullptr)
        *out = *list;
    else {
        out->count = 0;
        out->image_unit_mask = 0;
    }
    return gles_standin_call("gles_program_get_used_samplers") == 0;
}
