// EGL displays: the process-wide display list, creation by native display
// (and platform attributes), initialisation with the choice of device
// context, and termination, which waits until no entry point still uses the
// display. Displays are never freed: the same handle serves every
// initialisation of the same native display.

#include "egl/src/vexa_egl_api.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "cmar/src/vexa_cmar.h"
#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_frame_dump.h"
#include "egl/src/vexa_egl_image.h"
#include "egl/src/vexa_egl_surface.h"
#include "egl/src/vexa_egl_sync.h"
#include "egl/src/vexa_egl_winsys.h"
#include "memory/vexa_cmem.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// New records are pushed to the front, so the tail is the oldest display. eglInitialize relies on
// that to choose the device context.
cutils_list g_displays; // newest first; under static mutex 9
uint8_t g_started;      // under static mutex 8
// Stored and loaded atomically, because a thread may set it while another is terminating a
// display.
eglp_terminate_wait_hook g_wait_hook;

pthread_mutex_t *eglp_static(uint32_t index)
{
    return osup_mutex_static_get(index);
}

// Steps back from the embedded link to the record that holds it. The node must be the link member
// of an egl_display and must not be null, since the subtraction would turn null into a bogus
// pointer.
egl_display *eglp_display_from_link(cutils_list_node *node)
{
    return reinterpret_cast<egl_display *>(reinterpret_cast<char *>(node) - offsetof(egl_display, link));
}

// Under static mutex 9. Handles come from applications: they are compared
// with the listed records, never followed.
bool eglp_display_listed(const void *display)
{
    // A null handle ends the loop before the first comparison and so counts as not listed.
    for (cutils_list_node *n = g_displays.head; display != nullptr && n != nullptr; n = n->next)
        if (eglp_display_from_link(n) == display)
            return true;
    return false;
}

// Counts the pairs before the terminator; a missing list counts as empty. Only the even positions
// are tested, so a value equal to EGL_NONE does not end the list: {A, 1, B, 2, EGL_NONE} stops at
// index 4 and gives 2.
uint32_t eglp_attrib_pairs(const int32_t *list)
{
    uint32_t n = 0;
    while (list != nullptr && list[2 * n] != EGL_NONE)
        n++;
    return n;
}

// A missing or empty given list matches only a display without one; a given
// list matches a stored list all of whose pairs it holds with the same value.
bool eglp_platform_attributes_match(const int32_t *stored, const int32_t *given)
{
    if (eglp_attrib_pairs(given) == 0)
        return stored == nullptr;
    if (stored == nullptr)
        return false;
    // The test runs one way, over the stored pairs. A stored {A, 1} matches a given {A, 1, B, 2},
    // but a stored {A, 1, B, 2} does not match a given {A, 1}, because B is not found.
    for (const int32_t *p = stored; p[0] != EGL_NONE; p += 2) {
        int32_t value = 0;
        if (eglp_attrib_list_find(given, p[0], &value) == 0 || value != p[1])
            return false;
    }
    return true;
}

// A new uninitialised display for the list, or NULL.
egl_display *eglp_display_new(void *native_display, const egl_winsys_implementation *winsys, const int32_t *attributes)
{
    // The zeroed memory is the uninitialised display: state 0, no uses, empty object lists, no
    // window system record and no device context.
    auto *d = static_cast<egl_display *>(calloc(1, sizeof(egl_display)));
    if (d == nullptr)
        return nullptr;
    if (pthread_mutex_init(&d->mutex, nullptr) != 0) {
        free(d);
        return nullptr;
    }
    uint32_t pairs = eglp_attrib_pairs(attributes);
    // An empty list is stored as null, the form that the matching code takes to mean "no
    // attributes".
    if (pairs != 0) {
        // The record keeps its own copy, terminator included, so the caller's array need not
        // outlive the call. Two pairs take 2 * 2 + 1 = 5 integers.
        d->platform_attributes = static_cast<int32_t *>(malloc((2 * pairs + 1) * sizeof(int32_t)));
        if (d->platform_attributes == nullptr) {
            pthread_mutex_destroy(&d->mutex);
            free(d);
            return nullptr;
        }
        memcpy(d->platform_attributes, attributes, (2 * pairs + 1) * sizeof(int32_t));
    }
    d->winsys = winsys;
    d->native_display = native_display;
    return d;
}

