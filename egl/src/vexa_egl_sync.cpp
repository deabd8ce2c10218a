// EGL sync objects: fence syncs over a GLES sync object of the current
// context, and native fence syncs over a kernel fence descriptor, made from
// one the application hands over or filled once the context's submitted
// work is done. Handles are record addresses, valid while the record is on
// its display's sync list; waits hold a reference instead of the list lock.

#include "egl/src/vexa_egl_api.h"

#include <stddef.h>
#include <string.h>

#include <GLES2/gl2.h>

#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_native_fence.h"
#include "egl/src/vexa_egl_sync.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_sync.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Value of the sync condition attribute that makes eglp_sync_make_fence create a
// GLES_SYNC_KIND_EXTERNAL sync instead of an ordinary fence.
constexpr int32_t kImplicitExternal = 0x328A;

// Written by eglp_sync_wait_hook_set and read in eglp_sync_hold::take, possibly on different
// threads, so both go through atomics. Null means no hook.
eglp_sync_wait_hook g_wait_hook;

// One record per EGL sync, allocated from the display's device heap. On a listed record exactly
// one of gles and native is set, and the code tests gles against null to tell the two kinds apart.
struct egl_sync {
    void (*destroy)(egl_sync *sync);
    int32_t refcount; // atomic: the list's and one per wait in progress
    // Embedded list node: the list stores addresses of this member, which eglp_sync_from_link
    // turns back into records.
    cutils_list_node link;
    gles_sync *gles;
    eglp_native_fence *native;
    // Fixed at creation and handed back as it is by eglGetSyncAttribKHR; it does not follow the
    // state of the fence.
    int32_t condition;
};

// Runs once the last reference is gone, so no lock is needed. The backing object is released
// before the memory that points to it.
void eglp_sync_destroy(egl_sync *sync)
{
    if (sync->gles != nullptr)
        gles_sync_release(sync->gles);
    else if (sync->native != nullptr)
        eglp_native_fence_release(sync->native);
    cmem_heap_free(sync);
}

// With one wait in progress the count is 2: eglDestroySyncKHR takes it to 1 and the record
// survives, then the wait's give_back takes it to 0 and destroys it. The caller must not touch the
// record afterwards.
void eglp_sync_release(egl_sync *sync)
{
    if (__atomic_sub_fetch(&sync->refcount, 1, __ATOMIC_ACQ_REL) == 0)
        sync->destroy(sync);
}

egl_sync *eglp_sync_from_link(cutils_list_node *node)
{
    return reinterpret_cast<egl_sync *>(reinterpret_cast<char *>(node) - offsetof(egl_sync, link));
}

// Sync mutex held. Handles come from applications: compared with the
// listed records, never followed.
egl_sync *eglp_sync_find(egl_display *display, const void *handle)
{
    // A null handle ends the loop before its first step, so it is reported as not found.
    for (cutils_list_node *n = display->syncs.head; handle != nullptr && n != nullptr; n = n->next)
        if (eglp_sync_from_link(n) == handle)
            return eglp_sync_from_link(n);
    return nullptr;
}

// The checks every entry on an existing sync makes, the sync mutex held:
// EGL_SUCCESS with the record, or the error.
int32_t eglp_sync_lookup(egl_display *display, const void *handle, egl_sync **out)
{
    // The display was checked at entry, before this mutex was taken, so its state is tested again
    // here. State 1 is the only one in which syncs may be looked up or created.
    if (display->state != 1)
        return EGL_NOT_INITIALIZED;
    *out = eglp_sync_find(display, handle);
    return *out != nullptr ? EGL_SUCCESS : EGL_BAD_PARAMETER;
}

// The display use an entry point holds: released on the way out, or
// earlier by a wait, so that eglTerminate on another thread never waits
// for a sync to signal.
struct eglp_display_use {
    // Lets the body and eglp_sync_entry both call drop: the first call releases the display and
    // clears held, the second does nothing.
    egl_display *display;
    bool held;

    void drop()
    {
        if (held)
            egl_display_release(display);
        held = false;
    }
};

