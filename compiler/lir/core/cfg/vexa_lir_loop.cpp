// The loop-nesting forest, the loop block collections, the single-exit
// search and the counted-loop matchers.

#include "compiler/lir/core/cfg/vexa_lir_loop.h"

#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_opcode.h"

namespace {

// Havlak's header types.
enum : uint8_t { LOOP_NONHEADER = 0, LOOP_SELF = 1, LOOP_REDUCIBLE = 2, LOOP_IRREDUCIBLE = 3 };

lir_block *edge_source(const cmpbep_graph_edge *e)
{
    return reinterpret_cast<lir_block *>(e->ends[0]);
}

lir_block *edge_target(const cmpbep_graph_edge *e)
{
    return reinterpret_cast<lir_block *>(e->ends[1]);
}

// Preorder numbers start at 1, which leaves 0 free to mean that the walk has not reached the
// block.
uint32_t number_of(const cutils_ptrdict *numbers, const lir_block *block)
{
    void *value = nullptr;
    if (!cutils_ptrdict_contains(numbers, reinterpret_cast<uintptr_t>(block)))
        return 0;
    cutils_ptrdict_get(numbers, reinterpret_cast<uintptr_t>(block), &value);
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
}

// Numbers are stored directly in the pointer slots, so the items must never be dereferenced;
// number_at reverses the conversion.
bool push_number(cmpbep_ptr_array *list, uint32_t n)
{
    return cmpbep_ptr_array_push(list, reinterpret_cast<void *>(static_cast<uintptr_t>(n))) != 0;
}

uint32_t number_at(const cmpbep_ptr_array *list, uint32_t i)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(list->items[i]));
}

// Sets up the kind, the header and two empty sets. The parent is linked by
// lir_function_compute_loops and the depth by lir_loop_assign_depths.
lir_loop *new_loop(cmpbep_pool *pool, uint32_t kind, lir_block *header)
{
    lir_loop *loop = static_cast<lir_loop *>(cmpbep_pool_alloc(pool, sizeof(lir_loop)));
    if (loop == nullptr)
        return nullptr;
    loop->kind = kind;
    loop->header = header;
    cmpbep_ptr_set_init(&loop->blocks, pool);
    cmpbep_ptr_set_init(&loop->children, pool);
    return loop;
}

// Stops at the first failed insertion, so the target may then hold part of the source.
bool insert_set(cmpbep_ptr_set *into, const cmpbep_ptr_set *from)
{
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, from);
    while (void *p = cmpbep_ptr_set_iter_next(&it))
        if (cmpbep_ptr_set_insert(into, p) == 0)
            return false;
    return true;
}

// Depth first over the children; with_headers inserts each loop's header in
// front of its members.
bool collect(const lir_loop *loop, cmpbep_ptr_set *set, bool with_headers)
{
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &loop->children);
    while (void *child = cmpbep_ptr_set_iter_next(&it))
        if (!collect(static_cast<const lir_loop *>(child), set, with_headers))
            return false;
    if (with_headers && cmpbep_ptr_set_insert(set, loop->header) == 0)
        return false;
    return insert_set(set, &loop->blocks);
}

// Looks at the loop's own set only. In the forest built below, that set holds the headers of
// directly nested loops, but not the blocks further inside them.
bool in_loop_blocks(const lir_loop *loop, const lir_block *block)
{
    return block == loop->header || cmpbep_ptr_set_contains(&loop->blocks, block) != 0;
}

lir_block *incoming_source(const lir_use *use)
{
    return edge_source(&use->cfg_edge->header);
}

// Reads lane 0 alone, so the other lanes of a vector constant have no influence. The output is
// left as it was when the node is not a constant.
bool const_lane0(const lir_node *node, int64_t *value)
{
    if (node == nullptr || node->opcode != CMPBE_OP_CONSTANT)
        return false;
    *value = lir_const_get_lane_int(node, 0);
    return true;
}

// The first successor edge with the given taken value.
const lir_cfg_edge *taken_edge(const lir_block *block, uint32_t taken)
{
    for (const cmpbep_graph_edge *e = block->cfg_edges.heads[1]; e != nullptr; e = e->next[1])
        if (reinterpret_cast<const lir_cfg_edge *>(e)->taken == taken)
            return reinterpret_cast<const lir_cfg_edge *>(e);
    return nullptr;
}

