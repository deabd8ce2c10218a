/*
 * Builds syntax tree nodes in pool memory, with a constructor for each construct the parser can
 * produce. All of them end in essl_node_new, which takes one pool block for the node and its first
 * child slots. The constructors then store the children and whichever member of op, datum or
 * decl_data fits the kind. Children, symbols and types are linked by pointer, and a failed
 * allocation comes back as NULL. Constructors that take only a count leave the child slots for the
 * caller to fill by index.
 */
#include "compiler/essl/types/vexa_essl_node.h"

#include <stddef.h>
#include <string.h>

namespace {

// Counts from the offset of inline_children, because sizeof(essl_node) already includes one slot
// and any tail padding. Three slots give the offset plus three pointers; zero slots still give
// one.
size_t essl_pnode_bytes(uint32_t slots)
{
    return offsetof(essl_node, inline_children) + sizeof(essl_node *) * (slots == 0 ? 1 : slots);
}

// A byte of 0xff reads as -1 in the signed map, which means no source for that component.
void essl_pnode_clear_map(essl_node *node)
{
    memset(node->datum.component_map, 0xff, ESSL_COMPONENT_MAP_SIZE);
}

// The child slots are counted but not written here, so the caller has to store into them.
essl_node *essl_pnode_with_op(cmpbep_pool *pool, uint32_t kind, uint32_t op, uint32_t count)
{
    essl_node *node = essl_node_new(pool, kind, count);
    if (node != nullptr)
        node->op.number = op;
    return node;
}

// A node whose children are exactly these (any of them may be NULL).
essl_node *essl_pnode_with_children(cmpbep_pool *pool, uint32_t kind, essl_node *const *children, uint32_t count)
{
    essl_node *node = essl_node_new(pool, kind, count);
    // NULL entries are stored too, so each child keeps its fixed position and later stages can
    // find it by index.
    if (node != nullptr)
        for (uint32_t i = 0; i < count; i++)
            node->children[i] = children[i];
    return node;
}

} // namespace

// Sets child_count to the full number at once although no slot is written. Callers therefore fill
// children[i] directly; appending to a node made with 2 children would put the new one in slot 2,
// behind the two reserved ones.
essl_node *essl_node_new(cmpbep_pool *pool, uint32_t kind, uint32_t child_count)
{
    essl_node *node = static_cast<essl_node *>(cmpbep_pool_alloc(pool, essl_pnode_bytes(child_count)));
    if (node == nullptr)
        return nullptr;
    // The mask leaves bits 9-15 of the header clear in a new node.
    node->header = static_cast<uint16_t>(kind & ESSL_NODE_KIND_MASK);
    // Matches the slot that essl_pnode_bytes reserves even for zero children, so an empty node
    // takes its first child without another allocation.
    node->capacity = child_count == 0 ? 1 : child_count;
    node->child_count = child_count;
    // Points into the node's own block. A bytewise copy of a node must reset this pointer, as
    // essl_node_clone does, or it would share the source's slots.
    node->children = node->inline_children;
    return node;
}

essl_node *essl_node_new_unary(cmpbep_pool *pool, uint32_t op, essl_node *operand)
{
    essl_node *node = essl_pnode_with_children(pool, ESSL_NODE_UNARY, &operand, 1);
    if (node == nullptr)
        return nullptr;
    node->op.number = op;
    // Zero is a valid source component, so a swizzle starts with every entry at -1 until the
    // caller fills the map.
    if (op == ESSL_OP_SWIZZLE)
        essl_pnode_clear_map(node);
    return node;
}

essl_node *essl_node_new_binary(cmpbep_pool *pool, uint32_t op, essl_node *left, essl_node *right)
{
    essl_node *const children[] = {left, right};
    essl_node *node = essl_pnode_with_children(pool, ESSL_NODE_BINARY, children, 2);
    if (node != nullptr)
        node->op.number = op;
    return node;
}

// The result type is stored as given, not derived from the base, so the caller has to work out the
// element type first.
essl_node *essl_node_new_index(cmpbep_pool *pool, essl_node *base, essl_node *index, essl_type *result_type)
{
    essl_node *node = essl_node_new_binary(pool, ESSL_OP_INDEX, base, index);
    if (node != nullptr)
        node->type = result_type;
    return node;
}

