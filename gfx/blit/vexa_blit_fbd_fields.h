#ifndef VEXA_BLIT_FBD_FIELDS_H
#define VEXA_BLIT_FBD_FIELDS_H

// Private to the framebuffer descriptor template and writer: the fields
// both read and write, in the head, the extension and a render target.

#include <stdint.h>

#include "gfx/submit/vexa_gfx_desc.h"

// Head.
constexpr gfx_desc_field gfxp_fbd_sample_pattern = {44, 3, 3};
constexpr gfx_desc_field gfxp_fbd_tile_code = {44, 9, 4};
constexpr gfx_desc_field gfxp_fbd_stencil_written = {49, 0, 1};
constexpr gfx_desc_field gfxp_fbd_depth_written = {50, 2, 1};
constexpr gfx_desc_field gfxp_fbd_extension = {50, 5, 1};
// Extension.
constexpr gfx_desc_field gfxp_fbd_depth_write_format = {12, 0, 4};
constexpr gfx_desc_field gfxp_fbd_tile_content = {13, 2, 1};
// Render target.
constexpr gfx_desc_field gfxp_fbd_rt_written = {4, 0, 1};
constexpr gfx_desc_field gfxp_fbd_rt_block_format = {5, 0, 4};
constexpr gfx_desc_field gfxp_fbd_rt_keep = {6, 15, 1};

// Tiles of at least 2^8 pixels: what CRC needs, and what lets compressed
// targets without option 2 start afresh.
constexpr uint32_t gfxp_fbd_large_tile_code = 8;

// Whether some view's one-hot action code in `word` is `code`.
inline bool gfxp_fbd_has_action(uint32_t word, uint32_t code)
{
    return (word & (code * 0x11111111u)) != 0;
}

#endif
