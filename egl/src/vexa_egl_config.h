#ifndef VEXA_EGL_CONFIG_H
#define VEXA_EGL_CONFIG_H

// EGL configurations: the record behind an EGLConfig handle (the address of
// one element of a display's configuration array), its attribute accessors,
// the built-in table a display starts from, and the conversion from DRM
// fourcc and modifier to the surface format word that configurations,
// pbuffers and the window-system back ends share.

#include <stdint.h>

#include "osu/platform_dummy/vexa_export.h"

struct egl_display;

struct eglp_config {
    int32_t red_size;
    int32_t green_size;
    int32_t blue_size;
    int32_t alpha_size;
    int32_t depth_size;
    int32_t stencil_size;
    int32_t samples;
    int32_t alpha_mask_size;
    int32_t component_type;
    uint8_t yuv; // generated from a YUV format
    int32_t buffer_size;
    int32_t luminance_size;
    int32_t bind_to_texture_rgb;
    int32_t bind_to_texture_rgba;
    int32_t color_buffer_type;
    int32_t caveat;
    int32_t config_id;
    int32_t conformant;
    int32_t level;
    int32_t max_pbuffer_width;
    int32_t max_pbuffer_height;
    int32_t max_pbuffer_pixels;
    int32_t max_swap_interval;
    int32_t min_swap_interval;
    int32_t native_renderable;
    int32_t native_visual_id;
    int32_t native_visual_type;
    int32_t renderable_type;
    int32_t sample_buffers;
    int32_t surface_type;
    int32_t transparent_type;
    int32_t transparent_red;
    int32_t transparent_green;
    int32_t transparent_blue;
    int32_t format_variant; // bit 0 no native visual, bit 1 blue first; not queryable
    // The window system's own attributes with this configuration's values,
    // pairs ending in EGL_NONE. One block serves every configuration of a
    // display; the first configuration holds its start.
    int32_t *winsys_attributes;
    int32_t yuv_order;
    int32_t yuv_planes;
    int32_t yuv_subsample;
    int32_t yuv_depth_range;
    int32_t yuv_csc_standard;
    int32_t yuv_plane_bpp;
    uint32_t yuv_fourcc;
    uint32_t yuv_conversion;
    const void *native_record; // what a native configuration was made from
    uint32_t any_format;       // nonzero: compatible with every format
};

// Attributes of the driver's own.
constexpr int32_t EGLP_FORMAT_VARIANT = 0x328D;

constexpr uint32_t EGLP_DEFAULT_CONFIG_COUNT = 26;
constexpr uint32_t EGLP_CONFIG_TEMPLATE_PAIRS = 20;

extern const eglp_config eglp_default_configs[EGLP_DEFAULT_CONFIG_COUNT];
extern const int32_t eglp_config_attribute_template[EGLP_CONFIG_TEMPLATE_PAIRS];

// Attribute access. The pointer is the field, or the value slot among the
// window-system attributes; NULL when the configuration has no such
// attribute.
int32_t *eglp_config_attribute_ptr(eglp_config *config, int32_t attribute);
uint32_t eglp_config_get_attribute(const eglp_config *config, int32_t attribute, int32_t *value);
VEXA_EXPORT eglp_config *eglp_config_set_attributes(eglp_config *config, const int32_t *attributes);
void eglp_config_get_attributes(const eglp_config *config, int32_t *attributes);

// EGL_SUCCESS when the handle is one of the display's configurations.
int32_t eglp_display_check_config(const egl_display *display, const void *config);

// Set-up at initialisation, display mutex held: the built-in configurations
// adjusted by the window system, or those made from its native formats.
// EGL_SUCCESS or EGL_BAD_ALLOC.
int32_t eglp_display_init_default_configs(egl_display *display);
uint32_t eglp_display_init_native_configs(egl_display *display);
void eglp_display_free_configs(egl_display *display);
// Gives each configuration its slice of one block holding the window
// system's attributes with their defaults. EGL_SUCCESS or EGL_BAD_ALLOC.
int32_t eglp_config_alloc_winsys_slices(egl_display *display, eglp_config *configs, uint32_t count);
VEXA_EXPORT void eglp_display_create_default_configs(egl_display *display, uint32_t count);

