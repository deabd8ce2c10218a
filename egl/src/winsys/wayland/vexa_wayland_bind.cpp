// Bindings of compositor wl_displays to EGL displays: eglBindWaylandDisplayWL
// puts the buffer-sharing global on a wl_display with its first EGL display,
// later ones join that binding, and the last eglUnbindWaylandDisplayWL
// takes the global away. An EGL display serves one wl_display at most.

#include "egl/src/vexa_egl_api.h"

#include <stdlib.h>

#include "device/vexa_cctx.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/winsys/wayland/vexa_buffer_sharing_server.h"
#include "egl/src/winsys/wayland/vexa_wayland_server.h"

pthread_mutex_t wayland_bindings_lock;
cutils_list wayland_bindings;

namespace {

wayland_display_binding *waylandp_binding_from_link(cutils_list_node *node)
{
    return reinterpret_cast<wayland_display_binding *>(reinterpret_cast<char *>(node) -
                                                       offsetof(wayland_display_binding, link));
}

egl_display **waylandp_displays(const wayland_display_binding *b)
{
    return static_cast<egl_display **>(b->displays.data);
}

// Only an initialised display of this library is stored: the protocol
// handlers follow the pointer later. Display records live as long as the
// process, so a display terminated meanwhile is still safe to look at.
bool waylandp_display_usable(egl_display *display)
{
    if (eglp_thread_state_get() == nullptr || egl_check_display_valid_and_retain(display) != EGL_SUCCESS)
        return false;
    egl_display_release(display);
    return true;
}

// With the lock held: whether the EGL display is bound to a wl_display
// other than this one.
bool waylandp_bound_elsewhere(const egl_display *display, const wl_display *native)
{
    for (cutils_list_node *n = wayland_bindings.head; n != nullptr; n = n->next) {
        const wayland_display_binding *b = waylandp_binding_from_link(n);
        if (b->display != native && wayland_binding_lists(b, display))
            return true;
    }
    return false;
}

// With the lock held: the display appended to the binding's list.
bool waylandp_append(wayland_display_binding *b, egl_display *display)
{
    if (cmem_array_grow(&b->displays, sizeof(egl_display *), b->displays.count + 1, WAYLAND_BINDING_GROWTH) != 0)
        return false;
    waylandp_displays(b)[b->displays.count++] = display;
    return true;
}

void waylandp_binding_free(wayland_display_binding *b)
{
    cmem_array_term(&b->displays);
    cctx_release(b->context);
    free(b);
}

// A binding of the wl_display listing the EGL display, with the global on
// it, or NULL with nothing left. Made without the lock: it creates the
// global.
wayland_display_binding *waylandp_binding_new(wl_display *native, egl_display *display)
{
    auto *b = static_cast<wayland_display_binding *>(calloc(1, sizeof(wayland_display_binding)));
    if (b == nullptr)
        return nullptr;
    b->context = cctx_get_global();
    if (b->context == nullptr) {
        free(b);
        return nullptr;
    }
    if (cmem_array_init(&b->displays, &cmemp_state(b->context)->default_heap, sizeof(egl_display *),
                        WAYLAND_BINDING_CAPACITY) != 0) {
        cctx_release(b->context);
        free(b);
        return nullptr;
    }
    waylandp_displays(b)[b->displays.count++] = display;
    b->global = wl_global_create(native, &vexa_buffer_sharing_interface, static_cast<int>(WAYLAND_SHARING_VERSION),
                                 display, wayland_bind_sharing);
    if (b->global == nullptr) {
        waylandp_binding_free(b);
        return nullptr;
    }
    b->display = native;
    return b;
}

} // namespace

wayland_display_binding *wayland_binding_find(wl_display *display)
{
    for (cutils_list_node *n = wayland_bindings.head; n != nullptr; n = n->next)
        if (waylandp_binding_from_link(n)->display == display)
            return waylandp_binding_from_link(n);
    return nullptr;
}

