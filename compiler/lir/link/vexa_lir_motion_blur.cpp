// motion_blur_opt: a sum of four samples of one texture whose coordinates
// step along an offset read from another texture (a velocity) gets a fast
// path for pixels whose offset is zero, where the four samples are equal:
// one sample times 4.0. The rewrite happens in the no-LOD variant of the
// function, since its samples then run under a per-pixel branch.

#include <string.h>

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_equal.h"
#include "compiler/lir/core/vexa_lir_metadata.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/link/vexa_lir_motion_blur.h"
#include "compiler/lir/passes/vexa_lir_reshape.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// The comparison predicate of "offset equals zero", and the rounding
// immediate of the narrowing conversion.
constexpr uint32_t mb_equal_predicate = 10;
constexpr uint32_t mb_narrow_rounding = 3;
constexpr uint32_t mb_taps = 4;
// How deep node equality looks.
constexpr uint32_t mb_equal_depth = 8;

// What one attempt has learned about a sum. The first tap found becomes the reference, and later
// taps are compared with it. The arrays hold nodes of the function without owning them.
struct mb_match {
    // Counts the reference as well: mb_try_root starts it at 1, and only the later taps add to it.
    uint32_t tap_count;
    uint32_t additions;
    lir_node *reference;
    // The reference tap together with its weight multiplication, or the same node as reference
    // when the taps carry no weight.
    lir_node *reference_tree;
    lir_node *offset;
    lir_node *base;
    lir_node *weight;
    // The one term of the sum that is not a tap, or null. The fast path adds it once, after the
    // multiplication by four.
    lir_node *extra;
    // Separates a failed allocation from a sum that does not fit, as both make the match functions
    // return false.
    bool failed;
    // The matched mark belongs to one attempt, while the visited mark is shared by all attempts in
    // the function.
    uint32_t matched_mark;
    uint32_t visited_mark;
    cmpbep_ptr_array matched;
    cmpbep_ptr_array taps;
};

bool mb_is_tex(const lir_node *node)
{
    return node->opcode >= CMPBE_OP_TEX_162 && node->opcode <= CMPBE_OP_TEX_167;
}

const lir_node *mb_strip_swizzles(const lir_node *node)
{
    while (node->opcode == CMPBE_OP_SWIZZLE)
        node = lir_node_get_operand(node, 0);
    return node;
}

bool mb_nodes_equal(const lir_node *a, const lir_node *b)
{
    return a == b || lir_node_equal(a, b, mb_equal_depth, nullptr);
}

// A node already marked is not pushed again, so the matched array has no duplicates even when
// several steps mark the same node.
bool mb_mark(mb_match &m, lir_node *node)
{
    if (cmpbep_graph_node_is_marked(&node->header, m.matched_mark))
        return true;
    cmpbep_graph_node_set_mark(&node->header, m.matched_mark);
    if (cmpbep_ptr_array_push(&m.matched, node) == 0) {
        m.failed = true;
        return false;
    }
    return true;
}

// The same texture operation as the reference, but for the coordinate.
bool mb_same_sample(const lir_node *reference, const lir_node *tap)
{
    // The payload is compared byte by byte, so a difference in any of its fields rejects the tap.
    if (tap->opcode != reference->opcode || tap->type != reference->type ||
        memcmp(&tap->payload.tex, &reference->payload.tex, sizeof tap->payload.tex) != 0)
        return false;
    const uint32_t count = lir_node_num_operands(reference);
    if (lir_node_num_operands(tap) != count || count < 3)
        return false;
    // Operand 2 is the coordinate, the one place where taps may differ; mb_check_tap_coordinate
    // deals with it.
    for (uint32_t i = 0; i < count; i++)
        if (i != 2 && !mb_nodes_equal(lir_node_get_operand(tap, i), lir_node_get_operand(reference, i)))
            return false;
    return true;
}

// A constant with one value in every lane, seen through swizzles.
bool mb_is_splat_constant(const lir_node *node)
{
    // Looking through swizzles is allowed here because reordering lanes that all hold the same
    // value changes nothing.
    double value = 0.0;
    const lir_node *c = mb_strip_swizzles(node);
    return c->opcode == CMPBE_OP_CONSTANT && lir_const_get_float_splat(c, &value, true);
}

