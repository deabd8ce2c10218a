#ifndef VEXA_CPOM_LOCATIONS_H
#define VEXA_CPOM_LOCATIONS_H

// What a link leaves behind for the API to reach a program's resources:
// the program-wide resource lists, one location entry per location with a
// pointer to every stage's own record of it, the per-stage uniform elements
// the setters write through, and the checks against the implementation
// limits.

#include <stdint.h>

#include "programs/link/vexa_cpom_link.h"

struct cctx_device_context;
struct cpom_log;

// One basic piece of a default-block uniform in one stage: a vector, a
// matrix or one array element of them.
struct cpom_uniform_element {
    uint32_t format;
    int32_t remaining; // elements from this one to the end of its array; 0 outside arrays
    uint32_t byte_size;
    int32_t buffer_index;     // the stage's uniform buffer
    uint32_t byte_offset;     // inside that buffer
    uint32_t relative_offset; // from the start of the top-level uniform
    cpom_symbol *symbol;
    uint32_t first_stage;
    uint8_t matrix_padding;
    uint8_t preloaded;
};
static_assert(sizeof(cpom_uniform_element) == 40, "uniform elements are 40 bytes");

// Storage format codes of uniform elements beyond the vector table.
enum : uint32_t { CPOM_FORMAT_OTHER = 40 };

struct cpom_opaque_entry {
    uint32_t address;
    uint32_t sampler_type;
    uint8_t flag7;
};

struct cpom_block_entry {
    int32_t first;  // uniform blocks: instance number in the stage; storage blocks: address + element
    int32_t second; // uniform blocks: buffer index; storage blocks: address + element
    cpom_symbol *symbol;
};

enum : uint32_t {
    CPOM_LOCATION_UNIFORM = 0,
    CPOM_LOCATION_OPAQUE = 1,
    CPOM_LOCATION_BLOCK = 2,
    CPOM_LOCATION_INTERFACE = 3,
};

struct cpom_location_entry {
    void *stages[CPOM_SLOT_COUNT]; // each stage's own entry, or NULL
    int32_t location;
    uint8_t stage_mask;
    cpom_stage_list stage_list;
    uint32_t category;
    uint32_t packed; // default uniforms: no stage's element has matrix padding
    uint32_t binding_count;
    void *bindings;
};

// The location-entry arrays, by resource kind.
enum : uint32_t {
    CPOM_LOCATIONS_UNIFORMS = 0,
    CPOM_LOCATIONS_UNIFORM_BLOCKS,
    CPOM_LOCATIONS_STORAGE_BLOCKS,
    CPOM_LOCATIONS_SAMPLERS,
    CPOM_LOCATIONS_IMAGES,
    CPOM_LOCATIONS_INPUTS,
    CPOM_LOCATIONS_OUTPUTS,
    CPOM_LOCATIONS_PAIRS, // four, one per stage pair
    CPOM_LOCATIONS_COUNT = CPOM_LOCATIONS_PAIRS + CPOM_PROGRAM_PAIR_COUNT,
};

struct cpom_location_tables {
    cpom_uniform_element *elements[CPOM_SLOT_COUNT];
    cpom_block_entry *uniform_blocks[CPOM_SLOT_COUNT];
    cpom_block_entry *storage_blocks[CPOM_SLOT_COUNT];
    cpom_opaque_entry *samplers[CPOM_SLOT_COUNT];
    cpom_opaque_entry *images[CPOM_SLOT_COUNT];
    int32_t *inputs;
    int32_t *outputs;
    int32_t *producers[CPOM_PROGRAM_PAIR_COUNT];
    int32_t *consumers[CPOM_PROGRAM_PAIR_COUNT];
    cpom_location_entry *entries[CPOM_LOCATIONS_COUNT];
    uint32_t element_counts[CPOM_SLOT_COUNT];
    uint32_t uniform_block_counts[CPOM_SLOT_COUNT];
    uint32_t storage_block_counts[CPOM_SLOT_COUNT];
    uint32_t sampler_counts[CPOM_SLOT_COUNT];
    uint32_t image_counts[CPOM_SLOT_COUNT];
    uint32_t input_count;
    uint32_t output_count;
    uint32_t producer_counts[CPOM_PROGRAM_PAIR_COUNT];
    uint32_t consumer_counts[CPOM_PROGRAM_PAIR_COUNT];
    uint32_t entry_counts[CPOM_LOCATIONS_COUNT];
};
void cpom_location_tables_term(cpom_location_tables *tables);