// compare(phi + S, B) with phi a phi of header starting at the constant I
// from the header's immediate dominator and updated by an addition over
// the edge from exiting.
bool match_compare_of_step(const lir_block *header, const lir_block *exiting, const lir_node *cmp, lir_node **phi,
                           int64_t *start, int64_t *step, int64_t *bound)
{
    if (cmp == nullptr || cmp->opcode != CMPBE_OP_ICMP || lir_node_num_operands(cmp) != 2)
        return false;
    // The operand order is fixed: the sum on the left of the compare, the phi on the left of the
    // sum, and the constants on the right.
    const lir_node *add = lir_node_get_operand(cmp, 0);
    if (add == nullptr || add->opcode != CMPBE_OP_ADD || lir_node_num_operands(add) != 2)
        return false;
    if (!const_lane0(lir_node_get_operand(cmp, 1), bound) || !const_lane0(lir_node_get_operand(add, 1), step))
        return false;
    lir_node *p = lir_node_get_operand(add, 0);
    if (p == nullptr || p->opcode != CMPBE_OP_PHI || p->block != header)
        return false;
    bool have_start = false;
    bool have_update = false;
    for (const lir_use *u = lir_node_first_operand_edge(p); u != nullptr; u = lir_use_next_in(u)) {
        // Only operands tied to an incoming control-flow edge say where a value comes from.
        if (u->incoming == 0 || u->cfg_edge == nullptr)
            continue;
        const lir_block *from = incoming_source(u);
        const lir_node *v = lir_use_source(u);
        // This relies on current immediate dominators in the blocks. A start value that arrives
        // from another block is not recognised.
        if (from == header->idom && const_lane0(v, start))
            have_start = true;
        else if (from == exiting && v->opcode == CMPBE_OP_ADD)
            have_update = true;
    }
    // The caller's phi is written only once both the start and the update have been seen, but the
    // numeric outputs may already have changed.
    if (!have_start || !have_update)
        return false;
    *phi = p;
    return true;
}

} // namespace

// Finds the representative of a set, then points the nodes on the path straight at it. With
// parents 5 to 3, 3 to 2 and 2 to itself, a lookup of 5 returns 2 and leaves 5 pointing at 2, so
// later lookups are short.
uint32_t lir_loop_uf_find(uint32_t *parents, uint32_t i)
{
    uint32_t root = i;
    while (parents[root] != root)
        root = parents[root];
    while (parents[i] != root) {
        uint32_t next = parents[i];
        parents[i] = root;
        i = next;
    }
    return root;
}

