// Stand-in of the OpenGL ES 1.1 draw-texture path until the draw path
// lands: every call goes to the test hook and draws nothing.

#include <atomic>

#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_objects.h"

namespace {

std::atomic<gles1p_draw_tex_hook_fn> glesp_draw_tex_hook{nullptr};

} // namespace

void gles1p_set_draw_tex_hook(gles1p_draw_tex_hook_fn hook)
{
    glesp_draw_tex_hook.store(hook);
}

void gles1_draw_tex(gles_context *ctx, float x, float y, float z, float width, float height)
{
    gles_standin_call("gles1_draw_tex");
    gles1p_draw_tex_hook_fn hook = glesp_draw_tex_hook.load();
    const float values[5] = {x, y, z, width, height};
    if (hook != nullptr)
        hook(ctx, values);
}
