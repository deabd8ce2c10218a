// Lane liveness and narrowing for dead-code removal.

#include "compiler/lir/passes/vexa_lir_dce.h"

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"

namespace {

bool lirp_in(uint32_t opcode, uint32_t low, uint32_t high)
{
    return opcode >= low && opcode <= high;
}

uint32_t lirp_popcount(uint32_t mask)
{
    uint32_t n = 0;
    for (; mask != 0; mask &= mask - 1)
        n++;
    return n;
}

uint32_t lirp_highest_lane(uint32_t mask)
{
    uint32_t lane = 0;
    for (uint32_t i = 0; i < 16; i++)
        if (mask & (1u << i))
            lane = i;
    return lane;
}

// How an operation's demand reaches its operands.
enum lirp_demand_rule {
    LIRP_DEMAND_NOTHING,
    LIRP_DEMAND_LANEWISE,
    LIRP_DEMAND_SAME,
    LIRP_DEMAND_REINTERPRET,
    LIRP_DEMAND_SWIZZLE,
    LIRP_DEMAND_COMBINE,
    LIRP_DEMAND_CROSS,
    LIRP_DEMAND_FACEFORWARD,
    LIRP_DEMAND_READ_ADDRESS,
    LIRP_DEMAND_READ_SYMBOL,
    LIRP_DEMAND_FULL,
    LIRP_DEMAND_PHI,
};

lirp_demand_rule lirp_demand_rule_of(uint32_t op)
{
    if (lirp_in(op, 0, 15) || op == 18 || op == 21 || op == 24 || op == 80 || lirp_in(op, 83, 147) || op == 195 ||
        lirp_in(op, 217, 219))
        return LIRP_DEMAND_LANEWISE;
    if (lirp_in(op, 32, 50))
        return LIRP_DEMAND_SAME;
    switch (op) {
    case CMPBE_OP_BITCAST:
        return LIRP_DEMAND_REINTERPRET;
    case CMPBE_OP_SWIZZLE:
        return LIRP_DEMAND_SWIZZLE;
    case CMPBE_OP_COMBINE:
        return LIRP_DEMAND_COMBINE;
    case CMPBE_OP_CROSS:
        return LIRP_DEMAND_CROSS;
    case CMPBE_OP_FACEFORWARD:
        return LIRP_DEMAND_FACEFORWARD;
    case 188:
    case 197:
    case 201:
    case 210:
        return LIRP_DEMAND_READ_ADDRESS;
    case 185:
    case 194:
    case 200:
    case 209:
        return LIRP_DEMAND_READ_SYMBOL;
    case CMPBE_OP_CALL:
        return LIRP_DEMAND_FULL;
    case CMPBE_OP_PHI:
        return LIRP_DEMAND_PHI;
    default:
        break;
    }
    if (op == 16 || op == 17 || op == 19 || op == 20 || op == 22 || op == 23 || lirp_in(op, 25, 30) || op == 55 ||
        lirp_in(op, 61, 63) || lirp_in(op, 66, 70) || op == 82 || lirp_in(op, 149, 151) || lirp_in(op, 153, 167) ||
        lirp_in(op, 171, 184) || op == 186 || op == 187 || lirp_in(op, 189, 193) || op == 196 || op == 198 ||
        op == 199 || lirp_in(op, 202, 208) || lirp_in(op, 211, 216) || op == 223 || op == 224 || lirp_in(op, 232, 235))
        return LIRP_DEMAND_FULL;
    return LIRP_DEMAND_NOTHING;
}

// The demand of user (mask h) on its operand of index k; phi edges count
// as index 0.
uint32_t lirp_demand(const lir_node *user, uint32_t h, uint32_t k, const lir_node *operand)
{
    uint32_t full = lir_dce_full_mask(operand);
    switch (lirp_demand_rule_of(user->opcode)) {
    case LIRP_DEMAND_LANEWISE:
        return lir_type_get_vector_width(operand->type) > 1 ? h : 1u;
    case LIRP_DEMAND_SAME:
    case LIRP_DEMAND_PHI:
        return h;
    case LIRP_DEMAND_REINTERPRET:
        return lir_lane_mask_resize(h, lir_type_get_element_size(user->type), lir_type_get_element_size(operand->type));
    case LIRP_DEMAND_SWIZZLE: {
        uint32_t demand = 0;
        for (uint32_t i = 0; i < 16; i++) {
            int32_t s = user->payload.swizzle.sel[i];
            if ((h & (1u << i)) && s >= 0 && s < 16)
                demand |= 1u << s;
        }
        return demand;
    }
    case LIRP_DEMAND_COMBINE: {
        uint32_t demand = 0;
        for (uint32_t i = 0; i < 16; i++)
            if ((h & (1u << i)) && user->payload.swizzle.sel[i] == static_cast<int32_t>(k))
                demand |= 1u << i;
        return demand;
    }
    case LIRP_DEMAND_CROSS:
        // Each of the three lanes needs the other two.
        return ((h >> 2) | (h >> 1) | (h << 2) | (h << 1)) & 7u;
    case LIRP_DEMAND_FACEFORWARD:
        return k == 0 ? h : full;
    case LIRP_DEMAND_READ_ADDRESS:
        return k == 0 ? full : h;
    case LIRP_DEMAND_READ_SYMBOL:
        return k <= 1 ? full : 0u;
    case LIRP_DEMAND_FULL:
        return full;
    default:
        return 0;
    }
}

bool lirp_propagate_from(lir_node *node, cmpbep_ptr_array *worklist)
{
    uint32_t base = worklist->count;
    if (!cmpbep_ptr_array_push(worklist, node))
        return false;
    while (worklist->count > base) {
        lir_node *n = static_cast<lir_node *>(cmpbep_ptr_array_pop_above(worklist, base));
        uint32_t h = lir_dce_get_mask(n);
        if (h == 0)
            continue;
        for (lir_use *edge = lir_node_first_operand_edge(n); edge != nullptr; edge = lir_use_next_in(edge)) {
            // Phis take h on every incoming value; other nodes read data
            // operands only.
            if ((n->opcode == CMPBE_OP_PHI) != (edge->incoming != 0))
                continue;
            lir_node *operand = lir_use_source(edge);
            uint32_t k = edge->incoming != 0 ? 0 : edge->index;
            uint32_t old = lir_dce_get_mask(operand);
            uint32_t grown = old | (lirp_demand(n, h, k, operand) & lir_dce_full_mask(operand));
            if (grown == old)
                continue;
            lir_dce_set_mask(operand, grown);
            if (!cmpbep_ptr_array_push(worklist, operand))
                return false;
        }
    }
    return true;
}

lir_swizzle lirp_compact_selector(uint32_t mask)
{
    lir_swizzle sel;
    lir_swizzle_identity(&sel, 0);
    uint32_t c = 0;
    for (uint32_t i = 0; i < 16; i++)
        if (mask & (1u << i))
            sel.sel[c++] = static_cast<int8_t>(i);
    return sel;
}

// Compact lane k back at the k-th demanded position.
lir_swizzle lirp_expand_selector(uint32_t mask)
{
    lir_swizzle sel;
    lir_swizzle_identity(&sel, 0);
    uint32_t c = 0;
    for (uint32_t i = 0; i < 16; i++)
        if (mask & (1u << i))
            sel.sel[i] = static_cast<int8_t>(c++);
    return sel;
}

lir_node *lirp_swizzle(lir_context *context, lir_block *block, lir_type type, const lir_swizzle &sel, lir_node *value)
{
    return lir_node_new_swizzle(context, block, type, lir_swizzle_low(&sel), lir_swizzle_high(&sel), value);
}

// The demanded lanes of a value, in increasing order; a one-lane value is
// used as it is.
lir_node *lirp_compact(lir_context *context, lir_block *block, lir_node *value, uint32_t mask, uint32_t n)
{
    if (lir_type_get_vector_width(value->type) <= 1)
        return value;
    return lirp_swizzle(context, block, lir_type_with_vector_width(value->type, n), lirp_compact_selector(mask), value);
}

lir_cfg_edge *lirp_incoming_edge(const lir_use *edge)
{
    return edge->cfg_edge;
}

lir_node *lirp_narrow_phi(lir_context *context, lir_node *x, uint32_t mask, uint32_t n)
{
    lir_node *phi = lir_node_new_phi(context, x->block, lir_type_with_vector_width(x->type, n));
    if (phi == nullptr)
        return nullptr;
    phi->payload = x->payload;
    for (lir_use *edge = lir_node_first_operand_edge(x); edge != nullptr; edge = lir_use_next_in(edge)) {
        if (edge->incoming == 0)
            continue;
        lir_cfg_edge *cfg_edge = lirp_incoming_edge(edge);
        lir_block *pred = reinterpret_cast<lir_block *>(cfg_edge->header.ends[0]);
        lir_node *value = lirp_compact(context, pred, lir_use_source(edge), mask, n);
        if (value == nullptr || lir_phi_add_operand_on_edge(x->block->function, value, phi, cfg_edge) == nullptr)
            return nullptr;
    }
    return phi;
}

lir_node *lirp_narrow_lanewise(lir_context *context, lir_node *x, uint32_t mask, uint32_t n)
{
    uint32_t count = lir_node_num_operands(x);
    if (count == 0 || count > 3)
        return x;
    lir_node *ops[3] = {};
    for (uint32_t i = 0; i < count; i++) {
        ops[i] = lirp_compact(context, x->block, lir_node_get_operand(x, i), mask, n);
        if (ops[i] == nullptr)
            return nullptr;
    }
    lir_type type = lir_type_with_vector_width(x->type, n);
    lir_node *narrow;
    if (count == 1) {
        narrow = lir_op_conversion_uses_imm(x->opcode)
                     ? lir_node_new_unary_imm2(context, x->block, x->opcode, type, x->payload.imm.value, ops[0])
                     : lir_node_new_unary(context, x->block, x->opcode, type, ops[0]);
    } else if (count == 2) {
        narrow = lir_op_is_comparison(x) ? lir_node_new_binary_imm2(context, x->block, x->opcode, type,
                                                                    x->payload.imm.value, ops[0], ops[1])
                                         : lir_node_new_binary(context, x->block, x->opcode, type, ops[0], ops[1]);
        if (narrow != nullptr && x->opcode == CMPBE_OP_EFFECT_80)
            narrow->payload = x->payload;
    } else {
        narrow = lir_node_new_ternary(context, x->block, x->opcode, type, ops[0], ops[1], ops[2]);
    }
    return narrow;
}

// Step 1: a lane-wise node or phi computes only its demanded lanes, a
// swizzle putting them back in place.
lir_node *lirp_narrow_lanes(lir_context *context, lir_dce_walk *walk, lir_node *x, uint32_t mask, bool *changed)
{
    uint32_t lanes = lir_type_get_vector_width(x->type);
    uint32_t n = lirp_popcount(mask);
    if (n == 0 || n >= lanes || !(lir_dce_op_is_lanewise(x) || x->opcode == CMPBE_OP_PHI))
        return x;
    lir_node *narrow =
        x->opcode == CMPBE_OP_PHI ? lirp_narrow_phi(context, x, mask, n) : lirp_narrow_lanewise(context, x, mask, n);
    if (narrow == nullptr || narrow == x)
        return narrow;
    lir_node *back = lirp_swizzle(context, x->block, x->type, lirp_expand_selector(mask), narrow);
    if (back == nullptr)
        return nullptr;
    lir_dce_set_mask(back, mask);
    if (!lirp_propagate_from(back, &walk->worklist))
        return nullptr;
    *changed = true;
    return back;
}

// Step 2: a read from a symbol that fetches words nobody demands reads
// fewer lanes.
lir_node *lirp_narrow_read(lir_context *context, cmpbep_ptr_array *worklist, lir_node *x, uint32_t mask, bool *changed)
{
    if (x->opcode != 185 && x->opcode != 200 && x->opcode != 209)
        return x;
    uint32_t size_class = lir_type_get_element_size(x->type);
    uint32_t words = lir_lane_mask_resize(mask, size_class, LIR_SIZE_CLASS_32);
    uint32_t all_words = lir_lane_mask_resize(lir_dce_full_mask(x), size_class, LIR_SIZE_CLASS_32);
    if (words == 0 || lirp_highest_lane(words) >= lirp_highest_lane(all_words) || lir_node_num_operands(x) < 2)
        return x;
    uint32_t k = lirp_highest_lane(mask) + 1;
    if (size_class == LIR_SIZE_CLASS_16)
        k = (k + 1) & ~1u;
    lir_node *read = lir_node_new_binary(context, x->block, x->opcode, lir_type_with_vector_width(x->type, k),
                                         lir_node_get_operand(x, 0), lir_node_get_operand(x, 1));
    if (read == nullptr)
        return nullptr;
    read->payload = x->payload;
    lir_swizzle sel;
    lir_swizzle_identity(&sel, k);
    lir_node *back = lirp_swizzle(context, x->block, x->type, sel, read);
    if (back == nullptr)
        return nullptr;
    // The swizzle stands for the read's demanded lanes; without the mask
    // the lane selection after this step would drop all of them.
    lir_dce_set_mask(back, mask);
    if (!lirp_propagate_from(back, worklist))
        return nullptr;
    *changed = true;
    return back;
}

lir_node *lirp_narrow_combine(lir_context *context, cmpbep_ptr_array *worklist, lir_node *node, uint32_t mask,
                              bool *changed)
{
    uint32_t count = lir_node_num_operands(node);
    if (count > 16)
        return node;
    const lir_swizzle &sel = node->payload.swizzle;
    uint32_t remaining = 0;
    for (uint32_t i = 0; i < 16; i++)
        if ((mask & (1u << i)) && sel.sel[i] >= 0 && static_cast<uint32_t>(sel.sel[i]) < count)
            remaining |= 1u << sel.sel[i];
    uint32_t kept = lirp_popcount(remaining);
    if (kept == count && mask == lir_dce_full_mask(node))
        return node;
    lir_node *result;
    if (kept == 0) {
        result = lir_node_new_unchained(context, node->block, CMPBE_OP_UNDEF, node->type);
    } else if (kept == 1) {
        lir_node *only = lir_node_get_operand(node, lirp_highest_lane(remaining));
        lir_swizzle in_place;
        lir_swizzle_identity(&in_place, 0);
        for (uint32_t i = 0; i < 16; i++)
            if (mask & (1u << i))
                in_place.sel[i] = static_cast<int8_t>(i);
        result = lirp_swizzle(context, node->block, node->type, in_place, only);
        if (result != nullptr) {
            lir_dce_set_mask(result, lir_dce_full_mask(result));
            if (!lirp_propagate_from(result, worklist))
                return nullptr;
        }
    } else {
        // A combine of the kept operands over the compact lanes, each
        // operand swizzled so that its lanes arrive there, then a swizzle
        // back to the old lane positions.
        uint32_t n = lirp_popcount(mask);
        lir_type type = lir_type_with_vector_width(node->type, n);
        lir_node *ops[16] = {};
        lir_swizzle combine_sel;
        lir_swizzle_identity(&combine_sel, 0);
        uint32_t j = 0;
        for (uint32_t k = 0; k < count; k++) {
            if (!(remaining & (1u << k)))
                continue;
            lir_node *operand = lir_node_get_operand(node, k);
            lir_swizzle arrive;
            lir_swizzle_identity(&arrive, 0);
            uint32_t c = 0;
            for (uint32_t i = 0; i < 16; i++) {
                if (!(mask & (1u << i)))
                    continue;
                if (sel.sel[i] == static_cast<int32_t>(k)) {
                    arrive.sel[c] = static_cast<int8_t>(i);
                    combine_sel.sel[c] = static_cast<int8_t>(j);
                }
                c++;
            }
            ops[j] = lirp_swizzle(context, node->block, lir_type_with_vector_width(operand->type, n), arrive, operand);
            if (ops[j] == nullptr)
                return nullptr;
            j++;
        }
        lir_node *combine = lir_build_combine(context, node->block, type, lir_swizzle_low(&combine_sel),
                                              lir_swizzle_high(&combine_sel), j, ops);
        if (combine == nullptr)
            return nullptr;
        result = lirp_swizzle(context, node->block, node->type, lirp_expand_selector(mask), combine);
        if (result != nullptr) {
            lir_dce_set_mask(result, mask);
            if (!lirp_propagate_from(result, worklist))
                return nullptr;
        }
    }
    if (result != nullptr)
        *changed = true;
    return result;
}

// The whole walk keeps its pending nodes on the worklist: a node first
// comes as itself (its operands then go on top), and once its operands are
// done as itself with the low bit set.
void *lirp_tag(lir_node *node)
{
    return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(node) | 1u);
}

