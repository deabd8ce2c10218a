// The TL entry of the device context: announces the context on the timeline
// when a timeline role is on.

#include "base/src/vexa_base.h"
#include "cinstr/src/vexa_cinstr.h"

namespace {

// The roles that write timeline messages.
constexpr uint32_t cinstrp_tl_roles = 0x3fu;

bool cinstrp_tl_on()
{
    return (cinstr_tl_flags_get() & cinstrp_tl_roles) != 0;
}

} // namespace

bool cctxp_tl_init(cctx_device_context *ctx)
{
    uint32_t id = 0;
    (void)base_get_context_id(ctx, &id);
    if (cinstrp_tl_on()) {
        (void)cinstr_tl_new_ctx(ctx);
        if (cinstrp_tl_on())
            (void)cinstr_tl_attrib_ctx_ctx_nr(ctx, id);
    }
    return true;
}

void cctxp_tl_term(cctx_device_context *ctx)
{
    if (cinstrp_tl_on())
        (void)cinstr_tl_del_ctx(ctx);
}
