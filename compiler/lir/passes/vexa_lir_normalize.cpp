// normalize_before_llvm: the last rewrites before LLVM IR emission. Every
// node is folded once more; the operations the translator has no direct
// form for (reduced comparisons, dot products, insertion at a run-time
// lane, the viewport and colour-space transforms) and those with a better
// form (combines of one conversion, undefined values, output writes whose
// value can be narrower) are rebuilt in the node's block.

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/fold/vexa_lir_fold.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "compiler/lir/fold/vexa_lir_simplify_rules.h"
#include "compiler/lir/passes/vexa_lir_gen_transform.h"

namespace {

// Rounding immediate of the float narrowings built here: nearest, ties to
// even.
constexpr uint32_t lirp_norm_nearest_even = 3;
// The address space whose undefined pointers read as the null handle.
constexpr uint32_t lirp_norm_handle_space = 7;
constexpr uint64_t lirp_norm_null_handle = 0x8000000000000000ull;
// A colour write's lanes that the narrowing of a constant must keep.
constexpr uint32_t lirp_norm_colour_lanes = 4;
// Lane 3 lies inside the four lanes checked above, so a constant whose alpha would change is not
// narrowed. The same number is matched against the alpha test's swizzle and used to build its
// replacement, so both sides must agree on it.
constexpr uint32_t lirp_norm_alpha_lane = 3;

// The pool is the pass's scratch pool. It backs the block snapshots and the alpha-test work list,
// and it is destroyed when the pass ends, so nothing that must outlive the run may be kept in it.
struct lirp_norm {
    lir_context *context;
    cmpbep_pool *pool;
};

// A null value passes straight through, as in the other small builders here. Calls can therefore
// be nested and the outermost result checked once; a null at the end means that some step failed.
lir_node *lirp_swizzle_of(lir_context *context, lir_block *block, lir_type type, const lir_swizzle &sel,
                          lir_node *value)
{
    return value != nullptr
               ? lir_node_new_swizzle(context, block, type, lir_swizzle_low(&sel), lir_swizzle_high(&sel), value)
               : nullptr;
}

// Lane i of the value as a one-lane value.
lir_node *lirp_lane(lir_context *context, lir_block *block, lir_node *value, uint32_t i)
{
    if (value == nullptr)
        return nullptr;
    lir_swizzle sel;
    lir_swizzle_single_lane(&sel, i);
    return lirp_swizzle_of(context, block, lir_type_with_vector_width(value->type, 1), sel, value);
}

// Lane 0 of the value in every lane of the type.
lir_node *lirp_repeat(lir_context *context, lir_block *block, lir_node *value, lir_type type)
{
    if (value == nullptr || value->type == type)
        return value;
    lir_swizzle sel;
    lir_swizzle_identity_padded(&sel, 0, lir_type_get_vector_width(type));
    return lirp_swizzle_of(context, block, type, sel, value);
}

// The simplifier may return a different node from the one it is given, so callers must go on with
// the result and drop the argument.
lir_node *lirp_simplified(lir_context *context, lir_node *node)
{
    return node != nullptr ? lir_simplify_and_fold_node(context, node) : nullptr;
}

// Either operand may be the unchecked result of another builder. A null on either side gives null
// and no node is built.
lir_node *lirp_binary(lir_context *context, lir_block *block, uint32_t opcode, lir_type type, lir_node *a, lir_node *b)
{
    return a != nullptr && b != nullptr ? lir_node_new_binary(context, block, opcode, type, a, b) : nullptr;
}

// ---- reduced vector comparisons ----

bool lirp_reduction_ops(uint32_t opcode, uint32_t *lane_op, uint32_t *fold_op)
{
    switch (opcode) {
    case CMPBE_OP_BITCMP_ALL:
    case CMPBE_OP_BITCMP_ANY:
        *lane_op = CMPBE_OP_BITCMP;
        break;
    case CMPBE_OP_FCMP_ALL:
    case CMPBE_OP_FCMP_ANY:
        *lane_op = CMPBE_OP_FCMP;
        break;
    case CMPBE_OP_ICMP_ALL:
    case CMPBE_OP_ICMP_ANY:
        *lane_op = CMPBE_OP_ICMP;
        break;
    // The outputs are left unwritten here, so the caller may read them only after a true return.
    default:
        return false;
    }
    // ALL holds when no lane fails, so its lanes are joined with AND; ANY needs one lane to hold,
    // so OR. Lane results true, true, false, true give false for ALL and true for ANY.
    const bool all = opcode == CMPBE_OP_BITCMP_ALL || opcode == CMPBE_OP_FCMP_ALL || opcode == CMPBE_OP_ICMP_ALL;
    *fold_op = all ? CMPBE_OP_AND : CMPBE_OP_OR;
    return true;
}

// One truth value from the lane comparisons, in every lane of the result.
lir_node *lirp_reduce_comparison(lir_context *context, lir_node *node)
{
    // Like the other rewrites, this returns the node itself when the shape is not one it handles,
    // and null only when building fails. The caller takes null as the failure of the whole pass.
    uint32_t lane_op = 0, fold_op = 0;
    if (!lirp_reduction_ops(node->opcode, &lane_op, &fold_op) || lir_node_num_operands(node) != 2)
        return node;
    lir_node *a = lir_node_get_operand(node, 0);
    lir_node *b = lir_node_get_operand(node, 1);
    const uint32_t n = lir_type_get_vector_width(node->type);
    // The lane count comes from the result type, so both operands must have at least that many
    // lanes before single lanes are taken from them.
    if (n == 0 || n > 16 || lir_type_get_vector_width(a->type) < n || lir_type_get_vector_width(b->type) < n)
        return node;
    lir_block *block = node->block;
    const lir_type truth = lir_type_with_vector_width(node->type, 1);
    lir_node *result = nullptr;
    for (uint32_t i = 0; i < n; i++) {
        lir_node *x = lirp_lane(context, block, a, i);
        lir_node *y = x != nullptr ? lirp_lane(context, block, b, i) : nullptr;
        // The immediate of the reduced comparison is handed to each lane comparison, so every lane
        // tests the same relation as the original node.
        lir_node *lane = y != nullptr
                             ? lir_node_new_binary_imm2(context, block, lane_op, truth, node->payload.imm.value, x, y)
                             : nullptr;
        if (lane == nullptr)
            return nullptr;
        // The first lane starts the chain and needs no fold. Four lanes therefore cost four
        // comparisons and three AND or OR nodes.
        result = result == nullptr ? lane : lirp_binary(context, block, fold_op, truth, result, lane);
        if (result == nullptr)
            return nullptr;
    }
    // Users of the node expect its full width, so the single truth value is spread again. For a
    // one-lane node the types already match and no swizzle is added.
    return lirp_repeat(context, block, result, node->type);
}

// ---- dot products ----

lir_node *lirp_dot_product(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 2)
        return node;
    lir_block *block = node->block;
    lir_node *a = lir_node_get_operand(node, 0);
    lir_node *b = lir_node_get_operand(node, 1);
    // The target form of the dot product must be built from the target forms of multiply and add;
    // the two families are not mixed within one expansion.
    const bool target = node->opcode == CMPBE_OP_DOT_TARGET;
    const uint32_t mul = target ? CMPBE_OP_FMUL_TARGET : CMPBE_OP_FMUL;
    const uint32_t add = target ? CMPBE_OP_FADD_TARGET : CMPBE_OP_FADD;
    const uint32_t n = lir_type_get_vector_width(a->type);
    const lir_type scalar = lir_type_with_vector_width(a->type, 1);
    // Only a sum of the operands' own element type is the node's value.
    if (n == 0 || n > 16 || !lir_type_same_element(scalar, node->type) ||
        lir_type_get_kind(scalar) != LIR_TYPE_KIND_FLOAT)
        return node;
    // All lanes are multiplied in one vector operation, and only the additions work on narrower
    // pieces.
    lir_node *products = lirp_binary(context, block, mul, a->type, a, b);
    if (products == nullptr)
        return nullptr;
    lir_node *sum = nullptr;
    if (n == 4 && lir_type_get_element_size(a->type) == LIR_SIZE_CLASS_16) {
        // Two-lane halves first: the pair add is one instruction.
        const lir_type pair = lir_type_with_vector_width(a->type, 2);
        // low picks lanes 0 and 1 of the products, high picks lanes 2 and 3. With a = (1, 2, 3, 4)
        // and b = (5, 6, 7, 8) the products are (5, 12, 21, 32), the pair add gives (26, 44) and
        // the last add gives 70.
        lir_swizzle low, high;
        lir_swizzle_sequence(&low, 0, 2);
        lir_swizzle_sequence(&high, 2, 2);
        lir_node *halves = lirp_binary(context, block, add, pair, lirp_swizzle_of(context, block, pair, low, products),
                                       lirp_swizzle_of(context, block, pair, high, products));
        sum = lirp_binary(context, block, add, scalar, lirp_lane(context, block, halves, 0),
                          lirp_lane(context, block, halves, 1));
    } else {
        // With one lane the product is already the sum and the loop below does not run. Otherwise
        // the lanes are added from left to right, ((p0 + p1) + p2) + p3, an order that matters
        // because float addition is not associative.
        sum = n == 1 ? products : lirp_lane(context, block, products, 0);
        for (uint32_t i = 1; i < n && sum != nullptr; i++)
            sum = lirp_binary(context, block, add, scalar, sum, lirp_lane(context, block, products, i));
    }
    // A dot product node may have more than one lane, each holding the same sum. A null sum from
    // any step above passes through as a failure.
    return lirp_repeat(context, block, sum, node->type);
}

