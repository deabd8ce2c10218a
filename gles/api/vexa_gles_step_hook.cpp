/*
 * Keeps one process-wide hook, stored with release and loaded with acquire, and returns its
 * status, or 0 without one.
 */
#include "gles/api/vexa_gles_step_hook.h"

namespace {

gles_step_hook_fn glesp_step_hook;

} // namespace

void gles_step_hook_set(gles_step_hook_fn hook)
{
    __atomic_store_n(&glesp_step_hook, hook, __ATOMIC_RELEASE);
}

uint32_t gles_step_hook_call(const char *function)
{
    gles_step_hook_fn hook = __atomic_load_n(&glesp_step_hook, __ATOMIC_ACQUIRE);
    return hook != nullptr ? hook(function) : 0;
}
