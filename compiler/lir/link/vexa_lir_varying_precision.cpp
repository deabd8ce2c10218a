// varying_precision: texture coordinates of a fragment shader recomputed
// at 32-bit float precision. Medium-precision varyings feeding a
// coordinate are read again at 32 bits and the arithmetic between them and
// the texture operation is rebuilt at 32 bits, skipping the narrowings on
// the way; every other user of a rebuilt value reads a narrowing of the new
// computation, so it sees the value it saw before.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/link/vexa_lir_tex_passes.h"

namespace {

// Rounding immediate of the narrowings: to nearest.
constexpr uint32_t lirp_round_nearest = 3;
// Texture-type value of the operations whose coordinates stay as they are.
constexpr uint32_t lirp_kept_texture_type = 4;
// Expressions deeper than this are left at their precision below it, so
// that the rebuild's recursion stays bounded.
constexpr uint32_t lirp_max_depth = 512;

lir_type lirp_full_type(lir_type type)
{
    return lir_type_make(LIR_TYPE_KIND_FLOAT, LIR_SIZE_CLASS_32, lir_type_get_vector_width(type));
}

bool lirp_is_float_of(lir_type type, uint32_t size_class)
{
    return lir_type_get_kind(type) == LIR_TYPE_KIND_FLOAT && lir_type_get_element_size(type) == size_class;
}

// The lane-wise float operations rebuilt over promoted operands.
bool lirp_is_rebuilt(uint32_t opcode)
{
    switch (opcode) {
    case CMPBE_OP_FADD:
    case CMPBE_OP_FMUL:
    case CMPBE_OP_FNEG:
    case CMPBE_OP_RCP:
    case CMPBE_OP_SWIZZLE:
    case CMPBE_OP_COMBINE:
    case CMPBE_OP_COS:
    case CMPBE_OP_SIN:
    case CMPBE_OP_TAN:
    case CMPBE_OP_FMOD:
    case CMPBE_OP_PROJECT_Z:
    case CMPBE_OP_PROJECT_W:
        return true;
    default:
        return false;
    }
}

void lirp_memoise(lir_promotion_state *state, lir_node *node, lir_node *promoted)
{
    cmpbep_graph_node_set_mark(&node->header, state->mark);
    node->scratch[0] = reinterpret_cast<uintptr_t>(promoted);
}

lir_node *lirp_promote(lir_promotion_state *state, lir_node *node, uint32_t depth);

lir_node *lirp_promote_memo(lir_promotion_state *state, lir_node *node, uint32_t depth)
{
    if (cmpbep_graph_node_is_marked(&node->header, state->mark))
        return reinterpret_cast<lir_node *>(static_cast<uintptr_t>(node->scratch[0]));
    lir_node *promoted = depth > lirp_max_depth ? node : lirp_promote(state, node, depth);
    if (promoted != nullptr)
        lirp_memoise(state, node, promoted);
    return promoted;
}

// The one 32-bit copy of a narrow input read.
lir_node *lirp_promote_read(lir_promotion_state *state, lir_node *read)
{
    void *found = nullptr;
    if (cutils_ptrdict_get(state->rebuilt, reinterpret_cast<uintptr_t>(read), &found) == 0)
        return static_cast<lir_node *>(found);
    lir_node *copy = lir_node_clone(read);
    if (copy == nullptr)
        return nullptr;
    copy->type = lirp_full_type(read->type);
    if (cutils_ptrdict_insert(state->rebuilt, reinterpret_cast<uintptr_t>(read), copy) != 0)
        return nullptr;
    lirp_memoise(state, copy, copy);
    return copy;
}

lir_node *lirp_promote_operation(lir_promotion_state *state, lir_node *node, uint32_t depth)
{
    // Wider values, and the operations on other kinds, keep their form.
    if (lir_type_get_kind(node->type) != LIR_TYPE_KIND_FLOAT ||
        lir_type_get_element_size(node->type) > LIR_SIZE_CLASS_32)
        return node;
    const uint32_t count = lir_node_num_operands(node);
    bool changed = false;
    for (uint32_t j = 0; j < count; j++) {
        lir_node *operand = lir_node_get_operand(node, j);
        lir_node *promoted = lirp_promote_memo(state, operand, depth + 1);
        if (promoted == nullptr)
            return nullptr;
        if (promoted == operand)
            continue;
        if (operand->opcode == CMPBE_OP_FEXT && operand->type == promoted->type)
            // The widening already gave 32 bits: its users take the more
            // precise value instead.
            lir_node_replace_uses(operand, promoted);
        else
            changed = true;
    }
    if (!changed)
        return node;
    lir_node *copy = lir_node_clone(node);
    if (copy == nullptr)
        return nullptr;
    copy->type = lirp_full_type(node->type);
    if (cutils_ptrdict_insert(state->rebuilt, reinterpret_cast<uintptr_t>(node), copy) != 0)
        return nullptr;
    lirp_memoise(state, copy, copy);
    for (uint32_t j = 0; j < count; j++) {
        lir_node *operand = lir_node_get_operand(copy, j);
        lir_node *promoted = lirp_promote_memo(state, operand, depth + 1);
        if (promoted == nullptr)
            return nullptr;
        if (promoted != operand) {
            lir_node_set_operand(copy, j, promoted);
        } else if (lir_type_get_element_size(operand->type) != LIR_SIZE_CLASS_32) {
            lir_node *wide =
                lir_node_new_unary(state->context, copy->block, CMPBE_OP_FEXT, lirp_full_type(operand->type), operand);
            if (wide == nullptr)
                return nullptr;
            lir_node_set_operand(copy, j, wide);
        }
    }
    return copy;
}

lir_node *lirp_promote(lir_promotion_state *state, lir_node *node, uint32_t depth)
{
    if (lirp_is_rebuilt(node->opcode))
        return lirp_promote_operation(state, node, depth);
    switch (node->opcode) {
    case CMPBE_OP_BITCAST: {
        // A varying read under another type: read it as the float wanted.
        if (lir_node_num_operands(node) != 1 || !lirp_is_float_of(node->type, LIR_SIZE_CLASS_16))
            return node;
        lir_node *read = lir_node_get_operand(node, 0);
        if (read->opcode != CMPBE_OP_PURE_READ_F || lir_type_get_element_size(read->type) != LIR_SIZE_CLASS_16 ||
            lir_type_get_vector_width(read->type) != lir_type_get_vector_width(node->type))
            return node;
        return lirp_promote_read(state, read);
    }
    case CMPBE_OP_FEXT: {
        if (lir_node_num_operands(node) != 1 || !lirp_is_float_of(node->type, LIR_SIZE_CLASS_32))
            return node;
        lir_node *operand = lir_node_get_operand(node, 0);
        lir_node *promoted = lirp_promote_memo(state, operand, depth + 1);
        if (promoted == nullptr)
            return nullptr;
        return promoted == operand ? node : promoted;
    }
    case CMPBE_OP_FTRUNC: {
        // The narrowing is skipped where the value below it is (or becomes)
        // a 32-bit float.
        if (lir_node_num_operands(node) != 1)
            return node;
        lir_node *promoted = lirp_promote_memo(state, lir_node_get_operand(node, 0), depth + 1);
        if (promoted == nullptr)
            return nullptr;
        return promoted->type == lirp_full_type(node->type) ? promoted : node;
    }
    case CMPBE_OP_PURE_READ_F:
        return lirp_is_float_of(node->type, LIR_SIZE_CLASS_16) ? lirp_promote_read(state, node) : node;
    default:
        return node;
    }
}

// The index of the coordinate operand the pass rebuilds, or -1 when the
// operation keeps its coordinate.
int lirp_coordinate_index(const lir_node *node)
{
    switch (node->opcode) {
    case CMPBE_OP_TEX_162:
        return lir_node_num_operands(node) >= 1 ? 0 : -1;
    case CMPBE_OP_TEX_163:
        return node->payload.tex.h2 != lirp_kept_texture_type && lir_node_num_operands(node) >= 3 ? 2 : -1;
    case CMPBE_OP_TEX_165:
    case CMPBE_OP_TEX_166:
        return lir_node_tex_h1(node) != lirp_kept_texture_type && lir_node_num_operands(node) >= 3 ? 2 : -1;
    default:
        return -1;
    }
}

// A texel read by coordinate whose result follows the coordinate's width:
// the read is made again at 32 bits and narrowed for its users.
bool lirp_widen_single_operand(lir_context *context, lir_node *texture, lir_node *coordinate)
{
    // Made outside the side-effect chain: it takes the old read's place in
    // the order, and chaining it after the old read first would order it
    // after itself.
    const uint32_t *w = texture->payload.tex.w;
    lir_node *wide =
        lir_node_new_tex162(context, texture->block, lir_type_with_element_size(texture->type, LIR_SIZE_CLASS_32), w[0],
                            w[1], w[2], w[3], w[4], coordinate);
    if (wide == nullptr || !lir_node_inherit_ordering(texture, wide))
        return false;
    lir_node *result = wide;
    if (wide->type != texture->type) {
        result =
            lir_node_new_unary_imm(context, texture->block, CMPBE_OP_FTRUNC, texture->type, lirp_round_nearest, wide);
        if (result == nullptr)
            return false;
    }
    lir_node_replace_uses(texture, result);
    if (!lir_node_bridge_ordering(texture))
        return false;
    lir_node_make_undef(texture);
    return true;
}

bool lirp_promote_coordinates(lir_promotion_state *state, lir_pass_state *pass)
{
    lir_block_iter iter;
    lir_function_blocks_list_begin(pass->function, &iter);
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter)) {
        lir_node_snapshot snapshot{};
        if (!lir_block_collect_nodes(pass->scratch_pool, block, &snapshot))
            return false;
        for (uint32_t i = 0; i < snapshot.count; i++) {
            lir_node *texture = snapshot.nodes[i];
            const int index = lirp_coordinate_index(texture);
            if (index < 0)
                continue;
            lir_node *coordinate = lir_node_get_operand(texture, uint32_t(index));
            lir_node *promoted = lir_promote_to_full_precision(state, coordinate);
            if (promoted == nullptr)
                return false;
            if (promoted == coordinate)
                continue;
            if (lir_type_get_element_size(promoted->type) == lir_type_get_element_size(coordinate->type) ||
                texture->opcode != CMPBE_OP_TEX_162)
                lir_node_set_operand(texture, uint32_t(index), promoted);
            else if (!lirp_widen_single_operand(state->context, texture, promoted))
                return false;
        }
    }
    return true;
}

} // namespace

