// The simplifier's bit-cast rules and phi narrowing: a web of 32-bit phis
// that only carries 16-bit values between widenings and narrows becomes
// 16 bits wide.

#include "compiler/lir/fold/vexa_lir_simplify_rules.h"

#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "compiler/lir/fold/vexa_lir_simplify_rulesp.h"

namespace {

// These are the opcodes lirp_bitcast_of_read can rebuild at another type; a cast of a different
// load-like node falls through to the sign mask rule.
bool lirp_is_memory_read(uint32_t opcode)
{
    return opcode == CMPBE_OP_LOAD || opcode == CMPBE_OP_MEM_194 || opcode == CMPBE_OP_LOAD_U;
}

// The address spaces a read may be duplicated from although its value has
// other users.
const uint32_t kSharedReadSpace = 9;

// bitcast(read) -> the read with the cast's type.
lir_node *lirp_bitcast_of_read(lir_context *context, lir_node *node, lir_node *r)
{
    uint32_t width = lir_type_get_vector_width(node->type);
    // A read of 8-bit lanes is retyped only at 1, 2, 3, 4, 8 or 16 lanes; at another width the
    // cast stays. Wider lanes have no such limit here.
    if (lir_type_get_element_size(node->type) == LIR_SIZE_CLASS_8 && width != 1 && width != 2 && width != 3 &&
        width != 4 && width != 8 && width != 16)
        return node;
    uint32_t count = lir_node_num_operands(r);
    // CMPBE_OP_MEM_194 must have exactly two operands and the other reads exactly one, so the
    // choice of constructor below follows from the count alone.
    if (count < 1 || count > 2 || (r->opcode == CMPBE_OP_MEM_194) != (count == 2))
        return node;
    lir_node *address = lir_node_get_operand(r, 0);
    // The old read stays alive for its other users, so retyping it then means reading memory
    // twice. That is accepted only from kSharedReadSpace.
    if (lir_node_num_uses(r) != 1 && lir_type_get_address_space(address->type) != kSharedReadSpace)
        return node;
    // The new read goes into the old read's block, not the cast's, so that the access does not
    // move to another block.
    lir_node *read =
        count == 2 ? lir_node_new_binary(context, r->block, r->opcode, node->type, address, lir_node_get_operand(r, 1))
                   : lir_node_new_unary(context, r->block, r->opcode, node->type, address);
    if (read == nullptr)
        return nullptr;
    read->payload.imm.value = r->payload.imm.value;
    read->payload.imm.flags = r->payload.imm.flags;
    // A pinned read has a place in the block's order. The copy takes over both its predecessors
    // and its successors; with one side missing it could drift past a node the old read was
    // ordered against.
    if (lir_node_is_pinned(r)) {
        lir_node_pin_to_block_end(read, r->block);
        if (!lir_node_copy_order_predecessors(r, read) || !lir_node_copy_order_successors(r, read))
            return nullptr;
    }
    return read;
}

// bitcast_to_float(x & 0x7fff...) -> |x| with x as a float.
lir_node *lirp_bitcast_of_sign_mask(lir_context *context, lir_node *node, lir_node *masked)
{
    if (lir_type_get_kind(node->type) != LIR_TYPE_KIND_FLOAT || masked->opcode != CMPBE_OP_AND ||
        lir_node_num_operands(masked) != 2 || lir_type_get_kind(masked->type) != LIR_TYPE_KIND_INT)
        return node;
    lir_node *x = lir_node_get_operand(masked, 0);
    // The mask is looked for as operand 1 only; an AND with its constant on the left does not
    // match.
    lir_node *m = lir_node_get_operand(masked, 1);
    uint32_t size_class = lir_type_get_element_size(node->type);
    if (!lirs_is_const(m) || size_class > LIR_SIZE_CLASS_64 || lir_type_get_element_size(x->type) != size_class ||
        lir_type_get_vector_width(x->type) != lir_type_get_vector_width(node->type))
        return node;
    uint32_t bits = 8 * lir_size_class_bytes(size_class);
    // Every bit but the sign: for 32-bit lanes ~0ull >> 32 is 0xffffffff, and one more shift gives
    // 0x7fffffff. The class check above keeps the first shift between 0 and 56.
    uint64_t largest = (~0ull >> (64 - bits)) >> 1;
    for (uint32_t i = 0; i < lir_type_get_vector_width(m->type); i++)
        if (lir_const_get_lane_bits(m, i) != largest)
            return node;
    lir_node *value;
    // When the masked integer is itself a cast from a float, that float is used directly and no
    // new cast is needed. Its type must equal the node's, or the rule gives up.
    if (x->opcode == CMPBE_OP_BITCAST && lir_node_num_operands(x) == 1 &&
        lir_type_get_kind(lir_node_get_operand(x, 0)->type) == LIR_TYPE_KIND_FLOAT) {
        value = lir_node_get_operand(x, 0);
        if (value->type != node->type)
            return node;
    } else {
        value = lir_node_new_unary(context, node->block, CMPBE_OP_BITCAST, node->type, x);
        if (value == nullptr)
            return nullptr;
    }
    return lir_node_new_unary(context, node->block, CMPBE_OP_FABS, node->type, value);
}

// ---- phi narrowing ----

bool lirp_is_wide_phi(const lir_node *phi)
{
    uint32_t kind = lir_type_get_kind(phi->type);
    return phi->opcode == CMPBE_OP_PHI && (kind == LIR_TYPE_KIND_INT || kind == LIR_TYPE_KIND_FLOAT) &&
           lir_type_get_element_size(phi->type) == LIR_SIZE_CLASS_32;
}

// A widening of a 16-bit value of the phi's kind and width.
bool lirp_is_widening_from_16(const lir_node *value, const lir_node *phi)
{
    // Sign and zero extension both qualify and may mix in one web: its users keep only the low 16
    // bits, which the two share.
    bool float_kind = lir_type_get_kind(phi->type) == LIR_TYPE_KIND_FLOAT;
    bool widening =
        float_kind ? value->opcode == CMPBE_OP_FEXT : value->opcode == CMPBE_OP_SEXT || value->opcode == CMPBE_OP_ZEXT;
    if (!widening || lir_node_num_operands(value) != 1 || value->type != phi->type)
        return false;
    return lir_node_get_operand(value, 0)->type == lir_type_with_element_size(phi->type, LIR_SIZE_CLASS_16);
}

bool lirp_is_narrowing_to_16(const lir_node *user)
{
    if (lir_type_get_element_size(user->type) != LIR_SIZE_CLASS_16)
        return false;
    // A float narrow must carry immediate 3, the same one lirp_narrow_incoming uses, so that
    // narrowing a constant early gives what the user would have computed from it.
    return user->opcode == CMPBE_OP_TRUNC || (user->opcode == CMPBE_OP_FTRUNC && user->payload.imm.value == 3);
}

// A phi of the web not seen yet goes on the worklist.
bool lirp_visit_phi(lir_node *phi, uint32_t mark, cmpbep_ptr_array *worklist, bool *ok)
{
    if (cmpbep_graph_node_is_marked(&phi->header, mark))
        return true;
    // Marked before it is queued, so a phi reached again around a loop is not queued twice and the
    // walk ends.
    cmpbep_graph_node_set_mark(&phi->header, mark);
    if (!cmpbep_ptr_array_push(worklist, phi)) {
        *ok = false;
        return false;
    }
    return true;
}

// Floods from the start phi through phi operands and phi users alike. One input that is not a phi,
// constant or widening, or one user that is not a phi or narrow, rejects the whole web. Running
// out of memory also answers false, so the phi merely stays wide.
bool lirp_web_is_narrowable(lir_node *start, uint32_t mark, cmpbep_ptr_array *worklist)
{
    bool ok = true;
    if (!lirp_visit_phi(start, mark, worklist, &ok))
        return false;
    while (worklist->count > 0) {
        auto *phi = static_cast<lir_node *>(cmpbep_ptr_array_pop(worklist));
        // Phis are queued unchecked and tested here when popped; one of another type than the
        // start phi ends the search.
        if (!lirp_is_wide_phi(phi) || phi->type != start->type)
            return false;
        for (lir_use *u = lir_node_first_operand_edge(phi); u != nullptr; u = lir_use_next_in(u)) {
            lir_node *value = lir_use_source(u);
            if (value->opcode == CMPBE_OP_PHI) {
                if (!lirp_visit_phi(value, mark, worklist, &ok))
                    return false;
            } else if (!(lirs_is_const(value) && value->type == phi->type) && !lirp_is_widening_from_16(value, phi)) {
                return false;
            }
        }
        for (lir_use *u = lir_node_first_use(phi); u != nullptr; u = lir_use_next_out(u)) {
            lir_node *user = lir_use_target(u);
            if (user->opcode == CMPBE_OP_PHI) {
                if (!lirp_visit_phi(user, mark, worklist, &ok))
                    return false;
            } else if (!lirp_is_narrowing_to_16(user)) {
                return false;
            }
        }
    }
    return ok;
}

// The 16-bit form of an incoming value, built in the predecessor block.
lir_node *lirp_narrow_incoming(lir_context *context, lir_block *pred, lir_node *value, lir_type narrow)
{
    // The web check has passed, so a value that is neither phi nor constant is a widening, and its
    // operand is already the 16-bit value.
    if (value->opcode != CMPBE_OP_PHI && !lirs_is_const(value))
        return lir_node_get_operand(value, 0);
    if (lir_type_get_kind(narrow) == LIR_TYPE_KIND_FLOAT)
        return lirs_simplified(context, lir_node_new_unary_imm(context, pred, CMPBE_OP_FTRUNC, narrow, 3, value));
    // Another phi of the web is still 32 bits wide here and gets a narrow. That narrow is a user
    // the web check accepts, so the other phi can still be narrowed in its turn.
    return lirs_simplified(context, lir_node_new_unary(context, pred, CMPBE_OP_TRUNC, narrow, value));
}

} // namespace

