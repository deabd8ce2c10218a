// cse_nodes: repeated computations of a function go, each duplicate's uses
// moving to the node that survives; the runner's sweep removes what is left
// unused. Function-unique system values and uniform loads become one node
// each in the entry block, equal users of those loads merge across the
// blocks the survivor dominates, equal nodes of one block merge through
// buckets under a hash filter, and equal phis of a block merge.

#include "compiler/lir/passes/vexa_lir_cse.h"

#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_equal.h"
#include "compiler/lir/core/vexa_lir_nodep.h"
#include "compiler/lir/core/vexa_lir_pass.h"
#include "compiler/lir/core/vexa_lir_swizzle.h"

namespace {

// Address spaces of the uniform loads: 185 reads one of space 1 at a
// constant index, 188 one of space 0.
constexpr uint32_t lirp_indexed_uniform_space = 1;
constexpr uint32_t lirp_plain_uniform_space = 0;
// Loads of this space are merged with an equal load of the immediate
// dominator.
constexpr uint32_t lirp_dominated_load_space = 8;
// The rounding immediate of the narrowing conversion of a combined load.
constexpr uint32_t lirp_narrowing_rounding = 3;

// Selects both what the scan collects and what lirp_merge_unique later keeps as a single node; the
// two must agree, since a collected node that fails this test is treated as a uniform load.
bool lirp_is_system_value(uint32_t opcode)
{
    return opcode == CMPBE_OP_LOCAL_INVOCATION_ID || opcode == CMPBE_OP_WORKGROUP_ID ||
           opcode == CMPBE_OP_GLOBAL_INVOCATION_ID;
}

// A node without operand 0 yields UINT32_MAX, which equals none of the space constants and also
// fails the "<= 1" test in cse_bucket_of, so callers need no separate check for a missing address.
uint32_t lirp_operand_space(const lir_node *node)
{
    const lir_use *e = lir_node_get_operand_edge(node, 0);
    return e != nullptr ? lir_type_get_address_space(lir_use_source(e)->type) : UINT32_MAX;
}

// No constructor runs on the memory, so callers assign the fields before the object is used.
template <typename T> T *lirp_alloc(cmpbep_pool *pool)
{
    return static_cast<T *>(cmpbep_pool_alloc(pool, sizeof(T)));
}

// Appends behind *tail, the last cell of the list whose head is *head
// (both NULL for an empty list).
bool lirp_append_cell(cmpbep_pool *pool, cse_node_cell **head, cse_node_cell **tail, lir_node *node)
{
    cse_node_cell *cell = lirp_alloc<cse_node_cell>(pool);
    if (cell == nullptr)
        return false;
    cell->node = node;
    cell->next = nullptr;
    if (*tail != nullptr)
        (*tail)->next = cell;
    else
        *head = cell;
    *tail = cell;
    return true;
}

// The users of node behind the list, newest use first.
bool lirp_append_users(cmpbep_pool *pool, cse_node_cell **head, cse_node_cell **tail, const lir_node *node)
{
    // The list gets one cell per use, not per user: a node that reads the value through two
    // operands appears twice. The code that walks these lists has to cope with such repeats.
    for (const lir_use *u = lir_node_first_use(node); u != nullptr; u = lir_use_next_out(u))
        if (!lirp_append_cell(pool, head, tail, lir_use_target(u)))
            return false;
    return true;
}

// A missing key and a key stored with NULL give the same result. That suits the callers, where
// NULL means an empty list, no group yet or no survivor.
void *lirp_lookup(const cutils_ptrdict *dict, const void *key)
{
    void *value;
    return cutils_ptrdict_get(dict, reinterpret_cast<uintptr_t>(key), &value) == 0 ? value : nullptr;
}

// ---- step 1: the scan ----

// A uniform load's address, symbol and index, when it qualifies.
struct lirp_uniform_read {
    lir_node *address;
    // The symbol address the load reads through, directly or under an
    // element address with zero indices.
    lir_node *symbol_address;
    int32_t index;
};

// Fills *read on the way, so its contents count only after a true result. The tests make sure the
// address and index can be rebuilt from constants alone, which is what lets lirp_build_combined
// place a copy in the entry block.
bool lirp_qualifies(const lir_node *load, lirp_uniform_read *read)
{
    if (lir_node_num_operands(load) < 1)
        return false;
    lir_node *a = lir_node_get_operand(load, 0);
    lir_node *symbol_address = a;
    if (a->opcode == CMPBE_OP_ACCESS_CHAIN) {
        uint32_t count = lir_node_num_operands(a);
        if (count < 1)
            return false;
        symbol_address = lir_node_get_operand(a, 0);
        // With all indices a constant zero, the chain can be recreated from the symbol and new
        // zeros. An index computed in some block might not be available in the entry block, so
        // such a load does not qualify.
        for (uint32_t i = 1; i < count; i++) {
            const lir_node *index = lir_node_get_operand(a, i);
            if (index->opcode != CMPBE_OP_CONSTANT || !lir_const_is_zero(index))
                return false;
        }
    }
    if (symbol_address->opcode != CMPBE_OP_SYMBOL_ADDRESS || symbol_address->payload.symbol == nullptr)
        return false;
    read->address = a;
    read->symbol_address = symbol_address;
    // This load takes no index operand, so -1 stands in for it. It cannot be mixed up with an
    // indexed read whose constant is 0xFFFFFFFF and also becomes -1, because groups are matched on
    // the opcode as well.
    if (load->opcode == CMPBE_OP_INPUT_LOAD_F) {
        read->index = -1;
        return lir_type_get_address_space(a->type) == lirp_plain_uniform_space;
    }
    if (lir_type_get_address_space(a->type) != lirp_indexed_uniform_space || lir_node_num_operands(load) < 2)
        return false;
    const lir_node *index = lir_node_get_operand(load, 1);
    if (index->opcode != CMPBE_OP_CONSTANT)
        return false;
    read->index = static_cast<int32_t>(static_cast<uint32_t>(lir_const_get_lane_bits(index, 0)));
    return true;
}

// The dictionary holds one chain of groups per symbol, and within it index and opcode tell the
// groups apart. The result type plays no part, so loads of different widths and lane counts share
// a group.
cse_load_group *lirp_find_group(const cse_state *state, const lir_node *load, const lirp_uniform_read &read)
{
    auto *group = static_cast<cse_load_group *>(lirp_lookup(state->symbols, read.symbol_address->payload.symbol));
    for (; group != nullptr; group = group->next)
        if (group->index == read.index && group->opcode == load->opcode)
            return group;
    return nullptr;
}

// The group remembers two loads that may differ: the one with the most lanes and the one with the
// largest element. A four-lane load of small elements and a two-lane load of larger ones together
// ask for four lanes of the larger element. Ties keep the load seen first.
bool lirp_group_load(cse_state *state, lir_node *load, const lirp_uniform_read &read)
{
    cse_load_group *group = lirp_find_group(state, load, read);
    if (group != nullptr) {
        if (lir_type_get_vector_width(load->type) > lir_type_get_vector_width(group->most_lanes->type))
            group->most_lanes = load;
        if (lir_type_get_element_size(load->type) > lir_type_get_element_size(group->widest->type))
            group->widest = load;
        return true;
    }
    group = lirp_alloc<cse_load_group>(state->pool);
    if (group == nullptr)
        return false;
    const lir_symbol *symbol = read.symbol_address->payload.symbol;
    *group = {static_cast<cse_load_group *>(lirp_lookup(state->symbols, symbol)),
              load,
              load,
              nullptr,
              read.index,
              load->opcode};
    // The new group already links to the symbol's former head, so storing it under the same key
    // has to make it the head; the older groups are then reached through its next pointer.
    return cutils_ptrdict_insert(state->symbols, reinterpret_cast<uintptr_t>(symbol), group) == 0;
}

// The first load of the immediate dominator equal to the load takes its
// uses; the entry block is its own immediate dominator.
void lirp_merge_with_dominator(lir_node *load)
{
    // The search goes one step up the dominator tree and no further. For a load in the entry block
    // it covers the load's own block, where the match may be an earlier equal load or the load
    // itself.
    const lir_block *idom = load->block->idom;
    if (idom == nullptr)
        return;
    for (lir_node *m = idom->first_node; m != nullptr; m = m->next)
        if (m->opcode == CMPBE_OP_LOAD && lirp_operand_space(m) == lirp_dominated_load_space &&
            lir_node_equal(m, load, CSE_EQUAL_LIMIT, nullptr)) {
            lir_node_replace_uses(load, m);
            return;
        }
}

// This runs over the whole function before any combined load is built, because a group's final
// element size and lane count are known only once its last load has been seen. System values and
// qualifying loads are just collected here, while loads of space 8 are merged on the spot.
bool lirp_scan(cse_state *state)
{
    lir_block_iter iter;
    lir_function_blocks_list_begin(state->function, &iter);
    for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter)) {
        lir_node_snapshot nodes;
        // The walk uses a snapshot of the block's nodes, so it does not depend on the links
        // between nodes while uses are being moved.
        if (!lir_block_collect_nodes(state->pool, b, &nodes))
            return false;
        for (uint32_t i = 0; i < nodes.count; i++) {
            lir_node *n = nodes.nodes[i];
            lirp_uniform_read read;
            if (lirp_is_system_value(n->opcode)) {
                if (!cmpbep_ptr_set_insert(&state->unique, n))
                    return false;
            } else if (n->opcode == CMPBE_OP_PURE_READ_F || n->opcode == CMPBE_OP_INPUT_LOAD_F) {
                // The qualification test comes first because it fills read, which the grouping
                // needs. A load that fails it is no error: it stays where it is and can still be
                // merged within its block through the buckets.
                if (lirp_qualifies(n, &read) &&
                    (!cmpbep_ptr_set_insert(&state->unique, n) || !lirp_group_load(state, n, read)))
                    return false;
            } else if (n->opcode == CMPBE_OP_LOAD && lirp_operand_space(n) == lirp_dominated_load_space) {
                lirp_merge_with_dominator(n);
            }
        }
    }
    return true;
}

