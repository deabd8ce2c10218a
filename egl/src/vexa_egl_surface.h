#ifndef VEXA_EGL_SURFACE_H
#define VEXA_EGL_SURFACE_H

// EGL surfaces: the reference-counted record behind pbuffer, pixmap and
// window surfaces, its validation and deferred destruction, the hand-over
// of its colour, depth, stencil and multisample buffers to GLES, and what
// binding a context to the calling thread needs of it. EGL_SUCCESS or an
// EGL error where a code is answered.

#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>

#include "cutils/vexa_cutils_list.h"
#include "egl/src/vexa_egl.h"
#include "osu/platform_dummy/vexa_export.h"

struct gles_context;
struct gles_share_group;
struct gles_surface_buffers;
struct eglp_surface_buffers_desc;
struct eglp_thread_state;

enum {
    EGLP_SURFACE_PBUFFER = 1,
    EGLP_SURFACE_PIXMAP = 2,
    EGLP_SURFACE_WINDOW = 4,
};

// Buffer modes: which colour buffer is rendered into.
enum {
    EGLP_BUFFER_NONE = 0,
    EGLP_BUFFER_SURFACE = 1,
    EGLP_BUFFER_INTERMEDIATE = 2,
};

// The handle that every surface check accepts and that has no state.
#define EGLP_SURFACE_PLACEHOLDER (reinterpret_cast<void *>(static_cast<uintptr_t>(0x1234)))

constexpr int32_t EGLP_DISCARD_SAMPLES = 0x3286;

struct eglp_surface {
    eglp_config *config;
    pthread_mutex_t mutex; // windows
    egl_display *display;
    uint32_t type;
    void *winsys_surface;
    int32_t buffer_mode;
    egl_color_buffer *surface_buffer; // counted
    egl_color_buffer *intermediate_buffer;
    gles_surface_buffers *gles_buffers;
    int32_t swap_behavior;
    int32_t swap_interval;
    int32_t largest_pbuffer;
    int32_t render_buffer; // in effect
    int32_t requested_render_buffer;
    int32_t multisample_resolve;
    uint32_t bound_texture;
    gles_share_group *bound_share_group;
    int32_t texture_format;
    int32_t mipmap_texture;
    int32_t mipmap_level;
    sem_t destroyed; // posted when the count reaches 0
    void (*release)(eglp_surface *surface);
    int32_t refcount; // atomic
    uint64_t native;
    cutils_list_node link;
    int32_t stream_fd;
    uint8_t stream_valid;
    sem_t throttle;
    cdeps_tracker *tracker;
    uint32_t discard_samples;
    int32_t pending_result;
    int32_t buffer_age;
    // Under the display's surface mutex (current and deleted also under
    // static mutex 10).
    uint8_t acquired;
    uint8_t current;
    uint8_t deleted;
    uint8_t window_valid;
    uint8_t bound; // eglBindTexImage state: eglp_surface_bound / _set_bound
    uint8_t was_bound;
    uint8_t zero_width;
    uint8_t zero_height;
    uint8_t srgb;
    uint8_t age_queried;
    // Windows: the frame machinery's counters and semaphores.
    pthread_mutex_t frame_mutex; // pending frames and the idle waiter
    sem_t all_idle;
    sem_t presented;
    int32_t pending_frames;
    uint8_t idle_waiter;
    uint8_t damage_set;
    uint8_t window_made; // the mutexes and semaphores above exist
};

// The texture binding: set under static mutex 10, cleared there or by GLES
// (eglp_release_tex_image_binding) under the display's surface mutex.
inline uint8_t eglp_surface_bound(const eglp_surface *surface)
{
    return __atomic_load_n(&surface->bound, __ATOMIC_ACQUIRE);
}
inline void eglp_surface_set_bound(eglp_surface *surface, uint8_t bound)
{
    __atomic_store_n(&surface->bound, bound, __ATOMIC_RELEASE);
}

// Creation for all three types: the new surface on the display's list, or
// the error with everything made undone. The display is retained.
int32_t eglp_surface_create(egl_display *display, const void *config, uint64_t native, const int32_t *attributes,
                            uint32_t type, eglp_surface **out);

