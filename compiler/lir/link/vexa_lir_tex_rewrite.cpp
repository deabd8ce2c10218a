// Two early passes over texture operations: rewrite_tex_ops turns a sample
// with an explicit level of 0.0 into the level-0 sample, where a fragment
// shader's coordinate is the same in every invocation (otherwise the
// derivatives of the implicit form still matter), and the sRGB workaround
// marks the samplers that something other than a texel fetch uses.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/link/vexa_lir_tex_passes.h"

namespace {

// The nodes without operands whose value is the same for every invocation.
bool lirp_is_invariant_leaf(uint32_t opcode)
{
    return opcode == CMPBE_OP_SYMBOL_ADDRESS || opcode == CMPBE_OP_SYMBOL_POINTER || opcode == CMPBE_OP_CONSTANT ||
           opcode == CMPBE_OP_SYMBOL_INT_REF || opcode == CMPBE_OP_MEM_194;
}

lir_node *lirp_parent(const lir_node *node)
{
    return reinterpret_cast<lir_node *>(static_cast<uintptr_t>(node->scratch[0]));
}

void lirp_set_parent(lir_node *node, lir_node *parent)
{
    node->scratch[0] = reinterpret_cast<uintptr_t>(parent);
}

// A level-0.0 sample of a coordinate that is the same everywhere becomes
// the level-0 sample; false when memory ran out.
bool lirp_rewrite_sample(lir_context *context, lir_node *sample)
{
    lir_block *block = sample->block;
    lir_node *x = lir_node_get_operand(sample, 4);
    if (lir_type_get_element_size(x->type) == LIR_SIZE_CLASS_32) {
        // The level-0 form takes this operand at 16 bits.
        x = lir_node_new_unary(context, block, CMPBE_OP_TRUNC, lir_type_with_element_size(x->type, LIR_SIZE_CLASS_16),
                               x);
        if (x == nullptr)
            return false;
    }
    lir_node *zero = lir_build_float_const(context, block, 1, LIR_SIZE_CLASS_32, 0.0);
    if (zero == nullptr)
        return false;
    const uint32_t *w = sample->payload.tex.w;
    lir_node *level0 = lir_node_new_tex166(context, block, sample->type, 0, w[1], w[2], lir_node_tex_h1(sample), w[3],
                                           lir_node_get_operand(sample, 0), lir_node_get_operand(sample, 1),
                                           lir_node_get_operand(sample, 2), zero, x, lir_node_get_operand(sample, 5));
    if (level0 == nullptr)
        return false;
    // The 16-bit texture field is the caller's to copy.
    level0->payload.tex.w[4] = (level0->payload.tex.w[4] & 0xffff0000u) | lir_node_tex_h0(sample);
    lir_node_replace_uses(sample, level0);
    return true;
}

bool lirp_is_level_zero_candidate(const lir_context *context, lir_node *node, uint32_t mark)
{
    if (node->opcode != CMPBE_OP_TEX_165 || lir_node_num_operands(node) != 6)
        return false;
    const lir_node *level = lir_node_get_operand(node, 3);
    if (level->opcode != CMPBE_OP_CONSTANT || lir_type_get_kind(level->type) != LIR_TYPE_KIND_FLOAT ||
        !lir_const_is_float_splat(level, 0.0))
        return false;
    return context->target->kind != LIR_SHADER_FRAGMENT ||
           lir_node_is_invocation_invariant(lir_node_get_operand(node, 2), mark);
}

// The sampler an alloca holds: the symbol whose address the first
// qualifying store writes into it.
lir_symbol *lirp_sampler_stored_in(const lir_node *alloca)
{
    for (lir_use *u = lir_node_first_use(alloca); u != nullptr; u = lir_use_next_out(u)) {
        const lir_node *user = lir_use_target(u);
        if (user->opcode != CMPBE_OP_STORE || lir_type_get_kind(user->type) != LIR_TYPE_KIND_POINTER ||
            lir_type_get_address_space(user->type) != 4 || lir_node_num_operands(user) < 2)
            continue;
        const lir_node *value = lir_node_get_operand(user, 1);
        if (value->opcode == CMPBE_OP_SYMBOL_ADDRESS)
            return value->payload.symbol;
    }
    return nullptr;
}

// The sampler symbol a texture operation's operand-0 chain leads to, NULL
// when the chain ends elsewhere.
lir_symbol *lirp_sampler_of(const lir_node *texture)
{
    const lir_node *n = lir_node_get_operand(texture, 0);
    for (;;) {
        if (n->opcode == CMPBE_OP_SYMBOL_ADDRESS)
            return n->payload.symbol;
        if (n->opcode == CMPBE_OP_ALLOCA)
            return lirp_sampler_stored_in(n);
        // Neither: nothing to mark for this operation.
        if (lir_node_num_operands(n) == 0)
            return nullptr;
        n = lir_node_get_operand(n, 0);
    }
}

} // namespace

bool lir_node_is_invocation_invariant(lir_node *node, uint32_t mark)
{
    lirp_set_parent(node, nullptr);
    lir_node *n = node;
    while (n != nullptr) {
        if (cmpbep_graph_node_is_marked(&n->header, mark)) {
            n = lirp_parent(n);
            continue;
        }
        if (lir_node_is_pinned(n))
            return false;
        const uint32_t count = lir_node_num_operands(n);
        if (count == 0) {
            // A phi has no data operands and is never invariant.
            if (!lirp_is_invariant_leaf(n->opcode))
                return false;
            cmpbep_graph_node_set_mark(&n->header, mark);
            continue;
        }
        if (lir_op_is_memory_access(n) && n->opcode != CMPBE_OP_MEM_194)
            return false;
        lir_node *pending = nullptr;
        for (uint32_t i = 0; i < count && pending == nullptr; i++) {
            lir_node *operand = lir_node_get_operand(n, i);
            if (!cmpbep_graph_node_is_marked(&operand->header, mark))
                pending = operand;
        }
        if (pending == nullptr) {
            cmpbep_graph_node_set_mark(&n->header, mark);
        } else {
            lirp_set_parent(pending, n);
            n = pending;
        }
    }
    return true;
}

int lir_pass_rewrite_tex_ops(lir_pass_state *state)
{
    lir_context *context = state->context;
    lir_function *function = state->function;
    const uint32_t mark = cmpbep_graph_new_visit_mark(function->node_graph);
    if (mark == CMPBEP_GRAPH_NO_MARK)
        return 0;
    lir_block_iter iter;
    lir_function_blocks_list_begin(function, &iter);
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter)) {
        for (lir_node *n = block->first_node, *next = nullptr; n != nullptr; n = next) {
            next = n->next;
            if (lirp_is_level_zero_candidate(context, n, mark) && !lirp_rewrite_sample(context, n))
                return 0;
        }
    }
    cmpbep_graph_release_visit_mark(function->node_graph, mark);
    return 1;
}

int lir_pass_sampler_srgb_workaround(lir_pass_state *state)
{
    lir_block_iter iter;
    lir_function_blocks_list_begin(state->function, &iter);
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter)) {
        for (lir_node *n = block->first_node; n != nullptr; n = n->next) {
            // Texel fetches (162 and 167) need no workaround.
            if (n->opcode < CMPBE_OP_TEX_163 || n->opcode > CMPBE_OP_TEX_166 || lir_node_num_operands(n) == 0)
                continue;
            lir_symbol *sampler = lirp_sampler_of(n);
            if (sampler != nullptr && !lir_metadata_set_flag(sampler->metadata, "non_texelFetch_use", true))
                return 0;
        }
    }
    return 1;
}
