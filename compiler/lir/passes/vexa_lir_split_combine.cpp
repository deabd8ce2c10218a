// split_vector_combine: a combine whose readers only ever take disjoint
// groups of its lanes is rebuilt as one narrower combine per group, and
// each reader reads its group's rebuilt value; values that only met in the combine
// no longer depend on each other. Every swizzle the walk meets is
// simplified on the way.

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_opclass.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"
#include "compiler/lir/fold/vexa_lir_simplify.h"
#include "compiler/lir/fold/vexa_lir_simplify_rules.h"

namespace {

// Sizes the per-lane arrays and keeps every lane number within a 32-bit mask; lirp_split_combine
// leaves a wider combine alone.
constexpr uint32_t lirp_split_max_lanes = 16;

// A reader of the combine: the swizzle, behind a conversion used only by it
// or directly, and the combine's lanes it selects.
struct lirp_split_chain {
    // Null when the swizzle reads the combine directly.
    lir_node *conversion;
    lir_node *swizzle;
    // Bit i stands for lane i of the combine, so lanes 0 and 2 give 5.
    uint32_t mask;
};

// The masks are non-empty and share no lane, so there are at most as many groups as lanes.
// rebuilt[g] belongs to mask[g] but does not move when groups merge, so it may be filled only
// after the last reader has been added.
struct lirp_split_groups {
    uint32_t mask[lirp_split_max_lanes];
    lir_node *rebuilt[lirp_split_max_lanes];
    uint32_t count;
};

// Passing null through lets build calls be nested, with one check on the final result.
lir_node *lirp_simplified(lir_context *context, lir_node *node)
{
    return node != nullptr ? lir_simplify_and_fold_node(context, node) : nullptr;
}

lir_node *lirp_swizzle(lir_context *context, lir_block *block, lir_type type, const lir_swizzle &sel, lir_node *value)
{
    return value != nullptr
               ? lir_node_new_swizzle(context, block, type, lir_swizzle_low(&sel), lir_swizzle_high(&sel), value)
               : nullptr;
}

lir_node *lirp_conversion_like(lir_context *context, lir_block *block, const lir_node *like, lir_type type,
                               lir_node *value)
{
    if (value == nullptr)
        return nullptr;
    // Some conversions carry an immediate that is part of their meaning, so it has to be copied
    // along with the opcode.
    if (lir_op_conversion_uses_imm(like->opcode))
        return lir_node_new_unary_imm2(context, block, like->opcode, type, like->payload.imm.value, value);
    return lir_node_new_unary(context, block, like->opcode, type, value);
}

// The lanes of a width-n value that the swizzle selects; false when a
// selector names a lane the value does not have.
bool lirp_selected_lanes(const lir_node *swizzle, uint32_t n, uint32_t *mask)
{
    *mask = 0;
    const uint32_t lanes = lir_type_get_vector_width(swizzle->type);
    for (uint32_t i = 0; i < lanes && i < lirp_split_max_lanes; i++) {
        const int32_t s = swizzle->payload.swizzle.sel[i];
        // An unused selector reads nothing: selectors 2, unused, 0 give mask 5, and a swizzle with
        // none in use gives mask 0 and still succeeds.
        if (s == LIR_SWIZZLE_UNUSED)
            continue;
        if (s < 0 || static_cast<uint32_t>(s) >= n)
            return false;
        *mask |= 1u << s;
    }
    return true;
}

// The reader chain that starts at the user, or false when the user is
// none: any other user keeps the combine whole.
bool lirp_reader_chain(lir_node *user, uint32_t n, lirp_split_chain *chain)
{
    chain->conversion = nullptr;
    chain->swizzle = user;
    if (user->opcode != CMPBE_OP_SWIZZLE) {
        // The conversion must have a single use, or its other users would go on reading the whole
        // combine. It must also keep the lane count, so that its lane i is the combine's lane i
        // and the swizzle's selectors can be read as combine lanes.
        if (!lir_op_is_conversion(user) || lir_node_num_operands(user) != 1 || lir_node_num_uses(user) != 1 ||
            lir_type_get_vector_width(user->type) != n)
            return false;
        chain->conversion = user;
        chain->swizzle = lir_node_get_user(user, 0);
        if (chain->swizzle->opcode != CMPBE_OP_SWIZZLE)
            return false;
    }
    return lir_node_num_operands(chain->swizzle) == 1 && lirp_selected_lanes(chain->swizzle, n, &chain->mask);
}

// Adds a reader's lanes: every group they touch becomes one with them.
void lirp_groug_lanes(lirp_split_groups *groups, uint32_t mask)
{
    // A reader that takes no lane forms no group; lirp_split_combine later leaves it as it stands.
    if (mask == 0)
        return;
    uint32_t joined = mask;
    // Sweeps until no group adds a lane. With groups 0b0011 and 0b1100, a reader of 0b0110 first
    // joins to 0b0111, which then meets the second group and becomes 0b1111. The next sweep finds
    // nothing new and ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (uint32_t g = 0; g < groups->count; g++)
            if ((groups->mask[g] & joined) != 0 && (groups->mask[g] & ~joined) != 0) {
                joined |= groups->mask[g];
                grew = true;
            }
    }
    // The oldest group touched keeps its number; the others merged into it
    // go, the later groups moving up.
    bool kept = false;
    uint32_t out = 0;
    // Compacts in place: out never passes g, so no mask is overwritten before it is read.
    for (uint32_t g = 0; g < groups->count; g++) {
        if ((groups->mask[g] & joined) != 0) {
            if (kept)
                continue;
            kept = true;
            groups->mask[out++] = joined;
            continue;
        }
        groups->mask[out++] = groups->mask[g];
    }
    if (!kept)
        groups->mask[out++] = joined;
    groups->count = out;
}