lir_node *lirp_untag(void *item, bool *tagged)
{
    uintptr_t bits = reinterpret_cast<uintptr_t>(item);
    *tagged = (bits & 1u) != 0;
    return reinterpret_cast<lir_node *>(bits & ~static_cast<uintptr_t>(1u));
}

lir_node *lirp_narrow_one(lir_context *context, lir_dce_walk *walk, lir_node *x, bool *changed)
{
    // The mask holds sixteen lanes: a wider value cannot tell which of its
    // other lanes are demanded and is left whole.
    uint32_t lanes = lir_type_get_vector_width(x->type);
    if (lanes < 2 || lanes > 16)
        return x;
    uint32_t mask = lir_dce_get_mask(x) & lir_dce_full_mask(x);
    lir_node *result = lirp_narrow_lanes(context, walk, x, mask, changed);
    if (result == x)
        result = lirp_narrow_read(context, &walk->worklist, x, mask, changed);
    if (result == nullptr)
        return nullptr;
    result = lir_dce_narrow_lane_select(context, &walk->worklist, result, changed);
    if (result == nullptr)
        return nullptr;
    if (result != x && !(lir_node_is_pinned(x) && lir_node_is_pinned(result)))
        lir_node_replace_uses(x, result);
    return result;
}

} // namespace

