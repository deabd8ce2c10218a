/*
 * Builds and edits a directed graph whose edges each sit in two singly linked lists, one at the
 * source and one at the target. Adding, retargeting and removing edges comes down to a push or
 * unlink per direction, while the bulk operations move, drop or duplicate a node's whole list of
 * one kind. An edge's ends and kind decide which list heads it belongs to, so they must be set
 * before a push and still be unchanged at an unlink. Records and ids come from the graph's pool
 * and counters, and nothing here frees them.
 */
#include <string.h>

#include "compiler/interface/support/vexa_ccomp_graph.h"

namespace {

// Kind masks are 32 bits wide.
constexpr uint32_t CMPBEPP_MASK_KINDS = 32;
// The edge record keeps its kind in 8 bits.
constexpr uint32_t CMPBEPP_MAX_KINDS = 256;

uint64_t cmpbepp_min_node_size(uint32_t n_edge_kinds)
{
    // Computed in 64 bits so that a huge kind count cannot wrap before cmpbep_graph_new rejects
    // it.
    return sizeof(cmpbep_graph_node) + static_cast<uint64_t>(n_edge_kinds) * sizeof(cmpbep_graph_edge_lists);
}

cmpbep_graph_edge **cmpbepp_head(cmpbep_graph_node *node, uint32_t kind, uint32_t direction)
{
    return &cmpbep_graph_node_lists(node)[kind].heads[direction];
}

// An edge in a list of direction d hangs on its end 1 - d.
void cmpbepp_push(cmpbep_graph_edge *edge, uint32_t direction)
{
    // The end must already be stored, since it selects the list. New edges go in front, so a list
    // built by pushes runs newest first.
    cmpbep_graph_edge **head = cmpbepp_head(edge->ends[1 - direction], edge->kind, direction);
    edge->next[direction] = *head;
    *head = edge;
}

void cmpbepp_unlink(cmpbep_graph_edge *edge, uint32_t direction)
{
    // Walks the links rather than the edges, so removing the head needs no special case. The cost
    // grows with the list length, and an edge that is not in the list leaves it unchanged.
    cmpbep_graph_edge **p = cmpbepp_head(edge->ends[1 - direction], edge->kind, direction);
    while (*p != nullptr && *p != edge)
        p = &(*p)->next[direction];
    if (*p == edge)
        *p = edge->next[direction];
    edge->next[direction] = nullptr;
}

void cmpbepp_clear_copy(cmpbep_graph_edge *edge)
{
    // The partner may have been paired again since: if e is copied to c1 and then to c2, e->copy
    // is c2 while c1 still points to e. Clearing c1 must then leave the pair of e and c2 alone.
    if (edge->copy != nullptr && edge->copy->copy == edge)
        edge->copy->copy = nullptr;
    edge->copy = nullptr;
}

uint32_t cmpbepp_draw(uint32_t *counter)
{
    return ++*counter;
}

cmpbep_graph_edge *cmpbepp_edge_new(cmpbep_graph *graph, uint32_t kind)
{
    cmpbep_graph_edge *edge = static_cast<cmpbep_graph_edge *>(cmpbep_pool_alloc(graph->pool, graph->edge_size));
    if (edge == nullptr)
        return nullptr;
    // The copy field is not set here, yet cmpbepp_clear_copy reads it later, so this relies on the
    // pool handing out zeroed memory.
    edge->id = cmpbepp_draw(graph->edge_id_counter);
    edge->kind = static_cast<uint8_t>(kind);
    return edge;
}

// The kinds of a mask that the graph has.
uint32_t cmpbepp_mask_limit(const cmpbep_graph *graph)
{
    // A shift of 1u by 32 or more is undefined, so mask loops stop at kind 31 even when the graph
    // has more kinds.
    return graph->n_edge_kinds < CMPBEPP_MASK_KINDS ? graph->n_edge_kinds : CMPBEPP_MASK_KINDS;
}

void cmpbepp_move_list(cmpbep_graph_node *old_node, cmpbep_graph_node *new_node, uint32_t kind, uint32_t direction)
{
    cmpbep_graph_edge **from = cmpbepp_head(old_node, kind, direction);
    cmpbep_graph_edge *first = *from;
    if (first == nullptr)
        return;
    // The walk redirects the near end of each edge and finds the tail for splicing. Order is kept
    // and the moved edges go in front: moving A, B onto a list holding C gives A, B, C. The lists
    // at the far ends need no change.
    cmpbep_graph_edge *last = first;
    for (cmpbep_graph_edge *e = first; e != nullptr; e = e->next[direction]) {
        e->ends[1 - direction] = new_node;
        last = e;
    }
    cmpbep_graph_edge **to = cmpbepp_head(new_node, kind, direction);
    last->next[direction] = *to;
    *to = first;
    *from = nullptr;
}

void cmpbepp_remove_list(cmpbep_graph_node *node, uint32_t kind, uint32_t direction)
{
    cmpbep_graph_edge **head = cmpbepp_head(node, kind, direction);
    cmpbep_graph_edge *e = *head;
    *head = nullptr;
    while (e != nullptr) {
        // The successor is saved because the link is cleared below. The unlink works on the far
        // end's list of the opposite direction, so it does not disturb this walk, even for an edge
        // from the node to itself.
        cmpbep_graph_edge *next = e->next[direction];
        cmpbepp_unlink(e, 1 - direction);
        cmpbepp_clear_copy(e);
        e->next[direction] = nullptr;
        e = next;
    }
}

// The copies are chained in the order of the edges they copy and put in
// front of the to node's list, also when an allocation stops the copying.
bool cmpbepp_copy_list(cmpbep_graph *graph, cmpbep_graph_node *from, cmpbep_graph_node *to, uint32_t kind,
                       uint32_t direction)
{
    cmpbep_graph_edge *chain = nullptr;
    cmpbep_graph_edge **tail = &chain;
    bool ok = true;
    for (cmpbep_graph_edge *e = *cmpbepp_head(from, kind, direction); e != nullptr; e = e->next[direction]) {
        cmpbep_graph_edge *copy = cmpbepp_edge_new(graph, kind);
        if (copy == nullptr) {
            ok = false;
            break;
        }
        // Copies only the user's fields behind the edge header. edge_size is never below the
        // header size, so the length cannot go negative and is 0 for plain edges.
        memcpy(copy + 1, e + 1, graph->edge_size - sizeof(cmpbep_graph_edge));
        copy->ends[1 - direction] = to;
        copy->ends[direction] = e->ends[direction];
        // The far end gets the copy at once, but the near list is attached only after the walk.
        // Copying a list onto its own node therefore does not run into its own copies.
        cmpbepp_push(copy, 1 - direction);
        copy->copy = e;
        e->copy = copy;
        *tail = copy;
        tail = &copy->next[direction];
    }
    if (chain != nullptr) {
        cmpbep_graph_edge **head = cmpbepp_head(to, kind, direction);
        *tail = *head;
        *head = chain;
    }
    return ok;
}

} // namespace

