// The window-system table of the display-less build. Surfaces, presents and
// pixmaps are not offered yet: their slots stay empty.

#include "egl/src/vexa_egl_winsys.h"
#include "egl/src/winsys/linux/vexa_dummy.h"

#if !defined(VEXA_WINSYS_DUMMY)
#error "the display-less back end belongs to the display-less build"
#endif

namespace {

constexpr egl_winsys_implementation dummyp_make_table(void)
{
    egl_winsys_implementation t = {};
    t.probe_native_display = dummy_probe_native_display;
    t.display_init = dummy_display_init;
    t.display_term = dummy_display_term;
    t.update_configs = dummy_update_configs;
    t.get_extension_string = dummy_get_extension_string;
    return t;
}

constexpr egl_winsys_implementation dummyp_table = dummyp_make_table();

} // namespace

const egl_winsys_implementation *egl_winsys_get_implementation_linux(void)
{
    return &dummyp_table;
}
