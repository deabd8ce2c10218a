// Dominators and post-dominators: the block-field analysis and the tree
// records, both on explicit stacks.

#include "compiler/lir/core/cfg/vexa_lir_dom.h"

namespace {

// One suspended block of the explicit depth-first walk in lir_cfg_number_postorder. It pairs the
// block with its place in the successor list, so the walk can descend into a successor and later
// resume where it stopped.
struct lirp_dfs_frame {
    lir_block *block;
    // Null once the successors are used up; the block is then numbered and its frame dropped.
    cmpbep_graph_edge *next;
};

// The cast holds only while the graph node header sits at the very start of lir_block.
lir_block *lirp_block(cmpbep_graph_node *node)
{
    return reinterpret_cast<lir_block *>(node);
}

lir_block *lirp_newest_block(const lir_cfg *cfg)
{
    return lirp_block(cfg->graph->first_node);
}

// Walks up two immediate-dominator chains to where they meet: the block
// fields for direction -1, else the tree-record half of that direction.
// NULL when a chain ends first, which only numbers from different walks can
// cause.
lir_block *lirp_common(lir_block *a, lir_block *b, int32_t direction)
{
    // Both chains must carry numbers from one walk, in which an immediate dominator has a higher
    // number than the block it dominates.
    auto number = [direction](const lir_block *x) {
        return direction < 0 ? x->po_number : x->dom_tree->half[direction].index;
    };
    auto up = [direction](const lir_block *x) { return direction < 0 ? x->idom : x->dom_tree->half[direction].idom; };
    while (a != b) {
        if (a == nullptr || b == nullptr)
            return nullptr;
        // The lower number is further from the start, so that side climbs. With an entry numbered
        // 3 that branches to A (1) and B (2), A climbs to 3, then B climbs to 3, and the two meet
        // at the entry.
        if (number(a) < number(b))
            a = up(a);
        else if (number(b) < number(a))
            b = up(b);
        else
            return nullptr;
    }
    return a;
}

// The neighbours a direction's dominance looks back along: predecessors for
// dominators, successors for post-dominators.
cmpbep_graph_edge *lirp_first_back(const lir_block *block, uint32_t direction)
{
    return block->cfg_edges.heads[direction == 0 ? 0 : 1];
}

// The index must match the one used for the list head: next[0] continues the edges into a block,
// next[1] the edges out of it.
cmpbep_graph_edge *lirp_next_back(const cmpbep_graph_edge *edge, uint32_t direction)
{
    return edge->next[direction == 0 ? 0 : 1];
}

lir_block *lirp_back_end(const cmpbep_graph_edge *edge, uint32_t direction)
{
    return lirp_block(edge->ends[direction == 0 ? 0 : 1]);
}

// True when the walk of that direction reached the block. Unreached neighbours must not take part
// in the intersection, since their index of -1 has no place in the ordering.
bool lirp_tree_indexed(const lir_block *block, uint32_t direction)
{
    return block->dom_tree != nullptr && block->dom_tree->half[direction].index >= 0;
}

// Fills one half of the tree records in four steps: post-order indices, immediate dominators by
// iteration to a fixed point, frontiers, then children. Post-dominance is the same computation
// started at the exit with the edges reversed. The blocks must already have their records, which
// are used here without a null test.
bool lirp_compute_tree_dir(cmpbep_pool *pool, lir_function *function, uint32_t d)
{
    lir_cfg *cfg = function->cfg;
    lir_block *start = d == 0 ? cfg->entry : cfg->exit;
    if (start == nullptr)
        return true;
    uint32_t mark = cmpbep_graph_new_visit_mark(cfg->graph);
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return false;
    uint32_t count = cfg->block_count;
    // The walk follows successors for dominators and predecessors for post-dominators, opposite to
    // the edges that lirp_first_back yields.
    cmpbep_graph_node **order =
        cmpbep_graph_postorder(pool, cfg->graph, 0, &start->header, d == 0 ? 1 : 0, mark, &count);
    // Released before the result is tested, so a failed walk gives its mark back too.
    cmpbep_graph_release_visit_mark(cfg->graph, mark);
    if (order == nullptr)
        return false;
    if (count > cfg->block_count)
        count = cfg->block_count;
    for (uint32_t i = 0; i < count; i++)
        lirp_block(order[i])->dom_tree->half[d].index = static_cast<int32_t>(i);
    // The self reference ends the chains and marks the start as processed, which lets its
    // neighbours be intersected in the first pass.
    start->dom_tree->half[d].idom = start;

    for (bool changed = true; changed;) {
        changed = false;
        // Descending post-order visits a block after the neighbour that discovered it, so a usable
        // candidate exists in the first pass. Later passes are needed only where cycles feed
        // changes back.
        for (uint32_t i = count; i-- > 0;) {
            lir_block *b = lirp_block(order[i]);
            if (b == start)
                continue;
            lir_block *candidate = nullptr;
            for (cmpbep_graph_edge *e = lirp_first_back(b, d); e != nullptr; e = lirp_next_back(e, d)) {
                lir_block *p = lirp_back_end(e, d);
                if (!lirp_tree_indexed(p, d))
                    continue;
                // A candidate that has no immediate dominator yet is provisional and gives way to
                // the next neighbour, because its chain cannot be climbed.
                if (candidate == nullptr || candidate->dom_tree->half[d].idom == nullptr)
                    candidate = p;
                else if (p->dom_tree->half[d].idom != nullptr)
                    candidate = lirp_common(p, candidate, static_cast<int32_t>(d));
            }
            lir_dom_tree_half &half = b->dom_tree->half[d];
            if (candidate != nullptr && candidate != half.idom) {
                half.idom = candidate;
                changed = true;
            }
        }
    }

    for (uint32_t i = 0; i < count; i++) {
        lir_block *b = lirp_block(order[i]);
        uint32_t joins = 0;
        for (cmpbep_graph_edge *e = lirp_first_back(b, d); e != nullptr; e = lirp_next_back(e, d))
            joins += lirp_tree_indexed(lirp_back_end(e, d), d);
        // With a single indexed neighbour, that neighbour is the immediate dominator and the climb
        // below would add nothing.
        if (joins < 2)
            continue;
        lir_block *idom = b->dom_tree->half[d].idom;
        for (cmpbep_graph_edge *e = lirp_first_back(b, d); e != nullptr; e = lirp_next_back(e, d)) {
            lir_block *runner = lirp_back_end(e, d);
            if (!lirp_tree_indexed(runner, d))
                continue;
            // Each block passed on the way up dominates a neighbour of b without strictly
            // dominating b, so b belongs to its frontier. In a diamond both arms get the join, and
            // the climb stops at the branching block.
            while (runner != nullptr && runner != idom) {
                if (!cmpbep_ptr_set_insert(&runner->dom_tree->half[d].frontier, b))
                    return false;
                lir_block *next = runner->dom_tree->half[d].idom;
                // The start is its own idom; stepping on from it would repeat for ever.
                if (next == runner)
                    break;
                runner = next;
            }
        }
    }

    for (lir_block *b = lirp_newest_block(cfg); b != nullptr; b = lir_block_older(b)) {
        lir_block *idom = b->dom_tree->half[d].idom;
        // The start is left out because it would otherwise become its own child, and a walk down
        // the tree would not end.
        if (b != start && idom != nullptr && !cmpbep_ptr_set_insert(&idom->dom_tree->half[d].children, b))
            return false;
    }
    return true;
}

} // namespace