// Step 2 of display creation: 1 to go on, 0 to answer EGL_NO_DISPLAY (the
// error is set).
bool eglp_display_probe(eglp_thread_state *state, const egl_winsys_implementation *winsys, void *native_display,
                        const int32_t *attributes, bool platform)
{
    // Preset to 1, so a probe that succeeds without writing the flag accepts the native display.
    int32_t valid = 1;
    eglp_winsys_probe_fn probe = eglp_winsys_get_probe(winsys);
    if (probe != nullptr) {
        int32_t result = probe(native_display, attributes, &valid);
        state->error = static_cast<uint32_t>(result);
        if (result != EGL_SUCCESS)
            return false;
        // A probe that works but does not recognise the native display is no error: the caller
        // gets EGL_NO_DISPLAY with the error left at EGL_SUCCESS.
        if (!valid) {
            state->error = EGL_SUCCESS;
            return false;
        }
        return true;
    }
    // Without a probe nothing can interpret platform attributes, so a non-empty list is refused,
    // and below that only the default native display is accepted.
    if (platform && eglp_attrib_pairs(attributes) != 0) {
        state->error = EGL_BAD_ATTRIBUTE;
        return false;
    }
    if (native_display != EGL_DEFAULT_DISPLAY) {
        state->error = EGL_SUCCESS;
        return false;
    }
    return true;
}

// Search and insertion happen under one hold of the list mutex, so two threads asking for the same
// native display at once get the same record. The result is null when a new record cannot be
// allocated.
egl_display *eglp_display_find_or_add(void *native_display, const egl_winsys_implementation *winsys,
                                      const int32_t *attributes, bool platform)
{
    pthread_mutex_t *m = eglp_static(EGLP_MUTEX_DISPLAYS);
    osup_mutex_lock(m);
    egl_display *found = nullptr;
    for (cutils_list_node *n = g_displays.head; n != nullptr && found == nullptr; n = n->next) {
        egl_display *d = eglp_display_from_link(n);
        if (d->native_display != native_display)
            continue;
        // Without platform attributes, a record that has some is passed over. eglGetDisplay and a
        // platform call with an empty list therefore reach the same record.
        if (platform ? eglp_platform_attributes_match(d->platform_attributes, attributes)
                     : d->platform_attributes == nullptr)
            found = d;
    }
    if (found == nullptr) {
        found = eglp_display_new(native_display, winsys, platform ? attributes : nullptr);
        if (found != nullptr)
            cutils_list_push_front(&g_displays, &found->link);
    }
    osup_mutex_unlock(m);
    return found;
}

bool eglp_lists_empty(const egl_display *d)
{
    return d->surfaces.head == nullptr && d->contexts.head == nullptr && d->images.head == nullptr &&
           d->syncs.head == nullptr;
}

// The object mutexes and the semaphore, made in this order.
constexpr uint32_t kObjectLocks = 5;

// Undoes the first `made` steps of eglp_display_make_locks in reverse. With 2, surface_mutex and
// then image_mutex are destroyed; with 5, the semaphore goes first and then all four mutexes; with
// 0, nothing happens. The array order must stay the same in both functions.
void eglp_display_destroy_locks(egl_display *d, uint32_t made)
{
    pthread_mutex_t *mutexes[] = {&d->image_mutex, &d->surface_mutex, &d->context_mutex, &d->sync_mutex};
    if (made == kObjectLocks)
        osup_sem_term(&d->terminated);
    for (uint32_t i = made < 4 ? made : 4; i > 0; i--)
        pthread_mutex_destroy(mutexes[i - 1]);
}