// The offset itself, or a multiplication of it by a splat constant; sets
// the offset when the match has none yet.
bool mb_is_offset_operand(mb_match &m, lir_node *term)
{
    // The constant itself is not recorded. For an offset D, base + D, base + D * 0.25 and base + D
    // * 0.5 all pass, since for D = 0 each of them is the base coordinate, whatever the factor.
    lir_node *candidate = term;
    if (term->opcode == CMPBE_OP_FMUL) {
        lir_node *a = lir_node_get_operand(term, 0);
        lir_node *b = lir_node_get_operand(term, 1);
        if (mb_is_splat_constant(b))
            candidate = a;
        else if (mb_is_splat_constant(a))
            candidate = b;
        else
            return false;
    }
    // The first tap after the reference fixes the offset, and the later ones must use an equal
    // one.
    if (m.offset == nullptr) {
        m.offset = candidate;
        return true;
    }
    return mb_nodes_equal(candidate, m.offset);
}

// The tap's coordinate is the reference coordinate plus a multiple of the
// offset, with either addition operand holding the reference coordinate.
// Swizzles of the sum or of the reference coordinate would reorder lanes,
// so both are taken as they stand.
bool mb_check_tap_coordinate(mb_match &m, lir_node *coordinate)
{
    if (coordinate->opcode != CMPBE_OP_FADD)
        return false;
    for (uint32_t side = 0; side < 2; side++) {
        lir_node *reference = lir_node_get_operand(coordinate, side);
        lir_node *term = lir_node_get_operand(coordinate, 1 - side);
        if (!mb_nodes_equal(reference, m.base))
            continue;
        lir_node *saved = m.offset;
        if (mb_is_offset_operand(m, term))
            return true;
        m.offset = saved;
    }
    return false;
}

// A texture operation, possibly scaled by the weight of the other taps.
bool mb_match_tap(mb_match &m, lir_node *node)
{
    lir_node *tex = node;
    lir_node *weight = nullptr;
    if (node->opcode == CMPBE_OP_FMUL) {
        // A product with another user would have to stay outside the sum, so only a product used
        // once is accepted as a weighted tap.
        if (lir_node_num_uses(node) != 1)
            return false;
        // The texture operation may stand on either side of the product. The other side must be a
        // constant, possibly seen through swizzles.
        for (uint32_t side = 0; side < 2 && weight == nullptr; side++) {
            lir_node *t = lir_node_get_operand(node, side);
            lir_node *w = lir_node_get_operand(node, 1 - side);
            if (mb_is_tex(t) && mb_strip_swizzles(w)->opcode == CMPBE_OP_CONSTANT) {
                tex = t;
                weight = const_cast<lir_node *>(mb_strip_swizzles(w));
            }
        }
        if (weight == nullptr)
            return false;
    }
    if (!mb_is_tex(tex) || lir_node_num_operands(tex) < 3)
        return false;
    // The first tap is taken without a check of its coordinate, which becomes the base. If the sum
    // begins with a tap that is already displaced, the others fail to match that base and the sum
    // is not rewritten.
    if (m.reference == nullptr) {
        m.reference = tex;
        m.reference_tree = node;
        m.base = lir_node_get_operand(tex, 2);
        m.weight = weight;
    } else {
        // Either all taps have a weight or none has, and the weights must be equal in each lane.
        // Otherwise four times the reference would not equal the sum.
        if ((weight == nullptr) != (m.weight == nullptr) ||
            (weight != nullptr && !lir_const_lanes_equal(weight, m.weight)) || !mb_same_sample(m.reference, tex) ||
            !mb_check_tap_coordinate(m, lir_node_get_operand(tex, 2)))
            return false;
        m.tap_count++;
    }
    if (cmpbep_ptr_array_push(&m.taps, tex) == 0) {
        m.failed = true;
        return false;
    }
    // For a tap without weight both calls name the same node, and the second one does nothing.
    return mb_mark(m, node) && mb_mark(m, tex);
}

