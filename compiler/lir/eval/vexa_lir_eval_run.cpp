// The LIR evaluator's driver: walks a function from its entry block under a
// node budget, gives every node it reaches a value buffer for the run,
// stages phis on block entry, follows jumps by their condition and hands
// the returned values back as pseudo constant nodes.

#include <string.h>

#include "compiler/lir/eval/vexa_lir_evalp.h"

namespace {

enum lirp_run_end {
    LIRP_RUN_ON,
    // *incomplete cleared.
    LIRP_RUN_FINISHED,
    // *incomplete left set.
    LIRP_RUN_STOPPED,
    LIRP_RUN_OUT_OF_MEMORY,
};

struct lirp_run {
    lir_context *context;
    cmpbep_pool *pool;
    lir_function *function;
    uint32_t mark;
    uint32_t max_results;
    lir_node **results;
    int32_t budget;
    lir_eval_callback unhandled;
    void *unhandled_data;
    lir_eval_callback after_node;
    void *after_node_data;
};

bool lirp_has_value(const lirp_run &run, const lir_node *node)
{
    return cmpbep_graph_node_is_marked(&node->header, run.mark) && lirp_eval_buffer(node) != nullptr;
}

// The first visit of the run marks the node and gives it a fresh zeroed
// buffer (a phi's is twice its size: current value, then the staged one);
// later visits reuse it.
bool lirp_prepare(const lirp_run &run, lir_node *node)
{
    if (cmpbep_graph_node_is_marked(&node->header, run.mark))
        return true;
    uint32_t size = lir_type_get_size_bytes(node->type);
    if (node->opcode == CMPBE_OP_PHI)
        size *= 2;
    uint8_t *buffer = static_cast<uint8_t *>(cmpbep_pool_alloc(run.pool, size));
    if (buffer == nullptr)
        return false;
    cmpbep_graph_node_set_mark(&node->header, run.mark);
    lirp_eval_set_buffer(node, buffer);
    return true;
}

// Every operand holds a value of this run: a node reached only by an
// earlier run, or never, has nothing to read.
bool lirp_operands_ready(const lirp_run &run, const lir_node *node)
{
    for (const lir_use *e = lir_node_first_operand_edge(node); e != nullptr; e = lir_use_next_in(e))
        if (e->incoming == 0 && !lirp_has_value(run, lir_use_source(e)))
            return false;
    return true;
}

// Stages the phis at the head of the block with the values arriving over
// the edge from prev, all before any of them changes.
lirp_run_end lirp_enter_block(const lirp_run &run, lir_block *block, const lir_block *prev)
{
    for (lir_node *phi = block->first_node; phi != nullptr && phi->opcode == CMPBE_OP_PHI; phi = phi->next) {
        if (!lirp_prepare(run, phi))
            return LIRP_RUN_OUT_OF_MEMORY;
        const lir_node *value = nullptr;
        for (const lir_use *e = lir_node_first_operand_edge(phi); e != nullptr; e = lir_use_next_in(e)) {
            const lir_cfg_edge *edge = e->incoming != 0 ? e->cfg_edge : nullptr;
            if (edge != nullptr && prev != nullptr &&
                reinterpret_cast<const lir_block *>(edge->header.ends[0]) == prev) {
                value = lir_use_source(e);
                break;
            }
        }
        if (value == nullptr || !lirp_has_value(run, value))
            return LIRP_RUN_STOPPED;
        uint32_t size = lir_type_get_size_bytes(phi->type);
        uint32_t have = lir_type_get_size_bytes(value->type);
        uint8_t *staged = lirp_eval_buffer(phi) + size;
        memset(staged, 0, size);
        memcpy(staged, lirp_eval_buffer(value), have < size ? have : size);
    }
    return LIRP_RUN_ON;
}

// The return-values node: operand i presented in pseudo node i.
lirp_run_end lirp_return(const lirp_run &run, const lir_node *node)
{
    uint32_t n = run.results != nullptr ? run.max_results : 0;
    if (n > run.function->ret_count)
        n = run.function->ret_count;
    if (n > LIR_EVAL_MAX_VIEWS)
        n = LIR_EVAL_MAX_VIEWS;
    for (uint32_t i = 0; i < n; i++) {
        const lir_use *edge = lir_node_get_operand_edge(node, i);
        if (edge == nullptr)
            return LIRP_RUN_STOPPED;
    }
    for (uint32_t i = 0; i < n; i++) {
        const lir_node *value = lir_use_source(lir_node_get_operand_edge(node, i));
        lir_node *view = &run.context->eval_views[i];
        view->opcode = CMPBE_OP_CONSTANT;
        view->type = value->type;
        view->payload.lanes = lirp_eval_buffer(value);
        run.results[i] = view;
    }
    return LIRP_RUN_FINISHED;
}

// One node of the block walk.
lirp_run_end lirp_step(lirp_run &run, lir_node *node)
{
    if (run.budget <= 0)
        return LIRP_RUN_STOPPED;
    run.budget--;
    if (!lirp_prepare(run, node))
        return LIRP_RUN_OUT_OF_MEMORY;
    uint8_t *buffer = lirp_eval_buffer(node);
    uint32_t size = lir_type_get_size_bytes(node->type);
    if (node->opcode != CMPBE_OP_PHI && !lirp_operands_ready(run, node))
        return LIRP_RUN_STOPPED;
    if (!lir_eval_node(run.context, node)) {
        switch (node->opcode) {
        case CMPBE_OP_CONSTANT:
            if (node->payload.lanes == nullptr)
                return LIRP_RUN_STOPPED;
            memcpy(buffer, node->payload.lanes, size);
            break;
        case CMPBE_OP_PHI:
            memcpy(buffer, buffer + size, size);
            break;
        case CMPBE_OP_UNDEF:
            memset(buffer, 0, size);
            break;
        case CMPBE_OP_RETURN_VALUES:
            return lirp_return(run, node);
        default:
            if (run.unhandled == nullptr || !run.unhandled(node, run.unhandled_data))
                return LIRP_RUN_STOPPED;
            break;
        }
    }
    if (run.after_node != nullptr && !run.after_node(node, run.after_node_data))
        return LIRP_RUN_STOPPED;
    return LIRP_RUN_ON;
}

// The edge a jump takes: the taken one when the condition's low byte is
// set, else the other; NULL when the block has no such edge.
lir_cfg_edge *lirp_jump_edge(const lirp_run &run, const lir_block *block, lirp_run_end *end)
{
    uint32_t taken = 0;
    const lir_node *condition = lir_block_get_terminator_value(block);
    if (condition != nullptr) {
        if (!lirp_has_value(run, condition)) {
            *end = LIRP_RUN_STOPPED;
            return nullptr;
        }
        taken = lir_type_get_size_bytes(condition->type) > 0 && lirp_eval_buffer(condition)[0] != 0;
    }
    for (cmpbep_graph_edge *e = block->cfg_edges.heads[1]; e != nullptr; e = e->next[1]) {
        lir_cfg_edge *edge = reinterpret_cast<lir_cfg_edge *>(e);
        if ((edge->taken != 0) == (taken != 0))
            return edge;
    }
    *end = LIRP_RUN_STOPPED;
    return nullptr;
}

lirp_run_end lirp_walk(lirp_run &run)
{
    lir_block *prev = nullptr;
    lir_block *block = run.function->cfg->entry;
    // Blocks entered in a row without a node: more than there are blocks
    // means a cycle that would never use up the budget.
    uint32_t empty_run = 0;
    while (block != nullptr) {
        lirp_run_end end = lirp_enter_block(run, block, prev);
        if (end != LIRP_RUN_ON)
            return end;
        if (block->first_node == nullptr) {
            if (++empty_run > run.function->cfg->block_count)
                return LIRP_RUN_STOPPED;
        } else {
            empty_run = 0;
        }
        for (lir_node *node = block->first_node; node != nullptr; node = node->next) {
            end = lirp_step(run, node);
            if (end != LIRP_RUN_ON)
                return end;
        }
        switch (block->term_kind) {
        case CMPBE_TERM_KIND_EXIT:
        case CMPBE_TERM_KIND_RETURN:
            return LIRP_RUN_FINISHED;
        case CMPBE_TERM_KIND_JUMP: {
            end = LIRP_RUN_ON;
            lir_cfg_edge *edge = lirp_jump_edge(run, block, &end);
            if (edge == nullptr)
                return end;
            prev = block;
            block = reinterpret_cast<lir_block *>(edge->header.ends[1]);
            break;
        }
        default:
            return LIRP_RUN_STOPPED;
        }
    }
    return LIRP_RUN_STOPPED;
}

} // namespace

