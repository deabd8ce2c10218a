// transform_for_multiview: a multiview vertex shader produces its
// view-dependent outputs once per view. The entry function becomes a loop
// over the views; every read of the view index reads the loop's counter;
// every output whose value depends on the view becomes an array with one
// element per enabled view, and the writes of the other outputs happen
// once, after the loop, where that is possible.
//
// Without MultiviewIDVS the view-dependent outputs are found by a taint
// walk from the view-index reads through data uses, branch regions up to
// the branch's immediate post-dominator, and private or constant-data
// storage that a tainted value is stored into.

#include <string.h>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

namespace {

// Built-in uniform identifiers: the view index and the constant-data table
// that stored values are read back through.
constexpr uint32_t lirp_view_id_builtin = 22;
// The identifiers count from 1: lirp_builtin subtracts one, so 22 selects slot 21 and 1 selects
// slot 0. An identifier of 0 must not be passed, since the subtraction would wrap.
constexpr uint32_t lirp_table_builtin = 1;

constexpr uint32_t lirp_space_output = 1;
constexpr uint32_t lirp_space_private = 5;
constexpr uint32_t lirp_space_table = 7;
constexpr uint32_t lirp_space_symbol = 10;

// Set on the symbol, not on the write. One write with a view-dependent value therefore turns the
// whole output into an array, and lirp_rewrite_write then gives the view index to the other writes
// of that symbol too, even those whose value is the same for each view.
const char lirp_view_dependent[] = "gfx.is_view_dependent";

const lir_type lirp_i16 = lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_16, 1);
const lir_type lirp_b16 = lir_type_make(LIR_TYPE_KIND_BOOL, LIR_SIZE_CLASS_16, 1);

// A {next, node} list entry of the pass's scratch pool.
struct lirp_mv_entry {
    lirp_mv_entry *next;
    lir_node *node;
};

// Everything the pass learns before the loop exists and uses after it is built. The lists and sets
// live in the scratch pool, so no IR node, block or symbol may keep a pointer into them.
struct lirp_mv_state {
    lir_context *context;
    cmpbep_pool *pool;
    lir_function *function;
    // Visit mark on the node graph that means tainted. It is held only during the walk in
    // lirp_find_view_dependent, and the IDVS path leaves it at zero and does not use it.
    uint32_t mark;
    // The output writes found in the original body, tainted or not. The copies that
    // lirp_rewrite_write creates after the loop are not added, so they are not rewritten in turn.
    cmpbep_ptr_set writes;
    // Holds symbols, not nodes. An output written in several places must be here once, because
    // lirp_make_per_view multiplies its size each time it is called.
    cmpbep_ptr_set per_view;
    lirp_mv_entry *view_reads;
    // The worklist and the entry after which found nodes go.
    lirp_mv_entry *work;
    lirp_mv_entry *insert_after;
    // Symbol addresses in the symbol space, collected on first need.
    lirp_mv_entry *symbol_addresses;
    // Tells a list that was searched and found empty from one not yet built, so a function without
    // such addresses is walked once and not again for each store.
    bool symbol_addresses_collected;
};

// The head may be any link of a list, not just its start: lirp_taint passes the next field of an
// entry in order to insert behind it. On failure the list is unchanged.
bool lirp_mv_push(cmpbep_pool *pool, lirp_mv_entry **head, lir_node *node)
{
    lirp_mv_entry *e = static_cast<lirp_mv_entry *>(cmpbep_pool_alloc(pool, sizeof(lirp_mv_entry)));
    if (e == nullptr)
        return false;
    e->node = node;
    e->next = *head;
    *head = e;
    return true;
}

// The kind is tested before the address space, so a null node or a value that is not a pointer
// simply answers false.
bool lirp_is_space(const lir_node *node, uint32_t space)
{
    return node != nullptr && lir_type_get_kind(node->type) == LIR_TYPE_KIND_POINTER &&
           lir_type_get_address_space(node->type) == space;
}

bool lirp_is_output_write(const lir_node *node)
{
    if (node->opcode != CMPBE_OP_OUTPUT_STORE_F && node->opcode != CMPBE_OP_OUTPUT_STORE_S &&
        node->opcode != CMPBE_OP_OUTPUT_STORE_U)
        return false;
    // Two operands, address and value, are required here because lirp_can_hoist and
    // lirp_rewrite_write later read both without checking the count.
    return lir_node_num_operands(node) >= 2 && lirp_is_space(lir_node_get_operand(node, 0), lirp_space_output);
}

