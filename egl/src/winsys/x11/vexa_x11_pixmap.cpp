// X11 pixmaps: their formats from depth and DRI2 buffer size, pixmap
// surfaces, pixmaps and dma-bufs as the colour buffers of EGL images.

#include "egl/src/vexa_egl_api.h"

#include <stdlib.h>

#include <initializer_list>

#include "egl/src/vexa_egl_config.h"
#include "egl/src/vexa_egl_display.h"
#include "surfaces/vexa_cobj_format.h"

// Last: Xlib defines short macros.
#include "egl/src/winsys/x11/vexa_x11.h"

namespace {

// Bounds both the attribute table below and the plane loop in x11p_import_dma_buf, so a format
// with more planes is refused there with EGL_BAD_MATCH.
constexpr uint32_t kMaxPlanes = 3;

// The column order fd, offset, pitch is relied on by x11p_import_dma_buf, which reads columns 0, 1
// and 2 into values[0], values[1] and values[2].
constexpr int32_t kPlaneNames[kMaxPlanes][3] = {
    {EGL_DMA_BUF_PLANE0_FD_EXT, EGL_DMA_BUF_PLANE0_OFFSET_EXT, EGL_DMA_BUF_PLANE0_PITCH_EXT},
    {EGL_DMA_BUF_PLANE1_FD_EXT, EGL_DMA_BUF_PLANE1_OFFSET_EXT, EGL_DMA_BUF_PLANE1_PITCH_EXT},
    {EGL_DMA_BUF_PLANE2_FD_EXT, EGL_DMA_BUF_PLANE2_OFFSET_EXT, EGL_DMA_BUF_PLANE2_PITCH_EXT},
};

// The YUV formats of the import by fourcc: REC601 narrow, REC601 full,
// REC709 narrow, REC709 full.
struct x11p_yuv_row {
    uint32_t fourcc;
    uint64_t formats[4];
};

const x11p_yuv_row kYuv[] = {
    {eglp_fourcc('Y', 'U', 'Y', 'V'), {0x1022060, 0x1022070, 0x1022080, 0x1022090}},
    {eglp_fourcc('N', 'V', '1', '2'), {0x1026660, 0x1026670, 0x1026680, 0x1026690}},
    {eglp_fourcc('N', 'V', '1', '6'), {0x1024060, 0x1024070, 0x1024080, 0x1024090}},
    {eglp_fourcc('N', 'V', '2', '1'), {0x1026661, 0x1026671, 0x1026681, 0x1026691}},
};

bool x11p_find(const int32_t *list, int32_t name, int32_t *value)
{
    return eglp_attrib_list_find(list, name, value) != 0;
}

// The format of a 16-bit pixmap for a configuration's sizes.
uint64_t x11p_depth16_format(const x11p_display *d, const eglp_config *c)
{
    // Without a configuration a 16-bit pixmap gets the same format as a 5/6/5/0 one.
    if (c == nullptr)
        return d->formats[4];
    const int32_t r = c->red_size, g = c->green_size, b = c->blue_size, a = c->alpha_size;
    if (r == 5 && g == 6 && b == 5 && a == 0)
        return d->formats[4];
    if (r == 5 && g == 5 && b == 5 && a == 1)
        return d->formats[5];
    if (r == 4 && g == 4 && b == 4 && a == 4)
        return d->formats[6];
    // Sizes outside the three layouts, such as 8/8/8/8, have no 16-bit format, and the 0 makes the
    // match fail.
    return 0;
}

// Depth alone does not settle the layout, so the bytes per pixel of the DRI2 buffer must agree
// with it; a pair that does not fit gives 0. Depth 24 with cpp 4 gives formats[2], with cpp 3
// formats[3], and with cpp 2 nothing.
uint64_t x11p_pixmap_format(const x11p_display *d, int32_t depth, uint32_t cpp, const eglp_config *c)
{
    switch (depth) {
    case 8:
        return cpp == 1 ? x11p_c8_format() : 0;
    case 16:
        return cpp == 2 ? x11p_depth16_format(d, c) : 0;
    case 24:
        return cpp == 3 ? d->formats[3] : cpp == 4 ? d->formats[2] : 0;
    case 32:
        if (cpp != 4)
            return 0;
        if (c == nullptr || c->alpha_size == 8)
            return d->formats[0];
        // A configuration without alpha may still use a depth 32 pixmap: it gets formats[2], the
        // same entry as depth 24 with 4 bytes per pixel. Other alpha sizes, such as 1, are
        // refused.
        return c->alpha_size == 0 ? d->formats[2] : 0;
    default:
        return 0;
    }
}

} // namespace

