// Stand-in until buffer textures refresh their storage at use: the storage
// glTexBuffer made is taken as it is, and the context's instance of the
// texture's buffer is handed out.

#include <pthread.h>

#include "gles/api/vexa_gles_error.h"
#include "gles/objects/vexa_gles_buffer.h"
#include "gles/objects/vexa_gles_draw_textures.h"

bool gles_texture_refresh_buffer_storage(gles_context *ctx, gles_texture *texture, gles_buffer **out)
{
    gles_texture_shared *shared = gles_texture_get_shared(texture);
    pthread_mutex_lock(&shared->header.mutex);
    gles_buffer_shared *from = shared->tex_buffer;
    // Reports its own failure.
    gles_buffer *buffer = from != nullptr ? gles_buffer_get_instance_locked(ctx, from) : nullptr;
    pthread_mutex_unlock(&shared->header.mutex);
    if (from != nullptr && buffer == nullptr)
        return false;
    if (out != nullptr)
        *out = buffer;
    else
        gles_buffer_release(ctx, buffer);
    return true;
}