// The target is child 0, which is where essl_node_get_lvalue_symbol looks when it walks down an
// assignment.
essl_node *essl_node_new_assign(cmpbep_pool *pool, essl_node *lvalue, uint32_t op, essl_node *rvalue)
{
    essl_node *const children[] = {lvalue, rvalue};
    essl_node *node = essl_pnode_with_children(pool, ESSL_NODE_ASSIGN, children, 2);
    if (node != nullptr)
        node->op.number = op;
    return node;
}

essl_node *essl_node_new_conditional(cmpbep_pool *pool, uint32_t op, essl_node *condition, essl_node *true_value,
                                     essl_node *false_value)
{
    essl_node *const children[] = {condition, true_value, false_value};
    essl_node *node = essl_pnode_with_children(pool, ESSL_NODE_CONDITIONAL, children, 3);
    if (node != nullptr)
        node->op.number = op;
    return node;
}

// A reference keeps its symbol in datum, while declarations keep theirs in op.
essl_node *essl_node_new_variable_ref(cmpbep_pool *pool, essl_symbol *symbol)
{
    essl_node *node = essl_node_new(pool, ESSL_NODE_VARIABLE_REF, 0);
    if (node != nullptr)
        node->datum.symbol = symbol;
    return node;
}

// Reserves one 64-bit cell per scalar but does not fill them; the caller writes the values. A vec3
// needs a value_count of 3.
essl_node *essl_node_new_constant(cmpbep_pool *pool, uint32_t value_count)
{
    essl_node *node = essl_node_new(pool, ESSL_NODE_CONSTANT, 0);
    if (node == nullptr)
        return nullptr;
    // At least one cell is requested, so values points at real storage even for a count of 0.
    node->datum.constant.values =
        static_cast<uint64_t *>(cmpbep_pool_alloc(pool, sizeof(uint64_t) * (value_count == 0 ? 1 : value_count)));
    // The node made above simply stays in the pool unused, since nodes are not released one by
    // one.
    if (node->datum.constant.values == nullptr)
        return nullptr;
    // Holds the requested number, not the padded one, because essl_node_clone uses it to bound its
    // copy.
    node->datum.constant.count = value_count;
    return node;
}

essl_node *essl_node_new_function_call(cmpbep_pool *pool, void *callee, uint32_t argument_count)
{
    essl_node *node = essl_node_new(pool, ESSL_NODE_FUNCTION_CALL, argument_count);
    if (node != nullptr)
        node->datum.call.callee = callee;
    return node;
}

essl_node *essl_node_new_builtin_call(cmpbep_pool *pool, uint32_t op, essl_node *operand1, essl_node *operand2,
                                      essl_node *operand3)
{
    essl_node *const operands[] = {operand1, operand2, operand3};
    // The last operand that is present decides the count. With operand1 and operand3 set and
    // operand2 NULL the count is 3 and slot 1 holds NULL; with operand1 alone it is 1.
    const uint32_t count = operand3 != nullptr ? 3 : operand2 != nullptr ? 2 : operand1 != nullptr ? 1 : 0;
    essl_node *node = essl_pnode_with_children(pool, ESSL_NODE_BUILTIN_CALL, operands, count);
    if (node != nullptr)
        node->op.number = op;
    return node;
}

// The argument slots are already counted, so the caller stores the arguments by index and sets the
// type.
essl_node *essl_node_new_constructor(cmpbep_pool *pool, uint32_t argument_count)
{
    return essl_node_new(pool, ESSL_NODE_CONSTRUCTOR, argument_count);
}

essl_node *essl_node_new_struct_constructor(cmpbep_pool *pool, uint32_t argument_count)
{
    return essl_node_new(pool, ESSL_NODE_STRUCT_CONSTRUCTOR, argument_count);
}

