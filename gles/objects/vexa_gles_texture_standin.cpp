// Stand-ins of the texture code not written yet: buffer storage is the
// recorded range with no surface, no texture has a sampling view, and the
// per-kind defaults are those of the default filters.

#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_texture.h"
#include "gles/objects/vexa_gles_texture_view.h"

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

cobj_instance *gles_texture_get_sampling_view(gles_texture *texture, uint8_t build, uint32_t unit, uint8_t *mipmapped,
                                              uint8_t *own_sampler)
{
    (void)texture;
    (void)build;
    (void)unit;
    (void)mipmapped;
    (void)own_sampler;
    return nullptr;
}

void gles_texture_unit_refresh(gles_context *ctx, uint32_t unit)
{
    (void)ctx;
    (void)unit;
}

void gles_texture_shared_init_kind_defaults(gles_texture_shared *shared)
{
    // GL_NEAREST_MIPMAP_LINEAR minification for the mipmapped kinds;
    // external textures filter linearly without mipmaps; multisample and
    // buffer textures are not filtered.
    uint32_t flags = shared->header.flags & ~(GLES_TEXTURE_FLAG_NEEDS_FILTERABLE | GLES_TEXTURE_FLAG_MIPMAPPED_FILTER);
    switch (shared->kind) {
    case GLES_TEXTURE_KIND_EXTERNAL:
        flags |= GLES_TEXTURE_FLAG_NEEDS_FILTERABLE;
        break;
    case GLES_TEXTURE_KIND_2D_MULTISAMPLE:
    case GLES_TEXTURE_KIND_2D_MULTISAMPLE_ARRAY:
    case GLES_TEXTURE_KIND_BUFFER:
        break;
    default:
        flags |= GLES_TEXTURE_FLAG_NEEDS_FILTERABLE | GLES_TEXTURE_FLAG_MIPMAPPED_FILTER;
        break;
    }
    shared->header.flags = flags;
}