const lir_symbol *lirp_builtin(const lir_module *module, uint32_t identifier)
{
    return module->builtin_uniforms[identifier - 1];
}

// A read (194) through a symbol pointer to the built-in uniform.
bool lirp_reads_builtin(const lir_module *module, const lir_node *node, uint32_t identifier)
{
    if (node == nullptr || node->opcode != CMPBE_OP_MEM_194 || lir_node_num_operands(node) < 1)
        return false;
    const lir_node *p = lir_node_get_operand(node, 0);
    const lir_symbol *builtin = lirp_builtin(module, identifier);
    return builtin != nullptr && p != nullptr && p->opcode == CMPBE_OP_SYMBOL_POINTER && p->payload.symbol == builtin;
}

// Follows operand 0 through integer adds, and addressing nodes when asked.
lir_node *lirp_address_base(lir_node *address, bool through_chains)
{
    // Operand 0 is taken to be the pointer side of an add, so ADD(ADD(p, 4), 8) leads to p.
    // Without through_chains an access chain ends the walk and is itself the base; a phi or a load
    // ends it in both modes.
    while (address != nullptr && lir_node_num_operands(address) >= 1 &&
           (address->opcode == CMPBE_OP_ADD || (through_chains && address->opcode == CMPBE_OP_ACCESS_CHAIN)))
        address = lir_node_get_operand(address, 0);
    return address;
}

// The symbol address at the base of an output write's address, or NULL.
lir_node *lirp_write_base(lir_node *write)
{
    lir_node *base = lirp_address_base(lir_node_get_operand(write, 0), true);
    return base != nullptr && base->opcode == CMPBE_OP_SYMBOL_ADDRESS && base->payload.symbol != nullptr ? base
                                                                                                         : nullptr;
}

bool lirp_mark_view_dependent(lir_node *write)
{
    lir_node *base = lirp_write_base(write);
    // A write whose base is no known symbol counts as success and stays unmarked.
    // lirp_rewrite_write finds no base for it either and leaves it where it is.
    return base == nullptr || lir_metadata_set_flag(base->payload.symbol->metadata, lirp_view_dependent, true);
}

// Marks and queues a node not yet marked, after the entry in progress.
bool lirp_taint(lirp_mv_state *state, lir_node *node)
{
    // A marked node has been queued already. Refusing it here is what ends the walk when uses form
    // a cycle, as they do through the phis of a loop.
    if (node == nullptr || cmpbep_graph_node_is_marked(&node->header, state->mark))
        return true;
    cmpbep_graph_node_set_mark(&node->header, state->mark);
    // While the seeds are collected there is no entry in progress, so the first one starts the
    // list and later ones follow it. During the walk, if A is being processed in the list A, B and
    // taints X and then Y, the list becomes A, X, Y, B.
    lirp_mv_entry **at = state->insert_after != nullptr ? &state->insert_after->next : &state->work;
    if (!lirp_mv_push(state->pool, at, node))
        return false;
    state->insert_after = *at;
    return true;
}

bool lirp_collect_symbol_addresses(lirp_mv_state *state)
{
    state->symbol_addresses_collected = true;
    for (cmpbep_graph_node *g = state->function->cfg->graph->first_node; g != nullptr; g = g->next)
        for (lir_node *n = reinterpret_cast<lir_block *>(g)->first_node; n != nullptr; n = n->next)
            if (n->opcode == CMPBE_OP_SYMBOL_ADDRESS && lirp_is_space(n, lirp_space_symbol) &&
                !lirp_mv_push(state->pool, &state->symbol_addresses, n))
                return false;
    return true;
}

