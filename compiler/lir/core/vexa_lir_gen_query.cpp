// The memory-dependence queries of the passes, the positive-finite test of
// float constants and the boolean blend rewrite.

#include "compiler/lir/core/vexa_lir_gen_query.h"

#include <float.h>
#include <math.h>

#include "compiler/interface/vexa_ccomp.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_equal.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_order_tracker.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/core/vexa_lir_symbol.h"

namespace {

// Depth to which two bases are compared.
const uint32_t lir_mem_equal_depth = 5;
// The canonical form the queries compare addresses in: lane 0, six levels
// deep.
const uint32_t lir_mem_canonical_lane = 0;
// The map of canonical forms is keyed by address alone, so its entries must be made with one fixed
// lane and depth.
const uint32_t lir_mem_canonical_depth = 6;

// The symbol address that operand 0, taken repeatedly, leads to; NULL when
// the chain ends elsewhere.
const lir_node *lir_mem_symbol_root(const lir_node *node)
{
    // The search begins below the node, so a symbol address passed in is not its own root. A node
    // without operands ends the chain.
    node = lir_node_num_operands(node) != 0 ? lir_node_get_operand(node, 0) : nullptr;
    while (node != nullptr && node->opcode != CMPBE_OP_SYMBOL_ADDRESS)
        node = lir_node_num_operands(node) != 0 ? lir_node_get_operand(node, 0) : nullptr;
    return node;
}

bool lir_mem_is_pointer(const lir_node *node)
{
    return node != nullptr && lir_type_get_kind(node->type) == LIR_TYPE_KIND_POINTER;
}

lir_node *lir_mem_address(const lir_node *access)
{
    return lir_node_num_operands(access) != 0 ? lir_node_get_operand(access, 0) : nullptr;
}

uint32_t lir_mem_space(const lir_node *pointer)
{
    return lir_type_get_address_space(pointer->type);
}

// Bytes an access counts in its address space.
uint64_t lir_mem_access_bytes(uint32_t space, lir_type type)
{
    // In spaces 0 to 4 and 10 an access counts one unit whatever its type, so two accesses meet
    // only at equal offsets. In spaces 5 to 9 the type counts: a 16-byte access at offset 0 also
    // meets one at offset 8.
    if (space <= 4 || space == 10)
        return 1;
    if (space <= 9)
        return lir_type_get_size_bytes(type);
    return 0;
}

// The canonical form of an address, made once per query state; NULL when
// it cannot be made or recorded.
lir_node *lir_mem_canonical(lir_mem_query *query, lir_node *address)
{
    void *found = nullptr;
    if (cutils_ptrdict_get(query->canonical, reinterpret_cast<uintptr_t>(address), &found) == 0)
        return static_cast<lir_node *>(found);
    lir_node *canonical =
        lir_address_lane_expression(query->context, address, lir_mem_canonical_lane, lir_mem_canonical_depth);
    if (canonical == nullptr ||
        cutils_ptrdict_insert(query->canonical, reinterpret_cast<uintptr_t>(address), canonical) != 0)
        return nullptr;
    return canonical;
}

bool lir_mem_overlap_of(const lir_node *a, lir_node *address_a, const lir_node *b, lir_node *address_b)
{
    lir_node *base_a, *index_a, *base_b, *index_b;
    int64_t offset_a, offset_b;
    lir_address_decompose(address_a, &base_a, &index_a, &offset_a);
    lir_address_decompose(address_b, &base_b, &index_b, &offset_b);
    return lir_mem_ranges_overlap(a, base_a, index_a, offset_a, b, b->type, base_b, index_b, offset_b);
}

// The node's operand i when it has the opcode, else NULL.
lir_node *lir_match_operand(const lir_node *node, uint32_t opcode, uint32_t i)
{
    // A null node gives null, so calls can be nested and a miss at any level comes out as null at
    // the end.
    if (node == nullptr || node->opcode != opcode || lir_node_num_operands(node) <= i)
        return nullptr;
    return lir_node_get_operand(node, i);
}

} // namespace

