// The window-system table of the display-less build.

#include "egl/src/vexa_egl_winsys.h"
#include "egl/src/winsys/linux/vexa_dummy.h"

#if !defined(VEXA_WINSYS_DUMMY)
#error "the display-less back end belongs to the display-less build"
#endif

namespace {

// Builds the table through which EGL reaches this back end, binding each operation to its function
// at compile time. The getter below hands out the address of that single constant table.
constexpr egl_winsys_implementation dummyp_make_table(void)
{
    // Starts from an empty table, so a slot without an assignment below holds no function.
    egl_winsys_implementation t = {};
    t.probe_native_display = dummy_probe_native_display;
    t.display_init = dummy_display_init;
    t.display_term = dummy_display_term;
    t.update_configs = dummy_update_configs;
    t.get_extension_string = dummy_get_extension_string;
    t.create_window_surface = dummy_create_window_surface;
    t.create_pixmap_surface = dummy_create_pixmap_surface;
    t.destroy_surface = dummy_destroy_surface;
    t.acquire_buffer = dummy_acquire_buffer;
    t.present_buffer = dummy_present_buffer;
    t.match_native_pixmap = dummy_match_native_pixmap;
    t.get_native_color_buffers = dummy_get_native_color_buffers;
    t.query_window_attribute = dummy_query_window_attribute;
    t.release_buffer = dummy_release_buffer;
    return t;
}

constexpr egl_winsys_implementation dummyp_table = dummyp_make_table();

} // namespace

const egl_winsys_implementation *egl_winsys_get_implementation_linux(void)
{
    // The table has static storage and is constant, so callers may keep the pointer, share it
    // between threads and must not free it.
    return &dummyp_table;
}