// A program list as the linked program keeps it.
struct cpom_resource_list {
    cpom_symbol **symbols;
    uint32_t count;
    uint32_t used; // entries used in at least one stage
};

struct cpom_interface_record {
    cpom_resource_list list;
    uint32_t producer;
    uint32_t consumer;
};

enum : uint32_t {
    CPOM_RESOURCES_UNIFORMS = 0,
    CPOM_RESOURCES_UNIFORM_BLOCKS,
    CPOM_RESOURCES_ATOMIC_COUNTERS,
    CPOM_RESOURCES_IMAGES,
    CPOM_RESOURCES_SAMPLERS,
    CPOM_RESOURCES_STORAGE_BLOCKS,
    CPOM_RESOURCES_INPUTS,
    CPOM_RESOURCES_OUTPUTS,
    CPOM_RESOURCES_COUNT,
};

struct cpom_linked_resources {
    cpom_resource_list lists[CPOM_RESOURCES_COUNT];
    cpom_interface_record pairs[CPOM_PROGRAM_PAIR_COUNT];
    uint32_t pair_count;
};
// Copies the program lists of a link into new arrays of the CPOM host heap
// -> 0 or 2.
uint32_t cpom_link_copy_resource_lists(cctx_device_context *ctx, cpom_linked_resources *resources,
                                       const cpom_link_input *input);
void cpom_linked_resources_term(cpom_linked_resources *resources);

// The stage values the limit checks read.
struct cpom_linked_values {
    uint32_t local_size[3];
    uint8_t local_size_given;
    uint32_t patch_vertices; // output patch vertices of the tessellation control stage
    uint32_t geometry_max_vertices;
    uint32_t input_location_mask; // vertex inputs with storage
    // Vertex inputs copied to varyings: all, those of precision 1, those
    // copied to a varying of precision 1; and the number of copies.
    uint32_t reference_masks[3];
    uint32_t pass_through_pairs;
    uint32_t fragment_output_word;
    uint32_t fragment_component_mask;
    uint32_t render_target_bits;
    uint32_t render_target_count;
    // Copied from the stage chunks at link.
    uint32_t language;
    uint32_t compute_value;
    uint32_t tess_primitive_mode, tess_spacing, tess_ordering, tess_point_mode, tess_second_value;
    uint32_t geometry_invocations, geometry_layered, geometry_input_mode, geometry_output_mode;
    uint32_t view_count;
    uint8_t view_flag;
    uint8_t fragment_flag;
    uint8_t fragment_value_given;
    uint32_t fragment_value;
    uint32_t image_unit_mask;
};

// What a fragment output feeds per render target.
struct cpom_render_target_record {
    const cpom_location_entry *a;
    const cpom_location_entry *b;
    uint32_t kind;
    uint8_t flags[2];
};

// Per-stage uniform elements of the default uniforms -> 0 or 2.
uint32_t cpom_uniform_flatten_stages(cctx_device_context *ctx, cpom_link_iter *iter,
                                     cpom_uniform_element *elements[CPOM_SLOT_COUNT], uint32_t counts[CPOM_SLOT_COUNT]);
void cpom_uniform_element_format(cpom_uniform_element *element, const cpom_symbol *symbol);
// The element overlaps a register-preloaded range of its first stage.
bool cpom_uniform_element_preloaded(const cpom_link_input *input, const cpom_uniform_element *element);

// The walk of one stage's uniforms: the range source, the write cursor and
// its end, and the buffer index of the top-level uniform being flattened.
struct cpom_uniform_walker {
    const cpom_link_input *input;
    cpom_uniform_element *cursor;
    cpom_uniform_element *end;
    int32_t buffer_index;
};
// The elements of a matrix, a structure (members at address + their
// offsets) and an array element (at address + its own address field), each
// with the remaining count of its innermost array and its offset from the
// start of the top-level uniform.
void cpom_uniform_flatten_matrix(cpom_uniform_walker *walker, const cpom_symbol *matrix, uint32_t address,
                                 int32_t remaining, uint32_t relative);
void cpom_uniform_flatten_struct(cpom_uniform_walker *walker, const cpom_symbol *structure, uint32_t address,
                                 uint32_t relative);
void cpom_uniform_flatten_element(cpom_uniform_walker *walker, const cpom_symbol *element, uint32_t address,
                                  int32_t remaining, uint32_t relative);

