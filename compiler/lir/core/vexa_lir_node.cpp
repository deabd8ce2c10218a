// LIR nodes: creation and recycling, operands and uses, the unused list and
// its sweep, undef, clone and the terminator-value holders.

#include <assert.h>
#include <string.h>

#include "compiler/lir/core/vexa_lir_nodep.h"

namespace {

// Creates, edits, clones and recycles LIR nodes while keeping their graph edges, block lists and
// the function's unused list in step. A new node comes from the module's free list or the graph,
// joins its block and starts out listed as unused; gaining a use takes it off the list, and losing
// the last one can put it back. The sweep destroys what is still listed, which may free operands
// for its next pass, and destroyed nodes return to the free list. Operand edits should therefore
// go through the functions here, because changing edges directly in the graph leaves the unused
// state behind.
constexpr lirp_opcode_set LIRP_REMOVABLE_UNUSED =
    lirp_opcode_set_of({{76, 76}, {162, 167}, {188, 189}, {193, 194}, {197, 197}, {201, 202}, {210, 211}});

// The cast relies on the graph edge being the first member of lir_use.
lir_use *lirp_as_use(cmpbep_graph_edge *edge)
{
    return reinterpret_cast<lir_use *>(edge);
}

// The list must not be empty. The node comes back with its old contents, and nodes_free is left
// for the caller to adjust.
lir_node *lirp_free_list_pop(lir_module *module)
{
    lir_node *node = module->free_head;
    module->free_head = node->next;
    if (node->next != nullptr)
        node->next->prev = nullptr;
    else
        module->free_tail = nullptr;
    return node;
}

// The links are the same next and prev fields the block list uses, so the node must be out of its
// block first. The last node pushed is the first reused.
void lirp_free_list_push(lir_module *module, lir_node *node)
{
    node->prev = nullptr;
    node->next = module->free_head;
    if (module->free_head != nullptr)
        module->free_head->prev = node;
    else
        module->free_tail = node;
    module->free_head = node;
}

// Used for phis, which go in front of the block's other nodes; several new phis therefore stand in
// reverse order of creation.
void lirp_link_at_head(lir_block *block, lir_node *node)
{
    node->prev = nullptr;
    node->next = block->first_node;
    if (block->first_node != nullptr)
        block->first_node->prev = node;
    else
        block->last_node = node;
    block->first_node = node;
    block->node_count++;
}

// Walking the address of each link lets the first entry be removed like any other. A phi that is
// not on the list changes nothing.
void lirp_phi_list_remove(lir_block *block, const lir_node *phi)
{
    for (lir_node_entry **p = &block->phis; *p != nullptr; p = &(*p)->next)
        if ((*p)->node == phi) {
            *p = (*p)->next;
            return;
        }
}

bool lirp_phi_list_add(lir_context *context, lir_block *block, lir_node *phi)
{
    lir_node_entry *entry =
        reinterpret_cast<lir_node_entry *>(cmpbep_list_new_node(context->pool, sizeof(lir_node_entry)));
    if (entry == nullptr)
        return false;
    entry->node = phi;
    cmpbep_list_push_front(reinterpret_cast<cmpbep_list_node **>(&block->phis),
                           reinterpret_cast<cmpbep_list_node *>(entry));
    return true;
}

// Each round asks for the first edge again, since the one just removed can't be stepped from.
// Removal through lir_use_remove lets a source that lost its last use join the unused list.
void lirp_remove_operand_edges(lir_node *node)
{
    while (lir_use *use = lir_node_first_operand_edge(node))
        lir_use_remove(use);
}

// Control dependencies name nodes by plain pointers, not by edges, so a node can be needed here
// and still have no use. This walk over every block's list is what the sweep falls back on when it
// has no mark.
bool lirp_named_in_control_deps(const lir_function *function, const lir_node *node)
{
    for (cmpbep_graph_node *b = function->cfg->graph->first_node; b != nullptr; b = b->next)
        for (const lir_node_entry *e = reinterpret_cast<lir_block *>(b)->cdeps; e != nullptr; e = e->next)
            if (e->node == node)
                return true;
    return false;
}

void lirp_mark_control_deps(const lir_function *function, uint32_t mark)
{
    for (cmpbep_graph_node *b = function->cfg->graph->first_node; b != nullptr; b = b->next)
        for (lir_node_entry *e = reinterpret_cast<lir_block *>(b)->cdeps; e != nullptr; e = e->next)
            cmpbep_graph_node_set_mark(&e->node->header, mark);
}

// The passes of the sweep. mark, unless CMPBEP_GRAPH_NO_MARK, marks the
// nodes that control dependencies name; without it each listed node walks
// the lists.
bool lirp_sweep(lir_function *function, bool check_cdeps, uint32_t mark)
{
    bool destroyed = true;
    while (destroyed) {
        destroyed = false;
        lir_node *node = function->unused_tail;
        // Each pass runs from the tail to the head. Operands released on the way are appended at
        // the tail, behind the walk, so another pass must pick them up. With an unused b = neg(a),
        // pass one destroys b and lists a, pass two destroys a, and pass three finds nothing and
        // ends the loop.
        while (node != nullptr) {
            // Read before the node can be destroyed, which overwrites its links.
            lir_node *prev = node->unused_prev;
            bool named = check_cdeps && (mark != CMPBEP_GRAPH_NO_MARK ? cmpbep_graph_node_is_marked(&node->header, mark)
                                                                      : lirp_named_in_control_deps(function, node));
            // A listed node that a pass gave a use without updating its state
            // is not dead: destroying it would cut its users' operands.
            if (lir_node_first_use(node) != nullptr || named) {
                // The node leaves the list but stays in its block. One that only a control
                // dependency names is not looked at again until some later edit updates its unused
                // state.
                lirp_unused_unlink(node);
                node->unused_state = LIR_UNUSED_NOT_LISTED;
            } else {
                // This must precede lir_node_destroy, whose own edge removal does not update the
                // operands' unused state; without it, operands that died with this node would not
                // be listed.
                lirp_remove_operand_edges(node);
                // Bridging has to happen while the node's order edges still exist, since
                // lir_node_destroy removes them.
                if (lir_node_is_pinned(node) && !lir_node_bridge_ordering(node))
                    return false;
                lir_node_destroy(node);
                destroyed = true;
            }
            node = prev;
        }
    }
    return true;
}

// An operand held in the sort buffer of lirp_copy_operands.
struct lirp_operand {
    uint32_t index;
    lir_node *value;
};

} // namespace