bool lirp_store_rule(lirp_mv_state *state, lir_node *store)
{
    lir_node *address = lir_node_num_operands(store) >= 1 ? lir_node_get_operand(store, 0) : nullptr;
    // Tainting the base of a private address carries the taint through memory: loads that reach
    // the storage from the same base node are among its uses and are found by the ordinary walk.
    if (lirp_is_space(address, lirp_space_private))
        return lirp_taint(state, lirp_address_base(address, false));
    if (!lirp_is_space(address, lirp_space_table))
        return true;
    lir_node *base = lirp_address_base(address, false);
    // A table address counts only if its base is a read of the table uniform with a second
    // operand. That operand is the offset, from which the loop below follows operand 0 down to the
    // symbol address that names the stored object.
    if (!lirp_reads_builtin(state->function->module, base, lirp_table_builtin) || lir_node_num_operands(base) < 2)
        return true;
    lir_node *at = lir_node_get_operand(base, 1);
    while (at != nullptr && !(at->opcode == CMPBE_OP_SYMBOL_ADDRESS && lirp_is_space(at, lirp_space_symbol)))
        at = lir_node_num_operands(at) >= 1 ? lir_node_get_operand(at, 0) : nullptr;
    if (at == nullptr)
        return true;
    if (!state->symbol_addresses_collected && !lirp_collect_symbol_addresses(state))
        return false;
    // Different nodes may hold the address of the same symbol, so they are matched by symbol and
    // each one is tainted. Reads through another address node than the one used by the store are
    // reached this way.
    for (lirp_mv_entry *e = state->symbol_addresses; e != nullptr; e = e->next)
        if (e->node->payload.symbol == at->payload.symbol && !lirp_taint(state, e->node))
            return false;
    return true;
}

// The blocks from a branch up to its immediate post-dominator: their phis
// are tainted, and the stores of every block before the post-dominator.
bool lirp_taint_branch_region(lirp_mv_state *state, lir_block *branch)
{
    cmpbep_graph *graph = state->function->cfg->graph;
    // This mark belongs to the block graph and is separate from state->mark on the node graph. A
    // fresh one is needed per branch because the regions of two branches may overlap.
    const uint32_t block_mark = cmpbep_graph_new_visit_mark(graph);
    if (block_mark == CMPBEP_GRAPH_NO_MARK)
        return false;
    lir_block *stop = lir_block_tree_ipdom(branch);
    lirp_mv_entry *pending = nullptr;
    // Blocks travel through the node list by cast and are cast back when popped. The node field of
    // these entries must not be read as a node.
    bool ok = lirp_mv_push(state->pool, &pending, reinterpret_cast<lir_node *>(branch));
    cmpbep_graph_node_set_mark(&branch->header, block_mark);
    while (ok && pending != nullptr) {
        lir_block *b = reinterpret_cast<lir_block *>(pending->node);
        pending = pending->next;
        // The phis come before the test for the post-dominator on purpose. If A branches to B and
        // C and both lead to D, D's phis select a value by the path taken and are tainted, but D's
        // stores run on either path and its successors are not visited.
        for (lir_node_entry *p = b->phis; ok && p != nullptr; p = p->next)
            ok = lirp_taint(state, p->node);
        if (b == stop)
            continue;
        for (lir_node *n = b->first_node; ok && n != nullptr; n = n->next)
            if (n->opcode == CMPBE_OP_STORE)
                ok = lirp_store_rule(state, n);
        for (cmpbep_graph_edge *e = b->cfg_edges.heads[1]; ok && e != nullptr; e = e->next[1]) {
            lir_block *to = reinterpret_cast<lir_block *>(e->ends[1]);
            if (cmpbep_graph_node_is_marked(&to->header, block_mark))
                continue;
            cmpbep_graph_node_set_mark(&to->header, block_mark);
            ok = lirp_mv_push(state->pool, &pending, reinterpret_cast<lir_node *>(to));
        }
    }
    // Reached on failure too: the loops above stop through ok instead of returning, so that the
    // mark is given back.
    cmpbep_graph_release_visit_mark(graph, block_mark);
    return ok;
}

bool lirp_process_tainted(lirp_mv_state *state, lir_node *node)
{
    if (lirp_is_output_write(node) && !lirp_mark_view_dependent(node))
        return false;
    if (node->opcode == CMPBE_OP_STORE && !lirp_store_rule(state, node))
        return false;
    // Uses by a terminator are skipped here because a branch has no result to taint. Its effect is
    // on the blocks it chooses between, which the terminator test after this loop handles.
    for (lir_use *u = lir_node_first_use(node); u != nullptr; u = lir_use_next_out(u)) {
        lir_node *user = lir_use_target(u);
        if (user->opcode != CMPBE_OP_TERM_VALUE && !lirp_taint(state, user))
            return false;
    }
    if (node->block != nullptr && lir_block_get_terminator_value(node->block) == node)
        return lirp_taint_branch_region(state, node->block);
    return true;
}