// Answers how many objects were made, which is the count eglp_display_destroy_locks needs to undo
// a partial set-up. A failure on the third mutex gives 2.
uint32_t eglp_display_make_locks(egl_display *d)
{
    pthread_mutex_t *mutexes[] = {&d->image_mutex, &d->surface_mutex, &d->context_mutex, &d->sync_mutex};
    for (uint32_t i = 0; i < 4; i++)
        if (pthread_mutex_init(mutexes[i], nullptr) != 0)
            return i;
    // The semaphore starts at 0, so the final termination blocks until the last use of the display
    // is released.
    if (osup_sem_init(&d->terminated, 0) != 0)
        return 4;
    return kObjectLocks;
}

// The thread that takes the count to zero runs the callback, which posts the semaphore. The
// terminating thread may then destroy the locks, so a caller must not touch the display's objects
// after giving up its use.
void eglp_release_use(egl_display *d)
{
    if (__atomic_sub_fetch(&d->use_count, 1, __ATOMIC_ACQ_REL) == 0) {
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        d->use_released(d);
    }
}

// Everything initialisation set up after the device context, undone.
void eglp_display_teardown(egl_display *d, uint32_t locks)
{
    // The string was allocated from the device context's heap, so it has to be freed before the
    // context is released at the end.
    cmem_heap_free(d->extension_string);
    d->extension_string = nullptr;
    eglp_display_free_configs(d);
    eglp_display_destroy_locks(d, locks);
    // The window system's record may live in the device context's memory:
    // it goes before the context, in the reverse order of the set-up.
    if (d->winsys_display != nullptr) {
        eglp_winsys_display_term_fn term = eglp_winsys_get_display_term(d->winsys);
        if (term != nullptr)
            term(d->winsys_display);
        d->winsys_display = nullptr;
    }
    cctx_release(d->device_context);
    d->device_context = nullptr;
    d->native_attribute_count = 0;
    d->native_attributes = nullptr;
}

// Steps 8 to 16 of eglInitialize on a display in state 0, display mutex held.
// EGL_SUCCESS, or EGL_NOT_INITIALIZED with the display back in state 0 and
// the device context's reference given back.
int32_t eglp_display_bring_up(egl_display *d, cctx_device_context *ctx)
{
    // Set before the window system's set-up runs, because that call receives the display and its
    // record may live in this context's memory.
    d->device_context = ctx;
    cmar_set_metadata_handler(ctx, 1, 1, eglp_metadata_signal_sync_object);

    uint32_t locks = 0;
    eglp_winsys_display_init_fn init = eglp_winsys_get_display_init(d->winsys);
    // A window system table without an init slot leaves the handle null, which fails the bring-up
    // just as a failed init does.
    d->winsys_display = init != nullptr ? init(d->native_display, d, d->platform_attributes) : nullptr;
    bool ok = d->winsys_display != nullptr;
    if (ok) {
        d->use_released = eglp_display_use_released;
        // This first use belongs to the initialised display itself. It keeps the count above zero
        // until eglp_display_terminate drops it.
        __atomic_store_n(&d->use_count, 1, __ATOMIC_RELEASE);
        locks = eglp_display_make_locks(d);
        ok = locks == kObjectLocks;
    }
    if (ok) {
        d->native_attribute_count = 0;
        d->native_attributes = nullptr;
        uint32_t length = 0;
        // The first pass has no buffer and only measures; the second fills the allocation of that
        // length.
        ok = eglp_hooks_build_extension_string(nullptr, &length, d) == EGL_SUCCESS;
        if (ok) {
            d->extension_string = static_cast<char *>(cmem_heap_alloc(&cmemp_state(ctx)->default_heap, length));
            ok = d->extension_string != nullptr &&
                 eglp_hooks_build_extension_string(d->extension_string, &length, d) == EGL_SUCCESS;
        }
    }
    if (ok) {
        if (eglp_winsys_get_config_formats(d->winsys) != nullptr) {
            // The two set-up functions report differently: this one answers non-zero for success,
            // the default one answers EGL_SUCCESS.
            ok = eglp_display_init_native_configs(d) != 0;
            // The back end's formats may change what frame dumps write.
            if (ok)
                eglp_frame_dump_reset();
        } else
            ok = eglp_display_init_default_configs(d) == EGL_SUCCESS;
    }
    // `locks` holds what was really made, so a failure at any step undoes just that much. The
    // teardown also releases the device context, so the caller must not release it again.
    if (!ok) {
        eglp_display_teardown(d, locks);
        return EGL_NOT_INITIALIZED;
    }
    // Set last, once everything is in place: state 1 is what lets
    // egl_check_display_valid_and_retain hand out uses.
    d->state = 1;
    return EGL_SUCCESS;
}

} // namespace

