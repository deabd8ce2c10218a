// Stand-in of the texture object model until it lands: each context has one
// default buffer texture per unit and no other texture; buffer storage is
// the recorded range, no surface. The test hook can fail the start of an
// update with a status.

#include <string.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_objects.h"
#include "gles/objects/vexa_gles_texture.h"
#include "memory/vexa_cmem.h"

#define GLESP_TEXTURE_UNITS 8u

struct gles_texture_state {
    gles_texture buffer_textures[GLESP_TEXTURE_UNITS];
    gles_texture_shared buffer_shared[GLESP_TEXTURE_UNITS];
};

uint32_t gles_texture_context_init(gles_context *ctx)
{
    uint32_t status = gles_standin_call("gles_texture_context_init");
    if (status != 0)
        return status;
    auto *state = static_cast<gles_texture_state *>(cmem_heap_alloc(ctx->heap, sizeof(gles_texture_state)));
    if (state == nullptr)
        return 2;
    memset(state, 0, sizeof(*state));
    for (uint32_t u = 0; u < GLESP_TEXTURE_UNITS; u++) {
        if (pthread_mutex_init(&state->buffer_shared[u].mutex, nullptr) != 0) {
            while (u-- > 0)
                pthread_mutex_destroy(&state->buffer_shared[u].mutex);
            cmem_heap_free(state);
            return 2;
        }
        state->buffer_shared[u].version = 1;
        state->buffer_textures[u] = {&state->buffer_shared[u], 1};
    }
    ctx->texture_state = state;
    return 0;
}

void gles_texture_context_term(gles_context *ctx)
{
    gles_standin_call("gles_texture_context_term");
    gles_texture_state *state = ctx->texture_state;
    if (state == nullptr)
        return;
    for (gles_texture_shared &s : state->buffer_shared) {
        if (s.tex_buffer != nullptr)
            gles_shared_object_release(&s.tex_buffer->header);
        pthread_mutex_destroy(&s.mutex);
    }
    cmem_heap_free(state);
    ctx->texture_state = nullptr;
}

gles_texture *gles_texture_get_bound_buffer_texture(gles_context *ctx)
{
    uint32_t unit = gles_get_active_texture_unit(ctx);
    return &ctx->texture_state->buffer_textures[unit < GLESP_TEXTURE_UNITS ? unit : 0];
}

uint32_t gles_texture_begin_level_update(gles_context *ctx, gles_texture *texture, uint32_t level, uint32_t layer)
{
    (void)ctx;
    (void)level;
    (void)layer;
    uint32_t status = gles_standin_call("gles_texture_begin_level_update");
    if (status == 0 && texture->shared->immutable != 0)
        status = 3;
    if (status != 0)
        return status;
    pthread_mutex_lock(&texture->shared->mutex);
    return 0;
}

void gles_texture_report_update_error(gles_context *ctx, uint32_t status)
{
    if (status == 1)
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_GPU_MEMORY);
    else if (status == 3)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, GLES_MESSAGE_IMMUTABLE);
    else
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, GLES_MESSAGE_CPU_MEMORY);
}

void gles_texture_end_update(gles_context *ctx, gles_texture *texture, uint8_t changed)
{
    (void)ctx;
    gles_texture_shared *shared = texture->shared;
    if (changed != 0) {
        const bool current = texture->version_seen == shared->version;
        shared->version++;
        if (current)
            texture->version_seen = shared->version;
    }
    pthread_mutex_unlock(&shared->mutex);
}

void gles_texture_unlock(gles_texture *texture)
{
    pthread_mutex_unlock(&texture->shared->mutex);
}

void gles_texture_release_storage(gles_texture *texture)
{
    texture->shared->has_buffer_storage = 0;
    gles_standin_call("gles_texture_release_storage");
}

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
