// Stand-ins of the texture code not written yet: buffer storage is the
// recorded range with no surface.

#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_texture.h"

// Records a buffer range as the texture's storage in the shared object and reports through
// new_surface whether that range differs from the recorded one. The comparison has to come before
// the fields are overwritten: repeating the same buffer, format, offset and size gives 0, anything
// else gives 1.
void gles_texture_set_buffer_storage(gles_context *ctx, gles_texture *texture, gles_texture_shared *shared,
                                     gles_buffer *buffer, gles_spf format, uint32_t offset, uint32_t size,
                                     uint8_t *new_surface)
{
    (void)ctx;
    (void)texture;
    const gles_buffer_shared *from = gles_buffer_get_shared(buffer);
    const bool same = shared->has_buffer_storage != 0 && shared->storage_buffer == from &&
                      shared->tex_buffer_format == format && shared->tex_buffer_offset == offset &&
                      shared->tex_buffer_size == size;
    shared->storage_buffer = from;
    shared->tex_buffer_offset = offset;
    shared->tex_buffer_size = size;
    shared->tex_buffer_format = format;
    shared->has_buffer_storage = 1;
    *new_surface = same ? 0 : 1;
}
