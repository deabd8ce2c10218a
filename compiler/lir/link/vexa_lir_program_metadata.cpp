// program_metadata: marks each storage buffer that a memory write is
// reached from ("gfx.stored_ssbo"), so that the translation can tell
// read-only buffers apart. From every reference to a storage buffer the
// walk follows the address through everything that does not touch memory
// (and through the integer-address load 194); a read ends that branch, but
// the scan goes on with the address's other uses, so a write reached from
// the same address after a load is still seen.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/core/vexa_lir_symbol.h"

namespace {

const uint32_t kStorageBufferSpace = 10;

// *written when a write is reached from the reference; false on failure.
bool lirp_reaches_write(cmpbep_ptr_array *worklist, lir_node *reference, uint32_t mark, bool *written)
{
    worklist->count = 0;
    if (!cmpbep_ptr_array_push(worklist, reference))
        return false;
    while (worklist->count > 0) {
        lir_node *n = static_cast<lir_node *>(worklist->items[--worklist->count]);
        for (lir_use *use = lir_node_first_use(n); use != nullptr; use = lir_use_next_out(use)) {
            lir_node *user = lir_use_target(use);
            if (cmpbep_graph_node_is_marked(&user->header, mark))
                continue;
            cmpbep_graph_node_set_mark(&user->header, mark);
            if (lir_op_writes_memory(user)) {
                *written = true;
                return true;
            }
            if (lir_op_reads_memory(user) && user->opcode != CMPBE_OP_MEM_194)
                continue;
            if (!cmpbep_ptr_array_push(worklist, user))
                return false;
        }
    }
    return true;
}

} // namespace

int lir_pass_program_metadata(lir_pass_state *state)
{
    lir_function *function = state->function;
    cmpbep_ptr_array worklist;
    if (!cmpbep_ptr_array_init(&worklist, state->scratch_pool, 16))
        return 0;
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(state->scratch_pool, function, &iter))
        return 0;
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter)) {
        lir_node_snapshot nodes;
        if (!lir_block_collect_nodes(state->scratch_pool, block, &nodes))
            return 0;
        for (uint32_t i = 0; i < nodes.count; i++) {
            lir_node *n = nodes.nodes[i];
            if (n->opcode != CMPBE_OP_SYMBOL_ADDRESS || lir_type_get_address_space(n->type) != kStorageBufferSpace)
                continue;
            lir_symbol *symbol = n->payload.symbol;
            if (symbol == nullptr)
                continue;
            uint32_t mark = cmpbep_graph_new_visit_mark(function->node_graph);
            if (mark == CMPBEP_GRAPH_NO_MARK)
                return 0;
            bool written = false;
            bool ok = lirp_reaches_write(&worklist, n, mark, &written);
            cmpbep_graph_release_visit_mark(function->node_graph, mark);
            if (!ok)
                return 0;
            if (written && !lir_metadata_set_flag(symbol->metadata, "gfx.stored_ssbo", true))
                return 0;
        }
    }
    return 1;
}
