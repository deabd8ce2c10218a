// Deep clones of functions: blocks in dominator-tree order on an explicit
// stack, so that every operand is copied before its users, then terminators
// and phi operands once every block has its copy.

#include "compiler/lir/core/vexa_lir_function.h"

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_nodep.h"

namespace {

// Copies functions through one pointer map that takes each original block and node to its copy,
// and a failed lookup comes back as null. Blocks are cloned from the dominator-tree root
// downwards, nodes in order within each, so operands find their copies in the map. Phis are first
// made empty, because a value over a back edge may not be copied yet. Terminators follow once the
// blocks are mapped and create the edges of the copy; phi operands come last because they are
// keyed by those edges.
void *lirp_image(const cutils_ptrdict *map, const void *key)
{
    void *value = nullptr;
    return cutils_ptrdict_get(map, reinterpret_cast<uintptr_t>(key), &value) == 0 ? value : nullptr;
}

lir_node *lirp_mapped_operand(void *map, lir_node *value)
{
    return static_cast<lir_node *>(lirp_image(static_cast<cutils_ptrdict *>(map), value));
}

bool lirp_map(cutils_ptrdict *map, const void *key, void *value)
{
    return cutils_ptrdict_insert(map, reinterpret_cast<uintptr_t>(key), value) == 0;
}

// The operands of a node other than a phi must already be in the map. A parameter that is to
// become undef is replaced by an unchained node and takes neither a payload nor a slot in
// param_nodes.
lir_node *lirp_copy_node(lir_context *context, cutils_ptrdict *map, lir_function *function, lir_block *copy_block,
                         lir_node *node, uint32_t params_undef)
{
    if (node->opcode == CMPBE_OP_PHI)
        return lir_node_new_phi(context, copy_block, node->type);
    if (node->opcode == CMPBE_OP_PARAMETER && params_undef != 0)
        return lir_node_new_unchained(context, copy_block, CMPBE_OP_UNDEF, node->type);
    lir_node *copy = lir_node_new(copy_block, node->opcode, node->type);
    if (copy == nullptr || !lirp_copy_operands(node, copy, lirp_mapped_operand, map))
        return nullptr;
    // Of the original's flags, the lane bits alone are carried over; the rest stay as creation and
    // operand copying left them.
    copy->flags |= node->flags & LIR_NODE_LANE_MASK;
    // This is a plain structure copy, so pointers held in the payload are shared with the original
    // node.
    copy->payload = node->payload;
    if (lir_node_is_pinned(node))
        lir_node_pin_to_block_end(copy, copy_block);
    // The index is checked against the function being built. With param_count 2, indices 0 and 1
    // are recorded, and a higher one is copied without being recorded.
    if (copy->opcode == CMPBE_OP_PARAMETER && copy->payload.parameter_index < function->param_count)
        function->param_nodes[copy->payload.parameter_index] = copy;
    return lirp_register_copy(function, copy) ? copy : nullptr;
}

// The block enters the map before its nodes are copied. Any failure returns at once and leaves the
// part already built in place.
bool lirp_clone_block(lir_context *context, cutils_ptrdict *map, lir_function *function, lir_block *block,
                      uint32_t params_undef)
{
    lir_block *copy_block = lir_block_new(context, function);
    if (copy_block == nullptr || !lirp_map(map, block, copy_block))
        return false;
    lir_node_snapshot nodes;
    if (!lir_block_collect_nodes(context->pool, block, &nodes))
        return false;
    for (uint32_t i = 0; i < nodes.count; i++) {
        lir_node *node = nodes.nodes[i];
        lir_node *copy = lirp_copy_node(context, map, function, copy_block, node, params_undef);
        if (copy == nullptr || !lirp_map(map, node, copy))
            return false;
        // Order edges are rebuilt from the original's predecessors, each of which must have been
        // copied earlier. This gives the copies the same ordering constraints as the originals.
        for (lir_use *e = lir_node_first_order_pred(node); e != nullptr; e = lir_use_next_in(e)) {
            auto *before = static_cast<lir_node *>(lirp_image(map, lir_use_source(e)));
            if (before == nullptr || lir_node_add_order_edge(function, before, copy) == nullptr)
                return false;
        }
    }
    copy_block->po_number = block->po_number;
    // The two refs are looked up in the same map, so what they point at must be in this block or
    // in something cloned before it. An empty ref stays as block creation left it.
    for (uint32_t i = 0; i < 2; i++) {
        if (block->refs[i] == nullptr)
            continue;
        copy_block->refs[i] = lirp_image(map, block->refs[i]);
        if (copy_block->refs[i] == nullptr)
            return false;
    }
    return true;
}

} // namespace