// The indices need not run 0 to count - 1: a constructor given a NULL
// operand leaves its index out. Small nodes are sorted on the stack; larger
// ones pick the next index from the edge list each time, which needs no
// memory however far apart the indices lie.
bool lirp_copy_operands(const lir_node *from, lir_node *to, lirp_operand_map_fn map, void *user)
{
    // Without a map the copy shares the original's operands. A map that returns NULL stops the
    // copying, and operands added before that remain on the copy.
    auto add = [to, map, user](uint32_t index, lir_node *value) {
        if (map != nullptr && (value = map(user, value)) == nullptr)
            return false;
        return lir_node_add_operand(to, index, value);
    };
    constexpr uint32_t SMALL = 16;
    lirp_operand small[SMALL];
    uint32_t count = 0;
    for (const lir_use *e = lir_node_first_operand_edge(from); e != nullptr; e = lir_use_next_in(e)) {
        // Phi inputs belong to a CFG edge rather than an operand index, so they are not copied.
        if (e->incoming != 0)
            continue;
        // Insertion sort during the walk: edges met as 2, 0, 1 give [2], [0, 2], [0, 1, 2]. Past
        // 16 operands the buffer is no longer filled, but counting goes on so that the test below
        // can tell the buffer is incomplete.
        if (count < SMALL) {
            uint32_t at = count;
            for (; at > 0 && small[at - 1].index > e->index; at--)
                small[at] = small[at - 1];
            small[at] = {e->index, lir_use_source(e)};
        }
        count++;
    }
    if (count <= SMALL) {
        for (uint32_t i = 0; i < count; i++)
            if (!add(small[i].index, small[i].value))
                return false;
        return true;
    }
    // UINT64_MAX stands for no index taken yet, which no 32-bit index can equal. Each round then
    // takes the smallest index above the last, so 7, 0, 40 are added as 0, 7, 40.
    uint64_t last = UINT64_MAX;
    for (uint32_t k = 0; k < count; k++) {
        const lir_use *next = nullptr;
        for (const lir_use *e = lir_node_first_operand_edge(from); e != nullptr; e = lir_use_next_in(e))
            if (e->incoming == 0 && (last == UINT64_MAX || e->index > last) &&
                (next == nullptr || e->index < next->index))
                next = e;
        if (next == nullptr)
            break;
        last = next->index;
        if (!add(next->index, lir_use_source(next)))
            return false;
    }
    return true;
}