// ---- insertion at a run-time lane ----

// The index as an integer of the element size class, one lane.
lir_node *lirp_index_of_width(lir_context *context, lir_block *block, lir_node *index, uint32_t size_class)
{
    // An index with several lanes counts only by its lane 0.
    lir_node *lane = lir_type_get_vector_width(index->type) == 1 ? index : lirp_lane(context, block, index, 0);
    if (lane == nullptr)
        return nullptr;
    const uint32_t from = lir_type_get_element_size(lane->type);
    if (from == size_class && lir_type_get_kind(lane->type) == LIR_TYPE_KIND_INT)
        return lane;
    const lir_type type = lir_type_make(LIR_TYPE_KIND_INT, size_class, 1);
    // The size already fits but the kind is not integer, so the bits are reinterpreted and no lane
    // value is converted.
    if (from == size_class)
        return lir_node_new_unary(context, block, CMPBE_OP_BITCAST, type, lane);
    // A lane index is never negative.
    return lir_node_new_unary(context, block, from < size_class ? CMPBE_OP_ZEXT : CMPBE_OP_TRUNC, type, lane);
}

// Replaces the insertion by a lane-wise select. The index is repeated in every lane and compared
// with the constant (0, 1, ..., n-1), and the lane that matches takes the new value. For n = 4 and
// index 2 the mask is (false, false, true, false), so only lane 2 changes. If no lane matches, the
// vector comes through unchanged.
lir_node *lirp_insert_dynamic(lir_context *context, lir_node *node)
{
    if (lir_node_num_operands(node) != 3)
        return node;
    lir_block *block = node->block;
    lir_node *index = lir_node_get_operand(node, 0);
    lir_node *value = lir_node_get_operand(node, 1);
    lir_node *vector = lir_node_get_operand(node, 2);
    const uint32_t n = lir_type_get_vector_width(vector->type);
    const uint32_t size = lir_type_get_element_size(vector->type);
    // lanes[] below holds 16 entries, and the lane numbers are built as integers of the element
    // size, so wider vectors and elements above 64 bits are left alone.
    if (n == 0 || n > 16 || size > LIR_SIZE_CLASS_64)
        return node;
    // The index takes the size of the vector's elements so that the comparison and its mask have
    // lanes of the same size as the data they choose between.
    lir_node *wide = lirp_index_of_width(context, block, index, size);
    lir_node *indices =
        wide != nullptr ? lirp_repeat(context, block, wide, lir_type_make(LIR_TYPE_KIND_INT, size, n)) : nullptr;
    uint64_t lanes[16];
    for (uint32_t i = 0; i < n; i++)
        lanes[i] = i;
    lir_node *numbers =
        indices != nullptr
            ? lir_build_const_from_lanes(context, block, lir_type_make(LIR_TYPE_KIND_INT, size, n), lanes)
            : nullptr;
    lir_node *mask = numbers != nullptr ? lir_node_new_binary_imm2(context, block, CMPBE_OP_ICMP,
                                                                   lir_type_make(LIR_TYPE_KIND_BOOL, size, n),
                                                                   LIR_CMP_EQ, indices, numbers)
                                        : nullptr;
    // With a constant index the mask can fold here, which in turn lets the select below simplify.
    mask = lirp_simplified(context, mask);
    lir_node *spread = mask != nullptr ? lirp_repeat(context, block, value, vector->type) : nullptr;
    // The mask is the last operand: where it is true the lane comes from spread, elsewhere from
    // the old vector.
    lir_node *select = spread != nullptr
                           ? lir_node_new_ternary(context, block, CMPBE_OP_SELECT, vector->type, spread, vector, mask)
                           : nullptr;
    return lirp_simplified(context, select);
}

