// Lost contexts and the reset status robust applications read.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_entry.h"
#include "gles/api/vexa_gles_share_group.h"

void gles_context_mark_lost(gles_context *ctx)
{
    // Without lose_context_on_reset nothing is recorded, neither in the context nor in its group.
    if (ctx->lose_context_on_reset == 0)
        return;
    __atomic_store_n(&ctx->context_lost, 1, __ATOMIC_RELAXED);
    __atomic_store_n(&ctx->share_group->group_context_lost, 1, __ATOMIC_RELAXED);
    // The release order publishes the lost marks above to the thread whose exchange in
    // gles_get_graphics_reset_status takes this flag.
    __atomic_store_n(&ctx->reset_pending, 1u, __ATOMIC_RELEASE);
    __atomic_fetch_add(&ctx->share_group->reset_counter, 1u, __ATOMIC_ACQ_REL);
}

uint8_t gles_context_is_lost(const gles_context *ctx)
{
    return glesp_is_lost(ctx);
}

GLenum gles_get_graphics_reset_status(gles_context *ctx)
{
    uint32_t expected = 1;
    if (__atomic_compare_exchange_n(&ctx->reset_pending, &expected, 0u, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
        // Catching up here keeps an increment already counted from being reported again as an
        // unknown reset.
        ctx->reset_count_seen = __atomic_load_n(&ctx->share_group->reset_counter, __ATOMIC_ACQUIRE);
        return GL_GUILTY_CONTEXT_RESET;
    }
    uint32_t counter = __atomic_load_n(&ctx->share_group->reset_counter, __ATOMIC_ACQUIRE);
    // Several resets since the last call give one report: a move from 3 to 5 answers once.
    if (counter != ctx->reset_count_seen) {
        ctx->reset_count_seen = counter;
        return GL_UNKNOWN_CONTEXT_RESET;
    }
    return GL_NO_ERROR;
}
