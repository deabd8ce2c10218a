#ifndef VEXA_CPOM_LINK_H
#define VEXA_CPOM_LINK_H

// The working records of one link: the stages' parsed binaries, the symbol
// lists per stage and per program, and the arena the symbol trees are
// carved from in two passes (measure, then fill). Gathering turns the
// stages' symbol sets into trees; merging lists every program variable
// once with the union of what the stages say of it.

#include <stdint.h>

#include "compiler/vbs2/vexa_vbs2.h"
#include "programs/link/vexa_cpom_symbol.h"
#include "programs/objects/vexa_cpom_stage_code.h"

struct cctx_device_context;
struct cpom_log;

// Per-stage lists.
enum : uint32_t {
    CPOM_STAGE_LIST_UNIFORMS = 0, // default-block uniforms, uniform blocks and atomic counters
    CPOM_STAGE_LIST_IMAGES = 1,
    CPOM_STAGE_LIST_SAMPLERS = 2,
    CPOM_STAGE_LIST_STORAGE_BLOCKS = 3,
    CPOM_STAGE_LIST_INPUTS = 4,
    CPOM_STAGE_LIST_OUTPUTS = 5,
    CPOM_STAGE_LIST_COUNT = 6,
};

// Kinds of merging, and of the stage-list iterator.
enum : uint32_t {
    CPOM_MERGE_DEFAULT_UNIFORMS = 0,
    CPOM_MERGE_UNIFORM_BLOCKS = 1,
    CPOM_MERGE_ATOMIC_COUNTERS = 2,
    CPOM_MERGE_IMAGES = 3,
    CPOM_MERGE_SAMPLERS = 4,
    CPOM_MERGE_STORAGE_BLOCKS = 5,
    CPOM_MERGE_STAGE_PAIR = 6,
    CPOM_MERGE_PROGRAM_INPUTS = 7,
    CPOM_MERGE_PROGRAM_OUTPUTS = 8,
    CPOM_MERGE_KIND_COUNT = 9,
};

// Program lists: one per merge kind, with four stage-pair interfaces.
enum : uint32_t {
    CPOM_PROGRAM_LIST_PAIRS = 6,
    CPOM_PROGRAM_PAIR_COUNT = 4,
    CPOM_PROGRAM_LIST_INPUTS = CPOM_PROGRAM_LIST_PAIRS + CPOM_PROGRAM_PAIR_COUNT,
    CPOM_PROGRAM_LIST_OUTPUTS,
    CPOM_PROGRAM_LIST_COUNT,
};

// Gather flags of the arena.
enum : uint8_t {
    CPOM_GATHER_MATRIX_COLUMNS = 1u << 0,  // a matrix takes a location per column (row when row-major)
    CPOM_GATHER_PER_VERTEX = 1u << 1,      // tessellation and geometry arrays over vertices
    CPOM_GATHER_INTERNAL = 1u << 3,        // an internal "gl_vexa" symbol is being converted
    CPOM_GATHER_BLOCK_LOCATIONS = 1u << 4, // block members add their location counts to the block
    CPOM_GATHER_LAYOUT_USE = 1u << 5,      // blocks count as used by their layout
};

struct cpom_link_arena {
    uint32_t mode; // 0 measuring, 1 filling
    uint8_t *base;
    uint8_t *position;
    uint8_t *end;
    uint32_t measured;
    uint32_t stage;
    uint8_t gather_flags;
};

enum : uint32_t { CPOM_ARENA_MEASURING = 0, CPOM_ARENA_FILLING = 1 };

// One link's working record; the caller zero-fills it. The root holds the
// hardware identity and the stage chunk pointers of the program's stages.
struct cpom_link_input {
    cmpbe_chunk_VBS2 root;
    uint32_t language;
    cpom_symbol_list stage_lists[CPOM_SLOT_COUNT][CPOM_STAGE_LIST_COUNT];
    cpom_symbol_list program_lists[CPOM_PROGRAM_LIST_COUNT];
    uint64_t pair_count;
    void *arena_block; // owned here until the linked program takes it
    uint8_t stage_mask;
};

// The common block of a stage, or NULL when the input has no such stage.
const cmpbe_chunk_CMMN *cpom_link_stage_common(const cpom_link_input *input, uint32_t slot);

