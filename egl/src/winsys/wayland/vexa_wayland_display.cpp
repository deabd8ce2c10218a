// Wayland EGL displays: the connection (the application's, or the default
// compositor's for EGL_DEFAULT_DISPLAY), the compositor's buffer-sharing
// global, and the DRM device it names, opened and authenticated. Set-up
// runs on a private queue, so that the application's events stay where
// they are.

#include "egl/src/vexa_egl_api.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/winsys/gbm/vexa_gbm.h"
#include "egl/src/winsys/wayland/vexa_wayland.h"
#include "platform/drm/vexa_drm.h"

namespace {

constexpr char kSharingName[] = "vexa_buffer_sharing";

void waylandp_global_remove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener kRegistryListener = {wayland_registry_global, waylandp_global_remove};
const vexa_buffer_sharing_listener kSharingListener = {wayland_alloc_device};

// Where a configuration list keeps an attribute's value, NULL when absent.
int32_t *waylandp_value(int32_t *list, int32_t attribute)
{
    for (int32_t *p = list; p[0] != EGL_NONE; p += 2)
        if (p[0] == attribute)
            return &p[1];
    return nullptr;
}

// An attribute's value, 0 when absent.
int32_t waylandp_read(const int32_t *list, int32_t attribute)
{
    int32_t value = 0;
    return eglp_attrib_list_find(list, attribute, &value) != 0 ? value : 0;
}

// A failed set-up undone, newest first; the connection goes when it is
// ours.
void waylandp_display_undo(wayland_winsys_display *d)
{
    wayland_close_device(d);
    // Left bound, the proxy would keep the record as listener data and a
    // queue about to go.
    if (d->sharing != nullptr)
        vexa_buffer_sharing_destroy(d->sharing);
    if (d->registry != nullptr)
        wl_registry_destroy(d->registry);
    if (d->queue != nullptr)
        wl_event_queue_destroy(d->queue);
    if (d->own_connection != 0)
        wl_display_disconnect(d->display);
    free(d);
}

} // namespace

void wayland_registry_global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *d = static_cast<wayland_winsys_display *>(data);
    // Older and newer versions are other protocols; a second global is
    // not bound over the first.
    if (d->sharing != nullptr || strcmp(interface, kSharingName) != 0 ||
        version != static_cast<uint32_t>(vexa_buffer_sharing_interface.version))
        return;
    const uint32_t bound = static_cast<uint32_t>(vexa_buffer_sharing_interface.version);
    d->sharing = reinterpret_cast<vexa_buffer_sharing *>(wl_proxy_marshal_constructor_versioned(
        reinterpret_cast<wl_proxy *>(registry), WL_REGISTRY_BIND, &vexa_buffer_sharing_interface, bound, name,
        vexa_buffer_sharing_interface.name, bound, nullptr));
    if (d->sharing != nullptr)
        vexa_buffer_sharing_add_listener(d->sharing, &kSharingListener, d);
}

void wayland_alloc_device(void *data, vexa_buffer_sharing *, const char *name)
{
    auto *d = static_cast<wayland_winsys_display *>(data);
    // One device per display: a repeated event would leak the first.
    if (d->drm_fd >= 0)
        return;
    int fd = vexa_drm()->open_busid(name);
    if (fd >= 0)
        d->drm_fd = fd;
}

void wayland_close_device(wayland_winsys_display *d)
{
    (void)gbmp_device_term(d->gbm_device);
    d->gbm_device = 0;
    if (d->drm_fd >= 0)
        vexa_drm()->close(d->drm_fd);
    d->drm_fd = -1;
}

int32_t wayland_authenticate(wayland_winsys_display *d)
{
    // The compositor names its device in reply to the bind.
    (void)wayland_roundtrip(d);
    if (d->drm_fd < 0)
        return EGL_BAD_ACCESS;
    drm_magic_t magic = 0;
    if (vexa_drm()->get_magic(d->drm_fd, &magic) != 0) {
        wayland_close_device(d);
        return EGL_BAD_ACCESS;
    }
    // Success gets no reply. A refusal is a protocol error, after which
    // the compositor hangs up: a round trip that does not complete is a
    // refusal, whether or not the error could be read before the hang-up.
    vexa_buffer_sharing_auth(d->sharing, magic);
    if (wayland_roundtrip(d) == 0 || wl_display_get_error(d->display) != 0)
        return EGL_BAD_ACCESS;
    return gbmp_device_init(d->drm_fd, &d->gbm_device) == 0 ? EGL_SUCCESS : EGL_BAD_ACCESS;
}