// The tree of additions under root, operand 0 first, so that the first tap
// of the source order becomes the reference.
bool mb_match_sum(mb_match &m, lir_node *root)
{
    // The mark is set before any check, so an addition inside a rejected sum is not tried again as
    // a root of its own.
    cmpbep_graph_node_set_mark(&root->header, m.visited_mark);
    // Four taps and one more term need four additions; a larger tree is no
    // candidate, which also bounds the walk's depth.
    if (++m.additions > mb_taps || !mb_mark(m, root))
        return false;
    for (uint32_t i = 0; i < 2; i++) {
        lir_node *operand = lir_node_get_operand(root, i);
        // One widening between the additions is looked through, so taps may be summed in a smaller
        // size than the final result.
        lir_node *inner = operand->opcode == CMPBE_OP_FEXT ? lir_node_get_operand(operand, 0) : operand;
        if (inner->opcode == CMPBE_OP_FADD) {
            if (operand != inner && !mb_mark(m, operand))
                return false;
            if (!mb_match_sum(m, inner))
                return false;
            continue;
        }
        if (mb_match_tap(m, inner)) {
            if (operand != inner && !mb_mark(m, operand))
                return false;
            continue;
        }
        // Any operand that is not a tap may be the extra term, but only one. A second one rejects
        // the sum, and so does a failed allocation during the tap match.
        if (m.failed || m.extra != nullptr)
            return false;
        // The operand is kept as the addition sees it, with its widening if it has one, so its
        // type is the type of that addition.
        m.extra = operand;
    }
    return true;
}

// The nodes the offset is read through, down to its texture operation.
bool mb_on_offset_chain(const lir_node *offset, const lir_node *node)
{
    const lir_node *n = offset;
    // The same limit of one widening applies here as in mb_offset_from_texture, so the two walks
    // follow the same path. A second widening ends this one.
    uint32_t conversions = 0;
    while (true) {
        if (n == node)
            return true;
        if (n->opcode == CMPBE_OP_SWIZZLE)
            n = lir_node_get_operand(n, 0);
        else if (n->opcode == CMPBE_OP_FEXT && conversions++ == 0)
            n = lir_node_get_operand(n, 0);
        else
            return false;
    }
}

// The offset is a swizzle of a texture result, through swizzles and at
// most one widening.
bool mb_offset_from_texture(const lir_node *offset)
{
    if (offset->opcode != CMPBE_OP_SWIZZLE)
        return false;
    const lir_node *n = lir_node_get_operand(offset, 0);
    uint32_t conversions = 0;
    while (n->opcode == CMPBE_OP_SWIZZLE || (n->opcode == CMPBE_OP_FEXT && conversions++ == 0))
        n = lir_node_get_operand(n, 0);
    return mb_is_tex(n);
}

// A tap used twice is accepted when its other use reads the offset.
bool mb_tap_uses_ok(const mb_match &m, const lir_node *tex)
{
    // One use is the sum itself. A second is allowed for the case where the offset is read from
    // one of the taps; that tap is needed before the branch anyway.
    const uint32_t uses = lir_node_num_uses(tex);
    if (uses == 1)
        return true;
    if (uses != 2)
        return false;
    for (uint32_t u = 0; u < uses; u++) {
        const lir_node *user = lir_node_get_user(tex, u);
        // The user must lie outside the matched nodes, otherwise the use by the sum could be
        // mistaken for the read of the offset.
        if (!cmpbep_graph_node_is_marked(&user->header, m.matched_mark) && mb_on_offset_chain(m.offset, user))
            return true;
    }
    return false;
}

// Checks what the sum's shape alone does not show: exactly four taps, a float result as wide as
// the sum, an offset that comes from a texture, and blocks arranged so that a branch on the offset
// can be put in.
bool mb_rewritable(const mb_match &m, lir_node *root)
{
    if (m.tap_count != mb_taps || m.offset == nullptr || !mb_offset_from_texture(m.offset) ||
        lir_type_get_vector_width(m.reference_tree->type) != lir_type_get_vector_width(root->type) ||
        lir_type_get_kind(m.reference_tree->type) != LIR_TYPE_KIND_FLOAT)
        return false;
    for (uint32_t i = 0; i < m.taps.count; i++)
        if (!mb_tap_uses_ok(m, static_cast<const lir_node *>(m.taps.items[i])))
            return false;
    // The offset must have been computed before control reaches the new branch, so the conditions
    // below tie its block to the matched nodes.
    lir_block *o = m.offset->block;
    const lir_cfg *cfg = root->block->function->cfg;
    if (!lir_block_is_plain_jump(o) && cfg->exit != o)
        return false;
    lir_block *d = root->block;
    // Narrows down to the nearest block that dominates the root and all matched nodes. A null
    // result ends the loop early and is rejected below.
    for (uint32_t i = 0; i < m.matched.count && d != nullptr; i++)
        d = lir_block_common_dominator(d, static_cast<lir_node *>(m.matched.items[i])->block);
    if (d == nullptr || !lir_block_dominates(o, d))
        return false;
    if (d == o)
        return true;
    // If the two blocks differ, D must have a single incoming edge and that edge must come from O.
    // The null next link is what shows there is no second predecessor.
    const lir_cfg_edge *pred = reinterpret_cast<const lir_cfg_edge *>(d->cfg_edges.heads[0]);
    return pred != nullptr && pred->header.next[0] == nullptr &&
           reinterpret_cast<lir_block *>(pred->header.ends[0]) == o;
}

