#ifndef VEXA_GFX_STAGE_RESOURCES_H
#define VEXA_GFX_STAGE_RESOURCES_H

// The resource tables of one shader stage in a command buffer's binding
// state: per descriptor kind the stage's combined table in command memory,
// the driver's reserved uniform buffers and the masks that say what the
// next draw must rebuild. All tables are CPU pointers that are also GPU
// addresses.

#include <stdint.h>

#include "gfx/draw/vexa_gfx_pipeline_layout.h"

#define GFX_SHADER_TYPE_COUNT 13u

struct gfx_stage_resources {
    void *textures; // 32 bytes per texture
    uint8_t *texture_side1;
    uint32_t texture_count;
    void *samplers;            // 32 bytes per sampler
    void *image_attributes;    // 8 bytes per image
    void *image_buffers;       // 32 bytes per image
    uint64_t *uniform_buffers; // entry 14 is the first set buffer once merged
    uint32_t uniform_buffer_count;
    uint64_t *inline_blocks; // one descriptor per inline block
    uint32_t inline_block_count;
    uint16_t dirty_kinds; // bit k: the kind's table must be rebuilt
    uint16_t merged_sets; // bit s: set s was copied in since it was bound
    void *fallback_attributes;
    void *fallback_attribute_buffers;
    void *vertex_buffer_records; // 24-byte records of the vertex-side shader types
    uint64_t *built_uniform_buffers;
    uint32_t emitted; // 1: table built; bit 1 + type: push uniforms of the type emitted
    uint64_t *storage_buffer_addresses;
    uint32_t *storage_buffer_sizes;
    void *image_sizes; // 16 bytes per image
    void *texture_side16;
    void *texture_side24;
    uint64_t *buffer_addresses;
    void *dispatch_parameters;
    void *view_data; // 16 bytes per view
    void *driver_uniforms;
    void *texture_side4;
    uint8_t *sampler_side;
    uint64_t reserved_uniform_buffers[GFX_RESERVED_UNIFORM_BUFFERS];
    void *push_uniforms[GFX_SHADER_TYPE_COUNT];
};

#endif