// ---- combines of one conversion ----

lir_node *lirp_combine_of_conversions(lir_context *context, lir_node *node)
{
    // Turns a combine of converted values into one conversion of a combine of the sources. Two
    // half vectors that are each widened and then combined become one combine of halves and one
    // widening. Conversions that still have other users stay; the rest lose their use here.
    const uint32_t count = lir_node_num_operands(node);
    const uint32_t n = lir_type_get_vector_width(node->type);
    if (count == 0 || count > 16)
        return node;
    lir_node *sources[16];
    lir_node *first = lir_node_get_operand(node, 0);
    for (uint32_t i = 0; i < count; i++) {
        // Operand 0 goes through the same checks in the first round, so it is known to be a
        // one-operand conversion before its own source is read further down.
        lir_node *c = lir_node_get_operand(node, i);
        if (!lir_op_is_conversion(c) || c->opcode != first->opcode || lir_node_num_operands(c) != 1 ||
            lir_type_get_vector_width(c->type) != n)
            return node;
        // One conversion applies one rounding: conversions that round
        // differently stay apart.
        if (lir_op_conversion_uses_imm(c->opcode) && c->payload.imm.value != first->payload.imm.value)
            return node;
        sources[i] = lir_node_get_operand(c, 0);
        if (sources[i]->type != lir_node_get_operand(first, 0)->type ||
            lir_type_get_vector_width(sources[i]->type) != n)
            return node;
    }
    // The node's own lane layout is reused unchanged. That is valid only because each source has
    // as many lanes as its converted value, n, so every lane number still picks the matching
    // element.
    const lir_swizzle &layout = node->payload.swizzle;
    lir_node *combined = lir_build_combine(context, node->block, sources[0]->type, lir_swizzle_low(&layout),
                                           lir_swizzle_high(&layout), count, sources);
    if (combined == nullptr)
        return nullptr;
    // The checks above made sure that all the conversions share this immediate, so the first one's
    // speaks for all.
    if (lir_op_conversion_uses_imm(first->opcode))
        return lir_node_new_unary_imm2(context, node->block, first->opcode, node->type, first->payload.imm.value,
                                       combined);
    return lir_node_new_unary(context, node->block, first->opcode, node->type, combined);
}

