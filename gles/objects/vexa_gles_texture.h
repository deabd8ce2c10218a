#ifndef VEXA_GLES_TEXTURE_H
#define VEXA_GLES_TEXTURE_H

// Texture objects. Each exists twice: the shared part every context of a
// share group agrees on (level storage records, parameters, flags)
// carrying a version, and a per-context part mirroring it with that
// context's own images, dependency trackers, image template and the units it
// is bound on. A context brings its part up to date by comparing versions
// before it reads texture state; every change goes to the shared part under
// its mutex and bumps the version.

#include <pthread.h>
#include <stdint.h>

#include "deps/vexa_cdeps.h"
#include "gles/api/vexa_gles_namespace.h"
#include "gles/framebuffer/vexa_gles_fb_object.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_image.h"
#include "gles/objects/vexa_gles_image_unit.h"
#include "gles/objects/vexa_gles_texture_storage.h"
#include "surfaces/vexa_cobj.h"

struct cmar_event;
struct gles_context;
struct gles_buffer;
struct gles_buffer_shared;
struct gles_sampler_desc;
struct gles_share_group;

// The texture kinds (GLES_TEXTURE_KIND_*, vexa_gles_fb_object.h) index every
// per-kind table.
typedef uint32_t gles_texture_kind;
#define GLES_TEXTURE_KIND_COUNT 9u

// Units of a context and the binding-table column of the default textures.
#define GLES_TEXTURE_UNITS 96u
// Buffers a draw keeps: one per sampled buffer texture, one per image unit.
#define GLES_DRAW_KEPT_BUFFERS (GLES_TEXTURE_UNITS + GLES_IMAGE_UNITS)
#define GLES1_TEXTURE_UNITS 8u
#define GLES_TEXTURE_DEFAULT_SLOT 96u
#define GLES_TEXTURE_SLOTS 97u

// Usage masks of gles_texture_target_to_kind.
#define GLES_TEXTURE_USE_FACES 0x01u
#define GLES_TEXTURE_USE_2D 0x02u
#define GLES_TEXTURE_USE_LAYERED 0x04u
#define GLES_TEXTURE_USE_EXTERNAL 0x08u
#define GLES_TEXTURE_USE_ORDINARY 0x10u
#define GLES_TEXTURE_USE_MULTISAMPLE 0x20u
#define GLES_TEXTURE_USE_BUFFER 0x40u
#define GLES_TEXTURE_USE_NONE 0x80u
#define GLES_TEXTURE_MASK_IMAGE_2D 0x13u
#define GLES_TEXTURE_MASK_IMAGE_3D 0x14u
#define GLES_TEXTURE_MASK_GENERATE_MIPMAP 0x16u
#define GLES_TEXTURE_MASK_EGL_IMAGE 0x1Eu
#define GLES_TEXTURE_MASK_PARAMETER 0xBEu
#define GLES_TEXTURE_MASK_BIND 0xFEu

// Flags of the shared texture (its header's flags word; bit 16 is the
// header's deleted bit). Bits 0 to 2 belong to the per-context copy.
#define GLES_TEXTURE_FLAG_COMPLETENESS 0x3u
#define GLES_TEXTURE_FLAG_BASE_FILTERABLE 0x4u
#define GLES_TEXTURE_FLAG_OWN_BITS 0x7u
#define GLES_TEXTURE_FLAG_NEEDS_FILTERABLE 0x8u
#define GLES_TEXTURE_FLAG_COMPARE 0x10u
#define GLES_TEXTURE_FLAG_MIPMAPPED_FILTER 0x20u
#define GLES_TEXTURE_FLAG_GENERATE_MIPMAP 0x40u
#define GLES_TEXTURE_FLAG_EGL_IMAGE 0x80u
#define GLES_TEXTURE_FLAG_PBUFFER 0x100u
#define GLES_TEXTURE_FLAG_IMMUTABLE 0x200u
#define GLES_TEXTURE_FLAG_NO_COMPRESSED_FB 0x400u
#define GLES_TEXTURE_FLAG_EGL_CROP 0x800u
#define GLES_TEXTURE_FLAG_STENCIL_MODE 0x1000u
#define GLES_TEXTURE_FLAG_FIXED_SAMPLES 0x2000u
#define GLES_TEXTURE_FLAG_EGL_SHARED 0x20000u
#define GLES_TEXTURE_FLAG_IMAGE_MEMORY 0x40000u
#define GLES_TEXTURE_FLAGS_INITIAL 0x200Du

// Statuses of the update operations besides 0, 1 and 2.
#define GLES_TEXTURE_STATUS_IMMUTABLE 3u

// Message ids of the texture errors.
#define GLES_TEXTURE_MESSAGE_NEGATIVE_N 64u
#define GLES_TEXTURE_MESSAGE_BAD_TEXTURE 66u
#define GLES_TEXTURE_MESSAGE_TARGET_MISMATCH 67u
#define GLES_TEXTURE_MESSAGE_DEFAULT_FROM_EGL_IMAGE 139u
#define GLES_TEXTURE_MESSAGE_PLS_ATTACHMENT 180u

