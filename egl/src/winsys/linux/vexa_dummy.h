#ifndef VEXA_EGL_WINSYS_LINUX_VEXA_DUMMY_H
#define VEXA_EGL_WINSYS_LINUX_VEXA_DUMMY_H

// The display-less back end: displays are descriptions of memory the
// application supplies, so EGL has frames to render and present into without
// any window system. Compiled into the display-less deliverable only.

#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>

#include "egl/src/vexa_egl.h"
#include "egl/src/vexa_egl_winsys.h"
#include "osu/platform_dummy/vexa_export.h"

// ---- Colour-buffer format names ----

// One named format: the DRM fourcc, format modifier and YUV information word
// (0 for RGB; low byte 1 BT.601, 2 BT.709, 3 BT.2020; bit 16 full range).
struct dummy_format_entry {
    const char *name;
    uint32_t fourcc;
    uint64_t modifier;
    uint32_t yuv_info;
};

constexpr uint32_t DUMMY_FORMAT_COUNT = 152;
extern const dummy_format_entry dummy_format_table[DUMMY_FORMAT_COUNT];

// 1 and the triple of the entry named exactly `text`, or 0 with the outputs
// untouched.
VEXA_EXPORT int vexa_dummy_drm_format_from_env_string(const char *text, uint32_t *fourcc, uint64_t *modifier,
                                                      uint32_t *yuv_info);
// The name of the entry with exactly this triple, or
// "EGL_COLOR_BUFFER_FORMAT_INVALID". A constant string.
VEXA_EXPORT const char *vexa_dummy_drm_format_to_env_string(uint32_t fourcc, uint64_t modifier, uint32_t yuv_info);
// Bytes of one pixel (of one two-pixel group for packed 4:2:2) of the first
// plane; -1 for every modified layout and for fourccs without such a size.
int32_t dummy_fourcc_bytes_per_pixel(uint32_t fourcc, uint64_t modifier);

// ---- Displays ----

// The application's description of a frame in memory, passed as the native
// display. The driver keeps the pointer and writes the format fields and
// bytes_per_pixel when a window is created on it.
struct dummy_native_display {
    int32_t width;
    int32_t height;
    int32_t bytes_per_pixel;
    void *memory; // NULL: presents copy nothing
    uint32_t fourcc;
    uint64_t modifier;
    uint32_t yuv_info;
};

// The back end's record of one EGL display: its window surfaces, the mutex
// over them and over presents, the owning display and its description (NULL
// for the default display).
struct dummy_display {
    winsys_list windows;
    pthread_mutex_t mutex;
    egl_display *display;
    dummy_native_display *native_display;
};

int32_t dummy_probe_native_display(void *native_display, const int32_t *attributes, int32_t *valid);
void *dummy_display_init(void *native_display, egl_display *display, const int32_t *attributes);
void dummy_display_term(void *handle);
void dummy_update_configs(void *handle, int32_t **attribute_lists, uint32_t count);
const char *dummy_get_extension_string(void *request);

// The process-wide description used for EGL_DEFAULT_DISPLAY, refilled by
// every initialisation of such a display.
dummy_native_display *dummy_default_display(void);

// The back end's one process-wide lock: held over every read and write of
// the process environment the back end makes (setenv racing getenv can crash
// the C library) and over every access to the default display's fields.
void dummy_process_lock(void);
void dummy_process_unlock(void);

// ---- Windows ----

// The application's native window: a rectangle at the top left of the
// display's frame, read again at every acquisition and size query so that
// changing the two values resizes the window. NULL: as large as the display.
struct dummy_native_window {
    uint16_t width;
    uint16_t height;
};

// The back end's record of one window surface and its two colour buffers.
// free_buffers counts the buffers neither handed out nor waiting for their
// present; acquisition takes one, a present or a release gives it back.
struct dummy_window {
    void *memory; // the display's frame memory, NULL for the default display
    int32_t bytes_per_pixel;
    uint32_t width;
    uint32_t height;
    int32_t display_width;
    int32_t display_height;
    uint32_t buffer_count;
    uint32_t fourcc;
    uint64_t modifier;
    uint32_t yuv_info;
    egl_color_buffer **buffers;
    uint32_t acquire_index; // the buffer handed out last
    sem_t free_buffers;
    winsys_list_node link;
    const void *config;
    int32_t compression; // the surface-compression value, 0x34B1 when none
    dummy_native_window *native_window;
};

