#include "gles/api/vexa_gles_standin.h"

#include "cdbg/src/vexa_cdbg.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_entry.h"

namespace {

uint8_t glesp_standin_warned[GLES_ENTRY_POINT_COUNT + 1];
gles_standin_hook_fn glesp_standin_hook;

} // namespace

void gles_standin_body(gles_context *ctx, const char *body)
{
    (void)gles_standin_call(body);
    uint32_t id = ctx->entry_point_id;
    // The range test runs first so a larger id never indexes the table; the exchange lets one of
    // several racing threads print.
    if (id > GLES_ENTRY_POINT_COUNT || __atomic_exchange_n(&glesp_standin_warned[id], 1, __ATOMIC_RELAXED) != 0)
        return;
    const char *name = gles_entry_point_get_name(id);
    cdbg_print(CDBG_CHANNEL_ERROR, "WARNING", "GLES", "gles_standin_body", body, "%s is not implemented yet",
               name != nullptr ? name : "(no entry)");
}

void gles_standin_set_hook(gles_standin_hook_fn hook)
{
    __atomic_store_n(&glesp_standin_hook, hook, __ATOMIC_RELEASE);
}

uint32_t gles_standin_call(const char *function)
{
    // Read once, so a hook cleared between the test and the call cannot become a null call.
    gles_standin_hook_fn hook = __atomic_load_n(&glesp_standin_hook, __ATOMIC_ACQUIRE);
    return hook != nullptr ? hook(function) : 0;
}
