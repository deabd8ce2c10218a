#ifndef VEXA_EGL_WINSYS_H
#define VEXA_EGL_WINSYS_H

// The window-system interface table: the one way EGL reaches a window
// system. Every display holds one constant table chosen at its creation; a
// back end fills the slots it supports and leaves the others NULL. The X11
// build has one slot more (convert_platform_window), so the record is only
// complete in the sources compiled once per deliverable; everything else
// reaches the slots through the accessors below.

#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
#include "egl/src/vexa_egl.h"
#include "osu/platform_dummy/vexa_export.h"

// A back end's own configuration attribute.
struct egl_winsys_config_attribute {
    uint32_t attribute;
    uint32_t default_value;
    uint32_t match_rule;                                      // 0 exact, 1 at least, 2 all requested bits set
    int (*validator)(uint32_t attribute, uint32_t requested); // NULL accepts all
};

#if defined(VEXA_WINSYS_X11) || defined(VEXA_WINSYS_DUMMY) || defined(VEXA_WINSYS_WAYLAND) || defined(VEXA_WINSYS_GBM)
struct egl_winsys_implementation {
    int32_t (*probe_native_display)(void *native_display, const int32_t *attributes, int32_t *valid);
    void *(*display_init)(void *native_display, egl_display *display, const int32_t *attributes);
    void (*get_native_config_info)(void *handle, egl_winsys_config_attribute **out, uint32_t *count);
    void (*display_term)(void *handle);
    void (*update_configs)(void *handle, int32_t **attribute_lists, uint32_t count);
    const char *(*get_extension_string)(void *request); // the extension-string request
    int32_t (*create_window_surface)(void *handle, void *native_window, void *surface, const void *config,
                                     uint32_t config_word, void **out, int32_t flag, int32_t compression);
    int32_t (*create_pixmap_surface)(void *handle, void *native_pixmap, void *surface, void **out);
    void (*destroy_surface)(void *handle, void *surface);
    int32_t (*acquire_buffer)(void *handle, void *surface, egl_color_buffer **out);
    int32_t (*present_buffer)(void *handle, void *surface, egl_color_buffer *buffer, int32_t rect_count,
                              const int32_t *rects);
    uint64_t (*match_native_pixmap)(void *handle, void *native_pixmap, const void *config);
    int32_t (*get_native_color_buffers)(void *handle, uint32_t target, const void *config, void *client_buffer,
                                        const int32_t *attributes, egl_color_buffer_group **out);
    void (*reserved13)(void);
    int32_t (*wait_native)(void *handle, int32_t engine);
    void (*set_swap_interval)(void *handle, void *surface, int32_t interval);
    int32_t (*query_window_attribute)(void *surface, int32_t attribute);
    void (*release_buffer)(void *handle, void *surface, egl_color_buffer *buffer);
#ifdef VEXA_WINSYS_X11
    void *(*convert_platform_window)(void *window, const void *config, void *same, const intptr_t *attributes);
#endif
    void *(*convert_platform_pixmap)(void *pixmap, const void *config, void *same, const intptr_t *attributes);
    int32_t (*check_image_target)(uint32_t target, int32_t attribute);
    const char *(*get_native_device)(void *handle);
    int32_t (*auth_magic)(void *handle, uint32_t magic);
    int32_t (*set_single_buffer_mode)(void *surface, int32_t enter, void *gles_context);
    int32_t (*present_single_buffer)(void *surface, egl_color_buffer *buffer, int32_t final_flag);
    int32_t (*get_native_buffer_fd)(void *client_buffer, int32_t *fd);
    void (*get_native_config_formats)(void *handle, egl_winsys_config_attribute **out, uint32_t *count, void **records,
                                      uint32_t *record_count);
};
#endif

// The build's default table, the one eglGetDisplay uses; the same constant
// table on every call.
VEXA_EXPORT const egl_winsys_implementation *egl_winsys_get_implementation(void);
#ifdef VEXA_WINSYS_X11
VEXA_EXPORT const egl_winsys_implementation *egl_winsys_get_implementation_x11(void);
#endif
#if defined(VEXA_WINSYS_X11) || defined(VEXA_WINSYS_WAYLAND) || defined(VEXA_WINSYS_GBM)
VEXA_EXPORT const egl_winsys_implementation *egl_winsys_get_implementation_gbm(void);
#endif
#ifdef VEXA_WINSYS_DUMMY
VEXA_EXPORT const egl_winsys_implementation *egl_winsys_get_implementation_linux(void);
#endif
#ifdef VEXA_WINSYS_WAYLAND
VEXA_EXPORT const egl_winsys_implementation *egl_winsys_get_implementation_wayland(void);
#endif

// The table eglGetDisplay takes: the default one, or the one a test put in
// its place (NULL restores the default).
const egl_winsys_implementation *eglp_winsys_get_default(void);
void eglp_winsys_set_default(const egl_winsys_implementation *table);
// Slot 25 of a table, for the native-buffer import.
typedef int32_t (*eglp_winsys_native_buffer_fd_fn)(void *client_buffer, int32_t *fd);
eglp_winsys_native_buffer_fd_fn eglp_winsys_get_native_buffer_fd(const egl_winsys_implementation *table);
// Number of slots of this build's table.
uint32_t eglp_winsys_slot_count(void);

// The two-ended list of the window-system back ends' buffers and surfaces.
// Unlike the general lists, removal leaves the node's own links as they were.
typedef cutils_list winsys_list;
typedef cutils_list_node winsys_list_node;
void winsys_list_insert(winsys_list *list, winsys_list_node *node, winsys_list_node *existing, int32_t at_front);
void winsys_list_remove(winsys_list *list, winsys_list_node *node);
int32_t gbmp_surface_has_buffer(const winsys_list *list, const winsys_list_node *node);

// A group of the one buffer, whose reference it takes: EGL_SUCCESS, or
// EGL_BAD_ALLOC with the buffer released and the failure written to
// standard error.
int32_t eglp_winsys_single_group(egl_display *display, egl_color_buffer *buffer, egl_color_buffer_group **out);

#endif