// Enters a copy in the function-level records that lir_node_make_undef later takes it out of. A
// copied parameter is not entered: param_nodes goes on naming the original.
bool lirp_register_copy(lir_function *function, lir_node *copy)
{
    switch (copy->opcode) {
    case CMPBE_OP_ALLOCA:
        return cmpbep_ptr_set_insert(&function->allocas, copy) != 0;
    case CMPBE_OP_CALL:
        // Undef lowers the count of a pinned call, the copy's too.
        if (copy->payload.call.function != nullptr)
            copy->payload.call.function->call_count++;
        return true;
    default:
        return true;
    }
}

// Consulted for pinned nodes: a pinned node without uses may be listed, and so swept, only if its
// opcode is in this set.
bool lirp_opcode_removable_unused(uint32_t opcode)
{
    return LIRP_REMOVABLE_UNUSED.has(opcode);
}

// Only the links are set here; the caller sets unused_state to match. The list is found through
// the node's block, so block must already be filled in.
void lirp_unused_append(lir_node *node)
{
    lir_function *function = node->block->function;
    node->unused_next = nullptr;
    node->unused_prev = function->unused_tail;
    if (function->unused_tail != nullptr)
        function->unused_tail->unused_next = node;
    else
        function->unused_head = node;
    function->unused_tail = node;
}

// The node must be on the list. One that is not has two null links, and unlinking it would set
// both head and tail to null and lose the whole list.
void lirp_unused_unlink(lir_node *node)
{
    lir_function *function = node->block->function;
    if (node->unused_prev != nullptr)
        node->unused_prev->unused_next = node->unused_next;
    else
        function->unused_head = node->unused_next;
    if (node->unused_next != nullptr)
        node->unused_next->unused_prev = node->unused_prev;
    else
        function->unused_tail = node->unused_prev;
    node->unused_next = nullptr;
    node->unused_prev = nullptr;
}

// Returns the matching bits rather than 0 or 1: state 6 with mask 3 gives 2. With a mask of
// several bits, one set bit is enough for a nonzero answer.
uint32_t lir_context_has_ir_state(const lir_context *context, uint32_t mask)
{
    return context->ir_state & mask;
}

void lir_context_set_ir_state(lir_context *context, uint32_t mask, uint32_t flag)
{
    if (flag != 0)
        context->ir_state |= mask;
    else
        context->ir_state &= ~mask;
}

