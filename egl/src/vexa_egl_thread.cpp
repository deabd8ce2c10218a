// The per-thread EGL state and the small entry points that only read or
// write it. A thread's record is its OS-support thread data; the listed ones
// are on one list so that library unload can release every thread.

#include "egl/src/vexa_egl_api.h"

#include <stdlib.h>

#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Keeps one record per thread with its EGL error and current bindings, made on the first call that
// needs it. eglp_thread_state_get hands the record out and puts it on g_thread_states; the entry
// points work on it and leave an error code for the next eglGetError. eglp_thread_state_free,
// reached from eglReleaseThread and from thread exit, destroys one record, while
// eglp_release_all_thread_states unbinds the listed ones and leaves them allocated. The
// EGLP_MUTEX_THREADS mutex covers changes to the list and the installation of the exit callback.
cutils_list g_thread_states;
uint8_t g_exit_callback_installed;

eglp_thread_state *eglp_state_from_link(cutils_list_node *node)
{
    return reinterpret_cast<eglp_thread_state *>(reinterpret_cast<char *>(node) - offsetof(eglp_thread_state, link));
}

} // namespace

eglp_thread_state *eglp_thread_state_get(void)
{
    auto *state = static_cast<eglp_thread_state *>(osup_thread_data_get());
    pthread_mutex_t *m = osup_mutex_static_get(EGLP_MUTEX_THREADS);
    if (state != nullptr) {
        // A record can be off the list and still be this thread's data:
        // eglp_release_all_thread_states pops it without freeing it. The thread's next call links
        // it again here.
        if (!state->listed) {
            osup_mutex_lock(m);
            cutils_list_push_front(&g_thread_states, &state->link);
            state->listed = 1;
            osup_mutex_unlock(m);
        }
        return state;
    }
    state = static_cast<eglp_thread_state *>(calloc(1, sizeof(eglp_thread_state)));
    if (state == nullptr)
        return nullptr;
    state->error = EGL_SUCCESS;

    osup_mutex_lock(m);
    if (!g_exit_callback_installed) {
        osup_thread_callback_set(eglp_thread_exit_callback);
        g_exit_callback_installed = 1;
    }
    if (eglp_hooks_init() != EGL_SUCCESS) {
        osup_mutex_unlock(m);
        free(state);
        return nullptr;
    }
    // The slot is filled before the record goes on the list, so a failure here has only the hooks
    // and the memory to undo, and no other thread has seen the record.
    if (osup_thread_data_set(state) == 0) {
        eglp_hooks_release();
        osup_mutex_unlock(m);
        free(state);
        return nullptr;
    }
    cutils_list_push_front(&g_thread_states, &state->link);
    state->listed = 1;
    osup_mutex_unlock(m);
    return state;
}

void eglp_thread_state_free(eglp_thread_state *state)
{
    pthread_mutex_t *m = osup_mutex_static_get(EGLP_MUTEX_THREADS);
    osup_mutex_lock(m);
    eglp_hooks_release();
    uint8_t listed = state->listed;
    if (listed) {
        cutils_list_remove(&g_thread_states, &state->link);
        state->listed = 0;
    }
    osup_mutex_unlock(m);
    // The mutex is dropped first, so the bindings are not released under it. A record found off
    // the list was popped by eglp_release_all_thread_states, which does the unbinding itself.
    if (listed)
        eglp_thread_complete_termination(eglp_thread_release_bindings(state, 0));
    osup_thread_data_set(nullptr);
    free(state);
}

void eglp_thread_exit_callback(void *state)
{
    // The exiting thread's slot is already cleared; freeing goes through it.
    osup_thread_data_set(state);
    eglp_thread_state_free(static_cast<eglp_thread_state *>(state));
}

void eglp_release_all_thread_states(void)
{
    pthread_mutex_t *m = osup_mutex_static_get(EGLP_MUTEX_THREADS);
    osup_mutex_lock(m);
    eglp_hooks_release();
    // The head is read afresh on each pass, because the mutex is open while bindings are released
    // and the list may change meanwhile.
    while (g_thread_states.head != nullptr) {
        eglp_thread_state *state = eglp_state_from_link(cutils_list_pop_front(&g_thread_states));
        osup_mutex_unlock(m);
        eglp_thread_complete_termination(eglp_thread_release_bindings(state, 1));
        state->listed = 0;
        state->error = EGL_SUCCESS;
        osup_mutex_lock(m);
    }
    osup_mutex_unlock(m);
}

EGLint eglGetError(void)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_BAD_ALLOC;
    // Reading resets the error: after a failed eglBindAPI the first call returns
    // EGL_BAD_PARAMETER, the second EGL_SUCCESS.
    EGLint error = static_cast<EGLint>(state->error);
    state->error = EGL_SUCCESS;
    return error;
}

EGLBoolean eglBindAPI(EGLenum api)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    // OpenGL ES is the only API: nothing to store.
    if (api != EGL_OPENGL_ES_API) {
        state->error = EGL_BAD_PARAMETER;
        return EGL_FALSE;
    }
    state->error = EGL_SUCCESS;
    return EGL_TRUE;
}

EGLenum eglQueryAPI(void)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_NONE;
    state->error = EGL_SUCCESS;
    return EGL_OPENGL_ES_API;
}

EGLBoolean eglReleaseThread(void)
{
    // Read from the slot directly, since eglp_thread_state_get would allocate a record just to
    // have it freed.
    auto *state = static_cast<eglp_thread_state *>(osup_thread_data_get());
    if (state != nullptr)
        eglp_thread_state_free(state);
    return EGL_TRUE;
}

EGLContext eglGetCurrentContext(void)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_NO_CONTEXT;
    state->error = EGL_SUCCESS;
    return state->context;
}

EGLSurface eglGetCurrentSurface(EGLint which)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_NO_SURFACE;
    if (which != EGL_DRAW && which != EGL_READ) {
        state->error = EGL_BAD_PARAMETER;
        return EGL_NO_SURFACE;
    }
    state->error = EGL_SUCCESS;
    return which == EGL_DRAW ? state->draw_surface : state->read_surface;
}

EGLDisplay eglGetCurrentDisplay(void)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_NO_DISPLAY;
    state->error = EGL_SUCCESS;
    // The display is not kept per thread but follows from the context, so a thread without a
    // context has none.
    auto *context = static_cast<egl_context *>(state->context);
    return context != nullptr ? context->display : EGL_NO_DISPLAY;
}
