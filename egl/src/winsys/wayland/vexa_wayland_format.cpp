// The colour formats of Wayland windows: linear dumb buffers in one of five
// RGB layouts, chosen by a config's or window's exact channel sizes, and the
// surface formats a window's colour buffers may have.

#include <initializer_list>

#include <drm_fourcc.h>

#include "egl/src/winsys/wayland/vexa_wayland.h"
#include "surfaces/vexa_cobj_format.h"

const wayland_color_format wayland_color_formats[WAYLAND_COLOR_FORMAT_COUNT] = {
    {DRM_FORMAT_BGR565, 0, 5, 6, 5},   {DRM_FORMAT_ABGR1555, 1, 5, 5, 5}, {DRM_FORMAT_ABGR4444, 4, 4, 4, 4},
    {DRM_FORMAT_XBGR8888, 0, 8, 8, 8}, {DRM_FORMAT_ABGR8888, 8, 8, 8, 8},
};

const wayland_color_format *wayland_color_format_find(int32_t alpha, int32_t red, int32_t green, int32_t blue)
{
    for (const wayland_color_format &f : wayland_color_formats)
        if (f.alpha == alpha && f.red == red && f.green == green && f.blue == blue)
            return &f;
    return nullptr;
}

bool wayland_format_valid(uint64_t format)
{
    return egl_color_buffer_validate_format(format) != 0;
}

bool wayland_window_format_check(uint64_t format)
{
    const cobj_format f = format;
    if (cobj_format_is_supported(&f) == 0)
        return false;
    const uint32_t code = cobj_format_code(format);
    const uint32_t layout = cobj_format_layout(format);
    const bool yuv = cobj_format_is_yuv(&f) != 0;
    auto bit = [format](uint32_t at) { return (format >> at & 1) != 0; };
    auto among = [code](std::initializer_list<uint32_t> codes) {
        for (uint32_t c : codes)
            if (c == code)
                return true;
        return false;
    };
    if (layout == COBJ_LAYOUT_QFBC) {
        if (!bit(28))
            return false;
        const uint64_t blocks = format >> 32 & 7;
        if (blocks == 1) {
            if (yuv)
                return false;
            // Six codes are refused with the option of bit 30; every other
            // code needs it.
            return among({64, 65, 66, 154, 186, 218}) ? !bit(30) : bit(30);
        }
        if (blocks == 2 || blocks == 3)
            return false;
    } else if (layout == COBJ_LAYOUT_LINEAR && among({41, 44, 45, 46, 47})) {
        return false;
    }
    if (!yuv)
        return true;
    if ((code >= 32 && code <= 40) || code == 42 || (code >= 48 && code <= 57))
        return true;
    return layout == COBJ_LAYOUT_QFBC && among({27, 43, 44});
}