// Requires the block and its first successor to be mapped already. A missing second successor is
// allowed and turns the copy into a block with one successor.
bool lirp_clone_terminator(lir_context *context, const cutils_ptrdict *map, lir_block *block)
{
    auto *copy = static_cast<lir_block *>(lirp_image(map, block));
    if (copy == nullptr)
        return false;
    lir_node *value = lir_block_get_terminator_value(block);
    lir_node *copy_value = nullptr;
    if (value != nullptr && (copy_value = static_cast<lir_node *>(lirp_image(map, value))) == nullptr)
        return false;
    uint32_t kind = block->term_kind;
    switch (kind) {
    case CMPBE_TERM_KIND_BRD:
    case CMPBE_TERM_KIND_BRND:
    case CMPBE_TERM_KIND_JUMP: {
        cmpbep_graph_edge *first = block->cfg_edges.heads[1];
        cmpbep_graph_edge *second = first != nullptr ? first->next[1] : nullptr;
        auto *t1 = first != nullptr ? static_cast<lir_block *>(lirp_image(map, first->ends[1])) : nullptr;
        auto *t2 = second != nullptr ? static_cast<lir_block *>(lirp_image(map, second->ends[1])) : nullptr;
        if (first != nullptr && t1 == nullptr)
            return false;
        // The second edge is the taken one: it becomes target1 again.
        if (second != nullptr && t2 != nullptr)
            return lir_block_set_terminator(context, copy, kind, copy_value, t2, t1) != nullptr;
        // With at most one target left there is nothing to choose between, so the value is dropped
        // while the kind is kept. A block without successors passes null here and gets no edge.
        return lir_block_set_terminator(context, copy, kind, nullptr, t1, nullptr) != nullptr;
    }
    case CMPBE_TERM_KIND_EXIT:
        return lir_block_set_terminator(context, copy, kind, copy_value, nullptr, nullptr) != nullptr;
    // A block with any other kind counts as done, and its copy keeps the terminator state it was
    // created with.
    default:
        return true;
    }
}

// Runs after the terminators of all predecessors have been cloned, since each operand needs the
// edge between the copied blocks. The block itself must be in the map.
bool lirp_clone_phis(const cutils_ptrdict *map, lir_block *block, bool skip_unmapped)
{
    auto *copy = static_cast<lir_block *>(lirp_image(map, block));
    for (lir_node_entry *p = block->phis; p != nullptr; p = p->next) {
        auto *phi = static_cast<lir_node *>(lirp_image(map, p->node));
        if (phi == nullptr)
            return false;
        for (lir_use *u = lir_node_first_operand_edge(p->node); u != nullptr; u = lir_use_next_in(u)) {
            if (u->cfg_edge == nullptr)
                return false;
            auto *value = static_cast<lir_node *>(lirp_image(map, lir_use_source(u)));
            auto *pred = static_cast<lir_block *>(lirp_image(map, u->cfg_edge->header.ends[0]));
            // With skip_unmapped, a predecessor outside the cloned region is passed over before
            // its value is checked, as that value may have no copy either. For a mapped
            // predecessor, a missing value or edge is an error.
            if (pred == nullptr && skip_unmapped)
                continue;
            lir_cfg_edge *edge = pred != nullptr ? lir_block_find_edge(pred, copy) : nullptr;
            if (value == nullptr || edge == nullptr ||
                lir_phi_add_operand_on_edge(copy->function, value, phi, edge) == nullptr)
                return false;
        }
    }
    return true;
}