// ---- output writes ----

// The back end reads the output at full precision.
bool lirp_output_is_precise(const lir_context *context, uint64_t location)
{
    // Other back ends have no output marked as precise, so their writes may always take the
    // relaxed path.
    if (context->backend != LIR_BACKEND_SPIRV)
        return false;
    const char *precisions = lir_metadata_get_string(context->module->metadata, "gfx.output_precisions");
    // The string holds one character per output location. The length test keeps a location past
    // its end from being read, and such an output counts as not precise, as does a module without
    // the string.
    return precisions != nullptr && location < strlen(precisions) && precisions[location] == 'B';
}

// The value the write can take instead of its own, or NULL.
lir_node *lirp_narrowed_value(lir_context *context, lir_block *block, lir_node *value, bool relaxed, bool *failed)
{
    lir_node *inner = value;
    // Dropping a widening never changes the value. Dropping a narrowing gives back the value from
    // before its rounding, which can differ from what the write was given, so it is allowed only
    // for relaxed outputs.
    while ((inner->opcode == CMPBE_OP_FEXT || (relaxed && inner->opcode == CMPBE_OP_FTRUNC)) &&
           lir_node_num_operands(inner) == 1)
        inner = lir_node_get_operand(inner, 0);
    const uint32_t size = lir_type_get_element_size(value->type);
    const uint32_t lanes = lir_type_get_vector_width(value->type);
    const lir_type half = lir_type_with_element_size(value->type, LIR_SIZE_CLASS_16);
    if (relaxed && value->opcode == CMPBE_OP_TRUNC && lir_node_num_operands(value) == 1)
        return lir_node_get_operand(value, 0);
    if ((value->opcode == CMPBE_OP_SEXT || value->opcode == CMPBE_OP_ZEXT) && lir_node_num_operands(value) == 1) {
        lir_node *source = lir_node_get_operand(value, 0);
        const uint32_t from = lir_type_get_element_size(source->type);
        // A 16-bit source is taken as it is, and the extension is simply skipped.
        if (from == LIR_SIZE_CLASS_16)
            return source;
        // Sources below 16 bits are extended with the same opcode, but only to 16 bits: an 8-bit
        // value sign-extended to 32 bits becomes one sign-extended to 16, with the same number in
        // it.
        if (size == LIR_SIZE_CLASS_32 && from < LIR_SIZE_CLASS_16) {
            lir_node *r = lir_node_new_unary(context, block, value->opcode, half, source);
            *failed = r == nullptr;
            return r;
        }
    }
    if (value->opcode == CMPBE_OP_CONSTANT && size == LIR_SIZE_CLASS_32) {
        // Only lanes the colour write uses decide whether the constant may narrow. A two-lane
        // constant has two lanes checked, and lanes past the fourth are never looked at.
        const uint32_t checked = lanes < lirp_norm_colour_lanes ? lanes : lirp_norm_colour_lanes;
        if (lir_type_get_kind(value->type) == LIR_TYPE_KIND_FLOAT) {
            // The constant is narrowed, widened again and compared bit for bit. 0.5 survives the
            // round trip and is narrowed; 0.1 has no exact half and keeps its 32 bits.
            lir_node *narrow =
                lir_node_new_unary_imm(context, block, CMPBE_OP_FTRUNC, half, lirp_norm_nearest_even, value);
            narrow = narrow != nullptr ? lir_fold_constant_node(context, narrow) : nullptr;
            lir_node *back =
                narrow != nullptr ? lir_node_new_unary(context, block, CMPBE_OP_FEXT, value->type, narrow) : nullptr;
            back = back != nullptr ? lir_fold_constant_node(context, back) : nullptr;
            if (back == nullptr) {
                *failed = true;
                return nullptr;
            }
            // Lane bits can be read only from constants, so if either step did not fold, the
            // narrowing counts as inexact.
            bool exact = narrow->opcode == CMPBE_OP_CONSTANT && back->opcode == CMPBE_OP_CONSTANT;
            for (uint32_t i = 0; exact && i < checked; i++)
                exact = lir_const_get_lane_bits(back, i) == lir_const_get_lane_bits(value, i);
            if (exact)
                return narrow;
        } else if (lir_type_get_kind(value->type) == LIR_TYPE_KIND_INT) {
            // Values from 0 to 32767 leave the sign bit of a 16-bit lane clear, so they read the
            // same whether the lane is taken as signed or unsigned. 32768 would read as -32768
            // when signed, and so does not fit.
            bool fits = true;
            for (uint32_t i = 0; fits && i < checked; i++) {
                const int64_t lane = lir_const_get_lane_int(value, i);
                fits = lane >= 0 && lane <= 32767;
            }
            if (fits) {
                lir_node *narrow = lir_node_new_unary(context, block, CMPBE_OP_TRUNC, half, value);
                narrow = narrow != nullptr ? lir_fold_constant_node(context, narrow) : nullptr;
                *failed = narrow == nullptr;
                return narrow;
            }
        }
    }
    // Null with failed still false means that the write keeps its value. Constants that did not
    // qualify also end up here.
    return inner != value ? inner : nullptr;
}

