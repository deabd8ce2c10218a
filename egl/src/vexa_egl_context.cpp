// EGL contexts: creation with its attribute and version checks and the
// adoption of a share context's version, destruction that waits for other
// users and is deferred while the context is current elsewhere, queries,
// and the unbind and teardown that binding changes and display termination
// use.

#include "egl/src/vexa_egl_api.h"

#include <errno.h>
#include <string.h>

#include "base/src/vexa_base.h"
#include "cinstr/src/vexa_cinstr.h"
#include "cmar/src/vexa_cmar_command.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_surface.h"
#include "gles/api/vexa_gles_context.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Keeps each context as a reference-counted record on its display's list, where the list, a
// thread's binding and each passing user hold one count. Creation turns the attribute list into a
// request, checks it, builds the record in stages and links it last, once nothing more can fail. A
// count of zero frees nothing; it posts the record's semaphore, and eglp_context_destroy waits for
// that post before it frees. Deletion therefore unlinks first, drops the list's count, then
// destroys at once or leaves the record to the unbind of the thread that has it current. The
// bindings mutex guards the current flag and is taken before a display's context mutex, which
// guards the list.
constexpr int32_t kEsBits = EGL_OPENGL_ES_BIT | EGL_OPENGL_ES2_BIT | EGL_OPENGL_ES3_BIT_KHR;

// The release hook each record gets in eglp_context_build. The post wakes eglp_context_destroy, so
// whoever drops the last count need not be the one who frees.
void eglp_context_release_sem_post(egl_context *context)
{
    osup_sem_post(&context->released);
}

// The list node is embedded in the record, so stepping back by the offset of link gives the record
// itself. A null node must not be passed in.
egl_context *eglp_context_from_link(cutils_list_node *node)
{
    return reinterpret_cast<egl_context *>(reinterpret_cast<char *>(node) - offsetof(egl_context, link));
}

// Context mutex held. Handles come from applications: compared with the
// listed records, never followed.
egl_context *eglp_context_find(egl_display *display, const void *handle)
{
    // The null test sits in the loop condition, so a null handle ends the search at once and gives
    // nullptr, as an empty list does.
    for (cutils_list_node *n = display->contexts.head; handle != nullptr && n != nullptr; n = n->next)
        if (eglp_context_from_link(n) == handle)
            return eglp_context_from_link(n);
    return nullptr;
}

// Follows context->display, so unlike eglp_context_find it needs a record known to be still
// allocated. It locks the context mutex itself and must be called without it.
bool eglp_context_listed(egl_context *context)
{
    egl_display *d = context->display;
    osup_mutex_lock(&d->context_mutex);
    bool listed = eglp_context_find(d, context) != nullptr;
    osup_mutex_unlock(&d->context_mutex);
    return listed;
}

// Waits until no one else uses the context, then frees it and what it owns.
void eglp_context_destroy(egl_context *context)
{
    // A wait that reports EINTR has not seen the post, so it is repeated; going on early would
    // free the record under a user who still holds a count. The caller must have dropped its own
    // counts first, or the post it waits for cannot come.
    while (osup_sem_wait(&context->released) == EINTR) {
    }
    gles_context_destroy(context->gles);
    osup_sem_term(&context->released);
    eglp_context_release_export_queue(context->export_queue);
    // stream_fd holds a stream only when its creation succeeded, which stream_valid records.
    if (context->stream_valid)
        base_stream_destroy(&context->stream_fd);
    cmem_heap_free(context);
}

void eglp_context_timeline_deleted(egl_context *context)
{
    if (cinstr_tl_objects_selected())
        cinstr_tl_ctx_deleted(true, context);
}

struct eglp_context_request {
    int32_t config_id;
    int32_t renderable;
    uint32_t major = 1;
    uint32_t minor = 0;
    uint8_t debug = 0;
    uint8_t robust_access = 0;
    uint8_t lose_on_reset = 0;
    uint32_t priority = 0;
};

