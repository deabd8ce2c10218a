// The SSA half of mem2reg: liveness of every slice over bit vectors, phis
// only where a slice is live in (pruned SSA), and renaming in dominator-tree
// preorder with an explicit block stack and an undo stack, so that no depth
// of the tree recurses.

#include <stdint.h>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/passes/vexa_lir_mem2regp.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// Rounds up to whole 64-bit words: 0 slices give 0 words, 64 give 1 and 65 give 2. Each bit set in
// this file is indexed by slice index and has this length, so the slice count must not change once
// block states exist.
uint32_t mem2reg_words(const mem2reg_walker *w)
{
    return (w->slice_count + 63) / 64;
}

bool mem2reg_bit(const uint64_t *bits, uint32_t index)
{
    return (bits[index / 64] >> (index % 64) & 1) != 0;
}

// An edge is linked into two lists at once: slot 0 belongs to its source and slot 1 to its target.
// Walking heads[1] and next[1] of a block therefore visits its successors, and heads[0] and
// next[0] its predecessors.
lir_block *mem2reg_edge_target(const cmpbep_graph_edge *edge)
{
    return reinterpret_cast<lir_block *>(edge->ends[1]);
}

lir_block *mem2reg_edge_source(const cmpbep_graph_edge *edge)
{
    return reinterpret_cast<lir_block *>(edge->ends[0]);
}

// Backward dataflow over the reverse post-order, on a stack.
bool mem2reg_liveness(mem2reg_walker *w)
{
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(w->pool, w->function, &iter))
        return false;
    cmpbep_ptr_array stack;
    if (!cmpbep_ptr_array_init(&stack, w->pool, iter.count + 1))
        return false;
    // Blocks are pushed in reverse post-order and popped from the end, so successors tend to be
    // handled before their predecessors and fewer blocks need a second look. The in_worklist flag
    // keeps a block from being on the stack twice.
    for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter)) {
        mem2reg_block_state *bs = mem2reg_block_state_get(w, b);
        if (bs == nullptr || !cmpbep_ptr_array_push(&stack, b))
            return false;
        bs->in_worklist = 1;
    }
    const uint32_t words = mem2reg_words(w);
    // The extra word keeps the request above zero bytes when there are no slices.
    auto *live = static_cast<uint64_t *>(cmpbep_pool_alloc(w->pool, sizeof(uint64_t) * (words + 1)));
    if (live == nullptr)
        return false;
    while (stack.count > 0) {
        auto *b = static_cast<lir_block *>(cmpbep_ptr_array_pop(&stack));
        mem2reg_block_state *bs = mem2reg_block_state_get(w, b);
        if (bs == nullptr)
            return false;
        // Cleared before the block is computed, so that a change further on, even through a loop
        // back to this same block, can queue it again.
        bs->in_worklist = 0;
        for (uint32_t i = 0; i < words; i++)
            live[i] = 0;
        // What is live out of the block is the union of what is live into its successors. It is
        // rebuilt from nothing on each visit.
        for (cmpbep_graph_edge *e = b->cfg_edges.heads[1]; e != nullptr; e = e->next[1]) {
            mem2reg_block_state *ss = mem2reg_block_state_get(w, mem2reg_edge_target(e));
            if (ss == nullptr)
                return false;
            for (uint32_t i = 0; i < words; i++)
                live[i] |= ss->live_in[i];
        }
        bool changed = false;
        for (uint32_t i = 0; i < words; i++) {
            // A slice is live in if the block uses it first, or if it is live out and not defined
            // here. With live 110, def 011 and use 001 the result is 101. Use is merged last, so a
            // slice that is both used and defined stays live in.
            const uint64_t in = (live[i] & ~bs->def[i]) | bs->use[i];
            changed |= in != bs->live_in[i];
            bs->live_in[i] = in;
        }
        // Predecessors depend only on live_in, so an unchanged set ends the propagation here. The
        // sets only gain bits and are finite, which is why the loop terminates.
        if (!changed)
            continue;
        for (cmpbep_graph_edge *e = b->cfg_edges.heads[0]; e != nullptr; e = e->next[0]) {
            lir_block *p = mem2reg_edge_source(e);
            mem2reg_block_state *ps = mem2reg_block_state_get(w, p);
            if (ps == nullptr)
                return false;
            if (ps->in_worklist == 0) {
                ps->in_worklist = 1;
                if (!cmpbep_ptr_array_push(&stack, p))
                    return false;
            }
        }
    }
    return true;
}