bool lirp_find_view_dependent(lirp_mv_state *state, bool idvs)
{
    lir_function *function = state->function;
    lir_module *module = function->module;
    // With IDVS no taint is needed: each output write found marks its symbol, so the visit mark
    // and the dominator trees are not needed either. Returning early is fine here since no mark is
    // held yet.
    if (idvs) {
        for (cmpbep_graph_node *g = function->cfg->graph->first_node; g != nullptr; g = g->next)
            for (lir_node *n = reinterpret_cast<lir_block *>(g)->first_node; n != nullptr; n = n->next) {
                if (lirp_is_output_write(n) &&
                    (!lirp_mark_view_dependent(n) || !cmpbep_ptr_set_insert(&state->writes, n)))
                    return false;
                if (lirp_reads_builtin(module, n, lirp_view_id_builtin) &&
                    !lirp_mv_push(state->pool, &state->view_reads, n))
                    return false;
            }
        return true;
    }
    state->mark = cmpbep_graph_new_visit_mark(function->node_graph);
    if (state->mark == CMPBEP_GRAPH_NO_MARK)
        return false;
    // From here on failures are carried in ok rather than returned, because the visit mark taken
    // above has to be released at the end.
    bool ok = true;
    for (cmpbep_graph_node *g = function->cfg->graph->first_node; ok && g != nullptr; g = g->next)
        for (lir_node *n = reinterpret_cast<lir_block *>(g)->first_node; ok && n != nullptr; n = n->next) {
            // Writes are recorded whether or not they turn out tainted, since the untainted ones
            // are the candidates for moving behind the loop.
            if (lirp_is_output_write(n))
                ok = cmpbep_ptr_set_insert(&state->writes, n) != 0;
            if (ok && lirp_reads_builtin(module, n, lirp_view_id_builtin))
                ok = lirp_mv_push(state->pool, &state->view_reads, n) && lirp_taint(state, n);
        }
    // The tree records outlive the pass in the blocks: the context's pool.
    ok = ok && lir_function_compute_dom_trees(state->context->pool, function, true);
    // The list grows while it is walked. Setting insert_after to the current entry puts new nodes
    // behind it, where this loop still reaches them. The trees must exist by now, as
    // lirp_taint_branch_region asks for the immediate post-dominator.
    for (lirp_mv_entry *e = state->work; ok && e != nullptr; e = e->next) {
        state->insert_after = e;
        ok = lirp_process_tainted(state, e->node);
    }
    cmpbep_graph_release_visit_mark(function->node_graph, state->mark);
    return ok;
}

// view is the view's number and index its position among the enabled views. With four views and
// disabled mask 0b0010, views 0, 2 and 3 have indices 0, 1 and 2. When no view is disabled both
// are the same phi.
struct lirp_view_loop {
    lir_block *exit;
    lir_node *view;
    lir_node *index;
};

lir_node *lirp_i16_const(lir_context *context, lir_block *block, uint64_t value)
{
    return lir_build_int_const(context, block, value, 1, LIR_SIZE_CLASS_16);
}