// Walks the successors with a stack of frames and numbers a block when its last successor edge has
// been followed. For an entry with edges to A and then B, both leading to J, the numbers are J 0,
// A 1, B 2 and entry 3.
bool lir_cfg_number_postorder(lir_cfg *cfg, cmpbep_pool *pool)
{
    uint32_t count = cfg->block_count;
    for (lir_block *b = lirp_newest_block(cfg); b != nullptr; b = lir_block_older(b))
        b->po_number = -1;
    cfg->po_count = 0;
    // The extra slot keeps the request above zero bytes for a graph without blocks.
    cfg->po_blocks = static_cast<lir_block **>(cmpbep_pool_alloc(pool, (count + 1) * sizeof(lir_block *)));
    if (cfg->po_blocks == nullptr)
        return false;
    // This counts all blocks, not just those reached, which is why the users of po_blocks here
    // test a slot for null.
    cfg->po_count = count;
    if (cfg->entry == nullptr || count == 0)
        return true;
    // Every block is pushed once at most, so count frames always suffice.
    cmpbep_pool frames_pool;
    // The frames live in a pool of their own, so they are freed on return and do not stay in the
    // caller's pool.
    if (!cmpbep_pool_init(&frames_pool, 0, cmpbep_pool_get_allocator(pool)))
        return false;
    auto *frames = static_cast<lirp_dfs_frame *>(cmpbep_pool_alloc(&frames_pool, count * sizeof(lirp_dfs_frame)));
    if (frames == nullptr) {
        cmpbep_pool_destroy(&frames_pool);
        return false;
    }
    uint32_t depth = 0;
    uint32_t number = 0;
    // While on the stack a block reads 1: anything but -1 means visited.
    cfg->entry->po_number = 1;
    frames[depth++] = {cfg->entry, cfg->entry->cfg_edges.heads[1]};
    while (depth > 0) {
        lirp_dfs_frame &top = frames[depth - 1];
        if (top.next != nullptr) {
            lir_block *target = lirp_block(top.next->ends[1]);
            // Advance before pushing, so the walk continues with the following edge when this
            // frame is on top again.
            top.next = top.next->next[1];
            if (target->po_number == -1 && depth < count) {
                target->po_number = 1;
                frames[depth++] = {target, target->cfg_edges.heads[1]};
            }
            continue;
        }
        // The temporary 1 is replaced by the real number here, and po_blocks becomes the inverse
        // mapping of po_number.
        top.block->po_number = static_cast<int32_t>(number);
        cfg->po_blocks[number++] = top.block;
        depth--;
    }
    cmpbep_pool_destroy(&frames_pool);
    return true;
}

