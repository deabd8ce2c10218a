#ifndef VEXA_ESSL_NODE_H
#define VEXA_ESSL_NODE_H

// The syntax tree. The parser builds it, the type checker annotates and
// rewrites it in place, and later stages walk it by node kind and operator
// number, which are therefore fixed. Nodes live in the compile's pool and own
// nothing: children, types, symbols and value arrays are other pool objects.

#include <stdint.h>

#include "compiler/essl/types/vexa_essl_qualifiers.h"
#include "compiler/essl/types/vexa_essl_type.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/vexa_ccomp.h"

// Owned by IR generation; the tree only points at symbols and scopes.
struct essl_symbol;
struct essl_scope;

// Node kinds: category x 32 + index.
#define ESSL_NODE_CATEGORY_MASK 0x1e0u
#define ESSL_NODE_CATEGORY_EXPRESSION 0x20u
#define ESSL_NODE_CATEGORY_STATEMENT 0x40u
#define ESSL_NODE_CATEGORY_DECLARATION 0x60u
#define ESSL_NODE_KIND_MASK 0x1ffu

#define ESSL_NODE_UNARY 33u
#define ESSL_NODE_BINARY 34u
#define ESSL_NODE_ASSIGN 35u
#define ESSL_NODE_CONDITIONAL 36u
#define ESSL_NODE_STORAGE_REF 37u
#define ESSL_NODE_VARIABLE_REF 38u
#define ESSL_NODE_CONSTANT 39u
#define ESSL_NODE_FUNCTION_CALL 40u
#define ESSL_NODE_BUILTIN_CALL 41u
#define ESSL_NODE_CONSTRUCTOR 42u
#define ESSL_NODE_STRUCT_CONSTRUCTOR 43u
#define ESSL_NODE_TYPE_REF 44u
// Never made by the front end; IR generation reads it as a constant.
#define ESSL_NODE_CONSTANT_OTHER 45u
#define ESSL_NODE_TYPE_CONVERT 46u
#define ESSL_NODE_VECTOR_COMBINE 47u
#define ESSL_NODE_BUILTIN_CALL_CLASS4 48u
#define ESSL_NODE_CONTINUE 65u
#define ESSL_NODE_BREAK 66u
#define ESSL_NODE_DISCARD 67u
#define ESSL_NODE_RETURN 68u
#define ESSL_NODE_IF 69u
#define ESSL_NODE_WHILE 70u
#define ESSL_NODE_WHILE_ROTATED 71u
#define ESSL_NODE_DO_WHILE 72u
#define ESSL_NODE_FOR 73u
#define ESSL_NODE_FOR_ROTATED 74u
#define ESSL_NODE_SWITCH 75u
#define ESSL_NODE_CASE 76u
#define ESSL_NODE_DEFAULT 77u
#define ESSL_NODE_COMPOUND 78u
#define ESSL_NODE_VARIABLE_DECL 97u
#define ESSL_NODE_FUNCTION_DECL 98u
#define ESSL_NODE_PRECISION_DECL 99u
#define ESSL_NODE_INPUT_LAYOUT_DECL 100u
#define ESSL_NODE_OUTPUT_LAYOUT_DECL 101u
#define ESSL_NODE_PLS_LAYOUT_DECL 102u
#define ESSL_NODE_UNIFORM_LAYOUT_DECL 103u
#define ESSL_NODE_BUFFER_LAYOUT_DECL 104u
#define ESSL_NODE_TRANSLATION_UNIT 128u

