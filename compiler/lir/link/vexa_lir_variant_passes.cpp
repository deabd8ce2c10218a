// The variant passes of the late list. Each runs on the clones the runner's
// variant scope hands it and says through the changed flag whether the
// clone differs from the normal shader; a clone left unchanged is dropped.
// A shader that does not qualify is never a failure.
//
// no_index_buffer_variant: the tessellation-control shader of a draw
// without an index buffer, where reading the index buffer gives the index
// and the driver's index-buffer word of the non_rmu block reads 0.
// rewrite_sampler_transform_variant: external samples without their
// colour-space transform. fast_external_sampler_transform_variant: one
// external sample written straight out, its alpha test gone and the
// stage's coefficient block handed to the transform.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_gen_query.h"
#include "compiler/lir/core/vexa_lir_gen_uniform.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_pass.h"

namespace {

// Built-in semantics of the tessellation-control index-buffer input.
constexpr uint32_t lirp_index_buffer_semantics = 62;
// Byte offset of the index-buffer word in the non_rmu block.
constexpr uint64_t lirp_index_buffer_word = 24;
// The stage's colour-space coefficient block.
constexpr uint32_t lirp_colour_space_uniform = 6;

bool lirp_is_index_buffer_read(const lir_node *node)
{
    if (node->opcode != CMPBE_OP_INPUT_LOAD_INDEXED_U || lir_node_num_operands(node) != 2)
        return false;
    const lir_node *address = lir_node_get_operand(node, 0);
    return address->opcode == CMPBE_OP_SYMBOL_ADDRESS && address->payload.symbol != nullptr &&
           address->payload.symbol->semantics == lirp_index_buffer_semantics;
}

// Calls visit(node) for every node of the function, blocks newest first,
// each block through a snapshot; visit returns false to fail the walk.
template <typename Visit> bool lirp_walk_snapshots(lir_pass_state *state, Visit visit)
{
    lir_block_iter iter;
    lir_function_blocks_list_begin(state->function, &iter);
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter)) {
        lir_node_snapshot snapshot{};
        if (!lir_block_collect_nodes(state->scratch_pool, block, &snapshot))
            return false;
        for (uint32_t i = 0; i < snapshot.count; i++)
            if (!visit(snapshot.nodes[i]))
                return false;
    }
    return true;
}

// The three nodes the fast transform variant rewrites; the walk stops at
// the first thing that rules it out.
struct lirp_fast_shape {
    lir_node *alpha_test;
    lir_node *write;
    lir_node *transform;
    bool ruled_out;
};

// Records node in *slot; a second one rules the variant out.
void lirp_note_single(lirp_fast_shape *shape, lir_node **slot, lir_node *node)
{
    if (*slot != nullptr)
        shape->ruled_out = true;
    *slot = node;
}

const char *const lirp_fast_blocking_flags[] = {
    "buffer_usage.depth_write",  "buffer_usage.depth_read", "buffer_usage.stencil_write",
    "buffer_usage.stencil_read", "coverage_modified",
};

// Whether the alpha test, write and transform form the one shape the fast
// variant serves: the transform's value is what is written (perhaps
// through one conversion), and the alpha is that value's or none.
bool lirp_fast_shape_fits(const lirp_fast_shape &shape)
{
    lir_node *t = shape.transform;
    const uint32_t t_uses = lir_node_num_uses(t);
    if (t_uses > 2 || t->type != lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_16, 4))
        return false;
    if (lir_node_num_operands(shape.write) < 1 || lir_node_num_operands(shape.alpha_test) < 2 ||
        lir_node_num_operands(t) < 1)
        return false;
    lir_node *v = lir_node_get_operand(shape.write, 0);
    lir_node *s = lir_node_get_operand(shape.alpha_test, 0);
    lir_node *source = v;
    if (t_uses == 1 && (v->opcode == CMPBE_OP_FEXT || v->opcode == CMPBE_OP_FTRUNC) && lir_node_num_operands(v) == 1)
        source = lir_node_get_operand(v, 0);
    if (source != t)
        return false;
    if (s->opcode == CMPBE_OP_SWIZZLE)
        return lir_node_num_operands(s) == 1 && lir_node_get_operand(s, 0) == v && lir_node_num_uses(v) == 2;
    return lir_const_is_zero(s) && lir_node_num_uses(v) == 1;
}

} // namespace