// ---- the rewrite ----

bool mb_all_uses_in(const lir_node *node, const lir_block *block)
{
    // A node without uses counts as not belonging to the block, so dead nodes are not pulled
    // along.
    if (lir_node_num_uses(node) == 0)
        return false;
    for (lir_use *u = lir_node_first_use(node); u != nullptr; u = lir_use_next_out(u))
        if (lir_use_target(u)->block != block)
            return false;
    return true;
}

lir_node *mb_last_pinned(const lir_block *block, const lir_node *self)
{
    for (lir_node *n = block->last_node; n != nullptr; n = n->prev)
        if (n != self && lir_node_is_pinned(n))
            return n;
    return nullptr;
}

// A pinned node keeps its chain in the new block after the block's last
// pinned node.
bool mb_move_node_to_block(lir_node *node, lir_block *block)
{
    if (node->block == block)
        return true;
    if (!lir_node_is_pinned(node)) {
        lir_node_move_to_block_end(node, block);
        return true;
    }
    lir_function *function = node->block->function;
    // The neighbours in the old block are linked to each other before the node's own order edges
    // go, otherwise their relative order would be lost.
    if (!lir_node_bridge_ordering(node))
        return false;
    cmpbep_graph_remove_node_edges(function->node_graph, &node->header, 0, 1u << LIR_USE_ORDER);
    cmpbep_graph_remove_node_edges(function->node_graph, &node->header, 1, 1u << LIR_USE_ORDER);
    // The last pinned node is looked up before the node is appended, and the new edge runs from it
    // to the node, so the order of arrival becomes the order in the block.
    lir_node *last = mb_last_pinned(block, node);
    lir_node_pin_to_block_end(node, block);
    return last == nullptr || lir_node_add_order_edge(function, last, node) != nullptr;
}

bool mb_is_cheap(const lir_node *node)
{
    return node->opcode == CMPBE_OP_CONSTANT || node->opcode == CMPBE_OP_SWIZZLE || lir_op_is_conversion(node);
}

// Operands of moved nodes that are cheap and used only there follow them.
bool mb_move_users_to_block(lir_node *node, lir_block *block)
{
    for (uint32_t i = 0; i < lir_node_num_operands(node); i++) {
        lir_node *operand = lir_node_get_operand(node, i);
        // The operand must not be pinned and all its uses must already be in the block. A swizzle
        // shared with a node outside stays where it is, since that user still needs it.
        if (operand->block == block || !mb_is_cheap(operand) || lir_node_is_pinned(operand) ||
            !mb_all_uses_in(operand, block))
            continue;
        // The recursion follows a whole chain: once a swizzle has moved, the conversion or
        // constant beneath it may qualify in turn.
        if (!mb_move_node_to_block(operand, block) || !mb_move_users_to_block(operand, block))
            return false;
    }
    return true;
}

// The matched nodes whose uses all lie in the block move there, users
// first, until none is left to move.
bool mb_sink_marked_nodes(mb_match &m, lir_block *block)
{
    // One pass is not enough, because a tap can move only after the addition that uses it. Each
    // repeat has moved at least one node for good, so the loop ends. A tap that also feeds the
    // offset keeps a use outside and stays.
    bool moved = true;
    while (moved) {
        moved = false;
        for (uint32_t i = m.matched.count; i-- > 0;) {
            lir_node *n = static_cast<lir_node *>(m.matched.items[i]);
            if (n->block == block || !mb_all_uses_in(n, block))
                continue;
            if (!mb_move_node_to_block(n, block) || !mb_move_users_to_block(n, block))
                return false;
            moved = true;
        }
    }
    return true;
}