// Builds the forest in stages: preorder numbers, a split of predecessors into back and non-back
// edges, loop discovery from the innermost header outwards, and finally the records. Loop records
// come from record_pool and the work arrays from scratch_pool. Dominators that are not yet valid
// are computed in scratch_pool as well, so po_blocks shares the lifetime of that pool. Null means
// failure; a function without loops still gets a root.
lir_loop *lir_function_compute_loops(cmpbep_pool *record_pool, cmpbep_pool *scratch_pool, lir_function *function)
{
    if (!lir_function_compute_dominators(scratch_pool, function))
        return nullptr;
    lir_cfg *cfg = function->cfg;
    uint32_t n = cfg->block_count;
    // Slot 0 stays unused because the numbering starts at 1.
    size_t slots = static_cast<size_t>(n) + 1;
    lir_block **blocks = static_cast<lir_block **>(cmpbep_pool_alloc(scratch_pool, slots * sizeof(lir_block *)));
    uint32_t *last = static_cast<uint32_t *>(cmpbep_pool_alloc(scratch_pool, slots * sizeof(uint32_t)));
    uint32_t *header = static_cast<uint32_t *>(cmpbep_pool_alloc(scratch_pool, slots * sizeof(uint32_t)));
    uint8_t *type = static_cast<uint8_t *>(cmpbep_pool_alloc(scratch_pool, slots));
    uint32_t *uf = static_cast<uint32_t *>(cmpbep_pool_alloc(scratch_pool, slots * sizeof(uint32_t)));
    uint32_t *in_p = static_cast<uint32_t *>(cmpbep_pool_alloc(scratch_pool, slots * sizeof(uint32_t)));
    cmpbep_ptr_array *back =
        static_cast<cmpbep_ptr_array *>(cmpbep_pool_alloc(scratch_pool, slots * sizeof(cmpbep_ptr_array)));
    cmpbep_ptr_array *nonback =
        static_cast<cmpbep_ptr_array *>(cmpbep_pool_alloc(scratch_pool, slots * sizeof(cmpbep_ptr_array)));
    lir_loop **records = static_cast<lir_loop **>(cmpbep_pool_alloc(scratch_pool, slots * sizeof(lir_loop *)));
    cutils_ptrdict *numbers = cmpbep_ptrdict_new(scratch_pool);
    // The walk's stack: a block and the next successor edge to follow.
    lir_block **stack_block = static_cast<lir_block **>(cmpbep_pool_alloc(scratch_pool, slots * sizeof(lir_block *)));
    cmpbep_graph_edge **stack_edge =
        static_cast<cmpbep_graph_edge **>(cmpbep_pool_alloc(scratch_pool, slots * sizeof(cmpbep_graph_edge *)));
    if (blocks == nullptr || last == nullptr || header == nullptr || type == nullptr || uf == nullptr ||
        in_p == nullptr || back == nullptr || nonback == nullptr || records == nullptr || numbers == nullptr ||
        stack_block == nullptr || stack_edge == nullptr)
        return nullptr;

    // Preorder numbers from 1, and the last descendant of each.
    uint32_t count = 0;
    uint32_t depth = 0;
    if (cfg->entry != nullptr) {
        blocks[++count] = cfg->entry;
        cutils_ptrdict_insert(numbers, reinterpret_cast<uintptr_t>(cfg->entry),
                              reinterpret_cast<void *>(static_cast<uintptr_t>(count)));
        // Reading the number back shows whether the insertion worked. A lost entry would make the
        // block look unvisited.
        if (number_of(numbers, cfg->entry) != count)
            return nullptr;
        stack_block[0] = cfg->entry;
        stack_edge[0] = cfg->entry->cfg_edges.heads[1];
        depth = 1;
    }
    while (depth > 0) {
        cmpbep_graph_edge *e = stack_edge[depth - 1];
        if (e == nullptr) {
            // When a block is finished, count is the highest number given out below it. Its
            // descendants are therefore exactly the numbers from its own up to last.
            last[number_of(numbers, stack_block[depth - 1])] = count;
            depth--;
            continue;
        }
        // The edge is advanced before the descent so that the walk resumes with the next one.
        stack_edge[depth - 1] = e->next[1];
        lir_block *s = edge_target(e);
        if (s == nullptr || number_of(numbers, s) != 0)
            continue;
        blocks[++count] = s;
        cutils_ptrdict_insert(numbers, reinterpret_cast<uintptr_t>(s),
                              reinterpret_cast<void *>(static_cast<uintptr_t>(count)));
        if (number_of(numbers, s) != count)
            return nullptr;
        stack_block[depth] = s;
        stack_edge[depth] = s->cfg_edges.heads[1];
        depth++;
    }

    for (uint32_t w = 1; w <= count; w++) {
        uf[w] = w;
        type[w] = LOOP_NONHEADER;
        // Number 1 is the entry, so a block that no loop claims falls to the root.
        header[w] = 1;
        in_p[w] = 0;
        if (cmpbep_ptr_array_init(&back[w], scratch_pool, 2) == 0 ||
            cmpbep_ptr_array_init(&nonback[w], scratch_pool, 2) == 0)
            return nullptr;
        for (const cmpbep_graph_edge *e = blocks[w]->cfg_edges.heads[0]; e != nullptr; e = e->next[0]) {
            uint32_t v = number_of(numbers, edge_source(e));
            if (v == 0)
                continue; // unreachable predecessor
            // An edge is a back edge when its source is w or a descendant of w. If w is 3 and
            // last[3] is 6, a source of 5 is back and a source of 2 or 7 is not.
            bool is_back = w <= v && v <= last[w];
            if (!push_number(is_back ? &back[w] : &nonback[w], v))
                return nullptr;
        }
    }

    cmpbep_ptr_array p;
    cmpbep_ptr_array work;
    if (cmpbep_ptr_array_init(&p, scratch_pool, 4) == 0 || cmpbep_ptr_array_init(&work, scratch_pool, 4) == 0)
        return nullptr;
    // Going down through the numbers handles inner headers before outer ones. For the path 1, 2,
    // 3, 4 with edges from 4 to 3 and from 4 to 2, step 3 merges 4 into 3. Step 2 then finds 3 as
    // the representative of 4, so 4 belongs to loop 3, and 3 belongs to loop 2.
    for (uint32_t w = count; w >= 1; w--) {
        cmpbep_ptr_array_clear(&p);
        cmpbep_ptr_array_clear(&work);
        for (uint32_t i = 0; i < back[w].count; i++) {
            uint32_t v = number_at(&back[w], i);
            // A self edge alone makes a loop without further members, so nothing is queued for it.
            if (v == w) {
                type[w] = LOOP_SELF;
                continue;
            }
            // The representative stands for a whole inner loop that has already been collapsed, so
            // the search does not enter its blocks again.
            uint32_t r = lir_loop_uf_find(uf, v);
            // The stamp is the current header number, so the marks need no clearing between
            // headers and a representative is queued once per header.
            if (in_p[r] != w) {
                in_p[r] = w;
                if (!push_number(&p, r) || !push_number(&work, r))
                    return nullptr;
            }
        }
        // This replaces the self-loop type when there are other members, and the search below may
        // still change it to irreducible.
        if (p.count != 0)
            type[w] = LOOP_REDUCIBLE;
        while (work.count != 0) {
            uint32_t x = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cmpbep_ptr_array_pop(&work)));
            // The list may grow while it is read when x is w itself.
            for (uint32_t i = 0; i < nonback[x].count; i++) {
                uint32_t y = lir_loop_uf_find(uf, number_at(&nonback[x], i));
                // The source lies outside the subtree of w, so the loop can be entered without
                // passing through w. Adding the edge to w's own list lets the enclosing headers
                // take this entry into account.
                if (y < w || y > last[w]) {
                    type[w] = LOOP_IRREDUCIBLE;
                    if (!push_number(&nonback[w], y))
                        return nullptr;
                } else if (y != w && in_p[y] != w) {
                    in_p[y] = w;
                    if (!push_number(&p, y) || !push_number(&work, y))
                        return nullptr;
                }
            }
        }
        for (uint32_t i = 0; i < p.count; i++) {
            uint32_t x = number_at(&p, i);
            // The direct members are collapsed into w only after the search has finished; until
            // then they have to remain separate representatives.
            header[x] = w;
            uf[lir_loop_uf_find(uf, x)] = lir_loop_uf_find(uf, w);
        }
    }

    lir_loop *root = new_loop(record_pool, LIR_LOOP_KIND_ROOT, cfg->entry);
    if (root == nullptr)
        return nullptr;
    // The entry gets no record of its own. The root has it as header, and blocks whose header is 1
    // become members of the root, even when edges lead back to the entry.
    records[1] = nullptr;
    for (uint32_t l = 2; l <= count; l++) {
        records[l] = nullptr;
        if (type[l] == LOOP_NONHEADER)
            continue;
        // A self loop is recorded as reducible.
        uint32_t kind = type[l] == LOOP_IRREDUCIBLE ? LIR_LOOP_KIND_IRREDUCIBLE : LIR_LOOP_KIND_REDUCIBLE;
        records[l] = new_loop(record_pool, kind, blocks[l]);
        if (records[l] == nullptr)
            return nullptr;
    }
    // This goes over the graph's node list and not the numbered blocks, so unreachable blocks end
    // with a null loop and not a stale one.
    for (const cmpbep_graph_node *g = cfg->graph->first_node; g != nullptr; g = g->next)
        reinterpret_cast<lir_block *>(const_cast<cmpbep_graph_node *>(g))->loop = nullptr;
    // Starts at 2 because the entry is the root's header and not one of its members.
    for (uint32_t m = 2; m <= count; m++) {
        lir_loop *outer = header[m] == 1 || records[header[m]] == nullptr ? root : records[header[m]];
        blocks[m]->loop = outer;
        if (cmpbep_ptr_set_insert(&outer->blocks, blocks[m]) == 0)
            return nullptr;
        // A header block is a member of the enclosing loop, while its record becomes a child
        // there. Collections that include members therefore meet nested headers through the
        // parent's set.
        if (records[m] != nullptr) {
            records[m]->parent = outer;
            if (cmpbep_ptr_set_insert(&outer->children, records[m]) == 0)
                return nullptr;
        }
    }
    // The loop above left header blocks pointing at the enclosing loop; this pass points them at
    // their own.
    lir_loop_assign_depths(root, 0);
    function->loops = root;
    return root;
}