uint32_t eglp_display_is_valid(egl_display *display)
{
    pthread_mutex_t *m = eglp_static(EGLP_MUTEX_DISPLAYS);
    osup_mutex_lock(m);
    bool valid = eglp_display_listed(display);
    osup_mutex_unlock(m);
    return valid ? 1 : 0;
}

// On EGL_SUCCESS the caller holds a use and must give it back with egl_display_release; on any
// other result no use was taken. State 2, a deferred termination, is refused like state 0, so no
// new entry point starts on such a display.
int32_t egl_check_display_valid_and_retain(egl_display *display)
{
    pthread_mutex_t *m = eglp_static(EGLP_MUTEX_DISPLAYS);
    osup_mutex_lock(m);
    if (!eglp_display_listed(display)) {
        osup_mutex_unlock(m);
        return EGL_BAD_DISPLAY;
    }
    // The display mutex is taken while the list mutex is held. eglTerminate nests them in the same
    // order, and reversing it in one place could deadlock.
    osup_mutex_lock(&display->mutex);
    int32_t result = EGL_NOT_INITIALIZED;
    if (display->state == 1) {
        __atomic_add_fetch(&display->use_count, 1, __ATOMIC_ACQ_REL);
        result = EGL_SUCCESS;
    }
    osup_mutex_unlock(&display->mutex);
    osup_mutex_unlock(m);
    return result;
}

void egl_display_release(egl_display *display)
{
    eglp_release_use(display);
}

// Installed as the display's use_released callback by the bring-up. It wakes the thread that waits
// in eglp_display_terminate.
void eglp_display_use_released(egl_display *display)
{
    osup_sem_post(&display->terminated);
}

void *egl_get_winsys_display(egl_display *display)
{
    return display->winsys_display;
}

// State 0 alone does not prove that termination is over, because the state is cleared before the
// wait for remaining uses. The window system record and the device context disappear only in the
// teardown that follows.
uint32_t eglp_has_display_terminated(egl_display *display)
{
    return display->state == 0 && display->winsys_display == nullptr && display->device_context == nullptr &&
                   eglp_lists_empty(display)
               ? 1
               : 0;
}

// Shows what is still alive as a bit mask. An initialised display with one context and no other
// objects gives 1 + 2 + 4 + 0x20 = 0x27. Zero means the same as a 1 from
// eglp_has_display_terminated.
uint32_t eglp_find_unterminated_state(egl_display *display)
{
    uint32_t bits = 0;
    bits |= display->state != 0 ? 1u : 0u;
    bits |= display->winsys_display != nullptr ? 2u : 0u;
    bits |= display->device_context != nullptr ? 4u : 0u;
    bits |= display->surfaces.head != nullptr ? 0x10u : 0u;
    bits |= display->contexts.head != nullptr ? 0x20u : 0u;
    bits |= display->images.head != nullptr ? 0x40u : 0u;
    bits |= display->syncs.head != nullptr ? 0x80u : 0u;
    return bits;
}

void eglp_display_terminate_wait_hook_set(eglp_terminate_wait_hook hook)
{
    // The release store pairs with the acquire load in eglp_display_terminate.
    __atomic_store_n(&g_wait_hook, hook, __ATOMIC_RELEASE);
}