// An entry point's frame: the thread state, the display validated and
// retained for the body, the error recorded and the use released.
template <typename R, typename Body> R eglp_sync_entry(EGLDisplay dpy, R failure, Body body)
{
    eglp_thread_state *state = eglp_thread_state_get();
    // Without a thread state there is nowhere to record an error, so only the failure value tells
    // the caller.
    if (state == nullptr)
        return failure;
    auto *display = static_cast<egl_display *>(dpy);
    int32_t error = egl_check_display_valid_and_retain(display);
    R result = failure;
    if (error == EGL_SUCCESS) {
        eglp_display_use use = {display, true};
        // The body returns an EGL error code and writes its value through result. It may drop the
        // use early, after which it must not rely on the display staying initialized.
        error = body(state, display, &result, &use);
        use.drop();
    }
    // Stored on success too, so a successful call resets the thread's last error to EGL_SUCCESS.
    state->error = static_cast<uint32_t>(error);
    // A body may set its result before it knows whether it failed; the value is discarded here
    // unless the error is EGL_SUCCESS.
    return error == EGL_SUCCESS ? result : failure;
}

egl_context *eglp_sync_current_context(const eglp_thread_state *state)
{
    return static_cast<egl_context *>(state->context);
}

int32_t eglp_sync_make_fence(egl_context *context, const EGLint *attributes, gles_sync **out)
{
    // Name and value pairs ending in EGL_NONE, preset with the defaults, which the merge updates
    // from the caller's list. The status entry is part of the list, but its value is not read
    // afterwards.
    int32_t selection[] = {EGL_SYNC_STATUS_KHR, EGL_UNSIGNALED_KHR, EGL_SYNC_CONDITION_KHR,
                           EGL_SYNC_PRIOR_COMMANDS_COMPLETE_KHR, EGL_NONE};
    if (eglp_attrib_list_merge(attributes, selection) != EGL_SUCCESS)
        return EGL_BAD_ATTRIBUTE;
    int32_t condition = eglp_get_attribute_value(selection, EGL_SYNC_CONDITION_KHR);
    uint32_t kind;
    if (condition == EGL_SYNC_PRIOR_COMMANDS_COMPLETE_KHR)
        kind = GLES_SYNC_KIND_FENCE;
    else if (condition == kImplicitExternal)
        kind = GLES_SYNC_KIND_EXTERNAL;
    else
        return EGL_BAD_ATTRIBUTE;
    // Tested after the attributes, so a call with both a bad attribute and no current context
    // reports EGL_BAD_ATTRIBUTE.
    if (context == nullptr || context->gles == nullptr)
        return EGL_BAD_MATCH;
    *out = gles_sync_create(context->gles, kind, 0);
    return *out != nullptr ? EGL_SUCCESS : EGL_BAD_ALLOC;
}

int32_t eglp_sync_make_native(egl_display *display, egl_context *context, const EGLint *attributes,
                              eglp_native_fence **out, int32_t *condition)
{
    // The default means no descriptor was given. A list naming descriptor 7 takes the import path
    // below; with the default left in place a new fence is made from the context's work.
    int32_t selection[] = {EGL_SYNC_NATIVE_FENCE_FD_ANDROID, EGL_NO_NATIVE_FENCE_FD_ANDROID, EGL_NONE};
    if (eglp_attrib_list_merge(attributes, selection) != EGL_SUCCESS)
        return EGL_BAD_ATTRIBUTE;
    // A current GLES context is required on both paths, even for an imported descriptor, which
    // does not otherwise use it.
    if (context == nullptr || context->gles == nullptr)
        return EGL_BAD_MATCH;
    int32_t fd = eglp_get_attribute_value(selection, EGL_SYNC_NATIVE_FENCE_FD_ANDROID);
    if (fd != EGL_NO_NATIVE_FENCE_FD_ANDROID) {
        // The sync owns the descriptor from here: the record keeps a
        // duplicate and closes this one.
        *out = eglp_native_fence_create_from_fd(display, nullptr, fd);
        *condition = EGL_SYNC_NATIVE_FENCE_SIGNALED_ANDROID;
        return *out != nullptr ? EGL_SUCCESS : EGL_BAD_ALLOC;
    }
    // A temporary GLES fence marks the context's work up to this point. Only its event is wanted,
    // as the source of the native fence.
    gles_sync *covered = gles_sync_create(context->gles, GLES_SYNC_KIND_FENCE, 0);
    if (covered == nullptr)
        return EGL_BAD_ALLOC;
    cmar_event *event = gles_sync_get_event(covered);
    // Null tells the fence code that the context has no valid stream descriptor.
    const int32_t *stream = context->stream_valid ? &context->stream_fd : nullptr;
    *out =
        event != nullptr ? eglp_native_fence_create_from_event(context->export_queue, display, event, stream) : nullptr;
    // Released whether or not the native fence was made; a missing event or a failed creation
    // shows as a null *out and becomes EGL_BAD_ALLOC.
    gles_sync_release(covered);
    *condition = EGL_SYNC_PRIOR_COMMANDS_COMPLETE_KHR;
    return *out != nullptr ? EGL_SUCCESS : EGL_BAD_ALLOC;
}