// Walks name and value pairs up to EGL_NONE; a null list leaves the defaults. When a name is
// repeated the last value wins, except for the debug flag, which stays set once seen. An error
// returns with the request partly filled, so the caller must drop it.
int32_t eglp_context_read_attributes(const EGLint *list, eglp_context_request *r)
{
    for (const EGLint *p = list; p != nullptr && p[0] != EGL_NONE; p += 2) {
        int32_t v = p[1];
        switch (p[0]) {
        // Version numbers are stored without a range check here. A negative value becomes a huge
        // unsigned one, which eglp_context_check_version refuses.
        case EGL_CONTEXT_CLIENT_VERSION:
            r->major = static_cast<uint32_t>(v);
            break;
        case EGL_CONTEXT_MINOR_VERSION_KHR:
            r->minor = static_cast<uint32_t>(v);
            break;
        case EGL_CONTEXT_FLAGS_KHR:
            if (v != 0 && v != EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR)
                return EGL_BAD_ATTRIBUTE;
            r->debug = r->debug || v != 0;
            break;
        case EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT:
            if (v != 0 && v != 1)
                return EGL_BAD_ATTRIBUTE;
            r->robust_access = static_cast<uint8_t>(v);
            break;
        case EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT:
            if (v != EGL_NO_RESET_NOTIFICATION_EXT && v != EGL_LOSE_CONTEXT_ON_RESET_EXT)
                return EGL_BAD_ATTRIBUTE;
            r->lose_on_reset = v == EGL_LOSE_CONTEXT_ON_RESET_EXT;
            break;
        case EGL_CONTEXT_PRIORITY_LEVEL_IMG:
            if (v == EGL_CONTEXT_PRIORITY_HIGH_IMG)
                r->priority = 1;
            else if (v == EGL_CONTEXT_PRIORITY_MEDIUM_IMG)
                r->priority = 0;
            else if (v == EGL_CONTEXT_PRIORITY_LOW_IMG)
                r->priority = 2;
            else
                return EGL_BAD_ATTRIBUTE;
            break;
        default:
            return EGL_BAD_ATTRIBUTE;
        }
    }
    return EGL_SUCCESS;
}

int32_t eglp_context_check_version(const eglp_context_request &r)
{
    // The bound keeps the packed number below unambiguous. Without it, major 2 with minor 256
    // would give 2 * 256 + 256 = 768, which is 0x300, and pass as version 3.0.
    if (r.major > 255 || r.minor > 255)
        return EGL_BAD_MATCH;
    int32_t bit = 0;
    // Major goes in the high byte and minor in the low one, so 3.1 becomes 0x301. Pairs that are
    // not listed, such as 2.1, are refused.
    switch (r.major * 256 + r.minor) {
    case 0x100:
    case 0x101:
        bit = EGL_OPENGL_ES_BIT;
        break;
    case 0x200:
        bit = EGL_OPENGL_ES2_BIT;
        break;
    case 0x300:
    case 0x301:
    case 0x302:
        bit = EGL_OPENGL_ES3_BIT_KHR;
        break;
    default:
        return EGL_BAD_MATCH;
    }
    // The version must also be one the config can render: a config with just the ES2 bit accepts
    // 2.0 but gives EGL_BAD_MATCH for 3.0.
    return (r.renderable & bit) != 0 ? EGL_SUCCESS : EGL_BAD_MATCH;
}