// Phis of the slice on the iterated dominance frontier of the block, where
// the slice is live in; a worklist instead of recursion.
bool mem2reg_place_phis(mem2reg_walker *w, uint32_t mark, mem2reg_slice *s, lir_block *start, cmpbep_ptr_array *work)
{
    cmpbep_ptr_array_clear(work);
    if (!cmpbep_ptr_array_push(work, start))
        return false;
    while (work->count > 0) {
        auto *b = static_cast<lir_block *>(cmpbep_ptr_array_pop(work));
        cmpbep_ptr_set *frontier = lir_block_tree_frontier(b);
        if (frontier == nullptr)
            continue;
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, frontier);
        for (void *f = cmpbep_ptr_set_iter_next(&it); f != nullptr; f = cmpbep_ptr_set_iter_next(&it)) {
            auto *fb = static_cast<lir_block *>(f);
            // The mark means that this slice already has a phi in the block. It is shared by all
            // definitions of the slice, so a block reached from several of them still gets a
            // single phi.
            if (cmpbep_graph_node_is_marked(&fb->header, mark))
                continue;
            mem2reg_block_state *fs = mem2reg_block_state_get(w, fb);
            if (fs == nullptr)
                return false;
            // A block where the slice is not live in is not queued either. If the slice is live
            // further on, each path from here to that point redefines it, and that definition
            // brings its own frontier.
            if (!mem2reg_bit(fs->live_in, s->index))
                continue;
            cmpbep_graph_node_set_mark(&fb->header, mark);
            lir_node *phi = lir_node_new_phi(w->context, fb, s->type);
            auto *access = static_cast<mem2reg_access *>(cmpbep_pool_alloc(w->pool, sizeof(mem2reg_access)));
            if (phi == nullptr || access == nullptr)
                return false;
            // The phi gets an access record spanning the whole slice, so renaming finds its slice
            // through the same lookup as for loads and stores. Its operands are added later, edge
            // by edge.
            access->slice = s;
            access->first = s->first;
            access->last = s->last;
            mem2reg_set_record(w, phi, access);
            // Both counters size later allocations: s->defs the slice's value stack, w->defs the
            // undo log. A phi left out of either would make mem2reg_push fail.
            s->defs++;
            w->defs++;
            // A phi is itself a definition, so its block's frontier has to be searched too.
            if (!cmpbep_ptr_array_push(work, fb))
                return false;
        }
    }
    return true;
}

bool mem2reg_place_all_phis(mem2reg_walker *w, mem2reg_alloca_state *const *promoted, uint32_t count)
{
    cmpbep_ptr_array work;
    if (!cmpbep_ptr_array_init(&work, w->pool, 8))
        return false;
    lir_block *entry = w->function->cfg->entry;
    for (uint32_t i = 0; i < count; i++) {
        for (mem2reg_slice *s = promoted[i]->slices; s != nullptr; s = s->next) {
            if (s->type == 0)
                return false;
            // A fresh mark for each slice makes the blocks count as unvisited again without
            // clearing anything. It is released before the result is tested, so the failure path
            // gives it back as well.
            const uint32_t mark = cmpbep_graph_new_visit_mark(w->function->cfg->graph);
            if (mark == CMPBEP_GRAPH_NO_MARK)
                return false;
            bool ok = true;
            // Until this loop ends, s->items lists the slice's defining nodes, s->fill of them.
            // Afterwards the same field is replaced by the value stack, so the phis must be placed
            // first.
            s->defs = s->fill;
            for (int32_t k = 0; ok && k < s->fill; k++)
                ok = mem2reg_place_phis(w, mark, s, s->items[k]->block, &work);
            cmpbep_graph_release_visit_mark(w->function->cfg->graph, mark);
            if (!ok)
                return false;
            // The value stack starts with an undefined value at its bottom.
            s->items = static_cast<lir_node **>(cmpbep_pool_alloc(w->pool, sizeof(lir_node *) * (s->defs + 1u)));
            lir_node *undef = lir_node_new_unchained(w->context, entry, CMPBE_OP_UNDEF, s->type);
            if (s->items == nullptr || undef == nullptr)
                return false;
            // Written directly and not through mem2reg_push, so it has no undo entry and unwinding
            // never removes it. A load that no definition reaches therefore reads this value.
            s->items[0] = undef;
            s->depth = 1;
        }
    }
    return true;
}