// A reference on a listed sync for a wait made without the list lock.
int32_t eglp_sync_retain_listed(egl_display *display, const void *handle, egl_sync **out)
{
    // The lookup and the increment share one hold of the mutex. Were it released between them,
    // another thread could unlist the sync and drop the last reference before this one was taken.
    osup_mutex_lock(&display->sync_mutex);
    int32_t error = eglp_sync_lookup(display, handle, out);
    if (error == EGL_SUCCESS)
        __atomic_add_fetch(&(*out)->refcount, 1, __ATOMIC_ACQ_REL);
    osup_mutex_unlock(&display->sync_mutex);
    return error;
}

// A listed sync held for a wait without the display's use: the display may
// be terminated meanwhile, so the device context whose heap holds the
// record is kept until the record is given back.
struct eglp_sync_hold {
    egl_sync *sync;
    cctx_device_context *device;

    // On failure nothing is held and the display use is untouched, so give_back must be called
    // only after EGL_SUCCESS.
    int32_t take(egl_display *display, const void *handle, eglp_display_use *use)
    {
        int32_t error = eglp_sync_retain_listed(display, handle, &sync);
        if (error != EGL_SUCCESS)
            return error;
        device = display->device_context;
        // Must come before the use is dropped: from then on the display may be terminated, and the
        // device pointer is kept in the hold because the display can no longer be relied on for
        // it.
        cctx_retain(device);
        use->drop();
        eglp_sync_wait_hook hook = __atomic_load_n(&g_wait_hook, __ATOMIC_ACQUIRE);
        // Called with the sync and device references held, but with neither the sync mutex nor the
        // display use, so it can itself destroy the sync or terminate the display.
        if (hook != nullptr)
            hook();
        return EGL_SUCCESS;
    }

    void give_back()
    {
        // The sync goes first, because releasing it may free the record into a heap that the
        // device reference keeps alive.
        eglp_sync_release(sync);
        cctx_release(device);
    }
};

} // namespace

EGLSyncKHR eglCreateSyncKHR(EGLDisplay dpy, EGLenum type, const EGLint *attrib_list)
{
    return eglp_sync_entry<EGLSyncKHR>(
        dpy, EGL_NO_SYNC_KHR,
        [&](eglp_thread_state *state, egl_display *display, EGLSyncKHR *result, eglp_display_use *) {
            // The backing object is made before the sync mutex is taken, so the mutex covers only
            // the allocation and listing of the record.
            egl_context *context = eglp_sync_current_context(state);
            gles_sync *fence = nullptr;
            eglp_native_fence *native = nullptr;
            int32_t condition = EGL_SYNC_PRIOR_COMMANDS_COMPLETE_KHR;
            int32_t error;
            if (type == EGL_SYNC_FENCE_KHR)
                error = eglp_sync_make_fence(context, attrib_list, &fence);
            else if (type == EGL_SYNC_NATIVE_FENCE_ANDROID)
                error = eglp_sync_make_native(display, context, attrib_list, &native, &condition);
            else
                error = EGL_BAD_ATTRIBUTE;
            if (error != EGL_SUCCESS)
                return error;

            osup_mutex_lock(&display->sync_mutex);
            // Termination may have begun since entry. Testing the state under the mutex keeps a
            // new record off the list of a display that is no longer initialized.
            auto *sync = display->state == 1
                             ? static_cast<egl_sync *>(cmem_heap_alloc(eglp_device_heap(display), sizeof(egl_sync)))
                             : nullptr;
            if (sync != nullptr) {
                memset(sync, 0, sizeof(*sync));
                sync->destroy = eglp_sync_destroy;
                // This first reference belongs to the display's list and is dropped by
                // eglDestroySyncKHR or eglp_sync_list_release_all.
                sync->refcount = 1;
                sync->gles = fence;
                sync->native = native;
                sync->condition = condition;
                // Listing comes after the fields are filled, and from here the handle is valid for
                // other threads once the mutex is released.
                cutils_list_push_front(&display->syncs, &sync->link);
                *result = sync;
            } else {
                // The mutex is still held, so the state is the one tested above and tells a failed
                // allocation from a terminated display.
                error = display->state == 1 ? EGL_BAD_ALLOC : EGL_NOT_INITIALIZED;
            }
            osup_mutex_unlock(&display->sync_mutex);
            // The record takes over the fence only when it was created; otherwise the reference is
            // still this call's to release.
            if (sync == nullptr) {
                if (fence != nullptr)
                    gles_sync_release(fence);
                if (native != nullptr)
                    eglp_native_fence_release(native);
            }
            return error;
        });
}

