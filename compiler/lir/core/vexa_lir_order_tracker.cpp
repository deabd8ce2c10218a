// The memory-order tracker: ordering edges of a block's side effects from
// their conflicts, leaving out every edge another path already implies.

#include "compiler/lir/core/vexa_lir_order_tracker.h"

#include <string.h>

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_symbol.h"

namespace {

// Decides, node by node, which earlier side effects of a block a new one must stay behind, and
// records that as ordering edges in the function's node graph. Nodes have to be added in program
// order, since an addition searches only what was added before it. lir_order_tracker_add tests the
// node against the frontier, the walk then follows ordering edges backwards from there, and
// lir_order_conflicts answers for one pair at a time from opcodes, operands and address spaces,
// with the alias query as its last resort. The frontier, the two visit marks and the walk's stack
// are shared through the tracker.
bool lirp_is_texture_effect(const lir_node *n)
{
    return n->opcode == CMPBE_OP_TEX_162 || n->opcode == CMPBE_OP_TEX_163 || n->opcode == CMPBE_OP_TEX_165;
}

// A jump ranks with a call: apart from texture effects, whatever comes earlier must stay before
// it.
bool lirp_is_call_like(const lir_node *n)
{
    return n->opcode == CMPBE_OP_JUMP || n->opcode == CMPBE_OP_CALL;
}

bool lirp_is_barrier(const lir_node *n)
{
    return n->opcode == CMPBE_OP_BARRIER || n->opcode == CMPBE_OP_BARRIER_PATCH;
}

// The output writes 67 to 70.
bool lirp_is_output_write(const lir_node *n)
{
    return n->opcode >= CMPBE_OP_COLOR_WRITE && n->opcode <= CMPBE_OP_EFFECT_70;
}

// 27, 29, 66 and 70: the effects that only special accesses and global
// writes must stay behind.
bool lirp_is_stage_effect(const lir_node *n)
{
    return n->opcode == CMPBE_OP_EFFECT_27 || n->opcode == CMPBE_OP_EFFECT_29 || n->opcode == CMPBE_OP_ATEST ||
           n->opcode == CMPBE_OP_EFFECT_70;
}

bool lirp_is_tile_access(const lir_node *n)
{
    return lir_op_is_tile_read(n) || lir_op_is_tile_write(n);
}

bool lirp_is_handle_write(const lir_node *n)
{
    return n->opcode == CMPBE_OP_RESOURCE_WRITE_F || n->opcode == CMPBE_OP_RESOURCE_WRITE_S ||
           n->opcode == CMPBE_OP_RESOURCE_WRITE_U;
}

// Every memory write counts: one whose memory cannot be seen elsewhere is
// not told apart here, which only costs an edge.
bool lirp_is_global_write(const lir_node *n)
{
    return lir_op_is_memory_access(n) && lir_op_writes_memory(n);
}

// UINT32_MAX stands for a node without operands or with an operand 0 that is not a pointer.
// lir_barrier_conflicts rejects it as 32 or more before it would shift by it.
uint32_t lirp_operand0_space(const lir_node *n)
{
    if (lir_node_num_operands(n) == 0)
        return UINT32_MAX;
    lir_type type = lir_node_get_operand(n, 0)->type;
    if (lir_type_get_kind(type) != LIR_TYPE_KIND_POINTER)
        return UINT32_MAX;
    return lir_type_get_address_space(type);
}

// A null tail means a push at the front, which keeps the frontier newest first. With a tail the
// cell goes to the end, as for the candidates, and the first cell sets head and tail together.
bool lirp_push(cmpbep_pool *pool, lir_order_cell **head, lir_order_cell **tail, lir_node *node)
{
    auto *cell = static_cast<lir_order_cell *>(cmpbep_pool_alloc(pool, sizeof(lir_order_cell)));
    if (cell == nullptr)
        return false;
    cell->node = node;
    cell->next = nullptr;
    if (tail == nullptr) {
        cell->next = *head;
        *head = cell;
    } else {
        if (*tail != nullptr)
            (*tail)->next = cell;
        else
            *head = cell;
        *tail = cell;
    }
    return true;
}

// The function is taken from the block of after, so both nodes must belong to the same function.
bool lirp_add_edge(lir_node *before, lir_node *after)
{
    return lir_node_add_order_edge(after->block->function, before, after) != nullptr;
}

} // namespace

