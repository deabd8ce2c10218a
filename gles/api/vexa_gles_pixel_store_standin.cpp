// Stand-in of the pixel store until glPixelStorei lands: the row lengths,
// skips and image height keep their initial value 0.

#include "gles/api/vexa_gles_state.h"

int32_t gles_get_pixel_store_value(gles_context *ctx, uint32_t pname)
{
    (void)ctx;
    (void)pname;
    return 0;
}