// ---- step 2: one node per system value and per uniform read ----

lir_node *lirp_build_combined(cse_state *state, const lir_node *load, const lirp_uniform_read &read,
                              const cse_load_group *group)
{
    // Address, indices and load are all created in the entry block, which dominates the other
    // blocks, so the result can serve loads from anywhere in the function. The original address is
    // not reused, since it may sit in a block that does not dominate the rest of the group.
    lir_context *context = state->context;
    lir_block *entry = state->function->cfg->entry;
    lir_node *address =
        lir_node_new_symbol_address(context, entry, read.symbol_address->type, read.symbol_address->payload.symbol);
    if (address == nullptr)
        return nullptr;
    // The load that first asks for the combined node decides the form of the address. Another load
    // of the group may have used the bare symbol address, but with zero indices both forms passed
    // the same test.
    if (read.address->opcode == CMPBE_OP_ACCESS_CHAIN) {
        lir_node *chain = lir_node_new(entry, CMPBE_OP_ACCESS_CHAIN, read.address->type);
        if (chain == nullptr || !lir_node_add_operand(chain, 0, address))
            return nullptr;
        const uint32_t count = lir_node_num_operands(read.address);
        for (uint32_t i = 1; i < count; i++) {
            lir_node *zero = lir_build_int_const(context, entry, 0, 1, LIR_SIZE_CLASS_32);
            if (zero == nullptr || !lir_node_add_operand(chain, i, zero))
                return nullptr;
        }
        address = chain;
    }
    // The element size and the lane count may come from two different loads, so the combined type
    // can be larger than that of any single load in the group.
    const lir_type type = lir_type_make(LIR_TYPE_KIND_FLOAT, lir_type_get_element_size(group->widest->type),
                                        lir_type_get_vector_width(group->most_lanes->type));
    if (load->opcode == CMPBE_OP_INPUT_LOAD_F)
        return lir_node_new_unary(context, entry, CMPBE_OP_INPUT_LOAD_F, type, address);
    lir_node *index = lir_build_int_const(context, entry, static_cast<uint32_t>(group->index), 1, LIR_SIZE_CLASS_32);
    if (index == nullptr)
        return nullptr;
    return lir_node_new_binary(context, entry, CMPBE_OP_PURE_READ_F, type, address, index);
}

