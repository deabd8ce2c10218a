#ifndef VEXA_EGL_WINSYS_LINUX_VEXA_DUMMY_H
#define VEXA_EGL_WINSYS_LINUX_VEXA_DUMMY_H

// The display-less back end: displays are descriptions of memory the
// application supplies, so EGL has frames to render and present into without
// any window system. Compiled into the display-less deliverable only.

#include <pthread.h>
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

#endif
