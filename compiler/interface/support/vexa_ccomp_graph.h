#ifndef VEXA_CCOMP_GRAPH_H
#define VEXA_CCOMP_GRAPH_H

// The compiler's one directed-graph structure: call graphs, IR dependence
// graphs and control-flow graphs. Users put the node header at the start of
// their own node records and choose how many kinds of edges there are; every
// node keeps, per kind, an intrusive list of incoming and one of outgoing
// edges. Nodes and edges live in the graph's pool.
//
// Edge ends and directions share one numbering: end 0 is the source, end 1
// the target; direction 0 works on incoming lists (and walks from an edge to
// its source), direction 1 on outgoing lists (and walks to the target).

#include <stdint.h>

#include "compiler/interface/vexa_ccomp.h"

#define CMPBEP_GRAPH_MARK_SLOTS 3
// What cmpbep_graph_new_visit_mark gives when every slot is in use; not a
// mark.
#define CMPBEP_GRAPH_NO_MARK 0xffffffe0u

struct cmpbep_graph_edge;

// Per edge kind: heads[0] the incoming list, heads[1] the outgoing list.
struct cmpbep_graph_edge_lists {
    cmpbep_graph_edge *heads[2];
};

// The per-kind list heads follow the header; the user's fields follow them.
struct cmpbep_graph_node {
    uint32_t id;
    uint32_t marks[CMPBEP_GRAPH_MARK_SLOTS];
    cmpbep_graph_node *prev;
    cmpbep_graph_node *next;
};

struct cmpbep_graph_edge {
    uint32_t id;
    // ends[0] the source, ends[1] the target.
    cmpbep_graph_node *ends[2];
    // next[0] in the target's incoming list, next[1] in the source's
    // outgoing list.
    cmpbep_graph_edge *next[2];
    uint8_t kind;
    // The partner edge while edges are being duplicated, else NULL.
    cmpbep_graph_edge *copy;
};

struct cmpbep_graph {
    cmpbep_pool *pool;
    // Bit s is set while mark slot s is in use.
    uint16_t slot_flags;
    uint32_t mark_counters[CMPBEP_GRAPH_MARK_SLOTS];
    uint32_t own_node_id;
    uint32_t own_edge_id;
    // The graph's own counters or the creator's, so that graphs can share
    // one id space.
    uint32_t *node_id_counter;
    uint32_t *edge_id_counter;
    uint32_t node_size;
    uint32_t edge_size;
    // Users link their nodes in; the graph only unlinks.
    cmpbep_graph_node *first_node;
    uint32_t n_edge_kinds;
};

inline cmpbep_graph_edge_lists *cmpbep_graph_node_lists(cmpbep_graph_node *node)
{
    return reinterpret_cast<cmpbep_graph_edge_lists *>(node + 1);
}

// The head of a node's list of one kind and direction (the node must have
// that kind).
inline cmpbep_graph_edge *cmpbep_graph_first_edge(cmpbep_graph_node *node, uint32_t kind, uint32_t direction)
{
    return cmpbep_graph_node_lists(node)[kind].heads[direction];
}

// Visited under a mark: the node's word of the mark's slot is mark >> 5.
inline bool cmpbep_graph_node_is_marked(const cmpbep_graph_node *node, uint32_t mark)
{
    return node->marks[(mark & 31) >> 2] == mark >> 5;
}

inline void cmpbep_graph_node_set_mark(cmpbep_graph_node *node, uint32_t mark)
{
    node->marks[(mark & 31) >> 2] = mark >> 5;
}

// NULL counters select the graph's own. Sizes below what the header and the
// edge-list heads need are raised to it.
cmpbep_graph *cmpbep_graph_new(cmpbep_pool *pool, uint32_t *node_id_counter, uint32_t *edge_id_counter,
                               uint32_t node_size, uint32_t edge_size, uint32_t n_edge_kinds);
cmpbep_graph_node *cmpbep_graph_alloc_default_node(cmpbep_graph *graph);
cmpbep_graph_node *cmpbep_graph_alloc_node(cmpbep_graph *graph, uint32_t size);
uint32_t cmpbep_graph_next_node_id(cmpbep_graph *graph, uint32_t *id);

cmpbep_graph_edge *cmpbep_graph_add_edge(cmpbep_graph *graph, cmpbep_graph_node *source, cmpbep_graph_node *target,
                                         uint32_t kind);
// The edge memory stays in the pool.
void cmpbep_graph_remove_edge(cmpbep_graph_edge *edge);
cmpbep_graph_edge *cmpbep_graph_edge_set_end(cmpbep_graph_edge *edge, uint32_t end, cmpbep_graph_node *node);
// first heads its source's outgoing list and second follows it; afterwards
// second heads the list and first follows.
void cmpbep_graph_swap_out_edges(cmpbep_graph_edge *first, cmpbep_graph_edge *second);
void cmpbep_graph_move_edges(cmpbep_graph *graph, cmpbep_graph_node *old_node, cmpbep_graph_node *new_node,
                             uint32_t direction, uint32_t kind_mask);
void cmpbep_graph_move_out_edges(cmpbep_graph *graph, cmpbep_graph_node *old_node, cmpbep_graph_node *new_node,
                                 uint32_t kind);
void cmpbep_graph_remove_node_edges(cmpbep_graph *graph, cmpbep_graph_node *node, uint32_t direction,
                                    uint32_t kind_mask);
void cmpbep_graph_unlink_node(cmpbep_graph *graph, cmpbep_graph_node *node);
// 0 when an edge could not be allocated; the copies made so far stay.
bool cmpbep_graph_copy_edges(cmpbep_graph *graph, cmpbep_graph_node *from, cmpbep_graph_node *to, uint32_t kind,
                             uint32_t direction);
bool cmpbep_graph_copy_edges_masked(cmpbep_graph *graph, cmpbep_graph_node *from, cmpbep_graph_node *to,
                                    uint32_t kind_mask, uint32_t direction);

uint32_t cmpbep_graph_new_visit_mark(cmpbep_graph *graph);
void cmpbep_graph_release_visit_mark(cmpbep_graph *graph, uint32_t mark);
// *count holds the capacity of the wanted array on entry and the number of
// nodes found on return: capacity + 1 when they did not fit, the first
// capacity nodes being filled in.
cmpbep_graph_node **cmpbep_graph_postorder(cmpbep_pool *pool, cmpbep_graph *graph, uint32_t kind,
                                           cmpbep_graph_node *start, uint32_t direction, uint32_t mark,
                                           uint32_t *count);

#endif
