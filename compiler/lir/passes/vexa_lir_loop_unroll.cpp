// The loop unroller's choice for one loop, from its trip count and the work
// its copies would keep after folding.

#include "compiler/lir/passes/vexa_lir_loop_unroll.h"

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/interface/support/vexa_ccomp_options.h"
#include "compiler/lir/core/cfg/vexa_lir_loop.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_symbol.h"

namespace {

// Chooses full unrolling, unrolling by two or no unrolling from node counts gathered over the
// loop's body. The measuring walk counts the nodes that cost something and sorts values into
// foldable and not foldable, taking the induction phi as constant. Its two graph marks last for
// one whole measurement, so an operand shared between nodes or blocks is decided once. The
// decision subtracts the foldable nodes, multiplies the rest by the trip count and compares the
// product with a threshold taken from the target's options. Measuring has to come before deciding,
// which reads only the finished counts.
constexpr uint32_t lirp_threshold = 165;
constexpr uint32_t lirp_aggressive_threshold = 565;

} // namespace

uint32_t lir_unroll_threshold(const lir_context *context)
{
    const essl_compiler_options *options = context->target != nullptr ? context->target->options : nullptr;
    if (options == nullptr)
        return lirp_threshold;
    // Tested before the option, so aggressive unrolling has no effect on a GPU with this feature.
    if (hwfeat_has_feature(options->gpu.features, HWFEAT_FAMILY_DROVANE) != 0)
        return lirp_threshold;
    return options->aggressive_unrolling != 0 ? lirp_aggressive_threshold : lirp_threshold;
}

lir_unroll_choice lir_unroll_decide(const lir_unroll_cost *cost, int64_t trip_count, uint32_t threshold,
                                    bool exiting_known, bool exits_at_latch, bool integer_counter)
{
    lir_unroll_choice none = {0, 0, 0};
    // A loop that runs once has nothing to unroll; a count of 0 (zero step)
    // or below (empty range) is no count at all.
    if (trip_count < 2)
        return none;
    const uint64_t folded = static_cast<uint64_t>(cost->foldable_loads) + cost->foldable_other;
    // Clamped at zero because an unsigned difference would wrap to a huge cost. With threshold 165
    // and 20 nodes of which 8 fold, 12 are kept: 10 iterations give 120 and the loop becomes 10
    // copies, while 20 iterations give 240 and fall through to the rules below.
    const uint64_t kept = cost->nodes > folded ? cost->nodes - folded : 0;
    // In 64 bits: a trip count near 2^31 must not wrap the product.
    const uint64_t work = kept * static_cast<uint64_t>(trip_count);
    // When every counted node folds, work is 0 whatever the trip count, and only the copy limit
    // stops a loop of 1000 iterations. Full unrolling does not ask for a known exit.
    if (work < threshold && trip_count <= LIR_UNROLL_MAX_FULL_COPIES)
        return {static_cast<uint32_t>(trip_count), 0, 0};
    // The limit applies to the unreduced node count: foldable nodes earn no credit when unrolling
    // by two.
    if (cost->nodes > LIR_UNROLL_MAX_PARTIAL_NODES || !exiting_known)
        return none;
    const bool odd = (trip_count & 1) != 0;
    // Here only the second copy of the pair may leave, so the pair needs an even number of tests:
    // 8 run as 4 rounds, 7 as one peeled copy and 3 rounds.
    if (exits_at_latch) {
        if (odd && !integer_counter)
            return none;
        return {2, static_cast<uint8_t>(odd ? 1 : 0), 1};
    }
    // An exit elsewhere leaves from the first copy of the pair. With 7 tests, numbers 1, 3, 5 and
    // 7 fall there and the last one leaves; with 8 the leaving test would fall in the second copy,
    // whose exit is pinned.
    if (!odd)
        return none;
    return {2, 0, 1};
}