lir_node *mb_to_element_size(lir_context *context, lir_block *block, lir_node *value, uint32_t size_class)
{
    // A value that already has the size is returned as it is, without a new node, so callers
    // cannot assume that the result is a fresh one.
    const uint32_t have = lir_type_get_element_size(value->type);
    if (have == size_class)
        return value;
    const lir_type type = lir_type_with_element_size(value->type, size_class);
    return size_class < have ? lir_node_new_unary_imm2(context, block, CMPBE_OP_FTRUNC, type, mb_narrow_rounding, value)
                             : lir_node_new_unary(context, block, CMPBE_OP_FEXT, type, value);
}

lir_node *mb_copy_to(lir_node *node, lir_block *block)
{
    lir_node *copy = lir_node_clone(node);
    if (copy == nullptr)
        return nullptr;
    // The copy does not take part in the ordering chain of the original, so the pinned flag it
    // inherited is cleared before it is placed in the block.
    copy->flags &= ~LIR_NODE_PINNED;
    lir_node_move_to_block_end(copy, block);
    lir_node_update_unused_state(copy);
    return copy;
}

// Operands of a fast-path node that moved into the slow block (cheap nodes
// used only by the taps) get their own copies in the fast block.
bool mb_localize(lir_node *node, const lir_block *slow, lir_block *fast)
{
    // The fast and slow blocks are alternatives, so a value computed in the slow block does not
    // exist on the fast path. Copies are searched as well, because their operands may have moved
    // too.
    for (uint32_t i = 0; i < lir_node_num_operands(node); i++) {
        lir_node *operand = lir_node_get_operand(node, i);
        if (operand->block != slow)
            continue;
        lir_node *copy = mb_copy_to(operand, fast);
        if (copy == nullptr || !mb_localize(copy, slow, fast))
            return false;
        lir_node_set_operand(node, i, copy);
    }
    return true;
}

// The reference tap's tree (the sample and its weight) in the fast block,
// sampling at the base coordinate.
lir_node *mb_clone_tap(lir_context *context, const mb_match &m, const lir_block *slow, lir_block *block)
{
    lir_node *coordinate = lir_node_get_operand(m.reference, 2);
    const uint32_t lanes = lir_type_get_vector_width(coordinate->type);
    lir_swizzle identity;
    lir_swizzle_identity(&identity, lanes);
    // The swizzle keeps all lanes in place and serves as a node of its own in this block, whose
    // operand mb_localize can replace without touching the base.
    lir_node *base = lir_node_new_swizzle(context, block, lir_type_with_vector_width(m.base->type, lanes),
                                          lir_swizzle_low(&identity), lir_swizzle_high(&identity), m.base);
    base = base != nullptr && mb_localize(base, slow, block)
               ? mb_to_element_size(context, block, base, lir_type_get_element_size(coordinate->type))
               : nullptr;
    lir_node *tex = base != nullptr ? mb_copy_to(m.reference, block) : nullptr;
    if (tex == nullptr)
        return nullptr;
    // The coordinate is set before the localisation, so that the original coordinate is not copied
    // needlessly if it lies in the slow block.
    lir_node_set_operand(tex, 2, base);
    if (!mb_localize(tex, slow, block))
        return nullptr;
    if (m.reference_tree == m.reference)
        return tex;
    lir_node *scaled = mb_copy_to(m.reference_tree, block);
    if (scaled == nullptr)
        return nullptr;
    // The weight can be on either side of the product. The side is looked up in the original tree,
    // whose operand is still the original sample, and the cloned sample replaces it in the copy.
    const uint32_t side = lir_node_get_operand(m.reference_tree, 0) == m.reference ? 0 : 1;
    lir_node_set_operand(scaled, side, tex);
    return mb_localize(scaled, slow, block) ? scaled : nullptr;
}

// B -> T -> (P | S) -> J, with J taking over B's end.
struct mb_blocks {
    // Receives its branch only in mb_build_test, after the comparison exists; mb_restructure
    // leaves it without a terminator.
    lir_block *test;
    lir_block *fast;
    lir_block *slow;
    lir_block *join;
};

bool mb_restructure(lir_context *context, lir_node *root, mb_blocks *out)
{
    lir_block *b = root->block;
    lir_function *function = b->function;
    out->join = lir_block_split(b, root, 1);
    out->test = out->join != nullptr ? lir_block_new(context, function) : nullptr;
    out->fast = out->test != nullptr ? lir_block_new(context, function) : nullptr;
    out->slow = out->fast != nullptr ? lir_block_new(context, function) : nullptr;
    // Each block is created only if the one before it was, so a slow block that is not null proves
    // that all four exist.
    return out->slow != nullptr &&
           lir_block_set_terminator(context, b, CMPBE_TERM_KIND_JUMP, nullptr, out->test, nullptr) != nullptr &&
           lir_block_set_terminator(context, out->fast, CMPBE_TERM_KIND_JUMP, nullptr, out->join, nullptr) != nullptr &&
           lir_block_set_terminator(context, out->slow, CMPBE_TERM_KIND_JUMP, nullptr, out->join, nullptr) != nullptr;
}

