#ifndef VEXA_GLES_UNIFORM_H
#define VEXA_GLES_UNIFORM_H

// Uniform values of a link result: the map from GL locations to what lives
// there, the per-location setter cache that lets a repeated call of the
// same shape skip validation, and the sampler records whose units the draw
// path reads. Values are kept in CPOM's uniform storage; shadows mirror
// them so that a writer can tell an unchanged value and do nothing.

#include <stdint.h>

struct cmem_heap;
struct cpom_location_entry;
struct cpom_uniform_storage;
struct gles_context;
struct gles_link_result;
struct gles_sampler_record;

// Locations the map and the setters accept; the highest uniform buffer
// binding point.
#define GLES_MAX_UNIFORM_LOCATION 4095
#define GLES_MAX_UNIFORM_BUFFER_BINDING 215u

// Slot kinds of the location map.
#define GLES_UNIFORM_SLOT_SAMPLER 0u
#define GLES_UNIFORM_SLOT_IMAGE 1u
#define GLES_UNIFORM_SLOT_SHADOWED 2u
#define GLES_UNIFORM_SLOT_DIRECT 3u
#define GLES_UNIFORM_SLOT_INACTIVE 4u

struct gles_uniform_slot {
    uint32_t kind;
    // Sampler: its record; shadowed: the last value; direct: the value in
    // the one stage's storage.
    void *value;
    const cpom_location_entry *entry;
    uint32_t *counter; // direct: the storage's update counter
};

struct gles_uniform_location_map {
    int32_t *slot_of; // per location, -1 where nothing lives
    uint32_t size;
    gles_uniform_slot *slots;
    uint32_t slot_count;
};

// Bytes from the least significant: columns, rows, base type (0 float,
// 1 int, 2 unsigned), transpose.
#define GLES_UNIFORM_TYPE_WORD(columns, rows, base, transpose)                                                         \
    (uint32_t(columns) | uint32_t(rows) << 8 | uint32_t(base) << 16 | uint32_t(transpose) << 24)
#define GLES_UNIFORM_BASE_FLOAT 0u
#define GLES_UNIFORM_BASE_INT 1u
#define GLES_UNIFORM_BASE_UINT 2u

// What a setter entry point hands on, built on its stack.
struct gles_uniform_call {
    int32_t count;
    uint32_t type_word;
    const void *values;
};

struct gles_uniform_setter;
typedef void (*gles_uniform_writer_fn)(gles_context *ctx, gles_link_result *result, const gles_uniform_setter *setter,
                                       int32_t location, const void *values);

// The prepared write of one location, left by the last full path.
struct gles_uniform_setter {
    uint64_t key; // count in the high word, type word in the low
    gles_uniform_writer_fn writer;
    uint32_t conversion;
    uint32_t count;
    uint32_t components; // of one element
    const cpom_location_entry *entry;
    gles_sampler_record *sampler;
    void *shadow;      // shadowed: the last value; direct: the stored one
    uint32_t *counter; // direct: the storage's update counter
};

// Built at link over the linked program -> 0, or 2 (nothing kept).
uint32_t gles_uniform_location_map_init(gles_uniform_location_map *map, cmem_heap *heap, gles_link_result *result);
void gles_uniform_location_map_term(gles_uniform_location_map *map);
// The sampler records, cells, unit sets and binding-table values of a
// link -> 0, 2 out of memory or 3 for a sampler type without a class.
uint32_t gles_link_result_init_samplers(gles_link_result *result, cmem_heap *heap);
// Initial bindings of the uniform blocks (also their table), then the
// binding-table values of storage blocks, counter buffers and images, and
// every entry's per-stage uses with the table's stage masks -> 0 or 2.
uint32_t gles_link_result_init_blocks(gles_link_result *result, cmem_heap *heap);
// The target class of a CPOM sampler kind, or -1.
int32_t gles_sampler_kind_class(uint32_t kind);

// The glUniform* body and its glProgramUniform* twin.
void gles_uniform_set(gles_context *ctx, const gles_uniform_call *call, int32_t location);
void gles_program_uniform_set(gles_context *ctx, uint32_t program, int32_t location, const gles_uniform_call *call);
void gles_uniform_prepare_and_write(gles_context *ctx, gles_link_result *result, const gles_uniform_call *call,
                                    int32_t location, bool cacheable);
// Output types: 0 float, 1 int, 3 unsigned; buffer_size < 0 for none.
bool gles_uniform_read(gles_context *ctx, const gles_link_result *result, int32_t location, int64_t buffer_size,
                       uint32_t output_type, void *out);

#endif