// Entries that pass the iterator's filter and have storage in the stage
// or, unless storage_only, are used in it; mode 2 counts block instances,
// other modes locations.
uint32_t cpom_link_count_stage_entries(const cpom_link_iter *iter, const cpom_symbol_list *list, uint32_t slot,
                                       uint32_t mode, bool storage_only);

// -> 0 or 2.
uint32_t cpom_link_build_location_tables(cctx_device_context *ctx, cpom_link_input *input,
                                         cpom_location_tables *tables);
uint32_t cpom_link_build_stage_entries(cctx_device_context *ctx, cpom_link_input *input, cpom_location_tables *tables);
// -> 0, 2 or 3.
uint32_t cpom_link_assign_locations(cctx_device_context *ctx, cpom_location_tables *tables,
                                    const cpom_linked_resources *resources, uint8_t stage_mask, cpom_log *log);

// The steps of the three above.
// Block instances numbered into the program entries' table indices, and
// their location entries -> 0 or 2.
uint32_t cpom_link_alloc_block_tables(cctx_device_context *ctx, cpom_location_tables *tables, cpom_symbol_list *list,
                                      uint32_t which);
// A stage entry's uniform elements, from the element at first_element, as
// the stage's records of the program entry's location entries.
void cpom_link_fill_uniform_entries(cpom_location_tables *tables, const cpom_symbol *program_entry, uint32_t slot,
                                    uint32_t first_element);
// Per stage, the opaque entries of a sampler or image list (kind) and the
// location entries (which) that point to them -> 0 or 2.
uint32_t cpom_link_fill_opaque_entries(cctx_device_context *ctx, cpom_link_input *input, cpom_location_tables *tables,
                                       uint32_t kind, uint32_t which, cpom_opaque_entry **arrays, uint32_t *counts);
// A stage's interface values (address plus location offset), found in the
// program list by mode, as the records and locations of its location
// entries -> 0 or 2.
uint32_t cpom_link_fill_interface_entries(cctx_device_context *ctx, cpom_location_tables *tables,
                                          const cpom_symbol_list *list, const cpom_symbol_list *program, uint32_t slot,
                                          uint32_t which, uint32_t mode, int32_t **values, uint32_t *value_count);

// Explicit locations reserved so far, who owns each, and the next location
// an implicit entry may take.
struct cpom_link_reservation {
    int32_t *locations;
    const cpom_symbol **owners;
    uint32_t count;
    uint32_t capacity;
    int32_t next_free;
};
// Reserves the explicit locations of a list -> 0, or 3 with the overlap or
// missing-member message in the log.
uint32_t cpom_link_reserve_list_locations(cpom_link_reservation *reservation, const cpom_resource_list *list,
                                          cpom_log *log);
// Gives a list's location entries their reserved locations, and, with
// assign_implicit, the used implicit ones the next free locations; the
// others -1.
void cpom_link_apply_locations(cpom_link_reservation *reservation, const cpom_resource_list *list,
                               cpom_location_entry *entries, uint32_t entry_count, bool assign_implicit);
// A fresh reservation of one list's explicit locations, applied -> 0, 2 or 3.
uint32_t cpom_link_reserve_explicit_locations(cctx_device_context *ctx, const cpom_resource_list *list,
                                              cpom_location_entry *entries, uint32_t entry_count, bool assign_implicit,
                                              cpom_log *log);

// Accessors of a location entry; those without a stage read the lowest
// stage of its mask and give 0 when there is none.
const cpom_symbol *cpom_uniform_get_type(const cpom_location_entry *entry);
int32_t cpom_location_entry_get_remaining(const cpom_location_entry *entry);
int32_t cpom_location_entry_get_buffer_index(const cpom_location_entry *entry);
uint32_t cpom_location_entry_get_byte_offset(const cpom_location_entry *entry, uint32_t slot);
uint32_t cpom_location_entry_get_byte_size(const cpom_location_entry *entry);
uint32_t cpom_location_entry_get_size_value(const cpom_location_entry *entry);
uint32_t cpom_location_entry_get_sampler_type(const cpom_location_entry *entry);
uint8_t cpom_location_entry_get_opaque_flag(const cpom_location_entry *entry);
// The first and second 32-bit words of the stage's entry; -1 when the stage
// is not in the mask.
int32_t cpom_location_entry_get_stage_value(const cpom_location_entry *entry, uint32_t slot);
int32_t cpom_location_entry_get_stage_second_value(const cpom_location_entry *entry, uint32_t slot);
int32_t cpom_location_entry_get_location(const cpom_location_entry *entry);

#endif