namespace {

// Conversions, swizzles, combines, references and the invocation ids cost
// nothing in a copy.
bool lirp_is_free(const lir_node *n)
{
    switch (n->opcode) {
    case CMPBE_OP_FNEG:
    case CMPBE_OP_BITCAST:
    case CMPBE_OP_FEXT:
    case CMPBE_OP_BOOL_WIDEN:
    case CMPBE_OP_BOOL_NARROW:
    case CMPBE_OP_FTRUNC:
    case CMPBE_OP_TRUNC:
    case CMPBE_OP_SEXT:
    case CMPBE_OP_ZEXT:
    case CMPBE_OP_SYMBOL_ADDRESS:
    case CMPBE_OP_SYMBOL_POINTER:
    case CMPBE_OP_CONSTANT:
    case CMPBE_OP_SYMBOL_INT_REF:
    case CMPBE_OP_PHI:
    case CMPBE_OP_SWIZZLE:
    case CMPBE_OP_COMBINE:
    case CMPBE_OP_FORWARD_74:
    case CMPBE_OP_LOCAL_INVOCATION_ID:
    case CMPBE_OP_GLOBAL_INVOCATION_ID:
        return true;
    // Free only when operand 1 is already a constant. With a computed operand the node is counted,
    // and may still be credited later as a foldable load.
    case CMPBE_OP_MEM_194: {
        if (lir_node_num_operands(n) < 2)
            return false;
        uint32_t op = lir_node_get_operand(n, 1)->opcode;
        return op == CMPBE_OP_CONSTANT || op == CMPBE_OP_SYMBOL_INT_REF;
    }
    default:
        return false;
    }
}

// The base cases of the walk. They must be asked before lirp_fold_rule, which refuses any node
// without operands.
bool lirp_is_leaf_foldable(const lir_node *n)
{
    switch (n->opcode) {
    case CMPBE_OP_SYMBOL_ADDRESS:
    case CMPBE_OP_SYMBOL_POINTER:
    case CMPBE_OP_CONSTANT:
    case CMPBE_OP_SYMBOL_INT_REF:
    case CMPBE_OP_FORWARD_74:
    case CMPBE_OP_ALLOCA:
        return true;
    default:
        return false;
    }
}

// The operands a foldable answer depends on: first .. first + count - 1.
struct lirp_fold_deps {
    uint32_t first;
    uint32_t count;
};

// false: not foldable whatever the operands; otherwise deps says which
// operands decide.
bool lirp_fold_rule(const lir_node *n, lirp_fold_deps *deps)
{
    const uint32_t operands = lir_node_num_operands(n);
    // The induction phi is marked before the walk and never gets here, so refusing phis rejects
    // the other loop-carried values. It also ends the walk, since a cycle of values passes through
    // a phi.
    if (n->opcode == CMPBE_OP_PHI || operands == 0 || lir_op_is_texture(n))
        return false;
    if (n->opcode == CMPBE_OP_LOAD) {
        lir_type t = lir_node_get_operand(n, 0)->type;
        *deps = {0, 1};
        return lir_type_get_kind(t) == LIR_TYPE_KIND_POINTER && lir_type_get_address_space(t) == 8;
    }
    if (n->opcode == CMPBE_OP_MEM_194) {
        if (operands < 2)
            return false;
        const lir_node *base = lir_node_get_operand(n, 0);
        bool uniform = base->opcode == CMPBE_OP_FORWARD_74;
        // A symbol without metadata counts as uniform; a missing symbol or the flag refuses it.
        // The base is judged here in full, so only operand 1 is left to decide.
        if (base->opcode == CMPBE_OP_SYMBOL_POINTER)
            uniform = base->payload.symbol != nullptr &&
                      !(base->payload.symbol->metadata != nullptr &&
                        lir_metadata_get_flag(base->payload.symbol->metadata, "disallow_rmu"));
        *deps = {1, 1};
        return uniform;
    }
    // The two foldable kinds of load have returned above; any other memory access is refused, even
    // with constant operands.
    if (lir_op_is_memory_access(n))
        return false;
    *deps = {0, operands};
    return true;
}

// A node with neither mark is undecided. The stack's storage is kept from one root to the next,
// and only its depth starts again.
struct lirp_fold_walk {
    cmpbep_pool *pool;
    cmpbep_graph *graph;
    uint32_t yes;
    uint32_t no;
    lir_node **stack;
    uint32_t depth;
    uint32_t capacity;
};

bool lirp_fold_push(lirp_fold_walk *w, lir_node *n)
{
    if (w->depth == w->capacity) {
        uint32_t capacity = w->capacity == 0 ? 32 : 2 * w->capacity;
        auto **grown = static_cast<lir_node **>(cmpbep_pool_alloc(w->pool, capacity * sizeof(lir_node *)));
        if (grown == nullptr)
            return false;
        for (uint32_t i = 0; i < w->depth; i++)
            grown[i] = w->stack[i];
        w->stack = grown;
        w->capacity = capacity;
    }
    w->stack[w->depth++] = n;
    return true;
}

bool lirp_decided(const lirp_fold_walk *w, const lir_node *n)
{
    return cmpbep_graph_node_is_marked(&n->header, w->yes) || cmpbep_graph_node_is_marked(&n->header, w->no);
}

// Decides n and every operand it depends on, without recursion: a node is
// decided once all the operands its rule names are.
bool lirp_classify(lirp_fold_walk *w, lir_node *root, bool *foldable)
{
    w->depth = 0;
    if (!lirp_decided(w, root) && !lirp_fold_push(w, root))
        return false;
    while (w->depth > 0) {
        lir_node *n = w->stack[w->depth - 1];
        // A node can be on the stack twice, when two waiting nodes share it or one uses it twice.
        // The upper entry decides it and the lower one is dropped here.
        if (lirp_decided(w, n)) {
            w->depth--;
            continue;
        }
        if (lirp_is_leaf_foldable(n)) {
            cmpbep_graph_node_set_mark(&n->header, w->yes);
            w->depth--;
            continue;
        }
        lirp_fold_deps deps = {0, 0};
        if (!lirp_fold_rule(n, &deps)) {
            cmpbep_graph_node_set_mark(&n->header, w->no);
            w->depth--;
            continue;
        }
        bool pending = false;
        bool all = true;
        for (uint32_t i = deps.first; i < deps.first + deps.count; i++) {
            lir_node *op = lir_node_get_operand(n, i);
            if (cmpbep_graph_node_is_marked(&op->header, w->no)) {
                all = false;
                break;
            }
            if (!cmpbep_graph_node_is_marked(&op->header, w->yes)) {
                pending = true;
                if (!lirp_fold_push(w, op))
                    return false;
            }
        }
        // The node stays below the operands just pushed and is scanned again once they are
        // decided.
        if (pending && all)
            continue;
        cmpbep_graph_node_set_mark(&n->header, all ? w->yes : w->no);
        // If a refused operand ended the scan after others were pushed, this drops one of those
        // instead of n. That is harmless: n is marked and goes when it comes to the top.
        w->depth--;
    }
    *foldable = cmpbep_graph_node_is_marked(&root->header, w->yes);
    return true;
}

bool lirp_measure_block(lirp_fold_walk *w, lir_block *b, lir_unroll_cost *cost)
{
    for (lir_node *n = b->first_node; n != nullptr; n = n->next) {
        if (lirp_is_free(n))
            continue;
        cost->nodes++;
        if (lir_op_is_texture(n)) {
            cmpbep_graph_node_set_mark(&n->header, w->no);
            continue;
        }
        bool foldable = false;
        if (!lirp_classify(w, n, &foldable))
            return false;
        if (!foldable)
            continue;
        if (n->opcode == CMPBE_OP_MEM_194 || n->opcode == CMPBE_OP_LOAD)
            cost->foldable_loads++;
        else
            cost->foldable_other++;
    }
    return true;
}

} // namespace

