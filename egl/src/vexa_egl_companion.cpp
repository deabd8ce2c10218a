// Functions exported for companion components: waiting until a surface's
// frames are shown, a checksum-and-overwrite pass over a mapped colour
// buffer, and setting configuration values.

#include "egl/src/vexa_egl_api.h"

#include <string.h>

#include "cdbg/src/vexa_cdbg.h"
#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_surface.h"

namespace {

// Waits for a surface's display, checksums a mapped colour buffer and forwards configuration
// values. The wait retains the display before the surface and releases them in reverse. The
// checksum XORs each pixel of plane 0 and then fills it with ones, so the pass destroys the image
// and can't be repeated for the same result.
template <typename T> uint32_t eglp_checksum_rows(uint8_t *base, uint64_t stride, int64_t width, int64_t height)
{
    uint32_t sum = 0;
    for (int64_t y = 0; y < height; y++) {
        uint8_t *row = base + static_cast<uint64_t>(y) * stride;
        for (int64_t x = 0; x < width; x++) {
            T v;
            // Copying through memcpy avoids assuming that the row address is aligned for T.
            memcpy(&v, row + x * sizeof(T), sizeof(T));
            sum ^= static_cast<uint32_t>(v);
            const T ones = static_cast<T>(~static_cast<T>(0));
            memcpy(row + x * sizeof(T), &ones, sizeof(T));
        }
    }
    return sum;
}

} // namespace

uint32_t eglp_wait_buffer_displayed(egl_display *display, void *surface)
{
    if (egl_check_display_valid_and_retain(display) != EGL_SUCCESS)
        return 0;
    if (eglp_surface_validate_and_retain(display, surface) != EGL_SUCCESS) {
        // Only the display is held at this point, so only it is released.
        egl_display_release(display);
        return 0;
    }
    uint32_t valid = eglp_surface_wait_displayed(surface);
    eglWaitNative(EGL_CORE_NATIVE_ENGINE);
    eglp_surface_release(surface);
    egl_display_release(display);
    return valid;
}

// Returns 0 for an unmapped buffer or an unhandled pixel size, but equal pixels cancel under XOR,
// so 0 can also be a real checksum.
uint32_t eglp_read_write_buffer(egl_color_buffer *buffer)
{
    auto *base = static_cast<uint8_t *>(egl_color_buffer_get_mapped_address(buffer, 0));
    uint32_t pixel = egl_color_buffer_rgb_format_get_bpp(egl_color_buffer_get_format(buffer)) / 8;
    if (base == nullptr || (pixel != 4 && pixel != 2 && pixel != 1))
        return 0;
    // Rounds the stride down to whole pixels: 4098 bytes at 4 per pixel becomes 4096.
    uint64_t stride = egl_color_buffer_get_line_stride(buffer, 0) / pixel * pixel;
    int64_t width = egl_color_buffer_get_width(buffer);
    int64_t height = egl_color_buffer_get_height(buffer);
    if (pixel == 4)
        return eglp_checksum_rows<uint32_t>(base, stride, width, height);
    if (pixel == 2)
        return eglp_checksum_rows<uint16_t>(base, stride, width, height);
    return eglp_checksum_rows<uint8_t>(base, stride, width, height);
}

uint32_t egl_env_set(const char *name, const char *value)
{
    return cdbg_env_set(name, value);
}