bool wayland_binding_lists(const wayland_display_binding *binding, const egl_display *display)
{
    egl_display *const *listed = waylandp_displays(binding);
    for (uint64_t i = 0; i < binding->displays.count; i++)
        if (listed[i] == display)
            return true;
    return false;
}

egl_display *wayland_binding_first_display(wl_display *display)
{
    pthread_mutex_lock(&wayland_bindings_lock);
    const wayland_display_binding *b = wayland_binding_find(display);
    egl_display *first = b != nullptr && b->displays.count != 0 ? waylandp_displays(b)[0] : nullptr;
    pthread_mutex_unlock(&wayland_bindings_lock);
    return first;
}

void wayland_bindings_free(void *lock)
{
    auto *m = static_cast<pthread_mutex_t *>(lock);
    pthread_mutex_lock(m);
    while (wayland_bindings.head != nullptr) {
        wayland_display_binding *b = waylandp_binding_from_link(wayland_bindings.head);
        cutils_list_remove(&wayland_bindings, &b->link);
        cmem_array_term(&b->displays);
        free(b);
    }
    pthread_mutex_unlock(m);
    pthread_mutex_destroy(m);
}

EGLBoolean eglBindWaylandDisplayWL(EGLDisplay dpy, wl_display *display)
{
    auto *egl = static_cast<egl_display *>(dpy);
    if (egl == nullptr || display == nullptr || !waylandp_display_usable(egl))
        return EGL_FALSE;
    pthread_mutex_lock(&wayland_bindings_lock);
    bool ok = !waylandp_bound_elsewhere(egl, display);
    wayland_display_binding *own = ok ? wayland_binding_find(display) : nullptr;
    if (own != nullptr)
        ok = waylandp_append(own, egl);
    pthread_mutex_unlock(&wayland_bindings_lock);
    if (!ok || own != nullptr)
        return ok ? EGL_TRUE : EGL_FALSE;

    wayland_display_binding *made = waylandp_binding_new(display, egl);
    if (made == nullptr)
        return EGL_FALSE;
    // Another thread may have bound meanwhile; the first binding stays.
    pthread_mutex_lock(&wayland_bindings_lock);
    ok = wayland_binding_find(display) == nullptr && !waylandp_bound_elsewhere(egl, display);
    if (ok)
        cutils_list_push_back(&wayland_bindings, &made->link);
    pthread_mutex_unlock(&wayland_bindings_lock);
    if (!ok) {
        wl_global_destroy(made->global);
        waylandp_binding_free(made);
    }
    return ok ? EGL_TRUE : EGL_FALSE;
}

EGLBoolean eglUnbindWaylandDisplayWL(EGLDisplay dpy, wl_display *display)
{
    auto *egl = static_cast<egl_display *>(dpy);
    if (egl == nullptr || display == nullptr || eglp_thread_state_get() == nullptr)
        return EGL_FALSE;
    pthread_mutex_lock(&wayland_bindings_lock);
    wayland_display_binding *b = wayland_binding_find(display);
    egl_display **listed = b != nullptr ? waylandp_displays(b) : nullptr;
    uint64_t at = 0;
    while (b != nullptr && at < b->displays.count && listed[at] != egl)
        at++;
    if (b == nullptr || at == b->displays.count) {
        pthread_mutex_unlock(&wayland_bindings_lock);
        return EGL_FALSE;
    }
    if (b->displays.count > 1) {
        listed[at] = listed[b->displays.count - 1];
        b->displays.count--;
        pthread_mutex_unlock(&wayland_bindings_lock);
        return EGL_TRUE;
    }
    cutils_list_remove(&wayland_bindings, &b->link);
    pthread_mutex_unlock(&wayland_bindings_lock);
    wl_global_destroy(b->global);
    waylandp_binding_free(b);
    return EGL_TRUE;
}
