#ifndef VEXA_EGL_WINSYS_X11_VEXA_X11_H
#define VEXA_EGL_WINSYS_X11_VEXA_X11_H

// The X11 back end: X windows and pixmaps rendered through DRI2. The X
// server allocates the buffers and hands them out by flink name; the back
// end opens them on the server's DRM device, wraps them as colour buffers
// and asks the server to swap. Compiled into the X11 deliverable only.
//
// Xlib's headers define short macros (None, Bool, Status, Success), so
// this header comes after every other one in the back end's files.

#include <pthread.h>
#include <stdint.h>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_winsys.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/dri2.h>
#include <xcb/xcb.h>

// The display's formats by depth row: [0] depth 32 with 8-bit alpha, [1]
// and [2] depth 24 in 32 bits, [3] depth 24 in 24 bits, [4] depth 16 5-6-5,
// [5] depth 16 with 1-bit alpha, [6] depth 16 with 4-bit alpha.
constexpr uint32_t X11P_FORMAT_COUNT = 7;

struct x11p_display {
    Display *display;
    int32_t screen;
    xcb_connection_t *connection;
    uint8_t opened_here;
    xcb_window_t root;
    egl_display *display_egl;
    int32_t drm_fd; // -1 until opened
    winsys_list surfaces;
    pthread_mutex_t mutex; // guards the surface list only
    uint64_t formats[X11P_FORMAT_COUNT];
};

// Least recently used first; each entry holds one colour-buffer reference.
struct x11p_buffer_entry {
    egl_color_buffer *buffer;
    uint32_t name;
};

struct x11p_buffer_cache {
    x11p_buffer_entry *entries;
    int32_t count;
    int32_t capacity;
};

// A window's DRI2 requests awaiting their replies (0: none).
struct x11p_dri2_state {
    uint32_t swap_cookie;
    uint32_t buffers_cookie;
    x11p_buffer_cache *cache;
};

struct x11p_surface {
    winsys_list_node link;
    uint32_t drawable;
    x11p_dri2_state *dri2; // windows only
    void *egl_surface;
    x11p_display *display;
    uint32_t width;
    uint32_t height;
    uint64_t format;
    const void *config; // windows only
};

// What a colour buffer made from a DRI2 buffer owns.
struct x11p_buffer_private {
    x11p_display *display;
    uint32_t handle;
    int32_t fd;
};

// ---- Formats ----

// A visual's layout: channel shifts (alpha -1: none), alpha bits and bits
// per pixel.
struct x11p_layout {
    int32_t red_shift, green_shift, blue_shift, alpha_shift;
    int32_t alpha_bits;
    int32_t bits_per_pixel;
};

// The format of a layout, 0 when no row has it.
uint64_t x11p_layout_format(const x11p_layout &layout);
// The channel shifts of a visual's masks within `bits` bits and its alpha
// shift (the layout's alpha bits are left as they are). False when a mask
// has no bit there.
bool x11p_visual_layout(const XVisualInfo &visual, int32_t bits, x11p_layout *out);
// The format word of a DRM fourcc among the back end's formats, 0 if none.
uint64_t x11p_fourcc_format(uint32_t fourcc);
// A depth row's format derived from the channel order of the depth-32 one,
// 0 when that order is not known or the row is the depth-32 one.
uint64_t x11p_derived_format(uint32_t row, uint64_t depth32);
// The 8-bit indexed format, and the formats of rows 0 and 2 of a screen
// without a depth-32 visual.
uint64_t x11p_c8_format(void);
uint64_t x11p_default_format(uint32_t row);

// ---- Errors and drawables ----

// Consumes an X error (NULL: none); nothing is printed.
void x11p_report_error(x11p_display *display, xcb_generic_error_t *error);
int32_t x11p_create_drawable(x11p_display *display, uint32_t drawable);
void x11p_destroy_drawable(x11p_display *display, uint32_t drawable);
// A synchronous GetBuffers of one attachment; NULL after reporting an
// error.
xcb_dri2_get_buffers_reply_t *x11p_get_buffers(x11p_display *display, uint32_t drawable, uint32_t attachment);
// A colour buffer over the DRI2 buffer of a flink name, or NULL.
egl_color_buffer *x11p_wrap_dri2_buffer(x11p_display *display, uint32_t name, int32_t offset, int32_t stride,
                                        uint32_t width, uint32_t height, const void *config, uint64_t format);
void x11p_buffer_destroy_hook(egl_color_buffer *buffer);
// Puts a new surface record at the front of the display's list.
void x11p_surface_link(x11p_display *display, x11p_surface *surface);

// ---- Buffer cache ----

x11p_buffer_cache *x11p_buffer_cache_create(int32_t capacity);
egl_color_buffer *x11p_buffer_cache_find(x11p_buffer_cache *cache, uint32_t name);
void x11p_buffer_cache_insert(x11p_buffer_cache *cache, egl_color_buffer *buffer, uint32_t name);
void x11p_buffer_cache_age(x11p_buffer_cache *cache, const egl_color_buffer *acquired);
void x11p_buffer_cache_destroy(x11p_buffer_cache *cache);

// ---- Slots of the window-system table ----

int32_t x11p_probe_native_display(void *native_display, const int32_t *attributes, int32_t *valid);
void *x11p_display_init(void *native_display, egl_display *display, const int32_t *attributes);
void x11p_display_term(void *handle);
void x11p_update_configs(void *handle, int32_t **attribute_lists, uint32_t count);
const char *x11p_get_extension_string(void *request);
int32_t x11p_create_window_surface(void *handle, void *native_window, void *surface, const void *config,
                                   uint32_t config_word, void **out, int32_t flag, int32_t compression);
int32_t x11p_create_pixmap_surface(void *handle, void *native_pixmap, void *surface, void **out);
void x11p_destroy_surface(void *handle, void *surface);
int32_t x11p_acquire_buffer(void *handle, void *surface, egl_color_buffer **out);
int32_t x11p_present_buffer(void *handle, void *surface, egl_color_buffer *buffer, int32_t rect_count,
                            const int32_t *rects);
void x11p_release_buffer(void *handle, void *surface, egl_color_buffer *buffer);
uint64_t x11p_match_native_pixmap(void *handle, void *native_pixmap, const void *config);
int32_t x11p_get_native_color_buffers(void *handle, uint32_t target, const void *config, void *client_buffer,
                                      const int32_t *attributes, egl_color_buffer_group **out);
int32_t x11p_import_dma_buf(egl_display *display, const void *config, void *client_buffer, const int32_t *attributes,
                            egl_color_buffer **out);
int32_t x11p_wait_native(void *handle, int32_t engine);
int32_t x11p_query_window_attribute(void *surface, int32_t attribute);
void *x11p_convert_platform_window(void *window, const void *config, void *same, const intptr_t *attributes);
void *x11p_convert_platform_pixmap(void *pixmap, const void *config, void *same, const intptr_t *attributes);
int32_t x11p_check_image_target(uint32_t target, int32_t attribute);

#endif
