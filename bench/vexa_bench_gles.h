#ifndef VEXA_BENCH_GLES_H
#define VEXA_BENCH_GLES_H

// The current context of the gl* benchmarks: an OpenGL ES 2.0-3.2 context
// with its render state set up over a frame state of its own, robust so
// that every entry makes all the checks it has. Nothing here allocates or
// locks.

#include <string.h>

#include "gles/api/vexa_gles_entry.h"
#include "gles/api/vexa_gles_modules.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

namespace vexa_bench {

struct GlesContext {
    gles_context ctx;
    gles_share_group group;
    gles_frame_state frame;
    GlesContext()
    {
        memset(&ctx, 0, sizeof(ctx));
        memset(&group, 0, sizeof(group));
        memset(&frame, 0, sizeof(frame));
        gles_frame_state_clear(&frame);
        group.refcount = 1;
        ctx.api_kind = GLES_API_GLES2;
        ctx.ops = gles_get_ops_table_gles2();
        ctx.share_group = &group;
        ctx.frame_state = &frame;
        ctx.robust_access = 1;
        gles_state_init(&ctx);
    }
};

// The one context, made current on the calling thread.
inline GlesContext &gles_current()
{
    static GlesContext c;
    gles_current_context = &c.ctx;
    return c;
}

} // namespace vexa_bench

#endif