// The combined load narrowed to the load's element size and cut to its
// lane count, in the entry block.
lir_node *lirp_adapt(cse_state *state, lir_node *combined, const lir_node *load)
{
    // The combined load has at least the load's element size and lane count, so narrowing and
    // cutting are enough. From four 32-bit lanes to two 16-bit lanes, the value is first converted
    // to four 16-bit lanes and then reduced to lanes 0 and 1. When neither step applies, the
    // combined node itself is returned, and loads of that exact type share it.
    lir_context *context = state->context;
    lir_block *entry = state->function->cfg->entry;
    lir_node *value = combined;
    const uint32_t size = lir_type_get_element_size(load->type);
    if (lir_type_get_element_size(value->type) != size) {
        const lir_type narrow = lir_type_make(LIR_TYPE_KIND_FLOAT, size, lir_type_get_vector_width(value->type));
        value = lir_node_new_unary_imm2(context, entry, CMPBE_OP_FTRUNC, narrow, lirp_narrowing_rounding, value);
        if (value == nullptr)
            return nullptr;
    }
    const uint32_t lanes = lir_type_get_vector_width(load->type);
    if (lir_type_get_vector_width(value->type) != lanes) {
        lir_swizzle identity;
        lir_swizzle_identity(&identity, lanes);
        value = lir_node_new_swizzle(context, entry, load->type, lir_swizzle_low(&identity),
                                     lir_swizzle_high(&identity), value);
    }
    return value;
}