bool lir_dce_walk_init(lir_dce_walk *walk, lir_context *context, cmpbep_pool *pool, lir_function *function)
{
    walk->context = context;
    walk->pool = pool;
    walk->function = function;
    return cmpbep_ptr_array_init(&walk->worklist, pool, 64) != 0;
}

uint32_t lir_dce_get_mask(const lir_node *node)
{
    return (node->flags & LIR_NODE_LANE_MASK) >> 1;
}

void lir_dce_set_mask(lir_node *node, uint32_t mask)
{
    node->flags = (node->flags & ~LIR_NODE_LANE_MASK) | ((mask << 1) & LIR_NODE_LANE_MASK);
}

uint32_t lir_dce_full_mask(const lir_node *node)
{
    uint32_t lanes = lir_type_get_vector_width(node->type);
    if (lanes == 0)
        return 1u;
    return lanes >= 16 ? 0xffffu : (1u << lanes) - 1;
}

bool lir_dce_reset_from(lir_node *start, uint32_t mark, lir_function *function, cmpbep_ptr_array *worklist)
{
    uint32_t base = worklist->count;
    if (!cmpbep_ptr_array_push(worklist, start))
        return false;
    while (worklist->count > base) {
        lir_node *n = static_cast<lir_node *>(cmpbep_ptr_array_pop_above(worklist, base));
        if (cmpbep_graph_node_is_marked(&n->header, mark))
            continue;
        cmpbep_graph_node_set_mark(&n->header, mark);
        lir_dce_set_mask(n, 0);
        function->live_count++;
        bool phi = n->opcode == CMPBE_OP_PHI;
        for (lir_use *edge = lir_node_first_operand_edge(n); edge != nullptr; edge = lir_use_next_in(edge))
            if (phi == (edge->incoming != 0) && !cmpbep_ptr_array_push(worklist, lir_use_source(edge)))
                return false;
    }
    return true;
}