cmpbep_graph *cmpbep_graph_new(cmpbep_pool *pool, uint32_t *node_id_counter, uint32_t *edge_id_counter,
                               uint32_t node_size, uint32_t edge_size, uint32_t n_edge_kinds)
{
    uint64_t min_node = cmpbepp_min_node_size(n_edge_kinds);
    // Kinds 0 to 255 fit the edge's 8-bit field. The bound also keeps min_node small enough for
    // the narrowing cast below.
    if (n_edge_kinds > CMPBEPP_MAX_KINDS)
        return nullptr;
    cmpbep_graph *graph = static_cast<cmpbep_graph *>(cmpbep_pool_alloc(pool, sizeof(cmpbep_graph)));
    if (graph == nullptr)
        return nullptr;
    graph->pool = pool;
    // Ids are drawn by incrementing first, so a graph with its own counters gives out 2 as its
    // first id.
    graph->own_node_id = 1;
    graph->own_edge_id = 1;
    // Without a caller's counter this points into the graph record itself, so a by-value copy of
    // the graph would keep drawing from the original.
    graph->node_id_counter = node_id_counter != nullptr ? node_id_counter : &graph->own_node_id;
    graph->edge_id_counter = edge_id_counter != nullptr ? edge_id_counter : &graph->own_edge_id;
    graph->node_size = node_size > min_node ? node_size : static_cast<uint32_t>(min_node);
    graph->edge_size = edge_size > sizeof(cmpbep_graph_edge) ? edge_size : sizeof(cmpbep_graph_edge);
    graph->n_edge_kinds = n_edge_kinds;
    return graph;
}

cmpbep_graph_node *cmpbep_graph_alloc_default_node(cmpbep_graph *graph)
{
    return cmpbep_graph_alloc_node(graph, graph->node_size);
}

// A size too small for the header and list heads is raised. The id is drawn only after the
// allocation succeeds, and the node is not linked into the graph's node list.
cmpbep_graph_node *cmpbep_graph_alloc_node(cmpbep_graph *graph, uint32_t size)
{
    uint64_t min_node = cmpbepp_min_node_size(graph->n_edge_kinds);
    cmpbep_graph_node *node =
        static_cast<cmpbep_graph_node *>(cmpbep_pool_alloc(graph->pool, size > min_node ? size : min_node));
    if (node != nullptr)
        node->id = cmpbepp_draw(graph->node_id_counter);
    return node;
}

uint32_t cmpbep_graph_next_node_id(cmpbep_graph *graph, uint32_t *id)
{
    *id = cmpbepp_draw(graph->node_id_counter);
    return *id;
}