bool lirp_replace_uniform_load(cse_state *state, lir_node *load)
{
    lirp_uniform_read read;
    if (!lirp_qualifies(load, &read))
        return true;
    cse_load_group *group = lirp_find_group(state, load, read);
    if (group == nullptr)
        return true;
    // Built on first demand and then kept in the group, so that later loads of the group adapt the
    // same node instead of creating another.
    if (group->combined == nullptr) {
        group->combined = lirp_build_combined(state, load, read, group);
        if (group->combined == nullptr)
            return false;
    }
    lir_node *value = lirp_adapt(state, group->combined, load);
    if (value == nullptr)
        return false;
    // Another load may already have been replaced by this same value, so its users are fetched and
    // the new ones go behind them. The tail has to be found by walking, as only the head is
    // stored.
    auto *users = static_cast<cse_node_cell *>(lirp_lookup(state->merged_users, value));
    cse_node_cell *tail = users;
    while (tail != nullptr && tail->next != nullptr)
        tail = tail->next;
    // The users must be gathered before the uses move: after lir_node_replace_uses the load has
    // none left to list. The list is stored again because its head changes when it was empty
    // before.
    if (!lirp_append_users(state->pool, &users, &tail, load))
        return false;
    if (cutils_ptrdict_insert(state->merged_users, reinterpret_cast<uintptr_t>(value), users) != 0)
        return false;
    lir_node_replace_uses(load, value);
    return true;
}

// Handles what the scan collected, in the set's iteration order. The replaced nodes stay in their
// blocks without uses.
bool lirp_merge_unique(cse_state *state)
{
    // The surviving node of each system value, by opcode.
    lir_node *firsts[3] = {nullptr, nullptr, nullptr};
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &state->unique);
    for (void *p = cmpbep_ptr_set_iter_next(&it); p != nullptr; p = cmpbep_ptr_set_iter_next(&it)) {
        lir_node *n = static_cast<lir_node *>(p);
        if (lirp_is_system_value(n->opcode)) {
            // The subtraction is a valid index only while the three opcodes are consecutive and
            // CMPBE_OP_LOCAL_INVOCATION_ID is the lowest; a further system value needs a larger
            // array too.
            lir_node *&first = firsts[n->opcode - CMPBE_OP_LOCAL_INVOCATION_ID];
            if (first == nullptr) {
                first = n;
                // The survivor may come from a block that does not dominate the other uses, so it
                // moves to the entry block before it takes them over.
                lir_node_move_to_block_end(n, state->function->cfg->entry);
            } else {
                lir_node_replace_uses(n, first);
            }
        } else if (!lirp_replace_uniform_load(state, n)) {
            return false;
        }
    }
    return true;
}

// ---- step 4: buckets per block ----

