// The storage of buffer textures: a texel view over the range of the
// buffer's data store that the texture was given, rebuilt whenever the range,
// the format or the data store changed.

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_texture.h"

namespace {

// Texel counts stop here, so a larger store is viewed only over its first 65536 texels from the
// offset.
const uint64_t glesp_max_texels = 65536;

} // namespace

uint32_t gles_texture_buffer_texel_count(uint64_t size, gles_spf format)
{
    // A partial texel at the end is dropped: 10 bytes of a 32-bit format give 80 / 32 = 2 texels.
    const cobj_format word = gles_format_to_pixel_format(gles_format_from_spf(format));
    const uint32_t bits = cobj_format_get_plane_bits_per_block(&word, 0);
    // A format without bits in plane 0 gives no texels, and the division below never sees zero.
    if (bits == 0)
        return 0;
    // In 64 bits: stores of 512 MiB and more overflow 32.
    const uint64_t texels = size * 8 / bits;
    return static_cast<uint32_t>(texels < glesp_max_texels ? texels : glesp_max_texels);
}

// Runs with the shared mutex held, which the caller also releases. The storage is described by
// image 0 alone: one row whose width is the texel count.
bool gles_texture_set_buffer_storage(gles_context *ctx, gles_texture *texture, gles_texture_shared *shared,
                                     gles_buffer *buffer, gles_spf format, uint32_t offset, uint32_t size,
                                     uint8_t *new_surface)
{
    *new_surface = 0;
    // The range is kept as asked for, before clipping, because a later refresh passes it back as
    // `size`. A range of 256 over a 100-byte store uses 100 bytes now and 256 once the store is
    // large enough.
    shared->tex_buffer_range = size;
    gles_buffer_sync(buffer);
    // Read after the sync. A buffer without a data store counts as 0 bytes, which ends in a record
    // without a surface.
    const uint64_t data = buffer->backing != nullptr ? buffer->size : 0;
    uint64_t in_use = data;
    // With 200 bytes of data, offset 64 and size 256 leave 136 in use. An offset of 300 gives 0;
    // the test comes first because the unsigned subtraction would wrap.
    if (shared->tex_buffer_is_range != 0)
        in_use = offset <= data ? (data - offset < size ? data - offset : size) : 0;
    shared->tex_buffer_offset = offset;
    shared->tex_buffer_size = static_cast<uint32_t>(in_use);
    gles_image *image = texture->images[0] != nullptr ? texture->images[0] : gles_texture_create_image(texture, 0);
    gles_level_storage *storage = shared->level_storage[0];
    if (storage == nullptr) {
        storage = gles_texture_shared_create_level_storage(shared, 0, ctx->share_group);
        if (storage != nullptr)
            *new_surface = 1;
    }
    if (image == nullptr || storage == nullptr) {
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
        return false;
    }
    const uint32_t texels = gles_texture_buffer_texel_count(in_use, format);
    const gles_buffer_shared *from = gles_buffer_get_shared(buffer);
    if (shared->has_buffer_storage != 0 && shared->storage_buffer == from &&
        shared->storage_backing == buffer->backing && shared->tex_buffer_format == format && storage->width == texels &&
        storage->height == 1 && storage->depth == 1 && storage->format == format &&
        (storage->surface != nullptr) == (texels != 0))
        return true;
    // Stays null for zero texels, and the record then loses its earlier surface.
    cobj_template *surface = nullptr;
    if (texels != 0) {
        surface =
            gles_buffer_create_texel_view(ctx->device_context, buffer, gles_format_from_spf(format), texels, offset);
        // The record still describes the earlier storage, so the same request compares unequal
        // next time and the view is tried again.
        if (surface == nullptr) {
            gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
            return false;
        }
    }
    storage->format = format;
    storage->format_id = static_cast<uint16_t>(gles_format_id(gles_format_from_spf(format)));
    (void)gles_level_storage_set_surface(storage, surface);
    // The record holds its own reference by now; this drops the one from creation.
    if (surface != nullptr)
        cobj_template_release(surface);
    storage->width = texels;
    storage->height = 1;
    storage->depth = 1;
    storage->samples = 0;
    shared->storage_buffer = from;
    shared->storage_backing = buffer->backing;
    shared->tex_buffer_format = format;
    shared->has_buffer_storage = 1;
    // Two separate statements, since joining the calls with || would skip the slot whenever the
    // image had changed.
    const bool image_changed = gles_image_update_and_invalidate(image, storage);
    const bool slot_changed = gles_texture_attach_image_surface(texture, 0);
    if (image_changed || slot_changed)
        gles_texture_release_views(texture, true);
    *new_surface = 1;
    return true;
}