lir_node *lir_simplify_bitcast(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 1)
        return node;
    lir_node *x = lir_node_get_operand(node, 0);
    if (x->type == node->type)
        return x;
    // Only the innermost source matters. The merged cast is simplified again, so A to B to A ends
    // as the plain value by the type test above.
    if (x->opcode == CMPBE_OP_BITCAST && lir_node_num_operands(x) == 1)
        return lirs_simplified(context, lir_node_new_unary(context, node->block, CMPBE_OP_BITCAST, node->type,
                                                           lir_node_get_operand(x, 0)));
    if (lirp_is_memory_read(x->opcode))
        return lirp_bitcast_of_read(context, node, x);
    return lirp_bitcast_of_sign_mask(context, node, x);
}

// Answers for the phi's whole web and changes no node. The visit mark and the worklist's pool last
// only for this call.
bool lir_simplify_phi_is_narrowable(lir_context *context, lir_node *phi)
{
    if (!lirp_is_wide_phi(phi))
        return false;
    cmpbep_graph *graph = phi->block->function->node_graph;
    uint32_t mark = cmpbep_graph_new_visit_mark(graph);
    // Every slot taken by an outer walk: the phi stays as it is.
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return false;
    cmpbep_pool pool;
    bool narrowable = false;
    if (cmpbep_pool_init(&pool, 0, cmpbep_pool_get_allocator(context->pool))) {
        cmpbep_ptr_array worklist;
        narrowable = cmpbep_ptr_array_init(&worklist, &pool, 16) && lirp_web_is_narrowable(phi, mark, &worklist);
        cmpbep_pool_destroy(&pool);
    }
    // Reached whether or not the pool could be made: a mark that is not given back would use up
    // one of the graph's slots.
    cmpbep_graph_release_visit_mark(graph, mark);
    return narrowable;
}