EGLBoolean eglDestroySyncKHR(EGLDisplay dpy, EGLSyncKHR handle)
{
    return eglp_sync_entry<EGLBoolean>(
        dpy, EGL_FALSE, [&](eglp_thread_state *, egl_display *display, EGLBoolean *result, eglp_display_use *) {
            egl_sync *sync = nullptr;
            osup_mutex_lock(&display->sync_mutex);
            int32_t error = eglp_sync_lookup(display, handle, &sync);
            // Unlisting under the mutex lets just one of two racing destroys find the record; the
            // other gets EGL_BAD_PARAMETER.
            if (error == EGL_SUCCESS)
                cutils_list_remove(&display->syncs, &sync->link);
            osup_mutex_unlock(&display->sync_mutex);
            if (error != EGL_SUCCESS)
                return error;
            // Drops the list's reference, outside the mutex. A thread still waiting on the sync
            // keeps the record until its wait ends.
            eglp_sync_release(sync);
            *result = EGL_TRUE;
            return EGL_SUCCESS;
        });
}

EGLint eglClientWaitSyncKHR(EGLDisplay dpy, EGLSyncKHR handle, EGLint flags, EGLTimeKHR timeout)
{
    return eglp_sync_entry<EGLint>(
        dpy, EGL_FALSE, [&](eglp_thread_state *state, egl_display *display, EGLint *result, eglp_display_use *use) {
            // The wait can last as long as the caller's timeout, so it runs on the hold's
            // references, with no mutex and no display use.
            eglp_sync_hold hold;
            int32_t error = hold.take(display, handle, use);
            if (error != EGL_SUCCESS)
                return error;
            egl_sync *sync = hold.sync;
            if (sync->gles != nullptr) {
                // The calling thread's context is passed for flushing only if the flush bit is
                // set; without the bit or a context, null is passed.
                egl_context *context = eglp_sync_current_context(state);
                gles_context *flush =
                    (flags & EGL_SYNC_FLUSH_COMMANDS_BIT_KHR) != 0 && context != nullptr ? context->gles : nullptr;
                // The forever case travels as its own flag beside the raw timeout value.
                uint32_t status = gles_sync_client_wait(flush, sync->gles, timeout == EGL_FOREVER_KHR, timeout,
                                                        flags & EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, 0);
                // A wait that failed is not a satisfied condition: the caller
                // learns of it rather than reading work as done.
                if (status == GLES_SYNC_WAIT_FAILED)
                    error = EGL_BAD_ALLOC;
                else
                    *result =
                        status == GLES_SYNC_TIMEOUT_EXPIRED ? EGL_TIMEOUT_EXPIRED_KHR : EGL_CONDITION_SATISFIED_KHR;
            } else {
                *result = eglp_native_fence_client_wait(sync->native, timeout, flags);
            }
            hold.give_back();
            return error;
        });
}

EGLint eglWaitSyncKHR(EGLDisplay dpy, EGLSyncKHR handle, EGLint flags)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    // The context and the null handle are checked before the display, so these errors win over
    // display errors. With no context and a null handle the result is EGL_BAD_MATCH.
    egl_context *context = eglp_sync_current_context(state);
    if (context == nullptr || context->gles == nullptr || handle == EGL_NO_SYNC_KHR) {
        state->error = context == nullptr || context->gles == nullptr ? EGL_BAD_MATCH : EGL_BAD_PARAMETER;
        return EGL_FALSE;
    }
    return eglp_sync_entry<EGLint>(
        dpy, EGL_FALSE, [&](eglp_thread_state *, egl_display *display, EGLint *result, eglp_display_use *) {
            egl_sync *sync = nullptr;
            osup_mutex_lock(&display->sync_mutex);
            int32_t error = eglp_sync_lookup(display, handle, &sync);
            // No flags are accepted, but the lookup runs first, so an uninitialized display is
            // reported ahead of bad flags.
            if (error == EGL_SUCCESS && flags != 0)
                error = EGL_BAD_PARAMETER;
            // The sync mutex stays held until the wait is installed, which keeps the record listed
            // and alive without an extra reference.
            if (error == EGL_SUCCESS && sync->gles != nullptr) {
                if (gles_sync_server_wait(context->gles, sync->gles, 0) != 0)
                    error = EGL_BAD_ALLOC;
            } else if (error == EGL_SUCCESS) {
                // A native fence is turned into an event the context can wait on. A negative
                // descriptor leaves the event null, which ends in EGL_BAD_ALLOC.
                int fd = eglp_native_fence_dup_fd(sync->native);
                cmar_event *event =
                    fd >= 0 ? eglp_event_from_native_fence_fd(display, context->export_queue, fd) : nullptr;
                if (event == nullptr || gles_sync_install_server_wait(context->gles, event) != 0)
                    error = EGL_BAD_ALLOC;
                // This call's reference is given up whether or not the wait was installed.
                if (event != nullptr)
                    cmar_event_release(event);
            }
            osup_mutex_unlock(&display->sync_mutex);
            *result = EGL_TRUE;
            return error;
        });
}

