#ifndef VEXA_GLES_SURFACE_H
#define VEXA_GLES_SURFACE_H

// The GLES side of EGL surfaces: the record of the depth, stencil and
// colour surfaces behind an EGL surface, their binding to the default
// framebuffers, the flush for presentation, default-framebuffer discards
// and damage masks, the frame's buffer-binding tables and deferred
// releases, and the device's GPU back-end context.

#include <stdint.h>

struct cctx_device_context;
struct cdeps_tracker;
struct cmar_event;
struct cobj_instance;
struct cobj_template;
struct gles_context;
struct gles_object_instance;

#define GLES_SURFACE_SLOT_DEPTH 0u
#define GLES_SURFACE_SLOT_STENCIL 1u
#define GLES_SURFACE_SLOT_COLOUR 2u
#define GLES_SURFACE_SLOTS 3u

#define GLES_SURFACE_KIND_MULTISAMPLE 0u
#define GLES_SURFACE_KIND_SINGLE 1u

// Tiles of the damage mask, and the most objects the frame defers before
// it hands them to its batches.
#define GLES_DAMAGE_TILE 32u
#define GLES_FRAME_DEFERRED_MAX 65536u

// Every template is counted.
struct gles_surface_buffers {
    cobj_template *surfaces[GLES_SURFACE_SLOTS]; // the multisample image when one is used
    cobj_template *resolve_colour;
    cobj_template *secondary_colour; // the window buffer behind an intermediate one
    cdeps_tracker *trackers[GLES_SURFACE_SLOTS];
    cdeps_tracker *secondary_tracker;
    uint32_t single_buffer;
    uint8_t kinds[GLES_SURFACE_SLOTS];
    // Set where the surface is resolved into a single-sample one at the
    // end of each frame.
    uint8_t implicit_resolve[GLES_SURFACE_SLOTS];
};

// What EGL hands over per surface: slots in the order depth, stencil,
// colour, then the single-buffer flag.
struct eglp_surface_buffers_slot {
    uint8_t present;
    cobj_template *surface; // single-sample
    cdeps_tracker *tracker;
    uint8_t kind;
    uint8_t multisample;
    cobj_template *multisample_surface;
    cobj_template *secondary_surface;
    cdeps_tracker *secondary_tracker;
};

struct eglp_surface_buffers_desc {
    eglp_surface_buffers_slot slots[GLES_SURFACE_SLOTS];
    uint32_t single_buffer;
};

gles_surface_buffers *gles_surface_buffers_create(cctx_device_context *device);
void gles_surface_buffers_destroy(cctx_device_context *device, gles_surface_buffers *buffers);
uint32_t gles_surface_buffers_set(gles_surface_buffers *buffers, const eglp_surface_buffers_desc *desc);
void gles_surface_buffers_get_color_size(const gles_surface_buffers *buffers, uint32_t *width, uint32_t *height);
uint32_t gles_surface_msaa_supported(void);

// The first triple goes to the default read framebuffer, the second to the
// default draw framebuffer. 0 or the status of the first rebuild that failed.
uint32_t gles_context_bind_egl_surfaces(gles_context *ctx, gles_surface_buffers *read, const void *read_config,
                                        uint32_t read_flag, gles_surface_buffers *draw, const void *draw_config,
                                        uint32_t draw_flag);
uint32_t gles_context_unbind_egl_surfaces(gles_context *ctx);
uint32_t gles_context_update_default_framebuffer(gles_context *ctx, uint32_t which);
// 0 with the outputs asked for set (each retained), or the error with both
// released and cleared.
uint32_t gles_context_flush_for_present(gles_context *ctx, cmar_event **fence, cmar_event **completion,
                                        uint8_t discard);
uint32_t gles_context_mark_default_frame_written(gles_context *ctx);
void gles_default_framebuffer_discard(gles_context *ctx, uint32_t selector);
void gles_default_framebuffer_discard_color_after_present(gles_context *ctx);
uint32_t gles_default_framebuffer_clear_damage_region(gles_context *ctx);
// Boxes are {x0, y0, x1, y1} with inclusive ends.
uint32_t gles_default_framebuffer_set_damage_region(gles_context *ctx, uint32_t count, const int32_t *boxes);

// Draws the source rectangle {x, y, w, h} of an image instance into the
// destination quadrilateral (four x, y corners) of the bound draw
// framebuffer: how EGL carries a preserved buffer into the next one.
uint32_t gles_context_draw_surface_image(gles_context *ctx, cobj_instance *source, cdeps_tracker *tracker,
                                         const int32_t rect[4], const float destination[8]);

// The frame's buffer-binding tables.
void gles_frame_set_uniform_buffer_descriptor(gles_context *ctx, uint32_t index, uint64_t address, uint64_t size);
void gles_frame_set_storage_buffer_binding(gles_context *ctx, uint32_t index, uint64_t address, uint64_t size);
void gles_frame_set_atomic_counter_binding(gles_context *ctx, uint32_t index, uint64_t address);

// Deferred releases of per-context objects.
// -> the objects handed to the open batches (or to a compute batch made
// and submitted for them); one no batch could take stays deferred.
uint32_t gles_frame_hand_over_deferred(gles_context *ctx);
void gles_frame_release_deferred_if_idle(gles_context *ctx);

cctx_device_context *gles_context_retain_device_context(gles_context *ctx);
uint32_t gles_device_create_backend_context(cctx_device_context *device);
// The QFBC option words of the format's compressible variants, one per
// modifier the device can render: counted into *count when `modifiers` is
// NULL, else written up to the capacity *count gives and *count set to the
// number written. 0, or 2 when memory runs out.
uint32_t gles_device_get_format_modifiers(cctx_device_context *device, uint64_t format, uint32_t *modifiers,
                                          uint32_t *count);
void gles_device_destroy_backend_context(cctx_device_context *device);

#endif
