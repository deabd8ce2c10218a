// The colour formats of Wayland windows: linear dumb buffers in one of five
// RGB layouts, chosen by a config's or window's exact channel sizes.

#include <drm_fourcc.h>

#include "egl/src/winsys/wayland/vexa_wayland.h"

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
