// X11 EGL displays: the probe of a Display and screen, the DRI2 connection
// with the server's DRM device, the display's formats by depth, the visuals
// and pixmap support of the configurations, and the small slots.

#include "egl/src/vexa_egl_api.h"

#include <stdlib.h>
#include <string.h>

#include "egl/src/vexa_egl_config.h"
#include "platform/drm/vexa_drm.h"

// Last: Xlib defines short macros.
#include "egl/src/winsys/x11/vexa_x11.h"

#include <X11/Xlib-xcb.h>

namespace {

constexpr int32_t kScreenAttribute = 0x31D6; // EGL_PLATFORM_X11_SCREEN_EXT
constexpr char kDevicePrefix[] = "/dev/dri/";

struct x11p_depth_row {
    int32_t depth, bits_per_pixel, alpha_bits;
};

const x11p_depth_row kDepthRows[X11P_FORMAT_COUNT] = {
    {32, 32, 8}, {24, 32, 0}, {24, 32, 0}, {24, 24, 0}, {16, 16, 0}, {16, 16, 1}, {16, 16, 4},
};

// The first TrueColor visual of the screen and depth; NULL when none (free
// with XFree).
XVisualInfo *x11p_screen_visual(x11p_display *d, int32_t depth)
{
    XVisualInfo want = {};
    want.screen = d->screen;
    want.depth = depth;
    want.c_class = TrueColor;
    int count = 0;
    XVisualInfo *v = XGetVisualInfo(d->display, VisualScreenMask | VisualDepthMask | VisualClassMask, &want, &count);
    if (v != nullptr && count < 1) {
        XFree(v);
        return nullptr;
    }
    return v;
}

bool x11p_init_formats(x11p_display *d)
{
    if (XVisualInfo *v = x11p_screen_visual(d, 32)) {
        x11p_layout l;
        bool ok = x11p_visual_layout(*v, 32, &l);
        XFree(v);
        if (!ok)
            return false;
        l.alpha_bits = 8;
        d->formats[0] = x11p_layout_format(l);
        l.alpha_bits = 0;
        d->formats[2] = x11p_layout_format(l);
        if (d->formats[0] == 0 || d->formats[2] == 0)
            return false;
    } else {
        d->formats[0] = x11p_default_format(0);
        d->formats[2] = x11p_default_format(2);
    }
    for (uint32_t i = 0; i < X11P_FORMAT_COUNT; i++) {
        const x11p_depth_row &row = kDepthRows[i];
        uint64_t format = d->formats[i];
        if (XVisualInfo *v = x11p_screen_visual(d, row.depth)) {
            x11p_layout l;
            bool ok = x11p_visual_layout(*v, row.bits_per_pixel, &l);
            XFree(v);
            if (!ok)
                return false;
            l.alpha_bits = row.alpha_bits;
            format = x11p_layout_format(l);
        }
        if (format == 0)
            format = x11p_derived_format(i, d->formats[0]);
        d->formats[i] = format;
    }
    return true;
}

// Only a node of the DRM device directory is opened, whatever name the
// server sends: no other file, and no way out of the directory.
bool x11p_device_path_allowed(const char *path)
{
    if (strncmp(path, kDevicePrefix, sizeof kDevicePrefix - 1) != 0 || path[sizeof kDevicePrefix - 1] == '\0')
        return false;
    for (const char *p = path + sizeof kDevicePrefix - 1; *p != '\0'; p++) {
        if (*p == '/' || (p[0] == '.' && p[1] == '.'))
            return false;
    }
    return true;
}

// DRI2 Connect on the root window and the server-named device opened.
// The extension is looked up before its first request: xcb shuts a
// connection down for a request of an extension the server lacks, and
// Xlib then ends the process at its next call on that Display (which may
// be the application's own).
bool x11p_connect(x11p_display *d)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(d->connection, &xcb_dri2_id);
    if (ext == nullptr || !ext->present)
        return false;
    xcb_generic_error_t *error = nullptr;
    xcb_dri2_connect_reply_t *reply = xcb_dri2_connect_reply(
        d->connection, xcb_dri2_connect(d->connection, d->root, XCB_DRI2_DRIVER_TYPE_DRI), &error);
    if (reply == nullptr) {
        x11p_report_error(d, error);
        return false;
    }
    const int length = xcb_dri2_connect_device_name_length(reply);
    char *name = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
    bool ok = name != nullptr;
    if (ok) {
        memcpy(name, xcb_dri2_connect_device_name(reply), static_cast<size_t>(length));
        name[length] = '\0';
        ok = strlen(name) == static_cast<size_t>(length) && x11p_device_path_allowed(name);
    }
    if (ok)
        d->drm_fd = vexa_drm()->open_device(name);
    free(name);
    free(reply);
    return ok && d->drm_fd >= 0;
}

