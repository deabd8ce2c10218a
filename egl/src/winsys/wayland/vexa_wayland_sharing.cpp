// The compositor's end of the buffer-sharing protocol: a client's bind of
// the global, which names the EGL display's DRM device; auth of the
// client's device descriptor; and create_buffer, whose dma-buf becomes a
// wl_buffer once its description passes the checks. A failed check is the
// client's protocol error, and its descriptor is closed.

#include "egl/src/vexa_egl_api.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <drm_fourcc.h>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "egl/src/vexa_egl_winsys.h"
#include "egl/src/winsys/wayland/vexa_buffer_sharing_server.h"
#include "egl/src/winsys/wayland/vexa_wayland_server.h"
#include "surfaces/vexa_cobj_format.h"

namespace {

// Its address also serves as an identity: wayland_buffer_info_of recognises our buffers by it, so
// every wl_buffer made here must be given this one object.
const struct wl_buffer_interface kBufferImplementation = {wayland_buffer_destroy_request};
// Filled by position, so the handlers must stand in the order of the generated interface's
// members.
const struct vexa_buffer_sharing_interface kSharingImplementation = {wayland_create_buffer, wayland_auth};

// The component-order code that only YUV layouts use.
constexpr uint64_t kNonRgbOrder = 0xE3;

struct waylandp_fourcc_name {
    uint32_t code;
    const char *name;
};

// Code and text come from one token, so they cannot drift apart: XRGB8888 gives
// DRM_FORMAT_XRGB8888 and the string "DRM_FORMAT_XRGB8888".
#define WAYLANDP_NAME(x)                                                                                               \
    {                                                                                                                  \
        DRM_FORMAT_##x, "DRM_FORMAT_" #x                                                                               \
    }

// Being listed does not mean being accepted: in this file the names only word the invalid-format
// message, and create_buffer turns the YUV codes down.
const waylandp_fourcc_name kFourccNames[] = {
    WAYLANDP_NAME(INVALID),      WAYLANDP_NAME(C8),          WAYLANDP_NAME(R8),          WAYLANDP_NAME(R16),
    WAYLANDP_NAME(GR1616),       WAYLANDP_NAME(RGB332),      WAYLANDP_NAME(BGR233),      WAYLANDP_NAME(XRGB4444),
    WAYLANDP_NAME(XBGR4444),     WAYLANDP_NAME(RGBX4444),    WAYLANDP_NAME(BGRX4444),    WAYLANDP_NAME(ARGB4444),
    WAYLANDP_NAME(ABGR4444),     WAYLANDP_NAME(RGBA4444),    WAYLANDP_NAME(BGRA4444),    WAYLANDP_NAME(XRGB1555),
    WAYLANDP_NAME(XBGR1555),     WAYLANDP_NAME(RGBX5551),    WAYLANDP_NAME(BGRX5551),    WAYLANDP_NAME(ARGB1555),
    WAYLANDP_NAME(ABGR1555),     WAYLANDP_NAME(RGBA5551),    WAYLANDP_NAME(BGRA5551),    WAYLANDP_NAME(RGB565),
    WAYLANDP_NAME(BGR565),       WAYLANDP_NAME(RGB888),      WAYLANDP_NAME(BGR888),      WAYLANDP_NAME(XRGB8888),
    WAYLANDP_NAME(XBGR8888),     WAYLANDP_NAME(RGBX8888),    WAYLANDP_NAME(BGRX8888),    WAYLANDP_NAME(ARGB8888),
    WAYLANDP_NAME(ABGR8888),     WAYLANDP_NAME(RGBA8888),    WAYLANDP_NAME(BGRA8888),    WAYLANDP_NAME(XRGB2101010),
    WAYLANDP_NAME(XBGR2101010),  WAYLANDP_NAME(RGBX1010102), WAYLANDP_NAME(BGRX1010102), WAYLANDP_NAME(ARGB2101010),
    WAYLANDP_NAME(ABGR2101010),  WAYLANDP_NAME(RGBA1010102), WAYLANDP_NAME(BGRA1010102), WAYLANDP_NAME(ABGR16161616F),
    WAYLANDP_NAME(YUYV),         WAYLANDP_NAME(YVYU),        WAYLANDP_NAME(UYVY),        WAYLANDP_NAME(VYUY),
    WAYLANDP_NAME(AYUV),         WAYLANDP_NAME(Y0L2),        WAYLANDP_NAME(Y210),        WAYLANDP_NAME(Y410),
    WAYLANDP_NAME(Q401),         WAYLANDP_NAME(Q410),        WAYLANDP_NAME(NV12),        WAYLANDP_NAME(NV21),
    WAYLANDP_NAME(NV15),         WAYLANDP_NAME(NV16),        WAYLANDP_NAME(NV61),        WAYLANDP_NAME(P010),
    WAYLANDP_NAME(P210),         WAYLANDP_NAME(YUV410),      WAYLANDP_NAME(YVU410),      WAYLANDP_NAME(YUV411),
    WAYLANDP_NAME(YVU411),       WAYLANDP_NAME(YUV420),      WAYLANDP_NAME(YVU420),      WAYLANDP_NAME(YUV422),
    WAYLANDP_NAME(YVU422),       WAYLANDP_NAME(YUV444),      WAYLANDP_NAME(YVU444),      WAYLANDP_NAME(YUV420_8BIT),
    WAYLANDP_NAME(YUV420_10BIT),
};

#undef WAYLANDP_NAME

// Adding or dropping an entry stops the build until this number is changed with it.
static_assert(sizeof kFourccNames / sizeof kFourccNames[0] == 73, "every fourcc with a name");

// The request refused: the client's protocol error, and the descriptor it
// sent closed.
void waylandp_refuse(wl_resource *resource, int32_t fd, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Takes over the descriptor: a caller must return at once and not use or close it again. In
// libwayland a posted error is fatal to the client's connection, so a refusal is no answer the
// client can retry after.
void waylandp_refuse(wl_resource *resource, int32_t fd, const char *format, ...)
{
    // A longer message is cut to 159 characters and still terminated by vsnprintf.
    char message[160];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (fd >= 0)
        close(fd);
    // The finished text goes through "%s" so that a percent sign in it is not read as a
    // conversion.
    wl_resource_post_error(resource, WAYLAND_SHARING_ERROR, "%s", message);
}

// The DRM device of a display that has one (a GBM display does), or NULL.
const char *waylandp_native_device(egl_display *display)
{
    // The winsys entry is optional; without it the client is simply not told a device.
    if (display->winsys->get_native_device == nullptr)
        return nullptr;
    return display->winsys->get_native_device(egl_get_winsys_display(display));
}

} // namespace

const char *wayland_fourcc_name(uint32_t fourcc)
{
    for (const waylandp_fourcc_name &n : kFourccNames)
        if (n.code == fourcc)
            return n.name;
    return "UNKNOWN-FOURCC";
}

void wayland_bind_sharing(wl_client *client, void *data, uint32_t version, uint32_t id)
{
    if (data == nullptr || client == nullptr)
        return;
    // The display that made the global may have been unbound since, while
    // others stay bound: the first of those serves the client.
    auto *display = wayland_binding_first_display(wl_client_get_display(client));
    // No EGL display is bound any more, so the one that made the global is used. It may be
    // terminated by now, which the validity check further down finds out.
    if (display == nullptr)
        display = static_cast<egl_display *>(data);
    // Created before the version is looked at, because a protocol error has to be posted on a
    // resource.
    wl_resource *resource = wl_resource_create(client, &vexa_buffer_sharing_interface, static_cast<int>(version), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    // An exact match is demanded: a client that binds version 3 is refused too, although Wayland
    // itself lets clients bind a lower version than the one offered.
    if (version != WAYLAND_SHARING_VERSION) {
        wl_resource_post_error(resource, WAYLAND_SHARING_ERROR,
                               "Mismatched vexa_buffer_sharing version %d, expected %d", static_cast<int>(version),
                               static_cast<int>(WAYLAND_SHARING_VERSION));
        wl_resource_destroy(resource);
        return;
    }
    // Set before the validity check, so that even with a terminated display the client's requests
    // find their handlers. The display stored here is not retained for the resource's lifetime,
    // which is why wayland_auth checks its validity again.
    wl_resource_set_implementation(resource, &kSharingImplementation, display, nullptr);
    // A display terminated meanwhile names no device.
    if (egl_check_display_valid_and_retain(display) != EGL_SUCCESS)
        return;
    // The reference taken by the check spans both the look-up of the name and its sending.
    const char *device = waylandp_native_device(display);
    if (device != nullptr)
        vexa_buffer_sharing_send_alloc_device(resource, device);
    egl_display_release(display);
}

void wayland_auth(wl_client *, wl_resource *resource, uint32_t magic)
{
    auto *display = static_cast<egl_display *>(wl_resource_get_user_data(resource));
    if (display->winsys->auth_magic == nullptr)
        return;
    // A terminated display cannot vouch for anyone.
    int32_t result = EGL_BAD_DISPLAY;
    // The reference is held only around the winsys call. If the display is no longer valid, result
    // keeps EGL_BAD_DISPLAY and the client gets the same error as for a rejected magic.
    if (egl_check_display_valid_and_retain(display) == EGL_SUCCESS) {
        result = display->winsys->auth_magic(egl_get_winsys_display(display), magic);
        egl_display_release(display);
    }
    if (result != EGL_SUCCESS)
        wl_resource_post_error(resource, WAYLAND_SHARING_ERROR, "couldn't authenticate client magic");
}

// The handler owns fd from entry. Every refusal closes it through waylandp_refuse; on success it
// passes to the info and is closed when the wl_buffer's resource is destroyed.
void wayland_create_buffer(wl_client *client, wl_resource *resource, uint32_t id, int32_t width, int32_t height,
                           uint32_t stride, uint32_t format, uint32_t modifier_hi, uint32_t modifier_lo, int32_t fd)
{
    if (fd < 0)
        return waylandp_refuse(resource, fd, "invalid fd");
    if (width < 1)
        return waylandp_refuse(resource, fd, "invalid width %d", width);
    if (height < 1)
        return waylandp_refuse(resource, fd, "invalid height %d", height);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Halves of 1 and 2 give 0x100000002.
    const uint64_t modifier = static_cast<uint64_t>(modifier_hi) << 32 | modifier_lo;
    const uint64_t pixel_format = egl_cobj_surface_format_create(format, modifier, 0);
    if (egl_color_buffer_validate_format(pixel_format) == 0)
        return waylandp_refuse(resource, fd, "invalid format %s, modifier=0x%" PRIx64, wayland_fourcc_name(format),
                               modifier);
    const cobj_format f = pixel_format;
    // The low byte of the format is its component-order code; it catches layouts that the YUV test
    // alone does not report.
    if (cobj_format_is_yuv(&f) != 0 || (pixel_format & 0xFF) == kNonRgbOrder)
        return waylandp_refuse(resource, fd, "create_buffer does not support non-RGB formats");

    // The sizes' products in 64 bits: a client's numbers must not wrap
    // into ones that pass.
    const int64_t bpp = egl_color_buffer_rgb_format_get_bpp(pixel_format);
    const int64_t bytes_per_pixel = bpp / 8;
    // At 32 bits per pixel the limit is 2147483647 / 4 = 536870911, and a width that reaches it is
    // refused. Formats under 8 bits per pixel give 0 bytes and a limit of 0, which refuses every
    // width.
    const int64_t width_limit = bytes_per_pixel != 0 ? INT32_MAX / bytes_per_pixel : 0;
    if (width >= width_limit)
        return waylandp_refuse(resource, fd, "width %d and bpp %d would overflow", width, static_cast<int>(bpp));
    uint32_t recorded_stride = stride;
    // The client's stride is not checked for this layout and is replaced by the marker value.
    // Otherwise a row must fit the stride and stride times height must fit 31 bits: 100 by 50 at
    // 32 bits per pixel allows strides from 400 to 42949672.
    if (cobj_format_layout(pixel_format) == COBJ_LAYOUT_QFBC) {
        recorded_stride = WAYLAND_STRIDE_UNCHECKED;
    } else if (height != 1 && (static_cast<uint64_t>(stride) < static_cast<uint64_t>(width * bytes_per_pixel) ||
                               static_cast<uint64_t>(stride) > static_cast<uint64_t>(INT32_MAX / height))) {
        return waylandp_refuse(resource, fd, "invalid stride %d for width %d, height: %d and bpp %d",
                               static_cast<int>(stride), width, height, static_cast<int>(bpp));
    }
    // These are the bytes of a column one pixel wide, not of a row. A height of 1080 at 32 bits
    // per pixel gives 4320, so widths from 497102 up are refused.
    const int64_t line_bytes = static_cast<int64_t>(height) * bpp / 8;
    const int64_t total_limit = line_bytes != 0 ? INT32_MAX / line_bytes : 0;
    if (width >= total_limit)
        return waylandp_refuse(resource, fd, "height %d, width:%d and bpp %d would overflow", height, width,
                               static_cast<int>(bpp));

    auto *info = static_cast<wayland_buffer_info *>(calloc(1, sizeof(wayland_buffer_info)));
    if (info == nullptr)
        return waylandp_refuse(resource, fd, "couldn't allocate buffer info");
    *info = wayland_buffer_info{fd, width, height, recorded_stride, format, modifier, 0};
    wl_resource *buffer = wl_resource_create(client, &wl_buffer_interface, 1, id);
    if (buffer == nullptr) {
        // The destructor is not attached yet, so the info is freed by hand and the descriptor is
        // closed once, by the refusal.
        free(info);
        return waylandp_refuse(resource, fd, "couldn't allocate buffer resource");
    }
    // The destructor is attached together with the implementation, and the info follows as user
    // data. From then on destroying the resource closes the descriptor and frees the info, so
    // neither may be released elsewhere.
    wl_resource_set_implementation(buffer, &kBufferImplementation, nullptr, wayland_buffer_resource_destroyed);
    wl_resource_set_user_data(buffer, info);
}

void wayland_buffer_destroy_request(wl_client *, wl_resource *resource)
{
    // This runs wayland_buffer_resource_destroyed, which does the actual freeing.
    wl_resource_destroy(resource);
}

// Runs for the client's destroy request and also when libwayland destroys a disconnecting client's
// resources, so cleanup belongs here and not in the request handler.
void wayland_buffer_resource_destroyed(wl_resource *resource)
{
    auto *info = static_cast<wayland_buffer_info *>(wl_resource_get_user_data(resource));
    if (info == nullptr)
        return;
    close(info->fd);
    free(info);
}

wayland_buffer_info *wayland_buffer_info_of(wl_resource *buffer)
{
    // The interface alone would not do: wl_buffers from other sources, such as wl_shm, share it
    // but carry other user data. Only the matching implementation makes the cast below valid.
    if (buffer == nullptr || wl_resource_instance_of(buffer, &wl_buffer_interface, &kBufferImplementation) == 0)
        return nullptr;
    return static_cast<wayland_buffer_info *>(wl_resource_get_user_data(buffer));
}
