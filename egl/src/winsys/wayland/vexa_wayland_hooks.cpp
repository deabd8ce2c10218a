// What EGL_WL_bind_wayland_display adds to EGL, as hooks in front of the
// built-in ones: the extension's name first in every display's string, its
// three entry points first in eglGetProcAddress's table, wl_buffers of
// bound displays as image sources, and EGL_WAYLAND_PLANE_WL as their
// attribute. Also eglQueryWaylandBufferWL.

#include "egl/src/vexa_egl_api.h"

#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_image.h"
#include "egl/src/winsys/wayland/vexa_wayland_server.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// The hooks' tag and mask: the walks run a hook whose mask has bit 0.
constexpr uint32_t kHookTag = 16;
constexpr uint32_t kHookMask = 63;

// The table stores functions of different signatures under one pointer type, so whoever fetches an
// entry must cast it back to its real type before calling it.
template <typename F> void (*waylandp_proc(F *fn))(void)
{
    return reinterpret_cast<void (*)(void)>(fn);
}

// With sizeof, the lengths count the terminator: a longer name that only
// begins like one of these is not it.
const eglp_proc_entry kEntries[] = {
    {"eglBindWaylandDisplayWL", sizeof("eglBindWaylandDisplayWL"), waylandp_proc(eglBindWaylandDisplayWL)},
    {"eglUnbindWaylandDisplayWL", sizeof("eglUnbindWaylandDisplayWL"), waylandp_proc(eglUnbindWaylandDisplayWL)},
    {"eglQueryWaylandBufferWL", sizeof("eglQueryWaylandBufferWL"), waylandp_proc(eglQueryWaylandBufferWL)},
};
constexpr uint32_t kEntryCount = sizeof kEntries / sizeof kEntries[0];

// The info of one of our buffers when its client's wl_display is bound to
// the EGL display, or NULL with the image hook's error.
const wayland_buffer_info *waylandp_bound_info(egl_display *display, wl_resource *buffer, int32_t *error)
{
    // Both callers have already passed the buffer through wayland_buffer_info_of, which refuses
    // NULL and foreign resources; nothing is checked again before the client is read from it.
    wl_client *client = wl_resource_get_client(buffer);
    wl_display *native = client != nullptr ? wl_client_get_display(client) : nullptr;
    if (native == nullptr) {
        *error = EGL_BAD_ALLOC;
        return nullptr;
    }
    pthread_mutex_lock(&wayland_bindings_lock);
    const wayland_display_binding *b = wayland_binding_find(native);
    // A binding of the client's wl_display is not enough by itself: it must list this very EGL
    // display, or a buffer of one compositor display could be used through an unrelated EGL
    // display.
    const bool bound = b != nullptr && wayland_binding_lists(b, display);
    pthread_mutex_unlock(&wayland_bindings_lock);
    *error = EGL_BAD_NATIVE_WINDOW;
    // *error holds EGL_BAD_NATIVE_WINDOW even when an info is returned, so callers may look at it
    // only after a NULL.
    return bound ? wayland_buffer_info_of(buffer) : nullptr;
}

} // namespace

int32_t wayland_hooks_register(void)
{
    struct hook {
        eglp_hook_fn fn;
        uint32_t kind;
    };
    // The entry-point hook has to stay last: the cleanup below goes to made[count - 1], which is
    // made[3] once all four are registered.
    const hook hooks[] = {
        {wayland_image_hook, 0},
        {wayland_image_attrib_hook, 3},
        {wayland_extension_hook, 1},
        {wayland_entry_points_hook, 2},
    };
    // The lock must be ready before the first hook is registered, because the image hook takes it.
    if (pthread_mutex_init(&wayland_bindings_lock, nullptr) != 0)
        return EGL_BAD_ALLOC;
    eglp_hook *made[sizeof hooks / sizeof hooks[0]] = {};
    uint32_t count = 0;
    for (const hook &h : hooks) {
        int32_t result = eglp_hook_register(h.fn, h.kind, kHookTag, kHookMask, &made[count]);
        if (result != EGL_SUCCESS) {
            // Undone newest first. If the third registration fails, count is 2, so made[1] and
            // then made[0] are freed and the failed slot is not touched.
            while (count > 0)
                eglp_hook_free(made[--count]);
            pthread_mutex_destroy(&wayland_bindings_lock);
            return result;
        }
        count++;
    }
    // Set only when no registration can fail any more: the failure path above destroys the lock
    // itself and must not meet a hook that also owns it.
    eglp_hook_set_cleanup(made[count - 1], &wayland_bindings_lock, wayland_bindings_free);
    return EGL_SUCCESS;
}

int32_t wayland_extension_hook(void *request)
{
    auto *r = static_cast<eglp_extension_request *>(request);
    if (r->display == nullptr)
        return EGL_BAD_PARAMETER;
    return eglp_extension_string_append(r, "EGL_WL_bind_wayland_display");
}