// The device authenticated with the server. A server that answers without
// authenticating leaves a device that cannot render: that fails too.
bool x11p_authenticate(x11p_display *d)
{
    drm_magic_t magic = 0;
    if (vexa_drm()->get_magic(d->drm_fd, &magic) != 0)
        return false;
    xcb_generic_error_t *error = nullptr;
    xcb_dri2_authenticate_reply_t *reply =
        xcb_dri2_authenticate_reply(d->connection, xcb_dri2_authenticate(d->connection, d->root, magic), &error);
    if (reply == nullptr) {
        x11p_report_error(d, error);
        return false;
    }
    bool ok = reply->authenticated != 0;
    free(reply);
    return ok;
}

void x11p_display_free(x11p_display *d, bool mutex_made)
{
    if (mutex_made)
        pthread_mutex_destroy(&d->mutex);
    if (d->opened_here && d->display != nullptr)
        XCloseDisplay(d->display);
    if (d->drm_fd >= 0)
        vexa_drm()->close(d->drm_fd);
    free(d);
}

// Where a configuration list keeps an attribute's value, NULL when absent.
int32_t *x11p_value(int32_t *list, int32_t attribute)
{
    for (int32_t *p = list; p[0] != EGL_NONE; p += 2)
        if (p[0] == attribute)
            return &p[1];
    return nullptr;
}

int32_t x11p_read(int32_t *list, int32_t attribute)
{
    const int32_t *value = x11p_value(list, attribute);
    return value != nullptr ? *value : 0;
}

void x11p_write(int32_t *list, int32_t attribute, int32_t value)
{
    if (int32_t *slot = x11p_value(list, attribute))
        *slot = value;
}

// The first TrueColor visual of any screen with the sizes' depth and the
// colour masks' widths, written into the list; false when there is none.
bool x11p_match_visual(x11p_display *d, int32_t *list, int32_t r, int32_t g, int32_t b, int32_t a)
{
    XVisualInfo want = {};
    want.depth = r + g + b + a;
    want.c_class = TrueColor;
    int count = 0;
    XVisualInfo *visuals = XGetVisualInfo(d->display, VisualDepthMask | VisualClassMask, &want, &count);
    bool found = false;
    for (int i = 0; i < count && !found; i++) {
        const XVisualInfo &v = visuals[i];
        if (__builtin_popcountl(v.red_mask) != r || __builtin_popcountl(v.green_mask) != g ||
            __builtin_popcountl(v.blue_mask) != b)
            continue;
        x11p_write(list, EGL_NATIVE_VISUAL_ID, static_cast<int32_t>(v.visualid));
        x11p_write(list, EGL_NATIVE_VISUAL_TYPE, v.c_class);
        if (int32_t *type = x11p_value(list, EGL_SURFACE_TYPE))
            *type |= EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT;
        found = true;
    }
    if (visuals != nullptr)
        XFree(visuals);
    return found;
}

void x11p_update_config(x11p_display *d, int32_t *list, const XPixmapFormatValues *formats, int format_count)
{
    x11p_write(list, EGL_NATIVE_VISUAL_ID, 0);
    const int32_t r = x11p_read(list, EGL_RED_SIZE), g = x11p_read(list, EGL_GREEN_SIZE),
                  b = x11p_read(list, EGL_BLUE_SIZE), a = x11p_read(list, EGL_ALPHA_SIZE);
    int32_t *type = x11p_value(list, EGL_SURFACE_TYPE);
    for (int i = 0; i < format_count && type != nullptr; i++) {
        const int depth = formats[i].depth;
        // An RGB 888 configuration also renders into 32-bit pixmaps.
        if (depth == r + g + b + a || (r == 8 && g == 8 && b == 8 && a == 0 && depth == 32))
            *type |= EGL_PIXMAP_BIT;
    }
    // An RGB 888 configuration may use a 32-bit visual.
    if (!x11p_match_visual(d, list, r, g, b, a) && r == 8 && g == 8 && b == 8 && a == 0)
        x11p_match_visual(d, list, 8, 8, 8, 8);
}

} // namespace

void x11p_report_error(x11p_display *display, xcb_generic_error_t *error)
{
    if (error == nullptr)
        return;
    char text[256];
    XGetErrorText(display->display, error->error_code, text, sizeof text);
    free(error);
}