bool lirp_compare_bucket(cse_state *state, const cse_bucket &bucket)
{
    // Compares the bucket's nodes pairwise and records duplicates in the map without touching any
    // use. Because the graph stays as it is, the hashes computed up front remain valid through the
    // whole comparison and for later buckets.
    const uint32_t count = bucket.count;
    auto *nodes = static_cast<lir_node **>(cmpbep_pool_alloc(state->pool, count * sizeof(lir_node *)));
    auto *hashes = static_cast<uint32_t *>(cmpbep_pool_alloc(state->pool, count * sizeof(uint32_t)));
    if (nodes == nullptr || hashes == nullptr)
        return false;
    uint32_t i = 0;
    for (const cse_node_cell *c = bucket.head; c != nullptr && i < count; c = c->next, i++) {
        nodes[i] = c->node;
        hashes[i] = lir_node_hash(c->node, CSE_HASH_DEPTH);
    }
    for (i = 0; i < count; i++) {
        // Zero marks a node already matched to an earlier one, which therefore need not start a
        // comparison of its own. A node whose real hash is zero is passed over here as well, which
        // costs a merge but not correctness.
        if (hashes[i] == 0)
            continue;
        for (uint32_t j = i + 1; j < count; j++) {
            if (hashes[j] != hashes[i] || nodes[i]->block != nodes[j]->block ||
                !lir_node_equal(nodes[i], nodes[j], CSE_EQUAL_LIMIT, state->map))
                continue;
            hashes[j] = 0;
            // A node met again in a later bucket keeps its first survivor,
            // and survivors are resolved, so that the map has no cycle.
            lir_node *survivor = nodes[i];
            for (void *next = lirp_lookup(state->map, survivor); next != nullptr;
                 next = lirp_lookup(state->map, survivor))
                survivor = static_cast<lir_node *>(next);
            // Suppose an earlier bucket mapped B to A. If C now equals B, the loop above resolves
            // B to A and C is mapped to A. If B is compared with A again, the survivor resolves to
            // A itself and the pair is dropped, as mapping A to A would make the loop above
            // endless.
            if (survivor == nodes[j] || lirp_lookup(state->map, nodes[j]) != nullptr)
                continue;
            if (cutils_ptrdict_insert(state->map, reinterpret_cast<uintptr_t>(nodes[j]), survivor) != 0)
                return false;
            state->map_count++;
        }
    }
    return true;
}

bool lirp_bucket_block(cse_state *state, lir_block *block)
{
    state->block = block;
    for (cse_bucket &bucket : state->buckets)
        bucket = {nullptr, 0};
    // Address expressions of loads and stores go to bucket 0 in addition to the bucket of their
    // own opcode. The buckets are compared in index order after the whole block has been
    // distributed, so address duplicates are in the map before the loads that use them are
    // compared.
    for (lir_node *n = block->first_node; n != nullptr; n = n->next) {
        if ((n->opcode == CMPBE_OP_LOAD || n->opcode == CMPBE_OP_STORE) && lir_node_num_operands(n) > 0 &&
            !cse_collect_address_operands(state, lir_node_get_operand(n, 0)))
            return false;
        int32_t bucket = cse_bucket_of(n);
        if (bucket >= 0 && !cse_bucket_append(state, static_cast<uint32_t>(bucket), n))
            return false;
    }
    for (const cse_bucket &bucket : state->buckets)
        if (bucket.count > 0 && !lirp_compare_bucket(state, bucket))
            return false;
    return true;
}

bool lirp_bucket_all(cse_state *state)
{
    cmpbep_graph *graph = state->function->node_graph;
    // One mark serves all blocks, since the walk that stamps nodes stays within a block. It is
    // released after a failed block too, which is why the loop ends through ok instead of
    // returning.
    state->mark = cmpbep_graph_new_visit_mark(graph);
    if (state->mark == CMPBEP_GRAPH_NO_MARK)
        return false;
    bool ok = true;
    lir_block_iter iter;
    lir_function_blocks_list_begin(state->function, &iter);
    for (lir_block *b = lir_block_iter_next(&iter); ok && b != nullptr; b = lir_block_iter_next(&iter))
        ok = lirp_bucket_block(state, b);
    cmpbep_graph_release_visit_mark(graph, state->mark);
    return ok;
}

// ---- step 5: the map applied ----

bool lirp_apply_map(cse_state *state)
{
    // With an empty map there are no uses to move and no duplicates to retire, so both passes over
    // the function are skipped.
    if (state->map_count == 0)
        return true;
    lir_block_iter iter;
    lir_function_blocks_list_begin(state->function, &iter);
    for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter)) {
        lir_node_snapshot nodes;
        if (!lir_block_collect_nodes(state->pool, b, &nodes))
            return false;
        for (uint32_t i = 0; i < nodes.count; i++) {
            lir_node *n = nodes.nodes[i];
            auto *survivor = static_cast<lir_node *>(lirp_lookup(state->map, n));
            if (survivor == nullptr)
                continue;
            lir_node_replace_uses(n, survivor);
            // Pinned duplicates are only noted here. Whether one can be retired is known once the
            // entire map has been applied, because a later replacement may still give it uses.
            if (lir_node_is_pinned(survivor) && !cmpbep_ptr_set_insert(&state->replaced_pinned, n))
                return false;
        }
    }
    cmpbep_ptr_set_iter it;
    cmpbep_ptr_set_iter_init(&it, &state->replaced_pinned);
    for (void *p = cmpbep_ptr_set_iter_next(&it); p != nullptr; p = cmpbep_ptr_set_iter_next(&it)) {
        lir_node *n = static_cast<lir_node *>(p);
        // A duplicate can be the recorded survivor of another node and so have gained uses after
        // losing its own. It is then still needed and stays as it is.
        if (lir_node_first_use(n) != nullptr)
            continue;
        // What was ordered after the duplicate stays ordered after what
        // came before it.
        if (!lir_node_bridge_ordering(n))
            return false;
        lir_node_make_undef(n);
    }
    return true;
}