int32_t wayland_entry_points_hook(void *request)
{
    auto *r = static_cast<eglp_entries_request *>(request);
    // A request without an array is the counting pass. The count is added to, not set, since other
    // hooks' entries share it.
    if (r->entries == nullptr) {
        *r->count += kEntryCount;
        return EGL_SUCCESS;
    }
    // Room for the whole table is checked before the first write, so a failure leaves array and
    // count as they were. With a count of 5 and a capacity of 7, 5 + 3 exceeds 7 and nothing is
    // added.
    if (r->capacity < *r->count + kEntryCount)
        return EGL_BAD_ALLOC;
    for (const eglp_proc_entry &e : kEntries)
        r->entries[(*r->count)++] = e;
    return EGL_SUCCESS;
}

int32_t wayland_image_attrib_hook(void *question)
{
    auto *q = static_cast<eglp_image_attribute_question *>(question);
    // EGL_BAD_PARAMETER means the attribute is not this hook's; EGL_BAD_MATCH below means it is,
    // but was given with another image target.
    if (q->attribute != EGL_WAYLAND_PLANE_WL)
        return EGL_BAD_PARAMETER;
    return q->target == EGL_WAYLAND_BUFFER_WL ? EGL_SUCCESS : EGL_BAD_MATCH;
}

int32_t wayland_image_hook(void *question)
{
    auto *q = static_cast<eglp_image_source_question *>(question);
    if (q->target != EGL_WAYLAND_BUFFER_WL)
        return EGL_BAD_PARAMETER;
    int32_t plane = 0;
    // A missing attribute leaves plane at 0, the same as an explicit 0. Any other plane is
    // refused, as create_buffer records a single descriptor and stride per buffer.
    if (eglp_attrib_list_find(q->attributes, EGL_WAYLAND_PLANE_WL, &plane) != 0 && plane != 0)
        return EGL_BAD_ATTRIBUTE;
    auto *buffer = static_cast<wl_resource *>(q->buffer);
    if (wayland_buffer_info_of(buffer) == nullptr)
        return EGL_BAD_NATIVE_WINDOW;
    int32_t error = EGL_SUCCESS;
    const wayland_buffer_info *info = waylandp_bound_info(q->display, buffer, &error);
    if (info == nullptr)
        return error;
    // The same three inputs that create_buffer validated, conversion being recorded there as 0, so
    // this yields the format that passed its checks.
    const uint64_t format = egl_cobj_surface_format_create(info->fourcc, info->modifier, info->conversion);
    // The colour buffer imports the memory; the descriptor stays the info's.
    egl_color_buffer *color = egl_color_buffer_wrap_external(
        q->display, EGLP_IMPORT_DMA_BUF, &info->fd, 0, static_cast<int32_t>(info->stride),
        static_cast<uint32_t>(info->width), static_cast<uint32_t>(info->height), nullptr, format, 0, 0, 0, nullptr);
    if (color == nullptr)
        return EGL_BAD_ALLOC;
    *q->out = color;
    return EGL_SUCCESS;
}

EGLBoolean eglQueryWaylandBufferWL(EGLDisplay dpy, wl_resource *buffer, EGLint attribute, EGLint *value)
{
    auto *display = static_cast<egl_display *>(dpy);
    // The buffer is tested here first because waylandp_bound_info reads its client without a NULL
    // check. *value is written only on paths that return EGL_TRUE.
    if (display == nullptr || value == nullptr || wayland_buffer_info_of(buffer) == nullptr)
        return EGL_FALSE;
    int32_t error = EGL_SUCCESS;
    const wayland_buffer_info *info = waylandp_bound_info(display, buffer, &error);
    if (info == nullptr)
        return EGL_FALSE;
    switch (attribute) {
    case EGL_WIDTH:
        *value = info->width;
        return EGL_TRUE;
    case EGL_HEIGHT:
        *value = info->height;
        return EGL_TRUE;
    case EGL_TEXTURE_FORMAT: {
        const cobj_format format = egl_cobj_surface_format_create(info->fourcc, info->modifier, info->conversion);
        // Only this attribute needs the format to be describable as a plain RGB or RGBA texture;
        // width and height are answered without looking at it.
        if (format == 0 || cobj_format_is_yuv(&format) != 0 || egl_color_buffer_validate_format(format) == 0)
            return EGL_FALSE;
        cobj_component_layout layout;
        cobj_format_get_component_layout(&format, &layout);
        *value = layout.channel[3].size != 0 ? EGL_TEXTURE_RGBA : EGL_TEXTURE_RGB;
        return EGL_TRUE;
    }
    // A constant answer: nothing in the buffer's info records an orientation, so it is the same
    // for each buffer.
    case EGL_WAYLAND_Y_INVERTED_WL:
        *value = 1;
        return EGL_TRUE;
    default:
        return EGL_FALSE;
    }
}