int lir_pass_no_index_buffer_variant(lir_pass_state *state)
{
    lir_context *context = state->context;
    return lirp_walk_snapshots(state,
                               [&](lir_node *n) {
                                   if (lirp_is_index_buffer_read(n)) {
                                       // Without an index buffer the index is the vertex itself.
                                       lir_node_replace_uses(n, lir_node_get_operand(n, 1));
                                       state->changed = 1;
                                       return true;
                                   }
                                   uint64_t offset = 0;
                                   if (!lir_mem_uniform_const_offset(n, &offset) || offset != lirp_index_buffer_word)
                                       return true;
                                   // A zero of the load's own type (an integer in practice), so
                                   // that no user sees its operand's type change.
                                   lir_node *zero = lir_build_int_const_of_type(context, n->block, n->type, 0);
                                   if (zero == nullptr)
                                       return false;
                                   lir_node_replace_uses(n, zero);
                                   state->changed = 1;
                                   return true;
                               })
               ? 1
               : 0;
}

int lir_pass_rewrite_sampler_transform_variant(lir_pass_state *state)
{
    bool seen = false;
    if (!lirp_walk_snapshots(state, [&](lir_node *n) {
            if (n->opcode == CMPBE_OP_TARGET_224 && lir_node_num_operands(n) >= 1) {
                lir_node_replace_uses(n, lir_node_get_operand(n, 0));
                seen = true;
            }
            return true;
        }))
        return 0;
    state->changed = seen ? 1 : 0;
    return 1;
}

int lir_pass_fast_external_sampler_transform_variant(lir_pass_state *state)
{
    lir_context *context = state->context;
    state->changed = 0;
    for (const char *key : lirp_fast_blocking_flags)
        if (lir_metadata_get_flag(state->module->metadata, key))
            return 1;

    lirp_fast_shape shape{};
    lir_block_iter iter;
    lir_function_blocks_list_begin(state->function, &iter);
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr && !shape.ruled_out;
         block = lir_block_iter_next(&iter)) {
        for (lir_node *n = block->first_node; n != nullptr && !shape.ruled_out; n = n->next) {
            if (lir_node_has_memory_side_effect(n) || n->opcode == CMPBE_OP_EFFECT_29)
                shape.ruled_out = true;
            else if (n->opcode == CMPBE_OP_ATEST)
                lirp_note_single(&shape, &shape.alpha_test, n);
            else if (n->opcode == CMPBE_OP_COLOR_WRITE || n->opcode == CMPBE_OP_COLOR_WRITE_INT)
                lirp_note_single(&shape, &shape.write, n);
            else if (n->opcode == CMPBE_OP_TARGET_224)
                lirp_note_single(&shape, &shape.transform, n);
        }
    }
    if (shape.ruled_out || shape.alpha_test == nullptr || shape.write == nullptr || shape.transform == nullptr ||
        !lirp_fast_shape_fits(shape))
        return 1;

    // The coverage mask goes on without the alpha test; the order through
    // it is kept.
    lir_node *a = shape.alpha_test;
    lir_node_replace_uses(a, lir_node_get_operand(a, 1));
    if (!lir_node_bridge_ordering(a))
        return 0;
    lir_node_make_undef(a);

    lir_node *t = shape.transform;
    lir_symbol *coefficients = lir_get_builtin_uniform(context, lirp_colour_space_uniform);
    lir_node *reference =
        coefficients != nullptr
            ? lir_node_new_symbol_int_ref(context, t->block, lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1),
                                          coefficients)
            : nullptr;
    lir_node *fast = reference != nullptr ? lir_node_new_binary(context, t->block, CMPBE_OP_TARGET_224, t->type,
                                                                lir_node_get_operand(t, 0), reference)
                                          : nullptr;
    if (fast == nullptr)
        return 0;
    lir_node_replace_uses(t, fast);
    state->changed = 1;
    return 1;
}