bool lir_order_tracker_memory_conflict(lir_order_tracker *tracker, lir_node *a, lir_node *b)
{
    // The ready flag is set only after a successful initialisation, so a failed one is tried again
    // at the next memory test.
    if (tracker->address_cache_ready == 0) {
        // Without a cache the answer is the safe one.
        if (!lir_mem_query_init(&tracker->address_cache, tracker->context, tracker->pool))
            return true;
        tracker->address_cache_ready = 1;
    }
    return lir_mem_may_alias(&tracker->address_cache, a, b);
}

void lir_address_decompose(lir_node *address, lir_node **base, lir_node **index, int64_t *offset)
{
    *base = address;
    *index = nullptr;
    *offset = 0;
    // Only an addition with a pointer on the left is split, and only one level of it: ADD(p,
    // ADD(i, 16)) gives base p, index i and offset 16, while ADD(ADD(p, 4), 8) keeps the inner
    // addition as base with offset 8.
    if (address == nullptr || address->opcode != CMPBE_OP_ADD || lir_node_num_operands(address) < 2)
        return;
    lir_node *left = lir_node_get_operand(address, 0);
    if (lir_type_get_kind(left->type) != LIR_TYPE_KIND_POINTER)
        return;
    lir_node *right = lir_node_get_operand(address, 1);
    *base = left;
    if (right->opcode == CMPBE_OP_CONSTANT) {
        *offset = lir_const_get_lane_int(right, 0);
        return;
    }
    // The inner constant is recognised only as the second operand; ADD(16, i) stays whole as the
    // index, with offset 0.
    if (right->opcode == CMPBE_OP_ADD && lir_node_num_operands(right) >= 2 &&
        lir_node_get_operand(right, 1)->opcode == CMPBE_OP_CONSTANT) {
        *index = lir_node_get_operand(right, 0);
        *offset = lir_const_get_lane_int(lir_node_get_operand(right, 1), 0);
        return;
    }
    *index = right;
}

bool lir_op_is_special_io(const lir_node *node)
{
    if (lir_op_is_tile_read(node) || lirp_is_stage_effect(node))
        return true;
    // A tile write needs a third operand, and that operand must be a sample-info node, to count as
    // special.
    if (lir_op_is_tile_write(node))
        return lir_node_num_operands(node) > 2 && lir_node_get_operand(node, 2)->opcode == CMPBE_OP_SAMPLE_INFO;
    if (!lir_op_is_removable_read(node) || lirp_operand0_space(node) != 2)
        return false;
    lir_node *base = nullptr;
    lir_node *index = nullptr;
    int64_t offset = 0;
    lir_address_decompose(lir_node_get_operand(node, 0), &base, &index, &offset);
    // Unsigned arithmetic wraps, so a negative offset still lands right: a symbol at 104 with
    // offset -4 gives 100.
    uint64_t location = static_cast<uint64_t>(offset);
    // A location that is not a constant is unknown: all ones.
    if (index != nullptr)
        location = ~uint64_t(0);
    else if (base->opcode == CMPBE_OP_SYMBOL_ADDRESS)
        location = base->payload.symbol == nullptr || base->payload.symbol->address == LIR_SYMBOL_UNPLACED
                       ? ~uint64_t(0)
                       : location + base->payload.symbol->address;
    // 99 lies between the two ranges and does not count: a symbol at 64 with offset 36 gives 100
    // and is special, with offset 35 it is not. An unknown location counts because it might be one
    // of these.
    return (location >= 96 && location <= 98) || (location >= 100 && location <= 103) || location == ~uint64_t(0);
}