void lir_loop_assign_depths(lir_loop *loop, uint32_t depth)
{
    // The nest is as deep as the source's loops; recursion follows it.
    loop->depth = depth;
    // The order matters: a parent's set contains the headers of its children, so the parent writes
    // first and the recursion then overwrites those headers with the inner loop.
    if (loop->header != nullptr)
        loop->header->loop = loop;
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &loop->blocks);
    while (void *b = cmpbep_ptr_set_iter_next(&it))
        static_cast<lir_block *>(b)->loop = loop;
    cmpbep_ptr_set_iter_init(&it, &loop->children);
    while (void *child = cmpbep_ptr_set_iter_next(&it))
        lir_loop_assign_depths(static_cast<lir_loop *>(child), depth + 1);
}

// The root covers code outside loops and so does not count; unreachable blocks have no loop at
// all.
bool lir_block_in_loop(const lir_block *block)
{
    return block->loop != nullptr && block->loop->kind != LIR_LOOP_KIND_ROOT;
}

// Gathers the members of the whole nest, inner loops first. The header of the loop passed in is
// not added by this function, but nested headers are, since they are members of their parents.
bool lir_loop_collect_body_blocks(const lir_loop *loop, cmpbep_ptr_set *set)
{
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &loop->children);
    while (void *child = cmpbep_ptr_set_iter_next(&it))
        if (!lir_loop_collect_body_blocks(static_cast<const lir_loop *>(child), set))
            return false;
    return insert_set(set, &loop->blocks);
}

