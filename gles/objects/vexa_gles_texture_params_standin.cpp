// Stand-in until contexts carry EGL's protected-content attribute: a
// context is protected only when the test hook says so.

#include "gles/objects/vexa_gles_texture_params.h"

namespace {

glesp_protected_hook_fn glesp_protected_hook = nullptr;

} // namespace

void glesp_set_protected_context_hook(glesp_protected_hook_fn hook)
{
    glesp_protected_hook = hook;
}

bool gles_context_is_protected(const gles_context *ctx)
{
    return glesp_protected_hook != nullptr && glesp_protected_hook(ctx);
}