bool lir_dce_reset_function(lir_context *, lir_dce_walk *walk, lir_function *function)
{
    function->live_count = 0;
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(walk->pool, function, &iter))
        return false;
    uint32_t mark = cmpbep_graph_new_visit_mark(function->node_graph);
    // Every mark slot taken: a walk without one would never end.
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return false;
    bool ok = true;
    for (lir_block *block = lir_block_iter_next(&iter); ok && block != nullptr; block = lir_block_iter_next(&iter)) {
        lir_node *term = lir_block_get_terminator_value(block);
        if (term != nullptr)
            ok = lir_dce_reset_from(term, mark, function, &walk->worklist);
        for (lir_node_entry *e = block->cdeps; ok && e != nullptr; e = e->next)
            ok = lir_dce_reset_from(e->node, mark, function, &walk->worklist);
        for (lir_node_entry *e = block->phis; ok && e != nullptr; e = e->next)
            ok = lir_dce_reset_from(e->node, mark, function, &walk->worklist);
        for (lir_node *n = block->first_node; ok && n != nullptr; n = n->next)
            if (lir_node_is_pinned(n))
                ok = lir_dce_reset_from(n, mark, function, &walk->worklist);
    }
    cmpbep_graph_release_visit_mark(function->node_graph, mark);
    return ok;
}

