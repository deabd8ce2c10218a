// Order keys of the block node lists, the moves that keep them in step with
// the edges, ordering edges and pinning.

#include <assert.h>

#include "compiler/lir/core/vexa_lir_nodep.h"

namespace {

// Direction of a repair: MOVE_AFTER follows out-edges to dependents and
// places them after the node, MOVE_BEFORE follows in-edges to dependencies
// and places them before it. The value is the graph direction walked.
constexpr uint32_t LIRP_MOVE_BEFORE = 0;
constexpr uint32_t LIRP_MOVE_AFTER = 1;

inline lir_node *lirp_end(const cmpbep_graph_edge *edge, uint32_t direction)
{
    return reinterpret_cast<lir_node *>(edge->ends[direction]);
}

// Phis lead their block whatever feeds them, and holders are in no list:
// data edges into either never constrain the order.
inline bool lirp_data_exempt(const lir_node *node)
{
    return node->opcode == CMPBE_OP_PHI || node->opcode == CMPBE_OP_TERM_VALUE;
}

// From the head: the leading phis keep key 0, the rest get 2^32 apart.
void lirp_renumber(lir_block *block)
{
    lir_node *node = block->first_node;
    while (node != nullptr && node->opcode == CMPBE_OP_PHI)
        node = node->next;
    uint64_t key = LIR_ORDER_KEY_STEP;
    for (; node != nullptr; node = node->next, key += LIR_ORDER_KEY_STEP)
        node->order_key = key;
}

uint64_t lirp_key_between(lir_block *block, const lir_node *left, const lir_node *right)
{
    uint64_t gap = right->order_key - left->order_key;
    if (gap <= 1) {
        lirp_renumber(block);
        gap = right->order_key - left->order_key;
    }
    return left->order_key + gap / 2;
}

void lirp_link_after(lir_block *block, lir_node *anchor, lir_node *node)
{
    node->prev = anchor;
    node->next = anchor->next;
    if (anchor->next != nullptr)
        anchor->next->prev = node;
    else
        block->last_node = node;
    anchor->next = node;
    block->node_count++;
}

void lirp_link_before(lir_block *block, lir_node *anchor, lir_node *node)
{
    node->next = anchor;
    node->prev = anchor->prev;
    if (anchor->prev != nullptr)
        anchor->prev->next = node;
    else
        block->first_node = node;
    anchor->prev = node;
    block->node_count++;
}

// The key is computed while the node still stands at its old place, so a
// renumbering counts it with the others.
void lirp_place_after(lir_node *anchor, lir_node *node)
{
    lir_block *block = anchor->block;
    uint64_t key = anchor->next != nullptr ? lirp_key_between(block, anchor, anchor->next)
                                           : anchor->order_key + LIR_ORDER_KEY_STEP;
    lirp_unlink_from_block(node);
    node->block = block;
    node->order_key = key;
    lirp_link_after(block, anchor, node);
}

void lirp_place_before(lir_node *anchor, lir_node *node)
{
    lir_block *block = anchor->block;
    uint64_t key;
    if (anchor->prev != nullptr) {
        key = lirp_key_between(block, anchor->prev, anchor);
    } else {
        if (anchor->order_key <= 1)
            lirp_renumber(block);
        key = anchor->order_key / 2;
    }
    lirp_unlink_from_block(node);
    node->block = block;
    node->order_key = key;
    lirp_link_before(block, anchor, node);
}

// Whether the far end of an edge walked in the repair's direction is out of
// place with respect to the node at the near end.
inline bool lirp_out_of_place(const cmpbep_graph_edge *edge, const lir_node *near, const lir_node *far,
                              uint32_t direction)
{
    if (far->block != near->block || far == near)
        return false;
    if (edge->kind == LIR_USE_DATA && lirp_data_exempt(far))
        return false;
    return direction == LIRP_MOVE_AFTER ? far->order_key < near->order_key : far->order_key > near->order_key;
}

// The repair after the root was placed: every node reached through an edge
// of the direction that stands on the wrong side is placed next to the node
// it was reached from, its own edges are followed first, then the next edge
// of the node it came from: depth first, data edges before ordering edges,
// each list newest first. The path back is threaded through the edges'
// repair links, so a chain as long as the block needs no stack.
void lirp_repair(lir_node *root, uint32_t direction)
{
    lir_node *node = root;
    lir_use *entry = nullptr;
    cmpbep_graph_edge *edge = node->edges[LIR_USE_DATA].heads[direction];
    uint32_t kind = LIR_USE_DATA;
    for (;;) {
        while (edge == nullptr || !lirp_out_of_place(edge, node, lirp_end(edge, direction), direction)) {
            if (edge != nullptr) {
                edge = edge->next[direction];
            } else if (kind == LIR_USE_DATA) {
                kind = LIR_USE_ORDER;
                edge = node->edges[LIR_USE_ORDER].heads[direction];
            } else {
                break;
            }
        }
        if (edge != nullptr) {
            lir_node *far = lirp_end(edge, direction);
            if (direction == LIRP_MOVE_AFTER)
                lirp_place_after(node, far);
            else
                lirp_place_before(node, far);
            lir_use *use = reinterpret_cast<lir_use *>(edge);
            use->repair_link = entry;
            entry = use;
            node = far;
            kind = LIR_USE_DATA;
            edge = node->edges[LIR_USE_DATA].heads[direction];
            continue;
        }
        if (entry == nullptr)
            return;
        edge = &entry->header;
        node = lirp_end(edge, 1 - direction);
        kind = edge->kind;
        entry = entry->repair_link;
        edge = edge->next[direction];
    }
}

} // namespace

