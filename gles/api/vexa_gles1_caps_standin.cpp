// Stand-ins until the fixed-function state lands: no capability can be set
// yet, and the test hook's answer for a fixed-function capability stands for
// its state (non-zero: enabled).

#include "gles/api/vexa_gles1_caps.h"

#include <GLES/gl.h>
#include <GLES/glext.h>

#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_standin.h"

namespace {

const uint32_t glesp_fixed_caps[] = {
    GL_POINT_SMOOTH,
    GL_LINE_SMOOTH,
    GL_LIGHTING,
    GL_COLOR_MATERIAL,
    GL_FOG,
    GL_NORMALIZE,
    GL_RESCALE_NORMAL,
    GL_CLIP_PLANE0,
    GL_MATRIX_PALETTE_OES,
    GL_POINT_SPRITE_OES,
    GL_TEXTURE_2D,
    GL_TEXTURE_CUBE_MAP_OES,
    GL_TEXTURE_EXTERNAL_OES,
    GL_TEXTURE_GEN_STR_OES,
};

bool glesp_is_fixed_cap(uint32_t cap)
{
    if (cap >= GL_LIGHT0 && cap <= GL_LIGHT7)
        return true;
    for (uint32_t fixed : glesp_fixed_caps) {
        if (fixed == cap)
            return true;
    }
    return false;
}

} // namespace

bool gles1_set_fixed_capability(gles_context *ctx, uint32_t cap, uint8_t enabled)
{
    (void)ctx;
    (void)cap;
    (void)enabled;
    return false;
}

bool gles1_is_fixed_capability_enabled(gles_context *ctx, uint32_t cap)
{
    if (!glesp_is_fixed_cap(cap)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_CAP);
        return false;
    }
    return gles_standin_call("gles1_is_fixed_capability_enabled") != 0;
}
