#ifndef VEXA_GLES_RENDERBUFFER_H
#define VEXA_GLES_RENDERBUFFER_H

// Renderbuffer objects. As with textures, each exists twice: the shared
// part a share group agrees on (one storage record, flags and a version)
// and a per-context part whose image framebuffers attach. A context brings
// its part up to date by comparing versions before use; every change of
// the storage goes to the shared part under its mutex and moves the
// version on.

#include <stdint.h>

#include "gles/api/vexa_gles_namespace.h"
#include "gles/framebuffer/vexa_gles_fb_object.h"
#include "gles/objects/vexa_gles_image.h"
#include "memory/vexa_cmem.h"

struct cmar_event;
struct cobj_template;
struct gles_context;

// Flags of the shared renderbuffer (bit 16 is the header's deleted bit).
// Bit 0: multisampled render-to-texture storage; bit 17: storage shared
// with an EGL image (taken from one or exported as one).
#define GLES_RENDERBUFFER_FLAG_RENDER_TO_TEXTURE 0x1u
#define GLES_RENDERBUFFER_FLAG_EGL_SHARED 0x20000u

struct gles_renderbuffer_shared {
    gles_shared_object header; // version and flags: atomic
    gles_level_storage storage;
};

struct gles_renderbuffer {
    gles_object_instance header; // version_seen: atomic
    // What framebuffers see of the renderbuffer.
    gles_fb_object fb_object;
    gles_image image;
    // The shared flags as of the last synchronisation.
    uint32_t flags;
};

// The renderbuffer part of a context.
struct gles_renderbuffer_state {
    gles_renderbuffer *bound; // retained, NULL for none
    gles_name_cache name_cache;
    cmem_slab_pool pool; // gles_renderbuffer
};

// The retained per-context renderbuffer of a name, NULL for 0 or a name
// without an object (nothing recorded).
gles_renderbuffer *gles_renderbuffer_lookup(gles_context *ctx, uint32_t name);
void gles_renderbuffer_release(gles_renderbuffer *renderbuffer);
// Brings the instance up to date with the shared renderbuffer.
void gles_renderbuffer_sync(gles_renderbuffer *renderbuffer);
// Locks the shared mutex with the instance in sync; the unlock moves the
// version on (for this instance too) when `changed`.
gles_renderbuffer_shared *gles_renderbuffer_lock_shared(gles_renderbuffer *renderbuffer);
void gles_renderbuffer_unlock_shared(gles_renderbuffer *renderbuffer, uint8_t changed);
gles_image *gles_renderbuffer_get_image(gles_renderbuffer *renderbuffer);
uint32_t gles_renderbuffer_get_binding_name(gles_context *ctx);
gles_renderbuffer *gles_renderbuffer_get_bound(gles_context *ctx);
// Sets (or clears) flag bits on both the shared and the instance's copy;
// the shared mutex is held.
void gles_renderbuffer_set_flags(gles_renderbuffer *renderbuffer, uint32_t set, uint32_t clear);

// glGetRenderbufferParameteriv's answer for an image: 1 with *value set,
// 0 for a pname it does not know.
uint32_t gles_renderbuffer_parameter(const gles_image *image, uint32_t pname, int32_t *value);

// Relays the storage out of the compressed framebuffer layout (before CPU
// reads, and before an export); 0 or the status.
uint32_t gles_renderbuffer_convert_from_qfbc(gles_renderbuffer *renderbuffer, uint32_t layout, uint64_t memory_flags);
// Records the GPU event that writes compressed-layout storage last.
uint32_t gles_renderbuffer_set_pending_event(gles_renderbuffer *renderbuffer, cmar_event *event);

#endif