void lirp_unlink_from_block(lir_node *node)
{
    lir_block *block = node->block;
    if (!lirp_in_block_list(node))
        return;
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        block->first_node = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        block->last_node = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
    block->node_count--;
}

void lirp_append_to_block(lir_block *block, lir_node *node)
{
    lir_node *last = block->last_node;
    node->block = block;
    node->order_key = last != nullptr ? last->order_key + LIR_ORDER_KEY_STEP : LIR_ORDER_KEY_STEP;
    node->next = nullptr;
    node->prev = last;
    if (last != nullptr)
        last->next = node;
    else
        block->first_node = node;
    block->last_node = node;
    block->node_count++;
}

void lirp_before_earliest_dependent(lir_node *node)
{
    if (!lirp_in_block_list(node))
        return;
    const lir_block *block = node->block;
    lir_node *earliest = nullptr;
    for (uint32_t kind = LIR_USE_DATA; kind <= LIR_USE_ORDER; kind++)
        for (cmpbep_graph_edge *e = node->edges[kind].heads[1]; e != nullptr; e = e->next[1]) {
            lir_node *user = lirp_end(e, 1);
            if (user->block != block || user == node || (kind == LIR_USE_DATA && lirp_data_exempt(user)))
                continue;
            if (earliest == nullptr || user->order_key < earliest->order_key)
                earliest = user;
        }
    if (earliest != nullptr && node->order_key > earliest->order_key)
        lir_node_move_before(earliest, node);
}

void lirp_after_latest_dependency(lir_node *node)
{
    if (lirp_data_exempt(node) || !lirp_in_block_list(node))
        return;
    const lir_block *block = node->block;
    lir_node *latest = nullptr;
    for (uint32_t kind = LIR_USE_DATA; kind <= LIR_USE_ORDER; kind++)
        for (cmpbep_graph_edge *e = node->edges[kind].heads[0]; e != nullptr; e = e->next[0]) {
            lir_node *value = lirp_end(e, 0);
            if (value->block != block || value == node || (kind == LIR_USE_DATA && value->opcode == CMPBE_OP_PHI))
                continue;
            if (latest == nullptr || value->order_key > latest->order_key)
                latest = value;
        }
    if (latest != nullptr && node->order_key < latest->order_key)
        lir_node_move_after(latest, node);
}

