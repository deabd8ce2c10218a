#ifndef VEXA_CPOM_VARYING_H
#define VEXA_CPOM_VARYING_H

// Varyings between two consecutive stages: the list of values crossing the
// pair, matched producer to consumer, and its packing into the two stages'
// varying tables (one 64-bit cell per location: item index, attribute
// format, byte offset) over a shared table of memory items.

#include <stdint.h>

#include "programs/link/vexa_cpom_symbol.h"

struct cctx_device_context;
struct cpom_symbol_array;
struct cpom_xfb_table;

struct cpom_varying_link {
    cpom_symbol *symbol;
    int32_t semantics;
    int32_t producer_location; // -1 when only the consumer has the value
    int32_t consumer_location; // -1 when only the producer has it
    const char *producer_name; // "NULL" without a name, "" without the value
    const char *consumer_name;
};

struct cpom_varying_list {
    uint32_t count;
    uint32_t producer;
    uint32_t consumer; // 6 without a consumer
    cpom_varying_link *entries;
    uint32_t copies; // vertex copies of per-vertex arrayed values
    // Vertex-to-fragment pairs: the pair's interface list whose entries
    // carry the resolved pass-through pairs of each varying, or NULL.
    const cpom_symbol_list *pass_through;
};

// The most rows a varying table takes (all vertex copies together) and the
// most built-in items a pair packs: far above what any stage interface
// within the resource limits needs (a tessellation control stage's outputs
// for all its vertices take 1024 rows), low enough that the tables of a
// binary claiming more are never allocated.
enum : uint32_t {
    CPOM_VARYING_MAX_ROWS = 8192,
    CPOM_VARYING_MAX_ITEMS = 8192,
};

// Cell words.
enum : uint64_t {
    CPOM_VARYING_EMPTY_CELL = 0x17C39C00u, // format 0x5F0E7, no item, offset 0
};

// Memory item kinds.
enum : uint32_t {
    CPOM_ITEM_POSITION = 0,
    CPOM_ITEM_POINT_SIZE = 1,
    CPOM_ITEM_ORDINARY = 2,
    CPOM_ITEM_POINT_COORD = 3,
    CPOM_ITEM_FRAG_COORD = 4,
    CPOM_ITEM_VERTEX_ID = 5,
    CPOM_ITEM_INSTANCE_ID = 6,
    CPOM_ITEM_PRIMITIVE_ID = 7,
    CPOM_ITEM_FRONT_FACING = 8,
    CPOM_ITEM_XFB_LOCATED = 9,
    CPOM_ITEM_XFB = 10,
    CPOM_ITEM_PER_PATCH = 11,
    CPOM_ITEM_TESS_LEVELS = 12,
    CPOM_ITEM_TESS_COORD = 13,
    CPOM_ITEM_INDEX_BUFFER = 14,
    CPOM_ITEM_BOUNDING_BOX = 15,
    CPOM_ITEM_PER_VERTEX = 16,
    CPOM_ITEM_VIEW_ID = 17,
};

// A memory item of the shared remap table.
struct cpom_varying_item {
    uint32_t kind;
    uint32_t size;
    uint8_t flag; // per-vertex arrayed data
};
cpom_varying_item cpom_varying_item_get(const cpom_symbol_array *table, uint32_t index);

// -> 0 or 2. The consumer inputs may be the producer's list itself.
uint32_t cpom_varying_list_build(cctx_device_context *ctx, cpom_varying_list *list, uint32_t producer,
                                 uint32_t consumer, cpom_symbol *const *outputs, uint32_t output_count,
                                 cpom_symbol *const *inputs, uint32_t input_count, uint32_t copies, uint32_t language);
void cpom_varying_list_free(cpom_varying_list *list);
// An empty table whose row count is what the stage's values need -> 0 or 2.
uint32_t cpom_varying_table_size(cctx_device_context *ctx, cpom_symbol_array *table, uint32_t slot,
                                 cpom_symbol *const *symbols, uint32_t count, uint32_t copies);
// -> 0 or 2 (the tables it initialised are released again).
uint32_t cpom_varying_pack(cctx_device_context *ctx, cpom_symbol_array *producer, cpom_symbol_array *consumer,
                           const cpom_varying_list *list, const cpom_xfb_table *xfb, bool direct);
bool cpom_varying_needs_memory_slot(const cpom_symbol *s, bool vertex_to_fragment, const cpom_xfb_table *xfb,
                                    int32_t producer_location);

uint32_t cpom_attribute_format_of(const cpom_symbol *s);
uint32_t cpom_attribute_format_float(uint32_t vector_size, uint32_t size_code);
uint32_t cpom_attribute_format_matrix_column(const cpom_symbol *matrix);

#endif
