#ifndef VEXA_CPOM_SYMBOL_H
#define VEXA_CPOM_SYMBOL_H

// The linker's view of a variable: one record per variable, array level,
// structure member and block member, mirroring the variable's type as the
// compiled stages declare it, and the questions every later link step asks
// of such a tree.

#include <stdint.h>

// Record kinds.
enum : uint32_t {
    CPOM_KIND_FLOAT = 1,
    CPOM_KIND_INT = 2,
    CPOM_KIND_BOOL = 3,
    CPOM_KIND_UINT = 4,
    CPOM_KIND_SAMPLER = 5, // every opaque type, images too
    CPOM_KIND_STRUCT = 6,
    CPOM_KIND_MATRIX = 7,
    CPOM_KIND_ARRAY = 8,
    CPOM_KIND_ATOMIC_COUNTER = 9,
    CPOM_KIND_BLOCK = 10,
};

// Semantics values the linker itself looks at.
enum : uint32_t {
    CPOM_SEMANTICS_USER = 0,
    CPOM_SEMANTICS_FRONT_FACING = 39,
    CPOM_SEMANTICS_POINT_COORD = 41,
    CPOM_SEMANTICS_FRAG_COORD = 42,
    CPOM_SEMANTICS_HELPER_INVOCATION = 52,
    CPOM_SEMANTICS_POSITION = 64,
    CPOM_SEMANTICS_POINT_SIZE = 65,
    CPOM_SEMANTICS_FRAG_DEPTH = 68,
    CPOM_SEMANTICS_XFB_POSITION = 70,
    CPOM_SEMANTICS_XFB_POINT_SIZE = 71,
    CPOM_SEMANTICS_PER_VERTEX = 74,
    CPOM_SEMANTICS_PER_PATCH = 201,
    CPOM_SEMANTICS_ANY = 202, // given to an entry that no stage stores
    CPOM_SEMANTICS_SPECIAL = 203,
};

// The record. Fields whose meaning depends on the kind are grouped in the
// unions a to f; the comments name the kinds that use each member.
struct cpom_symbol {
    int32_t stage_values[6]; // storage address per stage slot, -1 where absent
    union {
        uint32_t scalar_size;    // basic kinds: size code (0 8-bit, 1 16-bit, 2 32-bit)
        uint32_t column_kind;    // matrix
        cpom_symbol *element;    // array
        uint32_t member_count;   // structure, block
        uint32_t counter_offset; // atomic counter
    } a;
    int32_t b; // basic kinds: vector size; matrix: columns
    union {
        struct {
            uint8_t integer_storage; // scalar type unsigned or boolean
            uint8_t aux_qualifier;
        } basic;
        uint32_t rows;         // matrix
        uint32_t array_size;   // array, 0 when unsized
        cpom_symbol **members; // structure, block
    } c;
    int32_t d; // matrix: major stride; array: array size again
    int32_t e; // matrix: scalar size code; array: element size value; block: active variables
    union {
        struct {
            uint8_t integer_storage;
            uint8_t row_major;
            uint8_t aux_qualifier;
        } matrix;
        uint32_t block_data_size;
    } f;
    uint8_t has_instance_name; // block
    uint8_t block_layout;      // block
    int32_t address;           // -1 when none; member offset inside its parent
    uint32_t kind;
    uint32_t sampler_type; // bit 7 is a flag of its own
    uint32_t semantics;
    const char *struct_name;
    const char *name;
    uint8_t invariant;
    int32_t location; // -1 when none
    uint32_t precision;
    uint32_t location_count;
    int32_t table_index;
    int32_t block_index;
    uint32_t size_value;
    uint8_t used_mask;
    uint8_t storage_mask;
    uint8_t referenced_mask;
    uint8_t declared_mask;
    int32_t binding; // -1 when none
    uint32_t declaration_index;
    uint8_t per_vertex;
    uint8_t flag3;
    uint8_t instance_flag;
    uint8_t flag7;
};

// What the link arena charges for one record, whatever the host's padding.
enum : uint32_t { CPOM_SYMBOL_RECORD_BYTES = 152 };
static_assert(sizeof(cpom_symbol) <= CPOM_SYMBOL_RECORD_BYTES, "symbol record outgrew its arena charge");

