// Native fence records and the conversions between command-runtime events
// and kernel fence descriptors. A record made from an event is filled by a
// GL-executor command whose metadata carries the fence record (slot 2) and
// the record's ready object (slot 1, set by EGL's metadata handler once
// the command has reached the kernel and the descriptor is written).

#include "egl/src/vexa_egl_api.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <GLES2/gl2.h>

#include "cmar/src/vexa_cmar.h"
#include "cmar/src/vexa_cmar_command.h"
#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_native_fence.h"
#include "egl/src/vexa_egl_surface.h"
#include "gles/api/vexa_gles_context.h"

namespace {

void eglp_native_fence_destroy(eglp_native_fence *fence)
{
    if (fence->command_event != nullptr)
        cmar_event_release(fence->command_event);
    base_fence_term(&fence->fence);
    osup_sync_object_term(&fence->ready);
    cmem_heap_free(fence);
}

eglp_native_fence *eglp_native_fence_alloc(egl_display *display)
{
    auto *fence =
        static_cast<eglp_native_fence *>(cmem_heap_alloc(eglp_device_heap(display), sizeof(eglp_native_fence)));
    if (fence == nullptr)
        return nullptr;
    memset(fence, 0, sizeof(*fence));
    if (osup_sync_object_init(&fence->ready) != 0) {
        cmem_heap_free(fence);
        return nullptr;
    }
    fence->destroy = eglp_native_fence_destroy;
    fence->refcount = 1;
    fence->display = display;
    fence->fence.fence_fd = -1;
    fence->fence.stream_fd = -1;
    return fence;
}

void eglp_native_fence_release_cb(void *, int32_t, void *fence)
{
    eglp_native_fence_release(static_cast<eglp_native_fence *>(fence));
}

// Enqueues a GL-executor command over the fence of `fence` with `kind`
// (trigger or wait), after `event` when given, that sets the record's
// ready object once it has reached the kernel. The command names the
// record, so it holds a reference of its own, given back by its completion
// callback: whatever becomes of the caller's reference (a failed flush
// leaves the command queued), the record outlives the command. The
// callback is registered with the command itself, so no command is ever
// queued without it. 0 with the command's event, or the status.
uint32_t eglp_fence_command(egl_display *display, cmar_queue *queue, eglp_native_fence *fence, uint8_t kind,
                            cmar_event *event, cmar_event **out)
{
    cctx_device_context *ctx = display->device_context;
    cmar_metadata_list *metadata = cmar_metadata_list_create(ctx);
    if (metadata == nullptr)
        return 2;
    cmar_callback_list *callbacks = cmar_callback_list_get(ctx);
    uint32_t status =
        callbacks != nullptr ? cmar_callback_list_add(callbacks, 2, eglp_native_fence_release_cb, fence) : 2;
    cmar_dependency_list *deps = nullptr;
    if (status == 0 && event != nullptr) {
        deps = cmar_dependency_list_get(ctx);
        status = deps != nullptr ? cmar_dependency_list_add(deps, event, CMAR_DEP_TYPE_ORDER) : 2;
    }
    auto *request = status == 0 ? static_cast<cmar_job_chain_request *>(
                                      cmar_queue_alloc_command_memory(queue, sizeof(cmar_job_chain_request)))
                                : nullptr;
    if (status == 0 && request == nullptr)
        status = 2;
    if (status == 0) {
        memset(request, 0, sizeof(*request));
        request->address = reinterpret_cast<uintptr_t>(&fence->fence);
        request->kind = kind;
        status = cmar_metadata_list_set(metadata, 2, request);
    }
    if (status == 0)
        status = cmar_metadata_list_set(metadata, 1, &fence->ready);
    if (status == 0) {
        eglp_native_fence_retain(fence);
        status = cmar_enqueue_work(queue, cctx_get_gl_executor(ctx), nullptr, deps, callbacks, metadata, out);
        // Nothing was queued: the callback will never run.
        if (status != 0)
            eglp_native_fence_release(fence);
    }
    cmar_metadata_list_free(metadata);
    if (deps != nullptr)
        cmar_dependency_list_release(deps);
    if (callbacks != nullptr)
        cmar_callback_list_release(callbacks);
    return status;
}

} // namespace

eglp_native_fence *eglp_native_fence_create_from_fd(egl_display *display, const base_fence *source, int fd)
{
    eglp_native_fence *fence = eglp_native_fence_alloc(display);
    if (fence == nullptr) {
        if (source == nullptr && fd >= 0)
            close(fd);
        return nullptr;
    }
    if (source != nullptr) {
        // The record owns a descriptor of its own.
        fence->fence.stream_fd = source->stream_fd;
        fence->fence.fence_fd = base_fence_dup_fd(source);
        osup_sync_object_set_and_broadcast(&fence->ready);
        return fence;
    }
    uint32_t status = base_fence_import_fd(display->device_context, &fence->fence.fence_fd, fd);
    if (fd >= 0)
        close(fd);
    if (status != 0) {
        fence->fence.fence_fd = -1;
        eglp_native_fence_release(fence);
        return nullptr;
    }
    osup_sync_object_set_and_broadcast(&fence->ready);
    return fence;
}