bool lir_dce_propagate(lir_node *node, lir_dce_walk *walk)
{
    return lirp_propagate_from(node, &walk->worklist);
}

lir_node *lir_dce_narrow_lane_select(lir_context *context, cmpbep_ptr_array *worklist, lir_node *node, bool *changed)
{
    uint32_t mask = lir_dce_get_mask(node) & lir_dce_full_mask(node);
    if (node->opcode == CMPBE_OP_SWIZZLE) {
        for (uint32_t i = 0; i < 16; i++)
            if (!(mask & (1u << i)))
                node->payload.swizzle.sel[i] = LIR_SWIZZLE_UNUSED;
        return node;
    }
    if (node->opcode == CMPBE_OP_COMBINE)
        return lirp_narrow_combine(context, worklist, node, mask, changed);
    return node;
}

lir_node *lir_dce_narrow_node(lir_context *context, lir_dce_walk *walk, uint32_t visited_mark, uint32_t recorded_mark,
                              lir_node *node, bool *changed)
{
    cmpbep_ptr_array *worklist = &walk->worklist;
    uint32_t base = worklist->count;
    if (!cmpbep_ptr_array_push(worklist, node))
        return nullptr;
    while (worklist->count > base) {
        bool done_operands;
        lir_node *x = lirp_untag(cmpbep_ptr_array_pop_above(worklist, base), &done_operands);
        if (!done_operands) {
            if (cmpbep_graph_node_is_marked(&x->header, visited_mark))
                continue;
            cmpbep_graph_node_set_mark(&x->header, visited_mark);
            if (!cmpbep_ptr_array_push(worklist, lirp_tag(x)))
                return nullptr;
            for (lir_use *edge = lir_node_first_operand_edge(x); edge != nullptr; edge = lir_use_next_in(edge)) {
                lir_node *operand = lir_use_source(edge);
                if (!cmpbep_graph_node_is_marked(&operand->header, visited_mark) &&
                    !cmpbep_ptr_array_push(worklist, operand))
                    return nullptr;
            }
            continue;
        }
        // The propagation the rewrite starts uses the worklist above this
        // walk's entries and pops back to them.
        lir_node *result = lirp_narrow_one(context, walk, x, changed);
        if (result == nullptr)
            return nullptr;
        x->scratch[0] = reinterpret_cast<uintptr_t>(result);
        cmpbep_graph_node_set_mark(&x->header, recorded_mark);
    }
    if (!cmpbep_graph_node_is_marked(&node->header, recorded_mark))
        return node;
    return reinterpret_cast<lir_node *>(node->scratch[0]);
}

