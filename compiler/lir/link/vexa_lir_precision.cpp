// optimize_precision: a 32-bit texture or input result that is only ever
// narrowed to 16 bits, all uses alike, is produced at 16 bits by the
// operation itself and the narrowings go. A swizzle with a single use is
// looked through to that use.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_type.h"

namespace {

// The rounding immediate of the default float truncation.
const uint32_t kDefaultRounding = 3;

bool lirp_is_candidate(const lir_node *n)
{
    uint32_t op = n->opcode;
    bool kind =
        op == CMPBE_OP_TEX_165 || op == CMPBE_OP_TEX_166 || op == CMPBE_OP_TEX_167 || op == CMPBE_OP_INPUT_LOAD_F;
    return kind && lir_type_get_element_size(n->type) == LIR_SIZE_CLASS_32;
}

bool lirp_is_narrowing(const lir_node *n)
{
    if (lir_type_get_element_size(n->type) != LIR_SIZE_CLASS_16)
        return false;
    if (n->opcode == CMPBE_OP_FTRUNC)
        return n->payload.imm.value == kDefaultRounding;
    return n->opcode == CMPBE_OP_TRUNC;
}

// The user, through a swizzle that has no other use.
lir_node *lirp_through_swizzle(lir_node *user, lir_node **swizzle)
{
    *swizzle = nullptr;
    if (user->opcode == CMPBE_OP_SWIZZLE && lir_node_num_uses(user) == 1) {
        *swizzle = user;
        return lir_node_get_user(user, 0);
    }
    return user;
}

lir_node *lirp_swizzle_of(lir_context *context, lir_block *block, lir_type type, const lir_node *like, lir_node *value)
{
    const lir_swizzle *sel = &like->payload.swizzle;
    return lir_node_new_swizzle(context, block, type, lir_swizzle_low(sel), lir_swizzle_high(sel), value);
}

lir_node *lirp_new_narrowing(lir_context *context, lir_block *block, const lir_node *like, lir_type type,
                             lir_node *value)
{
    if (like->opcode == CMPBE_OP_FTRUNC)
        return lir_node_new_unary_imm(context, block, CMPBE_OP_FTRUNC, type, like->payload.imm.value, value);
    return lir_node_new_unary(context, block, CMPBE_OP_TRUNC, type, value);
}

lir_node *lirp_operand_or_null(const lir_node *n, uint32_t index)
{
    return index < lir_node_num_operands(n) ? lir_node_get_operand(n, index) : nullptr;
}

// The same operation with its result at another element size.
lir_node *lirp_rebuild(lir_context *context, lir_node *t, lir_type type)
{
    lir_block *block = t->block;
    const uint32_t *w = t->payload.tex.w;
    uint16_t h1 = static_cast<uint16_t>(w[4] >> 16);
    lir_node *o[6];
    for (uint32_t i = 0; i < 6; i++)
        o[i] = lirp_operand_or_null(t, i);
    lir_node *n = nullptr;
    switch (t->opcode) {
    case CMPBE_OP_TEX_165:
        n = lir_node_new_tex165(context, block, type, w[0], w[1], w[2], h1, w[3], o[0], o[1], o[2], o[3], o[4], o[5]);
        break;
    case CMPBE_OP_TEX_166:
        n = lir_node_new_tex166(context, block, type, w[0], w[1], w[2], h1, w[3], o[0], o[1], o[2], o[3], o[4], o[5]);
        break;
    case CMPBE_OP_TEX_167:
        n = lir_node_new_tex167(context, block, type, w[0], w[1], w[2], w[3], o[0], o[1], o[2], o[3], o[4]);
        break;
    default:
        return lir_node_new_unary(context, block, t->opcode, type, o[0]);
    }
    // Every immediate and the 16-bit field as they were.
    if (n != nullptr)
        n->payload = t->payload;
    return n;
}

// Several uses, all the same narrowing: one narrowing of the whole result
// takes their place, so that the single-use rule below applies.
bool lirp_merge_narrowings(lir_context *context, lir_node *t)
{
    lir_node *s;
    lir_node *v0 = lirp_through_swizzle(lir_node_get_user(t, 0), &s);
    if (!lirp_is_narrowing(v0))
        return true;
    uint32_t uses = lir_node_num_uses(t);
    for (uint32_t i = 0; i < uses; i++) {
        lir_node *v = lirp_through_swizzle(lir_node_get_user(t, i), &s);
        if (!lirp_is_narrowing(v) || !lir_type_same_element(v->type, v0->type))
            return true;
    }
    lir_type type = lir_type_with_vector_width(v0->type, lir_type_get_vector_width(t->type));
    lir_node *n = lirp_new_narrowing(context, t->block, v0, type, t);
    if (n == nullptr)
        return false;
    cmpbep_ptr_array users;
    if (!cmpbep_ptr_array_init(&users, context->pool, uses))
        return false;
    for (lir_use *u = lir_node_first_use(t); u != nullptr; u = lir_use_next_out(u))
        if (lir_use_target(u) != n && !cmpbep_ptr_array_push(&users, lir_use_target(u)))
            return false;
    for (uint32_t i = 0; i < users.count; i++) {
        lir_node *u = static_cast<lir_node *>(users.items[i]);
        if (u->opcode == CMPBE_OP_SWIZZLE) {
            lir_node *old = lir_node_get_user(u, 0);
            lir_type st = lir_type_with_vector_width(n->type, lir_type_get_vector_width(u->type));
            lir_node *sw = lirp_swizzle_of(context, t->block, st, u, n);
            if (sw == nullptr)
                return false;
            lir_node_replace_uses(old, sw);
            lir_node_make_undef(old);
        } else {
            lir_node_replace_uses(u, n);
        }
        lir_node_make_undef(u);
    }
    return true;
}

bool lirp_narrow_result(lir_context *context, lir_node *t)
{
    if (lir_node_num_uses(t) > 1 && !lirp_merge_narrowings(context, t))
        return false;
    if (lir_node_num_uses(t) != 1)
        return true;
    lir_node *s;
    lir_node *v = lirp_through_swizzle(lir_node_get_user(t, 0), &s);
    if (!lirp_is_narrowing(v))
        return true;
    uint32_t size = lir_type_get_element_size(v->type);
    lir_node *n = lirp_rebuild(context, t, lir_type_with_element_size(t->type, size));
    if (n == nullptr)
        return false;
    if (lir_node_is_pinned(t)) {
        // Its place among the side effects stays.
        lir_node_pin_to_block_end(n, t->block);
        if (!lir_node_copy_order_predecessors(t, n) || !lir_node_copy_order_successors(t, n))
            return false;
    }
    lir_node *result = n;
    if (s != nullptr) {
        result = lirp_swizzle_of(context, t->block, lir_type_with_element_size(s->type, size), s, n);
        if (result == nullptr)
            return false;
    }
    lir_node_replace_uses(v, result);
    lir_node_make_undef(t);
    return true;
}

} // namespace

int lir_pass_optimize_precision(lir_pass_state *state)
{
    lir_block_iter iter;
    lir_function_blocks_list_begin(state->function, &iter);
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter)) {
        lir_node_snapshot nodes;
        if (!lir_block_collect_nodes(state->scratch_pool, block, &nodes))
            return 0;
        for (uint32_t i = 0; i < nodes.count; i++) {
            lir_node *n = nodes.nodes[i];
            if (lirp_is_candidate(n) && !lirp_narrow_result(state->context, n))
                return 0;
        }
    }
    return 1;
}