eglp_native_fence *eglp_native_fence_create_from_event(cmar_queue *queue, egl_display *display, cmar_event *event,
                                                       const int32_t *stream)
{
    eglp_native_fence *fence = eglp_native_fence_alloc(display);
    if (fence == nullptr)
        return nullptr;
    // Without a stream the kernel still makes the fence; the stream only
    // names the timeline it belongs to.
    if (base_fence_init(stream != nullptr ? *stream : -1, &fence->fence) != 0) {
        eglp_native_fence_release(fence);
        return nullptr;
    }
    uint32_t status = eglp_fence_command(display, queue, fence, CMAR_FENCE_TRIGGER, event, &fence->command_event);
    if (status == 0)
        status = cmar_queue_flush(queue);
    // A command left queued by a failed flush keeps the record alive through
    // its own reference.
    if (status != 0) {
        eglp_native_fence_release(fence);
        return nullptr;
    }
    return fence;
}

int eglp_native_fence_dup_fd(eglp_native_fence *fence)
{
    osup_sync_object_wait(&fence->ready);
    return base_fence_dup_fd(&fence->fence);
}

int32_t eglp_native_fence_client_wait(eglp_native_fence *fence, uint64_t timeout, int32_t flags)
{
    if ((flags & EGL_SYNC_FLUSH_COMMANDS_BIT_KHR) != 0 && gles_current_context != nullptr)
        glFlush();
    int fd = eglp_native_fence_dup_fd(fence);
    if (fd < 0)
        return EGL_FALSE;
    pollfd p = {fd, POLLIN, 0};
    timespec limit = {static_cast<time_t>(timeout / 1000000000u), static_cast<long>(timeout % 1000000000u)};
    int n;
    do {
        p.revents = 0;
        n = ppoll(&p, 1, timeout == EGL_FOREVER_KHR ? nullptr : &limit, nullptr);
    } while (n < 0 && (errno == EINTR || errno == EAGAIN));
    close(fd);
    if (n == 0)
        return EGL_TIMEOUT_EXPIRED_KHR;
    if (n < 0 || (p.revents & (POLLERR | POLLNVAL)) != 0)
        return EGL_FALSE;
    return EGL_CONDITION_SATISFIED_KHR;
}

void eglp_native_fence_retain(eglp_native_fence *fence)
{
    __atomic_add_fetch(&fence->refcount, 1, __ATOMIC_ACQ_REL);
}

void eglp_native_fence_release(eglp_native_fence *fence)
{
    if (fence != nullptr && __atomic_sub_fetch(&fence->refcount, 1, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        fence->destroy(fence);
    }
}

int eglp_native_fence_fd_from_event(egl_display *display, cmar_queue *queue, cmar_event *event)
{
    const int32_t *stream = nullptr;
    eglp_thread_state *state = eglp_thread_state_get();
    auto *draw = state != nullptr ? static_cast<eglp_surface *>(state->draw_surface) : nullptr;
    if (draw != nullptr && draw != EGLP_SURFACE_PLACEHOLDER && draw->stream_valid)
        stream = &draw->stream_fd;
    eglp_native_fence *fence = eglp_native_fence_create_from_event(queue, display, event, stream);
    if (fence == nullptr)
        return -1;
    int fd = eglp_native_fence_dup_fd(fence);
    eglp_native_fence_release(fence);
    return fd;
}

cmar_event *eglp_event_from_native_fence_fd(egl_display *display, cmar_queue *queue, int fd)
{
    // The fence the command waits for lives in a record the command holds,
    // not on this stack: a failed flush may leave the command queued, to run
    // after this call has returned.
    eglp_native_fence *fence = eglp_native_fence_alloc(display);
    if (fence == nullptr) {
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    uint32_t status = base_fence_import_fd(display->device_context, &fence->fence.fence_fd, fd);
    if (fd >= 0)
        close(fd);
    if (status != 0) {
        fence->fence.fence_fd = -1;
        eglp_native_fence_release(fence);
        return nullptr;
    }
    cmar_event *event = nullptr;
    status = eglp_fence_command(display, queue, fence, CMAR_FENCE_WAIT, nullptr, &event);
    if (status == 0)
        status = cmar_queue_flush(queue);
    // Once the command has reached the kernel, the kernel holds the fence
    // itself; the record's descriptor goes with the command's reference.
    if (status == 0)
        osup_sync_object_wait(&fence->ready);
    eglp_native_fence_release(fence);
    if (status != 0 && event != nullptr) {
        cmar_event_release(event);
        event = nullptr;
    }
    return event;
}
