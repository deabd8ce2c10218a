// Stand-in of what the storage code uses of the EGL-image code not written
// yet: EGL images have nothing to orphan.

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_standin.h"
#include "gles/objects/vexa_gles_tex_image.h"
#include "gles/objects/vexa_gles_texture.h"

uint32_t gles_texture_orphan_egl_images(gles_texture *texture, uint32_t index, uint32_t mode)
{
    (void)texture;
    (void)index;
    (void)mode;
    return gles_standin_call("gles_texture_orphan_egl_images");
}