// Returns the pixmap's format, or 0 when it cannot be used. The DRI2 drawable exists only for the
// length of the call, just long enough to learn the bytes per pixel, so a caller that needs the
// buffer itself has to create the drawable again.
uint64_t x11p_match_native_pixmap(void *handle, void *native_pixmap, const void *config)
{
    auto *d = static_cast<x11p_display *>(handle);
    const auto pixmap = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(native_pixmap));
    if (!x11p_create_drawable(d, pixmap))
        return 0;
    xcb_dri2_get_buffers_reply_t *reply = x11p_get_buffers(d, pixmap, XCB_DRI2_ATTACHMENT_BUFFER_FRONT_LEFT);
    // x11p_get_buffers returns a reply only when it holds at least one buffer, so the first one
    // can be read without a length check.
    const uint32_t cpp = reply != nullptr ? xcb_dri2_get_buffers_buffers(reply)->cpp : 0;
    free(reply);
    x11p_destroy_drawable(d, pixmap);
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    // Only the depth is used from the geometry; the other outputs are there because XGetGeometry
    // requires them.
    if (reply == nullptr || !XGetGeometry(d->display, pixmap, &root, &x, &y, &width, &height, &border, &depth))
        return 0;
    const auto *c = static_cast<const eglp_config *>(config);
    uint64_t format = x11p_pixmap_format(d, static_cast<int32_t>(depth), cpp, c);
    // With a NULL config, as x11p_create_pixmap_surface passes, the format rests on depth and cpp
    // alone and no compatibility is checked.
    if (format != 0 && c != nullptr && !config_compatible_with_format(d->display_egl, c, format))
        return 0;
    return format;
}

// The surface is linked into the display's list as the last step, so a failed match needs nothing
// more than free. The calloc leaves dri2 NULL, which is how the release and destroy code tells a
// pixmap surface from a window surface.
int32_t x11p_create_pixmap_surface(void *handle, void *native_pixmap, void *surface, void **out)
{
    auto *d = static_cast<x11p_display *>(handle);
    *out = nullptr;
    if (native_pixmap == nullptr)
        return EGL_BAD_NATIVE_PIXMAP;
    auto *s = static_cast<x11p_surface *>(calloc(1, sizeof(x11p_surface)));
    if (s == nullptr)
        return EGL_BAD_ALLOC;
    s->drawable = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(native_pixmap));
    s->egl_surface = surface;
    s->display = d;
    s->format = x11p_match_native_pixmap(handle, native_pixmap, nullptr);
    if (s->format == 0) {
        free(s);
        return EGL_BAD_NATIVE_PIXMAP;
    }
    x11p_surface_link(d, s);
    *out = s;
    return EGL_SUCCESS;
}

// Both targets end with one colour buffer, which is then put into a group of its own. Pixmaps are
// reached through their DRI2 front buffer, dma-bufs through the attribute list.
int32_t x11p_get_native_color_buffers(void *handle, uint32_t target, const void *config, void *client_buffer,
                                      const int32_t *attributes, egl_color_buffer_group **out)
{
    auto *d = static_cast<x11p_display *>(handle);
    egl_color_buffer *buffer = nullptr;
    if (target == EGL_NATIVE_PIXMAP_KHR) {
        const uint64_t format = x11p_match_native_pixmap(handle, client_buffer, config);
        if (format == 0)
            return EGL_BAD_PARAMETER;
        const auto pixmap = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(client_buffer));
        // The match above has already destroyed its own DRI2 drawable, so it is created anew here
        // and must be destroyed on each way out from this point.
        if (!x11p_create_drawable(d, pixmap))
            return EGL_BAD_ALLOC;
        xcb_dri2_get_buffers_reply_t *reply = x11p_get_buffers(d, pixmap, XCB_DRI2_ATTACHMENT_BUFFER_FRONT_LEFT);
        if (reply == nullptr) {
            x11p_destroy_drawable(d, pixmap);
            return EGL_BAD_ALLOC;
        }
        const xcb_dri2_dri2_buffer_t *dri2 = xcb_dri2_get_buffers_buffers(reply);
        // A pitch that does not fit int32_t leaves buffer NULL, so the reply and the drawable are
        // still released before EGL_BAD_ALLOC is returned. Offset 0 with a positive stride keeps
        // the pixmap's row order, unlike window buffers, which are wrapped from the last row up.
        if (dri2->pitch <= INT32_MAX)
            buffer = x11p_wrap_dri2_buffer(d, dri2->name, 0, static_cast<int32_t>(dri2->pitch), reply->width,
                                           reply->height, config, format);
        free(reply);
        x11p_destroy_drawable(d, pixmap);
        if (buffer == nullptr)
            return EGL_BAD_ALLOC;
    } else if (target == EGL_LINUX_DMA_BUF_EXT) {
        int32_t result = x11p_import_dma_buf(d->display_egl, config, client_buffer, attributes, &buffer);
        if (result != EGL_SUCCESS)
            return result;
    } else {
        return EGL_BAD_PARAMETER;
    }
    return eglp_winsys_single_group(d->display_egl, buffer, out);
}

