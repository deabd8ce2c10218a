#ifndef VEXA_BLIT_PIPELINE_H
#define VEXA_BLIT_PIPELINE_H

// The description of one internal draw (blit, copy, resolve, mipmap level,
// render-target preload, conversion pass): floats per vertex of its quad,
// samples rendered, textures read, the form of its resource tables and the
// bytes of uniforms it passes. Sizing adds an upper bound of everything the
// emission (vexa_blit_draw.h) writes for the description; both take the
// same decisions from the same fields.

#include <stdint.h>

#include "gfx/blit/vexa_blit_chain.h"
#include "gfx/core/vexa_gfx_mem_requirements.h"
#include "gfx/draw/vexa_gfx_internal_resources.h"

struct gfx_program_variant;
struct gfx_shader_program;

// Zeroed by its owner before first use. Textures bind as images through
// the compute-style resources when there are any and the variant flag is
// 0; every other description uses the draw resources, whose textures take
// texture descriptors and one of the device's sampler blocks.
struct gfx_pipeline_desc {
    uint32_t uniform_bytes;
    uint8_t vertex_components; // 0: no vertex buffer
    uint8_t sample_count;
    uint8_t texture_count;
    uint8_t variant; // 0 compute-style, 1 draw resources
    gfx_internal_resources compute_resources;
    gfx_internal_resources draw_resources;
};

// A non-zero image count becomes the texture count with variant 0;
// otherwise the texture count is stored with variant 1.
void gfx_pipeline_desc_init(gfx_pipeline_desc *desc, uint8_t vertex_components, uint8_t sample_count,
                            uint8_t texture_count, uint8_t image_count, uint32_t uniform_bytes);
void gfx_pipeline_desc_set_uniform_bytes(gfx_pipeline_desc *desc, uint32_t bytes);
bool gfx_pipeline_desc_uses_images(const gfx_pipeline_desc *desc);

// gfx_pipeline_descriptor_size (vexa_blit_chain.h) adds the descriptor
// bytes of one draw with a description (NULL: a draw with no resources,
// vertices or uniforms of its own) and a program (NULL: the viewport alone)
// to the requirement's descriptor area, and its textures' descriptor slots
// to the last area.

// What an internal draw reads of its program's fragment stage; the
// program code fills it (NULL program: all zero).
struct gfx_program_fragment_info {
    const gfx_shader_program *record; // NULL when the program has no fragment stage
    const uint8_t *renderer_state;    // the stage's 64-byte template, or NULL
    uint32_t property_flags;
    uint32_t tls_bytes;
    uint16_t slot_flags;
    // The constant block: 8-byte words the stage's push-uniform table
    // holds, and the prepared bytes at their offset in it.
    uint32_t constant_words;
    uint32_t constant_offset;
    const uint8_t *constant_data;
    uint32_t constant_size;
    // The uniform-buffer table the stage reads: the driver's reserved
    // buffers and those its program names.
    gfx_stage_program stage;
};
void gfx_program_fragment_info_get(const gfx_program_variant *program, gfx_program_fragment_info *out);

// Private: the prebuilt image layout for `images` bindings (the largest
// there is beyond the table).
const gfx_descriptor_set_layout *gfxp_pipeline_image_layout(uint32_t images);

#endif