mem2reg_access *mem2reg_access_of(const mem2reg_walker *w, const lir_node *node)
{
    return mem2reg_has_record(w, node) ? static_cast<mem2reg_access *>(mem2reg_record(node)) : nullptr;
}

// A log of pushes, one slice pointer for each. The values need not be kept: undoing an entry only
// lowers that slice's depth by one.
struct mem2reg_undo {
    mem2reg_slice **slices;
    uint32_t count;
    uint32_t capacity;
};

bool mem2reg_push(mem2reg_undo *undo, mem2reg_slice *s, lir_node *value)
{
    // The stack holds defs + 1 values, the undefined one included. With 3 definitions there are 4
    // slots, and a push at depth 4 is refused.
    if (s->depth > s->defs || undo->count >= undo->capacity)
        return false;
    s->items[s->depth++] = value;
    undo->slices[undo->count++] = s;
    return true;
}

lir_node *mem2reg_top(const mem2reg_slice *s)
{
    return s->depth > 0 ? s->items[s->depth - 1] : nullptr;
}

uint32_t mem2reg_element_bytes(lir_type type)
{
    return lir_size_class_bytes(lir_type_get_element_size(type));
}

// The bytes of the access, read out of the slice's current value.
lir_node *mem2reg_read(mem2reg_walker *w, lir_node *load, const mem2reg_access *a, lir_node *v)
{
    const mem2reg_slice *s = a->slice;
    if (v->type == load->type)
        return v;
    // Byte offsets become lanes of the slice's type. For a slice starting at byte 16 with 4-byte
    // elements, a load of bytes 24 to 27 gives first = 2 and n = 1. The access must begin and end
    // on element boundaries for this to be exact.
    const uint32_t b = mem2reg_element_bytes(s->type);
    const uint32_t first = (a->first - s->first) / b;
    const uint32_t n = (a->last - a->first) / b + 1;
    const lir_type part = lir_type_with_vector_width(s->type, n);
    lir_node *bits = v;
    if (n != lir_type_get_vector_width(s->type)) {
        lir_swizzle row;
        lir_swizzle_sequence(&row, first, n);
        bits = lir_node_new_swizzle(w->context, load->block, part, lir_swizzle_low(&row), lir_swizzle_high(&row), v);
        if (bits == nullptr)
            return nullptr;
    }
    if (bits->type == load->type)
        return bits;
    // The lanes now cover the right bytes but have the slice's element type, so only their
    // interpretation changes.
    return lir_node_new_unary(w->context, load->block, CMPBE_OP_BITCAST, load->type, bits);
}

// The slice's new value after the store: the stored value, or its bytes
// combined into the old value.
lir_node *mem2reg_write(mem2reg_walker *w, lir_node *store, const mem2reg_access *a, lir_node *old)
{
    const mem2reg_slice *s = a->slice;
    lir_node *value = lir_node_get_operand(store, 1);
    // A value of the slice's own type replaces all of it, so the old value is not needed.
    if (value->type == s->type)
        return value;
    lir_block *block = store->block;
    const uint32_t b = mem2reg_element_bytes(s->type);
    const uint32_t first = (a->first - s->first) / b;
    const uint32_t n = (a->last - a->first + 1) / b;
    const uint32_t lanes = lir_type_get_vector_width(s->type);
    const lir_type part = lir_type_with_vector_width(s->type, n);
    lir_node *bits = value->type == part ? value : lir_node_new_unary(w->context, block, CMPBE_OP_BITCAST, part, value);
    if (bits == nullptr || n == lanes)
        return bits;
    lir_swizzle place;
    lir_swizzle select;
    // The place row moves the stored lanes to their position, and the select row takes lanes from
    // operand 0 (placed) or operand 1 (old). For a store with first = 1 and n = 2 into 4 lanes,
    // place is unused, 0, 1, unused and select is 1, 0, 0, 1. Lanes from 4 up are unused in both.
    for (uint32_t i = 0; i < 16; i++) {
        const bool inside = i >= first && i < first + n;
        place.sel[i] = static_cast<int8_t>(inside ? i - first : LIR_SWIZZLE_UNUSED);
        select.sel[i] = static_cast<int8_t>(i >= lanes ? LIR_SWIZZLE_UNUSED : inside ? 0 : 1);
    }
    lir_node *placed =
        lir_node_new_swizzle(w->context, block, s->type, lir_swizzle_low(&place), lir_swizzle_high(&place), bits);
    if (placed == nullptr)
        return nullptr;
    lir_node *operands[2] = {placed, old};
    return lir_build_combine(w->context, block, s->type, lir_swizzle_low(&select), lir_swizzle_high(&select), 2,
                             operands);
}