lir_block *lir_block_common_dominator(lir_block *a, lir_block *b)
{
    return lirp_common(a, b, -1);
}

// Computes idom and dom_frontier in the blocks from fresh post-order numbers. Code that changes
// edges has to clear dominators_valid, or the early return leaves the old results in place.
bool lir_function_compute_dominators(cmpbep_pool *pool, lir_function *function)
{
    if (function->dominators_valid)
        return true;
    lir_cfg *cfg = function->cfg;
    if (cfg == nullptr)
        return false;
    for (lir_block *b = lirp_newest_block(cfg); b != nullptr; b = lir_block_older(b)) {
        // The fixed point below reads a null idom as not processed yet, so values from an earlier
        // run must go first.
        b->idom = nullptr;
        b->po_number = 0;
        cmpbep_ptr_set_init(&b->dom_frontier, pool);
    }
    if (!lir_cfg_number_postorder(cfg, pool))
        return false;
    lir_block *entry = cfg->entry;
    if (entry != nullptr)
        entry->idom = entry;

    for (bool changed = entry != nullptr; changed;) {
        changed = false;
        // From the highest number down, a block comes after the predecessor that discovered it in
        // the walk.
        for (uint32_t i = cfg->po_count; i-- > 0;) {
            lir_block *b = cfg->po_blocks[i];
            if (b == nullptr || b == entry)
                continue;
            lir_block *candidate = nullptr;
            for (cmpbep_graph_edge *e = b->cfg_edges.heads[0]; e != nullptr; e = e->next[0]) {
                lir_block *p = lirp_block(e->ends[0]);
                // A predecessor the walk did not reach dominates nothing.
                if (p->po_number < 0)
                    continue;
                if (candidate == nullptr || candidate->idom == nullptr)
                    candidate = p;
                else if (p->idom != nullptr)
                    candidate = lir_block_common_dominator(p, candidate);
            }
            if (candidate != nullptr && candidate != b->idom) {
                b->idom = candidate;
                changed = true;
            }
        }
    }

    for (uint32_t i = 0; i < cfg->po_count; i++) {
        lir_block *b = cfg->po_blocks[i];
        if (b == nullptr)
            continue;
        uint32_t joins = 0;
        for (cmpbep_graph_edge *e = b->cfg_edges.heads[0]; e != nullptr; e = e->next[0])
            joins += lirp_block(e->ends[0])->po_number >= 0;
        // Only joins can lie in a frontier; a lone reached predecessor is itself the idom.
        if (joins < 2)
            continue;
        for (cmpbep_graph_edge *e = b->cfg_edges.heads[0]; e != nullptr; e = e->next[0]) {
            lir_block *runner = lirp_block(e->ends[0]);
            if (runner->po_number < 0)
                continue;
            while (runner != nullptr && runner != b->idom) {
                if (!cmpbep_ptr_set_insert(&runner->dom_frontier, b))
                    return false;
                if (runner->idom == runner)
                    break;
                runner = runner->idom;
            }
        }
    }
    // Set only after full success, so a call that failed part way is computed again next time.
    function->dominators_valid = 1;
    return true;
}

// Climbs the idom chain of b. A block dominates itself, and an unreachable b has an empty chain,
// so no other block dominates it.
bool lir_block_dominates(const lir_block *a, const lir_block *b)
{
    if (a == b)
        return true;
    const lir_block *entry = b->function->cfg->entry;
    if (b == entry)
        return false;
    for (const lir_block *x = b->idom; x != nullptr; x = x->idom) {
        // Compared before the entry test below, so that the entry is found as a dominator.
        if (x == a)
            return true;
        if (x == entry)
            return false;
    }
    return false;
}