// Wraps the function's blocks in the loop over the views.
bool lirp_build_view_loop(lir_context *context, lir_function *function, uint32_t views, uint32_t disabled,
                          lirp_view_loop *loop)
{
    lir_cfg *cfg = function->cfg;
    lir_block *entry = cfg->entry;
    lir_block *exit = cfg->exit;
    // Read before the old exit block gets its new terminator; the block after the loop takes this
    // value over for its own exit.
    lir_node *exit_value = lir_block_get_terminator_value(exit);
    cfg->exit = nullptr;
    lir_block *o = lir_block_new(context, function);
    lir_block *p = lir_block_new(context, function);
    if (o == nullptr || p == nullptr)
        return false;
    // These constants sit in the new entry block, which dominates the rest of the function, so the
    // phis, the additions and the compare can use them wherever they are placed.
    lir_node *zero = lirp_i16_const(context, o, 0);
    lir_node *one = lirp_i16_const(context, o, 1);
    lir_node *count = lirp_i16_const(context, o, views);
    if (zero == nullptr || one == nullptr || count == nullptr)
        return false;
    if (lir_block_set_terminator(context, p, CMPBE_TERM_KIND_EXIT, exit_value, nullptr, nullptr) == nullptr)
        return false;
    // Only mask bits below the view count matter: two views with mask 0b100 still take the simple
    // loop. The 64-bit shift and the limit of 16 views keep the shift in range.
    if ((disabled & ((uint64_t(1) << views) - 1)) == 0) {
        // The old entry block becomes the loop header and the test is made in the old exit block,
        // so the body runs at least once. With three views v is 0, 1, 2; next then reaches 3, the
        // compare fails and control leaves the loop.
        lir_node *v = lir_node_new_phi(context, entry, lirp_i16);
        lir_node *next = v != nullptr ? lir_node_new_binary(context, exit, CMPBE_OP_ADD, lirp_i16, v, one) : nullptr;
        lir_node *more =
            next != nullptr ? lir_node_new_binary_imm2(context, exit, CMPBE_OP_ICMP, lirp_b16, LIR_CMP_ULT, next, count)
                            : nullptr;
        if (more == nullptr ||
            lir_block_set_terminator(context, o, CMPBE_TERM_KIND_JUMP, nullptr, entry, nullptr) == nullptr ||
            lir_block_set_terminator(context, exit, CMPBE_TERM_KIND_JUMP, more, entry, p) == nullptr ||
            lir_phi_add_incoming(context, entry, v, zero, o) == nullptr ||
            lir_phi_add_incoming(context, entry, v, next, exit) == nullptr)
            return false;
        *loop = {p, v, v};
    } else {
        // h tests whether the current view is disabled and l advances to the next one. Disabled
        // views go from h straight to l and so pass round the body.
        lir_block *h = lir_block_new(context, function);
        lir_block *l = lir_block_new(context, function);
        if (h == nullptr || l == nullptr)
            return false;
        lir_node *v = lir_node_new_phi(context, h, lirp_i16);
        lir_node *q = lir_node_new_phi(context, h, lirp_i16);
        // Merges the enabled count in l: q unchanged when the view was skipped, q + 1 when the
        // body ran. With three views and mask 0b010, q is 0 for view 0, stays 1 while view 1 is
        // skipped, and is 1 for view 2.
        lir_node *w = lir_node_new_phi(context, l, lirp_i16);
        lir_node *mask = lirp_i16_const(context, h, disabled);
        lir_node *h_one = lirp_i16_const(context, h, 1);
        if (v == nullptr || q == nullptr || w == nullptr || mask == nullptr || h_one == nullptr)
            return false;
        // v is at most 15, so the shifted bit fits in 16 bits.
        lir_node *bit = lir_node_new_binary(context, h, CMPBE_OP_SHL, lirp_i16, h_one, v);
        lir_node *off = bit != nullptr ? lir_node_new_binary(context, h, CMPBE_OP_AND, lirp_i16, bit, mask) : nullptr;
        lir_node *skip = off != nullptr ? lir_node_new_unary(context, h, CMPBE_OP_INT_TO_BOOL, lirp_b16, off) : nullptr;
        lir_node *q1 = lir_node_new_binary(context, exit, CMPBE_OP_ADD, lirp_i16, q, one);
        lir_node *next = lir_node_new_binary(context, l, CMPBE_OP_ADD, lirp_i16, v, one);
        lir_node *more = next != nullptr
                             ? lir_node_new_binary_imm2(context, l, CMPBE_OP_ICMP, lirp_b16, LIR_CMP_ULT, next, count)
                             : nullptr;
        if (skip == nullptr || q1 == nullptr || more == nullptr ||
            lir_block_set_terminator(context, o, CMPBE_TERM_KIND_JUMP, nullptr, h, nullptr) == nullptr ||
            lir_block_set_terminator(context, h, CMPBE_TERM_KIND_JUMP, skip, l, entry) == nullptr ||
            lir_block_set_terminator(context, exit, CMPBE_TERM_KIND_JUMP, nullptr, l, nullptr) == nullptr ||
            lir_block_set_terminator(context, l, CMPBE_TERM_KIND_JUMP, more, h, p) == nullptr ||
            lir_phi_add_incoming(context, h, v, zero, o) == nullptr ||
            lir_phi_add_incoming(context, h, v, next, l) == nullptr ||
            lir_phi_add_incoming(context, l, w, q, h) == nullptr ||
            lir_phi_add_incoming(context, l, w, q1, exit) == nullptr ||
            lir_phi_add_incoming(context, h, q, zero, o) == nullptr ||
            lir_phi_add_incoming(context, h, q, w, l) == nullptr)
            return false;
        *loop = {p, v, q};
    }
    cfg->entry = o;
    cfg->exit = p;
    // The cached dominators, trees and loop list describe the graph without the new loop. The
    // caller must recompute the dominators before lirp_can_hoist queries them.
    function->dominators_valid = 0;
    lir_function_invalidate_dom_trees(function);
    function->loops = nullptr;
    return true;
}