void lir_node_move_after(lir_node *anchor, lir_node *node)
{
    assert(anchor->block == node->block);
    if (anchor == node)
        return;
    lirp_place_after(anchor, node);
    lirp_repair(node, LIRP_MOVE_AFTER);
}

void lir_node_move_before(lir_node *anchor, lir_node *node)
{
    assert(anchor->block == node->block);
    if (anchor == node)
        return;
    lirp_place_before(anchor, node);
    lirp_repair(node, LIRP_MOVE_BEFORE);
}

lir_use *lir_node_add_order_edge(lir_function *function, lir_node *before, lir_node *after)
{
    lir_use *use = reinterpret_cast<lir_use *>(
        cmpbep_graph_add_edge(function->node_graph, &before->header, &after->header, LIR_USE_ORDER));
    if (use == nullptr)
        return nullptr;
    lirp_before_earliest_dependent(before);
    return use;
}

bool lir_node_copy_order_predecessors(lir_node *from, lir_node *to)
{
    cmpbep_graph_copy_edges(lirp_node_graph(to), &from->header, &to->header, LIR_USE_ORDER, 0);
    lirp_after_latest_dependency(to);
    return true;
}

bool lir_node_copy_order_successors(lir_node *from, lir_node *to)
{
    cmpbep_graph_copy_edges(lirp_node_graph(to), &from->header, &to->header, LIR_USE_ORDER, 1);
    lirp_before_earliest_dependent(to);
    return true;
}

namespace {

bool lirp_has_order_edge(const lir_node *before, const lir_node *after)
{
    for (const lir_use *e = lir_node_first_order_succ(before); e != nullptr; e = lir_use_next_out(e))
        if (lir_use_target(e) == after)
            return true;
    return false;
}

} // namespace

bool lir_node_bridge_ordering(lir_node *node)
{
    lir_function *function = node->block->function;
    for (lir_use *p = lir_node_first_order_pred(node); p != nullptr; p = lir_use_next_in(p)) {
        lir_node *pred = lir_use_source(p);
        for (lir_use *s = lir_node_first_order_succ(node); s != nullptr; s = lir_use_next_out(s)) {
            lir_node *succ = lir_use_target(s);
            if (!lirp_has_order_edge(pred, succ) && lir_node_add_order_edge(function, pred, succ) == nullptr)
                return false;
        }
    }
    return true;
}

namespace {

void lirp_take_off_unused_list(lir_node *node)
{
    if (node->unused_state == LIR_UNUSED_LISTED)
        lirp_unused_unlink(node);
    node->unused_state = LIR_UNUSED_NOT_LISTED;
}

} // namespace

void lir_node_pin_to_block_end(lir_node *node, lir_block *block)
{
    node->flags |= LIR_NODE_PINNED;
    lirp_take_off_unused_list(node);
    lirp_unlink_from_block(node);
    lirp_append_to_block(block, node);
    lirp_before_earliest_dependent(node);
}

bool lir_node_inherit_ordering(lir_node *a, lir_node *b)
{
    b->flags |= LIR_NODE_PINNED;
    lirp_take_off_unused_list(b);
    lir_block *block = b->block;
    lirp_unlink_from_block(b);
    lirp_append_to_block(block, b);
    lirp_before_earliest_dependent(b);
    cmpbep_graph *graph = lirp_node_graph(b);
    cmpbep_graph_copy_edges(graph, &a->header, &b->header, LIR_USE_ORDER, 1);
    lirp_before_earliest_dependent(b);
    cmpbep_graph_copy_edges(graph, &a->header, &b->header, LIR_USE_ORDER, 0);
    lirp_after_latest_dependency(b);
    return true;
}

void lir_node_move_to_block_end(lir_node *node, lir_block *block)
{
    lirp_unlink_from_block(node);
    lirp_append_to_block(block, node);
    lirp_before_earliest_dependent(node);
}
