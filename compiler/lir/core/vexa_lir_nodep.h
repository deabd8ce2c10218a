#ifndef VEXA_LIR_NODEP_H
#define VEXA_LIR_NODEP_H

// What the node operations share inside the LIR core.

#include <stddef.h>

#include "compiler/lir/vexa_lir.h"

// A set of operation codes, built at compile time from code ranges; codes
// above 255 are in no set.
struct lirp_opcode_set {
    uint64_t bits[4];

    constexpr bool has(uint32_t code) const { return code < 256 && (bits[code / 64] >> (code % 64) & 1) != 0; }
};

struct lirp_opcode_range {
    uint32_t first;
    uint32_t last;
};

template <size_t N> constexpr lirp_opcode_set lirp_opcode_set_of(const lirp_opcode_range (&ranges)[N])
{
    lirp_opcode_set set{};
    for (const lirp_opcode_range &r : ranges)
        for (uint32_t code = r.first; code <= r.last; code++)
            set.bits[code / 64] |= 1ull << (code % 64);
    return set;
}

// Pinned nodes of these opcodes still go to the unused list when their last
// use goes: reads and lane operations whose effect may be dropped.
bool lirp_opcode_removable_unused(uint32_t opcode);

// A lane value of a size class, sign-extended; classes above 2 are 64 bits.
inline int64_t lirp_sign_extend(uint64_t value, uint32_t size_class)
{
    switch (size_class) {
    case LIR_SIZE_CLASS_8:
        return static_cast<int8_t>(value);
    case LIR_SIZE_CLASS_16:
        return static_cast<int16_t>(value);
    case LIR_SIZE_CLASS_32:
        return static_cast<int32_t>(value);
    default:
        return static_cast<int64_t>(value);
    }
}

inline cmpbep_graph *lirp_node_graph(const lir_node *node)
{
    return node->block->function->node_graph;
}

inline bool lirp_in_block_list(const lir_node *node)
{
    return node->prev != nullptr || node->block->first_node == node;
}

// Block-list links. Unlinking a node that is in no list does nothing.
void lirp_unlink_from_block(lir_node *node);
// Appends the node at the end of the block with the next key and sets its
// block.
void lirp_append_to_block(lir_block *block, lir_node *node);
void lirp_unused_append(lir_node *node);
void lirp_unused_unlink(lir_node *node);

// Adds the operands of from to to in rising index order, each under its own
// index, through map when it is given. false when map gives NULL or an edge
// cannot be allocated.
typedef lir_node *(*lirp_operand_map_fn)(void *user, lir_node *value);
bool lirp_copy_operands(const lir_node *from, lir_node *to, lirp_operand_map_fn map, void *user);

// What a copy of a node registers in its function: an alloca joins the
// alloca set, a call counts at its callee. false when the set cannot grow.
bool lirp_register_copy(lir_function *function, lir_node *copy);

// The clone's later steps, once every block has its copy in map: the copy
// of the block's terminator (a missing image fails), and the incoming values
// of the copies of its phis. With skip_unmapped, an incoming edge from a
// block without a copy (one the copy did not reach) is left out instead of
// failing.
bool lirp_clone_terminator(lir_context *context, const cutils_ptrdict *map, lir_block *block);
bool lirp_clone_phis(const cutils_ptrdict *map, lir_block *block, bool skip_unmapped);

// The order repairs of one node inside its block: before its earliest
// dependent, after its latest dependency, each only when it is out of place.
void lirp_before_earliest_dependent(lir_node *node);
void lirp_after_latest_dependency(lir_node *node);

#endif