EGLDisplay eglGetDisplay(EGLNativeDisplayType native_display)
{
    const egl_winsys_implementation *winsys = eglp_winsys_get_default();
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_NO_DISPLAY;
    void *native = reinterpret_cast<void *>(native_display);
    if (!eglp_display_probe(state, winsys, native, nullptr, false))
        return EGL_NO_DISPLAY;
    egl_display *d = eglp_display_find_or_add(native, winsys, nullptr, false);
    // An allocation failure answers EGL_NO_DISPLAY only.
    state->error = EGL_SUCCESS;
    return d;
}

egl_display *eglp_display_get_or_create(void *native_display, const egl_winsys_implementation *winsys,
                                        const int32_t *attributes)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return nullptr;
    if (!eglp_display_probe(state, winsys, native_display, attributes, true))
        return nullptr;
    egl_display *d = eglp_display_find_or_add(native_display, winsys, attributes, true);
    state->error = EGL_SUCCESS;
    return d;
}

EGLBoolean eglInitialize(EGLDisplay dpy, EGLint *major, EGLint *minor)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    state->error = EGL_SUCCESS;
    auto *d = static_cast<egl_display *>(dpy);

    pthread_mutex_t *startup = eglp_static(EGLP_MUTEX_STARTUP);
    osup_mutex_lock(startup);
    // Runs once per process. Getting and releasing the global device context tests that it can be
    // had at all; on failure g_started stays 0 and the next eglInitialize tries again.
    if (!g_started) {
        cctx_device_context *global = cctx_get_global();
        if (global == nullptr) {
            osup_mutex_unlock(startup);
            state->error = EGL_NOT_INITIALIZED;
            return EGL_FALSE;
        }
        cctx_release(global);
        osup_register_unload_callback(eglp_library_unload, nullptr);
        g_started = 1;
    }
    osup_mutex_unlock(startup);

    // The oldest display of the process shares the process-wide device
    // context with OpenCL and GBM; every other display has its own.
    pthread_mutex_t *list = eglp_static(EGLP_MUTEX_DISPLAYS);
    osup_mutex_lock(list);
    if (!eglp_display_listed(d)) {
        osup_mutex_unlock(list);
        state->error = EGL_BAD_DISPLAY;
        return EGL_FALSE;
    }
    // If A was created before B, the list is B, A: A is the tail and gets the global context, B
    // gets its own. The reference is taken before the display's state is known, so each branch
    // below has to release it or pass it to the bring-up.
    cctx_device_context *ctx = g_displays.tail == &d->link ? cctx_get_global() : cctx_device_context_create(3);
    osup_mutex_unlock(list);
    if (ctx == nullptr) {
        state->error = EGL_NOT_INITIALIZED;
        return EGL_FALSE;
    }

    osup_mutex_lock(&d->mutex);
    int32_t result = EGL_SUCCESS;
    // Another thread has set state 0 but is still waiting for uses to end or tearing down.
    // Bringing the display up now would replace locks and handles that thread is about to destroy,
    // so the call fails.
    if (d->terminating) {
        cctx_release(ctx);
        result = EGL_NOT_INITIALIZED;
    } else if (d->state == 1) {
        cctx_release(ctx);
    } else {
        // Both fields are cleared for a fresh bring-up and for a revival from state 2, while a
        // repeated call on an initialised display leaves them alone.
        d->blob_cache_set = nullptr;
        d->blob_cache_get = nullptr;
        if (d->state == 2) {
            // Termination was deferred: the display keeps what it had.
            cctx_release(ctx);
            // Reviving needs no new use: the deferred termination never dropped the display's own
            // one, and the window system record and locks are still there.
            d->state = 1;
        } else {
            state->initialising = d;
            result = eglp_display_bring_up(d, ctx);
            state->initialising = nullptr;
        }
    }
    // The version is written on success only, which includes a repeated call on an initialised
    // display. Either pointer may be null.
    if (result == EGL_SUCCESS) {
        if (major != nullptr)
            *major = 1;
        if (minor != nullptr)
            *minor = 4;
    }
    state->error = static_cast<uint32_t>(result);
    osup_mutex_unlock(&d->mutex);
    return result == EGL_SUCCESS ? EGL_TRUE : EGL_FALSE;
}