lir_node *lir_node_new(lir_block *block, uint32_t opcode, lir_type type)
{
    lir_function *function = block->function;
    lir_module *module = function->module;
    module->nodes_requested++;
    lir_node *node;
    if (module->free_head != nullptr) {
        node = lirp_free_list_pop(module);
        // A recycled node still holds the fill pattern from lir_node_destroy, so it is cleared in
        // full. That wipes its id too, and a new one is drawn from this function's graph, as the
        // free list is shared by the module's functions.
        memset(static_cast<void *>(node), 0, sizeof(lir_node));
        cmpbep_graph_next_node_id(function->node_graph, &node->header.id);
        module->nodes_free--;
    } else {
        node = reinterpret_cast<lir_node *>(cmpbep_graph_alloc_default_node(function->node_graph));
        if (node == nullptr)
            return nullptr;
        module->nodes_allocated++;
    }
    node->block = block;
    node->opcode = opcode;
    node->type = type;
    // Zero would name the first parameter, so UINT32_MAX marks an index not yet assigned;
    // lir_node_make_undef tests for it.
    if (opcode == CMPBE_OP_PARAMETER)
        node->payload.parameter_index = UINT32_MAX;
    // A phi is linked into the node list only. Entering it in block->phis is left to the caller,
    // as lir_node_new_phi and lir_node_clone do.
    if (opcode == CMPBE_OP_PHI) {
        node->order_key = 0;
        lirp_link_at_head(block, node);
    } else {
        lirp_append_to_block(block, node);
    }
    node->unused_state = LIR_UNUSED_LISTED;
    lirp_unused_append(node);
    return node;
}

lir_node *lir_node_new_phi(lir_context *context, lir_block *block, lir_type type)
{
    lir_node *phi = lir_node_new(block, CMPBE_OP_PHI, type);
    if (phi == nullptr || !lirp_phi_list_add(context, block, phi))
        return nullptr;
    return phi;
}

// Counts edges, not the highest index plus one: operands 0 and 2 give 2, so the result is no safe
// upper bound for indices. Incoming phi values are not counted.
uint32_t lir_node_num_operands(const lir_node *node)
{
    uint32_t count = 0;
    for (const lir_use *e = lir_node_first_operand_edge(node); e != nullptr; e = lir_use_next_in(e))
        count += e->incoming == 0;
    return count;
}

lir_node *lir_node_get_operand(const lir_node *node, uint32_t index)
{
    lir_use *edge = lir_node_get_operand_edge(node, index);
    assert(edge != nullptr && "no operand of that index");
    return edge != nullptr ? lir_use_source(edge) : nullptr;
}

// Counts edges, so a user that takes the node as two operands counts twice, and lir_node_get_user
// returns that user twice.
uint32_t lir_node_num_uses(const lir_node *node)
{
    uint32_t count = 0;
    for (const lir_use *e = lir_node_first_use(node); e != nullptr; e = lir_use_next_out(e))
        count++;
    return count;
}

// Walks from the first use each time. Adding or removing uses can shift what i refers to, so don't
// hold an index across edits.
lir_node *lir_node_get_user(const lir_node *node, uint32_t i)
{
    const lir_use *e = lir_node_first_use(node);
    for (; e != nullptr && i > 0; i--)
        e = lir_use_next_out(e);
    assert(e != nullptr && "use index beyond the use count");
    return e != nullptr ? lir_use_target(e) : nullptr;
}

namespace {

// The copied array lets a caller relink or destroy nodes while going through the block. It holds
// plain pointers, so a node destroyed afterwards is still in it. Terminator-value holders don't
// appear, being outside the block list.
bool lirp_collect(cmpbep_pool *pool, lir_block *block, lir_node_snapshot *snapshot, uint32_t direction)
{
    // Reset first, so an empty block gives a valid snapshot of 0 nodes, and a failed allocation
    // leaves the same contents but returns false.
    snapshot->nodes = nullptr;
    snapshot->count = 0;
    snapshot->position = 0;
    snapshot->direction = direction;
    if (block->node_count == 0)
        return true;
    lir_node **nodes = static_cast<lir_node **>(cmpbep_pool_alloc(pool, block->node_count * sizeof(lir_node *)));
    if (nodes == nullptr)
        return false;
    uint32_t count = 0;
    for (lir_node *n = direction == 0 ? block->first_node : block->last_node; n != nullptr && count < block->node_count;
         n = direction == 0 ? n->next : n->prev)
        nodes[count++] = n;
    snapshot->nodes = nodes;
    snapshot->count = count;
    return true;
}

} // namespace

