// Labels of the object kinds of this subsystem. Buffers and textures go
// through their share group's name spaces (samplers, vertex arrays and
// transform feedback objects label theirs beside their objects).

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_share_group.h"
#include "gles/objects/vexa_gles_objects.h"

void gles_buffer_set_label(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter)
{
    gles_namespace_set_object_label(&ctx->share_group->buffers, ctx, name, label, setter);
}

void gles_buffer_get_label(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length, char *label,
                           gles_label_get_fn getter)
{
    gles_namespace_get_object_label(&ctx->share_group->buffers, ctx, name, buffer_size, length, label, getter);
}

void gles_texture_set_label(gles_context *ctx, uint32_t name, const void *label, gles_label_set_fn setter)
{
    gles_namespace_set_object_label(&ctx->share_group->textures, ctx, name, label, setter);
}

void gles_texture_get_label(gles_context *ctx, uint32_t name, int32_t buffer_size, int32_t *length, char *label,
                            gles_label_get_fn getter)
{
    gles_namespace_get_object_label(&ctx->share_group->textures, ctx, name, buffer_size, length, label, getter);
}