lir_node *lir_simplify_phi_narrow(lir_context *context, lir_node *node)
{
    if (!lir_simplify_phi_is_narrowable(context, node))
        return node;
    lir_block *block = node->block;
    bool float_kind = lir_type_get_kind(node->type) == LIR_TYPE_KIND_FLOAT;
    lir_type narrow = lir_type_with_element_size(node->type, LIR_SIZE_CLASS_16);
    lir_node *phi = lir_node_new_phi(context, block, narrow);
    if (phi == nullptr)
        return nullptr;
    for (lir_use *u = lir_node_first_operand_edge(node); u != nullptr; u = lir_use_next_in(u)) {
        if (u->incoming == 0)
            continue;
        lir_cfg_edge *edge = u->cfg_edge;
        // End 0 of the CFG edge is the predecessor block. A narrow built there is computed before
        // control enters the phi's block.
        auto *pred = reinterpret_cast<lir_block *>(edge->header.ends[0]);
        lir_node *value = lirp_narrow_incoming(context, pred, lir_use_source(u), narrow);
        // The operand is added on the old phi's own CFG edge, so each value stays paired with the
        // predecessor it came from.
        if (value == nullptr || lir_phi_add_operand_on_edge(block->function, value, phi, edge) == nullptr)
            return nullptr;
    }
    // Zero extension serves even for inputs that were sign-extended: 0x8000 now reads as
    // 0x00008000 instead of 0xffff8000, and each narrow still yields 0x8000. The old phi keeps its
    // uses until the caller moves them.
    return lir_node_new_unary(context, block, float_kind ? CMPBE_OP_FEXT : CMPBE_OP_ZEXT, node->type, phi);
}

// Whatever is not a phi is treated as a bit cast, so only these two opcodes may be sent here.
lir_node *lir_simplify_bitcast_phi(lir_context *context, lir_node *node)
{
    if (node->opcode == CMPBE_OP_PHI)
        return lir_simplify_phi_narrow(context, node);
    return lir_simplify_bitcast(context, node);
}