bool lir_dce_collect_alloca_accesses(lir_node *alloca, bool *escapes, cmpbep_ptr_set *loads, cmpbep_ptr_set *stores)
{
    for (lir_use *use = lir_node_first_use(alloca); use != nullptr; use = lir_use_next_out(use)) {
        lir_node *user = lir_use_target(use);
        if (use->incoming == 0 && user->opcode == CMPBE_OP_ADD) {
            if (!lir_dce_collect_alloca_accesses(user, escapes, loads, stores))
                return false;
            if (*escapes)
                return true;
            continue;
        }
        if (use->incoming == 0 && user->opcode == CMPBE_OP_LOAD) {
            if (!cmpbep_ptr_set_insert(loads, user))
                return false;
            continue;
        }
        if (use->incoming == 0 && user->opcode == CMPBE_OP_STORE && use->index == 0) {
            if (!cmpbep_ptr_set_insert(stores, user))
                return false;
            continue;
        }
        // Stored as a value, passed on, merged or kept: the address leaves
        // what the walk can see.
        *escapes = true;
        return true;
    }
    return true;
}

bool lir_dce_op_is_lanewise(const lir_node *node)
{
    uint32_t op = node->opcode;
    if (lirp_in(op, 0, 15) || op == 18 || op == 21 || op == 24 || lirp_in(op, 32, 50) || op == 80 ||
        lirp_in(op, 97, 100) || lirp_in(op, 102, 105) || op == 112 || op == 113 || op == 115 || lirp_in(op, 117, 119) ||
        lirp_in(op, 121, 126) || lirp_in(op, 130, 133) || lirp_in(op, 136, 139) || lirp_in(op, 141, 143) || op == 147)
        return true;
    bool up_to_four = lirp_in(op, 83, 96) || lirp_in(op, 106, 111) || op == 114 || op == 116 || op == 127 ||
                      op == 140 || lirp_in(op, 144, 146) || lirp_in(op, 217, 219);
    return up_to_four && lir_type_get_vector_width(node->type) <= 4;
}
