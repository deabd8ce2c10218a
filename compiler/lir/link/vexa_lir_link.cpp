// The entry points of the cross-stage optimisation, the sweep after each
// step, and the node tests the steps share.

#include "compiler/lir/link/vexa_lir_link.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_opclass.h"

namespace {

lir_context *lirp_stage(const lir_program_stages *stages, uint32_t i)
{
    lir_context *const all[5] = {stages->vertex, stages->tess_control, stages->tess_evaluation, stages->geometry,
                                 stages->fragment};
    return all[i];
}

int lirp_step(lir_program_stages *stages, int (*step)(lir_program_stages *))
{
    return step(stages) != 0 && lir_link_sweep(stages) != 0 ? 1 : 0;
}

} // namespace

bool lir_link_is_output_write(const lir_node *node)
{
    switch (node->opcode) {
    case CMPBE_OP_OUTPUT_STORE_F:
    case CMPBE_OP_OUTPUT_STORE_S:
    case CMPBE_OP_OUTPUT_STORE_U:
    case CMPBE_OP_OUTPUT_STORE_INDEXED_F:
    case CMPBE_OP_OUTPUT_STORE_INDEXED_S:
    case CMPBE_OP_OUTPUT_STORE_INDEXED_U:
        return lir_node_num_operands(node) > lir_link_write_value_index(node);
    default:
        return false;
    }
}

bool lir_link_is_input_read(const lir_node *node)
{
    return (node->opcode == CMPBE_OP_PURE_READ_F || node->opcode == CMPBE_OP_PURE_READ_S ||
            node->opcode == CMPBE_OP_PURE_READ_U) &&
           lir_node_num_operands(node) >= 2;
}

uint32_t lir_link_write_value_index(const lir_node *write)
{
    return write->opcode == CMPBE_OP_OUTPUT_STORE_INDEXED_F || write->opcode == CMPBE_OP_OUTPUT_STORE_INDEXED_S ||
                   write->opcode == CMPBE_OP_OUTPUT_STORE_INDEXED_U
               ? 2
               : 1;
}

lir_symbol *lir_link_address_symbol(const lir_node *address, bool through_chain)
{
    if (address != nullptr && through_chain && address->opcode == CMPBE_OP_ACCESS_CHAIN &&
        lir_node_num_operands(address) >= 1)
        address = lir_node_get_operand(address, 0);
    return address != nullptr && address->opcode == CMPBE_OP_SYMBOL_ADDRESS ? address->payload.symbol : nullptr;
}

bool lir_link_remove_write(lir_node *write)
{
    if (!lir_node_bridge_ordering(write))
        return false;
    lir_node_make_undef(write);
    return true;
}

bool lir_node_feeds_memory_read(cmpbep_pool *pool, const lir_node *node, bool *ok)
{
    cmpbep_ptr_set seen;
    cmpbep_ptr_set_init(&seen, pool);
    cmpbep_ptr_array work;
    if (!cmpbep_ptr_array_init(&work, pool, 8) || !cmpbep_ptr_set_insert(&seen, node) ||
        !cmpbep_ptr_array_push(&work, const_cast<lir_node *>(node))) {
        *ok = false;
        return false;
    }
    while (work.count != 0) {
        const lir_node *n = static_cast<const lir_node *>(cmpbep_ptr_array_pop(&work));
        if (lir_op_reads_memory(n))
            return true;
        for (lir_use *u = lir_node_first_use(n); u != nullptr; u = lir_use_next_out(u)) {
            lir_node *user = lir_use_target(u);
            if (cmpbep_ptr_set_contains(&seen, user))
                continue;
            if (!cmpbep_ptr_set_insert(&seen, user) || !cmpbep_ptr_array_push(&work, user)) {
                *ok = false;
                return false;
            }
        }
    }
    return false;
}

int lir_link_sweep(const lir_program_stages *stages)
{
    for (uint32_t i = 0; i < 5; i++) {
        lir_context *context = lirp_stage(stages, i);
        if (context == nullptr)
            continue;
        for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
            if (!lir_function_remove_unused_nodes(e->function) ||
                !lir_function_compute_dominators(context->pool, e->function))
                return 0;
    }
    return 1;
}

int lir_link_optimize_stages(lir_context *vertex, lir_context *tess_control, lir_context *tess_evaluation,
                             lir_context *geometry, lir_context *fragment, uint8_t xfb, cmpbep_pool *pool,
                             uint8_t extra_sweep)
{
    lir_program_stages stages = {pool, vertex, tess_control, tess_evaluation, geometry, fragment, xfb};
    if (vertex->backend == LIR_BACKEND_SPIRV && !lirp_step(&stages, lir_link_apply_noperspective))
        return 0;
    if (!lirp_step(&stages, lir_link_remove_builtin_writes) ||
        !lirp_step(&stages, lir_link_fold_previous_stage_builtins) ||
        !lirp_step(&stages, lir_link_remove_dead_outputs_chain))
        return 0;
    return extra_sweep == 0 || lir_link_sweep(&stages) != 0 ? 1 : 0;
}

int lir_link_optimize_vertex_fragment(lir_context *vertex, lir_context *fragment, uint8_t xfb, cmpbep_pool *pool)
{
    lir_program_stages stages = {pool, vertex, nullptr, nullptr, nullptr, fragment, xfb};
    if (vertex->backend == LIR_BACKEND_SPIRV && !lirp_step(&stages, lir_link_apply_noperspective))
        return 0;
    return lirp_step(&stages, lir_link_fold_previous_stage_builtins) != 0 &&
                   lirp_step(&stages, lir_link_remove_builtin_writes) != 0 &&
                   lirp_step(&stages, lir_link_remove_dead_outputs_chain) != 0 &&
                   lirp_step(&stages, lir_link_propagate_outputs) != 0 &&
                   lirp_step(&stages, lir_link_pack_components) != 0 && lir_link_variant_kill_mask(&stages) != 0
               ? 1
               : 0;
}