bool lir_eval_function(lir_context *context, cmpbep_pool *pool, lir_function *function, uint32_t max_results,
                       lir_node **results, int32_t max_steps, bool *incomplete, lir_eval_callback unhandled,
                       void *unhandled_data, lir_eval_callback after_node, void *after_node_data)
{
    *incomplete = true;
    uint32_t mark = cmpbep_graph_new_visit_mark(function->node_graph);
    // Every slot is held by another walk: no value could be told apart
    // from that walk's data, so nothing is evaluated.
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return true;
    lir_node *views = static_cast<lir_node *>(cmpbep_pool_alloc(pool, LIR_EVAL_MAX_VIEWS * sizeof(lir_node)));
    if (views == nullptr) {
        cmpbep_graph_release_visit_mark(function->node_graph, mark);
        return false;
    }
    context->eval_views = views;
    lirp_run run = {context,   pool,      function,       mark,       max_results,    results,
                    max_steps, unhandled, unhandled_data, after_node, after_node_data};
    lirp_run_end end = lirp_walk(run);
    cmpbep_graph_release_visit_mark(function->node_graph, mark);
    if (end == LIRP_RUN_OUT_OF_MEMORY)
        return false;
    if (end == LIRP_RUN_FINISHED)
        *incomplete = false;
    return true;
}