EGLBoolean eglGetSyncAttribKHR(EGLDisplay dpy, EGLSyncKHR handle, EGLint attribute, EGLint *value)
{
    return eglp_sync_entry<EGLBoolean>(
        dpy, EGL_FALSE, [&](eglp_thread_state *, egl_display *display, EGLBoolean *result, eglp_display_use *) {
            egl_sync *sync = nullptr;
            osup_mutex_lock(&display->sync_mutex);
            int32_t error = eglp_sync_lookup(display, handle, &sync);
            // Tested after the handle, so an unknown sync is reported in the same way with or
            // without a value pointer.
            if (error == EGL_SUCCESS && value == nullptr)
                error = EGL_BAD_PARAMETER;
            if (error == EGL_SUCCESS) {
                switch (attribute) {
                case EGL_SYNC_TYPE_KHR:
                    *value = sync->gles != nullptr ? EGL_SYNC_FENCE_KHR : EGL_SYNC_NATIVE_FENCE_ANDROID;
                    break;
                case EGL_SYNC_CONDITION_KHR:
                    *value = sync->condition;
                    break;
                case EGL_SYNC_STATUS_KHR: {
                    // Both kinds are only polled: the native wait is given a timeout of 0, so the
                    // query does not block while holding the mutex.
                    bool signalled = sync->gles != nullptr ? gles_sync_is_signaled(sync->gles)
                                                           : eglp_native_fence_client_wait(sync->native, 0, 0) ==
                                                                 EGL_CONDITION_SATISFIED_KHR;
                    *value = signalled ? EGL_SIGNALED_KHR : EGL_UNSIGNALED_KHR;
                    break;
                }
                default:
                    // The caller's value is left unwritten for an unknown attribute.
                    error = EGL_BAD_ATTRIBUTE;
                }
            }
            osup_mutex_unlock(&display->sync_mutex);
            *result = EGL_TRUE;
            return error;
        });
}

EGLint eglDupNativeFenceFDANDROID(EGLDisplay dpy, EGLSyncKHR handle)
{
    return eglp_sync_entry<EGLint>(
        dpy, EGL_NO_NATIVE_FENCE_FD_ANDROID,
        [&](eglp_thread_state *, egl_display *display, EGLint *result, eglp_display_use *use) {
            eglp_sync_hold hold;
            int32_t error = hold.take(display, handle, use);
            if (error != EGL_SUCCESS)
                return error;
            // Only native fence syncs have a descriptor to duplicate; a GLES fence sync is refused
            // even though its handle is valid.
            if (hold.sync->native == nullptr) {
                error = EGL_BAD_PARAMETER;
            } else {
                // The fence stands for submitted work only.
                if (gles_current_context != nullptr)
                    glFlush();
                *result = eglp_native_fence_dup_fd(hold.sync->native);
            }
            // Reached by the refusal as well as the success path, since take has succeeded by now
            // and its references must be returned.
            hold.give_back();
            return error;
        });
}

void eglp_sync_wait_hook_set(eglp_sync_wait_hook hook)
{
    // The release store pairs with the acquire load in take, so whatever the caller set up before
    // installing the hook is visible when it runs. Passing null removes it.
    __atomic_store_n(&g_wait_hook, hook, __ATOMIC_RELEASE);
}

// Takes no lock itself. The list is moved to a local copy and the display's emptied first, so the
// records are no longer reachable by handle while they are released.
void eglp_sync_list_release_all(egl_display *display)
{
    cutils_list syncs = display->syncs;
    display->syncs = cutils_list{};
    for (cutils_list_node *n = syncs.head; n != nullptr;) {
        egl_sync *sync = eglp_sync_from_link(n);
        // The next node is read before the release, which may free the record that contains the
        // current one. Records with a wait in progress live on until that wait gives them back.
        n = n->next;
        eglp_sync_release(sync);
    }
}