// Operator numbers of kinds 33-36, 37, 46 and 47.
#define ESSL_OP_FIELD_SELECT 1u
// The .length() method: the object and the arguments.
#define ESSL_OP_LENGTH_METHOD 2u
#define ESSL_OP_MEMBER_SELECT 3u
#define ESSL_OP_SWIZZLE 4u
#define ESSL_OP_LOGICAL_NOT 5u
#define ESSL_OP_PRE_INCREMENT 6u
#define ESSL_OP_POST_INCREMENT 7u
#define ESSL_OP_PRE_DECREMENT 8u
#define ESSL_OP_POST_DECREMENT 9u
#define ESSL_OP_NEGATE 10u
#define ESSL_OP_UNARY_PLUS 11u
#define ESSL_OP_ADD 12u
#define ESSL_OP_SUBTRACT 13u
#define ESSL_OP_MULTIPLY 14u
#define ESSL_OP_DIVIDE 15u
#define ESSL_OP_REMAINDER 16u
#define ESSL_OP_LESS 17u
#define ESSL_OP_LESS_EQUAL 18u
#define ESSL_OP_EQUAL 19u
#define ESSL_OP_NOT_EQUAL 20u
#define ESSL_OP_GREATER_EQUAL 21u
#define ESSL_OP_GREATER 22u
#define ESSL_OP_INT_EQUAL 23u
#define ESSL_OP_INT_NOT_EQUAL 24u
#define ESSL_OP_SINT_LESS 25u
#define ESSL_OP_SINT_LESS_EQUAL 26u
#define ESSL_OP_SINT_GREATER_EQUAL 27u
#define ESSL_OP_SINT_GREATER 28u
#define ESSL_OP_UINT_LESS 29u
#define ESSL_OP_UINT_LESS_EQUAL 30u
#define ESSL_OP_UINT_GREATER_EQUAL 31u
#define ESSL_OP_UINT_GREATER 32u
#define ESSL_OP_FLOAT_LESS 33u
#define ESSL_OP_FLOAT_LESS_EQUAL 34u
#define ESSL_OP_FLOAT_EQUAL 35u
#define ESSL_OP_FLOAT_NOT_EQUAL 36u
#define ESSL_OP_FLOAT_GREATER_EQUAL 37u
#define ESSL_OP_FLOAT_GREATER 38u
#define ESSL_OP_ALL_NOT_EQUAL_INT 39u
#define ESSL_OP_ALL_NOT_EQUAL_FLOAT 40u
#define ESSL_OP_ALL_EQUAL_FLOAT 41u
#define ESSL_OP_ALL_EQUAL_INT 42u
#define ESSL_OP_ALL_EQUAL_MATRIX 43u
#define ESSL_OP_ALL_NOT_EQUAL_MATRIX 44u
#define ESSL_OP_ALL_EQUAL_STRUCT 45u
#define ESSL_OP_ALL_NOT_EQUAL_STRUCT 46u
#define ESSL_OP_ALL_EQUAL_ARRAY 47u
#define ESSL_OP_ALL_NOT_EQUAL_ARRAY 48u
#define ESSL_OP_INDEX 49u
#define ESSL_OP_COMMA 50u
#define ESSL_OP_LOGICAL_AND 51u
#define ESSL_OP_LOGICAL_OR 52u
#define ESSL_OP_LOGICAL_XOR 53u
#define ESSL_OP_BIT_AND 54u
#define ESSL_OP_BIT_OR 55u
#define ESSL_OP_BIT_XOR 56u
#define ESSL_OP_BIT_NOT 57u
#define ESSL_OP_SHIFT_LEFT 58u
#define ESSL_OP_SHIFT_RIGHT 59u
#define ESSL_OP_VECTOR_INDEX 60u
#define ESSL_OP_ASSIGN 61u
#define ESSL_OP_ADD_ASSIGN 62u
#define ESSL_OP_SUBTRACT_ASSIGN 63u
#define ESSL_OP_MULTIPLY_ASSIGN 64u
#define ESSL_OP_DIVIDE_ASSIGN 65u
#define ESSL_OP_REMAINDER_ASSIGN 66u
#define ESSL_OP_SHIFT_LEFT_ASSIGN 67u
#define ESSL_OP_SHIFT_RIGHT_ASSIGN 68u
#define ESSL_OP_AND_ASSIGN 69u
#define ESSL_OP_OR_ASSIGN 70u
#define ESSL_OP_XOR_ASSIGN 71u
#define ESSL_OP_CONDITIONAL 72u
#define ESSL_OP_PRECISION_CONVERT 74u
#define ESSL_OP_VECTOR_COMBINE 193u
#define ESSL_OP_STORAGE_REF 194u

// Message code of a node that cannot take more children.
#define ESSL_ERROR_CODE_TOO_MANY_CHILDREN 91u

#define ESSL_COMPONENT_MAP_SIZE 16u