// A node that fails this test gets no edges in either mode and never enters the frontier, so a new
// kind of effect in lir_order_conflicts has no result until it is accepted here too.
bool lir_order_tracker_is_ordered(const lir_node *node)
{
    return lir_op_is_memory_access(node) || lirp_is_call_like(node) || lirp_is_barrier(node) ||
           lir_op_is_special_io(node) || lirp_is_output_write(node) || lirp_is_texture_effect(node);
}

bool lir_barrier_conflicts(const lir_node *a, const lir_node *b)
{
    if (lirp_is_barrier(a) && lirp_is_barrier(b))
        return true;
    // The barrier may be either argument, but one of the two has to be a barrier, because its
    // payload is read below.
    const lir_node *barrier = lirp_is_barrier(a) ? a : b;
    const lir_node *other = barrier == a ? b : a;
    if (lirp_is_stage_effect(other) || lirp_is_output_write(other))
        return true;
    const uint32_t space = lirp_operand0_space(other);
    const uint32_t mask = barrier->payload.imm.value;
    // Bit n of the mask stands for address space n: mask 0x6 covers spaces 1 and 2, so an access
    // in space 3 passes freely. The range test must come first, as a shift by 32 or more is
    // undefined.
    if (space >= 32 || (mask & (1u << space)) == 0)
        return false;
    const uint32_t flags = barrier->payload.imm.flags;
    // Bit 0 of the flags holds back reads and bit 1 writes. With flags 2 a plain load in a covered
    // space is not ordered, a store is.
    return ((flags & 1u) != 0 && lir_op_reads_memory(other)) || ((flags & 2u) != 0 && lir_op_writes_memory(other));
}

bool lir_tile_access_conflicts(const lir_node *earlier, const lir_node *later)
{
    if (!lirp_is_tile_access(later) || !lirp_is_tile_access(earlier))
        return false;
    if (lir_op_is_tile_read(earlier) && lir_op_is_tile_read(later))
        return false;
    // Operand 0 is compared by node identity, not by value.
    if (lir_node_get_operand(earlier, 0) != lir_node_get_operand(later, 0))
        return false;
    // Without a second operand there is no sample to tell the accesses apart, so they conflict.
    // With one, constants 0 and 1 of the same type are kept apart, while a constant and a computed
    // sample conflict, since they may be equal at run time.
    if (lir_node_num_operands(earlier) < 2 || lir_node_num_operands(later) < 2)
        return true;
    const lir_node *se = lir_node_get_operand(earlier, 1);
    const lir_node *sl = lir_node_get_operand(later, 1);
    // Different constant samples never meet.
    if (se->opcode == CMPBE_OP_CONSTANT && sl->opcode == CMPBE_OP_CONSTANT)
        return se->type == sl->type && lir_const_get_lane_bits(se, 0) == lir_const_get_lane_bits(sl, 0);
    return true;
}

// The tests form a priority list, and each relies on those above it having returned. Moving one
// changes answers: opcode 70 is both an output write and a stage effect, and as the later node it
// meets the output rule before the stage rules.
bool lir_order_conflicts(lir_order_tracker *tracker, lir_node *earlier, lir_node *later)
{
    // This stands before the call test, so even a later call is not held behind a texture effect.
    if (lirp_is_texture_effect(earlier))
        return later->opcode == CMPBE_OP_EFFECT_29;
    if (lirp_is_call_like(later))
        return true;
    // Tested before the earlier node's call check, so a texture effect does not wait for an
    // earlier call either.
    if (lirp_is_texture_effect(later))
        return false;
    if (lirp_is_call_like(earlier))
        return true;
    if (lirp_is_barrier(earlier) || lirp_is_barrier(later))
        return lir_barrier_conflicts(earlier, later);
    // Outputs stay behind the other outputs, the stage effects and the tile
    // accesses, not behind plain memory.
    if (lirp_is_output_write(later))
        return lirp_is_stage_effect(earlier) || lirp_is_output_write(earlier) || lirp_is_tile_access(earlier);
    if (lirp_is_stage_effect(earlier))
        return lir_op_is_special_io(later) || lirp_is_global_write(later);
    if (lir_op_is_special_io(earlier) || lirp_is_global_write(earlier)) {
        if (lirp_is_stage_effect(later))
            return true;
        // An earlier special access that is not a memory access holds back nothing further, so it
        // skips the tile, handle and alias tests.
        if (!lir_op_is_memory_access(earlier))
            return false;
    }
    // What is left as earlier here, such as a plain read, does not hold back a stage effect.
    if (lirp_is_stage_effect(later))
        return false;
    // One tile access is enough to take this branch, but the test needs two, so a tile access and
    // plain memory that get this far do not conflict.
    if (lirp_is_tile_access(earlier) || lirp_is_tile_access(later))
        return lir_tile_access_conflicts(earlier, later);
    if ((lirp_is_handle_write(earlier) || lirp_is_handle_write(later)) && lir_mem_same_symbol_base(earlier, later))
        return true;
    if (lir_op_is_memory_access(earlier) && lir_op_is_memory_access(later))
        return lir_order_tracker_memory_conflict(tracker, earlier, later);
    return false;
}