// The write is moved after the loop only where that keeps its meaning and
// SSA form: it runs on every pass through the loop and its operands are
// available after the loop. Otherwise it stays and writes the same value
// once per enabled view.
bool lirp_can_hoist(const lir_node *write, const lir_block *after)
{
    // When some view is disabled, the path from h to l avoids the body, so the body's blocks do
    // not dominate the block after the loop and no write moves. In the simple loop a write under a
    // condition fails this test, while one in the old exit block passes.
    if (!lir_block_dominates(write->block, after))
        return false;
    for (uint32_t i = 0; i < 2; i++)
        if (!lir_block_dominates(lir_node_get_operand(write, i)->block, after))
            return false;
    return true;
}

bool lirp_rewrite_write(lirp_mv_state *state, const lirp_view_loop &loop, lir_node *write)
{
    lir_context *context = state->context;
    lir_node *base = lirp_write_base(write);
    if (base == nullptr)
        return true;
    if (lir_metadata_get_flag(base->payload.symbol->metadata, lirp_view_dependent)) {
        // In the write's block: the address's other indices are defined
        // there, and the view index dominates every block of the body.
        lir_node *address = lir_node_get_operand(write, 0);
        lir_node *per_view = nullptr;
        // A bare symbol address has no index list to insert into, so an access chain without
        // indices is wrapped round it first. loop.index is used rather than loop.view because the
        // array has no elements for disabled views.
        if (address->opcode == CMPBE_OP_SYMBOL_ADDRESS) {
            lir_node *chain = lir_node_new_unary(context, write->block, CMPBE_OP_ACCESS_CHAIN, address->type, address);
            per_view = chain != nullptr ? lir_address_append_index(context, write->block, chain, loop.index) : nullptr;
        } else {
            per_view = lir_address_insert_index(context, write->block, address, loop.index);
        }
        if (per_view == nullptr)
            return false;
        // Only this write is redirected. The old address node is not changed, as other nodes may
        // share it.
        lir_node_set_operand(write, 0, per_view);
        // The symbol's type is left alone for now and changed once, after the writes have been
        // rewritten.
        return cmpbep_ptr_set_insert(&state->per_view, base->payload.symbol) != 0;
    }
    if (!lirp_can_hoist(write, loop.exit))
        return true;
    // The copy reuses the original operands directly, which is valid because lirp_can_hoist has
    // checked that their blocks dominate the block after the loop.
    lir_node *once = lir_node_new_binary(context, loop.exit, write->opcode, write->type, lir_node_get_operand(write, 0),
                                         lir_node_get_operand(write, 1));
    if (once == nullptr)
        return false;
    lir_node_pin_to_block_end(once, loop.exit);
    // Has to happen while the old write still has its ordering links, before it is turned into an
    // undefined value.
    if (!lir_node_bridge_ordering(write))
        return false;
    lir_node_make_undef(write);
    return true;
}

