// Whether a native display is a wl_display, found without dereferencing an
// address that may not be mapped: the application may hand any pointer to
// eglGetDisplay, and may have disconnected its display before
// eglTerminate.

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "egl/src/vexa_egl_api.h"
#include "egl/src/winsys/wayland/vexa_wayland.h"

namespace {

constexpr char kDisplayName[] = "wl_display";
constexpr size_t kNameBytes = sizeof kDisplayName; // with its terminating zero

// Reads of memory that the readability test passed but that belongs to no
// live object of ours (a freed display reads as garbage, which the name
// check refuses): the sanitizer must not count them, and libc's string
// functions, which it intercepts, are not used.
__attribute__((no_sanitize("address"))) const void *waylandp_peek_pointer(const void *address)
{
    const volatile unsigned char *bytes = static_cast<const volatile unsigned char *>(address);
    uintptr_t value = 0;
    for (size_t i = sizeof value; i > 0; i--)
        value = value << 8 | bytes[i - 1];
    return reinterpret_cast<const void *>(value);
}

__attribute__((no_sanitize("address"))) bool waylandp_peek_name(const void *address)
{
    const volatile char *name = static_cast<const volatile char *>(address);
    for (size_t i = 0; i < kNameBytes; i++)
        if (name[i] != kDisplayName[i])
            return false;
    return true;
}

} // namespace

bool wayland_probe_wl_display(const void *address, size_t n)
{
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        page = 4096;
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    if (n == 0 || at + n < at)
        return false;
    if (mlock(address, n) != 0)
        return false;
    // Locked pages are mapped; resident ones can be read without a fault.
    const uintptr_t start = at & ~(static_cast<uintptr_t>(page) - 1);
    const size_t length = at + n - start;
    const size_t pages = (length + static_cast<size_t>(page) - 1) / static_cast<size_t>(page);
    unsigned char resident[2] = {0, 0};
    bool readable = pages <= 2 && mincore(reinterpret_cast<void *>(start), length, resident) == 0;
    for (size_t i = 0; readable && i < pages; i++)
        readable = (resident[i] & 1) != 0;
    munlock(address, n);
    return readable;
}

bool wayland_is_wl_display(const void *pointer)
{
    // A wl_display begins with its interface record's address, and the
    // record with the interface's name.
    if (pointer == nullptr || !wayland_probe_wl_display(pointer, sizeof(void *)))
        return false;
    const void *interface = waylandp_peek_pointer(pointer);
    if (interface == nullptr || !wayland_probe_wl_display(interface, sizeof(void *)))
        return false;
    const void *name = waylandp_peek_pointer(interface);
    if (name == nullptr || !wayland_probe_wl_display(name, kNameBytes))
        return false;
    return waylandp_peek_name(name);
}

bool wayland_connection_live(const wayland_winsys_display *d)
{
    struct stat st;
    if (fstat(d->display_fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != d->display_dev ||
        static_cast<uint64_t>(st.st_ino) != d->display_ino)
        return false;
    return wayland_is_wl_display(d->display);
}

int32_t wayland_probe_native_display(void *native_display, const int32_t *attributes, int32_t *is_mine)
{
    *is_mine = 0;
    // This platform takes no attributes.
    if (attributes != nullptr && attributes[0] != EGL_NONE)
        return EGL_BAD_ATTRIBUTE;
    // EGL_DEFAULT_DISPLAY: the default compositor, connected at set-up.
    if (native_display == nullptr) {
        *is_mine = 1;
        return EGL_SUCCESS;
    }
    *is_mine = wayland_is_wl_display(native_display) ? 1 : 0;
    return EGL_SUCCESS;
}