bool mem2reg_rename_block(mem2reg_walker *w, lir_block *block, mem2reg_undo *undo)
{
    // Phis take effect on entry to the block, so their values are pushed before any load or store
    // is looked at.
    for (lir_node_entry *p = block->phis; p != nullptr; p = p->next) {
        mem2reg_access *a = mem2reg_access_of(w, p->node);
        if (a != nullptr && !mem2reg_push(undo, a->slice, p->node))
            return false;
    }
    // The loop creates nodes in this block and turns others into undef, so it walks a snapshot
    // instead of the live list. Accesses must come in execution order, because a load takes
    // whatever is on top at that moment.
    lir_node_snapshot nodes;
    if (!lir_block_collect_nodes(w->pool, block, &nodes))
        return false;
    for (uint32_t i = 0; i < nodes.count; i++) {
        lir_node *n = nodes.nodes[i];
        if (n->opcode != CMPBE_OP_LOAD && n->opcode != CMPBE_OP_STORE)
            continue;
        mem2reg_access *a = mem2reg_access_of(w, n);
        if (a == nullptr)
            continue;
        lir_node *top = mem2reg_top(a->slice);
        if (top == nullptr)
            return false;
        if (n->opcode == CMPBE_OP_LOAD) {
            lir_node *v = mem2reg_read(w, n, a, top);
            if (v == nullptr)
                return false;
            // Later stores of this loaded value then see v as their operand, so mem2reg_write
            // picks up the renamed value and not the load.
            lir_node_replace_uses(n, v);
        } else {
            lir_node *v = mem2reg_write(w, n, a, top);
            if (v == nullptr || !mem2reg_push(undo, a->slice, v))
                return false;
        }
        // The ordering is bridged while the node is still a load or store; after that it becomes
        // undef.
        if (!lir_node_bridge_ordering(n))
            return false;
        lir_node_make_undef(n);
    }
    // The tops now hold the values at the end of the block, which is what the successors' phis
    // receive. The walk goes by edge, so two edges to the same successor each supply their own
    // operand.
    for (cmpbep_graph_edge *e = block->cfg_edges.heads[1]; e != nullptr; e = e->next[1]) {
        lir_block *succ = mem2reg_edge_target(e);
        for (lir_node_entry *p = succ->phis; p != nullptr; p = p->next) {
            mem2reg_access *a = mem2reg_access_of(w, p->node);
            if (a == nullptr)
                continue;
            lir_node *v = mem2reg_top(a->slice);
            if (v == nullptr)
                return false;
            // The cast is created in this block, not in the successor, because a phi operand has
            // to be available at the end of the incoming edge.
            if (v->type != p->node->type &&
                (v = lir_node_new_unary(w->context, block, CMPBE_OP_BITCAST, p->node->type, v)) == nullptr)
                return false;
            if (lir_phi_add_operand_on_edge(w->function, v, p->node, reinterpret_cast<lir_cfg_edge *>(e)) == nullptr)
                return false;
        }
    }
    return true;
}

bool mem2reg_rename(mem2reg_walker *w)
{
    mem2reg_undo undo{};
    // Read after phi placement, which raised w->defs by one for each phi.
    undo.capacity = w->defs + 1;
    undo.slices = static_cast<mem2reg_slice **>(cmpbep_pool_alloc(w->pool, sizeof(mem2reg_slice *) * undo.capacity));
    cmpbep_ptr_array stack;
    if (undo.slices == nullptr || !cmpbep_ptr_array_init(&stack, w->pool, 16) ||
        !cmpbep_ptr_array_push(&stack, w->function->cfg->entry))
        return false;
    while (stack.count > 0) {
        // The block is only looked at, not popped. It stays below its children and comes to the
        // top again once their subtrees are finished.
        auto *b = static_cast<lir_block *>(stack.items[stack.count - 1]);
        mem2reg_block_state *bs = mem2reg_block_state_get(w, b);
        if (bs == nullptr)
            return false;
        if (bs->visited != 0) {
            cmpbep_ptr_array_pop(&stack);
            // Second visit: drops the values pushed by this block, so that a sibling in the
            // dominator tree starts with the values of their common parent.
            while (undo.count > bs->undo_height)
                undo.slices[--undo.count]->depth--;
            continue;
        }
        // Must be recorded before renaming pushes anything, or this block's own values would
        // survive the unwinding.
        bs->undo_height = undo.count;
        if (!mem2reg_rename_block(w, b, &undo))
            return false;
        bs->visited = 1;
        cmpbep_ptr_set *children = lir_block_tree_children(b);
        if (children == nullptr)
            continue;
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, children);
        // The order of the children does not matter, since each subtree is unwound before the next
        // one starts.
        for (void *c = cmpbep_ptr_set_iter_next(&it); c != nullptr; c = cmpbep_ptr_set_iter_next(&it))
            if (!cmpbep_ptr_array_push(&stack, c))
                return false;
    }
    return true;
}

