#ifndef VEXA_LIR_ADDR_H
#define VEXA_LIR_ADDR_H

// Building blocks of symbol address allocation: the used symbols sorted
// into allocation classes by storage kind, ordered offset assignment, vertex
// input slots, the sizing of the built-in uniform arrays, the placement of
// the classes with the resource-table encoding of locations (table number
// * 0x10000 + byte offset), and the counting of symbol type trees.
//
// Type trees are the shader binary format's TYPE records: an array is a
// TPAR, a member list a TPIB or TPST, a leaf a TPGE, a packed descriptor a
// TPMA. false means memory ran out; locations assigned so far stay.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

struct cmpbe_chunk_TPGE;
struct cmpbe_chunk_TYPE;
struct cutils_strdict;

enum lir_addr_class : uint32_t {
    LIR_ADDR_K0,
    LIR_ADDR_K1,
    LIR_ADDR_K8,
    LIR_ADDR_K7,
    LIR_ADDR_K3,
    LIR_ADDR_K4,
    LIR_ADDR_K2,
    LIR_ADDR_K10,
    LIR_ADDR_K5,
    // Storage kind 9 without and with a block type.
    LIR_ADDR_K9P,
    LIR_ADDR_K9B,
    LIR_ADDR_K6,
    LIR_ADDR_CLASS_COUNT
};

// On the caller's stack, zeroed, with context and pool set.
struct lir_addr_state {
    lir_context *context;
    cmpbep_pool *pool;
    cmpbep_ptr_set classes[LIR_ADDR_CLASS_COUNT];
};

// Files every symbol the module's functions refer to, and the kind-9
// symbols kept for their data or "keep_symbol".
bool lir_addr_collect_symbols(lir_addr_state *state);
// Marks the symbol used and files it by storage kind; constant data files
// the symbols its members name first.
bool lir_addr_classify_symbol(lir_addr_state *state, lir_symbol *symbol);
// > 0 when b goes first: larger sizes first, then names ascending.
int32_t lir_symbol_layout_compare(const lir_symbol *a, const lir_symbol *b);
// Places the used (or kept) unplaced symbols of the set in layout order from
// start on, each at its alignment; end, when given, receives the final
// offset.
bool lir_symbols_assign_offsets(uint64_t start, const cmpbep_ptr_set *set, uint64_t *end);
// Vertex input slots 0 to 31 from base: explicit locations ("gfx.location",
// else names in locations when given) first, then the rest in free runs.
// 32 means no slot was found.
bool lir_symbols_assign_vertex_locations(uint32_t base, const cmpbep_ptr_set *set, const cutils_strdict *locations);
bool lir_size_builtin_uniform_arrays(lir_context *context, uint32_t count1, uint32_t count6, uint32_t count3);
// The byte offset of a built-in uniform in the driver's built-in table.
uint32_t lir_builtin_offset(uint32_t identifier);
bool lir_addr_assign_locations(lir_addr_state *state, bool place_k9p, bool place_k3_k4, bool place_k9b);
// Leaves, or their bytes, in a type tree.
uint64_t lir_symtype_count(const cmpbe_chunk_TYPE *type, bool bytes);
// The same over the first n members of a TPIB or TPST type.
uint64_t lir_symtype_count_members(const cmpbe_chunk_TYPE *holder, uint32_t n, bool bytes);
// The leaf a symbol address or access chain ends at; NULL for anything else.
const cmpbe_chunk_TPGE *lir_node_addressed_leaf(const lir_node *node);

#endif