int32_t dummy_create_window_surface(void *handle, void *native_window, void *surface, const void *config,
                                    uint32_t config_word, void **out, int32_t protected_flag, int32_t compression);
void dummy_destroy_surface(void *handle, void *window);
int32_t dummy_acquire_buffer(void *handle, void *window, egl_color_buffer **out);
void dummy_release_buffer(void *handle, void *window, egl_color_buffer *buffer);
int32_t dummy_query_window_attribute(void *window, int32_t attribute);
void dummy_window_get_size(const dummy_window *window, uint32_t *width, uint32_t *height);
// The rotation window buffers are rendered with, from VEXA_PREROTATE: "90"
// gives 270, "180" 180, "270" 90 (the present turns the buffer back by it),
// anything else 0.
uint32_t dummy_get_prerotation(void);
// A buffer of the window has been presented: it may be handed out again.
void dummy_window_buffer_presented(dummy_window *window);

// ---- Presents ----

// Copies the buffer into the display's memory (turned upright when it was
// rendered pre-rotated) and gives the window its buffer count back: 1, or 0
// when the window is no longer the display's or the buffer could not be
// mapped.
int32_t dummy_present_buffer(void *handle, void *window, egl_color_buffer *buffer, int32_t count, const int32_t *rects);

// ---- Pixmaps ----

// The application's description of a pixmap's dma-buf planes, registered by
// pointer under an identifier; the driver never copies or frees it.
struct dummy_native_pixmap_plane {
    uint64_t stride; // line stride in bytes; the low 32 bits count
    uint64_t unused;
    uint64_t offset; // offset in the plane's dma-buf; the low 32 bits count
};

struct dummy_native_pixmap {
    uint32_t width;
    uint32_t height;
    dummy_native_pixmap_plane planes[3];
    // 0: fourcc, modifier and yuv_info say the format; a known format word:
    // the triple it stands for; anything else: the pixel format itself.
    uint64_t format;
    int32_t fds[4]; // dma-bufs of planes 0 to 2; the fourth is not read
    uint32_t fourcc;
    uint64_t modifier;
    uint32_t yuv_info;
};

// A new identifier for the description (1 to 2147483646; the last one
// released first), or -1.
VEXA_EXPORT int egl_create_pixmap_ID_mapping(void *pixmap);
// The description registered under the identifier, or NULL.
VEXA_EXPORT void *egl_lookup_pixmap_ID_mapping(int id);
// 1 when the identifier was registered and is now free, else 0.
VEXA_EXPORT int egl_destroy_pixmap_ID_mapping(int id);

// 1 for the uncompressed three-plane "YV12" layout, whose second and third
// planes the application's memory keeps the other way round.
int32_t dummy_format_exchanges_chroma(uint64_t format);

constexpr uint32_t DUMMY_PIXMAP_KNOWN_WORDS = 121;
// 1 and the DRM triple a known format word stands for, else 0.
int32_t dummy_pixmap_known_word(uint64_t word, uint32_t *fourcc, uint64_t *modifier, uint32_t *yuv_info);

int32_t dummy_create_pixmap_surface(void *handle, void *native_pixmap, void *surface, void **out);
uint64_t dummy_match_native_pixmap(void *handle, void *native_pixmap, const void *config);
int32_t dummy_get_native_color_buffers(void *handle, uint32_t target, const void *config, void *native_pixmap,
                                       const int32_t *attributes, egl_color_buffer_group **out);

// ---- Window format selection ----

// Chooses the window's format from its configuration (and its compression
// value, and VEXA_EGL_DUMMY_WINDOW_FORMAT), writes it into the display's
// description and fixes the window's size. EGL_SUCCESS or
// EGL_BAD_NATIVE_WINDOW for a native window larger than the display.
int32_t dummy_window_setup(dummy_display *display, dummy_window *window, dummy_native_window *native_window,
                           const void *config);
// The fixed-rate compression class a surface-compression value asks for (0:
// none); YUV fourccs carry it for their chroma planes too.
uint32_t dummy_fixed_rate_class(int32_t compression, uint32_t fourcc);
constexpr uint64_t DUMMY_FIXED_RATE_MODIFIER = 0x820000000000000ull;
// The properties of a format word that rank the formats a pattern selects:
// YUV-ness, component sizes, component order, compressed layout, sRGB, in
// that order of weight.
uint64_t dummy_format_key(uint64_t format);

#endif