// Unlike lir_loop_collect_body_blocks, this includes the header of the loop passed in.
bool lir_loop_collect_blocks(cmpbep_ptr_set *set, const lir_loop *loop)
{
    return collect(loop, set, true);
}

// Adds the loops without children. An irreducible innermost loop is passed over, and a root
// without children adds nothing.
bool lir_loop_collect_leaf_loops(const lir_loop *loop, cmpbep_ptr_set *set)
{
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &loop->children);
    while (void *child = cmpbep_ptr_set_iter_next(&it))
        if (!lir_loop_collect_leaf_loops(static_cast<const lir_loop *>(child), set))
            return false;
    if (cmpbep_ptr_set_count(&loop->children) == 0 && loop->kind == LIR_LOOP_KIND_REDUCIBLE)
        return cmpbep_ptr_set_insert(set, loop) != 0;
    return true;
}

// Counts the edges that leave the loop, not the distinct targets, so two edges to the same outside
// block already make it fail. The outputs are written only on success.
bool lir_loop_find_single_exit(const lir_loop *loop, lir_block **exiting, lir_block **target)
{
    lir_block *found_from = nullptr;
    lir_block *found_to = nullptr;
    uint32_t exits = 0;
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &loop->blocks);
    // The header is not in the member set, so it is taken first and the iterator supplies the
    // rest.
    for (lir_block *b = loop->header; b != nullptr; b = static_cast<lir_block *>(cmpbep_ptr_set_iter_next(&it))) {
        // A block without a condition has one successor, and a member's
        // reaches the loop again.
        const lir_node *cond = lir_block_get_terminator_value(b);
        if (cond == nullptr)
            continue;
        int64_t lane0 = 0;
        bool constant = const_lane0(cond, &lane0);
        for (const cmpbep_graph_edge *e = b->cfg_edges.heads[1]; e != nullptr; e = e->next[1]) {
            lir_block *to = edge_target(e);
            if (to == nullptr || in_loop_blocks(loop, to))
                continue;
            uint32_t taken = reinterpret_cast<const lir_cfg_edge *>(e)->taken;
            // An edge that a constant condition never takes is no exit. With a constant of all
            // ones, the edge with taken 0 is skipped, which covers the artificial exit edges that
            // the latch legalisation adds.
            if (constant && ((taken == 0 && lane0 != 0) || (taken == 1 && lane0 == 0)))
                continue;
            if (++exits > 1)
                return false;
            found_from = b;
            found_to = to;
        }
    }
    // A loop with no exit fails here in the same way as one with several.
    if (exits != 1)
        return false;
    *exiting = found_from;
    *target = found_to;
    return true;
}