int32_t x11p_probe_native_display(void *native_display, const int32_t *attributes, int32_t *valid)
{
    auto *display = static_cast<Display *>(native_display);
    const bool has_screen = attributes != nullptr && attributes[0] != EGL_NONE;
    if (has_screen && (attributes[0] != kScreenAttribute || attributes[1] < 0 || attributes[2] != EGL_NONE))
        return EGL_BAD_ATTRIBUTE;
    if (has_screen) {
        const int32_t screen = attributes[1];
        if (display == nullptr) {
            Display *opened = XOpenDisplay(nullptr);
            if (opened == nullptr) {
                *valid = 0;
                return EGL_SUCCESS;
            }
            const int count = ScreenCount(opened);
            XCloseDisplay(opened);
            if (screen >= count)
                return EGL_BAD_ATTRIBUTE;
            *valid = 1;
            return EGL_SUCCESS;
        }
        if (screen >= ScreenCount(display))
            return EGL_BAD_ATTRIBUTE;
    } else if (display == nullptr) {
        *valid = 1;
        return EGL_SUCCESS;
    }
    *valid = XNoOp(display) != 0 ? 1 : 0;
    return EGL_SUCCESS;
}

void *x11p_display_init(void *native_display, egl_display *display, const int32_t *attributes)
{
    auto *d = static_cast<x11p_display *>(calloc(1, sizeof(x11p_display)));
    if (d == nullptr)
        return nullptr;
    d->drm_fd = -1;
    d->display = static_cast<Display *>(native_display);
    if (d->display == nullptr) {
        d->display = XOpenDisplay(nullptr);
        d->opened_here = 1;
    }
    if (d->display == nullptr) {
        x11p_display_free(d, false);
        return nullptr;
    }
    d->screen = attributes != nullptr && attributes[0] != EGL_NONE ? attributes[1] : DefaultScreen(d->display);
    d->connection = XGetXCBConnection(d->display);
    // The probe admitted the screen for this Display; a default display
    // opened here may be another server's.
    if (d->screen < 0 || d->screen >= ScreenCount(d->display) || d->connection == nullptr ||
        pthread_mutex_init(&d->mutex, nullptr) != 0) {
        x11p_display_free(d, false);
        return nullptr;
    }
    d->surfaces = {nullptr, nullptr};
    d->display_egl = display;
    d->root = RootWindow(d->display, d->screen);
    if (!x11p_connect(d) || !x11p_authenticate(d) || !x11p_init_formats(d)) {
        x11p_display_free(d, true);
        return nullptr;
    }
    return d;
}

void x11p_display_term(void *handle)
{
    if (handle != nullptr)
        x11p_display_free(static_cast<x11p_display *>(handle), true);
}

void x11p_update_configs(void *handle, int32_t **attribute_lists, uint32_t count)
{
    auto *d = static_cast<x11p_display *>(handle);
    int format_count = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(d->display, &format_count);
    for (uint32_t i = 0; i < count; i++)
        x11p_update_config(d, attribute_lists[i], formats, formats != nullptr ? format_count : 0);
    if (formats != nullptr)
        XFree(formats);
}

const char *x11p_get_extension_string(void *)
{
    return "EGL_KHR_image_pixmap EGL_KHR_partial_update EGL_EXT_image_dma_buf_import";
}

int32_t x11p_wait_native(void *handle, int32_t engine)
{
    if (engine != EGL_CORE_NATIVE_ENGINE)
        return 0;
    XSync(static_cast<x11p_display *>(handle)->display, False);
    return 1;
}

void *x11p_convert_platform_window(void *window, const void *, void *, const intptr_t *)
{
    return window != nullptr ? reinterpret_cast<void *>(*static_cast<const Window *>(window)) : nullptr;
}

void *x11p_convert_platform_pixmap(void *pixmap, const void *, void *, const intptr_t *)
{
    return pixmap != nullptr ? reinterpret_cast<void *>(*static_cast<const Pixmap *>(pixmap)) : nullptr;
}

int32_t x11p_check_image_target(uint32_t target, int32_t attribute)
{
    switch (attribute) {
    case EGL_WIDTH:
    case EGL_HEIGHT:
    case EGL_LINUX_DRM_FOURCC_EXT:
    case EGL_DMA_BUF_PLANE0_FD_EXT:
    case EGL_DMA_BUF_PLANE0_OFFSET_EXT:
    case EGL_DMA_BUF_PLANE0_PITCH_EXT:
    case EGL_DMA_BUF_PLANE1_FD_EXT:
    case EGL_DMA_BUF_PLANE1_OFFSET_EXT:
    case EGL_DMA_BUF_PLANE1_PITCH_EXT:
    case EGL_DMA_BUF_PLANE2_FD_EXT:
    case EGL_DMA_BUF_PLANE2_OFFSET_EXT:
    case EGL_DMA_BUF_PLANE2_PITCH_EXT:
    case EGL_YUV_COLOR_SPACE_HINT_EXT:
    case EGL_SAMPLE_RANGE_HINT_EXT:
    case EGL_YUV_CHROMA_HORIZONTAL_SITING_HINT_EXT:
    case EGL_YUV_CHROMA_VERTICAL_SITING_HINT_EXT:
        return target == EGL_LINUX_DMA_BUF_EXT ? EGL_SUCCESS : EGL_BAD_MATCH;
    default:
        return EGL_BAD_PARAMETER;
    }
}