// The symbol's type becomes an array of one element per enabled view.
bool lirp_make_per_view(lir_context *context, lir_symbol *symbol, uint32_t enabled)
{
    // Both records come from the context's pool because the symbol keeps pointing at them after
    // the scratch pool is gone.
    cmpbe_chunk_TYPE *type =
        static_cast<cmpbe_chunk_TYPE *>(cmpbep_pool_alloc(context->pool, sizeof(cmpbe_chunk_TYPE)));
    cmpbe_chunk_TPAR *array =
        static_cast<cmpbe_chunk_TPAR *>(cmpbep_pool_alloc(context->pool, sizeof(cmpbe_chunk_TPAR)));
    if (type == nullptr || array == nullptr)
        return false;
    memset(type, 0, sizeof(*type));
    memset(array, 0, sizeof(*array));
    array->array_size = enabled;
    // The old type is copied by value into the element type. A symbol without a type description
    // gets an array whose element type stays zeroed.
    if (symbol->type_desc != nullptr)
        array->element_type = *symbol->type_desc;
    type->tpar = array;
    symbol->type_desc = type;
    // A size of 16 with three enabled views becomes 48. A second call for the same symbol would
    // multiply again and nest another array.
    symbol->size *= enabled;
    return true;
}

} // namespace

// Returns 1 on success, which includes having nothing to do, and 0 on failure. After a 0 the
// function may already contain the loop with only part of its writes rewritten.
int lir_pass_transform_for_multiview(lir_pass_state *pass)
{
    lir_context *context = pass->context;
    lir_function *function = pass->function;
    // Only the shader's entry runs once per vertex; a helper function or
    // the symbol initialiser looping too would multiply the outputs again.
    if (function == nullptr || !function->is_entry || function->cfg == nullptr || function->cfg->entry == nullptr ||
        function->cfg->exit == nullptr)
        return 1;
    lir_metadata *metadata = pass->module->metadata;
    // A count of 0 leaves the module unchanged and succeeds, while a count above 16 fails.
    const uint64_t views = lir_metadata_get_int(metadata, "gfx.vert.num_views");
    const uint64_t disabled = lir_metadata_get_int(metadata, "gfx.vert.disabled_views_mask");
    // The view counter is 16 bits wide, the disabled mask one word.
    if (views == 0 || views > 16)
        return views == 0;
    const bool idvs = lir_features_have_multiview_idvs(context->target->options->gpu.features) != 0;

    lirp_mv_state state{};
    state.context = context;
    // Working data prefers the scratch pool and falls back to the context's pool when the pass has
    // none.
    state.pool = pass->scratch_pool != nullptr ? pass->scratch_pool : context->pool;
    state.function = function;
    cmpbep_ptr_set_init(&state.writes, state.pool);
    cmpbep_ptr_set_init(&state.per_view, state.pool);
    // Must run before the loop is built: the taint walk relies on the post-dominators of the
    // original graph, and the new phis and constants must not be among the nodes it collects.
    if (!lirp_find_view_dependent(&state, idvs))
        return 0;
    if (!idvs && !lir_metadata_set_flag(metadata, "gfx.vert.multiview_disables_IDVS", true))
        return 0;

    const uint32_t n = static_cast<uint32_t>(views);
    const uint32_t mask = static_cast<uint32_t>(disabled);
    lirp_view_loop loop{};
    if (!lirp_build_view_loop(context, function, n, mask, &loop))
        return 0;
    // In the context's pool: the dominators stay valid after the pass, when
    // its scratch pool is gone.
    if (!lir_function_compute_dominators(context->pool, function))
        return 0;

    // The body must see the real view number, not the array index. With two views and mask 0b01
    // the reads yield 1 while the output goes to element 0.
    for (lirp_mv_entry *e = state.view_reads; e != nullptr; e = e->next)
        lir_node_replace_uses(e->node, loop.view);
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &state.writes);
    while (void *w = cmpbep_ptr_set_iter_next(&it))
        if (!lirp_rewrite_write(&state, loop, static_cast<lir_node *>(w)))
            return 0;
    // Four views with mask 0b0010 give 0b1111 & ~0b0010 = 0b1101, which is three elements. This
    // must match the highest value the loop's index takes, plus one; mask bits at or above the
    // view count are ignored in both places.
    const uint32_t enabled = cmpbep_popcount(((uint32_t(1) << n) - 1) & ~mask);
    cmpbep_ptr_set_iter_init(&it, &state.per_view);
    while (void *symbol = cmpbep_ptr_set_iter_next(&it))
        if (!lirp_make_per_view(context, static_cast<lir_symbol *>(symbol), enabled))
            return 0;
    return 1;
}