// ---- step 6: equal phis ----

void lirp_merge_phis(lir_function *function)
{
    // For equal phis a, b and c in list order, a first hands its uses to b, then b hands them all
    // to a, and c finds a first and adds its own. The phis left without uses stay in the list.
    lir_block_iter iter;
    lir_function_blocks_list_begin(function, &iter);
    for (lir_block *b = lir_block_iter_next(&iter); b != nullptr; b = lir_block_iter_next(&iter))
        for (lir_node_entry *p = b->phis; p != nullptr; p = p->next)
            for (lir_node_entry *q = b->phis; q != nullptr; q = q->next)
                if (q != p && lir_phi_equal(p->node, q->node)) {
                    // The first equal phi of the list ends up with the uses
                    // of the whole group.
                    lir_node_replace_uses(p->node, q->node);
                    break;
                }
}

} // namespace

// Sets and dictionaries take their memory from the pool, as do the cells and stacks added later,
// so there is no matching teardown. The mark remains unset until lirp_bucket_all obtains one,
// which cse_collect_address_operands relies on.
bool cse_state_init(cse_state *state, lir_context *context, lir_function *function, cmpbep_pool *pool)
{
    *state = {};
    state->context = context;
    state->function = function;
    state->pool = pool;
    cmpbep_ptr_set_init(&state->unique, pool);
    cmpbep_ptr_set_init(&state->replaced_pinned, pool);
    state->symbols = cmpbep_ptrdict_new(pool);
    state->merged_users = cmpbep_ptrdict_new(pool);
    state->map = cmpbep_ptrdict_new(pool);
    state->mark = CMPBEP_GRAPH_NO_MARK;
    return state->symbols != nullptr && state->merged_users != nullptr && state->map != nullptr;
}

// A bucket only narrows down candidates and may mix opcodes, such as ADD and FADD; hash and
// equality decide the rest. The result is -1 for a node that is not compared. Bucket 0 is never
// returned, as it is kept for address operands.
int32_t cse_bucket_of(const lir_node *node)
{
    switch (node->opcode) {
    case CMPBE_OP_ADD:
    case CMPBE_OP_FADD:
        return 1;
    case CMPBE_OP_LOCAL_INVOCATION_ID:
    case CMPBE_OP_WORKGROUP_ID:
    case CMPBE_OP_GLOBAL_INVOCATION_ID:
        return 2;
    case CMPBE_OP_CUBE_TRANSFORM:
        return 3;
    case CMPBE_OP_INPUT_LOAD_INDEXED_F:
    case CMPBE_OP_INPUT_LOAD_INDEXED_S:
    case CMPBE_OP_INPUT_LOAD_INDEXED_U:
        return 5;
    case CMPBE_OP_MEM_194:
    case CMPBE_OP_LOAD:
        return 6;
    case CMPBE_OP_PURE_READ_F:
    case CMPBE_OP_PURE_READ_S:
    case CMPBE_OP_PURE_READ_U:
        return 8;
    case CMPBE_OP_FMUL:
    case CMPBE_OP_MUL:
        return 9;
    case CMPBE_OP_TEX_162:
    case CMPBE_OP_TEX_165:
    case CMPBE_OP_TEX_166:
        return 10;
    case CMPBE_OP_INPUT_LOAD_F:
    case CMPBE_OP_INPUT_LOAD_S:
    case CMPBE_OP_INPUT_LOAD_U:
        // Loads from other spaces, or without an address operand, leave the switch and fall under
        // the general rule below, which excludes pinned nodes.
        if (lirp_operand_space(node) <= 1)
            return 4;
        break;
    default:
        break;
    }
    const uint32_t count = lir_node_num_operands(node);
    // The upper limit keeps the index inside the array: at CSE_BUCKET_COUNT - 12 operands the
    // result is CSE_BUCKET_COUNT - 1. With one or two operands a COMBINE shares bucket 12 or 13
    // with the ordinary nodes of that operand count.
    if (node->opcode == CMPBE_OP_COMBINE)
        return count >= 1 && count <= CSE_BUCKET_COUNT - 12 ? static_cast<int32_t>(11 + count) : -1;
    if (lir_node_is_pinned(node) || count < 1 || count > 2)
        return -1;
    return static_cast<int32_t>(11 + count);
}

