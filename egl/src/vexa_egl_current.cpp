// The current bindings of a thread: eglMakeCurrent, the release of a
// thread's bindings at eglReleaseThread, thread exit and library unload,
// and eglSwapInterval. Every change of bindings happens under static mutex
// 10; deferred display terminations are completed after it is released.

#include "egl/src/vexa_egl_api.h"

#include "egl/src/vexa_egl_context.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_surface.h"
#include "egl/src/vexa_egl_winsys.h"
#include "gles/api/vexa_gles_context.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Moves a thread's slot, made of its context, read surface and draw surface, from one binding to
// the next. eglMakeCurrent either releases everything or goes through eglp_make_current_bind,
// which validates and retains the new objects, gives up the old binding and then records the new
// one. Validation references last for the call, while a recorded binding holds its own. The
// bindings mutex is held from validation to recording, so the current flags tested stay true. A
// display in state 2 is waiting to finish its termination, which is tried once the mutex has been
// dropped.
pthread_mutex_t *eglp_bindings_mutex(void)
{
    return osup_mutex_static_get(EGLP_MUTEX_BINDINGS);
}

// A snapshot taken under the display mutex; the state may change as soon as it returns.
uint32_t eglp_display_state(egl_display *d)
{
    osup_mutex_lock(&d->mutex);
    uint32_t s = d->state;
    osup_mutex_unlock(&d->mutex);
    return s;
}

// Completes the termination that waited for this display's last binding.
void eglp_complete_deferred_termination(egl_display *d, uint32_t drop_use)
{
    // A null display is accepted, so callers can pass on the result of an unbind that had nothing
    // to do.
    if (d != nullptr && eglp_display_state(d) == 2)
        eglp_display_terminate(d, drop_use);
}

// Static mutex 10 held: ends the thread's bindings and clears its slot.
void eglp_unbind_all(eglp_thread_state *state, uint32_t unload)
{
    // The slot must hold a context. The call below may free it, so it is not touched afterwards.
    auto *c = static_cast<egl_context *>(state->context);
    eglp_context_unbind_current(c, unload);
    if (state->read_surface != nullptr)
        eglp_surface_unbind_current(state->read_surface);
    // A surface in both roles was bound once and must be unbound once.
    if (state->draw_surface != nullptr && state->draw_surface != state->read_surface)
        eglp_surface_unbind_current(state->draw_surface);
    state->context = nullptr;
    state->read_surface = nullptr;
    state->draw_surface = nullptr;
    gles_current_context = nullptr;
}

// Step 2 of eglMakeCurrent: draw, read and context all none.
int32_t eglp_make_current_release(eglp_thread_state *state, egl_display *d, bool retained)
{
    auto *old = static_cast<egl_context *>(state->context);
    // With nothing bound there is nothing to flush, but a termination pending on the named display
    // is still given its chance.
    if (old == nullptr) {
        eglp_complete_deferred_termination(d, retained ? 1 : 0);
        return EGL_SUCCESS;
    }
    // Read now because unbinding may free the old context, and the display is needed after that.
    egl_display *old_display = old->display;
    void *old_draw = state->draw_surface;
    if (old_draw != nullptr && eglp_surface_single_buffer_in_effect(old_draw))
        eglp_surface_leave_single_buffer(old_display, old_draw, old->gles);

    pthread_mutex_t *bindings = eglp_bindings_mutex();
    osup_mutex_lock(bindings);
    uint32_t flushed = gles_context_flush_for_egl(old->gles, 0, 0);
    // Asked before the unbind, while the thread's binding still holds the surface. A failed flush
    // is not reported as an error when the draw surface was already deleted.
    bool draw_deleted = old_draw != nullptr && eglp_surface_is_deleted(old_draw);
    eglp_unbind_all(state, 0);
    osup_mutex_unlock(bindings);
    // The thread is released even when the work it left could not be
    // flushed.
    if (flushed == 0 && !draw_deleted)
        return EGL_BAD_ALLOC;
    // The flag is 1 only when the old context's display is the one eglMakeCurrent retained for
    // this call.
    eglp_complete_deferred_termination(old_display, old_display == d && retained ? 1 : 0);
    return EGL_SUCCESS;
}

// The new binding as far as it has been validated. A non-null member means a reference was taken
// that must be given back, except that read equal to draw stands for one shared reference.
struct eglp_binding {
    egl_context *context = nullptr;
    void *draw = nullptr; // validation references
    void *read = nullptr;
    egl_display *old_display = nullptr;
};