bool lir_mem_same_symbol_base(const lir_node *a, const lir_node *b)
{
    if (!lir_op_is_mem184_or_mem192_family(a) || !lir_op_is_mem184_or_mem192_family(b))
        return false;
    const lir_node *root_a = lir_mem_symbol_root(a);
    if (root_a == nullptr)
        return true;
    const lir_node *root_b = lir_mem_symbol_root(b);
    return root_b != nullptr && root_b->payload.symbol == root_a->payload.symbol;
}

bool lir_mem_uniform_const_offset(const lir_node *node, uint64_t *offset)
{
    if (node == nullptr || node->opcode != CMPBE_OP_MEM_194 || lir_node_num_operands(node) < 2)
        return false;
    const lir_node *pointer = lir_node_get_operand(node, 0);
    const lir_node *at = lir_node_get_operand(node, 1);
    if (pointer->opcode != CMPBE_OP_SYMBOL_POINTER || pointer->payload.symbol == nullptr ||
        pointer->payload.symbol->semantics != LIR_MEM_NON_RMU_SEMANTICS || at->opcode != CMPBE_OP_CONSTANT)
        return false;
    *offset = lir_const_get_lane_bits(at, 0);
    return true;
}

bool lir_mem_ranges_overlap(const lir_node *a, lir_node *base_a, lir_node *index_a, int64_t offset_a, const lir_node *b,
                            lir_type type_b, lir_node *base_b, lir_node *index_b, int64_t offset_b)
{
    // Unequal here only means not proven equal, so more evidence is sought. Two uniform accesses
    // at constant offsets are settled by those offsets. Otherwise only allocas and symbol
    // addresses can be told apart, and any other base counts as overlapping. Two nodes that name
    // the same symbol go on to the index and offset tests.
    if (!lir_node_equal(base_a, base_b, lir_mem_equal_depth, nullptr)) {
        uint64_t at_a = 0, at_b = 0;
        if (lir_mem_uniform_const_offset(a, &at_a) && lir_mem_uniform_const_offset(b, &at_b))
            return at_a == at_b;
        const auto named = [](const lir_node *n) {
            return n->opcode == CMPBE_OP_ALLOCA || n->opcode == CMPBE_OP_SYMBOL_ADDRESS;
        };
        if (!named(base_a) || !named(base_b))
            return true;
        // Two distinct allocas, two symbols, or an alloca and a symbol.
        if (base_a->opcode != base_b->opcode || base_a->opcode == CMPBE_OP_ALLOCA ||
            base_a->payload.symbol != base_b->payload.symbol)
            return false;
    }
    // An index on one side only, or two indices not proven equal, leaves the distance between the
    // accesses unknown, so the answer is true.
    if ((index_a == nullptr) != (index_b == nullptr))
        return true;
    if (index_a != nullptr && !lir_node_equal(index_a, index_b, lir_mem_equal_depth, nullptr))
        return true;
    // Must precede the arithmetic below, which would take the marker for a real offset.
    if (offset_a == LIR_MEM_OFFSET_UNKNOWN || offset_b == LIR_MEM_OFFSET_UNKNOWN)
        return true;
    lir_node *address = lir_mem_address(a);
    const uint32_t space = address != nullptr ? lir_mem_space(address) : 0;
    const int64_t size_a = static_cast<int64_t>(lir_mem_access_bytes(space, a->type));
    const int64_t size_b = static_cast<int64_t>(lir_mem_access_bytes(space, type_b));
    // The access that starts lower must reach past the start of the other. With 16-byte accesses,
    // a at 16 and b at 0 give 16 < 16, no overlap; b at 4 gives 16 < 20, an overlap.
    if (offset_b <= offset_a)
        return offset_a < offset_b + size_b;
    return offset_b < offset_a + size_a;
}

// Must succeed before lir_mem_may_alias is used. The map keeps the form made when an address is
// first asked about, so later changes to that address are not seen by the same query.
bool lir_mem_query_init(lir_mem_query *query, lir_context *context, cmpbep_pool *pool)
{
    query->context = context;
    query->canonical = cmpbep_ptrdict_new(pool);
    return query->canonical != nullptr;
}

