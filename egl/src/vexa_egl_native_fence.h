#ifndef VEXA_EGL_NATIVE_FENCE_H
#define VEXA_EGL_NATIVE_FENCE_H

// Native fences: kernel fence descriptors (Linux sync files) held in
// reference-counted records, made from a descriptor the application or a
// window system gives, or filled by a GL-executor command once the
// command-runtime event they stand for is done. Also the two conversions
// the swap path uses: an event into a fence descriptor, and a descriptor
// into an event that completes when the fence signals.

#include <stdint.h>

#include "base/src/vexa_base.h"
#include "egl/src/vexa_egl.h"
#include "osu/platform_dummy/vexa_osu.h"

struct cmar_event;
struct cmar_queue;

struct eglp_native_fence {
    void (*destroy)(eglp_native_fence *fence);
    int32_t refcount; // atomic
    base_fence fence;
    osup_sync_object ready; // set once the fence descriptor is final
    cmar_event *command_event;
    egl_display *display;
};

// A record over a copy of `source`, or else over `fd` (validated with the
// kernel and closed); NULL when the descriptor is refused or memory runs
// out (the descriptor is closed either way).
eglp_native_fence *eglp_native_fence_create_from_fd(egl_display *display, const base_fence *source, int fd);
// A record whose fence the GL executor fills once `event` (may be NULL) is
// done, on `stream` when one is given; NULL on failure.
eglp_native_fence *eglp_native_fence_create_from_event(cmar_queue *queue, egl_display *display, cmar_event *event,
                                                       const int32_t *stream);
// EGL_CONDITION_SATISFIED_KHR, EGL_TIMEOUT_EXPIRED_KHR or EGL_FALSE.
int32_t eglp_native_fence_client_wait(eglp_native_fence *fence, uint64_t timeout, int32_t flags);
// A close-on-exec duplicate the caller owns, once the record is ready; -1
// when it has none.
int eglp_native_fence_dup_fd(eglp_native_fence *fence);
void eglp_native_fence_retain(eglp_native_fence *fence);
void eglp_native_fence_release(eglp_native_fence *fence);

// A fence descriptor that signals when `event` is done, on the stream of
// the calling thread's draw surface; -1 on failure.
int eglp_native_fence_fd_from_event(egl_display *display, cmar_queue *queue, cmar_event *event);
// An event that completes once the fence `fd` signals; `fd` is always
// consumed. NULL on failure.
cmar_event *eglp_event_from_native_fence_fd(egl_display *display, cmar_queue *queue, int fd);

#endif
