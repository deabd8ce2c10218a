/*
 * Grows, copies and queries syntax tree nodes after they have been built. Child arrays start
 * inside the node and move to a larger pool array when they fill up, so code must go through
 * node->children and not keep the old pointer across a growth. Cloning gives the copy its own
 * slots and constant cells, while types and symbols stay shared. The queries at the end find the
 * variable behind an l-value and test initializers for constness, and the concatenation helper
 * joins two vectors through component maps.
 */
#include <stddef.h>
#include <string.h>

#include "compiler/essl/types/vexa_essl_node.h"

namespace {

// A node with the usual single inline slot goes straight to 4 instead of 2, which saves a
// reallocation on short lists.
#define ESSL_PNODE_MIN_GROWN_CAPACITY 4u

// Makes room for one more child; false leaves the node as it was.
bool essl_pnode_reserve(essl_error_log *log, essl_node *node, cmpbep_pool *pool)
{
    if (node->child_count < node->capacity)
        return true;
    // Doubling 0x80000000 would wrap to 0 in 32 bits, so growth stops here. This is the one
    // failure that is reported to the log; pool exhaustion only returns false.
    if (node->capacity >= 0x80000000u) {
        _essl_error_report(log, ESSL_ERROR_CODE_TOO_MANY_CHILDREN, node->source_offset,
                           "Too many children for a node. Maximum allowed number is %u\n", UINT32_MAX);
        return false;
    }
    // A capacity of 1 becomes 2 and is raised to 4; a capacity of 3 becomes 6.
    uint32_t capacity = node->capacity * 2;
    if (capacity < ESSL_PNODE_MIN_GROWN_CAPACITY)
        capacity = ESSL_PNODE_MIN_GROWN_CAPACITY;
    essl_node **children = static_cast<essl_node **>(cmpbep_pool_alloc(pool, sizeof(essl_node *) * capacity));
    if (children == nullptr)
        return false;
    if (node->child_count != 0)
        memcpy(children, node->children, sizeof(essl_node *) * node->child_count);
    // Switched only after the copy is complete, so a failed allocation leaves the old array in
    // use. The old slots are not freed and remain in the pool.
    node->children = children;
    node->capacity = capacity;
    return true;
}

// Tells whether child 0 of the node is still part of the same variable: a member, a swizzle, an
// indexed element, or the target of an assignment.
bool essl_pnode_continues_lvalue(const essl_node *node)
{
    switch (essl_node_kind(node)) {
    case ESSL_NODE_UNARY:
        return node->op.number == ESSL_OP_MEMBER_SELECT || node->op.number == ESSL_OP_SWIZZLE;
    case ESSL_NODE_BINARY:
        return node->op.number == ESSL_OP_INDEX || node->op.number == ESSL_OP_VECTOR_INDEX;
    case ESSL_NODE_ASSIGN:
        return true;
    default:
        return false;
    }
}

// The symbol of a storage or variable reference, else NULL.
essl_symbol *essl_pnode_referenced_symbol(const essl_node *node)
{
    if (essl_node_kind(node) == ESSL_NODE_STORAGE_REF)
        return node->datum.storage_ref.symbol;
    if (essl_node_kind(node) == ESSL_NODE_VARIABLE_REF)
        return node->datum.symbol;
    return nullptr;
}

// Writes count entries starting at from, either first_value, first_value + 1 and so on, or the
// same value repeated. The caller keeps from + count within the 16 entries.
void essl_pnode_set_component_map(essl_node *node, uint32_t from, uint32_t count, int8_t first_value, bool counting)
{
    for (uint32_t i = 0; i < count; i++)
        node->datum.component_map[from + i] = static_cast<int8_t>(counting ? first_value + i : first_value);
}

} // namespace

int essl_node_append_child(essl_error_log *log, essl_node *node, essl_node *child, cmpbep_pool *pool)
{
    if (!essl_pnode_reserve(log, node, pool))
        return 0;
    node->children[node->child_count++] = child;
    return 1;
}

int essl_node_add_child_slot(essl_error_log *log, essl_node *node, essl_node *child, cmpbep_pool *pool)
{
    if (!essl_pnode_reserve(log, node, pool))
        return 0;
    // The ranges overlap, so memcpy would not do. With children a, b and new child c, the array
    // becomes c, a, b; the reserve above guarantees the extra slot.
    memmove(node->children + 1, node->children, sizeof(essl_node *) * node->child_count);
    node->children[0] = child;
    node->child_count++;
    return 1;
}

