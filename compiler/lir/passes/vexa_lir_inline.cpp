// Function inlining: every call an entry function makes is replaced by a
// copy of the callee's body, round after round until no call is left, so
// that the back end sees one function per entry point. There is no cost
// model: the target has no call instruction.

#include <stdint.h>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/core/vexa_lir_nodep.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/vexa_lir.h"

namespace {

void *lirp_inline_image(const cutils_ptrdict *map, const void *key)
{
    void *value = nullptr;
    return cutils_ptrdict_get(map, reinterpret_cast<uintptr_t>(key), &value) == 0 ? value : nullptr;
}

// The callee's own no-inline flag is the function's further flag byte, which
// only the text form sets.
bool lirp_call_is_inlinable(const lir_node *node)
{
    if (node->opcode != CMPBE_OP_CALL || node->payload.call.flag != 0)
        return false;
    const lir_function *callee = node->payload.call.function;
    return callee != nullptr && callee->read_from_text == 0 && callee->cfg != nullptr && callee->cfg->entry != nullptr;
}

bool lirp_collect_calls(lir_function *function, cmpbep_ptr_set *calls)
{
    lir_block_iter iter;
    lir_function_blocks_list_begin(function, &iter);
    for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter))
        for (lir_node *n = b->first_node; n != nullptr; n = n->next)
            if (lirp_call_is_inlinable(n) && !cmpbep_ptr_set_insert(calls, n))
                return false;
    return true;
}

// The copied blocks' terminators and phi operands, once every block has its
// copy. The exit's copy is left for the caller, which joins it to the rest
// of the caller's block; a block the copy did not reach has no image.
bool lirp_connect_copy(lir_context *context, const cutils_ptrdict *map, lir_function *callee)
{
    for (cmpbep_graph_node *g = callee->cfg->graph->first_node; g != nullptr; g = g->next) {
        auto *u = reinterpret_cast<lir_block *>(g);
        if (u == callee->cfg->exit || lirp_inline_image(map, u) == nullptr)
            continue;
        if (u->term_kind >= CMPBE_TERM_KIND_BRD && u->term_kind <= CMPBE_TERM_KIND_JUMP &&
            !lirp_clone_terminator(context, map, u))
            return false;
    }
    for (cmpbep_graph_node *g = callee->cfg->graph->first_node; g != nullptr; g = g->next) {
        auto *u = reinterpret_cast<lir_block *>(g);
        if (lirp_inline_image(map, u) != nullptr && !lirp_clone_phis(map, u, true))
            return false;
    }
    return true;
}

// Arguments take the place of the copied parameters, the returned values
// that of the call's results.
void lirp_bind_values(const cutils_ptrdict *map, lir_node *call, lir_function *callee)
{
    const uint32_t args = lir_node_num_operands(call);
    for (uint32_t i = 0; i < callee->param_count && i < args; i++) {
        lir_node *param = callee->param_nodes[i];
        auto *copy = param != nullptr ? static_cast<lir_node *>(lirp_inline_image(map, param)) : nullptr;
        if (copy != nullptr)
            lir_node_replace_uses(copy, lir_node_get_operand(call, i));
    }
    lir_block *exit = callee->cfg->exit;
    lir_node *returned = exit != nullptr ? lir_block_get_terminator_value(exit) : nullptr;
    auto *copy = returned != nullptr && returned->opcode == CMPBE_OP_RETURN_VALUES
                     ? static_cast<lir_node *>(lirp_inline_image(map, returned))
                     : nullptr;
    if (copy == nullptr)
        return;
    const uint32_t count = lir_node_num_operands(copy);
    for (lir_use *u = lir_node_first_use(call); u != nullptr; u = lir_use_next_out(u)) {
        lir_node *result = lir_use_target(u);
        if (result->opcode == CMPBE_OP_CALL_RESULT && result->payload.imm.value < count)
            lir_node_replace_uses(result, lir_node_get_operand(copy, result->payload.imm.value));
    }
}