// One item of a pass-through table: the name a vertex output is copied
// from and the offset it is copied to.
struct cpom_pass_through_item {
    const char *right_name;
    uint32_t left_offset;
};

// A symbol and an offset: what a pass-through item resolves to, in both
// directions between a varying and a vertex input.
struct cpom_symbol_pair {
    cpom_symbol *symbol;
    uint32_t offset;
};

struct cpom_symbol_list_entry {
    cpom_symbol *symbol;
    cpom_pass_through_item *table;
    uint32_t table_count;
    uint16_t output_location; // fragment outputs only
    uint16_t output_index;
    // Resolved pass-through: a varying's inputs, an input's varyings.
    cpom_symbol_pair *pairs;
    uint32_t pair_count;
    uint32_t pair_capacity;
};

struct cpom_symbol_list {
    cpom_symbol_list_entry *entries;
    uint64_t count;           // known after the measuring pass
    uint64_t fill;            // entries written so far
    uint32_t pass_through[2]; // largest table sizes by left and by right name
};

// Names are compared over at most this many characters.
enum : uint32_t { CPOM_NAME_COMPARE_LIMIT = 1024 };
bool cpom_names_equal(const char *a, const char *b);
// True when `name` starts with `prefix` (NULL names start with nothing).
bool cpom_name_has_prefix(const char *name, const char *prefix);

// a x b and a + b, or UINT32_MAX when they do not fit: array sizes come from stage
// binaries, and a count that wrapped would pass every limit.
uint32_t cpom_saturating_mul(uint32_t a, uint32_t b);
uint32_t cpom_saturating_add(uint32_t a, uint32_t b);

// Opaque types of these sampler type codes take two binding slots.
bool cpom_sampler_type_takes_two(uint32_t sampler_type);

// Type queries: pure functions of the tree except the three propagations.
// Counts saturate at UINT32_MAX.
bool cpom_symbol_types_match(const cpom_symbol *a, const cpom_symbol *b);
uint32_t cpom_symbol_count_leaves(const cpom_symbol *s);
void cpom_type_get_matrix_size(const cpom_symbol *s, uint32_t *columns, uint32_t *rows);
uint32_t cpom_symbol_get_semantics(const cpom_symbol *s);
bool cpom_symbol_is_active_leaf(const cpom_symbol *s);
uint32_t cpom_symbol_component_count(const cpom_symbol *s);
uint32_t cpom_symbol_slot_count(const cpom_symbol *s);
const char *cpom_symbol_kind_name(const cpom_symbol *s);
const cpom_symbol *cpom_symbol_strip_arrays(const cpom_symbol *s);
// NULL in gives NULL out with count 1.
const cpom_symbol *cpom_symbol_strip_arrays_count(const cpom_symbol *s, uint32_t *count);
const cpom_symbol *cpom_symbol_innermost_array(const cpom_symbol *s);
bool cpom_symbol_is_block(const cpom_symbol *s);
bool cpom_symbol_is_counter_array(const cpom_symbol *s);
// Fills a zeroed record for one of the fragment-stage built-in inputs.
void cpom_symbol_init_builtin(uint32_t semantics, cpom_symbol *out);
void cpom_symbol_propagate_masks(cpom_symbol *s);
void cpom_symbol_propagate_semantics(cpom_symbol *s);
uint32_t cpom_block_unsized_array_stride(const cpom_symbol *block);
cpom_symbol *cpom_symbol_find_member_by_semantics(const cpom_symbol *s, uint32_t semantics);
cpom_symbol *cpom_block_find_position_member(const cpom_symbol *s);

// Merging helpers.
void cpom_symbol_merge_usage(cpom_symbol *program_symbol, const cpom_symbol *stage_symbol);
void cpom_symbol_set_block_index(cpom_symbol *s, int32_t index);
// The stage value of `slot` becomes the symbol's address (and likewise in
// the members of a block that holds a position member).
void cpom_symbol_set_stage_value(cpom_symbol *s, uint32_t slot);
// Every stage value set in `from` overwrites the one of `to`.
void cpom_symbol_merge_stage_values(cpom_symbol *to, const cpom_symbol *from);
// Precision and size values, through structures, matrices and arrays.
void cpom_symbol_copy_values(cpom_symbol *to, const cpom_symbol *from);

#endif