// Slots of a display's window-system table that configurations use (NULL
// when the table lacks them).
struct egl_winsys_implementation;
struct egl_winsys_config_attribute;
typedef void (*eglp_winsys_config_info_fn)(void *handle, egl_winsys_config_attribute **out, uint32_t *count);
typedef void (*eglp_winsys_update_configs_fn)(void *handle, int32_t **attribute_lists, uint32_t count);
typedef uint64_t (*eglp_winsys_match_pixmap_fn)(void *handle, void *native_pixmap, const void *config);
typedef void (*eglp_winsys_config_formats_fn)(void *handle, egl_winsys_config_attribute **out, uint32_t *count,
                                              void **records, uint32_t *record_count);
eglp_winsys_config_info_fn eglp_winsys_get_config_info(const egl_winsys_implementation *table);
eglp_winsys_update_configs_fn eglp_winsys_get_update_configs(const egl_winsys_implementation *table);
eglp_winsys_match_pixmap_fn eglp_winsys_get_match_pixmap(const egl_winsys_implementation *table);
eglp_winsys_config_formats_fn eglp_winsys_get_config_formats(const egl_winsys_implementation *table);

// The display-less back end marks a configuration whose windows may take
// any format.
void eglp_config_set_any_format(eglp_config *config, uint32_t value);

// 1 when a surface of the format can back the configuration.
VEXA_EXPORT uint32_t config_compatible_with_format(egl_display *display, const eglp_config *config, uint64_t format);

// EGL_SUCCESS when the native pixmap's format suits the configuration, else
// EGL_BAD_MATCH.
int32_t eglp_pixmap_check_config(egl_display *display, const eglp_config *config, void *pixmap);

// ---- DRM fourccs ----

constexpr uint32_t eglp_fourcc(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

struct eglp_drm_rgb_format {
    uint32_t fourcc;
    uint32_t format_id;
    uint32_t order;
};

struct eglp_drm_yuv_format {
    uint32_t fourcc;
    uint32_t format_id;
    uint32_t swap;
    uint32_t order;
    uint32_t chroma;
};

constexpr uint32_t EGLP_DRM_RGB_FORMATS = 24;
constexpr uint32_t EGLP_DRM_YUV_FORMATS = 19;
extern const eglp_drm_rgb_format drm_rgb_format_table[EGLP_DRM_RGB_FORMATS];
extern const eglp_drm_yuv_format drm_yuv_format_table[EGLP_DRM_YUV_FORMATS];

uint32_t eglp_fourcc_is_yuv(uint32_t fourcc);
// Validity of a surface format word, fixed-rate words included.
uint32_t eglp_format_is_supported(uint64_t format);

// The surface format word of a DRM fourcc with a format modifier and YUV
// colour information (0, or 1 BT.601, 2 BT.709, 3 BT.2020 plus 0x10000 for
// full range); 0 when the combination is not supported.
VEXA_EXPORT uint64_t egl_cobj_surface_format_create(uint32_t fourcc, uint64_t modifier, uint32_t color_info);

// ---- Native formats ----

// What a window system that offers native formats describes each one with.
enum {
    EGLP_NATIVE_WINDOW = 0x1,
    EGLP_NATIVE_PIXMAP = 0x2,
    EGLP_NATIVE_SINGLE = 0x4,    // one configuration, not one per format group
    EGLP_NATIVE_PRESERVED = 0x8, // windows may preserve their content on swap
};

struct eglp_native_format {
    uint32_t fourcc;
    uint32_t flags;
    int32_t min_swap_interval;
    int32_t max_swap_interval;
    int32_t native_visual_id;
    int32_t native_visual_type;
    int32_t format_variant;
    const int32_t *attributes; // the format's own pairs ending in EGL_NONE, or NULL
};

// One configuration from a fourcc, the native record it comes from (or
// NULL), depth, stencil, samples and YUV conversion word; the id and the
// window-system slice stay.
void eglp_config_init_from_format(eglp_config *config, uint32_t fourcc, const eglp_native_format *record, int32_t depth,
                                  int32_t stencil, int32_t samples, uint32_t conversion);

#endif