bool lir_block_collect_nodes(cmpbep_pool *pool, lir_block *block, lir_node_snapshot *snapshot)
{
    return lirp_collect(pool, block, snapshot, 0);
}

bool lir_block_collect_nodes_reverse(cmpbep_pool *pool, lir_block *block, lir_node_snapshot *snapshot)
{
    return lirp_collect(pool, block, snapshot, 1);
}

// Call this after the edges have changed, since it decides from the uses that exist at that
// moment. The state field guards the list against linking a node twice or unlinking it twice.
void lir_node_update_unused_state(lir_node *node)
{
    bool used = lir_node_first_use(node) != nullptr;
    if (node->unused_state == LIR_UNUSED_LISTED) {
        if (used) {
            lirp_unused_unlink(node);
            node->unused_state = LIR_UNUSED_NOT_LISTED;
        }
    } else if (!used) {
        if (lir_node_is_pinned(node) && !lirp_opcode_removable_unused(node->opcode))
            return;
        lirp_unused_append(node);
        node->unused_state = LIR_UNUSED_LISTED;
    }
}

// A NULL value adds no edge and leaves the index out, yet counts as success. An operand already at
// that index is not replaced; that is what lir_node_set_operand is for.
bool lir_node_add_operand(lir_node *node, uint32_t index, lir_node *value)
{
    if (value != nullptr) {
        lir_use *use = lirp_as_use(cmpbep_graph_add_edge(lirp_node_graph(node), &value->header, &node->header, 0));
        if (use == nullptr)
            return false;
        use->incoming = 0;
        use->index = index;
        lir_node_update_unused_state(value);
    }
    lirp_after_latest_dependency(node);
    return true;
}

void lir_node_set_operand(lir_node *node, uint32_t index, lir_node *value)
{
    lir_use *use = lir_node_get_operand_edge(node, index);
    assert(use != nullptr && "no operand of that index");
    if (use == nullptr)
        return;
    lir_use_set_value(use, value);
    lirp_after_latest_dependency(node);
}

// Moves the source end of the existing edge, so its index, or its CFG edge for a phi input, stays
// as it was. Both values are updated only after the move, when the old one may have lost its last
// use and the new one has gained one.
void lir_use_set_value(lir_use *use, lir_node *value)
{
    assert(value != nullptr);
    lir_node *old = lir_use_source(use);
    if (old == value)
        return;
    cmpbep_graph_edge_set_end(&use->header, 0, &value->header);
    lir_node_update_unused_state(old);
    lir_node_update_unused_state(value);
    lirp_before_earliest_dependent(value);
}

void lir_use_remove(lir_use *use)
{
    // The source has to be read before the edge is removed, and updated after it, when the use no
    // longer counts.
    lir_node *source = lir_use_source(use);
    cmpbep_graph_remove_edge(&use->header);
    lir_node_update_unused_state(source);
}

// Only data uses move; order edges stay with old_node. The old node is not destroyed, but having
// lost its uses it may join the unused list for a later sweep.
void lir_node_replace_uses(lir_node *old_node, lir_node *new_node)
{
    if (old_node == new_node)
        return;
    lir_function *function = old_node->block->function;
    cmpbep_graph_move_out_edges(function->node_graph, &old_node->header, &new_node->header, LIR_USE_DATA);
    lir_node_update_unused_state(old_node);
    lir_node_update_unused_state(new_node);
    lirp_before_earliest_dependent(new_node);
    if (!lir_context_has_ir_state(function->module->context, LIR_IR_STATE_CONTROL_DEPS))
        return;
    // Control dependencies are not edges, so moving uses misses them. Without this walk they would
    // go on naming the old node.
    for (cmpbep_graph_node *b = function->cfg->graph->first_node; b != nullptr; b = b->next)
        for (lir_node_entry *e = reinterpret_cast<lir_block *>(b)->cdeps; e != nullptr; e = e->next)
            if (e->node == old_node)
                e->node = new_node;
}