cmpbep_ptr_set *lir_cfg_dom_children(cmpbep_pool *pool, const lir_cfg *cfg)
{
    auto *sets = static_cast<cmpbep_ptr_set *>(cmpbep_pool_alloc(pool, (cfg->po_count + 1) * sizeof(cmpbep_ptr_set)));
    if (sets == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < cfg->po_count; i++)
        cmpbep_ptr_set_init(&sets[i], pool);
    for (uint32_t i = 0; i < cfg->po_count; i++) {
        lir_block *b = cfg->po_blocks[i];
        // The entry is its own idom and would end up as its own child.
        if (b == nullptr || b->idom == nullptr || b == cfg->entry)
            continue;
        int32_t parent = b->idom->po_number;
        // The parent's number indexes the array of sets, so it must lie within the range allocated
        // above.
        if (parent < 0 || static_cast<uint32_t>(parent) >= cfg->po_count)
            continue;
        if (!cmpbep_ptr_set_insert(&sets[parent], b))
            return nullptr;
    }
    return sets;
}

// Gives every block in the graph a new record, then runs the dominator half and, on request, the
// post-dominator half. Without that request the second half keeps index -1.
bool lir_function_compute_dom_trees(cmpbep_pool *pool, lir_function *function, bool with_post_dominators)
{
    function->dom_tree_valid = 1;
    if (with_post_dominators)
        function->post_dom_tree_valid = 1;
    for (lir_block *b = lirp_newest_block(function->cfg); b != nullptr; b = lir_block_older(b)) {
        auto *record = static_cast<lir_dom_tree_record *>(cmpbep_pool_alloc(pool, sizeof(lir_dom_tree_record)));
        if (record == nullptr)
            return false;
        for (lir_dom_tree_half &half : record->half) {
            half.index = -1;
            cmpbep_ptr_set_init(&half.frontier, pool);
            cmpbep_ptr_set_init(&half.children, pool);
        }
        b->dom_tree = record;
    }
    return lirp_compute_tree_dir(pool, function, 0) &&
           (!with_post_dominators || lirp_compute_tree_dir(pool, function, 1));
}

// Clears the flags only. The records stay attached, and the accessors below go on returning their
// contents without looking at the flags.
void lir_function_invalidate_dom_trees(lir_function *function)
{
    function->dom_tree_valid = 0;
    function->post_dom_tree_valid = 0;
}

lir_block *lir_block_tree_idom(const lir_block *block)
{
    return block->dom_tree != nullptr ? block->dom_tree->half[0].idom : nullptr;
}

lir_block *lir_block_tree_ipdom(const lir_block *block)
{
    return block->dom_tree != nullptr ? block->dom_tree->half[1].idom : nullptr;
}

cmpbep_ptr_set *lir_block_tree_frontier(const lir_block *block)
{
    return block->dom_tree != nullptr ? &block->dom_tree->half[0].frontier : nullptr;
}

cmpbep_ptr_set *lir_block_tree_children(const lir_block *block)
{
    return block->dom_tree != nullptr ? &block->dom_tree->half[0].children : nullptr;
}

// The counterpart of lir_block_dominates on the tree records; it does not need the idom fields in
// the blocks.
bool lir_block_tree_dominates(const lir_block *a, const lir_block *b)
{
    if (a == b)
        return true;
    const lir_block *entry = b->function->cfg->entry;
    if (b == entry)
        return false;
    for (const lir_block *x = lir_block_tree_idom(b); x != nullptr; x = lir_block_tree_idom(x)) {
        if (x == a)
            return true;
        if (x == entry)
            return false;
    }
    return false;
}

// Needs records built with post-dominators. In a diamond the branching block and the join are
// equivalent, while the branching block and one arm are not: it dominates the arm, but its ipdom
// chain goes straight to the join.
bool lir_block_control_equivalent(const lir_block *a, const lir_block *b)
{
    if (a == b)
        return true;
    const lir_cfg *cfg = b->function->cfg;
    if (b == cfg->entry || !lir_block_tree_dominates(a, b))
        return false;
    // Only the exit itself post-dominates the exit, and b is a different block here.
    if (a == cfg->exit)
        return false;
    for (const lir_block *y = lir_block_tree_ipdom(a); y != nullptr; y = lir_block_tree_ipdom(y)) {
        if (y == b)
            return true;
        if (y == cfg->exit)
            return false;
    }
    return false;
}