namespace {

// The format the storage was built with: image 0's.
gles_spf glesp_storage_format(const gles_texture_shared *shared)
{
    const gles_level_storage *storage = shared->level_storage != nullptr ? shared->level_storage[0] : nullptr;
    return storage != nullptr ? storage->format : shared->tex_buffer_format;
}

} // namespace

uint8_t gles_texture_update_buffer_storage(gles_context *ctx, gles_texture *texture, gles_buffer *buffer,
                                           const gles_buffer_shared *shared_buffer, uint32_t *offset,
                                           gles_texture_buffer_result *result)
{
    result->success = 1;
    const uint32_t status = gles_texture_begin_level_update(ctx, texture, 0, 0);
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        result->success = 0;
        return 0;
    }
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    // The texture was given another buffer before the lock was taken. That is no failure: success
    // stays 1 and *offset is left unwritten.
    if (shared->tex_buffer != shared_buffer) {
        gles_texture_unlock(texture);
        return 0;
    }
    if (offset != nullptr)
        *offset = shared->tex_buffer_offset;
    uint8_t changed = 0;
    if (!gles_texture_set_buffer_storage(ctx, texture, shared, buffer, glesp_storage_format(shared),
                                         shared->tex_buffer_offset, shared->tex_buffer_range, &changed))
        result->success = 0;
    // Also reached after a failure, to release the lock; `changed` may be 1 even then, when the
    // level record was newly made.
    gles_texture_end_update(ctx, texture, changed);
    return changed;
}

bool gles_texture_refresh_buffer_storage(gles_context *ctx, gles_texture *texture, gles_buffer **out)
{
    if (out != nullptr)
        *out = nullptr;
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    // The update takes the shared mutex itself, so it cannot be held across the call. Each round
    // pins the current buffer, updates unlocked, then checks that the buffer is still the same.
    for (;;) {
        pthread_mutex_lock(&shared->header.mutex);
        gles_buffer_shared *from = shared->tex_buffer;
        if (from == nullptr) {
            pthread_mutex_unlock(&shared->header.mutex);
            return true;
        }
        // Retained under the mutex, or another context could detach and free the buffer once it is
        // unlocked.
        gles_shared_object_retain(&from->header);
        gles_buffer *buffer = gles_buffer_get_instance_locked(ctx, from);
        pthread_mutex_unlock(&shared->header.mutex);
        if (buffer == nullptr) {
            gles_shared_object_release(&from->header);
            gles_set_error_from_status(ctx, 2);
            return false;
        }
        gles_texture_buffer_result result = {};
        (void)gles_texture_update_buffer_storage(ctx, texture, buffer, from, nullptr, &result);
        // Another buffer was attached meanwhile: that one is followed.
        pthread_mutex_lock(&shared->header.mutex);
        // `from` is still retained, so its address cannot have been reused by a new buffer and
        // comparing pointers is enough.
        const bool moved = shared->tex_buffer != from;
        pthread_mutex_unlock(&shared->header.mutex);
        gles_shared_object_release(&from->header);
        if (moved && result.success != 0) {
            gles_buffer_release(ctx, buffer);
            continue;
        }
        // On success the instance's reference passes to the caller; otherwise it is given back
        // here.
        if (out != nullptr && result.success != 0)
            *out = buffer;
        else
            gles_buffer_release(ctx, buffer);
        return result.success != 0;
    }
}
