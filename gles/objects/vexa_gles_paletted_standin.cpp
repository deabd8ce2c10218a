// Stand-in of the GL_PALETTE* expansion: it writes nothing, lets go of
// what the job held, and returns what the test hook says.

#include "gles/api/vexa_gles_resources.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_image.h"

uint32_t gles_paletted_expand(gles_context *ctx, const void *destination, const void *source, uint32_t offset,
                              uint32_t spf)
{
    (void)ctx;
    (void)offset;
    (void)spf;
    cobj_instance_release(static_cast<const cobj_region *>(destination)->instance);
    gles_release_ref(&static_cast<const gles_paletted_source *>(source)->buffer->ref);
    return gles_standin_call("gles_paletted_expand");
}