// The CFG edge from pred must exist before the value is added. Where a particular edge has to be
// chosen, use lir_phi_add_operand_on_edge directly.
lir_node *lir_phi_add_incoming(lir_context *, lir_block *block, lir_node *phi, lir_node *value, lir_block *pred)
{
    lir_cfg_edge *edge = lir_block_find_edge(pred, block);
    assert(edge != nullptr && "no CFG edge from the predecessor");
    if (lir_phi_add_operand_on_edge(block->function, value, phi, edge) == nullptr)
        return nullptr;
    return phi;
}

// Unlike lir_node_add_operand, this does not reposition the phi: in a loop, i = phi(0, i + 1)
// takes a value that is itself computed from the phi.
lir_use *lir_phi_add_operand_on_edge(lir_function *function, lir_node *value, lir_node *phi, lir_cfg_edge *edge)
{
    lir_use *use = lirp_as_use(cmpbep_graph_add_edge(function->node_graph, &value->header, &phi->header, 0));
    if (use == nullptr)
        return nullptr;
    use->incoming = 1;
    use->cfg_edge = edge;
    lir_node_update_unused_state(value);
    return use;
}

// Turns the node into an undef in place, so its users keep their operand and now read an undefined
// value. Whatever the old opcode had registered is undone first, while opcode and payload still
// tell what that was.
void lir_node_make_undef(lir_node *node)
{
    lir_block *block = node->block;
    lir_function *function = block->function;
    bool was_phi = node->opcode == CMPBE_OP_PHI;
    if (lir_node_is_pinned(node)) {
        cmpbep_graph_remove_node_edges(function->node_graph, &node->header, 0, 1u << LIR_USE_ORDER);
        cmpbep_graph_remove_node_edges(function->node_graph, &node->header, 1, 1u << LIR_USE_ORDER);
        if (node->opcode == CMPBE_OP_CALL) {
            lir_function *callee = node->payload.call.function;
            if (callee != nullptr && callee->call_count > 0)
                callee->call_count--;
        }
        // Cleared before the unused state is updated below, as a pinned node may be refused by the
        // list.
        node->flags &= ~LIR_NODE_PINNED;
    }
    if (was_phi)
        lirp_phi_list_remove(block, node);
    lirp_remove_operand_edges(node);
    if (node->opcode == CMPBE_OP_ALLOCA) {
        cmpbep_ptr_set_remove(&function->allocas, node);
    } else if (node->opcode == CMPBE_OP_PARAMETER) {
        // Only the slot that names this node: a copy of a parameter carries
        // the index too.
        uint32_t index = node->payload.parameter_index;
        if (index != UINT32_MAX && index < function->param_count && function->param_nodes[index] == node)
            function->param_nodes[index] = nullptr;
    }
    node->opcode = CMPBE_OP_UNDEF;
    lir_node_update_unused_state(node);
    // An undef must not stay among the phis at the block's head, so it is appended like an
    // ordinary node and then placed ahead of its dependents. A node outside the block list has no
    // place to change.
    if (was_phi && lirp_in_block_list(node)) {
        lirp_unlink_from_block(node);
        lirp_append_to_block(block, node);
        lirp_before_earliest_dependent(node);
    }
}

lir_node *lir_node_clone(lir_node *node)
{
    lir_function *function = node->block->function;
    // An alloca's copy goes to the entry block wherever the original stands; other copies go to
    // the original's own block.
    lir_block *block = node->opcode == CMPBE_OP_ALLOCA ? function->cfg->entry : node->block;
    lir_node *copy = lir_node_new(block, node->opcode, node->type);
    if (copy == nullptr)
        return nullptr;
    // Only the pinned flag and the lane bits carry over. The payload is copied as it is, so
    // pointers in it are shared with the original.
    copy->flags = node->flags & (LIR_NODE_PINNED | LIR_NODE_LANE_MASK);
    copy->payload = node->payload;
    copy->scratch[1] = node->scratch[1];
    if (node->opcode == CMPBE_OP_PHI) {
        // Every phi of a block is on its phi list; the copy has no incoming
        // values yet, nor the block records that go with them.
        copy->payload.phi_blocks = nullptr;
        return lirp_phi_list_add(function->module->context, block, copy) ? copy : nullptr;
    }
    return lirp_register_copy(function, copy) && lirp_copy_operands(node, copy, nullptr, nullptr) ? copy : nullptr;
}

