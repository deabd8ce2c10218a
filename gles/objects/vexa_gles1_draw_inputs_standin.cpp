// Stand-ins until texture state at draw time lands: what a fixed-function
// draw reads of the bound textures. Answers are a new context's unless a
// test set others.

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <atomic>

#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

std::atomic<const gles1p_draw_inputs *> glesp_inputs{nullptr};

// No texture is complete.
const gles1p_draw_inputs glesp_default_inputs = {{0, 0, 0}, {}, {}};

const gles1p_draw_inputs *glesp_get(void)
{
    const gles1p_draw_inputs *inputs = glesp_inputs.load();
    return inputs != nullptr ? inputs : &glesp_default_inputs;
}

} // namespace

void gles1p_set_draw_inputs(const gles1p_draw_inputs *inputs)
{
    glesp_inputs.store(inputs);
}

void gles_texture_filter_unit_mask(gles_context *ctx, uint32_t kind, const uint32_t in[3], uint32_t out[3])
{
    (void)ctx;
    const gles1p_draw_inputs *inputs = glesp_get();
    out[0] = kind < 3 ? in[0] & inputs->complete[kind] : 0;
    out[1] = 0;
    out[2] = 0;
}

gles_format gles_texture_get_base_format(gles_context *ctx, uint32_t kind, uint32_t unit)
{
    (void)ctx;
    return kind < 3 && unit < 8 ? glesp_get()->formats[kind][unit] : 0;
}

uint32_t gles_texture_external_yuv_mode(gles_context *ctx, uint32_t kind, uint32_t unit)
{
    (void)ctx;
    return kind == 2 && unit < 8 ? glesp_get()->yuv_modes[unit] : 0;
}
