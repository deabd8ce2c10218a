// mix_fast_path: one fixed texture blend, mix(A, B, u * t) with B itself a
// blend of two cube samples, gets a branch on the uniform u, so that B and
// the sample of t are only computed when u is not 0.0; otherwise the result
// is A. The pass rewrites the first such mix of a function per run.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// The comparison predicate under which the blend is still needed.
constexpr uint32_t mfp_predicate = 11;

// Accepts null, so that the result of a failed mfp_operand_if can be passed straight in and simply
// does not match.
bool mfp_is_sample(const lir_node *node, uint32_t imm3, uint16_t field)
{
    return node != nullptr && node->opcode == CMPBE_OP_TEX_165 && node->payload.tex.w[0] == 1 &&
           node->payload.tex.w[1] == 0 && node->payload.tex.w[2] == imm3 && node->payload.tex.h2 == field;
}

// Peels one layer off a pattern: the operand if the node has the wanted opcode, otherwise null. As
// null in gives null out, calls can be nested and a mismatch at one layer carries through to the
// end.
lir_node *mfp_operand_if(const lir_node *node, uint32_t opcode, uint32_t index)
{
    if (node == nullptr || node->opcode != opcode || index >= lir_node_num_operands(node))
        return nullptr;
    return lir_node_get_operand(node, index);
}

bool mfp_is_swizzle_of_sample(const lir_node *node, uint32_t imm3, uint16_t field)
{
    return mfp_is_sample(mfp_operand_if(node, CMPBE_OP_SWIZZLE, 0), imm3, field);
}

// swizzle(swizzle(T)) with T the cube sample whose coordinate is
// swizzle(reinterpret(157(155(...)))).
bool mfp_is_cube_tap(const lir_node *node)
{
    lir_node *sample = mfp_operand_if(mfp_operand_if(node, CMPBE_OP_SWIZZLE, 0), CMPBE_OP_SWIZZLE, 0);
    if (!mfp_is_sample(sample, 0, 7))
        return false;
    // The coordinate is operand 2 of the sample. It is read directly because the test above has
    // established what kind of node this is; the steps after it may again yield null.
    lir_node *cast = mfp_operand_if(lir_node_get_operand(sample, 2), CMPBE_OP_SWIZZLE, 0);
    lir_node *cube = mfp_operand_if(cast, CMPBE_OP_BITCAST, 0);
    lir_node *reflect = mfp_operand_if(cube, CMPBE_OP_CUBE_TRANSFORM, 0);
    return reflect != nullptr && reflect->opcode == CMPBE_OP_REFLECT;
}

// Only inspects nodes, so a mismatch leaves the function unchanged. mfp_rewrite relies on the
// operand positions checked here and does not test them again.
bool mfp_matches(const lir_node *mix)
{
    if (mix->opcode != CMPBE_OP_MIX || lir_node_num_operands(mix) != 3)
        return false;
    lir_node *a = lir_node_get_operand(mix, 0);
    lir_node *b = lir_node_get_operand(mix, 1);
    lir_node *f = lir_node_get_operand(mix, 2);
    // A scalar factor lets one branch decide for all lanes of the blend.
    if (lir_type_get_vector_width(f->type) != 1 || f->opcode != CMPBE_OP_FMUL)
        return false;
    // The operand order is fixed: the uniform read comes first and the sample second. A product
    // written the other way round is not matched.
    lir_node *u = lir_node_get_operand(f, 0);
    lir_node *w = lir_node_get_operand(f, 1);
    if (u->opcode != CMPBE_OP_MEM_194 || !mfp_is_swizzle_of_sample(w, 2, 5))
        return false;
    // Something must be left to skip. Either B is used by this mix alone, or both the product and
    // its sample have a single use. If neither holds, the work is needed elsewhere too and the
    // branch would save nothing.
    if (lir_node_num_uses(b) != 1 && (lir_node_num_uses(f) != 1 || lir_node_num_uses(w) != 1))
        return false;
    if (!mfp_is_swizzle_of_sample(a, 2, 5))
        return false;
    lir_node *factor = mfp_operand_if(b, CMPBE_OP_MIX, 2);
    return factor != nullptr && factor->opcode == CMPBE_OP_MEM_194 && mfp_is_cube_tap(lir_node_get_operand(b, 0)) &&
           mfp_is_cube_tap(lir_node_get_operand(b, 1));
}

// Also true for a node without uses, so a marked node that nobody reads moves along with the rest.
bool mfp_uses_all_in(const lir_node *node, const lir_block *block)
{
    for (lir_use *u = lir_node_first_use(node); u != nullptr; u = lir_use_next_out(u))
        if (lir_use_target(u)->block != block)
            return false;
    return true;
}

lir_node *mfp_first_pinned_other(const lir_block *block, const lir_node *self)
{
    for (lir_node *n = block->first_node; n != nullptr; n = n->next)
        if (n != self && lir_node_is_pinned(n))
            return n;
    return nullptr;
}