// The type named by the expression goes into the node's own type field, so no datum member is
// used.
essl_node *essl_node_new_type_ref(cmpbep_pool *pool, essl_type *type)
{
    essl_node *node = essl_node_new(pool, ESSL_NODE_TYPE_REF, 0);
    if (node != nullptr)
        node->type = type;
    return node;
}

essl_node *essl_node_new_type_convert(cmpbep_pool *pool, uint32_t op, essl_node *operand, essl_type *operand_type)
{
    essl_node *node = essl_pnode_with_children(pool, ESSL_NODE_TYPE_CONVERT, &operand, 1);
    if (node == nullptr)
        return nullptr;
    node->op.number = op;
    // Kept apart from node->type, which is left for the caller to set to the type after
    // conversion.
    node->datum.operand_type = operand_type;
    return node;
}

// Makes a vector combine (kind 47), not a statement block; essl_node_new_block does that. The
// caller must set both the children and the component map, as essl_node_new_vector_concat does.
essl_node *essl_node_new_compound(cmpbep_pool *pool, uint32_t part_count)
{
    essl_node *node = essl_pnode_with_op(pool, ESSL_NODE_VECTOR_COMBINE, ESSL_OP_VECTOR_COMBINE, part_count);
    if (node != nullptr)
        essl_pnode_clear_map(node);
    return node;
}

essl_node *essl_node_new_jump(cmpbep_pool *pool, uint32_t kind, essl_node *value)
{
    // A return has one child slot even without a value, and that slot is then NULL. The other
    // jumps have no children and drop the value.
    if (kind == ESSL_NODE_RETURN)
        return essl_pnode_with_children(pool, kind, &value, 1);
    return essl_node_new(pool, kind, 0);
}

// A missing else branch leaves NULL in slot 2, and child_count stays 3.
essl_node *essl_node_new_if(cmpbep_pool *pool, essl_node *condition, essl_node *then_branch, essl_node *else_branch)
{
    essl_node *const children[] = {condition, then_branch, else_branch};
    return essl_pnode_with_children(pool, ESSL_NODE_IF, children, 3);
}

essl_node *essl_node_new_while(cmpbep_pool *pool, essl_node *condition, essl_node *body)
{
    essl_node *const children[] = {condition, body};
    return essl_pnode_with_children(pool, ESSL_NODE_WHILE, children, 2);
}

// The body comes first here, while essl_node_new_while puts the condition first. Code that handles
// both kinds must choose the slot by kind.
essl_node *essl_node_new_do_while(cmpbep_pool *pool, essl_node *body, essl_node *condition)
{
    essl_node *const children[] = {body, condition};
    return essl_pnode_with_children(pool, ESSL_NODE_DO_WHILE, children, 2);
}

// Omitted clauses are passed as NULL and keep their slots, so the body is at index 3 even in a
// loop without init, condition and step.
essl_node *essl_node_new_for(cmpbep_pool *pool, essl_node *init, essl_node *condition, essl_node *step, essl_node *body)
{
    essl_node *const children[] = {init, condition, step, body};
    return essl_pnode_with_children(pool, ESSL_NODE_FOR, children, 4);
}

essl_node *essl_node_new_switch(cmpbep_pool *pool, essl_node *selector, essl_node *body)
{
    essl_node *const children[] = {selector, body};
    return essl_pnode_with_children(pool, ESSL_NODE_SWITCH, children, 2);
}

essl_node *essl_node_new_case(cmpbep_pool *pool, essl_node *label)
{
    return essl_pnode_with_children(pool, ESSL_NODE_CASE, &label, 1);
}

// A default label is a kind of its own with no children, so it cannot be mistaken for a case whose
// label is NULL.
essl_node *essl_node_new_default(cmpbep_pool *pool)
{
    return essl_node_new(pool, ESSL_NODE_DEFAULT, 0);
}

// Starts with no children; statements are added with essl_node_append_child. The first one uses
// the inline slot and the second moves the array to a new one of 4 slots.
essl_node *essl_node_new_block(cmpbep_pool *pool)
{
    return essl_node_new(pool, ESSL_NODE_COMPOUND, 0);
}

