// The window-system table of the GBM back end: the default table of the GBM
// build, and EGL_PLATFORM_GBM_KHR's in the X11 and Wayland builds. GBM
// displays have no pixmap surfaces, swap interval or native waits.

#include "egl/src/vexa_egl_winsys.h"
#include "egl/src/winsys/gbm/vexa_gbm.h"

#if !defined(VEXA_WINSYS_X11) && !defined(VEXA_WINSYS_WAYLAND) && !defined(VEXA_WINSYS_GBM)
#error "the GBM back end belongs to the X11, Wayland and GBM builds"
#endif

namespace {

constexpr egl_winsys_implementation gbmp_make_table(void)
{
    egl_winsys_implementation t = {};
    t.probe_native_display = gbmp_probe_native_display;
    t.display_init = gbmp_display_init;
    t.display_term = gbmp_display_term;
    t.update_configs = gbmp_update_configs;
    t.get_extension_string = gbmp_get_extension_string;
    t.create_window_surface = gbmp_create_window_surface;
    t.destroy_surface = gbmp_destroy_surface;
    t.acquire_buffer = gbmp_acquire_buffer;
    t.present_buffer = gbmp_present_buffer;
    t.get_native_color_buffers = gbmp_get_native_color_buffers;
    t.query_window_attribute = gbmp_query_window_attribute;
    t.get_native_device = gbmp_get_native_device;
    t.auth_magic = gbmp_auth_magic;
    return t;
}

constexpr egl_winsys_implementation gbmp_table = gbmp_make_table();

} // namespace

const egl_winsys_implementation *egl_winsys_get_implementation_gbm(void)
{
    return &gbmp_table;
}
