#ifndef TEST_EGL_GPU_EVENTS_H
#define TEST_EGL_GPU_EVENTS_H

// The GPU work of a frame as a user event the test completes by hand: the
// GLES context's queue reports it as its last event.

#include <gtest/gtest.h>

#include <set>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_event.h"
#include "egl/src/vexa_egl.h"
#include "gfx/submit/vexa_gfx_queue.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/framebuffer/vexa_gles_framebuffer.h"

// A pending event set as the queue's last one; the caller owns one
// reference.
inline cmar_event *egl_test_frame_event(gles_context *gles, egl_display *display)
{
    gles_frame_state *fs = gles->frame_state;
    cmar_event *e = cmar_user_event_create(display->device_context);
    EXPECT_EQ(cmar_user_event_set_status(e, 2), 0u);
    cmar_event_release(fs->queue->last_event);
    fs->queue->last_event = e;
    cmar_event_retain(e);
    return e;
}

// Each event once: its completion reaches it on the runtime's thread. Work
// the queue really submitted completes on its own.
inline void egl_test_complete_once(std::set<cmar_event *> *completed, cmar_event *e)
{
    if (completed->insert(e).second && e->user != 0 && cmar_event_get_status(e) > 0) {
        EXPECT_EQ(cmar_user_event_set_status(e, 0), 0u);
    }
}

#endif