// Grows to exactly count instead of doubling. Slots beyond the old child_count are not written, so
// the caller must fill them before the tree is walked. Shrinking only lowers child_count and keeps
// the array.
int essl_node_set_child_count(essl_node *node, uint32_t count, cmpbep_pool *pool)
{
    if (node->capacity < count) {
        essl_node **children = static_cast<essl_node **>(cmpbep_pool_alloc(pool, sizeof(essl_node *) * count));
        if (children == nullptr)
            return 0;
        if (node->child_count != 0)
            memcpy(children, node->children, sizeof(essl_node *) * node->child_count);
        node->children = children;
        node->capacity = count;
    }
    node->child_count = count;
    return 1;
}

essl_node *essl_node_clone(cmpbep_pool *pool, const essl_node *node)
{
    uint64_t cells = 0;
    if (essl_node_kind(node) == ESSL_NODE_CONSTANT) {
        // The number of cells comes from the type, so a constant without one cannot be cloned.
        if (node->type == nullptr)
            return nullptr;
        cells = essl_type_get_scalar_count(node->type);
        // Keeps the byte size computed below from wrapping around for a huge array type.
        if (cells > SIZE_MAX / sizeof(uint64_t))
            return nullptr;
    }
    // Kind 0 is a placeholder; the memcpy below brings in the real header.
    essl_node *copy = essl_node_new(pool, 0, node->child_count);
    if (copy == nullptr)
        return nullptr;
    // The copy has room for child_count slots only, while the source may have grown further. With
    // 5 children in 8 slots the copy holds 5, and taking over 8 would let an append write past its
    // block.
    const uint32_t capacity = copy->capacity;
    memcpy(copy, node, offsetof(essl_node, inline_children));
    copy->capacity = capacity;
    // The memcpy also brought over the source's array pointer, so it is turned back to the copy's
    // own slots.
    copy->children = copy->inline_children;
    if (node->child_count != 0)
        memcpy(copy->children, node->children, sizeof(essl_node *) * node->child_count);
    if (essl_node_kind(node) == ESSL_NODE_CONSTANT) {
        uint64_t *values =
            static_cast<uint64_t *>(cmpbep_pool_alloc(pool, sizeof(uint64_t) * (cells == 0 ? 1 : cells)));
        if (values == nullptr)
            return nullptr;
        // Never read past the cells the source has.
        const uint64_t known = node->datum.constant.count < cells ? node->datum.constant.count : cells;
        if (known != 0 && node->datum.constant.values != nullptr)
            memcpy(values, node->datum.constant.values, sizeof(uint64_t) * known);
        // Separate cells let one node's values change without affecting the other.
        copy->datum.constant.values = values;
        copy->datum.constant.count = cells;
    }
    return copy;
}

// Recurses as deep as the tree. NULL slots stay NULL, and a child reachable through two parents is
// copied twice.
essl_node *essl_node_clone_tree(cmpbep_pool *pool, const essl_node *node)
{
    essl_node *copy = essl_node_clone(pool, node);
    if (copy == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < copy->child_count; i++) {
        if (copy->children[i] == nullptr)
            continue;
        // The shallow copy put the source's child here. Replacing it touches only the copy's
        // array, so the source tree stays intact even if a later child fails.
        copy->children[i] = essl_node_clone_tree(pool, copy->children[i]);
        if (copy->children[i] == nullptr)
            return nullptr;
    }
    return copy;
}

void essl_node_set_source_offset(essl_node *node, uint32_t offset)
{
    node->source_offset = offset;
}

// Leaves location_valid alone; the word counts as coming from a token only if that flag is set
// separately.
void essl_node_set_position_a(essl_node *node, uint32_t value)
{
    node->location_a = value;
}

void essl_node_set_position_b(essl_node *node, uint32_t value)
{
    node->location_b = value;
}

static void essl_pnode_copy_position(essl_node *destination, const essl_node *source)
{
    destination->source_offset = source->source_offset;
    destination->location_valid = source->location_valid;
    destination->location_a = source->location_a;
    destination->location_b = source->location_b;
}

