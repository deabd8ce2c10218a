// Stand-in until the blit engine exists: blits and mipmaps record nothing.

#include "gfx/blit/vexa_blit_image.h"

uint32_t gfx_blit_image_pass(void *, gfx_command_buffer *, const gfx_image_desc *, const gfx_image_desc *,
                             const gfx_blit_pass *)
{
    return 0;
}

uint32_t gfx_blit_mipmaps_record(void *, gfx_command_buffer *, const gfx_image_view *, uint8_t)
{
    return 0;
}