// Step 9: gives up the thread's old binding, keeping surfaces the new one
// reuses. Static mutex 10 held.
int32_t eglp_release_old_binding(eglp_thread_state *state, const eglp_binding &b, egl_display **old_display)
{
    auto *old = static_cast<egl_context *>(state->context);
    void *old_read = state->read_surface;
    void *old_draw = state->draw_surface;
    if (old_draw != nullptr && eglp_surface_single_buffer_in_effect(old_draw))
        eglp_surface_leave_single_buffer(old->display, old_draw, old->gles);
    // The one failure of this function, placed before anything is unbound, so the thread keeps its
    // old context and surfaces when the flush fails. A deleted draw surface excuses the failure.
    if (gles_context_flush_for_egl(old->gles, 0, 1) == 0 && (old_draw == nullptr || !eglp_surface_is_deleted(old_draw)))
        return EGL_BAD_ALLOC;
    *old_display = old->display;
    // May free the old context, which is why its display was stored first.
    eglp_context_unbind_current(old, 0);
    state->context = nullptr;
    gles_current_context = nullptr;

    // Role does not matter: an old draw surface that becomes the new read surface is kept too.
    auto reused = [&b](void *s) { return s != nullptr && (s == b.draw || s == b.read); };
    bool keep_read = reused(old_read);
    bool keep_draw = reused(old_draw);
    if (old_read != nullptr && !keep_read)
        eglp_surface_unbind_current(old_read);
    if (old_draw != nullptr && old_draw != old_read && !keep_draw)
        eglp_surface_unbind_current(old_draw);
    // Surfaces given up are cleared from the slot, so what remains there is what is still bound.
    // eglp_record_binding relies on that to tell which surfaces need no new binding.
    if (!keep_read)
        state->read_surface = nullptr;
    if (!keep_draw)
        state->draw_surface = nullptr;
    return EGL_SUCCESS;
}

// Steps 10 to 13: the new binding, once nothing can fail any more.
void eglp_record_binding(eglp_thread_state *state, egl_display *d, const eglp_binding &b)
{
    egl_context *c = b.context;
    if (b.draw == nullptr)
        eglp_gles_bind_surfaces(c->gles, nullptr, nullptr, 0, nullptr, nullptr, 0);
    else
        eglp_surface_bind_to_gles(c->gles, b.read, b.draw);

    state->context = c;
    // The binding's own count, separate from the validation reference that eglp_make_current_bind
    // drops at its end. eglp_context_unbind_current releases it.
    eglp_context_retain(c);
    d->current_binding_count++;
    // Surfaces that stay bound from the old binding keep the reference and
    // count they have; a surface in both roles is bound once.
    void *held[2] = {state->read_surface, state->draw_surface};
    // Going from draw A, read A to draw A, read B, the slot still holds A twice: B is bound and
    // counted, A is skipped. Binding A again would leave a count that a single unbind does not
    // remove.
    auto bind = [&](void *s) {
        if (s == nullptr || s == held[0] || s == held[1])
            return;
        eglp_surface_bind_current(s);
        d->current_binding_count++;
    };
    bind(b.read);
    if (b.draw != b.read)
        bind(b.draw);
    state->read_surface = b.read;
    state->draw_surface = b.draw;

    // Done once in a context's life. A first binding without a draw surface uses 0 by 0, and a
    // later binding with a surface does not set them again.
    if (c->first_bind_pending) {
        int32_t w = 0, h = 0;
        if (b.draw != nullptr)
            eglp_surface_get_size(b.draw, &w, &h);
        gles_context_init_viewport_scissor(c->gles, w, h);
    }
    c->current = 1;
    c->first_bind_pending = 0;
    gles_current_context = c->gles;

    if (b.draw != nullptr && eglp_surface_single_buffer_requested(b.draw))
        eglp_surface_enter_single_buffer(d, b.draw, c->gles);
}