// Whether the node reads the alpha lane of the write's value, directly or
// of one of the widenings between the value and what the write now takes.
bool lirp_reads_alpha_of(const lir_node *alpha, const lir_node *value, const lir_node *inner)
{
    // Only the first selected lane is examined, and it must be alpha itself.
    if (alpha->opcode != CMPBE_OP_SWIZZLE || lir_node_num_operands(alpha) != 1 ||
        alpha->payload.swizzle.sel[0] != static_cast<int8_t>(lirp_norm_alpha_lane))
        return false;
    const lir_node *source = lir_node_get_operand(alpha, 0);
    // Walks from the value down through its conversions and compares before testing for the end,
    // so inner itself counts too. For a value that widens h, an alpha taken from the widened
    // vector and one taken from h are both accepted.
    for (const lir_node *v = value;; v = lir_node_get_operand(v, 0)) {
        if (v == source)
            return true;
        if (v == inner || lir_node_num_operands(v) != 1)
            return false;
    }
}

// The alpha test whose coverage reaches the write, through the depth,
// stencil and discard nodes between them; NULL when there is none.
lir_node *lirp_find_alpha_test(cmpbep_pool *pool, lir_node *write, bool *failed)
{
    // Searches backwards from the write's operands with an explicit work list. Null with failed
    // unset means that no test was found, so the caller has to look at failed first.
    cmpbep_ptr_array work;
    if (!cmpbep_ptr_array_init(&work, pool, 8)) {
        *failed = true;
        return nullptr;
    }
    const uint32_t count = lir_node_num_operands(write);
    for (uint32_t i = 0; i < count; i++)
        if (!cmpbep_ptr_array_push(&work, lir_node_get_operand(write, i))) {
            *failed = true;
            return nullptr;
        }
    // The chains are a few nodes long; the bound only keeps a malformed
    // graph from running on.
    for (uint32_t steps = 0; steps < 256; steps++) {
        lir_node *n = static_cast<lir_node *>(cmpbep_ptr_array_pop(&work));
        if (n == nullptr)
            return nullptr;
        if (n->opcode == CMPBE_OP_ATEST)
            return n;
        // Only these two effect nodes are looked through. The operands of any other node are not
        // followed, so the search does not wander into the computation of the colour itself.
        if (n->opcode != CMPBE_OP_EFFECT_29 && n->opcode != CMPBE_OP_EFFECT_70)
            continue;
        const uint32_t operands = lir_node_num_operands(n);
        for (uint32_t i = 0; i < operands; i++)
            if (!cmpbep_ptr_array_push(&work, lir_node_get_operand(n, i))) {
                *failed = true;
                return nullptr;
            }
    }
    // When the bound is reached the answer is the same as for no test, and the alpha test then
    // stays as it is.
    return nullptr;
}