lir_node *lir_promote_to_full_precision(lir_promotion_state *state, lir_node *node)
{
    return lirp_promote_memo(state, node, 0);
}

int lir_pass_varying_precision(lir_pass_state *state)
{
    lir_function *function = state->function;
    lir_promotion_state promotion{};
    promotion.context = state->context;
    promotion.rebuilt = cmpbep_ptrdict_new(state->scratch_pool);
    if (promotion.rebuilt == nullptr)
        return 0;
    promotion.mark = cmpbep_graph_new_visit_mark(function->node_graph);
    if (promotion.mark == CMPBEP_GRAPH_NO_MARK)
        return 0;
    const bool promoted = lirp_promote_coordinates(&promotion, state);
    cmpbep_graph_release_visit_mark(function->node_graph, promotion.mark);
    if (!promoted)
        return 0;
    // The other users of every rebuilt value read it as before: narrowed
    // from the new computation.
    cutils_ptrdict_iter it;
    cutils_ptrdict_iter_init(&it, promotion.rebuilt);
    uintptr_t key = 0;
    void *value = nullptr;
    while (cutils_ptrdict_iter_next(&it, &key, &value) == 0) {
        auto *old_node = reinterpret_cast<lir_node *>(key);
        auto *replacement = static_cast<lir_node *>(value);
        lir_node *narrow = replacement;
        if (old_node->type != replacement->type) {
            // A read seen through a reinterpretation may be of integers: it
            // is narrowed as the floats it holds and reinterpreted back.
            const lir_type as_float = lir_type_with_kind(old_node->type, LIR_TYPE_KIND_FLOAT);
            narrow = lir_node_new_unary_imm(state->context, old_node->block, CMPBE_OP_FTRUNC, as_float,
                                            lirp_round_nearest, replacement);
            if (narrow != nullptr && as_float != old_node->type)
                narrow = lir_node_new_unary(state->context, old_node->block, CMPBE_OP_BITCAST, old_node->type, narrow);
            if (narrow == nullptr)
                return 0;
        }
        lir_node_replace_uses(old_node, narrow);
    }
    return 1;
}