// The group's lanes of the combine rebuilt on their own, as a value of the
// combine's type with those lanes in their old places.
lir_node *lirp_rebuild_group(lir_context *context, lir_node *combine, uint32_t mask)
{
    lir_block *block = combine->block;
    const uint32_t n = lir_type_get_vector_width(combine->type);
    const uint32_t operands = lir_node_num_operands(combine);
    // Entry L names the operand that supplies lane L, and the lane is taken from the same position
    // L in that operand.
    const int8_t *layout = combine->payload.swizzle.sel;
    int8_t renumber[lirp_split_max_lanes];
    // Packs the group's lanes together and records where each one went: with 4 lanes and mask
    // 0b1010, lane 1 becomes 0, lane 3 becomes 1 and k is 2.
    uint32_t k = 0;
    for (uint32_t lane = 0; lane < n; lane++)
        renumber[lane] = (mask & (1u << lane)) != 0 ? static_cast<int8_t>(k++) : LIR_SWIZZLE_UNUSED;

    lir_node *parts[lirp_split_max_lanes];
    lir_swizzle choose;
    lir_swizzle_identity(&choose, 0);
    uint32_t count = 0;
    // Makes one part for each operand that supplies a lane of the group. With layout 0, 0, 1, 1
    // and mask 0b1010, operand 0 puts its lane 1 in packed lane 0, and operand 1 puts its lane 3
    // in packed lane 1, so choose is 0, 1.
    for (uint32_t j = 0; j < operands && count < lirp_split_max_lanes; j++) {
        lir_swizzle gather;
        lir_swizzle_identity(&gather, 0);
        bool supplies = false;
        for (uint32_t lane = 0; lane < n; lane++)
            if (renumber[lane] >= 0 && layout[lane] == static_cast<int8_t>(j)) {
                gather.sel[renumber[lane]] = static_cast<int8_t>(lane);
                choose.sel[renumber[lane]] = static_cast<int8_t>(count);
                supplies = true;
            }
        // Leaving out operands that supply nothing is what frees the group from values it does not
        // read.
        if (!supplies)
            continue;
        lir_node *source = lir_node_get_operand(combine, j);
        lir_type type = lir_type_with_vector_width(source->type, k);
        // Looks through a swizzle so that the part reads that swizzle's own source: if gather asks
        // for lane 1 and the swizzle takes its lane 1 from lane 3, the composed selector is 3.
        if (source->opcode == CMPBE_OP_SWIZZLE && lir_node_num_operands(source) == 1) {
            lir_swizzle composed;
            lir_swizzle_compose(lir_swizzle_low(&gather), lir_swizzle_high(&gather),
                                lir_swizzle_low(&source->payload.swizzle), lir_swizzle_high(&source->payload.swizzle),
                                &composed);
            gather = composed;
            source = lir_node_get_operand(source, 0);
        }
        parts[count] = lirp_simplified(context, lirp_swizzle(context, block, type, gather, source));
        if (parts[count] == nullptr)
            return nullptr;
        count++;
    }
    // There is at least one part, since the caller has checked that every lane of the group names
    // an operand.
    lir_node *narrow =
        lirp_simplified(context, lir_build_combine(context, block, lir_type_with_vector_width(combine->type, k),
                                                   lir_swizzle_low(&choose), lir_swizzle_high(&choose), count, parts));
    lir_swizzle back;
    lir_swizzle_identity(&back, 0);
    // renumber already is the selector that undoes the packing: in the example old lane 3 reads
    // packed lane 1, and lanes outside the group stay unused. This lets readers keep their
    // selectors unchanged.
    for (uint32_t lane = 0; lane < n; lane++)
        back.sel[lane] = renumber[lane];
    return lirp_simplified(context, lirp_swizzle(context, block, combine->type, back, narrow));
}