// Moves the marked nodes of P whose uses all lie in I to I, last first, so
// that the operand trees used only by the blend follow it.
bool mfp_sink(lir_pass_state *state, lir_block *p, lir_block *i, lir_node *a, uint32_t mark)
{
    // The reverse order makes one pass enough. A user is met before its operands, and moving it
    // marks them, so each operand is already marked when its turn comes.
    lir_function *function = p->function;
    lir_node_snapshot nodes{};
    if (!lir_block_collect_nodes_reverse(state->scratch_pool, p, &nodes))
        return false;
    for (uint32_t k = 0; k < nodes.count; k++) {
        lir_node *x = nodes.nodes[k];
        // A stays in P because the phi takes it along the edge that skips the blend. A phi stays
        // because it belongs to the predecessors of its own block.
        if (!cmpbep_graph_node_is_marked(&x->header, mark) || x == a || x->opcode == CMPBE_OP_PHI ||
            !mfp_uses_all_in(x, i))
            continue;
        if (lir_node_is_pinned(x)) {
            // The neighbours of x in the ordering chain are joined first, so that they stay
            // ordered among themselves once the edges of x are gone.
            if (!lir_node_bridge_ordering(x))
                return false;
            cmpbep_graph_remove_node_edges(function->node_graph, &x->header, 0, 1u << LIR_USE_ORDER);
            cmpbep_graph_remove_node_edges(function->node_graph, &x->header, 1, 1u << LIR_USE_ORDER);
            lir_node_pin_to_block_end(x, i);
            lir_node *first = mfp_first_pinned_other(i, x);
            if (first != nullptr && lir_node_add_order_edge(function, x, first) == nullptr)
                return false;
        } else {
            lir_node_move_to_block_end(x, i);
        }
        // Only operands of a node that did move are marked. Those that live outside P are not in
        // the snapshot and stay where they are.
        for (uint32_t op = 0; op < lir_node_num_operands(x); op++)
            cmpbep_graph_node_set_mark(&lir_node_get_operand(x, op)->header, mark);
    }
    return true;
}

bool mfp_rewrite(lir_pass_state *state, lir_node *mix)
{
    lir_context *context = state->context;
    lir_block *p = mix->block;
    lir_function *function = p->function;
    lir_node *a = lir_node_get_operand(mix, 0);
    lir_node *b = lir_node_get_operand(mix, 1);
    lir_node *f = lir_node_get_operand(mix, 2);
    lir_node *u = lir_node_get_operand(f, 0);

    lir_block *i = lir_block_new(context, function);
    lir_block *k = i != nullptr ? lir_block_split(p, mix, 1) : nullptr;
    if (k == nullptr)
        return false;
    const uint32_t size = lir_type_get_element_size(u->type);
    // The zero has the element size of u, so that the comparison needs no conversion. The test is
    // a use of u in P, which also keeps u from being moved into I.
    lir_node *zero = lir_build_float_const(context, p, 1, size, 0.0);
    lir_node *test = zero != nullptr
                         ? lir_node_new_binary_imm2(context, p, CMPBE_OP_FCMP,
                                                    lir_type_make(LIR_TYPE_KIND_BOOL, size, 1), mfp_predicate, u, zero)
                         : nullptr;
    if (test == nullptr || lir_block_set_terminator(context, p, CMPBE_TERM_KIND_JUMP, test, i, k) == nullptr ||
        lir_block_set_terminator(context, i, CMPBE_TERM_KIND_JUMP, nullptr, k, nullptr) == nullptr)
        return false;
    lir_node_move_to_block_end(mix, i);

    const uint32_t mark = cmpbep_graph_new_visit_mark(function->node_graph);
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return false;
    // A single use of B or of the product can only be the mix. Where there are more, the node is
    // left unmarked and its operands are not followed.
    if (lir_node_num_uses(b) == 1)
        cmpbep_graph_node_set_mark(&b->header, mark);
    if (lir_node_num_uses(f) == 1)
        cmpbep_graph_node_set_mark(&f->header, mark);
    const bool sunk = mfp_sink(state, p, i, a, mark);
    // The mark is given back before the result is tested, so the failure path releases it too.
    cmpbep_graph_release_visit_mark(function->node_graph, mark);
    if (!sunk)
        return false;

    lir_node *phi = lir_node_new_phi(context, k, mix->type);
    if (phi == nullptr)
        return false;
    lir_node_replace_uses(mix, phi);
    return lir_phi_add_incoming(context, k, phi, a, p) != nullptr &&
           lir_phi_add_incoming(context, k, phi, mix, i) != nullptr;
}

} // namespace

// Returns 1 both when nothing matched and after a rewrite, and 0 only on failure.
int lir_pass_mix_fast_path(lir_pass_state *state)
{
    lir_function *function = state->function;
    lir_cfg *cfg = function != nullptr ? function->cfg : nullptr;
    if (cfg == nullptr || cfg->entry == nullptr)
        return 1;
    // A fresh depth-first numbering: the runner's is from before the pass.
    if (!lir_function_compute_dominators(state->context->pool, function))
        return 0;
    if (cfg->po_blocks == nullptr)
        return 1;
    for (uint32_t b = 0; b < cfg->po_count; b++) {
        lir_block *block = cfg->po_blocks[b];
        if (block == nullptr)
            continue;
        lir_node_snapshot nodes{};
        if (!lir_block_collect_nodes_reverse(state->scratch_pool, block, &nodes))
            return 0;
        for (uint32_t n = 0; n < nodes.count; n++) {
            if (!mfp_matches(nodes.nodes[n]))
                continue;
            if (!mfp_rewrite(state, nodes.nodes[n]))
                return 0;
            // The rewrite splits blocks and moves nodes, so the block list and this snapshot no
            // longer describe the function. The pass leaves the loops here with fresh dominators,
            // and a second such mix waits for another run.
            return lir_function_compute_dominators(state->context->pool, function) ? 1 : 0;
        }
    }
    return 1;
}