// Steps 4 to 15 for a context with or without surfaces. The display is
// retained and initialised; the old context's display is handed back when
// its termination may now complete.
int32_t eglp_make_current_bind(eglp_thread_state *state, egl_display *d, void *draw, void *read, void *ctx,
                               egl_display **old_display)
{
    pthread_mutex_t *bindings = eglp_bindings_mutex();
    osup_mutex_lock(bindings);
    eglp_binding b;
    // The display was checked before the mutex was taken and may have begun terminating since, so
    // its state is read again.
    int32_t result = eglp_display_state(d) == 1 ? EGL_SUCCESS : EGL_NOT_INITIALIZED;
    if (result == EGL_SUCCESS && draw != nullptr) {
        result = eglp_surface_validate_and_retain(d, draw);
        if (result == EGL_SUCCESS)
            b.draw = draw;
        // With the same surface in both roles one reference serves both, and the release at the
        // end makes the same distinction. When draw is null so is read, because eglMakeCurrent has
        // refused the mixed case.
        if (result == EGL_SUCCESS && read != draw) {
            result = eglp_surface_validate_and_retain(d, read);
            if (result == EGL_SUCCESS)
                b.read = read;
        } else if (result == EGL_SUCCESS) {
            b.read = draw;
        }
        if (result == EGL_SUCCESS)
            result = eglp_surface_check_bindable(d, draw, read);
    }
    if (result == EGL_SUCCESS) {
        result = eglp_context_validate_and_retain(d, ctx);
        if (result == EGL_SUCCESS)
            b.context = static_cast<egl_context *>(ctx);
    }
    if (result == EGL_SUCCESS) {
        // A context that is current but not in this thread's slot belongs to another thread.
        // Rebinding the thread's own context passes.
        bool elsewhere = b.context->current && b.context != state->context;
        auto bound_elsewhere = [state](void *s) {
            return s != nullptr && eglp_surface_is_current(s) && s != state->draw_surface && s != state->read_surface;
        };
        if (elsewhere || bound_elsewhere(b.draw) || bound_elsewhere(b.read))
            result = EGL_BAD_ACCESS;
    }
    // The first step that changes the thread's binding. Every check comes before it, so a refused
    // request leaves the old binding in place.
    if (result == EGL_SUCCESS && state->context != nullptr)
        result = eglp_release_old_binding(state, b, old_display);
    if (result == EGL_SUCCESS)
        eglp_record_binding(state, d, b);

    // Runs on success and failure alike; members left null by a failed validation are skipped.
    if (b.draw != nullptr)
        eglp_surface_release(b.draw);
    if (b.read != nullptr && b.read != b.draw)
        eglp_surface_release(b.read);
    if (b.context != nullptr)
        eglp_context_release(b.context);
    osup_mutex_unlock(bindings);
    return result;
}

} // namespace

// Returns the display whose termination may now complete, or nullptr when nothing was bound. The
// caller hands it to eglp_thread_complete_termination, which runs after the bindings mutex is
// dropped here. At unload the flush is left out.
egl_display *eglp_thread_release_bindings(eglp_thread_state *state, uint32_t unload)
{
    auto *c = static_cast<egl_context *>(state->context);
    if (c == nullptr)
        return nullptr;
    egl_display *d = c->display;
    pthread_mutex_t *bindings = eglp_bindings_mutex();
    osup_mutex_lock(bindings);
    if (!unload)
        gles_context_flush_for_egl(c->gles, 0, 0);
    eglp_unbind_all(state, unload);
    osup_mutex_unlock(bindings);
    return d;
}

void eglp_thread_complete_termination(egl_display *display)
{
    eglp_complete_deferred_termination(display, 0);
}

EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx)
{
    eglp_thread_state *state = eglp_thread_state_get();
    if (state == nullptr)
        return EGL_FALSE;
    auto *d = static_cast<egl_display *>(dpy);
    int32_t check = egl_check_display_valid_and_retain(d);
    // Only a bad display ends the call here. Other failures, such as a display that is not
    // initialised, still let a thread release its bindings, which a waiting termination depends
    // on.
    if (check == EGL_BAD_DISPLAY) {
        state->error = EGL_BAD_DISPLAY;
        return EGL_FALSE;
    }
    const bool retained = check == EGL_SUCCESS;
    int32_t result;
    egl_display *old_display = nullptr;
    // All three none means release, even on a display that could not be retained. Otherwise draw
    // and read must both be given or both be none, and surfaces need a context; a context without
    // surfaces goes on to the bind.
    if (draw == EGL_NO_SURFACE && read == EGL_NO_SURFACE && ctx == EGL_NO_CONTEXT)
        result = eglp_make_current_release(state, d, retained);
    else if (!retained)
        result = check;
    else if ((draw == EGL_NO_SURFACE) != (read == EGL_NO_SURFACE) || (draw != EGL_NO_SURFACE && ctx == EGL_NO_CONTEXT))
        result = EGL_BAD_MATCH;
    else
        result = eglp_make_current_bind(state, d, draw, read, ctx, &old_display);
    // The old context's display may have waited for this thread's binding.
    if (old_display != nullptr && old_display != d)
        eglp_complete_deferred_termination(old_display, 0);
    // Comes after the terminations above, so the retained display stays in use while they run.
    if (retained)
        egl_display_release(d);
    state->error = static_cast<uint32_t>(result);
    return result == EGL_SUCCESS ? EGL_TRUE : EGL_FALSE;
}

EGLBoolean eglSwapInterval(EGLDisplay dpy, EGLint interval)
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
    // The interval belongs to the draw surface, not the context, so a context bound without
    // surfaces gives EGL_BAD_SURFACE. So does a draw surface that is not on the list of the
    // display passed in.
    if (state->context == nullptr)
        result = EGL_BAD_CONTEXT;
    else if (state->read_surface == nullptr || state->draw_surface == nullptr ||
             !eglp_surface_is_listed(d, state->draw_surface))
        result = EGL_BAD_SURFACE;
    else
        eglp_surface_set_swap_interval(d, state->draw_surface, interval);
    egl_display_release(d);
    state->error = static_cast<uint32_t>(result);
    return result == EGL_SUCCESS ? EGL_TRUE : EGL_FALSE;
}
