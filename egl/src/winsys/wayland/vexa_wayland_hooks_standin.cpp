// Until the Wayland display binding exists, its registration adds no hook:
// EGL_WL_bind_wayland_display is not offered.

#include <stdint.h>

int32_t wayland_hooks_register(void);

int32_t wayland_hooks_register(void)
{
    return 0x3000; // EGL_SUCCESS
}