// The initializer slot exists even when there is none, so readers must test child 0 for NULL
// rather than look at child_count.
essl_node *essl_node_new_variable_decl(cmpbep_pool *pool, essl_symbol *symbol, essl_node *initializer)
{
    essl_node *node = essl_pnode_with_children(pool, ESSL_NODE_VARIABLE_DECL, &initializer, 1);
    if (node != nullptr)
        node->op.symbol = symbol;
    return node;
}

essl_node *essl_node_new_function_decl(cmpbep_pool *pool, essl_symbol *function)
{
    // The single slot is for the body and is already counted. It has to be stored as children[0];
    // an append would land in slot 1.
    essl_node *node = essl_node_new(pool, ESSL_NODE_FUNCTION_DECL, 1);
    if (node != nullptr)
        node->op.symbol = function;
    return node;
}

essl_node *essl_node_new_precision_decl(cmpbep_pool *pool, uint32_t type_kind, uint32_t precision)
{
    essl_node *node = essl_node_new(pool, ESSL_NODE_PRECISION_DECL, 0);
    if (node != nullptr) {
        node->datum.precision_decl.type_kind = type_kind;
        node->datum.precision_decl.precision = precision;
    }
    return node;
}

// Stores the values exactly as passed, without range checks or defaults, so the caller chooses how
// an undeclared value is represented.
essl_node *essl_node_new_input_layout_decl(cmpbep_pool *pool, int64_t local_size_x, int64_t local_size_y,
                                           int64_t local_size_z, uint32_t invocations, uint32_t input_primitive)
{
    essl_node *node = essl_node_new(pool, ESSL_NODE_INPUT_LAYOUT_DECL, 0);
    if (node != nullptr) {
        node->decl_data.local_size_x = local_size_x;
        node->decl_data.local_size_y = local_size_y;
        node->decl_data.local_size_z = local_size_z;
        node->decl_data.invocations = invocations;
        node->decl_data.input_primitive = input_primitive;
    }
    return node;
}

// Shares decl_data with the input and pixel local storage declarations, but fills only its own two
// fields.
essl_node *essl_node_new_output_layout_decl(cmpbep_pool *pool, uint32_t blend_support, uint32_t vertex_count)
{
    essl_node *node = essl_node_new(pool, ESSL_NODE_OUTPUT_LAYOUT_DECL, 0);
    if (node != nullptr) {
        node->decl_data.blend_support = blend_support;
        node->decl_data.vertex_count = vertex_count;
    }
    return node;
}

essl_node *essl_node_new_pls_layout_decl(cmpbep_pool *pool, uint32_t format)
{
    essl_node *node = essl_node_new(pool, ESSL_NODE_PLS_LAYOUT_DECL, 0);
    if (node != nullptr)
        node->decl_data.pls_format = format;
    return node;
}

// Common part of the uniform and buffer defaults, which differ only in node kind and store the
// same pair in datum.layout_decl.
static essl_node *essl_pnode_default_layout(cmpbep_pool *pool, uint32_t kind, uint32_t block_layout, uint32_t row_major)
{
    essl_node *node = essl_node_new(pool, kind, 0);
    if (node != nullptr) {
        node->datum.layout_decl.block_layout = block_layout;
        node->datum.layout_decl.row_major = row_major;
    }
    return node;
}

essl_node *essl_node_new_uniform_layout_decl(cmpbep_pool *pool, uint32_t block_layout, uint32_t row_major)
{
    return essl_pnode_default_layout(pool, ESSL_NODE_UNIFORM_LAYOUT_DECL, block_layout, row_major);
}

essl_node *essl_node_new_buffer_layout_decl(cmpbep_pool *pool, uint32_t block_layout, uint32_t row_major)
{
    return essl_pnode_default_layout(pool, ESSL_NODE_BUFFER_LAYOUT_DECL, block_layout, row_major);
}

essl_node *essl_node_new_translation_unit(cmpbep_pool *pool, essl_scope *global_scope)
{
    essl_node *node = essl_node_new(pool, ESSL_NODE_TRANSLATION_UNIT, 0);
    // The root keeps the global scope in op; top-level declarations become its children
    // afterwards.
    if (node != nullptr)
        node->op.scope = global_scope;
    return node;
}