// The compile asks for the alpha test to keep its own alpha.
bool lirp_alpha_test_kept(const lir_context *context)
{
    // Without a request nobody has asked for it, so the test may be rebuilt.
    const cmpbe_v2_compile_request *request = context->module->request;
    return context->backend == LIR_BACKEND_SPIRV && request != nullptr && request->full_precision_alpha_test != 0;
}

// Takes over the node's place in the side-effect order and its uses.
bool lirp_replace_pinned(lir_node *old_node, lir_node *new_node)
{
    // The ordering goes over first: if that fails, the old node still has its uses. The old node
    // then becomes an undefined value, so its effect does not happen twice and the snapshot being
    // walked still points at a node.
    if (!lir_node_inherit_ordering(old_node, new_node))
        return false;
    lir_node_replace_uses(old_node, new_node);
    lir_node_make_undef(old_node);
    return true;
}

// Rebuilds the write around the narrower value. When the alpha test feeding its coverage reads
// alpha from the same colour, the test is rebuilt on the narrowed value too, so that it does not
// keep the wide value alive by itself.
lir_node *lirp_narrow_output_write(const lirp_norm &s, lir_node *node)
{
    lir_context *context = s.context;
    if (lir_node_num_operands(node) != 3)
        return node;
    lir_block *block = node->block;
    lir_node *value = lir_node_get_operand(node, 0);
    lir_node *where = lir_node_get_operand(node, 1);
    lir_node *coverage = lir_node_get_operand(node, 2);
    // The location must be known here, since it decides the precision and whether the alpha test
    // may be touched.
    if (where->opcode != CMPBE_OP_CONSTANT)
        return node;
    const uint64_t location = lir_const_get_lane_bits(where, 0);
    const bool relaxed = !lirp_output_is_precise(context, location);
    bool failed = false;
    lir_node *narrowed = lirp_narrowed_value(context, block, value, relaxed, &failed);
    if (failed)
        return nullptr;
    if (narrowed == nullptr)
        return node;

    // This walk must strip exactly what lirp_narrowed_value strips, because inner marks the end of
    // the chain on which an alpha read is recognised.
    lir_node *inner = value;
    while ((inner->opcode == CMPBE_OP_FEXT || (relaxed && inner->opcode == CMPBE_OP_FTRUNC)) &&
           lir_node_num_operands(inner) == 1)
        inner = lir_node_get_operand(inner, 0);
    lir_node *test = lirp_find_alpha_test(s.pool, node, &failed);
    if (failed)
        return nullptr;
    // The new test is built in the write's block and takes the old one's place in the side-effect
    // order, so both must be in the same block. Only the float output at location 0 qualifies. If
    // a condition fails, the write is still narrowed and the test is left alone.
    if (test != nullptr && location == 0 && lir_type_get_kind(narrowed->type) == LIR_TYPE_KIND_FLOAT &&
        !lirp_alpha_test_kept(context) && test->block == block && lir_node_num_operands(test) == 2 &&
        lirp_reads_alpha_of(lir_node_get_operand(test, 0), value, inner)) {
        lir_node *old_alpha = lir_node_get_operand(test, 0);
        lir_swizzle lane;
        lir_swizzle_single_lane(&lane, lirp_norm_alpha_lane);
        // The new alpha keeps the old one's type apart from the element size, which follows the
        // narrowed value.
        lir_node *alpha = lirp_swizzle_of(
            context, block, lir_type_with_element_size(old_alpha->type, lir_type_get_element_size(narrowed->type)),
            lane, narrowed);
        lir_node *replacement = alpha != nullptr
                                    ? lir_node_new_binary(context, block, CMPBE_OP_ATEST,
                                                          lir_type_make(LIR_TYPE_KIND_INT, LIR_SIZE_CLASS_32, 1), alpha,
                                                          lir_node_get_operand(test, 1))
                                    : nullptr;
        if (replacement == nullptr || !lirp_replace_pinned(test, replacement))
            return nullptr;
        // The coverage operand may have been the test itself.
        coverage = lir_node_get_operand(node, 2);
    }
    // The type 0 means that the write yields no value. Location and coverage carry over; only the
    // stored value is new.
    lir_node *write = lir_node_new_ternary(context, block, node->opcode, 0, narrowed, where, coverage);
    if (write == nullptr || !lirp_replace_pinned(node, write))
        return nullptr;
    return write;
}

