#ifndef VEXA_GLES_FB_STATE_H
#define VEXA_GLES_FB_STATE_H

// The framebuffer block of a GLES context: its default and bound
// framebuffers, the name space of its framebuffer objects and the
// bookkeeping of its GPU work. Framebuffers are per context: nothing here
// is shared or locked.

#include <semaphore.h>
#include <stdint.h>

#include "gles/api/vexa_gles_namespace.h"
#include "memory/vexa_cmem.h"

class gfx_linear_allocator;
struct gles_framebuffer;
struct gles_query_state;

// The frame counter's value at set-up: texture images stamped with it count
// as written within the last frames only once real frames have passed.
#define GLES_FB_FIRST_FRAME 10u

struct gles_fb_context_state {
    // Name 0 for drawing and reading; each follows the EGL surface bound
    // for that use.
    gles_framebuffer *default_draw;
    gles_framebuffer *default_read;
    // Never NULL while the context lives.
    gles_framebuffer *draw;
    gles_framebuffer *read;
    gles_namespace names;
    // The draw path rebuilds its render-target state while this is set.
    uint8_t draw_state_changed;
    uint8_t default_has_rendering;
    uint32_t frame_counter;
    // Set on every acquire of a framebuffer; EGL consumes it.
    uint8_t frame_activity;
    cmem_slab_pool node_pool; // gles_fb_attachment_node
    uint8_t node_pool_created;
    int32_t in_flight; // atomic
    sem_t idle;
    // The first GPU failure of the context's work as a status (0 none).
    uint32_t pending_gpu_error; // atomic
    // The context's queries (vexa_gles_query.h).
    gles_query_state *queries;
    // The transient GPU memory of the open frame: its render batch's linear
    // allocator, NULL while no frame is open.
    gfx_linear_allocator *transient;
};

#endif
