#ifndef VEXA_CPOM_QUERY_H
#define VEXA_CPOM_QUERY_H

// The query record of a linked program: every interface question of the
// GL (active resources, names, locations, block instances, counter
// buffers, transform-feedback varyings) is answered from these tables.
// Names that match nothing give -1, NULL or 0, never an error.

#include <stddef.h>
#include <stdint.h>

#include "programs/link/vexa_cpom_locations.h"
#include "programs/link/vexa_cpom_xfb.h"

struct cctx_device_context;

// Table kinds, which are also the modes their resources are counted in.
enum : uint32_t {
    CPOM_TABLE_UNIFORMS = 1,
    CPOM_TABLE_IMAGES = 2,
    CPOM_TABLE_SAMPLERS = 3,
    CPOM_TABLE_UNIFORM_BLOCKS = 4,
    CPOM_TABLE_STORAGE_BLOCKS = 5,
    CPOM_TABLE_ATOMIC_COUNTERS = 6,
    CPOM_TABLE_INPUTS = 7,
    CPOM_TABLE_OUTPUTS = 8,
    CPOM_TABLE_VARYINGS = 9,
    CPOM_TABLE_STRUCT_MEMBERS = 10, // the mode inside structures
};

struct cpom_symbol_table {
    uint32_t kind;
    uint32_t count;
    cpom_symbol **symbols; // used first
    uint32_t active;       // resources of the used symbols
    uint32_t stored;       // resources of the symbols with storage
    uint32_t named_used;   // used symbols not named "gl_..."
    uint32_t entry_count;
    const cpom_location_entry *entries;
};

struct cpom_block_table {
    uint32_t kind;
    uint32_t count;
    cpom_symbol **symbols; // declarations; an array of blocks is one
    uint32_t active_variables;
    uint32_t second_count;
    uint32_t used_blocks;
    uint32_t instances; // of the used declarations
    uint32_t entry_count;
    const cpom_location_entry *entries;
};

struct cpom_counter_buffer {
    uint32_t active_counters;
    uint32_t data_size;
    uint32_t binding;
    uint8_t stage_mask;
    uint32_t binding_count;
    void *bindings;
};

struct cpom_counter_buffer_list {
    uint32_t count;
    cpom_counter_buffer *buffers;
    uint32_t largest;
};

struct cpom_resource_tables {
    cpom_symbol_table uniforms;
    cpom_symbol_table images;
    cpom_symbol_table samplers;
    cpom_block_table uniform_blocks;
    cpom_block_table storage_blocks;
    cpom_symbol_table atomic_counters;
    cpom_counter_buffer_list counter_buffers;
    cpom_symbol_table inputs;
    cpom_symbol_table outputs;
    cpom_symbol_table varyings; // vertex-to-fragment programs only
    cpom_xfb_table xfb;
    int32_t stage_values[2];
    // Per-vertex array sizes of the program inputs and outputs of programs
    // that start or end in a tessellation or geometry stage.
    uint32_t inputs_per_vertex;
    uint32_t outputs_per_vertex;
    uint32_t leaf_total;     // leaves of the leading used uniforms
    uint32_t resource_total; // their uniform resources
    uint8_t owning;
};

// Kinds set, stage values -1.
void cpom_resource_tables_init(cpom_resource_tables *tables);
// -> 0, or 2 when the counter buffers cannot be allocated.
uint32_t cpom_resource_tables_build(cctx_device_context *ctx, cpom_resource_tables *tables,
                                    const cpom_linked_resources *resources, const cpom_location_tables *locations,
                                    uint8_t stage_mask);
void cpom_resource_tables_term(cpom_resource_tables *tables);

// Active resources of a symbol counted in a mode, on its used masks or,
// with `stored`, its storage masks.
uint32_t cpom_symbol_count_resources(const cpom_symbol *s, uint32_t mode, bool stored);

// Symbol tables.
const cpom_symbol *cpom_symbol_table_find_location(const cpom_symbol_table *t, const char *name, int32_t *table_index);
int32_t cpom_symbol_table_remap_location(const cpom_symbol_table *t, int32_t table_index);
int32_t cpom_symbol_table_location_of_active(const cpom_symbol_table *t, uint32_t active);
bool cpom_symbol_table_binding_of_element(const cpom_symbol_table *t, uint32_t element, int32_t *binding);
// Writes the name truncated to the buffer and always terminated; adds the
// resource's address to *address (-1 when there is no such resource).
const cpom_symbol *cpom_symbol_table_get_active(const cpom_symbol_table *t, uint32_t active, char *buffer, size_t size,
                                                int64_t *address);
const cpom_symbol *cpom_symbol_table_get_active_symbol(const cpom_symbol_table *t, uint32_t active, int64_t *address,
                                                       uint32_t *name_length);
int32_t cpom_symbol_table_index_of_name(const cpom_symbol_table *t, const char *name);
uint32_t cpom_symbol_table_max_name_length(const cpom_symbol_table *t);
const cpom_symbol *cpom_symbol_table_get_buffer_variable(const cpom_symbol_table *t, uint32_t active);
int32_t cpom_counter_table_get_offset(const cpom_symbol_table *t, uint32_t active);

// Block tables: an index counts block instances.
int32_t cpom_block_table_index_of_name(const cpom_block_table *b, const char *name);
int32_t cpom_block_table_get_name(const cpom_block_table *b, uint32_t index, char *buffer, size_t size);
uint32_t cpom_block_table_name_length(const cpom_block_table *b, uint32_t index);
uint32_t cpom_block_table_max_name_length(const cpom_block_table *b);
uint32_t cpom_block_table_get_active_variable_count(const cpom_block_table *b, uint32_t index);
bool cpom_block_table_get_active_variables(const cpom_block_table *b, uint32_t index, int32_t *indices, uint32_t first);
int32_t cpom_block_table_get_data_size(const cpom_block_table *b, uint32_t index);
bool cpom_block_table_is_referenced_by(const cpom_block_table *b, uint32_t index, uint32_t slot);
uint8_t cpom_block_table_referenced_stages(const cpom_block_table *b, uint32_t index, uint8_t stages);
bool cpom_block_table_is_active(const cpom_block_table *b, uint32_t index);
uint32_t cpom_block_table_max_active_variables(const cpom_block_table *b);

// Atomic-counter buffers.
int32_t cpom_atomic_buffer_list_get_binding(const cpom_counter_buffer_list *l, uint32_t index);
int32_t cpom_counter_buffer_list_get_active_count(const cpom_counter_buffer_list *l, uint32_t index);
uint32_t cpom_counter_buffer_list_get_data_size(const cpom_counter_buffer_list *l, uint32_t index);
bool cpom_counter_buffer_list_is_referenced_by(const cpom_counter_buffer_list *l, uint32_t index, uint32_t slot);
uint32_t cpom_counter_buffer_list_get_binding_count(const cpom_counter_buffer_list *l, uint32_t index);
void *cpom_counter_buffer_list_get_bindings(const cpom_counter_buffer_list *l, uint32_t index);
int32_t cpom_counter_buffer_list_index_of_binding(const cpom_counter_buffer_list *l, uint32_t binding);
uint32_t cpom_counter_buffer_list_max_active(const cpom_counter_buffer_list *l);
// Writes the resource indices of buffer i's counters; their number.
uint32_t cpom_counter_buffer_get_active_counters(const cpom_resource_tables *tables, uint32_t index, int32_t *indices);

// Transform-feedback table.
bool cpom_xfb_table_covers(const cpom_xfb_table *table, int32_t location);
uint32_t cpom_xfb_table_max_name_length(const cpom_xfb_table *table);

#endif