// Recognises a loop whose exiting block compares the stepped counter with a constant, and reports
// the range in ascending order. Start 0, step 1, bound 10 and code 5 give low 0, high 10 and
// strict 1. Start 10, step -1, bound 0 and code 3 give the same three values.
bool lir_loop_match_counted(const lir_loop *loop, const lir_block *exiting, lir_node **phi, int32_t *low, int32_t *high,
                            uint32_t *strict)
{
    const lir_block *header = loop->header;
    const lir_node *cmp = lir_block_get_terminator_value(exiting);
    const lir_cfg_edge *t = taken_edge(exiting, 1);
    lir_node *p = nullptr;
    int64_t start = 0;
    int64_t step = 0;
    int64_t bound = 0;
    if (!match_compare_of_step(header, exiting, cmp, &p, &start, &step, &bound))
        return false;
    // The test is an exit only when one of its edges leaves the loop.
    bool leaves = false;
    for (const cmpbep_graph_edge *e = exiting->cfg_edges.heads[1]; e != nullptr; e = e->next[1])
        if (!in_loop_blocks(loop, edge_target(e)))
            leaves = true;
    if (!leaves)
        return false;
    // The compare's immediate selects the predicate; the switch below shows the relation behind
    // the codes 2 to 9.
    uint32_t code = cmp->payload.imm.value;
    uint32_t is_strict = 0;
    if (t != nullptr && edge_target(&t->header) == header) {
        // Continues while the condition holds: it must hold on the first
        // iteration.
        int64_t first = static_cast<int32_t>(static_cast<uint32_t>(start + step));
        // The first tested value is start plus step, wrapped to 32 bits. Codes 6 to 9 need
        // unsigned copies: -1 lies below 0 in the signed cases but is the largest value here.
        uint32_t ufirst = static_cast<uint32_t>(first);
        uint32_t ubound = static_cast<uint32_t>(bound);
        bool holds;
        switch (code) {
        case 2:
            holds = first >= bound;
            break;
        case 3:
            holds = first > bound;
            break;
        case 4:
            holds = first <= bound;
            break;
        case 5:
            holds = first < bound;
            break;
        case 6:
            holds = ufirst >= ubound;
            break;
        case 7:
            holds = ufirst > ubound;
            break;
        case 8:
            holds = ufirst <= ubound;
            break;
        case 9:
            holds = ufirst < ubound;
            break;
        default:
            return false;
        }
        if (!holds)
            return false;
        // The test must bound the direction the counter moves in: counting
        // up, i + 1 >= 1 holds until i wraps, and is no count.
        const bool upward = code == 4 || code == 5 || code == 8 || code == 9;
        // A step of zero passes this test when the predicate is not upward, and is then rejected
        // by the step check further down.
        if (step > 0 ? !upward : upward)
            return false;
        is_strict = (code == 3 || code == 5 || code == 7 || code == 9) ? 1 : 0;
    } else {
        // Here the taken edge does not lead back to the header, and only code 0 is accepted.
        if (code != 0)
            return false;
        is_strict = 1;
    }
    int64_t lo = start;
    int64_t hi = bound;
    // For a counter that runs down, the ends are swapped and the step is negated, so a single
    // range check serves both directions.
    if (step < 0) {
        lo = bound;
        hi = start;
        step = -step;
    }
    // Only unit steps within 0 to 127 are accepted. Equal ends pass, so the range may have zero
    // width.
    if (lo < 0 || hi > 127 || step != 1 || lo > hi)
        return false;
    *phi = p;
    *low = static_cast<int32_t>(lo);
    *high = static_cast<int32_t>(hi);
    *strict = is_strict;
    return true;
}