struct gles_texture_shared {
    gles_shared_object header; // version and flags: atomic, read without the lock
    int32_t external_layout;
    uint8_t level_count;
    uint8_t face_count;
    uint16_t layer_count;
    gles_level_storage **level_storage; // by image index
    uint32_t swizzle[4];
    uint32_t base_level;
    uint32_t max_level;
    gles_texture_kind kind;
    int32_t crop_rect[4];
    uint32_t egl_crop[6];
    uint32_t egl_region_size[2];
    gles_share_group *share_group;
    uint32_t border_colour[4];
    gles_sampler_desc *sampler_desc; // the texture's own sampling state
    uint32_t tex_buffer_offset;
    uint32_t tex_buffer_size;       // in use: what of the range the store holds
    uint32_t tex_buffer_range;      // asked for, followed when the store grows
    gles_buffer_shared *tex_buffer; // retained
    uint8_t tex_buffer_is_range;
    uint32_t astc_decode_precision;
    // What the buffer storage was built from, so that the same attachment
    // again keeps it.
    gles_spf tex_buffer_format;
    const gles_buffer_shared *storage_buffer;
    const cobj_instance *storage_backing; // the data store viewed
    uint8_t has_buffer_storage;
};

struct gles_texture {
    gles_object_instance header; // version_seen: atomic
    // What framebuffers see of the texture (its counts follow each resync).
    gles_fb_object fb_object;
    gles_texture_kind kind;
    uint32_t flags;
    cobj_image_view_template *image_template; // NULL until the first resync
    cobj_instance *base_view;
    cobj_instance *mipmap_view;
    uint8_t slots_stale;
    cdeps_tracker tracker;
    uint8_t level_count;
    uint8_t face_count;
    uint16_t layer_count;
    uint32_t base_level;
    uint32_t max_level;
    gles_image **images;            // by image index
    cobj_instance **layered_views;  // per level
    cdeps_tracker **level_trackers; // per level
    uint32_t bound_units[3];
    int32_t crop_rect[4];
    uint32_t border_colour[4];
    gles_sampler_desc *sampler_desc; // this context's copy, which the units use
    uint32_t swizzle[4];
    uint32_t egl_region_size[2];
    uint32_t astc_decode_precision;
    // Recorded GPU work may release the instance after its context: what
    // the release needs, the share group, is held (retained; NULL for a
    // default texture).
    gles_share_group *share_group;
};

// The texture state of a context.
struct gles_texture_state {
    uint8_t active_unit;
    uint8_t unit_count;
    uint8_t dirty;
    gles_texture *bindings[GLES_TEXTURE_KIND_COUNT][GLES_TEXTURE_SLOTS];
    gles_name_cache name_cache;
    gles_image_unit image_units[GLES_IMAGE_UNITS];
    // The name of a pbuffer binding to end after the update in progress.
    uint32_t pending_release_name;
    // The buffers the last draw's buffer textures and buffer image units
    // use: retained until the next draw is prepared, so that the trackers
    // its recorded uses point at outlive them.
    gles_buffer *draw_buffers[GLES_DRAW_KEPT_BUFFERS];
    uint32_t draw_buffer_count;
};

// Kinds and targets.
uint32_t gles_texture_face_count(gles_texture_kind kind);
bool gles_texture_kind_is_layered(gles_texture_kind kind);
bool gles_texture_target_to_kind(gles_context *ctx, uint32_t usage, uint32_t target, int32_t *kind, uint32_t *face);
// (layer x level count + level) x face count + face.
uint32_t gles_texture_image_index(uint32_t level, uint32_t face, uint32_t layer, uint32_t level_count,
                                  uint32_t face_count);

// Units and bindings.
uint32_t gles_set_active_texture(gles_context *ctx, uint32_t texture);
gles_texture *gles_texture_get_bound(gles_context *ctx, gles_texture_kind kind, uint32_t unit);
uint32_t gles_texture_get_bound_name(gles_context *ctx, gles_texture_kind kind);
void gles_texture_bind_unit(gles_context *ctx, gles_texture_kind kind, uint32_t unit, gles_texture *texture);
gles_texture *gles_texture_get_or_create(gles_context *ctx, gles_texture_kind kind, uint32_t name,
                                         gles_name_cache *cache, gles_namespace *ns);
// The unbind callback of deletion: the default texture goes back on every
// unit of the deleting context that held the texture, its image units
// return to the default, and the bound framebuffers let go of it.
void gles_texture_unbind_all(gles_object_instance *instance);
// A reference the context held: deferred to the frame unless the name
// cache holds the texture too.
void gles_texture_release(gles_context *ctx, gles_texture *texture);