EGLBoolean eglTerminate(EGLDisplay dpy)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    state->error = EGL_SUCCESS;
    auto *d = static_cast<egl_display *>(dpy);

    pthread_mutex_t *list = eglp_static(EGLP_MUTEX_DISPLAYS);
    osup_mutex_lock(list);
    if (!eglp_display_listed(d)) {
        osup_mutex_unlock(list);
        state->error = EGL_BAD_DISPLAY;
        return EGL_FALSE;
    }
    osup_mutex_lock(&d->mutex);
    // State 0 has nothing to end and state 2 already has its termination pending, so both count as
    // success.
    if (d->state != 1) {
        osup_mutex_unlock(&d->mutex);
        osup_mutex_unlock(list);
        return EGL_TRUE;
    }
    // This call's own use, dropped by the termination or below.
    __atomic_add_fetch(&d->use_count, 1, __ATOMIC_ACQ_REL);
    osup_mutex_unlock(&d->mutex);
    osup_mutex_unlock(list);

    // A result of 1 means this call's use was already dropped inside. With 0 it is still held and
    // must be released here, or a later termination would wait for ever.
    if (eglp_display_terminate(d, 1) == 0)
        egl_display_release(d);
    return state->error == EGL_BAD_ALLOC ? EGL_FALSE : EGL_TRUE;
}

// Ends the display, or defers that while it is still bound. A non-zero `drop_use` says the caller
// holds a use, which is given up here only when the termination is final. Locks are taken in the
// order bindings, surface, context, image, sync, then the display mutex; the caller must hold none
// of them.
uint32_t eglp_display_terminate(egl_display *d, uint32_t drop_use)
{
    // A thread state that is being freed is not listed again.
    if (osup_thread_data_get() == nullptr && eglp_thread_state_get() == nullptr)
        return 0;
    pthread_mutex_t *bindings = eglp_static(EGLP_MUTEX_BINDINGS);
    osup_mutex_lock(bindings);
    osup_mutex_lock(&d->surface_mutex);
    osup_mutex_lock(&d->context_mutex);
    osup_mutex_lock(&d->image_mutex);
    osup_mutex_lock(&d->sync_mutex);
    // The lists are detached while the object mutexes are held, so other threads no longer find
    // these objects through the display. The surfaces and contexts are destroyed further down,
    // after those mutexes have been released.
    cutils_list surfaces = d->surfaces;
    cutils_list contexts = d->contexts;
    d->surfaces = cutils_list{};
    d->contexts = cutils_list{};
    eglp_display_destroy_images(d);
    eglp_sync_list_release_all(d);
    auto unlock_objects = [d] {
        osup_mutex_unlock(&d->sync_mutex);
        osup_mutex_unlock(&d->image_mutex);
        osup_mutex_unlock(&d->context_mutex);
        osup_mutex_unlock(&d->surface_mutex);
    };

    // Something is still current, so the window system record, the configs and the device context
    // must stay. State 2 refuses new uses, and the 0 returned tells the caller that its own use is
    // still held.
    if (d->current_binding_count != 0) {
        osup_mutex_lock(&d->mutex);
        d->state = 2;
        osup_mutex_unlock(&d->mutex);
        unlock_objects();
        eglp_surface_list_destroy_all(&surfaces);
        eglp_context_list_destroy_all(contexts.head);
        // Current surfaces stay listed, deleted, until their binding ends.
        osup_mutex_lock(&d->surface_mutex);
        d->surfaces = surfaces;
        osup_mutex_unlock(&d->surface_mutex);
        osup_mutex_unlock(bindings);
        return 0;
    }
    osup_mutex_lock(&d->mutex);
    // eglTerminate lets go of the display mutex before calling here, so another thread may have
    // finished the termination in between. The display's own use must not be dropped twice.
    if (d->state == 0) {
        osup_mutex_unlock(&d->mutex);
        unlock_objects();
        osup_mutex_unlock(bindings);
        return 0;
    }
    // State and `terminating` change under one hold of the display mutex, so eglInitialize cannot
    // see state 0 without the flag. The count is 2 when eglTerminate arrives alone: it drops to 1,
    // then 0, and the semaphore is posted at once. With one entry point still running it goes 3,
    // 2, 1, and that entry point's release posts it.
    d->state = 0;
    if (drop_use)
        eglp_release_use(d);
    eglp_release_use(d);
    d->terminating = 1;
    osup_mutex_unlock(&d->mutex);
    unlock_objects();
    eglp_surface_list_destroy_all(&surfaces);
    eglp_context_list_destroy_all(contexts.head);
    osup_mutex_unlock(bindings);

    eglp_terminate_wait_hook hook = __atomic_load_n(&g_wait_hook, __ATOMIC_ACQUIRE);
    if (hook != nullptr)
        hook(d);
    // No mutex is held during the wait, so running entry points can take the locks they need to
    // finish. An interrupted wait is repeated, because going on early would destroy locks still in
    // use.
    while (osup_sem_wait(&d->terminated) == EINTR) {
    }

    // Runs without the display mutex; `terminating` keeps eglInitialize out until it is cleared
    // below.
    eglp_display_teardown(d, kObjectLocks);
    osup_mutex_lock(&d->mutex);
    d->terminating = 0;
    osup_mutex_unlock(&d->mutex);
    return 1;
}

