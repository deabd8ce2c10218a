#ifndef TEST_EGL_GPU_EVENTS_H
#define TEST_EGL_GPU_EVENTS_H

// The GPU work of a frame as a user event the test completes by hand: the
// GLES context's queue reports it as its last event.

#include "egl/src/vexa_egl_api.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_event.h"
#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_display.h"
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

// The age of the window's next buffer (the age query acquires it), then the
// frame swapped once its GPU work (kept in `gpu`) is complete and the
// buffer presented; -1 when the query failed.
inline EGLint egl_test_frame(EGLDisplay d, EGLSurface w, gles_context *gles, std::vector<cmar_event *> *gpu,
                             std::set<cmar_event *> *completed)
{
    EGLint age = -1;
    EXPECT_EQ(eglQuerySurface(d, w, EGL_BUFFER_AGE_KHR, &age), EGL_TRUE) << std::hex << eglGetError();
    cmar_event *e = egl_test_frame_event(gles, static_cast<egl_display *>(d));
    gpu->push_back(e);
    egl_test_complete_once(completed, e);
    EXPECT_EQ(eglSwapBuffers(d, w), EGL_TRUE) << std::hex << eglGetError();
    eglp_wait_buffer_displayed(static_cast<egl_display *>(d), w);
    return age;
}

// Every frame's GPU work and the context's last event (NULL context: none)
// complete, so that nothing waits on a GPU that runs no work.
inline void egl_test_complete_frames(gles_context *gles, const std::vector<cmar_event *> &gpu,
                                     std::set<cmar_event *> *completed)
{
    for (cmar_event *e : gpu)
        egl_test_complete_once(completed, e);
    cmar_event *last = gles != nullptr ? gles->frame_state->queue->last_event : nullptr;
    if (last != nullptr)
        egl_test_complete_once(completed, last);
}

#endif