// ---- the table ----

lir_node *lirp_undefined_value(lir_context *context, lir_node *node)
{
    // A node without a value type has nothing to define.
    if (lir_type_get_kind(node->type) == LIR_TYPE_KIND_NONE)
        return node;
    if (lir_type_get_address_space(node->type) == lirp_norm_handle_space)
        return lir_build_int_const_of_type(context, node->block, node->type, lirp_norm_null_handle);
    // Any other undefined value becomes zero, so every user sees the same definite value.
    return lir_build_zero_like(context, node->block, node);
}

// Returns the node when nothing changes, a replacement otherwise, and null on failure. The caller
// moves the uses of the node it started with, so a case that puts another node in between has to
// move that node's uses itself.
lir_node *lirp_rewrite(const lirp_norm &s, lir_node *node)
{
    lir_context *context = s.context;
    switch (node->opcode) {
    case CMPBE_OP_BITCMP_ALL:
    case CMPBE_OP_BITCMP_ANY:
    case CMPBE_OP_FCMP_ALL:
    case CMPBE_OP_FCMP_ANY:
    case CMPBE_OP_ICMP_ALL:
    case CMPBE_OP_ICMP_ANY:
        return lirp_reduce_comparison(context, node);
    case CMPBE_OP_FTRUNC:
        // Narrowing back what was just widened gives the value itself.
        if (node->payload.imm.value == 3 && lir_node_num_operands(node) == 1) {
            lir_node *wide = lir_node_get_operand(node, 0);
            // Only where the widening started from the narrow type itself.
            if (wide->opcode == CMPBE_OP_FEXT && lir_node_num_operands(wide) == 1 &&
                lir_node_get_operand(wide, 0)->type == node->type)
                return lir_node_get_operand(wide, 0);
        }
        return node;
    // The node stays; only its symbol is marked, so that later code can tell that its address is
    // used as a value.
    case CMPBE_OP_SYMBOL_POINTER:
        if (node->payload.symbol != nullptr)
            node->payload.symbol->flags |= LIR_SYMBOL_POINTER_TAKEN;
        return node;
    case CMPBE_OP_UNDEF:
        // What nobody reads needs no value.
        if (lir_node_first_use(node) == nullptr)
            return node;
        return lirp_undefined_value(context, node);
    case CMPBE_OP_INSERT: {
        // The simplifier has moved the uses to what it returns.
        lir_node *r = lir_simplify_and_fold_node(context, node);
        // Only an insertion that the simplifier could not resolve goes on to the select form.
        if (r == nullptr || r->opcode != CMPBE_OP_INSERT)
            return r;
        // r may be a node that the simplifier made, while the caller moves only the uses of the
        // original, so r's uses are moved here.
        lir_node *select = lirp_insert_dynamic(context, r);
        if (select != nullptr)
            lir_node_replace_uses(r, select);
        return select;
    }
    case CMPBE_OP_COMBINE:
        return lirp_combine_of_conversions(context, node);
    case CMPBE_OP_COLOR_WRITE:
    case CMPBE_OP_COLOR_WRITE_INT:
        return lirp_narrow_output_write(s, node);
    // These have no expansion of their own in this pass and are left to the simplifier's rules.
    case CMPBE_OP_DEGREES:
    case CMPBE_OP_MIX:
    case CMPBE_OP_RADIANS:
    case CMPBE_OP_SMOOTHSTEP:
    case CMPBE_OP_STEP:
    case CMPBE_OP_CROSS:
    case CMPBE_OP_FACEFORWARD:
    case CMPBE_OP_REFLECT:
    case CMPBE_OP_REFRACT:
        return lir_simplify_and_fold_node(context, node);
    case CMPBE_OP_DOT:
    case CMPBE_OP_DOT_TARGET:
        return lirp_dot_product(context, node);
    // The transform is left in place when the context wants to keep it; otherwise it is written
    // out from its one operand.
    case CMPBE_OP_VIEWPORT_TRANSFORM:
        if (lir_node_num_operands(node) != 1 || lir_context_keeps_viewport_transform(context))
            return node;
        return lir_gen_viewport_transform(context, lir_node_get_operand(node, 0));
    case CMPBE_OP_TARGET_224:
        if (lir_node_num_operands(node) != 1)
            return node;
        return lir_gen_color_space_convert(context, node->block, lir_node_get_operand(node, 0));
    default:
        return node;
    }
}