union essl_node_operator {
    uint32_t number;
    void *pointer;
    // Kinds 97 and 98.
    essl_symbol *symbol;
    // Kind 128 (the global scope), and the scope a statement closed.
    essl_scope *scope;
};

union essl_node_datum {
    // Operator 1: the field name.
    cmpbep_string field_name;
    // Operator 3: the selected member.
    essl_var_decl *member;
    // Operator 4 and kind 47: source component or child per result
    // component, -1 for none.
    int8_t component_map[ESSL_COMPONENT_MAP_SIZE];
    // Kind 37.
    struct {
        uint32_t size;
        uint32_t alignment;
        essl_symbol *symbol;
    } storage_ref;
    // Kind 38.
    essl_symbol *symbol;
    // Kind 39: one cell per scalar of the node's type; the count lets a
    // copy never read past the array.
    struct {
        uint64_t *values;
        uint64_t count;
    } constant;
    // Kind 40: the function symbol or the overload set found by name.
    struct {
        void *callee;
        void *second;
    } call;
    // Kind 46: the operand's own type.
    essl_type *operand_type;
    // Kind 99.
    struct {
        uint32_t type_kind;
        uint32_t precision;
    } precision_decl;
    // Kinds 103 and 104.
    struct {
        uint32_t block_layout;
        uint32_t row_major;
    } layout_decl;
    uint8_t bytes[16];
};
static_assert(sizeof(essl_node_datum) == 16, "the datum is 16 bytes");

// Kinds 100-102 only.
struct essl_node_decl_data {
    int64_t local_size_x;
    int64_t local_size_y;
    int64_t local_size_z;
    uint32_t pls_format;
    // 15 bits used.
    uint32_t blend_support;
    uint32_t vertex_count;
    uint32_t invocations;
    uint32_t input_primitive;
};

struct essl_node {
    // Kind in bits 0-8; a change of kind in place keeps bits 9-15.
    uint16_t header;
    essl_type *type;
    uint32_t capacity;
    uint32_t child_count;
    // Slots may be NULL (an absent else branch, a prototype's body).
    essl_node **children;
    uint32_t source_offset;
    // The location words came from a token.
    uint8_t location_valid;
    uint32_t location_a;
    uint32_t location_b;
    essl_node_operator op;
    essl_node_datum datum;
    essl_node_decl_data decl_data;
    // max(n, 1) slots follow; children points here until the array grows.
    essl_node *inline_children[1];
};

inline uint32_t essl_node_kind(const essl_node *node)
{
    return node->header & ESSL_NODE_KIND_MASK;
}
// Keeps bits 9-15 of the header.
inline void essl_node_set_kind(essl_node *node, uint32_t kind)
{
    node->header = static_cast<uint16_t>((node->header & ~ESSL_NODE_KIND_MASK) | (kind & ESSL_NODE_KIND_MASK));
}

// ---- constructors: NULL when the pool is exhausted ----

essl_node *essl_node_new(cmpbep_pool *pool, uint32_t kind, uint32_t child_count);
essl_node *essl_node_new_unary(cmpbep_pool *pool, uint32_t op, essl_node *operand);
essl_node *essl_node_new_binary(cmpbep_pool *pool, uint32_t op, essl_node *left, essl_node *right);
essl_node *essl_node_new_index(cmpbep_pool *pool, essl_node *base, essl_node *index, essl_type *result_type);
essl_node *essl_node_new_assign(cmpbep_pool *pool, essl_node *lvalue, uint32_t op, essl_node *rvalue);
essl_node *essl_node_new_conditional(cmpbep_pool *pool, uint32_t op, essl_node *condition, essl_node *true_value,
                                     essl_node *false_value);
essl_node *essl_node_new_variable_ref(cmpbep_pool *pool, essl_symbol *symbol);
essl_node *essl_node_new_constant(cmpbep_pool *pool, uint32_t value_count);
essl_node *essl_node_new_function_call(cmpbep_pool *pool, void *callee, uint32_t argument_count);
essl_node *essl_node_new_builtin_call(cmpbep_pool *pool, uint32_t op, essl_node *operand1, essl_node *operand2,
                                      essl_node *operand3);
