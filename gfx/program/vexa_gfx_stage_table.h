#ifndef VEXA_GFX_STAGE_TABLE_H
#define VEXA_GFX_STAGE_TABLE_H

// Stage tables of a program variant: the attribute descriptors of a stage's
// inputs, the varying descriptors of its outputs, the buffers they share
// and the special entries the driver patches per draw.

#include <stdint.h>

#include "gfx/core/vexa_gfx_cmd_memory.h"
#include "gfx/core/vexa_gfx_linear.h"

#define GFX_BUFFER_KIND_COUNT 14u
#define GFX_STAGE_TABLE_MIN_SPECIALS 64u
#define GFX_STAGE_TABLE_SPECIAL_SLOTS 64u
// Kind of the leading 2c buffers of a table.
#define GFX_BUFFER_KIND_LEADING 14u
// Bytes of a vertex's position record: four 32-bit components.
#define GFX_STAGE_TABLE_POSITION_SIZE 16u

// One entry of a stage's interface: an input, an output or both once two
// stages are linked.
struct gfx_interface_record {
    int32_t varying;   // output index, -1: not an output
    int32_t attribute; // input index, -1: not an input
    int32_t element;   // array element index, -1: not an array element
    int32_t location;  // as declared, -1: none
    const char *name;
    const char *member_name; // structure and block members
    int32_t running_offset;  // within the record's symbol
    int32_t special_slot;    // -1: none; the capture buffer of captured outputs
    uint32_t special_offset;
    uint16_t special_size; // explicit size, 0 for none
    uint8_t resource_kind;
    uint8_t type_code;
    uint8_t log2_bits; // of one component
    uint8_t components;
    uint8_t last_flag; // the type's last flag byte
};
static_assert(sizeof(gfx_interface_record) == 56, "56-byte records");

struct gfx_stage_table {
    uint64_t *descriptors; // attributes, varyings, specials; once per view
    uint64_t *special_list;
    uint32_t attribute_count;
    uint32_t varying_count;
    uint32_t special_count;
    uint32_t special_written;  // entries of the special list so far
    uint32_t special_capacity; // descriptor entries kept for specials
    uint32_t views;
    uint8_t *buffers; // 16 bytes each
    uint32_t *buffer_kinds;
    uint32_t buffer_count;
    uint32_t buffer_capacity;
    int32_t buffer_slots[GFX_BUFFER_KIND_COUNT];
    uint32_t special_sizes[GFX_STAGE_TABLE_SPECIAL_SLOTS];
    uint8_t stage;        // the table's stage byte
    uint8_t program_kind; // the program's stage kind byte
    // Running layout of the buffers entries share.
    uint32_t shared_offsets[GFX_BUFFER_KIND_COUNT];
    uint32_t shared_alignments[GFX_BUFFER_KIND_COUNT];
    uint32_t second_offset; // kind 12 entries of the shared kind-10 buffer
};

// Counts the attribute and varying indices and the special entries.
void gfx_stage_table_count(gfx_stage_table *table, const gfx_interface_record *records, uint32_t count);
// 0, 1 when the descriptors or buffer kinds cannot be reserved, 2 when the
// special list or the buffer descriptors cannot.
uint32_t gfx_stage_table_alloc(gfx_stage_table *table, gfx_linear_allocator *allocator, uint32_t stage_count,
                               uint32_t views);
// The buffer of `kind`, made the first time; GFX_DESC_NONE-like
// 0xFFFFFFFF when the table has no room left.
uint32_t gfx_stage_table_add_buffer(gfx_stage_table *table, uint32_t kind, uint32_t stride);
void gfx_stage_table_set_entry(gfx_stage_table *table, const gfx_interface_record *record, uint32_t format,
                               uint32_t buffer, uint32_t offset);
// Gives the record its buffer, offset and format by its resource kind.
void gfx_stage_table_add_record(gfx_stage_table *table, const gfx_interface_record *record);
void gfx_stage_table_replicate_views(gfx_stage_table *table);
// The stride of the table's buffer of `kind`, 0 without one.
uint32_t gfx_stage_table_buffer_stride(const gfx_stage_table *table, uint32_t kind);
// Bytes one vertex takes in the buffers the table packs its varyings into
// (smooth and flat), for one view.
uint32_t gfx_stage_table_varying_bytes(const gfx_stage_table *table);

// What a draw copies of a table into command memory.
#define GFX_STAGE_TABLE_PER_DRAW_ATTRIBUTES 1u
#define GFX_STAGE_TABLE_PER_DRAW_VARYINGS 2u
// Adds a draw's copies of the table (`per_draw`: GFX_STAGE_TABLE_PER_DRAW_*,
// buffers and written special entries always) to the GPU command memory
// the draw needs.
void gfx_stage_table_requirements(const gfx_stage_table *table, uint32_t per_draw, gfx_mem_requirements *requirements);

#endif