// Compares the offset with zero and branches to the fast block when they are equal, to the slow
// block otherwise.
bool mb_build_test(lir_context *context, const mb_match &m, const mb_blocks &blocks)
{
    lir_block *t = blocks.test;
    const lir_type type = m.offset->type;
    const uint32_t lanes = lir_type_get_vector_width(type);
    lir_node *zero = lir_build_zero_like(context, t, m.offset);
    lir_node *c =
        zero != nullptr
            ? lir_node_new_binary_imm2(context, t, CMPBE_OP_FCMP,
                                       lir_type_make(LIR_TYPE_KIND_BOOL, lir_type_get_element_size(type), lanes),
                                       mb_equal_predicate, m.offset, zero)
            : nullptr;
    // The comparison gives one result per lane, such as true and false for the offset (0, 0.1),
    // but the jump takes a single condition, so the lanes are reduced to one first.
    if (c != nullptr && lanes > 1)
        c = lir_bool_reduce_lane0(context, c, 0);
    return c != nullptr &&
           lir_block_set_terminator(context, t, CMPBE_TERM_KIND_JUMP, c, blocks.fast, blocks.slow) != nullptr;
}

// Builds the whole sum from one tap. With a weight of 0.25, a sample of 0.6 and an extra term of
// 0.1 it computes 0.6 * 0.25 * 4 + 0.1 = 0.7, the same as four equal taps added up.
lir_node *mb_build_fast(lir_context *context, const mb_match &m, const mb_blocks &blocks)
{
    lir_block *p = blocks.fast;
    lir_node *tap = mb_clone_tap(context, m, blocks.slow, p);
    if (tap == nullptr)
        return nullptr;
    lir_node *four = lir_build_float_const(context, p, lir_type_get_vector_width(tap->type),
                                           lir_type_get_element_size(tap->type), 4.0);
    lir_node *value = four != nullptr ? lir_node_new_binary(context, p, CMPBE_OP_FMUL, tap->type, tap, four) : nullptr;
    if (value == nullptr)
        return nullptr;
    if (m.extra == nullptr)
        return value;
    // The taps may have been added in a smaller size than the extra term, so the product is
    // brought to the extra term's size before the addition.
    value = mb_to_element_size(context, p, value, lir_type_get_element_size(m.extra->type));
    value = value != nullptr ? lir_node_new_binary(context, p, CMPBE_OP_FADD, m.extra->type, value, m.extra) : nullptr;
    // The extra term may be a cheap node that moved into the slow block with the sum; in that case
    // the fast block needs a copy of it.
    return value != nullptr && mb_localize(value, blocks.slow, p) ? value : nullptr;
}

bool mb_rewrite(lir_pass_state *state, mb_match &m, lir_node *root)
{
    lir_context *context = state->context;
    // The variant is split off before any block is changed, so its clone is taken from the code
    // without the branch.
    if (!lir_function_split_nolod_variant(root->block->function))
        return false;
    mb_blocks blocks{};
    if (!mb_restructure(context, root, &blocks))
        return false;
    // The root goes first, because the matched nodes can follow only when all their uses are in
    // the slow block. The test and the fast path come after the sinking, when it is settled which
    // nodes need copies.
    if (!mb_move_node_to_block(root, blocks.slow) || !mb_move_users_to_block(root, blocks.slow) ||
        !mb_sink_marked_nodes(m, blocks.slow) || !mb_build_test(context, m, blocks))
        return false;
    lir_node *fast = mb_build_fast(context, m, blocks);
    if (fast == nullptr)
        return false;
    const uint32_t size = lir_type_get_element_size(root->type);
    lir_node *phi = lir_node_new_phi(context, blocks.join, root->type);
    if (phi == nullptr)
        return false;
    // This has to come before the root is used as a phi input, or that input would be replaced by
    // the phi itself.
    lir_node_replace_uses(root, phi);
    lir_node *slow_value = mb_to_element_size(context, blocks.slow, root, size);
    // The fast value may still have the smaller size of the taps when there is no extra term,
    // while both phi inputs need the type of the root.
    lir_node *fast_value = slow_value != nullptr ? mb_to_element_size(context, blocks.fast, fast, size) : nullptr;
    return fast_value != nullptr &&
           lir_phi_add_incoming(context, blocks.join, phi, slow_value, blocks.slow) != nullptr &&
           lir_phi_add_incoming(context, blocks.join, phi, fast_value, blocks.fast) != nullptr;
}

