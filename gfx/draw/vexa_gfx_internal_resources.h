#ifndef VEXA_GFX_INTERNAL_RESOURCES_H
#define VEXA_GFX_INTERNAL_RESOURCES_H

// Resource records of the driver's internal programs: their descriptors
// live in one prebuilt set layout written straight into command memory,
// with the program's uniform data beside it.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_stage_resources.h"

struct gfx_internal_resources {
    uint8_t *set_memory;
    const gfx_descriptor_set_layout *layout;
    gfx_stage_resources stage;
    uint8_t *uniform_data;
    uint32_t uniform_size;
    uint8_t *texture_area; // per-texture data in the second area
    uint32_t texture_stride;
    uint8_t *sampler_block;
    const void *program;
};

// `uniform_size` bytes of driver uniform data (reserved uniform buffer 10)
// and a set of `count` storage buffers.
void gfx_internal_resources_storage_buffers(gfx_internal_resources *record, gfx_stage_memory *memory, uint32_t count,
                                            uint32_t uniform_size);
// `textures` textures with their per-texture data (`factor` and `planes`
// size it) and the sampler block the fragment descriptor takes.
void gfx_internal_resources_textures(gfx_internal_resources *record, gfx_stage_memory *memory, uint32_t uniform_size,
                                     uint32_t textures, uint32_t factor, uint8_t *sampler_block, uint32_t planes);
void gfx_internal_resources_storage_images(gfx_internal_resources *record, gfx_stage_memory *memory,
                                           uint32_t uniform_size, uint32_t images);
// Builds the uniform-buffer table and fills a fragment draw descriptor,
// whose sampler field then names the record's sampler block.
void gfx_internal_resources_fill_fragment(gfx_internal_resources *record, gfx_stage_memory *memory,
                                          const gfx_stage_program *program, const gfx_draw_program *draw,
                                          uint8_t *desc);
// Up to eight 16-byte constants, those whose bit is set in `select`, packed
// in order as the uniform data of a storage-buffer record; then the
// uniform-buffer table.
void gfx_internal_resources_constant_colours(gfx_internal_resources *record, gfx_stage_memory *memory, uint32_t buffers,
                                             uint32_t select, const uint8_t colours[8][16],
                                             const gfx_stage_program *program);

// What the records above take of command memory: `accumulator` the main
// area, `second` the per-texture area.
void gfx_internal_resources_size(gfx_size_alignment *accumulator, uint32_t uniform_size,
                                 const gfx_descriptor_set_layout *layout);
void gfx_internal_resources_textures_size(gfx_size_alignment *accumulator, gfx_size_alignment *second,
                                          uint32_t uniform_size, uint32_t textures, uint32_t factor, uint32_t planes);

#endif
