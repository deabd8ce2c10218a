// Stand-ins until the frame's image slots land: each call goes to the test
// hook, if one is set, and nothing is recorded otherwise.

#include "gles/objects/vexa_gles_image_unit.h"

namespace {

glesp_image_slot_set_hook_fn glesp_set_hook = nullptr;
glesp_image_slot_clear_hook_fn glesp_clear_hook = nullptr;

} // namespace

void glesp_set_image_slot_hooks(glesp_image_slot_set_hook_fn set, glesp_image_slot_clear_hook_fn clear)
{
    glesp_set_hook = set;
    glesp_clear_hook = clear;
}

void gles_frame_set_image_unit(gles_context *ctx, const void *unused, const gles_image_unit_record *record)
{
    (void)unused;
    if (glesp_set_hook != nullptr)
        glesp_set_hook(ctx, record);
}

void gles_frame_clear_image_unit(gles_context *ctx, uint32_t unit)
{
    if (glesp_clear_hook != nullptr)
        glesp_clear_hook(ctx, unit);
}