// 1 rewritten, 0 not a candidate, -1 failure.
int mb_try_root(lir_pass_state *state, lir_node *root, uint32_t visited_mark)
{
    lir_function *function = root->block->function;
    mb_match m{};
    m.tap_count = 1;
    m.visited_mark = visited_mark;
    m.matched_mark = cmpbep_graph_new_visit_mark(function->node_graph);
    if (m.matched_mark == CMPBEP_GRAPH_NO_MARK)
        return -1;
    int outcome = 0;
    if (cmpbep_ptr_array_init(&m.matched, state->scratch_pool, 16) == 0 ||
        cmpbep_ptr_array_init(&m.taps, state->scratch_pool, 8) == 0)
        outcome = -1;
    else if (mb_match_sum(m, root) && mb_rewritable(m, root))
        outcome = 1;
    else if (m.failed)
        outcome = -1;
    // The marks go before the rewrite: the variant's clone walks the graph.
    cmpbep_graph_release_visit_mark(function->node_graph, m.matched_mark);
    if (outcome != 1)
        return outcome;
    // A rewrite that fails halfway has already changed the graph, so it is reported as a failure
    // and not as a sum that does not fit.
    return mb_rewrite(state, m, root) ? 1 : -1;
}

} // namespace

// Returns true when there was nothing to do as well as after a rewrite. The changed flag is
// written only after a completed rewrite, so the caller has to clear it beforehand.
bool motion_blur_rewrite(lir_pass_state *state, uint8_t *changed)
{
    lir_function *function = state->function;
    if (function == nullptr || function->cfg == nullptr || lir_metadata_get_int(function->metadata, "mrtt") != 0 ||
        lir_metadata_get_flag(function->metadata, "gfx.is_no_lod"))
        return true;
    cmpbep_pool *pool = state->scratch_pool;
    lir_block_iter it;
    // The dominators must be current, as mb_rewritable asks them where the offset and the taps
    // lie.
    if (!lir_function_compute_dominators(state->context->pool, function) ||
        !lir_function_blocks_po_begin(pool, function, &it))
        return false;
    if (it.count == 0)
        return true;
    const uint32_t visited = cmpbep_graph_new_visit_mark(function->node_graph);
    if (visited == CMPBEP_GRAPH_NO_MARK)
        return false;
    int outcome = 0;
    // The loops go on only while the outcome is 0. After a rewrite the snapshot and the block
    // order are out of date, so at most one sum is rewritten per call.
    for (lir_block *block = lir_block_iter_next(&it); block != nullptr && outcome == 0;
         block = lir_block_iter_next(&it)) {
        lir_node_snapshot nodes{};
        if (!lir_block_collect_nodes_reverse(pool, block, &nodes)) {
            outcome = -1;
            break;
        }
        for (uint32_t i = 0; i < nodes.count && outcome == 0; i++) {
            lir_node *n = nodes.nodes[i];
            // Users come before operands in the reverse order, so the outermost addition of a
            // block is tried first. The inner ones it reaches carry the mark and are skipped.
            if (n->opcode == CMPBE_OP_FADD && !cmpbep_graph_node_is_marked(&n->header, visited))
                outcome = mb_try_root(state, n, visited);
        }
    }
    cmpbep_graph_release_visit_mark(function->node_graph, visited);
    if (outcome <= 0)
        return outcome == 0;
    // The dominators computed at the start describe the blocks before the split, so they are
    // computed again for whatever runs next.
    if (!lir_function_unpin_derivative_samples(function, pool) ||
        !lir_function_compute_dominators(state->context->pool, function))
        return false;
    if (changed != nullptr)
        *changed = 1;
    return true;
}

// Passes null for the changed flag, so the result tells success from failure but not whether a sum
// was rewritten.
int lir_pass_motion_blur_opt(lir_pass_state *state)
{
    return motion_blur_rewrite(state, nullptr) ? 1 : 0;
}
