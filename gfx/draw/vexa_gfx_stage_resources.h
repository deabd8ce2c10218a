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
// Reserved uniform buffer naming the storage-buffer address table.
#define GFX_RESERVED_UBO_BUFFER_ADDRESSES 0u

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

struct gfx_binding_table;

// The command memory the stage tables are written into: the caller reserved
// enough beforehand (gfx_stage_resources_ubo_table_size and the kinds'
// merged sizes), so writing only bumps the cursor.
struct gfx_stage_memory {
    uint8_t *cursor;
    // The device's default sampler: its 32-byte descriptor, then its side byte.
    uint8_t *default_sampler;
    // The second area of command memory (per-texture data of internal
    // programs).
    uint8_t *second_cursor;
};

// What the uniform-buffer table of a stage's program needs.
struct gfx_stage_program {
    uint32_t view_mask;
    uint32_t uniform_buffer_count;
    bool per_view; // the program keeps per-view records
};

struct gfx_size_alignment {
    uint64_t size;
    uint64_t alignment;
};

// Points the stage's tables of `kind` into the block at `block` holding
// `count` descriptors; clears the emitted flags (not for kinds 3 and 6).
void gfx_stage_resources_place_kind(gfx_stage_resources *stage, uint32_t kind, uint32_t count, uint8_t *block);
// The one-sampler table of the device's default sampler.
void gfx_stage_resources_place_default_sampler(gfx_stage_resources *stage, uint8_t *default_sampler);
// Rebuilds the dirty kinds from the sets bound at the bind point: a kind of
// one set is used in place, kinds of several sets are merged.
void gfx_stage_resources_update(gfx_stage_resources *stage, const gfx_pipeline_layout *layout, gfx_stage_memory *memory,
                                const gfx_binding_table *table, uint32_t bind_point);
// Writes the reserved, set and inline uniform-buffer descriptors once per
// view, unless the table is already built.
void gfx_stage_resources_build_ubo_table(gfx_stage_resources *stage, gfx_stage_memory *memory,
                                         const gfx_stage_program *program);
// Adds what gfx_stage_resources_build_ubo_table writes; `per_view_records`
// is the program state's count of per-view records.
void gfx_stage_resources_ubo_table_size(gfx_size_alignment *accumulator, const gfx_stage_program *program,
                                        uint32_t per_view_records);

// One shader type's push uniforms: `words` 8-byte words, prepared data
// copied at `offset` or, without it, written by the program's emitter.
struct gfx_push_uniform_record {
    uint32_t words;
    uint32_t offset;
    const void *prepared;
    uint32_t prepared_size;
};

// A vertex-side shader type's tables: buffer descriptors and attribute
// descriptors, and how many entries they hold.
struct gfx_vertex_side_record {
    uint64_t buffers;
    uint64_t descriptors;
    uint64_t entries;
};
static_assert(sizeof(gfx_vertex_side_record) == 24, "24-byte records");

// What filling a draw descriptor reads of the bound program.
struct gfx_draw_program {
    uint16_t slot_flags; // the program's first 16 bits: slot presence
    gfx_push_uniform_record push[GFX_SHADER_TYPE_COUNT];
    uint32_t vertex_records;                      // vertex-side records the program counts
    uint32_t image_counts[GFX_SHADER_TYPE_COUNT]; // storage images of the type's record
    // Writes the words of a type without prepared data.
    void (*emit)(void *user_data, uint32_t type, uint64_t *table, uint32_t words);
    void *user_data;
};

// Byte offset in a draw descriptor of its uniform-buffer table's address.
#define GFX_DRAW_DESC_UNIFORM_BUFFERS 24u

// Emits the push uniforms of the type (once until a kind is placed) and
// points the draw descriptor at the stage's tables.
void gfx_stage_resources_fill_draw_descriptor(gfx_stage_resources *stage, gfx_stage_memory *memory,
                                              const gfx_draw_program *program, uint32_t type, uint8_t *desc);

// The per-view slices of a stage's attribute or varying table.
struct gfx_view_table {
    uint64_t *table;
    uint32_t fixed_entries;
    uint32_t per_view_entries;
    const uint64_t *per_view_copies; // per_view_entries per view, or NULL
    uint32_t uniform_buffer_count;   // of the built uniform-buffer table
};

// Points a per-view copy of a draw descriptor (type 1 or 10) at view v's
// uniform-buffer table and table slice.
void gfx_stage_resources_fill_view_tables(gfx_stage_resources *stage, const gfx_view_table *table, uint32_t type,
                                          uint8_t *desc, uint32_t view);

#endif