// The arena.
void cpom_link_arena_init(cpom_link_arena *arena);
// Measuring: counts the size rounded up to 8 and returns NULL. Filling:
// the next piece, or NULL when it would pass the end.
void *cpom_link_arena_alloc(cpom_link_arena *arena, uint64_t size);
// Copies a NUL-terminated name (NULL for an empty one) into the arena.
const char *cpom_link_arena_copy_name(cpom_link_arena *arena, const char *name, uint32_t length);
// Allocates the measured block from the CPOM host heap (nothing for a size
// of 0) and switches to filling -> 0 or 2.
uint32_t cpom_link_arena_allocate(cctx_device_context *ctx, cpom_link_arena *arena, cpom_link_input *input);
inline bool cpom_link_arena_filling(const cpom_link_arena *arena)
{
    return arena->mode == CPOM_ARENA_FILLING;
}

// Gathering: run once measuring and once filling. -> 0, 2 or 3.
uint32_t cpom_link_gather_symbols(cctx_device_context *ctx, cpom_link_arena *arena, cpom_link_input *input,
                                  cpom_log *log);
uint32_t cpom_link_gather_symbol_set(cctx_device_context *ctx, cpom_link_arena *arena, const cmpbe_chunk_SSYM *set,
                                     cpom_symbol_list *list);
uint32_t cpom_link_gather_fragment_outputs(cctx_device_context *ctx, cpom_link_arena *arena,
                                           const cmpbe_chunk_CFRA *fragment, cpom_symbol_list *list);

// What a record is built with, beside its type.
struct cpom_build_flags {
    bool storage;
    bool used;
    bool referenced;
    bool flag3;
};
// In the measuring pass *out is left NULL.
uint32_t cpom_link_build_symbol(cpom_link_arena *arena, const cmpbe_chunk_TYPE *type, cpom_build_flags flags,
                                cpom_symbol **out);
uint32_t cpom_link_build_struct_members(cpom_link_arena *arena, const cmpbe_chunk_TPST *structure,
                                        cpom_build_flags flags, cpom_symbol *record);
uint32_t cpom_link_build_block_members(cpom_link_arena *arena, const cmpbe_chunk_TPIB *block, cpom_build_flags flags,
                                       cpom_symbol *record);
uint32_t cpom_link_attach_vertex_tables(cpom_link_arena *arena, const cmpbe_chunk_EBIN *code,
                                        cpom_symbol_list *vertex_outputs, cpom_symbol_list *fragment_inputs);
void cpom_symbol_propagate_index(cpom_symbol *s);

// The stage-list iterator over one merge kind.
struct cpom_link_iter {
    cpom_link_input *input;
    uint32_t kind;
    uint8_t mask;      // the stages walked
    uint8_t remaining; // not yet returned
};
void cpom_link_iter_init(cpom_link_iter *iter, cpom_link_input *input, uint32_t kind, uint8_t stage_mask);
void cpom_link_iter_rewind(cpom_link_iter *iter);
bool cpom_link_iter_valid(const cpom_link_iter *iter);
cpom_symbol_list *cpom_link_iter_next(cpom_link_iter *iter, uint32_t *slot);
cpom_symbol_list *cpom_link_iter_next_list(cpom_link_iter *iter);
// NULL for a stage pair beyond the fourth.
cpom_symbol_list *cpom_link_iter_program_list(const cpom_link_iter *iter);
bool cpom_link_iter_filter(const cpom_link_iter *iter, const cpom_symbol *s);

// -> 0, 2 or 3.
uint32_t cpom_link_merge_kind(cctx_device_context *ctx, cpom_link_input *input, uint32_t kind, uint8_t stage_mask);

enum : uint32_t {
    CPOM_FIND_BY_NAME = 0,
    CPOM_FIND_BY_NAME_OR_LOCATION = 1, // no name match: the last entry with the same location
};
int64_t cpom_symbol_list_find(const cpom_symbol_list *list, const cpom_symbol *s, uint32_t mode);

// Stable reorderings into new arrays of the CPOM host chunk pool -> 0 or 2.
uint32_t cpom_symbol_list_order_active_first(cctx_device_context *ctx, cpom_symbol_list *list);
uint32_t cpom_symbol_list_order_interface(cctx_device_context *ctx, cpom_symbol_list *list);

#endif
