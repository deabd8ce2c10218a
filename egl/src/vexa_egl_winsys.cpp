// The window-system tables of one deliverable, compiled once per build. The
// tables live with their back ends (winsys/linux, winsys/gbm, winsys/x11,
// winsys/wayland).

#include <stddef.h>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_image.h"
#include "egl/src/vexa_egl_surface.h"
#include "egl/src/vexa_egl_winsys.h"

#if !defined(VEXA_WINSYS_X11) && !defined(VEXA_WINSYS_DUMMY) && !defined(VEXA_WINSYS_WAYLAND) &&                       \
    !defined(VEXA_WINSYS_GBM)
#error "compiled once per window system"
#endif

namespace {

#if defined(VEXA_WINSYS_X11)
// Selects one window-system table at compile time, lets a process-wide override take its place,
// and hands out table slots as plain function pointers. The override is a single atomic pointer
// shared by eglp_winsys_get_default and eglp_winsys_set_default; egl_winsys_get_implementation
// ignores it. The getters copy a slot without calling it, so a slot the back end left NULL comes
// back as a null pointer for the caller to test. Apart from eglp_winsys_get_native_buffer_fd,
// those that take a table need it to be non-null.
constexpr uint32_t kSlots = 27;
#else
constexpr uint32_t kSlots = 26;
#endif
// The record holds function pointers alone, so its size gives the slot count: with 8-byte pointers
// 26 slots make 208 bytes and the 27 of X11 make 216. Adding a slot without raising kSlots stops
// the build here.
static_assert(sizeof(egl_winsys_implementation) == kSlots * sizeof(void (*)(void)), "one pointer per slot");

const egl_winsys_implementation *g_default_override = nullptr;

} // namespace

const egl_winsys_implementation *egl_winsys_get_implementation(void)
{
#if defined(VEXA_WINSYS_X11)
    // The first branch that matches wins, so a build defining several of the macros gets the table
    // of the earliest one.
    return egl_winsys_get_implementation_x11();
#elif defined(VEXA_WINSYS_GBM)
    return egl_winsys_get_implementation_gbm();
#elif defined(VEXA_WINSYS_WAYLAND)
    return egl_winsys_get_implementation_wayland();
#else
    return egl_winsys_get_implementation_linux();
#endif
}

const egl_winsys_implementation *eglp_winsys_get_default(void)
{
    // Loaded once into a local, so the null test and the returned value agree even if another
    // thread swaps the override in between. The acquire pairs with the release store below, which
    // makes table contents written before that store visible here.
    const egl_winsys_implementation *t = __atomic_load_n(&g_default_override, __ATOMIC_ACQUIRE);
    return t != nullptr ? t : egl_winsys_get_implementation();
}

void eglp_winsys_set_default(const egl_winsys_implementation *table)
{
    // Stores the pointer, not a copy, so the table must outlive both its time as override and any
    // caller still holding it.
    __atomic_store_n(&g_default_override, table, __ATOMIC_RELEASE);
}

eglp_winsys_native_buffer_fd_fn eglp_winsys_get_native_buffer_fd(const egl_winsys_implementation *table)
{
    // A null result means either no table or an empty slot; the caller cannot tell which.
    return table != nullptr ? table->get_native_buffer_fd : nullptr;
}

uint32_t eglp_winsys_slot_count(void)
{
    return kSlots;
}

eglp_winsys_probe_fn eglp_winsys_get_probe(const egl_winsys_implementation *table)
{
    return table->probe_native_display;
}

eglp_winsys_display_init_fn eglp_winsys_get_display_init(const egl_winsys_implementation *table)
{
    return table->display_init;
}

eglp_winsys_display_term_fn eglp_winsys_get_display_term(const egl_winsys_implementation *table)
{
    return table->display_term;
}

eglp_winsys_extension_string_fn eglp_winsys_get_extension_string(const egl_winsys_implementation *table)
{
    return table->get_extension_string;
}

eglp_winsys_config_info_fn eglp_winsys_get_config_info(const egl_winsys_implementation *table)
{
    return table->get_native_config_info;
}

eglp_winsys_update_configs_fn eglp_winsys_get_update_configs(const egl_winsys_implementation *table)
{
    return table->update_configs;
}

eglp_winsys_match_pixmap_fn eglp_winsys_get_match_pixmap(const egl_winsys_implementation *table)
{
    return table->match_native_pixmap;
}

eglp_winsys_config_formats_fn eglp_winsys_get_config_formats(const egl_winsys_implementation *table)
{
    return table->get_native_config_formats;
}

eglp_winsys_create_pixmap_fn eglp_winsys_get_create_pixmap(const egl_winsys_implementation *table)
{
    return table->create_pixmap_surface;
}

eglp_winsys_destroy_surface_fn eglp_winsys_get_destroy_surface(const egl_winsys_implementation *table)
{
    return table->destroy_surface;
}

eglp_winsys_color_buffers_fn eglp_winsys_get_color_buffers(const egl_winsys_implementation *table)
{
    return table->get_native_color_buffers;
}

eglp_winsys_check_image_target_fn eglp_winsys_get_check_image_target(const egl_winsys_implementation *table)
{
    return table->check_image_target;
}

eglp_winsys_query_window_fn eglp_winsys_get_query_window(const egl_winsys_implementation *table)
{
    return table->query_window_attribute;
}

eglp_winsys_wait_native_fn eglp_winsys_get_wait_native(const egl_winsys_implementation *table)
{
    return table->wait_native;
}

eglp_winsys_convert_pixmap_fn eglp_winsys_get_convert_pixmap(const egl_winsys_implementation *table)
{
    return table->convert_platform_pixmap;
}

void eglp_winsys_get_window_slots(const egl_winsys_implementation *table, eglp_winsys_window_slots *out)
{
    out->create = table->create_window_surface;
    out->destroy = table->destroy_surface;
    out->acquire = table->acquire_buffer;
    out->present = table->present_buffer;
    out->release = table->release_buffer;
    out->set_swap_interval = table->set_swap_interval;
#if defined(VEXA_WINSYS_X11)
    // This member exists only in the X11 record, so naming it in another build would not compile.
    // The other branch writes null rather than leaving the caller's old value in place.
    out->convert_window = table->convert_platform_window;
#else
    out->convert_window = nullptr;
#endif
    out->set_single_buffer_mode = table->set_single_buffer_mode;
    out->present_single_buffer = table->present_single_buffer;
}