// The reader rebuilt over its group's rebuilt value.
lir_node *lirp_rebuild_reader(lir_context *context, const lirp_split_chain &chain, lir_node *group_value)
{
    lir_node *s = chain.swizzle;
    lir_node *v = chain.conversion;
    lir_block *block = s->block;
    const lir_swizzle &sel = s->payload.swizzle;
    if (v == nullptr)
        return lirp_swizzle(context, block, s->type, sel, group_value);
    const uint32_t s_lanes = lir_type_get_vector_width(s->type);
    // When the swizzle does not add lanes, selecting first means converting only the lanes it
    // yields: a 1-lane pick behind a 4-lane conversion becomes a 1-lane conversion.
    if (lir_type_get_vector_width(v->type) >= s_lanes) {
        lir_node *picked = lirp_simplified(
            context,
            lirp_swizzle(context, block, lir_type_with_vector_width(group_value->type, s_lanes), sel, group_value));
        return lirp_conversion_like(context, block, v, s->type, picked);
    }
    // Simplifying may have turned the group's value into something other than a one-operand
    // swizzle; there is then no selector to pack, so the conversion is applied at full width.
    if (group_value->opcode != CMPBE_OP_SWIZZLE || lir_node_num_operands(group_value) != 1) {
        lir_node *converted = lirp_simplified(context, lirp_conversion_like(context, block, v, v->type, group_value));
        return lirp_swizzle(context, block, s->type, sel, converted);
    }
    // Convert only the lanes the group's value holds, gathered from its source.
    const uint32_t g_lanes = lir_type_get_vector_width(group_value->type);
    lir_swizzle gather;
    lir_swizzle_identity(&gather, 0);
    int8_t position[lirp_split_max_lanes];
    uint32_t m = 0;
    // Packs the lanes in use and notes their new places: selectors unused, 3, unused, 1 give
    // gather 3, 1 with m 2, and position maps lane 1 to 0 and lane 3 to 1.
    for (uint32_t lane = 0; lane < g_lanes && lane < lirp_split_max_lanes; lane++) {
        position[lane] = LIR_SWIZZLE_UNUSED;
        if (group_value->payload.swizzle.sel[lane] != LIR_SWIZZLE_UNUSED) {
            gather.sel[m] = group_value->payload.swizzle.sel[lane];
            position[lane] = static_cast<int8_t>(m++);
        }
    }
    lir_node *source = lir_node_get_operand(group_value, 0);
    lir_node *gathered = lirp_simplified(
        context, lirp_swizzle(context, block, lir_type_with_vector_width(source->type, m), gather, source));
    lir_node *converted = lirp_simplified(
        context, lirp_conversion_like(context, block, v, lir_type_with_vector_width(v->type, m), gathered));
    lir_swizzle renumbered;
    lir_swizzle_identity(&renumbered, 0);
    // The reader's selectors named old lanes and must now name packed ones: in the example 1, 3,
    // 1, 3 becomes 0, 1, 0, 1. Unused selectors stay unused.
    for (uint32_t i = 0; i < s_lanes && i < lirp_split_max_lanes; i++) {
        const int32_t lane = sel.sel[i];
        if (lane >= 0 && static_cast<uint32_t>(lane) < g_lanes)
            renumbered.sel[i] = position[lane];
    }
    return lirp_swizzle(context, block, s->type, renumbered, converted);
}