// The record made after the request was accepted, or the error with every
// stage undone.
int32_t eglp_context_build(egl_display *d, const eglp_context_request &r, egl_context *share, egl_context **out)
{
    cctx_device_context *device = d->device_context;
    auto *c = static_cast<egl_context *>(cmem_heap_alloc(eglp_device_heap(d), sizeof(egl_context)));
    if (c == nullptr)
        return EGL_BAD_ALLOC;
    // The undo path relies on this: a stage that was not reached leaves its pointer null and is
    // skipped there.
    memset(c, 0, sizeof(*c));
    c->display = d;
    c->config_id = r.config_id;
    c->major_version = static_cast<int32_t>(r.major);
    c->minor_version = static_cast<int32_t>(r.minor);
    c->robust_access = r.robust_access;
    c->lose_on_reset = r.lose_on_reset;
    c->first_bind_pending = 1;
    c->release = eglp_context_release_sem_post;
    // This first count belongs to the display's list, although the record is linked further down.
    // eglDestroyContext or eglp_context_list_destroy_all drops it.
    c->refcount = 1;
    c->stream_fd = -1;
    // Starts at 0, so a wait blocks until the release hook has posted.
    if (osup_sem_init(&c->released, 0) != 0) {
        cmem_heap_free(c);
        return EGL_BAD_ALLOC;
    }
    // Native fences of a context without a stream cannot be made, which is
    // no reason to refuse the context.
    c->stream_valid = base_stream_create(device, &c->stream_fd, c) == 0 ? 1 : 0;

    // From here each stage runs only while result is still EGL_SUCCESS, and a failure falls
    // through to the common undo below.
    int32_t result = EGL_SUCCESS;
    // Contexts that share objects must agree on robust access and on the reset strategy; debug and
    // priority may differ.
    if (share != nullptr && (share->robust_access != c->robust_access || share->lose_on_reset != c->lose_on_reset))
        result = EGL_BAD_MATCH;
    if (result == EGL_SUCCESS) {
        c->gles = gles_context_create(device, share != nullptr ? share->gles : nullptr, r.major, r.minor, r.debug,
                                      r.robust_access, r.lose_on_reset, r.priority, 0);
        if (c->gles == nullptr)
            result = EGL_BAD_ALLOC;
    }
    if (result == EGL_SUCCESS) {
        c->export_queue = eglp_context_create_export_queue(d);
        if (c->export_queue == nullptr)
            result = EGL_BAD_ALLOC;
    }
    if (result == EGL_SUCCESS) {
        // The state is read while the context mutex is held, and the record is linked before that
        // mutex is dropped, so check and insertion form one step for anyone else who takes it. The
        // display mutex nests inside the context mutex here; taking them the other way round
        // elsewhere could deadlock.
        osup_mutex_lock(&d->context_mutex);
        osup_mutex_lock(&d->mutex);
        bool initialised = d->state == 1;
        osup_mutex_unlock(&d->mutex);
        if (initialised) {
            cutils_list_push_front(&d->contexts, &c->link);
            // The callbacks are passed on only as a pair; with just one of them set, the context
            // gets neither.
            if (d->blob_cache_set != nullptr && d->blob_cache_get != nullptr)
                gles_context_set_blob_cache_callbacks(c->gles, reinterpret_cast<gles_blob_set_fn>(d->blob_cache_set),
                                                      reinterpret_cast<gles_blob_get_fn>(d->blob_cache_get));
        } else {
            result = EGL_NOT_INITIALIZED;
        }
        osup_mutex_unlock(&d->context_mutex);
    }
    // A failed record was not linked, since linking is the last stage and cannot fail. No other
    // thread can have found it, so it is freed directly without waiting on the semaphore.
    if (result != EGL_SUCCESS) {
        if (c->export_queue != nullptr)
            eglp_context_release_export_queue(c->export_queue);
        osup_sem_term(&c->released);
        if (c->stream_valid)
            base_stream_destroy(&c->stream_fd);
        if (c->gles != nullptr)
            gles_context_destroy(c->gles);
        cmem_heap_free(c);
        return result;
    }
    *out = c;
    return EGL_SUCCESS;
}

int32_t eglp_context_create(egl_display *d, EGLConfig config, EGLContext share_handle, const EGLint *attributes,
                            egl_context **share_out, egl_context **out)
{
    eglp_context_request r;
    // A config handle is checked against the display before it is followed as a pointer.
    if (config != EGL_NO_CONFIG_KHR) {
        if (eglp_display_check_config(d, config) != EGL_SUCCESS)
            return EGL_BAD_CONFIG;
        const auto *cfg = static_cast<const eglp_config *>(config);
        r.config_id = cfg->config_id;
        r.renderable = cfg->renderable_type;
    } else {
        // Without a config nothing narrows the version, so all three ES bits are set and any
        // version known to eglp_context_check_version passes. The id 0 is what a later
        // EGL_CONFIG_ID query returns.
        r.config_id = 0;
        r.renderable = kEsBits;
    }
    int32_t result = eglp_context_read_attributes(attributes, &r);
    if (result == EGL_SUCCESS)
        result = eglp_context_check_version(r);
    if (result != EGL_SUCCESS)
        return result;

    egl_context *share = nullptr;
    if (share_handle != EGL_NO_CONTEXT) {
        // The reference keeps the share context in existence while it is read below. It is handed
        // out through share_out before the version test, so the caller can drop it on the failing
        // paths as well.
        if (eglp_context_validate_and_retain(d, share_handle) != EGL_SUCCESS)
            return EGL_BAD_CONTEXT;
        share = static_cast<egl_context *>(share_handle);
        *share_out = share;
        // May rewrite the requested version, which has already passed the config check. If the
        // major version still differs from the share context's afterwards, the contexts cannot
        // share and the share handle is blamed with EGL_BAD_CONTEXT.
        gles_context_adopt_share_version(&r.major, &r.minor, share->gles);
        if (r.major != gles_context_get_major_version(share->gles))
            return EGL_BAD_CONTEXT;
    }
    return eglp_context_build(d, r, share, out);
}

} // namespace

