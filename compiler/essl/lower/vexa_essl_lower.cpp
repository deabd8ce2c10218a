// The walk of the lowering: children before parents, every node once, with
// an explicit stack because the parser lets expressions nest far deeper
// than the machine stack would take.

#include "compiler/essl/lower/vexa_essl_lower.h"

#include <stdint.h>

namespace {

// One entry of the explicit walk: a node and the index of the child it is waiting for. The index
// moves past a child only once that child's slot is null or holds its lowered result, so a frame
// can be resumed at any time.
struct essl_plower_frame {
    essl_node *node;
    uint32_t next_child;
};

// A stack of frames in pool blocks that double; popped frames are reused.
struct essl_plower_stack {
    cmpbep_pool *pool;
    essl_plower_frame *frames;
    uint32_t count;
    uint32_t capacity;
};

bool essl_plower_push(essl_plower_stack *stack, essl_node *node)
{
    if (stack->count == stack->capacity) {
        // Capacity runs 0, 64, 128 and so on: the 65th push allocates 128 frames and copies the 64
        // live ones. A doubling that wraps yields a smaller number, which the next test turns into
        // a failure.
        const uint32_t capacity = stack->capacity == 0 ? 64u : stack->capacity * 2u;
        if (capacity < stack->capacity)
            return false;
        essl_plower_frame *frames =
            static_cast<essl_plower_frame *>(cmpbep_pool_alloc(stack->pool, sizeof(essl_plower_frame) * capacity));
        if (frames == nullptr)
            return false;
        for (uint32_t i = 0; i < stack->count; i++)
            frames[i] = stack->frames[i];
        stack->frames = frames;
        stack->capacity = capacity;
    }
    stack->frames[stack->count++] = {node, 0};
    return true;
}

essl_node *essl_plower_lookup(const essl_lower_context *context, const essl_node *node)
{
    // A nonzero return from the dictionary means the node has no entry yet, which the callers see
    // as null.
    void *value = nullptr;
    if (cutils_ptrdict_get(context->memo, reinterpret_cast<uintptr_t>(node), &value) != 0)
        return nullptr;
    return static_cast<essl_node *>(value);
}

bool essl_plower_record(essl_lower_context *context, essl_node *node, essl_node *result)
{
    if (cutils_ptrdict_insert(context->memo, reinterpret_cast<uintptr_t>(node), result) != 0)
        return false;
    // When a rule returned the node itself, the first insert already maps it to itself, and a
    // second insert of the same key is skipped.
    return result == node || cutils_ptrdict_insert(context->memo, reinterpret_cast<uintptr_t>(result), result) == 0;
}

} // namespace

int essl_lower_context_init(essl_lower_context *context, cmpbep_pool *pool, essl_type_store *types,
                            uint32_t default_int_precision)
{
    context->pool = pool;
    context->types = types;
    context->default_int_precision = default_int_precision;
    // The memo lives in the context, so a node reached again by a later essl_lower_tree call on
    // the same context gets its earlier result.
    context->memo = cmpbep_ptrdict_new(pool);
    return context->memo != nullptr;
}

essl_node *essl_lower_tree(essl_lower_context *context, essl_node *node)
{
    if (node == nullptr)
        return nullptr;
    essl_node *known = essl_plower_lookup(context, node);
    if (known != nullptr)
        return known;
    essl_plower_stack stack = {context->pool, nullptr, 0, 0};
    if (!essl_plower_push(&stack, node))
        return nullptr;
    essl_node *result = nullptr;
    while (stack.count != 0) {
        // Fetched afresh on each turn, because a push may have moved the frames to a new block.
        essl_plower_frame *frame = &stack.frames[stack.count - 1];
        essl_node *current = frame->node;
        bool descended = false;
        while (frame->next_child < current->child_count) {
            essl_node *child = current->children[frame->next_child];
            if (child == nullptr) {
                frame->next_child++;
                continue;
            }
            // The index is not advanced before descending. It still names the child's slot when
            // the child's frame is popped, and the result is stored there.
            essl_node *lowered = essl_plower_lookup(context, child);
            if (lowered != nullptr) {
                current->children[frame->next_child++] = lowered;
                continue;
            }
            // The frame pointer dies with a growth of the stack.
            if (!essl_plower_push(&stack, child))
                return nullptr;
            descended = true;
            break;
        }
        if (descended)
            continue;
        // All children are lowered and stored by now, which is what essl_lower_node requires. The
        // root's frame is popped last, so result ends as the replacement of the root.
        result = essl_lower_node(context, current);
        if (result == nullptr || !essl_plower_record(context, current, result))
            return nullptr;
        stack.count--;
        if (stack.count != 0) {
            essl_plower_frame *parent = &stack.frames[stack.count - 1];
            parent->node->children[parent->next_child++] = result;
        }
    }
    return result;
}

int essl_lower_returns(essl_lower_context *context, essl_node *subtree, essl_node *result)
{
    if (subtree == nullptr)
        return 1;
    // Returns are statements, and statements are never shared nor nested in
    // expressions: the walk skips expressions and needs no visited set.
    essl_plower_stack stack = {context->pool, nullptr, 0, 0};
    if (!essl_plower_push(&stack, subtree))
        return 0;
    while (stack.count != 0) {
        // The frame is popped before its children are pushed, so next_child plays no part in this
        // walk.
        essl_node *node = stack.frames[--stack.count].node;
        const uint32_t kind = essl_node_kind(node);
        if (kind == ESSL_NODE_RETURN) {
            if (node->child_count == 0 || node->children[0] == nullptr)
                continue;
            // The clone is taken while the node is still a return. The node itself becomes the
            // block, so whatever points at it needs no update.
            essl_node *plain = essl_node_clone(context->pool, node);
            // The assignment takes the value from children[0] before that slot is overwritten
            // further down. A statement "return v;" ends as "{ result = v; return; }".
            essl_node *assign = essl_node_new_assign(context->pool, result, ESSL_OP_ASSIGN, node->children[0]);
            if (plain == nullptr || assign == nullptr || !essl_node_set_child_count(plain, 0, context->pool))
                return 0;
            essl_node_copy_type_and_position(assign, node);
            assign->type = result->type;
            plain->type = nullptr;
            if (!essl_node_set_child_count(node, 2, context->pool))
                return 0;
            essl_node_set_kind(node, ESSL_NODE_COMPOUND);
            node->type = nullptr;
            node->children[0] = assign;
            node->children[1] = plain;
            continue;
        }
        if ((kind & ESSL_NODE_CATEGORY_MASK) == ESSL_NODE_CATEGORY_EXPRESSION)
            continue;
        // Pushed from last to first so that they are popped in source order. The new block is not
        // pushed, so its plain return is not visited again.
        for (uint32_t i = node->child_count; i-- > 0;)
            if (node->children[i] != nullptr && !essl_plower_push(&stack, node->children[i]))
                return 0;
    }
    return 1;
}
