// The window-system table of the Wayland back end: the default table of the
// Wayland build and EGL_PLATFORM_WAYLAND_KHR's. Wayland displays have no
// pixmap surfaces and no native waits.

#include "egl/src/vexa_egl_winsys.h"
#include "egl/src/winsys/wayland/vexa_wayland.h"

#if !defined(VEXA_WINSYS_WAYLAND)
#error "the Wayland back end belongs to the Wayland build"
#endif

namespace {

constexpr egl_winsys_implementation waylandp_make_table(void)
{
    egl_winsys_implementation t = {};
    t.probe_native_display = wayland_probe_native_display;
    t.display_init = wayland_display_init;
    t.display_term = wayland_display_term;
    t.update_configs = wayland_update_configs;
    t.get_extension_string = wayland_get_extension_string;
    t.create_window_surface = wayland_create_window_surface;
    t.destroy_surface = wayland_destroy_surface;
    t.acquire_buffer = wayland_acquire_buffer;
    t.present_buffer = wayland_present_buffer;
    t.set_swap_interval = wayland_set_swap_interval;
    t.query_window_attribute = wayland_query_window_attribute;
    t.release_buffer = wayland_release_buffer;
    return t;
}

constexpr egl_winsys_implementation waylandp_table = waylandp_make_table();

} // namespace

const egl_winsys_implementation *egl_winsys_get_implementation_wayland(void)
{
    return &waylandp_table;
}