bool lir_mem_may_alias(lir_mem_query *query, lir_node *a, lir_node *b)
{
    const bool copy_a = a->opcode == CMPBE_OP_MEM_198;
    const bool copy_b = b->opcode == CMPBE_OP_MEM_198;
    if (copy_a && copy_b) {
        const uint32_t dest_a = lir_mem_space(lir_node_get_operand(a, 0));
        const uint32_t source_a = lir_mem_space(lir_node_get_operand(a, 1));
        const uint32_t dest_b = lir_mem_space(lir_node_get_operand(b, 0));
        const uint32_t source_b = lir_mem_space(lir_node_get_operand(b, 1));
        // Operand 0 gives the space written and operand 1 the space read. Copies from 2 to 5 and
        // from 2 to 6 do not conflict, since sharing a source is harmless; copies from 2 to 5 and
        // from 5 to 6 do.
        return dest_b == source_a || dest_a == source_b || dest_a == dest_b;
    }
    if (copy_a || copy_b) {
        lir_node *copy = copy_a ? a : b;
        lir_node *other = copy_a ? b : a;
        lir_node *address = lir_mem_address(other);
        if (!lir_mem_is_pointer(address))
            return false;
        const uint32_t space = lir_mem_space(address);
        const uint32_t dest = lir_mem_space(lir_node_get_operand(copy, 0));
        // A removable read can clash only with what the copy writes; other accesses are also held
        // against the space the copy reads.
        if (lir_op_is_removable_read(other))
            return dest == space;
        return dest == space || lir_mem_space(lir_node_get_operand(copy, 1)) == space;
    }
    lir_node *address_a = lir_mem_address(a);
    lir_node *address_b = lir_mem_address(b);
    if (!lir_mem_is_pointer(address_a) || !lir_mem_is_pointer(address_b))
        return false;
    const uint32_t space_a = lir_mem_space(address_a);
    const uint32_t space_b = lir_mem_space(address_b);
    // Spaces 3 and 7 reach the same memory.
    if ((space_a == 3 && space_b == 7) || (space_a == 7 && space_b == 3))
        return true;
    if (space_a != space_b)
        return false;
    // These conflict with any access in their space, so the test must come before the exit for two
    // reads below and needs no ranges.
    if (lir_op_is_atomic_or_load_store_u(a, nullptr) || lir_op_is_atomic_or_load_store_u(b, nullptr))
        return true;
    if (!lir_op_writes_memory(a) && !lir_op_writes_memory(b))
        return false;
    // The addresses as they stand are tried first, and if they are shown disjoint no canonical
    // form is built. An overlap found here may only be apparent, so it is checked again on the
    // canonical forms; either proof of disjointness is enough.
    if (!lir_mem_overlap_of(a, address_a, b, address_b))
        return false;
    lir_node *canonical_a = lir_mem_canonical(query, address_a);
    lir_node *canonical_b = canonical_a != nullptr ? lir_mem_canonical(query, address_b) : nullptr;
    if (canonical_b == nullptr)
        return true;
    return lir_mem_overlap_of(a, canonical_a, b, canonical_b);
}

// A two-lane constant (1.0, 2.0) gives true with lanes 2; (1.0, 0.0) gives false with lanes 0,
// since the count is stored only after the last lane has passed.
bool lir_const_is_positive_finite(const lir_node *node, uint32_t *lanes)
{
    *lanes = 0;
    if (node->opcode != CMPBE_OP_CONSTANT || lir_type_get_kind(node->type) != LIR_TYPE_KIND_FLOAT ||
        lir_type_get_element_size(node->type) < LIR_SIZE_CLASS_16 ||
        lir_type_get_element_size(node->type) > LIR_SIZE_CLASS_64)
        return false;
    const uint32_t count = lir_type_get_vector_width(node->type);
    for (uint32_t i = 0; i < count; i++) {
        // Comparisons of the widened lane: no arithmetic on it.
        const double x = lir_const_get_lane_float(node, i);
        // The test is negated as a whole so that NaN, which fails both comparisons, is refused.
        // Zero of either sign fails the first comparison, positive infinity the second.
        if (!(x > 0.0 && x <= DBL_MAX))
            return false;
    }
    *lanes = count;
    return true;
}