bool lirp_inline_call(lir_pass_state *state, lir_node *call)
{
    lir_context *context = state->context;
    cmpbep_pool *pool = state->scratch_pool;
    lir_block *b = call->block;
    lir_function *function = b->function;
    lir_function *callee = call->payload.call.function;
    lir_block *rest = lir_block_split(b, call, 1);
    if (rest == nullptr || !lir_function_compute_dominators(pool, callee))
        return false;
    cmpbep_ptr_set *children = lir_cfg_dom_children(pool, callee->cfg);
    cutils_ptrdict *map = cmpbep_ptrdict_new(pool);
    if (children == nullptr || map == nullptr ||
        !lir_clone_block_subtree(context, map, children, function, callee->cfg->entry, 1) ||
        !lirp_connect_copy(context, map, callee))
        return false;
    auto *entry_copy = static_cast<lir_block *>(lirp_inline_image(map, callee->cfg->entry));
    if (entry_copy == nullptr ||
        lir_block_set_terminator(context, b, CMPBE_TERM_KIND_JUMP, nullptr, entry_copy, nullptr) == nullptr)
        return false;
    // A callee whose exit cannot be reached never comes back: the rest of
    // the block is then unreachable too.
    auto *exit_copy =
        callee->cfg->exit != nullptr ? static_cast<lir_block *>(lirp_inline_image(map, callee->cfg->exit)) : nullptr;
    if (exit_copy != nullptr &&
        lir_block_set_terminator(context, exit_copy, CMPBE_TERM_KIND_JUMP, nullptr, rest, nullptr) == nullptr)
        return false;
    lirp_bind_values(map, call, callee);
    lir_node_make_undef(call);
    // An entry point is still compiled for its own sake.
    if (callee->call_count == 0 && !callee->is_entry)
        lir_function_destroy_nodes(callee);
    return true;
}

uint32_t lirp_function_count(const lir_module *module)
{
    uint32_t count = 0;
    for (const lir_function_entry *e = module->functions; e != nullptr; e = e->next)
        count++;
    return count;
}

bool lirp_inline_into(lir_pass_state *state, lir_function *function, uint32_t max_rounds)
{
    for (uint32_t round = 0;; round++) {
        cmpbep_ptr_set calls;
        cmpbep_ptr_set_init(&calls, state->scratch_pool);
        if (!lirp_collect_calls(function, &calls))
            return false;
        const bool inlined = cmpbep_ptr_set_count(&calls) > 0;
        cmpbep_ptr_set_iter it;
        cmpbep_ptr_set_iter_init(&it, &calls);
        for (void *k = cmpbep_ptr_set_iter_next(&it); k != nullptr; k = cmpbep_ptr_set_iter_next(&it))
            if (!lirp_inline_call(state, static_cast<lir_node *>(k)))
                return false;
        if (!lir_function_remove_unused_nodes(function))
            return false;
        if (!inlined)
            break;
        // Without a cycle every round takes one level of calls away, and
        // there are no more levels than functions. The recursion search
        // does not run on a target that switches it off, so a cycle would
        // otherwise inline without end.
        if (round >= max_rounds) {
            // What was inlined stays, with dominators that match it.
            lir_function_compute_dominators(state->scratch_pool, function);
            return false;
        }
    }
    return lir_function_compute_dominators(state->scratch_pool, function);
}

} // namespace

int lir_pass_inline_functions(lir_pass_state *state)
{
    lir_context *context = state->context;
    lir_module *module = state->module;
    // Inlining a cycle would never end: the compile fails on one instead.
    int found = 0;
    if (!lir_module_find_recursion(context, &found) || found != 0)
        return 0;
    const uint32_t max_rounds = lirp_function_count(module);
    for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
        if (e->function->is_entry && !lirp_inline_into(state, e->function, max_rounds))
            return 0;
    if (context->target->entry_point != 0)
        return lir_module_find_recursion(context, nullptr);
    return 1;
}