// Checks run from the general to the particular: size and fourcc, then the hints, then the format,
// then the planes. Nothing is allocated before the final wrap, so the early returns have nothing
// to undo.
int32_t x11p_import_dma_buf(egl_display *display, const void *, void *client_buffer, const int32_t *attributes,
                            egl_color_buffer **out)
{
    *out = nullptr;
    int32_t width = -1, height = -1, fourcc = 0;
    // The dma-buf target takes its whole description from the attributes, so client_buffer has to
    // be NULL. The -1 and 0 presets fail the range tests unless the list replaces them.
    if (client_buffer != nullptr || !x11p_find(attributes, EGL_WIDTH, &width) ||
        !x11p_find(attributes, EGL_HEIGHT, &height) || !x11p_find(attributes, EGL_LINUX_DRM_FOURCC_EXT, &fourcc) ||
        width < 0 || height < 0 || fourcc == 0)
        return EGL_BAD_PARAMETER;
    // These defaults stand when the list has no hints, which relies on x11p_find leaving the value
    // alone on a miss.
    int32_t space = EGL_ITU_REC601_EXT, range = EGL_YUV_NARROW_RANGE_EXT;
    x11p_find(attributes, EGL_YUV_COLOR_SPACE_HINT_EXT, &space);
    x11p_find(attributes, EGL_SAMPLE_RANGE_HINT_EXT, &range);
    if (space != EGL_ITU_REC601_EXT && space != EGL_ITU_REC709_EXT && space != EGL_ITU_REC2020_EXT)
        return EGL_BAD_ATTRIBUTE;
    if (range != EGL_YUV_FULL_RANGE_EXT && range != EGL_YUV_NARROW_RANGE_EXT)
        return EGL_BAD_ATTRIBUTE;
    // The siting hints are only validated; their values do not affect the choice of format.
    for (int32_t name : {EGL_YUV_CHROMA_HORIZONTAL_SITING_HINT_EXT, EGL_YUV_CHROMA_VERTICAL_SITING_HINT_EXT}) {
        int32_t siting = 0;
        if (x11p_find(attributes, name, &siting) && siting != EGL_YUV_CHROMA_SITING_0_EXT &&
            siting != EGL_YUV_CHROMA_SITING_0_5_EXT)
            return EGL_BAD_ATTRIBUTE;
    }
    uint64_t format = x11p_fourcc_format(static_cast<uint32_t>(fourcc));
    for (const x11p_yuv_row &row : kYuv) {
        // The YUV table is consulted only when x11p_fourcc_format knows no format. The index adds
        // 2 for REC709 and 1 for full range, so NV12 with REC709 full range takes entry 3,
        // 0x1026690.
        if (format == 0 && row.fourcc == static_cast<uint32_t>(fourcc))
            format = row.formats[(space == EGL_ITU_REC709_EXT ? 2 : 0) + (range == EGL_YUV_FULL_RANGE_EXT ? 1 : 0)];
    }
    if (format == 0)
        return EGL_BAD_MATCH;
    const uint32_t planes = cobj_format_get_plane_count(&format);
    if (planes < 1 || planes > kMaxPlanes)
        return EGL_BAD_MATCH;
    egl_color_buffer_plane_desc desc = {};
    // The loop covers all three planes, not just those of the format, so that attributes for a
    // surplus plane are noticed: a two-plane format with a PLANE2 pitch gives EGL_BAD_ATTRIBUTE.
    for (uint32_t p = 0; p < kMaxPlanes; p++) {
        int32_t values[3] = {0, 0, 0};
        const bool given[3] = {x11p_find(attributes, kPlaneNames[p][0], &values[0]),
                               x11p_find(attributes, kPlaneNames[p][1], &values[1]),
                               x11p_find(attributes, kPlaneNames[p][2], &values[2])};
        if (p >= planes) {
            if (given[0] || given[1] || given[2])
                return EGL_BAD_ATTRIBUTE;
            continue;
        }
        // Each plane the format has needs all three attributes; a missing one is
        // EGL_BAD_PARAMETER, not a default of 0.
        if (!given[0] || !given[1] || !given[2] || values[0] < 0 || values[1] < 0)
            return EGL_BAD_PARAMETER;
        desc.fd[p] = values[0];
        desc.offset[p] = values[1];
        desc.line_stride[p] = values[2];
        // The wrap below gets no destroy hook, unlike x11p_wrap_dri2_buffer, so this back end does
        // not close the caller's descriptors.
        desc.import_type[p] = EGLP_IMPORT_DMA_BUF;
    }
    *out = egl_color_buffer_wrap_external_planar(display, &desc, static_cast<uint32_t>(width),
                                                 static_cast<uint32_t>(height), nullptr, format, 0, 0, 0, 0, nullptr);
    return *out != nullptr ? EGL_SUCCESS : EGL_BAD_ALLOC;
}