bool lir_unroll_measure(cmpbep_pool *pool, const lir_loop *loop, lir_node *induction, lir_unroll_cost *cost)
{
    *cost = {0, 0, 0};
    cmpbep_graph *graph = loop->header->function->node_graph;
    lirp_fold_walk w = {pool, graph, cmpbep_graph_new_visit_mark(graph), CMPBEP_GRAPH_NO_MARK, nullptr, 0, 0};
    w.no = cmpbep_graph_new_visit_mark(graph);
    bool ok = w.yes != CMPBEP_GRAPH_NO_MARK && w.no != CMPBEP_GRAPH_NO_MARK;
    if (ok && induction != nullptr)
        cmpbep_graph_node_set_mark(&induction->header, w.yes);
    // The header is measured first and skipped below, so it counts once whether or not the block
    // set holds it.
    ok = ok && lirp_measure_block(&w, loop->header, cost);
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &loop->blocks);
    for (void *b = cmpbep_ptr_set_iter_next(&it); ok && b != nullptr; b = cmpbep_ptr_set_iter_next(&it))
        if (b != loop->header)
            ok = lirp_measure_block(&w, static_cast<lir_block *>(b), cost);
    // Both marks are given back on failure too, each only if it was obtained.
    if (w.no != CMPBEP_GRAPH_NO_MARK)
        cmpbep_graph_release_visit_mark(graph, w.no);
    if (w.yes != CMPBEP_GRAPH_NO_MARK)
        cmpbep_graph_release_visit_mark(graph, w.yes);
    return ok;
}
