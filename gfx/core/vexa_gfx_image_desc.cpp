// Clearing image and surface descriptions.

#include <string.h>

#include "gfx/core/vexa_gfx_surface_desc.h"

void gfx_image_desc_clear(gfx_image_desc *image)
{
    memset(image, 0, sizeof *image);
    gfx_format_desc_clear(&image->drm_format);
}

void gfx_surface_desc_clear(gfx_surface_desc *surface)
{
    memset(surface, 0, sizeof *surface);
}