// Returns the destination so that the call can be chained. Operator, datum and children are not
// touched.
essl_node *essl_node_copy_type_and_position(essl_node *destination, const essl_node *source)
{
    destination->type = source->type;
    essl_pnode_copy_position(destination, source);
    return destination;
}

essl_symbol *essl_node_get_lvalue_symbol(const essl_node *node)
{
    essl_symbol *symbol = essl_pnode_referenced_symbol(node);
    if (symbol != nullptr)
        return symbol;
    // A call, constructor or operator result is a new value, not a variable.
    while (essl_pnode_continues_lvalue(node) && node->child_count != 0 && node->children[0] != nullptr) {
        // Only child 0 is followed. For a[i].x the walk goes from the member to the index node to
        // a, and the variable i in child 1 is never considered.
        node = node->children[0];
        const uint32_t kind = essl_node_kind(node);
        if (kind == ESSL_NODE_STORAGE_REF || kind == ESSL_NODE_VARIABLE_REF)
            return essl_pnode_referenced_symbol(node);
    }
    return nullptr;
}

int essl_node_is_constant_initializer(const essl_node *node)
{
    if (node == nullptr)
        return 0;
    switch (essl_node_kind(node)) {
    case ESSL_NODE_CONSTRUCTOR:
        return node->type != nullptr && node->type->kind == ESSL_TYPE_ARRAY && node->child_count != 0 &&
               essl_node_is_constant_initializer(node->children[0]);
    case ESSL_NODE_STRUCT_CONSTRUCTOR:
        // Every member must be constant. A NULL member fails the test, and a constructor without
        // members passes.
        for (uint32_t i = 0; i < node->child_count; i++)
            if (!essl_node_is_constant_initializer(node->children[i]))
                return 0;
        return 1;
    case ESSL_NODE_CONSTANT:
        return 1;
    default:
        return 0;
    }
}

int essl_node_is_kind_48(const essl_node *node)
{
    return essl_node_kind(node) == ESSL_NODE_BUILTIN_CALL_CLASS4;
}

essl_node *essl_node_new_vector_concat(cmpbep_pool *pool, essl_type_store *store, essl_node *first, essl_node *second,
                                       const essl_node *position_source)
{
    // With one side missing the other is returned as it is, without a new node. Two NULL inputs
    // give NULL, the same result as a failure.
    if (first == nullptr)
        return second;
    if (second == nullptr)
        return first;
    if (first->type == nullptr || second->type == nullptr)
        return nullptr;
    const uint32_t p = first->type->vector_size;
    const uint32_t q = second->type->vector_size;
    // The component maps have 16 entries.
    if (p + q > ESSL_COMPONENT_MAP_SIZE)
        return nullptr;
    essl_type *type = essl_type_change_vector_size(store, first->type, p + q);
    if (type == nullptr)
        return nullptr;
    // Each operand is widened by a swizzle to the full result size, with its components already at
    // their final positions, and the combine then picks a child for each position.
    essl_node *low = essl_node_new_unary(pool, ESSL_OP_SWIZZLE, first);
    essl_node *high = essl_node_new_unary(pool, ESSL_OP_SWIZZLE, second);
    essl_node *combine = essl_node_new_compound(pool, 2);
    if (low == nullptr || high == nullptr || combine == nullptr)
        return nullptr;
    // For sizes 2 and 3 the low map begins 0, 1 and the high map has 0, 1, 2 at entries 2 to 4;
    // other entries stay -1. The combine map becomes 0, 0, 1, 1, 1, naming the child and not the
    // component.
    essl_pnode_set_component_map(low, 0, p, 0, true);
    essl_pnode_set_component_map(high, p, q, 0, true);
    essl_pnode_set_component_map(combine, 0, p, 0, false);
    essl_pnode_set_component_map(combine, p, q, 1, false);
    combine->children[0] = low;
    combine->children[1] = high;
    essl_node *const made[] = {low, high, combine};
    for (essl_node *n : made) {
        if (position_source != nullptr)
            essl_pnode_copy_position(n, position_source);
        // The swizzles get the wide type as well, since their maps are laid out over all p + q
        // components.
        n->type = type;
    }
    return combine;
}
