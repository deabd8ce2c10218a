// Buffer and image copy and fill compute shaders. The code objects of the
// image copies with a 4x4-block side end in 64 bytes of constant data.

#include "gfx/blit/precompiled/vexa_blit_precompiled.h"

namespace {

constexpr uint16_t gfxp_buffer_preload = 0x1000;
constexpr uint16_t gfxp_image_preload = 0x3000;
constexpr uint32_t gfxp_none = GFXP_NO_DATA_SECTION;

// shader, workgroup x and y, rmu, preload, flags, sets, code bytes, data offset;
// 32 registers, no thread or workgroup storage.
#define GFXP_COPY(name, x, y, rmu, preload, flags, sets, code, data)                                                   \
    {                                                                                                                  \
        GFXP_SHADER(name), {x, y, 1}, 0, 0, 32, rmu, preload, flags, sets, code, data                                  \
    }

constexpr gfxp_compute_row gfxp_rows[] = {
    GFXP_COPY(COPY_BUFFER_DEFAULT, 32, 1, 2, gfxp_buffer_preload, 0, 0, 528, gfxp_none),
    GFXP_COPY(FILL_BUFFER_DEFAULT, 1, 1, 1, gfxp_buffer_preload, 0, 0, 352, gfxp_none),
    GFXP_COPY(COPY_IMAGE_DEFAULT, 8, 8, 8, gfxp_image_preload, 0, 0, 880, gfxp_none),
    GFXP_COPY(COPY_IMAGE_DSTBLOCKSIZE1X1, 8, 8, 7, gfxp_image_preload, 0, 0, 576, gfxp_none),
    GFXP_COPY(COPY_IMAGE_DSTBLOCKSIZE4X4, 8, 8, 9, gfxp_image_preload, 0, 0, 768, 704),
    GFXP_COPY(COPY_IMAGE_SRCBLOCKSIZE1X1, 8, 8, 7, gfxp_image_preload, 0, 0, 576, gfxp_none),
    GFXP_COPY(COPY_IMAGE_SRCBLOCKSIZE1X1_DSTBLOCKSIZE1X1, 8, 8, 7, gfxp_image_preload, 0, 0, 272, gfxp_none),
    GFXP_COPY(COPY_IMAGE_SRCBLOCKSIZE1X1_DSTBLOCKSIZE4X4, 8, 8, 8, gfxp_image_preload, 0, 0, 480, 416),
    GFXP_COPY(COPY_IMAGE_SRCBLOCKSIZE4X4, 8, 8, 9, gfxp_image_preload, 0, 0, 768, 704),
    GFXP_COPY(COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE1X1, 8, 8, 8, gfxp_image_preload, 0, 0, 480, 416),
    GFXP_COPY(COPY_IMAGE_SRCBLOCKSIZE4X4_DSTBLOCKSIZE4X4, 8, 8, 8, gfxp_image_preload, 0, 0, 592, 528),
    // Between two storage images, through one descriptor set.
    GFXP_COPY(COPY_IMAGE_UNCOMPRESSED_DEFAULT, 8, 8, 5, gfxp_image_preload, 0x240000, 1, 288, gfxp_none),
};

#undef GFXP_COPY

uint8_t gfxp_code[gfxp_code_bytes(gfxp_rows)];

} // namespace

const gfxp_compute_family gfxp_copy_family = {gfxp_rows, gfxp_row_count(gfxp_rows), gfxp_code};