bool lirp_normalize_block(const lirp_norm &s, lir_block *block)
{
    // The node list is taken before anything is rewritten. Nodes built along the way are therefore
    // not visited in this walk, and adding them does not disturb it.
    lir_node_snapshot snapshot;
    if (!lir_block_collect_nodes(s.pool, block, &snapshot))
        return false;
    for (uint32_t i = 0; i < snapshot.count; i++) {
        lir_node *node = snapshot.nodes[i];
        // Folding comes first so that the rewrites see constants where possible, such as the
        // location of an output write.
        lir_node *folded = lir_fold_constant_node(s.context, node);
        lir_node *final_node = folded != nullptr ? lirp_rewrite(s, folded) : nullptr;
        if (final_node == nullptr)
            return false;
        // One replacement covers both steps: if folding gave a new node and the rewrite kept it,
        // the original's uses still move to it.
        if (final_node != node)
            lir_node_replace_uses(node, final_node);
    }
    // Unused nodes go only once the whole snapshot has been walked, since removing them earlier
    // could leave it pointing at dropped nodes. This also clears trial nodes, such as a narrowed
    // constant that proved inexact.
    return lir_function_remove_unused_nodes(block->function);
}

} // namespace

// Blocks are taken in reverse postorder, so apart from loop back edges a value's definition is
// rewritten before the blocks that use it. Returns 1 on success and 0 as soon as a block fails.
int normalize_before_llvm_run(lir_pass_state *state)
{
    const lirp_norm s = {state->context, state->scratch_pool};
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(state->scratch_pool, state->function, &iter))
        return 0;
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
        if (!lirp_normalize_block(s, block))
            return 0;
    return 1;
}