// Shared textures.
gles_texture_shared *gles_texture_shared_create(gles_context *ctx, gles_texture_kind kind, uint32_t name);
void gles_texture_shared_destroy(gles_shared_object *object);
uint32_t gles_texture_shared_grow(gles_texture_shared *shared, uint32_t level, uint32_t layer, gles_share_group *group);
gles_level_storage *gles_texture_shared_create_level_storage(gles_texture_shared *shared, uint32_t index,
                                                             gles_share_group *group);
// Of a shared texture's kind: the filtering and sample defaults.
void gles_texture_shared_init_kind_defaults(gles_texture_shared *shared);

// Per-context textures.
gles_texture *gles_texture_lookup(gles_context *ctx, uint32_t name);
gles_object_instance *gles_texture_create(gles_context *ctx, gles_shared_object *object);
void gles_texture_destroy(gles_object_instance *instance);
void gles_texture_free(gles_texture *texture);
gles_texture_shared *gles_texture_get_shared(const gles_texture *texture);
gles_image *gles_texture_create_image(gles_texture *texture, uint32_t index);
bool gles_texture_attach_image_surface(gles_texture *texture, uint32_t index);
void gles_texture_apply_image_crop(gles_texture *texture);
// Drops the sampling and layered views; with `reset` the completeness
// state goes too.
void gles_texture_release_views(gles_texture *texture, bool reset);
// Hands the views of `views` (each cleared; NULLs skipped) to the frame's
// deferred releases, so that GPU work already recorded keeps them; without
// a frame or memory they are released now.
void gles_texture_defer_view_release(gles_context *ctx, cobj_instance **views, uint32_t count);

// The version protocol. The resync runs with the shared mutex held; 1 in
// sync, 0 out of memory.
uint32_t gles_texture_resync(gles_texture *texture);
uint32_t gles_texture_sync_shared_state(gles_texture *texture);
uint32_t gles_texture_lock_and_sync(gles_texture *texture);
// 0 with the shared mutex held; otherwise nothing is held: a framebuffer
// flush's status, 2 out of memory, 3 immutable (the level form only).
uint32_t gles_texture_begin_update(gles_context *ctx, gles_texture *texture);
uint32_t gles_texture_begin_level_update(gles_context *ctx, gles_texture *texture, uint32_t level, uint32_t layer);
// Status 1 GL_OUT_OF_MEMORY "failed to allocate GPU memory", 3
// GL_INVALID_OPERATION (immutable), any other GL_OUT_OF_MEMORY for CPU memory.
void gles_texture_report_update_error(gles_context *ctx, uint32_t status);
// Ends an update: a change moves the shared version on (and the context's
// seen version when it was up to date); the lock is released.
void gles_texture_end_update(gles_context *ctx, gles_texture *texture, uint8_t changed);
void gles_texture_unlock(gles_texture *texture);
void gles_texture_flush_hook(gles_context *ctx);

// What the texture-buffer entries need: the texture bound to
// GL_TEXTURE_BUFFER on the active unit.
gles_texture *gles_texture_get_bound_buffer_texture(gles_context *ctx);
// Builds the storage of a buffer texture over [offset, offset + size) of the
// buffer (the whole store unless the texture was given a range);
// *new_surface says whether it changed. False after recording the failure on
// the context.
bool gles_texture_set_buffer_storage(gles_context *ctx, gles_texture *texture, gles_texture_shared *shared,
                                     gles_buffer *buffer, gles_spf format, uint32_t offset, uint32_t size,
                                     uint8_t *new_surface);
// Brings a buffer texture's storage in step with the buffer's data store when
// `shared_buffer` is still the texture's buffer; *offset (when given) takes
// the texture's offset. The changed flag; failures are recorded on the
// context and clear result->success.
struct gles_texture_buffer_result {
    uint8_t success;
};
uint8_t gles_texture_update_buffer_storage(gles_context *ctx, gles_texture *texture, gles_buffer *buffer,
                                           const gles_buffer_shared *shared_buffer, uint32_t *offset,
                                           gles_texture_buffer_result *result);
// The same for the texture's buffer of now (none: nothing to do); *out (when
// given) takes this context's instance of the buffer, retained. False after
// recording the failure.
bool gles_texture_refresh_buffer_storage(gles_context *ctx, gles_texture *texture, gles_buffer **out);
// The texels `size` bytes of the format hold, at most 65536.
uint32_t gles_texture_buffer_texel_count(uint64_t size, gles_spf format);

// The body of glTexBuffer (offset and size 0, not a range) and
// glTexBufferRange after their range checks (gles/api): every failure is
// recorded on the context.
void gles_texture_buffer_set(gles_context *ctx, uint32_t target, uint32_t internalformat, uint32_t buffer,
                             int64_t offset, int64_t size, uint8_t is_range);

// EGL's: ends the eglBindTexImage binding of a pbuffer to the texture name.
// Absent where GLES is linked without EGL.
extern "C" void eglp_release_tex_image_binding(uint32_t texture, gles_share_group *group) __attribute__((weak));

#endif