// Handles loops that test in the header and leave when the phi has reached a constant bound.
// Unlike lir_loop_match_counted, the compare is on the phi itself, so the test also sees the start
// value.
bool lir_loop_header_trip_count(const lir_loop *loop, lir_node **phi, int32_t *count)
{
    const lir_block *header = loop->header;
    const lir_node *cmp = lir_block_get_terminator_value(header);
    if (cmp == nullptr || cmp->opcode != CMPBE_OP_ICMP || lir_node_num_operands(cmp) != 2)
        return false;
    // Both codes mean at least: 2 compares signed and 6 unsigned, as in the switch of
    // lir_loop_match_counted.
    if (cmp->payload.imm.value != 2 && cmp->payload.imm.value != 6)
        return false;
    const lir_cfg_edge *t = taken_edge(header, 1);
    // When no edge is marked as taken, the second successor is used in its place.
    if (t == nullptr) {
        const cmpbep_graph_edge *first = header->cfg_edges.heads[1];
        t = first != nullptr ? reinterpret_cast<const lir_cfg_edge *>(first->next[1]) : nullptr;
    }
    // The true side has to leave the loop; a header that continues on true is not matched.
    if (t == nullptr || edge_target(&t->header) == nullptr || in_loop_blocks(loop, edge_target(&t->header)))
        return false;
    lir_node *p = lir_node_get_operand(cmp, 0);
    int64_t bound = 0;
    if (p == nullptr || p->opcode != CMPBE_OP_PHI || p->block != header ||
        !const_lane0(lir_node_get_operand(cmp, 1), &bound))
        return false;
    const lir_node *start_value = nullptr;
    const lir_node *step_value = nullptr;
    for (const lir_use *u = lir_node_first_operand_edge(p); u != nullptr; u = lir_use_next_in(u)) {
        if (u->incoming == 0 || u->cfg_edge == nullptr)
            continue;
        // A value that arrives from a member block is the update, and one from elsewhere is the
        // start. If several edges fall into one class, the last one visited wins.
        if (cmpbep_ptr_set_contains(&loop->blocks, incoming_source(u)) != 0)
            step_value = lir_use_source(u);
        else
            start_value = lir_use_source(u);
    }
    int64_t start = 0;
    int64_t step = 0;
    // The update must be the phi plus a constant, with the phi as the left operand, or the step
    // would not be the same in each iteration.
    if (!const_lane0(start_value, &start) || step_value == nullptr || step_value->opcode != CMPBE_OP_ADD ||
        lir_node_num_operands(step_value) != 2 || lir_node_get_operand(step_value, 0) != p ||
        !const_lane0(lir_node_get_operand(step_value, 1), &step))
        return false;
    // The count is how often the test runs: once more than the body. In the
    // compare's 32-bit domain, a start at or past the bound leaves at once;
    // otherwise a counter that does not move up, or that wraps before it
    // reaches the bound, gives no count.
    const bool is_signed = cmp->payload.imm.value == 2;
    // The same bits can give different limits. A bound of -1 stays -1 for the signed compare but
    // becomes 4294967295 for the unsigned one.
    const int64_t first = is_signed ? int64_t(int32_t(uint32_t(start))) : int64_t(uint32_t(start));
    const int64_t last = is_signed ? int64_t(int32_t(uint32_t(bound))) : int64_t(uint32_t(bound));
    const int64_t top = is_signed ? int64_t(INT32_MAX) : int64_t(UINT32_MAX);
    // The step is read as signed in both cases, so a decrement in an unsigned loop shows as
    // negative and is rejected below.
    const int64_t by = int64_t(int32_t(uint32_t(step)));
    // If the start is already at or past the bound, the test runs once and the body not at all.
    int64_t runs = 1;
    if (first < last) {
        if (by <= 0)
            return false;
        // Division rounded up. Start 0, bound 10 and step 3 give (10 + 3 - 1) / 3 = 4 bodies; the
        // phi takes the values 0, 3, 6, 9 and 12, and the test runs 5 times.
        const int64_t bodies = (last - first + by - 1) / by;
        // The value that ends the loop must itself be representable. A signed bound of INT32_MAX
        // with start 0 and step 2 would need INT32_MAX + 1, so the match fails. The second test
        // keeps the result within int32_t.
        if (first + bodies * by > top || bodies + 1 > INT32_MAX)
            return false;
        runs = bodies + 1;
    }
    *phi = p;
    *count = static_cast<int32_t>(runs);
    return true;
}
