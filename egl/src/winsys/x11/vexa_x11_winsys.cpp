// The window-system table of the X11 back end: the default table of the
// X11 build and EGL_PLATFORM_X11_KHR's. DRI2 has no swap interval here, so
// eglSwapInterval changes nothing.

#include "egl/src/vexa_egl_winsys.h"
#include "egl/src/winsys/x11/vexa_x11.h"

#if !defined(VEXA_WINSYS_X11)
#error "the X11 back end belongs to the X11 build"
#endif

namespace {

constexpr egl_winsys_implementation x11p_make_table(void)
{
    egl_winsys_implementation t = {};
    t.probe_native_display = x11p_probe_native_display;
    t.display_init = x11p_display_init;
    t.display_term = x11p_display_term;
    t.update_configs = x11p_update_configs;
    t.get_extension_string = x11p_get_extension_string;
    t.create_window_surface = x11p_create_window_surface;
    t.create_pixmap_surface = x11p_create_pixmap_surface;
    t.destroy_surface = x11p_destroy_surface;
    t.acquire_buffer = x11p_acquire_buffer;
    t.present_buffer = x11p_present_buffer;
    t.match_native_pixmap = x11p_match_native_pixmap;
    t.get_native_color_buffers = x11p_get_native_color_buffers;
    t.wait_native = x11p_wait_native;
    t.query_window_attribute = x11p_query_window_attribute;
    t.release_buffer = x11p_release_buffer;
    t.convert_platform_window = x11p_convert_platform_window;
    t.convert_platform_pixmap = x11p_convert_platform_pixmap;
    t.check_image_target = x11p_check_image_target;
    return t;
}

constexpr egl_winsys_implementation x11p_table = x11p_make_table();

} // namespace

const egl_winsys_implementation *egl_winsys_get_implementation_x11(void)
{
    return &x11p_table;
}