// Search and retain happen under one hold of the context mutex. A listed record still has the
// list's count, so the count goes from at least 1 to 2 and cannot be revived from zero after its
// semaphore was posted. Each success needs a matching eglp_context_release.
int32_t eglp_context_validate_and_retain(egl_display *display, const void *context)
{
    osup_mutex_lock(&display->context_mutex);
    egl_context *c = eglp_context_find(display, context);
    if (c != nullptr)
        eglp_context_retain(c);
    osup_mutex_unlock(&display->context_mutex);
    return c != nullptr ? EGL_SUCCESS : EGL_BAD_CONTEXT;
}

void eglp_context_retain(egl_context *context)
{
    __atomic_add_fetch(&context->refcount, 1, __ATOMIC_ACQ_REL);
}

// Dropping the last count runs the hook, which posts the semaphore and leaves the memory alone.
// That is why callers in this module may still look at the record after releasing it, provided
// they are the one who will destroy it or it is still listed.
void eglp_context_release(egl_context *context)
{
    if (__atomic_sub_fetch(&context->refcount, 1, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        context->release(context);
    }
}

void eglp_context_unbind_current(egl_context *context, uint32_t unload)
{
    // At library unload only the surfaces are unbound; otherwise empty surfaces are bound and both
    // acquire callbacks are cleared, so the GLES side keeps no pointer to the old ones.
    if (unload) {
        eglp_gles_unbind_surfaces(context->gles);
    } else {
        eglp_gles_bind_surfaces(context->gles, nullptr, nullptr, 0, nullptr, nullptr, 0);
        gles_default_framebuffer_set_acquire_callback(context->gles, 0, nullptr, nullptr);
        gles_default_framebuffer_set_acquire_callback(context->gles, 1, nullptr, nullptr);
    }
    // Must be cleared under the bindings mutex, because eglDestroyContext reads it there to decide
    // who destroys the record. After this function the caller must not use the context, which may
    // be gone.
    context->current = 0;
    context->display->current_binding_count--;
    eglp_context_release(context);
    // Deleted meanwhile (eglDestroyContext or termination unlinked it):
    // its last binding is gone, so it goes too.
    if (!eglp_context_listed(context))
        eglp_context_destroy(context);
}

// Reads the current flag, so the bindings mutex must be held. The first pass reports every
// deletion before the second starts to free records.
void eglp_context_list_destroy_all(cutils_list_node *first)
{
    for (cutils_list_node *n = first; n != nullptr; n = n->next)
        eglp_context_timeline_deleted(eglp_context_from_link(n));
    for (cutils_list_node *n = first; n != nullptr;) {
        egl_context *c = eglp_context_from_link(n);
        // The next node is fetched first because the node lives inside the record that may be
        // freed below.
        n = n->next;
        eglp_context_release(c);
        // A current context is destroyed by its unbind.
        if (!c->current)
            eglp_context_destroy(c);
    }
}

// Turns an application's handle into its GLES context, or nullptr when the display or the handle
// is not known. The result is borrowed: no context count is taken for the caller.
gles_context *eglp_context_get_gles_context(egl_display *display, const void *context)
{
    if (!eglp_display_is_valid(display))
        return nullptr;
    // The use reference keeps the context mutex alive while it is taken.
    if (egl_check_display_valid_and_retain(display) != EGL_SUCCESS)
        return nullptr;
    osup_mutex_lock(&display->context_mutex);
    egl_context *c = eglp_context_find(display, context);
    gles_context *gles = c != nullptr ? c->gles : nullptr;
    osup_mutex_unlock(&display->context_mutex);
    egl_display_release(display);
    return gles;
}

cmar_queue *eglp_context_create_export_queue(egl_display *display)
{
    return cmar_queue_create(display->device_context, 1, display->device_context);
}

void eglp_context_release_export_queue(cmar_queue *queue)
{
    cmar_queue_release(queue);
}

EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint *attrib_list)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_NO_CONTEXT;
    auto *d = static_cast<egl_display *>(dpy);
    int32_t result = egl_check_display_valid_and_retain(d);
    egl_context *made = nullptr;
    if (result == EGL_SUCCESS) {
        egl_context *share = nullptr;
        result = eglp_context_create(d, config, share_context, attrib_list, &share, &made);
        // The share context was held just for the build. The new record keeps no count on it.
        if (share != nullptr)
            eglp_context_release(share);
        egl_display_release(d);
    }
    // Stored on success too, so EGL_SUCCESS replaces the thread's earlier error.
    state->error = static_cast<uint32_t>(result);
    if (made != nullptr && cinstr_tl_objects_selected()) {
        // The version is packed with major in the upper half: 3.2 becomes 3 << 16 | 2, or 0x30002.
        cinstr_tl_ctx_created(true, true, true, true, made, 0,
                              static_cast<uint32_t>(made->minor_version) | static_cast<uint32_t>(made->major_version)
                                                                               << 16,
                              d->device_context);
        if (cinstr_tl_objects_selected())
            cinstr_tl_ret_ctx_ctx(made->gles, made);
    }
    return made;
}

