// What EGL's front differs in between deliverables: the platforms
// eglGetPlatformDisplayEXT accepts, the client extension list, the hooks a
// window system adds, the window-surface compression attribute and the
// display-less back end's mark of configurations that take any format.
// Compiled once per window system.

#include "egl/src/vexa_egl_api.h"

#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_surface.h"
#include "egl/src/vexa_egl_winsys.h"

#if !defined(VEXA_WINSYS_X11) && !defined(VEXA_WINSYS_DUMMY) && !defined(VEXA_WINSYS_WAYLAND) &&                       \
    !defined(VEXA_WINSYS_GBM)
#error "compiled once per window system"
#endif

#if defined(VEXA_WINSYS_WAYLAND)
// The Wayland display binding registers its hooks here.
int32_t wayland_hooks_register(void);
#endif

// Turns a platform enum into a window-system table and hands it to eglp_display_get_or_create. The
// enums accepted depend on the build: X11 takes X11 and GBM, Wayland takes Wayland and GBM, GBM
// takes GBM alone, and the dummy build takes none.
egl_display *eglp_get_platform_display(uint32_t platform, void *native_display, const int32_t *attributes)
{
    eglp_thread_state *state = eglp_thread_state_get();
    // Without a thread state there is nowhere to record an error, so the caller just gets NULL.
    if (state == nullptr)
        return nullptr;
    const egl_winsys_implementation *table = nullptr;
#if defined(VEXA_WINSYS_X11)
    if (platform == EGL_PLATFORM_X11_KHR)
        table = egl_winsys_get_implementation_x11();
#elif defined(VEXA_WINSYS_WAYLAND)
    if (platform == EGL_PLATFORM_WAYLAND_KHR)
        table = egl_winsys_get_implementation_wayland();
#endif
#if !defined(VEXA_WINSYS_DUMMY)
    if (platform == EGL_PLATFORM_GBM_KHR)
        table = egl_winsys_get_implementation_gbm();
#else
    (void)platform;
#endif
    // A platform that matched no branch above leaves the table NULL. In the dummy build that is
    // the outcome for every enum.
    if (table == nullptr) {
        state->error = EGL_BAD_PARAMETER;
        return nullptr;
    }
    return eglp_display_get_or_create(native_display, table, attributes);
}

EGLDisplay eglGetPlatformDisplayEXT(EGLenum platform, void *native_display, const EGLint *attrib_list)
{
    return eglp_get_platform_display(platform, native_display, attrib_list);
}

// Each platform named here needs a matching branch in eglp_get_platform_display, so change the two
// together. The literals are joined by the compiler, so the space that ends a first half must stay
// or two names would merge.
const char *eglp_client_extension_list(void)
{
#if defined(VEXA_WINSYS_X11)
    return "EGL_EXT_client_extensions EGL_EXT_platform_base EGL_KHR_client_get_all_proc_addresses "
           "EGL_KHR_platform_x11 EGL_EXT_platform_x11 EGL_KHR_platform_gbm";
#elif defined(VEXA_WINSYS_WAYLAND)
    return "EGL_EXT_client_extensions EGL_EXT_platform_base EGL_KHR_client_get_all_proc_addresses "
           "EGL_KHR_platform_gbm EGL_KHR_platform_wayland EGL_EXT_platform_wayland";
#elif defined(VEXA_WINSYS_GBM)
    return "EGL_EXT_client_extensions EGL_EXT_platform_base EGL_KHR_client_get_all_proc_addresses "
           "EGL_KHR_platform_gbm";
#else
    return "EGL_EXT_client_extensions EGL_EXT_platform_base EGL_KHR_client_get_all_proc_addresses";
#endif
}

// The answer is an EGL code: success is EGL_SUCCESS, which is not zero, so callers cannot test it
// as a boolean.
int32_t eglp_hooks_register_build(void)
{
#if defined(VEXA_WINSYS_WAYLAND)
    return wayland_hooks_register();
#else
    return EGL_SUCCESS;
#endif
}

#if defined(VEXA_WINSYS_DUMMY)
void eglp_config_set_any_format(eglp_config *config, uint32_t value)
{
    // Relaxed order makes only the flag itself atomic; a reader that sees the new value learns
    // nothing about other writes.
    __atomic_store_n(&config->any_format, value, __ATOMIC_RELAXED);
}
#endif

uint32_t eglp_build_has_surface_compression(void)
{
#if defined(VEXA_WINSYS_DUMMY)
    return 1;
#else
    return 0;
#endif
}

// In the dummy build 0xFFFFFFFF becomes 0xFFFFFFFFFFFFFFFF, and 0x100000005 becomes 5 because the
// upper half is dropped. Other builds pass the pointer-sized handle through unchanged.
uint64_t eglp_native_pixmap_from_handle(uintptr_t pixmap)
{
#if defined(VEXA_WINSYS_DUMMY)
    // Integer identifiers: the low 32 bits, sign-extended.
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(pixmap)));
#else
    return pixmap;
#endif
}
