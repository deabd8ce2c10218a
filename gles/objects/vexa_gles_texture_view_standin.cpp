// Stand-ins until the frame's texture-unit slots land: each call goes to
// the test hook, if one is set, and nothing is recorded otherwise.

#include "gles/objects/vexa_gles_mipmap.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "gles/objects/vexa_gles_texture_view.h"

namespace {

glesp_unit_view_hook_fn glesp_view_hook = nullptr;
glesp_unit_sampler_hook_fn glesp_sampler_hook = nullptr;
glesp_mipmap_hook_fn glesp_mipmap_hook = nullptr;

} // namespace

void glesp_set_unit_slot_hooks(glesp_unit_view_hook_fn view, glesp_unit_sampler_hook_fn sampler,
                               glesp_mipmap_hook_fn mipmap)
{
    glesp_view_hook = view;
    glesp_sampler_hook = sampler;
    glesp_mipmap_hook = mipmap;
}

void gles_frame_set_unit_view(gles_context *ctx, uint32_t slot, cobj_instance *view, uint8_t yuv)
{
    if (glesp_view_hook != nullptr)
        glesp_view_hook(ctx, slot, view, yuv);
}

void gles_frame_set_unit_sampler(gles_context *ctx, uint32_t slot, gles_sampler_desc *desc)
{
    if (glesp_sampler_hook != nullptr)
        glesp_sampler_hook(ctx, slot, desc);
}
