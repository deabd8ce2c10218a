// The debug output is not built yet: error messages reach it and are dropped,
// so the log stays empty and only the bottom group exists. The stand-in's
// hook lets tests see what would be delivered.

#include "gles/api/vexa_gles_debug.h"
#include "gles/api/vexa_gles_standin.h"

namespace {

gles_debug_standin_hook_fn glesp_debug_standin_hook;

} // namespace

void gles_debug_report_error(gles_context *ctx, uint32_t id, uint32_t length, const char *text)
{
    gles_debug_standin_hook_fn hook = __atomic_load_n(&glesp_debug_standin_hook, __ATOMIC_ACQUIRE);
    if (hook != nullptr)
        hook(ctx, id, length, text);
}

void gles_debug_standin_set_hook(gles_debug_standin_hook_fn hook)
{
    __atomic_store_n(&glesp_debug_standin_hook, hook, __ATOMIC_RELEASE);
}

uint32_t gles_debug_get_logged_count(gles_context *ctx)
{
    (void)ctx;
    return 0;
}

uint32_t gles_debug_get_next_message_length(gles_context *ctx)
{
    (void)ctx;
    return 0;
}

uint32_t gles_debug_get_group_depth(gles_context *ctx)
{
    (void)ctx;
    return 1;
}