// The children array is indexed by the original blocks' po_number, so it must come from the same
// numbering as those blocks.
bool lir_clone_block_subtree(lir_context *context, cutils_ptrdict *map, const cmpbep_ptr_set *children,
                             lir_function *function, lir_block *block, uint32_t params_undef)
{
    uint32_t po_count = block->function->cfg->po_count;
    // The stack has a pool of its own, which is destroyed on success and failure alike, so the
    // walk leaves no stack memory in the context's pool.
    cmpbep_pool stack_pool;
    if (!cmpbep_pool_init(&stack_pool, 0, cmpbep_pool_get_allocator(context->pool)))
        return false;
    cmpbep_ptr_array stack;
    bool ok = cmpbep_ptr_array_init(&stack, &stack_pool, 16) && cmpbep_ptr_array_push(&stack, block);
    // Children go on the stack newest first, so that they come off in the
    // set's insertion order and each subtree is finished before the next.
    while (ok && stack.count > 0) {
        auto *b = static_cast<lir_block *>(cmpbep_ptr_array_pop(&stack));
        ok = lirp_clone_block(context, map, function, b, params_undef);
        // A number outside 0 to po_count - 1 has no entry in children, so such a block is copied
        // without descending. After a failure, the loop condition ends the walk.
        if (!ok || b->po_number < 0 || static_cast<uint32_t>(b->po_number) >= po_count)
            continue;
        cutils_ptrdict_iter it;
        cutils_ptrdict_riter_init(&it, &children[b->po_number].dict);
        uintptr_t key;
        void *value;
        // The set is read backwards and a result of 3 ends it. Children B, C are pushed as C, B,
        // so B is popped first.
        while (ok && cutils_ptrdict_riter_next(&it, &key, &value) != 3)
            ok = cmpbep_ptr_array_push(&stack, value);
    }
    cmpbep_pool_destroy(&stack_pool);
    return ok;
}

lir_function *lir_function_clone(lir_context *context, const char *name, lir_function *function)
{
    cmpbep_pool *pool = context->pool;
    cutils_ptrdict *map = cmpbep_ptrdict_new(pool);
    // Dominators are computed first because the child sets and the po_number values that index
    // them depend on them.
    if (map == nullptr || !lir_function_compute_dominators(pool, function))
        return nullptr;
    cmpbep_ptr_set *children = lir_cfg_dom_children(pool, function->cfg);
    if (children == nullptr)
        return nullptr;
    lir_function *copy = lir_function_new(context, function->ret_count, function->ret_types, name, function->is_entry,
                                          function->param_count, function->param_types);
    if (copy == nullptr)
        return nullptr;
    copy->metadata = lir_metadata_copy(pool, function->metadata);
    // A function without an entry block is complete at this point: signature and metadata are all
    // there is to copy.
    if (copy->metadata == nullptr || function->cfg->entry == nullptr)
        return copy->metadata != nullptr ? copy : nullptr;
    // The entry is the first block created in the new function, so lir_block_new makes its copy
    // the new entry. The exit is set later, when the exit terminator is cloned.
    if (!lir_clone_block_subtree(context, map, children, copy, function->cfg->entry, 0))
        return nullptr;
    // The list holds every block of the function, so each must have gained a copy in the walk
    // above; one without a copy makes the whole clone return null.
    for (cmpbep_graph_node *b = function->cfg->graph->first_node; b != nullptr; b = b->next)
        if (!lirp_clone_terminator(context, map, reinterpret_cast<lir_block *>(b)))
            return nullptr;
    // This is a separate pass because a phi can take a value from a block later in the list, whose
    // edges must exist by then.
    for (cmpbep_graph_node *b = function->cfg->graph->first_node; b != nullptr; b = b->next)
        if (!lirp_clone_phis(map, reinterpret_cast<lir_block *>(b), false))
            return nullptr;
    return copy;
}