bool cse_bucket_append(cse_state *state, uint32_t bucket, lir_node *node)
{
    cse_bucket &b = state->buckets[bucket];
    // A full bucket drops further nodes and still reports success, so large blocks lose some
    // merges but the pairwise comparison stays bounded. The test lets a bucket grow to
    // CSE_BUCKET_FILL_LIMIT + 1 nodes.
    if (b.count > CSE_BUCKET_FILL_LIMIT)
        return true;
    cse_node_cell *cell = lirp_alloc<cse_node_cell>(state->pool);
    if (cell == nullptr)
        return false;
    cell->node = node;
    if (b.head == nullptr) {
        cell->next = nullptr;
        b.head = cell;
    } else {
        // New cells go in right behind the head, which avoids a tail pointer. Appending n1, n2,
        // n3, n4 gives the list n1, n4, n3, n2, so n1 is the first candidate for survivor and the
        // rest follow from newest to oldest.
        cell->next = b.head->next;
        b.head->next = cell;
    }
    b.count++;
    return true;
}

// Walks the address expression depth first without recursion and puts a node into bucket 0 once
// its operands are done. It stays within state->block and needs a valid state->mark, so both must
// be set before the call.
bool cse_collect_address_operands(cse_state *state, lir_node *node)
{
    const lir_block *block = state->block;
    if (node->block != block || !lirp_in_block_list(node) || cmpbep_graph_node_is_marked(&node->header, state->mark))
        return true;
    // Frames hold a node and, in the scratch word, the next operand index
    // to visit; nodes are stamped when pushed.
    uint32_t depth = 0;
    // The stack doubles from 32 entries and is kept in the state, so the next address reuses the
    // grown array. Marking a node when it is pushed keeps one that is reachable along two paths
    // from being stacked twice.
    auto push = [state, &depth](lir_node *n) {
        if (depth == state->stack_capacity) {
            uint32_t capacity = state->stack_capacity != 0 ? 2 * state->stack_capacity : 32;
            auto *grown = static_cast<lir_node **>(cmpbep_pool_alloc(state->pool, capacity * sizeof(lir_node *)));
            if (grown == nullptr)
                return false;
            for (uint32_t i = 0; i < depth; i++)
                grown[i] = state->stack[i];
            state->stack = grown;
            state->stack_capacity = capacity;
        }
        cmpbep_graph_node_set_mark(&n->header, state->mark);
        state->stack[depth++] = n;
        return true;
    };
    if (!push(node))
        return false;
    // The operand edges of the node on top not yet visited; one cursor per
    // frame, kept beside the stack.
    cmpbep_ptr_array cursors;
    // The cursor array must stay as deep as the stack, because its entry at depth - 1 belongs to
    // the node on top. A phi starts with a NULL cursor: it is recorded, but its incoming values
    // are not followed.
    if (!cmpbep_ptr_array_init(&cursors, state->pool, 32) ||
        !cmpbep_ptr_array_push(&cursors, node->opcode != CMPBE_OP_PHI ? lir_node_first_operand_edge(node) : nullptr))
        return false;
    while (depth > 0) {
        auto *edge = static_cast<lir_use *>(cursors.items[depth - 1]);
        if (edge == nullptr) {
            lir_node *done = state->stack[--depth];
            cmpbep_ptr_array_pop(&cursors);
            if (!cse_bucket_append(state, 0, done))
                return false;
            continue;
        }
        // The cursor advances before the operand is examined, so that the walk resumes at the next
        // edge after the operand's own subtree is finished or the operand is skipped.
        cursors.items[depth - 1] = lir_use_next_in(edge);
        lir_node *operand = lir_use_source(edge);
        if (edge->incoming != 0 || operand->block != block || !lirp_in_block_list(operand) ||
            cmpbep_graph_node_is_marked(&operand->header, state->mark))
            continue;
        if (!push(operand) ||
            !cmpbep_ptr_array_push(&cursors,
                                   operand->opcode != CMPBE_OP_PHI ? lir_node_first_operand_edge(operand) : nullptr))
            return false;
    }
    return true;
}

