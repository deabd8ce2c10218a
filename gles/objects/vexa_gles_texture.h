#ifndef VEXA_GLES_TEXTURE_H
#define VEXA_GLES_TEXTURE_H

// What the texture-buffer entries need of textures: the buffer binding of a
// shared texture, the texture bound to GL_TEXTURE_BUFFER on the active
// unit, and the level-update protocol under the shared texture's lock. The
// texture object model extends these records.

#include <pthread.h>
#include <stdint.h>

#include "gles/objects/vexa_gles_format.h"

struct gles_context;
struct gles_buffer;
struct gles_buffer_shared;

struct gles_texture_shared {
    pthread_mutex_t mutex;
    uint32_t version;
    uint8_t immutable;
    gles_buffer_shared *tex_buffer; // one reference; NULL: none attached
    uint32_t tex_buffer_offset;
    uint32_t tex_buffer_size;
    uint8_t tex_buffer_is_range;
    // What the buffer storage was built from, so that the same attachment
    // again keeps it.
    gles_spf tex_buffer_format;
    const gles_buffer_shared *storage_buffer;
    uint8_t has_buffer_storage;
};

struct gles_texture {
    gles_texture_shared *shared;
    uint32_t version_seen;
};

// The per-context texture of the buffer target on the active unit: a unit
// always has one (its default while name 0 is bound).
gles_texture *gles_texture_get_bound_buffer_texture(gles_context *ctx);

// Takes the shared texture's lock for a change of (level, layer): 0, or 3
// for an immutable texture (1 or 2 when memory runs out), the lock then
// not held.
uint32_t gles_texture_begin_level_update(gles_context *ctx, gles_texture *texture, uint32_t level, uint32_t layer);
// Status 1 GL_OUT_OF_MEMORY "failed to allocate GPU memory", 3
// GL_INVALID_OPERATION (immutable), any other GL_OUT_OF_MEMORY for CPU memory.
void gles_texture_report_update_error(gles_context *ctx, uint32_t status);
// Ends an update: a change moves the shared version on (and the context's
// seen version when it was up to date); the lock is released.
void gles_texture_end_update(gles_context *ctx, gles_texture *texture, uint8_t changed);
void gles_texture_unlock(gles_texture *texture);
void gles_texture_release_storage(gles_texture *texture);
// Builds the storage of a buffer texture over [offset, offset + size) of the
// buffer (size 0: to its end); *new_surface says whether it changed.
void gles_texture_set_buffer_storage(gles_context *ctx, gles_texture *texture, gles_texture_shared *shared,
                                     gles_buffer *buffer, gles_spf format, uint32_t offset, uint32_t size,
                                     uint8_t *new_surface);

// The body of glTexBuffer (offset and size 0, not a range) and
// glTexBufferRange after their range checks (gles/api): every failure is
// recorded on the context.
void gles_texture_buffer_set(gles_context *ctx, uint32_t target, uint32_t internalformat, uint32_t buffer,
                             int64_t offset, int64_t size, uint8_t is_range);

#endif