essl_node *essl_node_new_constructor(cmpbep_pool *pool, uint32_t argument_count);
essl_node *essl_node_new_struct_constructor(cmpbep_pool *pool, uint32_t argument_count);
essl_node *essl_node_new_type_ref(cmpbep_pool *pool, essl_type *type);
essl_node *essl_node_new_type_convert(cmpbep_pool *pool, uint32_t op, essl_node *operand, essl_type *operand_type);
essl_node *essl_node_new_compound(cmpbep_pool *pool, uint32_t part_count);
// kind 65-68; only a return (68) keeps the value.
essl_node *essl_node_new_jump(cmpbep_pool *pool, uint32_t kind, essl_node *value);
essl_node *essl_node_new_if(cmpbep_pool *pool, essl_node *condition, essl_node *then_branch, essl_node *else_branch);
essl_node *essl_node_new_while(cmpbep_pool *pool, essl_node *condition, essl_node *body);
essl_node *essl_node_new_do_while(cmpbep_pool *pool, essl_node *body, essl_node *condition);
essl_node *essl_node_new_for(cmpbep_pool *pool, essl_node *init, essl_node *condition, essl_node *step,
                             essl_node *body);
essl_node *essl_node_new_switch(cmpbep_pool *pool, essl_node *selector, essl_node *body);
essl_node *essl_node_new_case(cmpbep_pool *pool, essl_node *label);
essl_node *essl_node_new_default(cmpbep_pool *pool);
essl_node *essl_node_new_block(cmpbep_pool *pool);
essl_node *essl_node_new_variable_decl(cmpbep_pool *pool, essl_symbol *symbol, essl_node *initializer);
essl_node *essl_node_new_function_decl(cmpbep_pool *pool, essl_symbol *function);
essl_node *essl_node_new_precision_decl(cmpbep_pool *pool, uint32_t type_kind, uint32_t precision);
essl_node *essl_node_new_input_layout_decl(cmpbep_pool *pool, int64_t local_size_x, int64_t local_size_y,
                                           int64_t local_size_z, uint32_t invocations, uint32_t input_primitive);
essl_node *essl_node_new_output_layout_decl(cmpbep_pool *pool, uint32_t blend_support, uint32_t vertex_count);
essl_node *essl_node_new_pls_layout_decl(cmpbep_pool *pool, uint32_t format);
essl_node *essl_node_new_uniform_layout_decl(cmpbep_pool *pool, uint32_t block_layout, uint32_t row_major);
essl_node *essl_node_new_buffer_layout_decl(cmpbep_pool *pool, uint32_t block_layout, uint32_t row_major);
essl_node *essl_node_new_translation_unit(cmpbep_pool *pool, essl_scope *global_scope);

// ---- tree operations ----

// Both grow a full child array by doubling (at least 4 slots); a node that
// cannot double reports code 91 and stays as it was.
int essl_node_append_child(essl_error_log *log, essl_node *node, essl_node *child, cmpbep_pool *pool);
// The child becomes the first one; the others move up a slot.
int essl_node_add_child_slot(essl_error_log *log, essl_node *node, essl_node *child, cmpbep_pool *pool);
int essl_node_set_child_count(essl_node *node, uint32_t count, cmpbep_pool *pool);
// Shallow: the copy shares the children, but a constant gets its own cells.
essl_node *essl_node_clone(cmpbep_pool *pool, const essl_node *node);
essl_node *essl_node_clone_tree(cmpbep_pool *pool, const essl_node *node);
void essl_node_set_source_offset(essl_node *node, uint32_t offset);
void essl_node_set_position_a(essl_node *node, uint32_t value);
void essl_node_set_position_b(essl_node *node, uint32_t value);
essl_node *essl_node_copy_type_and_position(essl_node *destination, const essl_node *source);
// The variable an l-value expression writes, or NULL.
essl_symbol *essl_node_get_lvalue_symbol(const essl_node *node);
int essl_node_is_constant_initializer(const essl_node *node);
int essl_node_is_kind_48(const essl_node *node);
// first followed by second as one vector; either may be NULL.
essl_node *essl_node_new_vector_concat(cmpbep_pool *pool, essl_type_store *store, essl_node *first, essl_node *second,
                                       const essl_node *position_source);

#endif
