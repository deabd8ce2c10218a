// glTexBuffer and glTexBufferRange: attach a buffer's data store to the
// texture bound to GL_TEXTURE_BUFFER, or detach it with buffer 0. The
// binding lives in the shared texture and is changed under its lock; every
// reference the call takes is dropped on every path.

#include <GLES3/gl32.h>

#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_format.h"
#include "gles/objects/vexa_gles_texture.h"

namespace {

// GL_TEXTURE_BUFFER_OFFSET_ALIGNMENT.
const int64_t kOffsetAlignment = 64;

// The sized formats a buffer texture takes; 0x822D..0x823C is exactly the
// sixteen R and RG formats besides GL_R8.
bool glesp_texture_buffer_format(GLenum format)
{
    if (format >= GL_R16F && format <= GL_RG32UI)
        return true;
    // GL_R8 (0x8229) and GL_RG8 (0x822B) lie below the range tested above and are listed here. Of
    // the three-component formats only the 32-bit ones are taken.
    switch (format) {
    case GL_R8:
    case GL_RG8:
    case GL_RGB32F:
    case GL_RGB32I:
    case GL_RGB32UI:
    case GL_RGBA8:
    case GL_RGBA16F:
    case GL_RGBA32F:
    case GL_RGBA8I:
    case GL_RGBA16I:
    case GL_RGBA32I:
    case GL_RGBA8UI:
    case GL_RGBA16UI:
    case GL_RGBA32UI:
        return true;
    default:
        return false;
    }
}

// Compared without overflow in 64 bits: the store's size is unsigned and the
// range's offset and size are non-negative here.
bool glesp_range_fits(uint64_t store, uint64_t offset, uint64_t size)
{
    // Testing the offset first keeps the subtraction from wrapping. A store of 256 bytes with
    // offset 64 takes sizes up to 192. An offset equal to the store's size is refused even for
    // size 0, so an empty store takes no range at all.
    return offset < store && size <= store - offset;
}

// Clears the texture's buffer binding and releases its storage. If the update cannot begin, the
// error is reported and the old binding stays.
void glesp_detach(gles_context *ctx, gles_texture *texture)
{
    uint32_t status = gles_texture_begin_level_update(ctx, texture, 0, 0);
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        return;
    }
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    // Kept so that the texture's reference can be dropped once the fields no longer point at the
    // buffer.
    gles_buffer_shared *previous = shared->tex_buffer;
    shared->tex_buffer_offset = 0;
    shared->tex_buffer = nullptr;
    shared->tex_buffer_size = 0;
    gles_texture_release_storage(texture);
    gles_texture_end_update(ctx, texture, 1);
    // Dropped only after the update has ended, since this may be the last reference to the buffer.
    // It is null when nothing was attached.
    if (previous != nullptr)
        gles_shared_object_release(&previous->header);
}

} // namespace

// The common path of both entries. The offset and size must not be negative, because they are cast
// to unsigned for the range check; gles_tex_buffer_range checks this, and gles_tex_buffer passes
// zeros.
void gles_texture_buffer_set(gles_context *ctx, uint32_t target, uint32_t internalformat, uint32_t buffer,
                             int64_t offset, int64_t size, uint8_t is_range)
{
    if (target != GL_TEXTURE_BUFFER) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_TARGET);
        return;
    }
    if (!glesp_texture_buffer_format(internalformat)) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, GLES_MESSAGE_BAD_INTERNAL_FORMAT);
        return;
    }
    gles_texture *texture = gles_texture_get_bound_buffer_texture(ctx);
    // Detaching comes after the target and format checks, so a bad format is an error even with
    // buffer 0.
    if (buffer == 0) {
        glesp_detach(ctx, texture);
        return;
    }
    // The reference taken here is released on each path below, the failing ones included.
    gles_buffer *b = gles_buffer_get(ctx, buffer, 0, 0);
    if (b == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_INVALID_BUFFER);
        return;
    }
    const gles_spf format = gles_format_lookup_sized(internalformat);
    gles_buffer_shared *bs = gles_buffer_get_shared(b);
    // A buffer without backing counts as 0 bytes, so even offset 0 with size 0 is refused.
    const uint64_t store = bs->backing != nullptr ? bs->size : 0;
    if (!glesp_range_fits(store, static_cast<uint64_t>(offset), static_cast<uint64_t>(size))) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_RANGE_BEYOND_BUFFER);
        gles_buffer_release(ctx, b);
        return;
    }
    uint32_t status = gles_texture_begin_level_update(ctx, texture, 0, 0);
    if (status != 0) {
        gles_texture_report_update_error(ctx, status);
        gles_buffer_release(ctx, b);
        return;
    }
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    // The texture takes its own reference to the shared buffer, apart from the one held through
    // `b`. Taking it before the previous one is dropped keeps the count above zero when the same
    // buffer is attached again.
    gles_shared_object_retain(&bs->header);
    gles_buffer_shared *previous = shared->tex_buffer;
    shared->tex_buffer = bs;
    shared->tex_buffer_is_range = is_range;
    uint8_t new_surface = 0;
    (void)gles_texture_set_buffer_storage(ctx, texture, shared, b, format, static_cast<uint32_t>(offset),
                                          static_cast<uint32_t>(size), &new_surface);
    // The update is ended as a change only when the storage call reported a new surface; otherwise
    // the texture is just unlocked. Exactly one of the two must run.
    if (new_surface != 0)
        gles_texture_end_update(ctx, texture, 1);
    else
        gles_texture_unlock(texture);
    gles_buffer_release(ctx, b);
    if (previous != nullptr)
        gles_shared_object_release(&previous->header);
}

void gles_tex_buffer(gles_context *ctx, GLenum target, GLenum internalformat, GLuint buffer)
{
    // Size 0 with is_range 0 stands for the whole buffer. The range check then fails only when the
    // buffer has no store.
    gles_texture_buffer_set(ctx, target, internalformat, buffer, 0, 0, 0);
}

void gles_tex_buffer_range(gles_context *ctx, GLenum target, GLenum internalformat, GLuint buffer, GLintptr offset,
                           GLsizeiptr size)
{
    // The range is checked before the target and format, buffer 0 included.
    if (offset < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NEGATIVE_OFFSET);
        return;
    }
    // Size 0 is refused here, so it cannot be mistaken for the whole-buffer form of
    // gles_tex_buffer.
    if (size <= 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_NONPOSITIVE_SIZE);
        return;
    }
    // Offset 128 passes; offset 96 leaves a remainder of 32 and is refused.
    if (offset % kOffsetAlignment != 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, GLES_MESSAGE_BAD_OFFSET_ALIGNMENT);
        return;
    }
    gles_texture_buffer_set(ctx, target, internalformat, buffer, offset, size, 1);
}