cmpbep_graph_edge *cmpbep_graph_add_edge(cmpbep_graph *graph, cmpbep_graph_node *source, cmpbep_graph_node *target,
                                         uint32_t kind)
{
    if (kind >= graph->n_edge_kinds)
        return nullptr;
    cmpbep_graph_edge *edge = cmpbepp_edge_new(graph, kind);
    if (edge == nullptr)
        return nullptr;
    // Both ends are stored before the pushes, which find their lists through them. An edge from a
    // node to itself works too, as it enters two different lists.
    edge->ends[0] = source;
    edge->ends[1] = target;
    cmpbepp_push(edge, 1);
    cmpbepp_push(edge, 0);
    return edge;
}

void cmpbep_graph_remove_edge(cmpbep_graph_edge *edge)
{
    cmpbepp_unlink(edge, 0);
    cmpbepp_unlink(edge, 1);
    cmpbepp_clear_copy(edge);
}

cmpbep_graph_edge *cmpbep_graph_edge_set_end(cmpbep_graph_edge *edge, uint32_t end, cmpbep_graph_node *node)
{
    // Changing the target (end 1) concerns incoming lists, direction 0. The unlink must come
    // before the new end is stored, or it would search the wrong node's list. The edge ends up at
    // the front of the new list, and its copy pairing is dropped.
    uint32_t direction = 1 - (end & 1);
    cmpbepp_unlink(edge, direction);
    cmpbepp_clear_copy(edge);
    edge->ends[end & 1] = node;
    cmpbepp_push(edge, direction);
    return edge;
}

void cmpbep_graph_swap_out_edges(cmpbep_graph_edge *first, cmpbep_graph_edge *second)
{
    cmpbep_graph_edge **head = cmpbepp_head(first->ends[0], first->kind, 1);
    // Unless the two edges are the first two of the list in this order, nothing changes. Otherwise
    // first, second, X becomes second, first, X.
    if (*head != first || first->next[1] != second || second == nullptr)
        return;
    first->next[1] = second->next[1];
    second->next[1] = first;
    *head = second;
}

void cmpbep_graph_move_edges(cmpbep_graph *graph, cmpbep_graph_node *old_node, cmpbep_graph_node *new_node,
                             uint32_t direction, uint32_t kind_mask)
{
    // Moving a list onto its own node would lose it.
    if (old_node == new_node)
        return;
    for (uint32_t k = 0; k < cmpbepp_mask_limit(graph); k++)
        if (kind_mask & (1u << k))
            cmpbepp_move_list(old_node, new_node, k, direction & 1);
}

void cmpbep_graph_move_out_edges(cmpbep_graph *graph, cmpbep_graph_node *old_node, cmpbep_graph_node *new_node,
                                 uint32_t kind)
{
    if (kind < CMPBEPP_MASK_KINDS)
        cmpbep_graph_move_edges(graph, old_node, new_node, 1, 1u << kind);
}

void cmpbep_graph_remove_node_edges(cmpbep_graph *graph, cmpbep_graph_node *node, uint32_t direction,
                                    uint32_t kind_mask)
{
    for (uint32_t k = 0; k < cmpbepp_mask_limit(graph); k++)
        if (kind_mask & (1u << k))
            cmpbepp_remove_list(node, k, direction & 1);
}

void cmpbep_graph_unlink_node(cmpbep_graph *graph, cmpbep_graph_node *node)
{
    // Runs over all kinds directly instead of through a mask, so kinds from 32 up are cleared as
    // well.
    for (uint32_t k = 0; k < graph->n_edge_kinds; k++) {
        cmpbepp_remove_list(node, k, 0);
        cmpbepp_remove_list(node, k, 1);
    }
    if (node->prev != nullptr)
        node->prev->next = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    // The node's own next link is still needed here, so both links are cleared only afterwards. A
    // node that was never linked in passes through these steps without effect on the list.
    if (graph->first_node == node)
        graph->first_node = node->next;
    node->prev = nullptr;
    node->next = nullptr;
}

bool cmpbep_graph_copy_edges(cmpbep_graph *graph, cmpbep_graph_node *from, cmpbep_graph_node *to, uint32_t kind,
                             uint32_t direction)
{
    // Kinds a mask cannot express are copied directly. A kind the graph does not have counts as
    // success with nothing to copy, on this path as on the masked one.
    if (kind >= CMPBEPP_MASK_KINDS)
        return kind >= graph->n_edge_kinds || cmpbepp_copy_list(graph, from, to, kind, direction & 1);
    return cmpbep_graph_copy_edges_masked(graph, from, to, 1u << kind, direction);
}

bool cmpbep_graph_copy_edges_masked(cmpbep_graph *graph, cmpbep_graph_node *from, cmpbep_graph_node *to,
                                    uint32_t kind_mask, uint32_t direction)
{
    // Kinds are copied in ascending order and the first failure ends the loop, so later kinds may
    // have no copies at all.
    for (uint32_t k = 0; k < cmpbepp_mask_limit(graph); k++)
        if ((kind_mask & (1u << k)) && !cmpbepp_copy_list(graph, from, to, k, direction & 1))
            return false;
    return true;
}