int32_t eglp_surface_validate_and_retain(egl_display *display, const void *surface);
void eglp_surface_retain(void *surface);
void eglp_surface_release(void *surface);
// Static mutex 10 held: the thread's binding of the surface ends; a surface
// deleted meanwhile is destroyed.
void eglp_surface_unbind_current(void *surface);
// Static mutex 10 held: the binding takes a reference and the current flag.
void eglp_surface_bind_current(void *surface);
// Static mutex 10 held: drops the creation reference; 1 when the surface is
// to be destroyed now (it is not current).
uint32_t eglp_surface_mark_deleted(eglp_surface *surface);
// Waits for every reference to go, then frees the surface and what it owns.
void eglp_surface_destroy(eglp_surface *surface);
// Display termination, static mutex 10 held: every surface of a detached
// list is marked deleted; those not current are taken off it and destroyed.
void eglp_surface_list_destroy_all(cutils_list *detached);
uint32_t eglp_surface_is_current(const void *surface);
uint32_t eglp_surface_is_deleted(const void *surface);
// On the display's surface list.
uint32_t eglp_surface_is_listed(egl_display *display, const void *surface);
// The size with its rotation applied; 0 for a pbuffer side asked as 0.
void eglp_surface_get_size(const void *surface, int32_t *width, int32_t *height);
// The colour buffer rendered into, or NULL.
egl_color_buffer *eglp_surface_render_buffer(const eglp_surface *surface);
// EGL_BAD_ACCESS for a protected read surface with an unprotected draw
// surface, or a pbuffer bound to a texture; EGL_BAD_SURFACE for the
// placeholder.
int32_t eglp_surface_check_bindable(egl_display *display, const void *draw, const void *read);
// The surfaces' GLES records into the default framebuffers, with the
// orientation of their colour buffers.
uint32_t eglp_surface_bind_to_gles(gles_context *gles, void *read, void *draw);
// EGL_BACK_BUFFER or EGL_SINGLE_BUFFER.
int32_t eglp_surface_get_render_buffer(const void *surface);

// The description handed to GLES: built with counted templates (1), or 0
// when a multisample companion or a depth/stencil image cannot be made.
void eglp_surface_buffers_desc_init(eglp_surface_buffers_desc *desc);
uint32_t eglp_surface_buffers_desc_build(eglp_surface *surface, uint8_t kind, uint32_t make_depth_stencil,
                                         uint32_t single_buffer, eglp_surface_buffers_desc *out);
void eglp_surface_buffers_desc_release(eglp_surface_buffers_desc *desc);
// EGL_SUCCESS or EGL_BAD_ALLOC.
int32_t eglp_surface_setup_gles_buffers(eglp_surface *surface);

// The colour-buffer format of a configuration (0 when it has none).
VEXA_EXPORT uint64_t eglp_call_config_get_color_buffer_format(const eglp_config *config);
// GLES drops the texture binding of a pbuffer when the texture is
// respecified or deleted.
VEXA_EXPORT void eglp_release_tex_image_binding(uint32_t texture, gles_share_group *group);
VEXA_EXPORT int32_t egl_check_surface_valid_and_retain(egl_display *display, void *surface);
VEXA_EXPORT void egl_surface_release(void *surface);
VEXA_EXPORT void *egl_get_winsys_surface(egl_display *display, void *surface);
// Whether the surface's colour buffer can be rendered to while shown: the
// flag tells whether it is in the block-compressed framebuffer layout; 0 when
// it is so without its front-rendering bit, or when there is no buffer.
VEXA_EXPORT uint32_t vexa_egl_surface_get_front_buffer_rendering_supported(void *surface, uint32_t *compressed);

// Windows (their own module): creation and the end of the window, lazy
// acquisition of the window system's buffers, the frame manager, damage,
// single-buffer switches, the swap interval and the wait for shown frames.
// Creation runs under the display's surface mutex: EGL_SUCCESS or the error
// with what it made undone; the end gives back the buffers and the
// synchronisation objects.
int32_t eglp_window_surface_init(eglp_surface *surface, const int32_t *attributes);
void eglp_window_surface_term(eglp_surface *surface);
// The lazy acquisition GLES calls when it first needs the default colour
// buffer (also EGL's queries): 0 or an error code.
uint32_t eglp_window_surface_acquire_callback(void *surface);
// Surface mutex held: 0, 2 failed, 3 the surface is deleted.
int32_t eglp_window_surface_acquire_buffer(eglp_surface *surface);
// 1 when the frame can be handed over, 0 when no buffer could be acquired.
uint32_t eglp_window_surface_prepare_swap(eglp_surface *surface);
// EGL_SUCCESS, or the error the swap reports.
int32_t eglp_flush_frame_manager(eglp_surface *surface, const int32_t *rects, int32_t count);
// The lazy-acquire callback (NULL removes it) of the current context's
// default framebuffers that show this surface.
void eglp_surface_set_acquire_callbacks(eglp_thread_state *state, eglp_surface *surface, uint32_t (*callback)(void *),
                                        eglp_surface *target);