void lir_order_tracker_init(lir_order_tracker *tracker, lir_context *context, cmpbep_pool *pool)
{
    // Clearing also drops the frontier, the alias cache and the walk's stack, so starting over for
    // a new block carries nothing across.
    memset(tracker, 0, sizeof(*tracker));
    tracker->pool = pool;
    tracker->context = context;
    tracker->mode = LIR_ORDER_TRACKER_CONFLICTS;
    tracker->seen = CMPBEP_GRAPH_NO_MARK;
    tracker->covered = CMPBEP_GRAPH_NO_MARK;
}

void lir_order_tracker_set_chain_mode(lir_order_tracker *tracker)
{
    // Chain mode looks only at last and not at the frontier, so the first ordered node added after
    // this call gets no edge.
    tracker->mode = LIR_ORDER_TRACKER_CHAIN;
    tracker->last = nullptr;
}

// The covered flag travels with each stack entry. It says that an ordering path already leads from
// that node to the one being added, so its predecessors are implied as well. The start node itself
// is not tested or marked here; the caller has done that.
bool lir_order_tracker_walk_predecessors(lir_order_tracker *tracker, lir_node *node, bool covered)
{
    // An explicit stack: ordering chains can be as long as the block.
    uint32_t depth = 0;
    auto push = [tracker, &depth](lir_node *n, bool c) {
        // Both arrays grow together, to 32, 64, 128 entries and so on. The tracker takes the new
        // pair only when both allocations succeeded, so their sizes always match its capacity.
        if (depth == tracker->stack_capacity) {
            uint32_t capacity = tracker->stack_capacity == 0 ? 32 : 2 * tracker->stack_capacity;
            auto **nodes = static_cast<lir_node **>(cmpbep_pool_alloc(tracker->pool, capacity * sizeof(lir_node *)));
            auto *flags = static_cast<uint8_t *>(cmpbep_pool_alloc(tracker->pool, capacity));
            if (nodes == nullptr || flags == nullptr)
                return false;
            if (depth > 0) {
                memcpy(nodes, tracker->stack, depth * sizeof(lir_node *));
                memcpy(flags, tracker->stack_covered, depth);
            }
            tracker->stack = nodes;
            tracker->stack_covered = flags;
            tracker->stack_capacity = capacity;
        }
        tracker->stack[depth] = n;
        tracker->stack_covered[depth] = c ? 1 : 0;
        depth++;
        return true;
    };
    if (!push(node, covered))
        return false;
    while (depth > 0) {
        depth--;
        lir_node *x = tracker->stack[depth];
        const bool x_covered = tracker->stack_covered[depth] != 0;
        for (lir_use *u = lir_node_first_order_pred(x); u != nullptr; u = lir_use_next_in(u)) {
            lir_node *r = lir_use_source(u);
            const bool was_seen = cmpbep_graph_node_is_marked(&r->header, tracker->seen);
            if (x_covered) {
                // Set even on a node already seen: it may be a candidate from an earlier walk,
                // which lir_order_tracker_add drops when it reads this mark at the end.
                cmpbep_graph_node_set_mark(&r->header, tracker->covered);
                if (!was_seen) {
                    cmpbep_graph_node_set_mark(&r->header, tracker->seen);
                    if (!push(r, true))
                        return false;
                }
                continue;
            }
            if (was_seen)
                continue;
            cmpbep_graph_node_set_mark(&r->header, tracker->seen);
            // A conflicting node becomes a candidate and its predecessors are walked as covered,
            // since ordering it orders them too. Behind a node that does not conflict the search
            // goes on uncovered.
            if (lir_order_conflicts(tracker, r, tracker->current)) {
                if (!lirp_push(tracker->pool, &tracker->candidates, &tracker->candidates_tail, r) || !push(r, true))
                    return false;
            } else if (!push(r, false)) {
                return false;
            }
        }
    }
    return true;
}