// Looks for equal users in a list, then for equal users of those, and merges at the deepest level
// that finds a survivor. If levels 0 and 1 find one and level 2 does not, level 2 sets *deeper,
// level 1 merges and clears it, and level 0 returns without merging. Nodes above the merge can
// lose their last use that way and are left to the sweep.
bool cse_merge_dominated_users(cse_state *state, cse_node_cell *users, uint32_t depth, bool *deeper)
{
    if (depth >= CSE_USER_DEPTH_LIMIT) {
        *deeper = true;
        return true;
    }
    lir_node *survivor = nullptr;
    cse_node_cell *equal = nullptr;
    cse_node_cell *equal_tail = nullptr;
    // The first user whose block dominates the blocks of all the other users, and which has an
    // equal among them, becomes the survivor. The list of equals is started afresh for each
    // candidate.
    for (cse_node_cell *p = users; p != nullptr && survivor == nullptr; p = p->next) {
        equal = nullptr;
        equal_tail = nullptr;
        bool dominated = true;
        for (cse_node_cell *q = users; q != nullptr && dominated; q = q->next) {
            // Users in the candidate's own block are neither compared nor held against it; equal
            // nodes of one block are left to the buckets.
            if (q->node == p->node || q->node->block == p->node->block)
                continue;
            // One user outside the candidate's dominance rules the candidate out altogether, even
            // when that user is not equal to it.
            if (!lir_block_dominates(p->node->block, q->node->block)) {
                dominated = false;
                continue;
            }
            if (lir_node_equal(p->node, q->node, CSE_EQUAL_LIMIT, nullptr) &&
                !lirp_append_cell(state->pool, &equal, &equal_tail, q->node))
                return false;
        }
        if (dominated && equal != nullptr)
            survivor = p->node;
    }
    // Nothing can be merged at this level, so the flag hands the decision back to the caller,
    // whose own group is then the deepest one.
    if (survivor == nullptr || lir_node_first_use(survivor) == nullptr) {
        *deeper = true;
        return true;
    }
    cse_node_cell *next = nullptr;
    cse_node_cell *next_tail = nullptr;
    for (cse_node_cell *q = equal; q != nullptr; q = q->next)
        if (!lirp_append_users(state->pool, &next, &next_tail, q->node))
            return false;
    if (!lirp_append_users(state->pool, &next, &next_tail, survivor))
        return false;
    if (!cse_merge_dominated_users(state, next, depth + 1, deeper))
        return false;
    if (!*deeper)
        return true;
    // A node can be in the list twice, once per use of the shared value. The first visit moves its
    // uses, and the check for remaining uses makes the second do nothing.
    for (cse_node_cell *q = equal; q != nullptr; q = q->next)
        if (lir_node_first_use(q->node) != nullptr)
            lir_node_replace_uses(q->node, survivor);
    *deeper = false;
    return true;
}

// Returns 1 on success, also when there is no code to work on, and 0 on failure. A failure can
// come after uses have already been moved, and nothing is rolled back.
int lir_pass_cse_nodes(lir_pass_state *pass)
{
    lir_function *function = pass->function;
    if (function == nullptr || function->cfg == nullptr || function->cfg->entry == nullptr)
        return 1;
    // The immediate dominators of the dominator merges, as the function
    // comes in; nothing here changes the CFG.
    if (!lir_function_compute_dominators(pass->context->pool, function))
        return 0;
    cse_state state;
    if (!cse_state_init(&state, pass->context, function, pass->scratch_pool) || !lirp_scan(&state) ||
        !lirp_merge_unique(&state))
        return 0;
    // Merging users changes the graph but adds nothing to merged_users, so the dictionary can be
    // iterated while it goes on. The lists were gathered before their loads were replaced and
    // still name the same nodes.
    cutils_ptrdict_iter it;
    cutils_ptrdict_iter_init(&it, state.merged_users);
    uintptr_t key;
    void *value;
    while (cutils_ptrdict_iter_next(&it, &key, &value) == 0) {
        bool deeper = false;
        if (!cse_merge_dominated_users(&state, static_cast<cse_node_cell *>(value), 0, &deeper))
            return 0;
    }
    if (!lirp_bucket_all(&state) || !lirp_apply_map(&state))
        return 0;
    // The phis come last because the earlier steps have by then replaced duplicate incoming
    // values, which can make phis equal that were not before.
    lirp_merge_phis(function);
    return 1;
}