// Turns g * s + (1 - g) * t * u into a select: for finite values the sum is s where g is true and
// t * u where it is false. Returns node when the shape differs and null when a new node cannot be
// made. Putting the select in node's place is left to the caller.
lir_node *lir_match_bool_blend(lir_context *context, lir_node *node)
{
    if (node->opcode != CMPBE_OP_FADD || lir_node_num_operands(node) != 2)
        return node;
    // Operand order is fixed: a sum or product with its sides exchanged is not recognised and
    // comes back unchanged.
    lir_node *p = lir_node_get_operand(node, 0);
    lir_node *q = lir_node_get_operand(node, 1);
    // P = fmul(swizzle(bool_to_float(g)), s)
    lir_node *outer = lir_match_operand(p, CMPBE_OP_FMUL, 0);
    lir_node *s = lir_match_operand(p, CMPBE_OP_FMUL, 1);
    lir_node *g = lir_match_operand(lir_match_operand(outer, CMPBE_OP_SWIZZLE, 0), CMPBE_OP_BOOL_TO_FLOAT, 0);
    // Q = fmul(fmul(swizzle(fadd(fneg(bool_to_float(g)), 1.0)), t), u)
    lir_node *inner = lir_match_operand(q, CMPBE_OP_FMUL, 0);
    lir_node *u = lir_match_operand(q, CMPBE_OP_FMUL, 1);
    lir_node *t = lir_match_operand(inner, CMPBE_OP_FMUL, 1);
    lir_node *other = lir_match_operand(inner, CMPBE_OP_FMUL, 0);
    lir_node *sum = lir_match_operand(other, CMPBE_OP_SWIZZLE, 0);
    lir_node *one = lir_match_operand(sum, CMPBE_OP_FADD, 1);
    lir_node *g2 = lir_match_operand(lir_match_operand(lir_match_operand(sum, CMPBE_OP_FADD, 0), CMPBE_OP_FNEG, 0),
                                     CMPBE_OP_BOOL_TO_FLOAT, 0);
    // Misses in the chains above arrive here as nulls. g2 must be the very node g; equal structure
    // is not enough. Passing this test also proves outer and other non-null, which the swizzle
    // comparison below depends on.
    if (g == nullptr || s == nullptr || u == nullptr || t == nullptr || g2 != g || one == nullptr ||
        one->opcode != CMPBE_OP_CONSTANT || lir_type_get_kind(one->type) != LIR_TYPE_KIND_FLOAT ||
        !lir_const_is_float_splat(one, 1.0))
        return node;
    // The two sides must select the same lanes of g, and the mask's lanes
    // must be as wide as the blended ones for a bit select to pick whole
    // lanes.
    const lir_swizzle &lanes = outer->payload.swizzle;
    if (!lir_swizzle_equal(lir_swizzle_low(&lanes), lir_swizzle_high(&lanes), lir_swizzle_low(&other->payload.swizzle),
                           lir_swizzle_high(&other->payload.swizzle)) ||
        lir_type_get_element_size(g->type) != lir_type_get_element_size(node->type))
        return node;
    lir_block *block = node->block;
    lir_node *product = lir_node_new_binary(context, block, CMPBE_OP_FMUL, t->type, t, u);
    // Lane size comes from g and width from node, because the swizzle may widen g: a one-lane
    // 32-bit g under a four-lane node gives a mask of four 32-bit lanes.
    const lir_type mask_type =
        lir_type_make(LIR_TYPE_KIND_BOOL, lir_type_get_element_size(g->type), lir_type_get_vector_width(node->type));
    lir_node *mask = product != nullptr ? lir_node_new_swizzle(context, block, mask_type, lir_swizzle_low(&lanes),
                                                               lir_swizzle_high(&lanes), g)
                                        : nullptr;
    return mask != nullptr ? lir_node_new_ternary(context, block, CMPBE_OP_SELECT, node->type, s, product, mask)
                           : nullptr;
}