bool lir_order_tracker_add(lir_order_tracker *tracker, lir_node *node)
{
    lir_function *function = node->block->function;
    // Old ordering edges go first, even for a node that turns out not to be ordered. The walk
    // follows these edges, and leftovers would pass for paths that still hold.
    cmpbep_graph_remove_node_edges(function->node_graph, &node->header, 0, 1u << LIR_USE_ORDER);
    cmpbep_graph_remove_node_edges(function->node_graph, &node->header, 1, 1u << LIR_USE_ORDER);
    if (!lir_order_tracker_is_ordered(node))
        return true;
    if (tracker->mode == LIR_ORDER_TRACKER_CHAIN) {
        if (tracker->last != nullptr && !lirp_add_edge(tracker->last, node))
            return false;
        tracker->last = node;
        return true;
    }
    cmpbep_graph *graph = function->node_graph;
    // Fresh marks for each addition save unmarking nodes in between. If either cannot be had, the
    // loops below are skipped and only the one obtained is released.
    tracker->seen = cmpbep_graph_new_visit_mark(graph);
    tracker->covered = cmpbep_graph_new_visit_mark(graph);
    bool ok = tracker->seen != CMPBEP_GRAPH_NO_MARK && tracker->covered != CMPBEP_GRAPH_NO_MARK;
    tracker->current = node;
    tracker->candidates = nullptr;
    tracker->candidates_tail = nullptr;
    // Take B on the frontier with A ordered before it. A node that conflicts with both gets an
    // edge from B only, because the walk from B covers A, and B leaves the frontier. A node that
    // conflicts with A alone leaves B there, finds A as a candidate and gets its edge from A.
    for (lir_order_cell **link = &tracker->frontier; ok && *link != nullptr;) {
        lir_order_cell *cell = *link;
        lir_node *s = cell->node;
        cmpbep_graph_node_set_mark(&s->header, tracker->seen);
        if (lir_order_conflicts(tracker, s, node)) {
            // node covers s from now on.
            ok = lirp_add_edge(s, node) && lir_order_tracker_walk_predecessors(tracker, s, true);
            *link = cell->next;
        } else {
            ok = lir_order_tracker_walk_predecessors(tracker, s, false);
            link = &cell->next;
        }
    }
    // Settled only after every frontier walk, because a candidate found behind one frontier node
    // may be covered from another.
    for (lir_order_cell *c = tracker->candidates; ok && c != nullptr; c = c->next)
        if (!cmpbep_graph_node_is_marked(&c->node->header, tracker->covered))
            ok = lirp_add_edge(c->node, node);
    // After a failure the node stays off the frontier although some of its edges may already
    // exist, so the block's ordering is incomplete once this returns false.
    if (ok)
        ok = lirp_push(tracker->pool, &tracker->frontier, nullptr, node);
    tracker->candidates = nullptr;
    tracker->candidates_tail = nullptr;
    if (tracker->covered != CMPBEP_GRAPH_NO_MARK)
        cmpbep_graph_release_visit_mark(graph, tracker->covered);
    if (tracker->seen != CMPBEP_GRAPH_NO_MARK)
        cmpbep_graph_release_visit_mark(graph, tracker->seen);
    tracker->seen = CMPBEP_GRAPH_NO_MARK;
    tracker->covered = CMPBEP_GRAPH_NO_MARK;
    return ok;
}