// false when a node cannot be built.
bool lirp_split_combine(lir_pass_state *state, lir_node *combine)
{
    lir_context *context = state->context;
    const uint32_t n = lir_type_get_vector_width(combine->type);
    const uint32_t users = lir_node_num_uses(combine);
    if (n == 0 || n > lirp_split_max_lanes || users == 0)
        return true;
    lirp_split_chain *chains =
        static_cast<lirp_split_chain *>(cmpbep_pool_alloc(state->scratch_pool, users * sizeof(lirp_split_chain)));
    if (chains == nullptr)
        return false;
    lirp_split_groups groups{};
    uint32_t count = 0;
    for (lir_use *u = lir_node_first_use(combine); u != nullptr && count < users; u = lir_use_next_out(u)) {
        // One user that is no reader chain is enough to give up, since it would keep the whole
        // combine needed.
        if (!lirp_reader_chain(lir_use_target(u), n, &chains[count]))
            return true;
        lirp_groug_lanes(&groups, chains[count].mask);
        count++;
    }
    // A lane that names no operand would be rebuilt from nothing.
    const uint32_t operands = lir_node_num_operands(combine);
    for (uint32_t g = 0; g < groups.count; g++)
        for (uint32_t lane = 0; lane < n; lane++) {
            const int32_t k = combine->payload.swizzle.sel[lane];
            if ((groups.mask[g] & (1u << lane)) != 0 && (k < 0 || static_cast<uint32_t>(k) >= operands))
                return true;
        }
    // Even a single group is rebuilt, which drops the lanes that no reader takes. Every group is
    // ready before the first reader is replaced.
    for (uint32_t g = 0; g < groups.count; g++)
        if ((groups.rebuilt[g] = lirp_rebuild_group(context, combine, groups.mask[g])) == nullptr)
            return false;
    for (uint32_t c = 0; c < count; c++) {
        const lirp_split_chain &chain = chains[c];
        if (chain.mask == 0)
            continue;
        // Isolates the lowest set bit, as 0b1100 gives 0b0100. One lane is enough to find the
        // group, because grouping put all of a reader's lanes into the same one.
        const uint32_t first = chain.mask & (~chain.mask + 1);
        lir_node *group_value = nullptr;
        for (uint32_t g = 0; g < groups.count && group_value == nullptr; g++)
            if ((groups.mask[g] & first) != 0)
                group_value = groups.rebuilt[g];
        lir_node *reader = lirp_simplified(context, lirp_rebuild_reader(context, chain, group_value));
        if (reader == nullptr)
            return false;
        // Only the swizzle's uses are redirected; a conversion in front of it had no other user,
        // so it needs no replacement of its own.
        lir_node_replace_uses(chain.swizzle, reader);
    }
    return true;
}

bool lirp_split_block(lir_pass_state *state, lir_block *block)
{
    // The snapshot holds the nodes present at the start, so those built by the rewrites are not
    // visited in this walk; they were simplified as they were made.
    lir_node_snapshot snapshot;
    if (!lir_block_collect_nodes(state->scratch_pool, block, &snapshot))
        return false;
    for (uint32_t i = 0; i < snapshot.count; i++) {
        lir_node *node = snapshot.nodes[i];
        // A node an earlier rewrite left without readers needs no work.
        if (lir_node_first_use(node) == nullptr)
            continue;
        if (node->opcode == CMPBE_OP_SWIZZLE) {
            // Gives back the node itself when there is nothing to replace, and null on failure.
            lir_node *r = lir_simplify_swizzle(state->context, node);
            if (r == nullptr)
                return false;
            if (r != node)
                lir_node_replace_uses(node, r);
        } else if (node->opcode == CMPBE_OP_COMBINE && !lirp_split_combine(state, node)) {
            return false;
        }
    }
    return true;
}

} // namespace

// Returns 1 even when no combine was split, and 0 at the first failure, keeping the rewrites made
// up to then.
int lir_pass_split_vector_combine(lir_pass_state *state)
{
    lir_block_iter iter;
    if (!lir_function_blocks_rpo_begin(state->scratch_pool, state->function, &iter))
        return 0;
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
        if (!lirp_split_block(state, block))
            return 0;
    return 1;
}