// The given display must be a listed record, as its link is followed without a check. Displays
// added during a walk go to the front and are not visited.
egl_display *eglp_display_next(egl_display *display)
{
    pthread_mutex_t *list = eglp_static(EGLP_MUTEX_DISPLAYS);
    osup_mutex_lock(list);
    cutils_list_node *n = display == nullptr ? g_displays.head : display->link.next;
    osup_mutex_unlock(list);
    return n != nullptr ? eglp_display_from_link(n) : nullptr;
}

void eglp_library_unload(void *)
{
    // A process that exits inside eglInitialize (Xlib ends it on a broken
    // connection) unloads on the initialising thread, which holds that
    // display's mutex: that display is left as it is, nothing waits for it.
    const auto *self = static_cast<const eglp_thread_state *>(osup_thread_data_get());
    // Read before the thread states are released, since that frees the record `self` points to.
    const egl_display *busy = self != nullptr ? self->initialising : nullptr;
    eglp_release_all_thread_states();
    pthread_mutex_t *list = eglp_static(EGLP_MUTEX_DISPLAYS);
    osup_mutex_lock(list);
    cutils_list_node *n = g_displays.head;
    osup_mutex_unlock(list);
    // Displays are never removed, so the walk needs the lock only to read.
    for (; n != nullptr; n = n->next)
        if (eglp_display_from_link(n) != busy)
            eglTerminate(eglp_display_from_link(n));
    // eglTerminate makes a state for the calling thread when it has none, so the walk above can
    // leave a new one behind.
    eglp_release_all_thread_states();

    // The displays' lifetime ends with the library's: give back the records
    // that are fully terminated (one still bound somewhere is kept).
    osup_mutex_lock(list);
    for (n = g_displays.head; n != nullptr;) {
        egl_display *d = eglp_display_from_link(n);
        // The next node is read first, because the current record may be unlinked and freed below.
        n = n->next;
        if (d == busy || d->state != 0 || d->terminating)
            continue;
        cutils_list_remove(&g_displays, &d->link);
        pthread_mutex_destroy(&d->mutex);
        free(d->platform_attributes);
        free(d);
    }
    osup_mutex_unlock(list);
}

// Registered with the device context as a metadata handler during the bring-up. It sets the sync
// object it is given and wakes its waiters; null is ignored.
void eglp_metadata_signal_sync_object(void *sync_object)
{
    if (sync_object != nullptr)
        osup_sync_object_set_and_broadcast(static_cast<osup_sync_object *>(sync_object));
}
