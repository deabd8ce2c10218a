#ifndef VEXA_GLES_IMAGE_H
#define VEXA_GLES_IMAGE_H

// The storage records of texture images and renderbuffers: the level
// storage record a share group agrees on, and the per-context image that
// mirrors it with its dependency trackers. Images of one context whose
// surface is shared with EGL all use one tracker of the context for it, so
// that each sees the others' GPU work.

#include <stdint.h>

#include "gles/framebuffer/vexa_gles_fb_object.h"
#include "gles/objects/vexa_gles_format.h"
#include "surfaces/vexa_cobj.h"

struct cmar_event;
struct cdeps_tracker;
struct gles_context;
struct gles_shared_tracker;

// Results of gles_image_share_surface besides 0 and the statuses.
#define GLES_IMAGE_ALREADY_SHARED 4u
#define GLES_IMAGE_NOT_SHAREABLE 5u

// The storage of one image of a shared texture (also a renderbuffer's).
struct gles_level_storage {
    cobj_template *surface;   // retained; NULL: no storage
    cobj_template *secondary; // the stencil part of a depth-stencil format
    gles_spf format;
    uint16_t format_id;
    uint32_t width;
    uint16_t height;
    uint16_t depth;
    uint16_t samples;
    cmar_event *pending_event; // the last upload's, retained
};

void gles_level_storage_init(gles_level_storage *storage);
// Drops the pending event and both surfaces.
void gles_level_storage_release(gles_level_storage *storage);
// 1 when the slot changed (the new surface retained, the old released), 0
// when it already held the surface.
uint32_t gles_level_storage_set_surface(gles_level_storage *storage, cobj_template *surface);
uint32_t gles_level_storage_set_secondary_surface(gles_level_storage *storage, cobj_template *surface);
void gles_level_storage_set_event(gles_level_storage *storage, cmar_event *event);

// Per-context images. Init gives the image its own tracker as the active
// one; 0 or the tracker's status.
uint32_t gles_image_init(gles_context *ctx, gles_image *image);
void gles_image_term(gles_image *image);
// The stencil surface's tracker, made once: 0, 2 or the tracker's status.
uint32_t gles_image_create_tracker(gles_image *image);
// The context's common tracker of an EGL-shared surface, counted once more
// for the caller; NULL when none can be had.
gles_shared_tracker *gles_context_get_shared_surface_tracker(gles_context *ctx, cobj_template *surface);
// Gives back one count of the surface's common tracker.
void gles_context_release_shared_surface_tracker(gles_context *ctx, cobj_template *surface);
// The active tracker for the image's primary surface: 0, or 2 with the own
// tracker active when a shared surface's common tracker cannot be had.
uint32_t gles_image_select_tracker(gles_image *image);
// Takes the level storage record over; true when either surface changed.
bool gles_image_update_from_storage(gles_image *image, const gles_level_storage *storage);
// The same, and the framebuffer points naming the image re-validate.
bool gles_image_update_and_invalidate(gles_image *image, const gles_level_storage *storage);
// Prepares the image's surface for export as an EGL image; on 0 the
// surface holds one more reference, the exporter's.
uint32_t gles_image_share_surface(gles_image *image);
// Submits the bound draw framebuffer's rendering when the image is attached
// to it, before its storage is replaced.
uint32_t gles_image_flush_if_attached(gles_context *ctx, gles_image *image);
// A writable instance of the surface through the tracker; *out is set on
// success only.
uint32_t gles_tracker_acquire_instance(cdeps_tracker *tracker, cobj_template *surface, uint8_t overwrite,
                                       cobj_instance **out);

// A reference-counted block of upload data: its destroy function runs at
// the last reference.
struct gles_ref {
    void (*destroy)(gles_ref *ref);
    uint32_t refcount; // atomic
};
void gles_release_ref(gles_ref *ref);

// The upload copy of paletted data: the palette followed by the indices of
// every level; `offset` tells where the current level's indices start.
struct gles_upload_buffer {
    gles_ref ref;
    uint8_t *data;
    uint32_t offset;
};

// Where paletted data comes from: the upload copy and the region.
struct gles_paletted_source {
    gles_upload_buffer *buffer;
    uint32_t x, y, z;
    uint32_t width, height, depth;
};

// Schedules the expansion of GL_PALETTE* data into the destination region
// as a CPU job ordered after the source's pending writes and the
// destination's pending accesses. The job holds its own references to the
// upload copy and the destination instance. 1 scheduled (with *event
// retained for the caller when asked), 0 failed with the GL error recorded.
uint32_t gles_paletted_upload_schedule(gles_context *ctx, cdeps_tracker *source_tracker,
                                       const gles_paletted_source *source, const cobj_region *destination,
                                       cdeps_tracker *destination_tracker, gles_spf format, cmar_event **event);

#endif