void lir_node_destroy(lir_node *node)
{
    lir_block *block = node->block;
    lir_function *function = block->function;
    lir_module *module = function->module;
    // Mask 3 takes edge classes 0 and 1, at both ends. Nodes at the far end don't have their
    // unused state updated, so a caller that wants dead operands listed must drop the operand
    // edges first, as lirp_sweep does.
    cmpbep_graph_remove_node_edges(function->node_graph, &node->header, 0, 3);
    cmpbep_graph_remove_node_edges(function->node_graph, &node->header, 1, 3);
    // With its uses gone the node may be put on the unused list by this call, which is why the
    // state is tested only afterwards. Both unlinking steps read node->block and so must come
    // before the fill.
    lir_node_make_undef(node);
    lirp_unlink_from_block(node);
    if (node->unused_state == LIR_UNUSED_LISTED)
        lirp_unused_unlink(node);
    // All ones in block, opcode and type make a use after destruction show.
    memset(static_cast<void *>(node), 0xff, sizeof(lir_node));
    // Pushed after the fill, because the free-list links live inside the node.
    lirp_free_list_push(module, node);
    module->nodes_free++;
}

bool lir_function_remove_unused_nodes(lir_function *function)
{
    if (lir_context_has_ir_state(function->module->context, LIR_IR_STATE_CONTROL_DEPS) == 0)
        return lirp_sweep(function, false, CMPBEP_GRAPH_NO_MARK);
    // The named nodes are marked once, so that a listed node costs one test
    // rather than a walk over every block's list. Nothing the sweep does
    // creates a node or changes those lists, so the marks hold throughout.
    uint32_t mark = cmpbep_graph_new_visit_mark(function->node_graph);
    if (mark != CMPBEP_GRAPH_NO_MARK)
        lirp_mark_control_deps(function, mark);
    bool ok = lirp_sweep(function, true, mark);
    // Released whether or not the sweep succeeded.
    cmpbep_graph_release_visit_mark(function->node_graph, mark);
    return ok;
}

// Gives the value behind the holder, never the holder itself. NULL also results when the holder
// has lost its operand, for instance because the value was destroyed.
lir_node *lir_block_get_terminator_value(const lir_block *block)
{
    const lir_node *holder = block->term_value;
    if (holder == nullptr)
        return nullptr;
    const lir_use *e = lir_node_get_operand_edge(holder, 0);
    return e != nullptr ? lir_use_source(e) : nullptr;
}

// Wrapping the value in a holder node makes the terminator's need of it an ordinary use:
// lir_node_replace_uses follows it and the sweep keeps the value alive. The holder can therefore
// turn up as a user although it is in no block list.
bool lir_block_set_terminator_value(lir_block *block, lir_node *value)
{
    if (block->term_value != nullptr) {
        // The old value loses this use and may become unused. This happens before the new holder
        // is made, so a failure below leaves the block with no terminator value.
        lirp_remove_operand_edges(block->term_value);
        block->term_value = nullptr;
    }
    if (value == nullptr)
        return true;
    lir_node *holder = lir_node_new(block, CMPBE_OP_TERM_VALUE, value->type);
    if (holder == nullptr)
        return false;
    // lir_node_new put the holder in the block and on the unused list. It has no uses of its own,
    // so if left listed the sweep would destroy it and the value would lose the use it stands for.
    lirp_unlink_from_block(holder);
    lirp_unused_unlink(holder);
    holder->unused_state = LIR_UNUSED_HOLDER;
    if (!lir_node_add_operand(holder, 0, value))
        return false;
    block->term_value = holder;
    return true;
}