// The GPU-completion callback of a frame, on the command runtime's thread.
void eglp_frame_complete_callback(void *event, int32_t status, void *frame);
// Flush callback of a single-buffered window: 0 once the frame is handed over.
uint32_t eglp_single_buffer_flush_callback(void *surface);
// Damage rectangles of the application clipped to a buffer: the list
// {1, NULL} means the whole buffer, a count of 0 nothing. 1, or 0 for bad
// input.
struct eglp_damage_list {
    int32_t count;
    int32_t *rects; // {x, y, width, height} each; from the heap
};
uint32_t eglp_damage_rects_clip(cmem_heap *heap, eglp_damage_list *out, const int32_t *rects, int32_t count,
                                int32_t width, int32_t height);
uint32_t eglp_surface_single_buffer_in_effect(const void *surface);
uint32_t eglp_surface_single_buffer_requested(const void *surface);
void eglp_surface_enter_single_buffer(egl_display *display, void *surface, gles_context *gles);
void eglp_surface_leave_single_buffer(egl_display *display, void *surface, gles_context *gles);
void eglp_surface_set_swap_interval(egl_display *display, void *surface, int32_t interval);
// The window's frames all shown: 1, or 0 for a lost window.
uint32_t eglp_surface_wait_displayed(void *surface);

// The GLES default framebuffers' surfaces: bound (a NULL record leaves a
// framebuffer without one) or removed. 0 or the GLES status.
uint32_t eglp_gles_bind_surfaces(gles_context *gles, void *read, const void *read_config, uint32_t read_flag,
                                 void *draw, const void *draw_config, uint32_t draw_flag);
uint32_t eglp_gles_unbind_surfaces(gles_context *gles);

// Slots of a display's window-system table that surfaces use (NULL when
// the table lacks them).
struct egl_winsys_implementation;
typedef int32_t (*eglp_winsys_create_pixmap_fn)(void *handle, void *pixmap, void *surface, void **out);
typedef void (*eglp_winsys_destroy_surface_fn)(void *handle, void *surface);
typedef int32_t (*eglp_winsys_color_buffers_fn)(void *handle, uint32_t target, const void *config, void *client_buffer,
                                                const int32_t *attributes, egl_color_buffer_group **out);
typedef int32_t (*eglp_winsys_query_window_fn)(void *surface, int32_t attribute);
typedef int32_t (*eglp_winsys_wait_native_fn)(void *handle, int32_t engine);
typedef void *(*eglp_winsys_convert_pixmap_fn)(void *pixmap, const void *config, void *same,
                                               const intptr_t *attributes);
// The slots window surfaces use; the conversion of platform windows exists
// in the X11 build only.
struct eglp_winsys_window_slots {
    int32_t (*create)(void *handle, void *native_window, void *surface, const void *config, uint32_t config_word,
                      void **out, int32_t flag, int32_t compression);
    void (*destroy)(void *handle, void *surface);
    int32_t (*acquire)(void *handle, void *surface, egl_color_buffer **out);
    int32_t (*present)(void *handle, void *surface, egl_color_buffer *buffer, int32_t rect_count, const int32_t *rects);
    void (*release)(void *handle, void *surface, egl_color_buffer *buffer);
    void (*set_swap_interval)(void *handle, void *surface, int32_t interval);
    void *(*convert_window)(void *window, const void *config, void *same, const intptr_t *attributes);
    int32_t (*set_single_buffer_mode)(void *surface, int32_t enter, void *gles_context);
    int32_t (*present_single_buffer)(void *surface, egl_color_buffer *buffer, int32_t final_flag);
};
void eglp_winsys_get_window_slots(const egl_winsys_implementation *table, eglp_winsys_window_slots *out);
eglp_winsys_create_pixmap_fn eglp_winsys_get_create_pixmap(const egl_winsys_implementation *table);
eglp_winsys_destroy_surface_fn eglp_winsys_get_destroy_surface(const egl_winsys_implementation *table);
eglp_winsys_color_buffers_fn eglp_winsys_get_color_buffers(const egl_winsys_implementation *table);
eglp_winsys_query_window_fn eglp_winsys_get_query_window(const egl_winsys_implementation *table);
eglp_winsys_wait_native_fn eglp_winsys_get_wait_native(const egl_winsys_implementation *table);
eglp_winsys_convert_pixmap_fn eglp_winsys_get_convert_pixmap(const egl_winsys_implementation *table);

// Texture images of pbuffers through the GLES context. 0 or the GLES status.
uint32_t eglp_gles_bind_tex_image(gles_context *gles, eglp_surface *surface, uint32_t *texture);
uint32_t eglp_gles_release_tex_image(gles_context *gles, eglp_surface *surface);

// What differs between builds: the native pixmap a handle names (the
// display-less build's integer identifiers are sign-extended).
uint64_t eglp_native_pixmap_from_handle(uintptr_t pixmap);

#endif