// Accesses in blocks the entry does not reach were not renamed: they read
// an undefined value and their stores go, as the alloca goes.
void mem2reg_drop_unrenamed(mem2reg_walker *w)
{
    for (uint32_t i = 0; i < w->accesses.count; i++) {
        auto *n = static_cast<lir_node *>(w->accesses.items[i]);
        if (n->opcode != CMPBE_OP_LOAD && n->opcode != CMPBE_OP_STORE)
            continue;
        if (lir_node_bridge_ordering(n))
            lir_node_make_undef(n);
    }
}

} // namespace

mem2reg_block_state *mem2reg_block_state_get(mem2reg_walker *w, lir_block *block)
{
    // The mark tells whether block->scratch belongs to this walk; without it the pointer may be
    // left over from other work. State is created on first request, so a null result means that an
    // allocation failed.
    if (cmpbep_graph_node_is_marked(&block->header, w->block_mark))
        return static_cast<mem2reg_block_state *>(block->scratch);
    auto *bs = static_cast<mem2reg_block_state *>(cmpbep_pool_alloc(w->pool, sizeof(mem2reg_block_state)));
    const uint32_t words = mem2reg_words(w);
    // One allocation holds the three sets back to back. With 2 words, use takes words 0 and 1, def
    // 2 and 3, live_in 4 and 5.
    auto *bits = static_cast<uint64_t *>(cmpbep_pool_alloc(w->pool, sizeof(uint64_t) * (3 * words + 1)));
    if (bs == nullptr || bits == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < 3 * words; i++)
        bits[i] = 0;
    bs->use = bits;
    bs->def = bits + words;
    bs->live_in = bits + 2 * words;
    // Set only after both allocations succeeded, so a marked block has a state to return.
    cmpbep_graph_node_set_mark(&block->header, w->block_mark);
    block->scratch = bs;
    return bs;
}

// Sets the use bit of each slice whose first access in a block is a load, as that load reads the
// value from before the block. It reads block->scratch directly, so listed blocks must already
// have a state, and it must run before the liveness pass consumes the bits.
void mem2reg_mark_uses(mem2reg_walker *w)
{
    for (uint32_t i = 0; i < w->access_blocks.count; i++) {
        auto *block = static_cast<lir_block *>(w->access_blocks.items[i]);
        auto *bs = static_cast<mem2reg_block_state *>(block->scratch);
        for (mem2reg_access *a = bs->accesses; a != nullptr; a = a->next_in_block) {
            mem2reg_slice *s = a->slice;
            // The access list need not be in execution order, so the smallest order key is
            // searched for. A different seen_block means that earliest dates from another block
            // and is replaced, which saves resetting the slices between blocks.
            if (s->seen_block != block || a->node->order_key < s->earliest->order_key)
                s->earliest = a->node;
            s->seen_block = block;
        }
        // A second pass is needed because earliest is final only after the whole list was seen.
        // For slice index 70 the bit is number 6 of word 1.
        for (mem2reg_access *a = bs->accesses; a != nullptr; a = a->next_in_block)
            if (a->slice->earliest->opcode == CMPBE_OP_LOAD)
                bs->use[a->slice->index / 64] |= 1ull << (a->slice->index % 64);
    }
}

// The order is fixed: phi placement reads live_in, and renaming needs the phis and the value
// stacks. A false result can come after the function has already been changed, and nothing is
// rolled back here.
bool mem2reg_build_ssa(mem2reg_walker *w, mem2reg_alloca_state *const *promoted, uint32_t count)
{
    if (!mem2reg_liveness(w) || !mem2reg_place_all_phis(w, promoted, count) || !mem2reg_rename(w))
        return false;
    mem2reg_drop_unrenamed(w);
    return true;
}