void *wayland_display_init(void *native_display, egl_display *display, const int32_t *)
{
    auto *connection = static_cast<wl_display *>(native_display);
    uint8_t own = 0;
    if (connection == nullptr) {
        connection = wl_display_connect(nullptr);
        if (connection == nullptr)
            return nullptr;
        own = 1;
    }
    auto *d = static_cast<wayland_winsys_display *>(calloc(1, sizeof(wayland_winsys_display)));
    if (d == nullptr) {
        if (own != 0)
            wl_display_disconnect(connection);
        return nullptr;
    }
    d->display = connection;
    d->own_connection = own;
    d->egl_display = display;
    d->drm_fd = -1;
    d->display_fd = wl_display_get_fd(connection);
    struct stat st;
    if (fstat(d->display_fd, &st) != 0) {
        waylandp_display_undo(d);
        return nullptr;
    }
    d->display_dev = static_cast<uint64_t>(st.st_dev);
    d->display_ino = static_cast<uint64_t>(st.st_ino);

    d->queue = wl_display_create_queue(connection);
    if (d->queue == nullptr) {
        waylandp_display_undo(d);
        return nullptr;
    }
    // The registry's events, and so the bound global's, come to the
    // private queue.
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(connection));
    if (wrapper != nullptr) {
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), d->queue);
        d->registry = wl_display_get_registry(wrapper);
        wl_proxy_wrapper_destroy(wrapper);
    }
    if (d->registry == nullptr) {
        waylandp_display_undo(d);
        return nullptr;
    }
    wl_registry_add_listener(d->registry, &kRegistryListener, d);
    (void)wayland_roundtrip(d);
    if (d->sharing == nullptr || wayland_authenticate(d) != EGL_SUCCESS) {
        waylandp_display_undo(d);
        return nullptr;
    }
    wl_registry_destroy(d->registry);
    d->registry = nullptr;
    // No proxy may stay on a queue that goes; the sharing object expects
    // no further events.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(d->sharing), nullptr);
    wl_event_queue_destroy(d->queue);
    d->queue = nullptr;
    return d;
}

void wayland_display_term(void *handle)
{
    auto *d = static_cast<wayland_winsys_display *>(handle);
    if (d == nullptr)
        return;
    wayland_close_device(d);
    // A display the application disconnected took its proxies' connection
    // with it: the proxy is left alone then.
    if (d->sharing != nullptr && wayland_connection_live(d))
        vexa_buffer_sharing_destroy(d->sharing);
    if (d->own_connection != 0)
        wl_display_disconnect(d->display);
    free(d);
}

void wayland_update_configs(void *, int32_t **attribute_lists, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        int32_t *list = attribute_lists[i];
        const wayland_color_format *format =
            wayland_color_format_find(waylandp_read(list, EGL_ALPHA_SIZE), waylandp_read(list, EGL_RED_SIZE),
                                      waylandp_read(list, EGL_GREEN_SIZE), waylandp_read(list, EGL_BLUE_SIZE));
        int32_t *surface_type = waylandp_value(list, EGL_SURFACE_TYPE);
        // A format variant with bit 0 set has no window format.
        if (format == nullptr || surface_type == nullptr || (waylandp_read(list, EGLP_FORMAT_VARIANT) & 1) != 0)
            continue;
        if ((*surface_type & EGL_PBUFFER_BIT) != 0)
            *surface_type |= EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT;
    }
}

const char *wayland_get_extension_string(void *)
{
    return "EGL_KHR_partial_update EGL_EXT_swap_buffers_with_damage EGL_KHR_swap_buffers_with_damage";
}
