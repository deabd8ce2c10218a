#include "compiler/interface/support/vexa_ccomp_graph.h"

namespace {

// The largest counter whose mark stays clear of the no-mark value.
constexpr uint32_t CMPBEPP_MARK_COUNTER_MAX = 0x7fffffd;

uint32_t cmpbepp_mark(uint32_t counter, uint32_t slot)
{
    return (counter << 5) | (slot << 2);
}

// One node of the walk: the edge of its list to look at next.
struct cmpbepp_frame {
    cmpbepp_frame *parent;
    cmpbep_graph_node *node;
    cmpbep_graph_edge *edge;
};

cmpbep_graph_edge *cmpbepp_walk_first(const cmpbep_graph *graph, cmpbep_graph_node *node, uint32_t kind,
                                      uint32_t direction)
{
    return kind < graph->n_edge_kinds ? cmpbep_graph_first_edge(node, kind, direction) : nullptr;
}

// Popped frames are kept for reuse, so the frame pool grows with the depth
// of the walk rather than with the nodes it visits.
cmpbepp_frame *cmpbepp_frame_push(cmpbep_pool *frames, cmpbepp_frame **spare, cmpbepp_frame *parent,
                                  cmpbep_graph_node *node, cmpbep_graph_edge *edge)
{
    cmpbepp_frame *frame = *spare;
    if (frame != nullptr)
        *spare = frame->parent;
    else
        frame = static_cast<cmpbepp_frame *>(cmpbep_pool_alloc(frames, sizeof(cmpbepp_frame)));
    if (frame != nullptr)
        *frame = {parent, node, edge};
    return frame;
}

} // namespace

uint32_t cmpbep_graph_new_visit_mark(cmpbep_graph *graph)
{
    uint32_t s = 0;
    while (s < CMPBEP_GRAPH_MARK_SLOTS && (graph->slot_flags & (1u << s)))
        s++;
    if (s == CMPBEP_GRAPH_MARK_SLOTS)
        return CMPBEP_GRAPH_NO_MARK;
    if (++graph->mark_counters[s] > CMPBEPP_MARK_COUNTER_MAX) {
        // The counters would run into the no-mark value: restart every free
        // slot, forgetting what their marks recorded. Busy slots keep theirs.
        uint32_t restart = 0;
        for (uint32_t t = 0; t < CMPBEP_GRAPH_MARK_SLOTS; t++) {
            if (!(graph->slot_flags & (1u << t))) {
                graph->mark_counters[t] = 0;
                restart |= 1u << t;
            }
        }
        for (cmpbep_graph_node *n = graph->first_node; n != nullptr; n = n->next)
            for (uint32_t t = 0; t < CMPBEP_GRAPH_MARK_SLOTS; t++)
                if (restart & (1u << t))
                    n->marks[t] = 0;
        graph->mark_counters[s] = 1;
    }
    graph->slot_flags = static_cast<uint16_t>(graph->slot_flags | (1u << s));
    return cmpbepp_mark(graph->mark_counters[s], s);
}

void cmpbep_graph_release_visit_mark(cmpbep_graph *graph, uint32_t mark)
{
    // The no-mark value names no slot of its own.
    uint32_t s = (mark & 31) >> 2;
    if (mark == CMPBEP_GRAPH_NO_MARK || s >= CMPBEP_GRAPH_MARK_SLOTS)
        return;
    graph->slot_flags = static_cast<uint16_t>(graph->slot_flags & ~(1u << s));
}

cmpbep_graph_node **cmpbep_graph_postorder(cmpbep_pool *pool, cmpbep_graph *graph, uint32_t kind,
                                           cmpbep_graph_node *start, uint32_t direction, uint32_t mark, uint32_t *count)
{
    uint32_t capacity = *count;
    direction &= 1;
    cmpbep_graph_node **result =
        static_cast<cmpbep_graph_node **>(cmpbep_pool_alloc(pool, static_cast<size_t>(capacity) * sizeof(*result)));
    if (result == nullptr)
        return nullptr;
    // The start node is always found: no room for it is a result too small,
    // not a write behind the array.
    if (capacity == 0) {
        *count = 1;
        return result;
    }
    cmpbep_pool frames;
    if (!cmpbep_pool_init(&frames, 0, cmpbep_pool_get_allocator(pool)))
        return nullptr;
    cmpbepp_frame *spare = nullptr;
    cmpbep_graph_node_set_mark(start, mark);
    cmpbepp_frame *top =
        cmpbepp_frame_push(&frames, &spare, nullptr, start, cmpbepp_walk_first(graph, start, kind, direction));
    if (top == nullptr) {
        cmpbep_pool_destroy(&frames);
        return nullptr;
    }
    uint32_t found = 0;
    while (top != nullptr) {
        cmpbep_graph_edge *e = top->edge;
        if (e != nullptr) {
            cmpbep_graph_node *far = e->ends[direction];
            if (cmpbep_graph_node_is_marked(far, mark)) {
                top->edge = e->next[direction];
                continue;
            }
            cmpbep_graph_node_set_mark(far, mark);
            cmpbepp_frame *child =
                cmpbepp_frame_push(&frames, &spare, top, far, cmpbepp_walk_first(graph, far, kind, direction));
            if (child == nullptr) {
                cmpbep_pool_destroy(&frames);
                return nullptr;
            }
            top = child;
            continue;
        }
        result[found++] = top->node;
        if (found == capacity && top->node != start) {
            found = capacity + 1;
            break;
        }
        cmpbepp_frame *done = top;
        top = top->parent;
        done->parent = spare;
        spare = done;
        if (top != nullptr)
            top->edge = top->edge->next[direction];
    }
    *count = found;
    cmpbep_pool_destroy(&frames);
    return result;
}