// Unlinks the context, so its handle stops being valid at once, and destroys it now or leaves that
// to its unbind. For a current context the count runs 2 (list, binding), 3 with this call's, then
// 1 after both releases; the unbind later brings it to 0 and destroys it.
EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext ctx)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    auto *d = static_cast<egl_display *>(dpy);
    int32_t result = egl_check_display_valid_and_retain(d);
    if (result != EGL_SUCCESS) {
        state->error = static_cast<uint32_t>(result);
        return EGL_FALSE;
    }
    // Held until the end so that no thread can bind or unbind the context between the unlinking
    // and the test of current. Otherwise both sides, or neither, might destroy it.
    pthread_mutex_t *bindings = osup_mutex_static_get(EGLP_MUTEX_BINDINGS);
    osup_mutex_lock(bindings);
    osup_mutex_lock(&d->context_mutex);
    egl_context *c = eglp_context_find(d, ctx);
    if (c != nullptr) {
        eglp_context_retain(c);
        cutils_list_remove(&d->contexts, &c->link);
    }
    osup_mutex_unlock(&d->context_mutex);
    if (c == nullptr) {
        result = EGL_BAD_CONTEXT;
    } else {
        eglp_context_release(c); // this call's
        eglp_context_release(c); // the list's
        eglp_context_timeline_deleted(c);
        // A context current on some thread is destroyed when it is unbound.
        if (!c->current)
            eglp_context_destroy(c);
    }
    osup_mutex_unlock(bindings);
    egl_display_release(d);
    state->error = static_cast<uint32_t>(result);
    return result == EGL_SUCCESS ? EGL_TRUE : EGL_FALSE;
}

EGLBoolean eglQueryContext(EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint *value)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    auto *d = static_cast<egl_display *>(dpy);
    int32_t result = egl_check_display_valid_and_retain(d);
    if (result != EGL_SUCCESS) {
        state->error = static_cast<uint32_t>(result);
        return EGL_FALSE;
    }
    // The handle may be cast and followed only after this succeeds; the count then keeps the
    // record from being freed until the release below.
    result = eglp_context_validate_and_retain(d, ctx);
    if (result == EGL_SUCCESS) {
        auto *c = static_cast<egl_context *>(ctx);
        int32_t v = 0;
        switch (attribute) {
        case EGL_CONFIG_ID:
            v = c->config_id;
            break;
        case EGL_CONTEXT_CLIENT_TYPE:
            v = EGL_OPENGL_ES_API;
            break;
        case EGL_CONTEXT_CLIENT_VERSION:
            v = c->major_version;
            break;
        case EGL_CONTEXT_MINOR_VERSION_KHR:
            v = c->minor_version;
            break;
        // Inverse of the mapping in eglp_context_read_attributes: internal 1 reads back as high, 2
        // as low. Values outside the table are reported as medium.
        case EGL_CONTEXT_PRIORITY_LEVEL_IMG: {
            static const int32_t levels[] = {EGL_CONTEXT_PRIORITY_MEDIUM_IMG, EGL_CONTEXT_PRIORITY_HIGH_IMG,
                                             EGL_CONTEXT_PRIORITY_LOW_IMG};
            uint32_t p = c->gles != nullptr ? gles_context_get_priority(c->gles) : 0;
            v = p < 3 ? levels[p] : EGL_CONTEXT_PRIORITY_MEDIUM_IMG;
            break;
        }
        // Answers only for the context current on the calling thread with a draw surface; one
        // current on another thread gives EGL_NONE.
        case EGL_RENDER_BUFFER:
            v = state->context == c && state->draw_surface != nullptr
                    ? eglp_surface_get_render_buffer(state->draw_surface)
                    : EGL_NONE;
            break;
        default:
            result = EGL_BAD_ATTRIBUTE;
            break;
        }
        // Nowhere to write the answer: refused like other output pointers.
        if (result == EGL_SUCCESS && value == nullptr)
            result = EGL_BAD_PARAMETER;
        if (result == EGL_SUCCESS)
            *value = v;
        eglp_context_release(c);
    }
    egl_display_release(d);
    state->error = static_cast<uint32_t>(result);
    return result == EGL_SUCCESS ? EGL_TRUE : EGL_FALSE;
}
