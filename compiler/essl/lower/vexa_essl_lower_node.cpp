// The rewriting rules of the lowering, one node at a time. Each rule builds
// its replacement from the node's already lowered children (shared, not
// copied) and sends the nodes it makes through the rules again, so that for
// example the column products of a matrix product get their scalars widened.

#include <string.h>

#include "compiler/essl/lower/vexa_essl_lower.h"
#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/essl/types/vexa_essl_symbol.h"

namespace {

// Built-in operator numbers the rules read or make.
enum : uint32_t {
    ESSL_PLOWER_ABS_FLOAT = 92,
    ESSL_PLOWER_MOD = 97,
    ESSL_PLOWER_MIN = 98,
    ESSL_PLOWER_MAX = 99,
    ESSL_PLOWER_CLAMP = 100,
    ESSL_PLOWER_STEP = 102,
    ESSL_PLOWER_SMOOTHSTEP = 103,
    ESSL_PLOWER_DOT = 107,
    ESSL_PLOWER_MATRIX_COMP_MULT = 113,
    ESSL_PLOWER_ANY = 121,
    ESSL_PLOWER_ALL = 122,
    ESSL_PLOWER_MODF = 159,
    ESSL_PLOWER_OUTER_PRODUCT = 176,
    ESSL_PLOWER_TRANSPOSE = 177,
    ESSL_PLOWER_DETERMINANT = 178,
    ESSL_PLOWER_INVERSE = 179,
    ESSL_PLOWER_TRUNC = 180,
    ESSL_PLOWER_DFDX = 181,
    ESSL_PLOWER_DFDY = 182,
    ESSL_PLOWER_FWIDTH = 183,
};

// The hyphen cannot occur in an ESSL identifier, so no name from shader source can equal this one.
// Every array comparison makes its own symbol with this name; the references are tied to the
// symbol, not to the text.
const char essl_plower_counter_name[] = "Loop-comparer";

// A node without a type counts as no matrix, so callers can ask before they have checked the type.
bool essl_plower_is_matrix(const essl_node *node)
{
    return node->type != nullptr && node->type->kind == ESSL_TYPE_MATRIX;
}

bool essl_plower_is_basic(const essl_type *type)
{
    return type != nullptr &&
           (type->kind == ESSL_TYPE_FLOAT || type->kind == ESSL_TYPE_INT || type->kind == ESSL_TYPE_BOOL);
}

bool essl_plower_is_scalar(const essl_node *node)
{
    return essl_plower_is_basic(node->type) && node->type->vector_size == 1;
}

bool essl_plower_is_vector(const essl_type *type)
{
    return essl_plower_is_basic(type) && type->vector_size > 1;
}

// Takes a null node or type and returns null, so an allocation can be passed straight in and its
// failure travels outward. The type is set after the copy because the copy brings the position
// node's type along.
essl_node *essl_plower_typed(essl_node *node, essl_type *type, const essl_node *position)
{
    if (node == nullptr || type == nullptr)
        return nullptr;
    essl_node_copy_type_and_position(node, position);
    node->type = type;
    return node;
}

essl_type *essl_plower_bool(essl_lower_context *context, uint32_t size)
{
    return essl_type_get_basic_high(context->types, ESSL_TYPE_BOOL, size);
}

// The new node goes through the rules before it is returned, so the result need not be a binary
// node: a matrix operand may give a constructor, a whole-value comparison a call or a chain of &&.
// Null operands are passed on as failure, which lets callers nest these builders without a test at
// every step.
essl_node *essl_plower_binary(essl_lower_context *context, uint32_t op, essl_node *left, essl_node *right,
                              essl_type *type, const essl_node *position)
{
    if (left == nullptr || right == nullptr)
        return nullptr;
    return essl_lower_node(context,
                           essl_plower_typed(essl_node_new_binary(context->pool, op, left, right), type, position));
}

// Unlike essl_plower_binary, this does not run the rules, so the arguments must already have their
// final shapes. A null b stands for a one-argument call and is not taken as a failure, whereas a
// null a is.
essl_node *essl_plower_call(essl_lower_context *context, uint32_t op, essl_node *a, essl_node *b, essl_type *type,
                            const essl_node *position)
{
    if (a == nullptr)
        return nullptr;
    return essl_plower_typed(essl_node_new_builtin_call(context->pool, op, a, b, nullptr), type, position);
}

// Element, column or lane i of a value.
essl_node *essl_plower_index(essl_lower_context *context, essl_node *base, uint32_t i, const essl_node *position)
{
    essl_node *index = essl_lower_int_constant(context, i);
    if (base == nullptr || index == nullptr || base->type == nullptr)
        return nullptr;
    essl_node *node = essl_node_new_index(context->pool, base, index, nullptr);
    // The element type follows the base: a column vector for a matrix, a scalar for a vector, the
    // element for an array. The base node is shared, so indexing the same matrix three times gives
    // three index nodes over one operand.
    return essl_plower_typed(node, essl_type_get_element_type(base->type), position);
}

// A swizzle taking lane `lane` of operand `count` times.
essl_node *essl_plower_repeat_lane(essl_lower_context *context, essl_node *operand, uint32_t lane, uint32_t count,
                                   const essl_node *position)
{
    // The bound on count protects component_map, which receives one entry per resulting lane.
    if (operand == nullptr || operand->type == nullptr || count == 0 || count > ESSL_COMPONENT_MAP_SIZE)
        return nullptr;
    essl_node *node = essl_node_new_unary(context->pool, ESSL_OP_SWIZZLE, operand);
    if (node == nullptr)
        return nullptr;
    // Lane 1 taken three times gives the swizzle .yyy. With a count of 1 the result is the single
    // lane as a scalar, which is how the rules pick out one component.
    for (uint32_t i = 0; i < count; i++)
        node->datum.component_map[i] = static_cast<int8_t>(lane);
    return essl_plower_typed(node, essl_type_change_vector_size(context->types, operand->type, count), position);
}

essl_node *essl_plower_constructor(essl_lower_context *context, uint32_t count, essl_type *type,
                                   const essl_node *position)
{
    return essl_plower_typed(essl_node_new_constructor(context->pool, count), type, position);
}

// The operand converted to type, through the rules again (a matrix or an
// array converts piece by piece).
essl_node *essl_plower_convert(essl_lower_context *context, essl_node *operand, essl_type *type,
                               const essl_node *position)
{
    if (operand == nullptr || type == nullptr)
        return nullptr;
    essl_node *node = essl_node_new_type_convert(context->pool, ESSL_OP_PRECISION_CONVERT, operand, operand->type);
    // The node is created with the operand's type and then given the target type. When the target
    // is a matrix or an array, the rules lead to essl_plower_convert_pieces, which calls back here
    // for each piece until the pieces are basic.
    return essl_lower_node(context, essl_plower_typed(node, type, position));
}

// The vector operand widened to size lanes when it has fewer (a mixed-size
// comparison compares at the larger size).
essl_node *essl_plower_widen_to(essl_lower_context *context, essl_node *operand, uint32_t size,
                                const essl_node *position)
{
    if (operand == nullptr || operand->type == nullptr)
        return nullptr;
    // Matrices, arrays and structs pass through unchanged, as do operands already wide enough, so
    // this can be called on both sides of a comparison without checking which one is narrower.
    if (!essl_plower_is_basic(operand->type) || operand->type->vector_size >= size)
        return operand;
    return essl_plower_convert(context, operand, essl_type_change_vector_size(context->types, operand->type, size),
                               position);
}

// left and right compared with the whole-value comparison of their type.
essl_node *essl_plower_compare(essl_lower_context *context, essl_node *left, essl_node *right, bool equal,
                               const essl_node *position)
{
    if (left == nullptr || right == nullptr || left->type == nullptr || right->type == nullptr)
        return nullptr;
    // The larger of the two sizes is used for both sides: comparing a 2-lane with a 3-lane operand
    // converts the first to 3 lanes and leaves the second alone.
    const uint32_t size =
        left->type->vector_size > right->type->vector_size ? left->type->vector_size : right->type->vector_size;
    left = essl_plower_widen_to(context, left, size, position);
    right = essl_plower_widen_to(context, right, size, position);
    if (left == nullptr || right == nullptr)
        return nullptr;
    // The operator is picked from the left type and sent through the rules by essl_plower_binary.
    // A struct member that is itself a struct, matrix or array is therefore expanded in turn, with
    // recursion as deep as the type nests.
    const uint32_t op = equal ? essl_type_equal_operator(left->type) : essl_type_not_equal_operator(left->type);
    return essl_plower_binary(context, op, left, right, essl_plower_bool(context, 1), position);
}

// Folds comparison results from the left with && or ||.
essl_node *essl_plower_combine(essl_lower_context *context, essl_node *sum, essl_node *term, bool equal,
                               const essl_node *position)
{
    // A null sum means that this is the first term. If that term is null as well, null comes back,
    // and the callers test the result after each step, so a failed term is never mistaken for an
    // empty fold.
    if (sum == nullptr)
        return term;
    return essl_plower_binary(context, equal ? ESSL_OP_LOGICAL_AND : ESSL_OP_LOGICAL_OR, sum, term,
                              essl_plower_bool(context, 1), position);
}

// Rule: ++, --, - and + of a matrix, column by column.
essl_node *essl_plower_matrix_unary(essl_lower_context *context, essl_node *node)
{
    // The caller has checked that the operand is a matrix. For a 2-column matrix, -m becomes a
    // constructor of -m[0] and -m[1]. With ++ and --, each column's operator updates its own
    // column of the shared operand.
    essl_node *operand = node->children[0];
    const uint32_t columns = operand->type->size.count;
    essl_node *result = essl_plower_constructor(context, columns, node->type, node);
    if (result == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < columns; i++) {
        essl_node *column = essl_plower_index(context, operand, i, node);
        if (column == nullptr)
            return nullptr;
        essl_node *op = essl_node_new_unary(context->pool, node->op.number, column);
        // The operand is now a vector, so the matrix rule does not apply a second time.
        result->children[i] = essl_lower_node(context, essl_plower_typed(op, column->type, node));
        if (result->children[i] == nullptr)
            return nullptr;
    }
    return result;
}

// The sum, folded from the left, of column k of matrix times lane k of
// vector, for k below count.
essl_node *essl_plower_column_sum(essl_lower_context *context, essl_node *matrix, essl_node *vector, uint32_t count,
                                  essl_type *column_type, const essl_node *position)
{
    // For three columns the result is (m[0] * v.x + m[1] * v.y) + m[2] * v.z. The count must be at
    // least 1, since callers read a null sum as a failure.
    essl_node *sum = nullptr;
    for (uint32_t k = 0; k < count; k++) {
        // This is a vector times a scalar. The multiplication passes through the rules, where
        // essl_plower_widen repeats the scalar lane to the column's size.
        essl_node *term =
            essl_plower_binary(context, ESSL_OP_MULTIPLY, essl_plower_index(context, matrix, k, position),
                               essl_plower_repeat_lane(context, vector, k, 1, position), column_type, position);
        sum = sum == nullptr ? term : essl_plower_binary(context, ESSL_OP_ADD, sum, term, column_type, position);
        if (sum == nullptr)
            return nullptr;
    }
    return sum;
}

// Rule: the products of a matrix with a vector or a matrix, as column sums.
essl_node *essl_plower_matrix_product(essl_lower_context *context, essl_node *node)
{
    essl_node *left = node->children[0];
    essl_node *right = node->children[1];
    const bool left_matrix = essl_plower_is_matrix(left);
    const bool right_matrix = essl_plower_is_matrix(right);
    // Matrix times vector: the number of columns on the left equals the number of lanes on the
    // right, so one count serves both. The result has the type of a column.
    if (left_matrix && essl_plower_is_vector(right->type))
        return essl_plower_column_sum(context, left, right, left->type->size.count, left->type->element, node);
    // Vector times matrix: component j of the result is the dot product of column j with the
    // vector, and the constructor gathers these scalars into the result vector.
    if (right_matrix && essl_plower_is_vector(left->type)) {
        const uint32_t columns = right->type->size.count;
        essl_node *result = essl_plower_constructor(context, columns, node->type, node);
        // The dot product yields a scalar, so its type is the vector's type cut to one lane.
        essl_type *scalar = essl_type_change_vector_size(context->types, left->type, 1);
        if (result == nullptr)
            return nullptr;
        for (uint32_t j = 0; j < columns; j++) {
            result->children[j] = essl_plower_call(context, ESSL_PLOWER_DOT, essl_plower_index(context, right, j, node),
                                                   left, scalar, node);
            if (result->children[j] == nullptr)
                return nullptr;
        }
        return result;
    }
    // Column j of the product is the left matrix times column j of the right one. With 2 columns
    // of 3 rows on the left and 4 columns of 2 rows on the right, the result has 4 columns of 3
    // rows, each a sum of 2 terms.
    if (left_matrix && right_matrix) {
        const uint32_t columns = right->type->size.count;
        essl_node *result = essl_plower_constructor(context, columns, node->type, node);
        if (result == nullptr)
            return nullptr;
        for (uint32_t j = 0; j < columns; j++) {
            // The row count of the right matrix equals the column count of the left, hence the
            // number of terms. One index node for right[j] is shared by all the lanes taken from
            // it.
            result->children[j] = essl_plower_column_sum(context, left, essl_plower_index(context, right, j, node),
                                                         right->type->element->vector_size, node->type->element, node);
            if (result->children[j] == nullptr)
                return nullptr;
        }
        return result;
    }
    return node;
}

// Rule: component-wise equality of vectors, folded by all or any.
essl_node *essl_plower_vector_compare(essl_lower_context *context, essl_node *node)
{
    const uint32_t op = node->op.number;
    const bool equal = op == ESSL_OP_ALL_EQUAL_INT || op == ESSL_OP_ALL_EQUAL_FLOAT;
    // This starting value covers integer equality; the three other operators replace it below.
    uint32_t scalar_op = ESSL_OP_INT_EQUAL;
    if (op == ESSL_OP_ALL_NOT_EQUAL_INT)
        scalar_op = ESSL_OP_INT_NOT_EQUAL;
    else if (op == ESSL_OP_ALL_NOT_EQUAL_FLOAT)
        scalar_op = ESSL_OP_FLOAT_NOT_EQUAL;
    else if (op == ESSL_OP_ALL_EQUAL_FLOAT)
        scalar_op = ESSL_OP_FLOAT_EQUAL;
    const essl_type *operand_type = node->children[0]->type;
    const uint32_t size = operand_type != nullptr ? operand_type->vector_size : 1;
    // Compares lane by lane into a bool vector of the operand's size. Both operands must have the
    // same size, which essl_plower_compare arranges by widening.
    essl_node *lanes = essl_plower_binary(context, scalar_op, node->children[0], node->children[1],
                                          essl_plower_bool(context, size), node);
    // With a single lane the comparison already is the bool wanted, so no all or any is put around
    // it.
    if (lanes == nullptr || size <= 1)
        return lanes;
    // Equality needs every lane to be equal, inequality just one lane to differ. For (1, 2, 3) !=
    // (1, 5, 3) the lanes are (false, true, false) and any gives true.
    return essl_plower_call(context, equal ? ESSL_PLOWER_ALL : ESSL_PLOWER_ANY, lanes, nullptr,
                            essl_plower_bool(context, 1), node);
}

essl_node *essl_plower_matrix_compare(essl_lower_context *context, essl_node *node, bool equal)
{
    essl_node *left = node->children[0];
    essl_node *right = node->children[1];
    essl_node *sum = nullptr;
    // The left column count drives both sides, so the operands must have matching shapes. For two
    // columns, a == b becomes a[0] == b[0] && a[1] == b[1], and a != b becomes a[0] != b[0] ||
    // a[1] != b[1], with every column comparison reduced to one bool first.
    for (uint32_t i = 0; i < left->type->size.count; i++) {
        essl_node *term = essl_plower_compare(context, essl_plower_index(context, left, i, node),
                                              essl_plower_index(context, right, i, node), equal, node);
        sum = essl_plower_combine(context, sum, term, equal, node);
        if (sum == nullptr)
            return nullptr;
    }
    return sum;
}

essl_node *essl_plower_member(essl_lower_context *context, essl_node *base, essl_var_decl *member,
                              const essl_node *position)
{
    essl_node *node = essl_node_new_unary(context->pool, ESSL_OP_MEMBER_SELECT, base);
    // The member is stored before the type is set; a failed allocation skips this line and comes
    // out of essl_plower_typed as null.
    if (node != nullptr)
        node->datum.member = member;
    return essl_plower_typed(node, member->type, position);
}

essl_node *essl_plower_struct_compare(essl_lower_context *context, essl_node *node, bool equal)
{
    essl_node *sum = nullptr;
    // The member list of the left type selects from both operands, so both must have the same
    // struct type. Members are tested in declaration order, and the operator for each is chosen
    // from the member's own type.
    for (essl_var_decl *member = node->children[0]->type->members; member != nullptr; member = member->next) {
        essl_node *term =
            essl_plower_compare(context, essl_plower_member(context, node->children[0], member, node),
                                essl_plower_member(context, node->children[1], member, node), equal, node);
        sum = essl_plower_combine(context, sum, term, equal, node);
        if (sum == nullptr)
            return nullptr;
    }
    // A struct without members: the values are equal.
    if (sum == nullptr) {
        sum = essl_plower_typed(essl_node_new_constant(context->pool, 1), essl_plower_bool(context, 1), node);
        // An empty struct compares as true for == and as false for !=, so the constant is the
        // equal flag itself.
        if (sum != nullptr)
            sum->datum.constant.values[0] = essl_scalar_from_bool(equal);
    }
    return sum;
}

// Rule: arrays compare in a counting loop whose bound test comes first, so
// no element past the end is read; the counter's final value tells.
essl_node *essl_plower_array_compare(essl_lower_context *context, essl_node *node, bool equal)
{
    essl_node *left = node->children[0];
    essl_node *right = node->children[1];
    // For length 3 the comparison becomes (for (i = 0; i < 3 && a[i] == b[i]; ++i) {}, i) == 3. If
    // the elements first differ at index 1, the loop stops with i at 1, so == gives false and !=
    // gives true.
    const uint32_t length = left->type->size.count;
    essl_type *int_type = essl_type_get_basic(context->types, ESSL_TYPE_INT, 1, context->default_int_precision);
    essl_symbol *counter =
        essl_symbol_new_variable(context->pool, essl_plower_counter_name, sizeof(essl_plower_counter_name) - 1,
                                 int_type, ESSL_SYMBOL_VARIABLE, ESSL_SCOPE_CLASS_LOCAL);
    if (int_type == nullptr || counter == nullptr)
        return nullptr;
    // One reference node for each use inside the loop: the initial assignment, the bound test, the
    // two element indices and the increment. The read after the loop gets a sixth one of its own.
    essl_node *refs[5];
    for (essl_node *&ref : refs) {
        ref = essl_plower_typed(essl_node_new_variable_ref(context->pool, counter), int_type, node);
        if (ref == nullptr)
            return nullptr;
    }
    essl_type *boolean = essl_plower_bool(context, 1);
    essl_node *zero = essl_lower_int_constant(context, 0);
    if (zero == nullptr)
        return nullptr;
    essl_node *init =
        essl_plower_typed(essl_node_new_assign(context->pool, refs[0], ESSL_OP_ASSIGN, zero), int_type, node);
    essl_node *bound = essl_plower_binary(context, ESSL_OP_SINT_LESS, refs[1], essl_lower_int_constant(context, length),
                                          boolean, node);
    essl_node *left_element = essl_plower_typed(essl_node_new_index(context->pool, left, refs[2], nullptr),
                                                essl_type_get_element_type(left->type), node);
    essl_node *right_element = essl_plower_typed(essl_node_new_index(context->pool, right, refs[3], nullptr),
                                                 essl_type_get_element_type(right->type), node);
    // Equality is asked for here even when the node is a !=, because the loop runs on while
    // elements match. The equal flag matters just for the final test of the counter.
    essl_node *same = essl_plower_compare(context, left_element, right_element, true, node);
    // The order of the operands matters: && skips its right side when the left is false, so the
    // elements are not read once the counter reaches the length.
    essl_node *condition = essl_plower_binary(context, ESSL_OP_LOGICAL_AND, bound, same, boolean, node);
    essl_node *step =
        essl_plower_typed(essl_node_new_unary(context->pool, ESSL_OP_PRE_INCREMENT, refs[4]), int_type, node);
    if (init == nullptr || condition == nullptr || step == nullptr)
        return nullptr;
    essl_node *body = essl_node_new_block(context->pool);
    essl_node *loop = essl_node_new_for(context->pool, init, condition, step, body);
    essl_node *final_ref = essl_plower_typed(essl_node_new_variable_ref(context->pool, counter), int_type, node);
    if (body == nullptr || loop == nullptr || final_ref == nullptr)
        return nullptr;
    essl_node_copy_type_and_position(loop, node);
    // The copy also brought the comparison's type, but a loop is a statement and has none. The
    // null type has a second effect: essl_plower_binary_node returns the comma built next
    // unchanged, because its left operand is untyped.
    loop->type = nullptr;
    essl_node *sequence = essl_plower_binary(context, ESSL_OP_COMMA, loop, final_ref, int_type, node);
    // The counter equals the length exactly when no pair of elements differed.
    return essl_plower_binary(context, equal ? ESSL_OP_INT_EQUAL : ESSL_OP_INT_NOT_EQUAL, sequence,
                              essl_lower_int_constant(context, length), boolean, node);
}

// a % b as a - b * (a / b).
essl_node *essl_plower_remainder(essl_lower_context *context, essl_node *node)
{
    essl_node *a = node->children[0];
    essl_node *b = node->children[1];
    // With 7 % 3 the quotient is 2, the product 6 and the result 1, which relies on integer
    // division dropping the fraction. Each step goes through the rules, so in a vector % scalar
    // the scalar is widened for the division and again for the product.
    essl_node *quotient = essl_plower_binary(context, ESSL_OP_DIVIDE, a, b, node->type, node);
    essl_node *product = essl_plower_binary(context, ESSL_OP_MULTIPLY, b, quotient, node->type, node);
    return essl_plower_binary(context, ESSL_OP_SUBTRACT, a, product, node->type, node);
}

// Rule: a scalar operand of an operation with a vector result repeats its
// lane, for the operators and the argument positions that take it.
essl_node *essl_plower_widen(essl_lower_context *context, essl_node *node)
{
    // A scalar result has nothing to widen, and matrix results are handled by the matrix rules, so
    // both leave here unchanged.
    if (!essl_plower_is_vector(node->type))
        return node;
    const uint32_t kind = essl_node_kind(node);
    const uint32_t op = node->op.number;
    uint32_t first = 0;
    // The range from first to last is empty by default, so an operator not named below keeps its
    // operands as they are.
    uint32_t last = 0;
    if (kind == ESSL_NODE_BINARY) {
        // Both range tests depend on the order of the operator numbers. An operator added between
        // those ends would have its scalar operands widened too.
        if ((op >= ESSL_OP_ADD && op <= ESSL_OP_DIVIDE) || (op >= ESSL_OP_COMMA && op <= ESSL_OP_BIT_XOR) ||
            op == ESSL_OP_SHIFT_LEFT || op == ESSL_OP_SHIFT_RIGHT)
            last = 2;
    } else if (kind == ESSL_NODE_BUILTIN_CALL) {
        if (op == ESSL_PLOWER_MOD || op == ESSL_PLOWER_MIN || op == ESSL_PLOWER_MAX || op == ESSL_PLOWER_STEP)
            last = 2;
        else if (op == ESSL_PLOWER_CLAMP || op == ESSL_PLOWER_SMOOTHSTEP)
            last = 3;
    }
    for (uint32_t i = first; i < last && i < node->child_count; i++) {
        essl_node *operand = node->children[i];
        if (operand == nullptr || !essl_plower_is_scalar(operand))
            continue;
        // The operand is replaced in place and the same node is returned. In clamp(v, lo, hi) with
        // a 3-lane v and scalar limits, the limits become lo.xxx and hi.xxx. Running the rule
        // again changes nothing, as the operands are vectors by then.
        node->children[i] = essl_plower_repeat_lane(context, operand, 0, node->type->vector_size, operand);
        if (node->children[i] == nullptr)
            return nullptr;
    }
    return node;
}

// Indexed by the assignment operator's number minus ESSL_OP_ADD_ASSIGN, so the entries must stay
// in the order in which the compound assignment operators are numbered.
const uint32_t essl_plower_compound_ops[] = {
    ESSL_OP_ADD,        ESSL_OP_SUBTRACT,    ESSL_OP_MULTIPLY, ESSL_OP_DIVIDE, ESSL_OP_REMAINDER,
    ESSL_OP_SHIFT_LEFT, ESSL_OP_SHIFT_RIGHT, ESSL_OP_BIT_AND,  ESSL_OP_BIT_OR, ESSL_OP_BIT_XOR,
};

// The value of an assignment target read back: the outer nodes down to the
// first variable, member access, non-swizzle unary or array or matrix
// element are copied, that one and what is below it shared.
essl_node *essl_plower_target_copy(essl_lower_context *context, essl_node *target)
{
    essl_node *top = nullptr;
    essl_node *parent = nullptr;
    // Follows the first child from the outermost node inwards. For m[1].xy the swizzle is cloned,
    // while m[1] is an element of a matrix and is shared, which ends the walk.
    for (essl_node *cur = target; cur != nullptr; cur = cur->child_count != 0 ? cur->children[0] : nullptr) {
        const uint32_t kind = essl_node_kind(cur);
        bool shared = kind == ESSL_NODE_VARIABLE_REF || kind == ESSL_NODE_STORAGE_REF ||
                      (kind == ESSL_NODE_UNARY && cur->op.number != ESSL_OP_SWIZZLE);
        // Indexing an array or a matrix ends the copy; indexing a vector does not match here and
        // is cloned below.
        if (kind == ESSL_NODE_BINARY && cur->op.number == ESSL_OP_INDEX && cur->children[0] != nullptr &&
            cur->children[0]->type != nullptr &&
            (cur->children[0]->type->kind == ESSL_TYPE_ARRAY || cur->children[0]->type->kind == ESSL_TYPE_MATRIX))
            shared = true;
        essl_node *link = cur;
        if (!shared) {
            link = essl_node_clone(context->pool, cur);
            if (link == nullptr)
                return nullptr;
            // A single lane of a vector that is read uses another operator than one that is
            // written. Changing the clone leaves the real target with its own index operator, as
            // the assignment still needs it.
            if (kind == ESSL_NODE_BINARY && link->op.number == ESSL_OP_INDEX)
                link->op.number = ESSL_OP_VECTOR_INDEX;
        }
        // Hangs the link under the clone made in the previous turn, or makes it the top of the
        // copy on the first turn. If the target itself is a plain variable, the variable's node is
        // returned without any clone.
        if (parent != nullptr)
            parent->children[0] = link;
        else
            top = link;
        if (shared)
            break;
        parent = link;
    }
    return top;
}

essl_node *essl_plower_compound_assign(essl_lower_context *context, essl_node *node)
{
    essl_node *target = node->children[0];
    // The type of the assignment is preferred, and the target's type stands in when the node has
    // none.
    essl_type *type = node->type != nullptr ? node->type : target->type;
    // The operation runs through the rules, so m *= s with a matrix m becomes an assignment of a
    // constructor of column products, and a %= b gets the expansion of the remainder. The original
    // target stays on the left, and the copy is read on the right.
    essl_node *value = essl_plower_binary(context, essl_plower_compound_ops[node->op.number - ESSL_OP_ADD_ASSIGN],
                                          essl_plower_target_copy(context, target), node->children[1], type, node);
    if (value == nullptr)
        return nullptr;
    essl_node *assign = essl_node_new_assign(context->pool, target, ESSL_OP_ASSIGN, value);
    return essl_lower_node(context, essl_plower_typed(assign, type, node));
}

essl_node *essl_plower_constant_of(essl_lower_context *context, essl_type *type, const uint64_t *cells,
                                   const essl_node *position)
{
    const uint64_t count = essl_type_get_scalar_count(type);
    // A constant node counts its cells in 32 bits. A larger type fails here, before the count is
    // narrowed for the allocation.
    if (count > UINT32_MAX)
        return nullptr;
    essl_node *constant =
        essl_plower_typed(essl_node_new_constant(context->pool, static_cast<uint32_t>(count)), type, position);
    if (constant == nullptr)
        return nullptr;
    // Copies exactly count cells, so the caller must guarantee that many behind the pointer;
    // essl_plower_split_constant does so with its size check.
    memcpy(constant->datum.constant.values, cells, sizeof(uint64_t) * count);
    // A piece that is itself a matrix or an array is split again, so an array of matrices ends as
    // nested constructors with one vector constant per column.
    if (type->kind == ESSL_TYPE_MATRIX)
        return essl_lower_matrix_constant(context, constant);
    if (type->kind == ESSL_TYPE_ARRAY)
        return essl_lower_array_constant(context, constant);
    return constant;
}

// A constant split into one constant per column or element.
essl_node *essl_plower_split_constant(essl_lower_context *context, const essl_node *constant)
{
    essl_type *element = essl_type_get_element_type(constant->type);
    const uint32_t count = constant->type->size.count;
    const uint64_t cells = element == nullptr ? 0 : essl_type_get_scalar_count(element);
    // All elements together must fit in the cells the constant really holds; otherwise the copies
    // below would read past its values.
    if (element == nullptr || cells * count > constant->datum.constant.count)
        return nullptr;
    essl_node *result = essl_plower_constructor(context, count, constant->type, constant);
    if (result == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < count; i++) {
        // Cells are stored element after element. A matrix of 2 columns and 3 rows has 6 cells:
        // column 0 takes cells 0 to 2 and column 1 takes cells 3 to 5.
        result->children[i] =
            essl_plower_constant_of(context, element, constant->datum.constant.values + cells * i, constant);
        if (result->children[i] == nullptr)
            return nullptr;
    }
    return result;
}

// Rule: a conversion of a matrix or an array converts each piece.
essl_node *essl_plower_convert_pieces(essl_lower_context *context, essl_node *node)
{
    essl_node *operand = node->children[0];
    essl_type *element = essl_type_get_element_type(node->type);
    if (operand == nullptr || element == nullptr)
        return node;
    // A constructor's arguments are converted directly, without indexing its result. Their number
    // may differ from the number of columns or elements: a 2-column matrix may be built from 4
    // scalars, and then 4 pieces are converted.
    const bool from_constructor = essl_node_kind(operand) == ESSL_NODE_CONSTRUCTOR;
    const uint32_t count = from_constructor ? operand->child_count : node->type->size.count;
    essl_node *result = essl_plower_constructor(context, count, node->type, node);
    if (result == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < count; i++) {
        essl_node *piece = from_constructor ? operand->children[i] : essl_plower_index(context, operand, i, node);
        if (piece == nullptr || piece->type == nullptr)
            return nullptr;
        // A constructor's argument keeps its shape and takes the target's
        // scalar type.
        essl_type *to = element;
        // Converting a scalar argument to the element type would turn it into a whole column and
        // change what the constructor builds. It therefore keeps its lane count and takes kind,
        // precision and signedness from the innermost type of the target.
        if (from_constructor && essl_plower_is_basic(piece->type)) {
            const essl_type *inner = essl_type_get_innermost(node->type);
            to = essl_type_store_get(context->types, inner->kind, piece->type->vector_size, inner->precision,
                                     inner->is_unsigned);
        }
        result->children[i] = essl_plower_convert(context, piece, to, node);
        if (result->children[i] == nullptr)
            return nullptr;
    }
    return result;
}

essl_node *essl_plower_builtin(essl_lower_context *context, essl_node *node)
{
    const uint32_t op = node->op.number;
    essl_node *x = node->child_count > 0 ? node->children[0] : nullptr;
    essl_node *y = node->child_count > 1 ? node->children[1] : nullptr;
    // Here unary means that the first argument exists and has a type, and pair that the second
    // does as well. Neither says how many arguments the call has.
    const bool unary = x != nullptr && x->type != nullptr;
    const bool pair = unary && y != nullptr && y->type != nullptr;
    if (node->type == nullptr || !unary)
        return essl_plower_widen(context, node);
    switch (op) {
    case ESSL_PLOWER_MATRIX_COMP_MULT:
        return essl_lower_matrix_binary(context, node, ESSL_OP_MULTIPLY);
    case ESSL_PLOWER_MODF: {
        if (!pair)
            return node;
        // modf(x, i) becomes (i = trunc(x), x - trunc(x)). For x = 2.75, i receives 2.0 and the
        // value is 0.75; for x = -2.75 they are -2.0 and -0.75. The same trunc node serves both
        // places.
        essl_node *truncated = essl_plower_call(context, ESSL_PLOWER_TRUNC, x, nullptr, x->type, node);
        essl_node *store = essl_node_new_assign(context->pool, y, ESSL_OP_ASSIGN, truncated);
        essl_node *fraction = essl_plower_binary(context, ESSL_OP_SUBTRACT, x, truncated, x->type, node);
        if (truncated == nullptr || fraction == nullptr)
            return nullptr;
        // A failed store needs no test of its own: essl_plower_typed passes the null on, and
        // essl_plower_binary refuses a null operand.
        return essl_plower_binary(context, ESSL_OP_COMMA, essl_plower_typed(store, y->type, node), fraction, x->type,
                                  node);
    }
    case ESSL_PLOWER_FWIDTH: {
        // fwidth(x) becomes abs(dFdx(x)) + abs(dFdy(x)). A null from any of the calls passes
        // through the outer ones and comes out of the final addition.
        essl_node *dx = essl_plower_call(context, ESSL_PLOWER_DFDX, x, nullptr, x->type, node);
        essl_node *dy = essl_plower_call(context, ESSL_PLOWER_DFDY, x, nullptr, x->type, node);
        return essl_plower_binary(
            context, ESSL_OP_ADD, essl_plower_call(context, ESSL_PLOWER_ABS_FLOAT, dx, nullptr, x->type, node),
            essl_plower_call(context, ESSL_PLOWER_ABS_FLOAT, dy, nullptr, x->type, node), x->type, node);
    }
    case ESSL_PLOWER_OUTER_PRODUCT: {
        if (!pair)
            return node;
        const uint32_t columns = node->type->size.count;
        essl_node *result = essl_plower_constructor(context, columns, node->type, node);
        if (result == nullptr)
            return nullptr;
        // Column j is x times lane j of y. A 3-lane x and a 2-lane y give 2 columns, x * y.xxx and
        // x * y.yyy. The lane is repeated to the size of x here, so the multiplication gets
        // operands of equal size.
        for (uint32_t j = 0; j < columns; j++) {
            result->children[j] =
                essl_plower_binary(context, ESSL_OP_MULTIPLY, x,
                                   essl_plower_repeat_lane(context, y, j, x->type->vector_size, node), x->type, node);
            if (result->children[j] == nullptr)
                return nullptr;
        }
        return result;
    }
    case ESSL_PLOWER_TRANSPOSE: {
        const uint32_t columns = node->type->size.count;
        const uint32_t source_columns = x->type->size.count;
        essl_node *result = essl_plower_constructor(context, columns, node->type, node);
        if (result == nullptr)
            return nullptr;
        // Result column r collects lane r of every source column. For a source of 2 columns and 3
        // rows the result has 3 columns of 2 lanes, and its column 1 is built from x[0].y and
        // x[1].y.
        for (uint32_t r = 0; r < columns; r++) {
            essl_node *column = essl_plower_constructor(context, source_columns, node->type->element, node);
            if (column == nullptr)
                return nullptr;
            for (uint32_t i = 0; i < source_columns; i++) {
                column->children[i] =
                    essl_plower_repeat_lane(context, essl_plower_index(context, x, i, node), r, 1, node);
                if (column->children[i] == nullptr)
                    return nullptr;
            }
            result->children[r] = column;
        }
        return result;
    }
    case ESSL_PLOWER_DETERMINANT:
    case ESSL_PLOWER_INVERSE:
        // A call already split takes columns: lowering a tree again must not
        // split their vectors into no arguments.
        if (node->child_count != 1 || node->children[0] == nullptr || !essl_plower_is_matrix(node->children[0]))
            return node;
        return essl_lower_matrix_call_columns(context, node, op, node->type);
    default:
        return essl_plower_widen(context, node);
    }
}

essl_node *essl_plower_binary_node(essl_lower_context *context, essl_node *node)
{
    const uint32_t op = node->op.number;
    essl_node *left = node->children[0];
    essl_node *right = node->children[1];
    if (left == nullptr || right == nullptr || left->type == nullptr || right->type == nullptr)
        return node;
    const bool left_matrix = essl_plower_is_matrix(left);
    const bool right_matrix = essl_plower_is_matrix(right);
    const bool any_matrix = left_matrix || right_matrix;
    // These operators work component by component, so a matrix can be split into columns whether
    // the other side is a matrix or a scalar.
    if (any_matrix && (op == ESSL_OP_ADD || op == ESSL_OP_SUBTRACT || op == ESSL_OP_DIVIDE))
        return essl_lower_matrix_binary(context, node, op);
    if (op == ESSL_OP_MULTIPLY) {
        // Multiplication by a scalar is also done column by column. This has to be tested before
        // the general case, because essl_plower_matrix_product has no rule for a scalar and would
        // hand the node back unchanged.
        if ((left_matrix && essl_plower_is_scalar(right)) || (right_matrix && essl_plower_is_scalar(left)))
            return essl_lower_matrix_binary(context, node, op);
        if (any_matrix)
            return essl_plower_matrix_product(context, node);
    }
    switch (op) {
    case ESSL_OP_REMAINDER:
        return essl_plower_remainder(context, node);
    case ESSL_OP_ALL_NOT_EQUAL_INT:
    case ESSL_OP_ALL_NOT_EQUAL_FLOAT:
    case ESSL_OP_ALL_EQUAL_FLOAT:
    case ESSL_OP_ALL_EQUAL_INT:
        return essl_plower_vector_compare(context, node);
    case ESSL_OP_ALL_EQUAL_MATRIX:
    case ESSL_OP_ALL_NOT_EQUAL_MATRIX:
        return essl_plower_matrix_compare(context, node, op == ESSL_OP_ALL_EQUAL_MATRIX);
    case ESSL_OP_ALL_EQUAL_STRUCT:
    case ESSL_OP_ALL_NOT_EQUAL_STRUCT:
        return essl_plower_struct_compare(context, node, op == ESSL_OP_ALL_EQUAL_STRUCT);
    case ESSL_OP_ALL_EQUAL_ARRAY:
    case ESSL_OP_ALL_NOT_EQUAL_ARRAY:
        return essl_plower_array_compare(context, node, op == ESSL_OP_ALL_EQUAL_ARRAY);
    default:
        // Nothing else applied, so the operator stays and just scalar operands of a vector result
        // may be widened.
        return essl_plower_widen(context, node);
    }
}

} // namespace

essl_node *essl_lower_int_constant(essl_lower_context *context, int64_t value)
{
    essl_node *node = essl_node_new_constant(context->pool, 1);
    // The rules use these constants for column, lane and loop indices, so all of them carry the
    // precision stored in the context.
    essl_type *type = essl_type_get_basic(context->types, ESSL_TYPE_INT, 1, context->default_int_precision);
    if (node == nullptr || type == nullptr)
        return nullptr;
    node->type = type;
    node->datum.constant.values[0] = essl_scalar_from_int(value);
    return node;
}

essl_node *essl_lower_matrix_constant(essl_lower_context *context, const essl_node *constant)
{
    // The constant's type must be a matrix. The split reads the element type and count from it,
    // which is why arrays can share the same routine.
    return essl_plower_split_constant(context, constant);
}

essl_node *essl_lower_array_constant(essl_lower_context *context, const essl_node *constant)
{
    return essl_plower_split_constant(context, constant);
}

essl_node *essl_lower_matrix_binary(essl_lower_context *context, essl_node *node, uint32_t op)
{
    essl_node *left = node->children[0];
    essl_node *right = node->children[1];
    const bool left_matrix = essl_plower_is_matrix(left);
    // At least one operand must be a matrix, and the callers ensure it. The result takes that
    // operand's type, the left one's when both are matrices.
    essl_type *matrix = left_matrix ? left->type : right->type;
    const uint32_t columns = matrix->size.count;
    essl_node *result = essl_plower_constructor(context, columns, matrix, node);
    if (result == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < columns; i++) {
        // An operand that is no matrix is used whole for every column, and the operands keep their
        // sides. So s - m gives s - m[0], s - m[1] and so on, and the scalar is widened when
        // essl_plower_binary runs the rules.
        essl_node *a = left_matrix ? essl_plower_index(context, left, i, node) : left;
        essl_node *b = essl_plower_is_matrix(right) ? essl_plower_index(context, right, i, node) : right;
        result->children[i] = essl_plower_binary(context, op, a, b, matrix->element, node);
        if (result->children[i] == nullptr)
            return nullptr;
    }
    return result;
}

essl_node *essl_lower_matrix_call_columns(essl_lower_context *context, essl_node *call, uint32_t op,
                                          essl_type *result_type)
{
    // The first argument must be a typed matrix, as essl_plower_builtin has checked. A determinant
    // of a 3-column m becomes the same call with the arguments m[0], m[1] and m[2].
    essl_node *matrix = call->children[0];
    const uint32_t columns = matrix->type->size.count;
    essl_node *result =
        essl_plower_typed(essl_node_new(context->pool, ESSL_NODE_BUILTIN_CALL, columns), result_type, call);
    if (result == nullptr)
        return nullptr;
    // Set by hand because the generic node constructor is given just the kind and the number of
    // children. The call is returned without another pass through the rules.
    result->op.number = op;
    for (uint32_t i = 0; i < columns; i++) {
        result->children[i] = essl_plower_index(context, matrix, i, call);
        if (result->children[i] == nullptr)
            return nullptr;
    }
    return result;
}

essl_node *essl_lower_node(essl_lower_context *context, essl_node *node)
{
    // A null node is the sign of an earlier failure, so builders can pass their result here
    // unchecked. Getting the same node back means that no rule replaced it, although scalar
    // operands in it may have been widened in place.
    if (node == nullptr)
        return nullptr;
    const uint32_t kind = essl_node_kind(node);
    switch (kind) {
    case ESSL_NODE_UNARY:
        // The range takes in the increments, decrements and signs. Other unary operators, and
        // these on scalars and vectors, stay as they are.
        if (node->op.number >= ESSL_OP_PRE_INCREMENT && node->op.number <= ESSL_OP_UNARY_PLUS &&
            node->children[0] != nullptr && essl_plower_is_matrix(node->children[0]))
            return essl_plower_matrix_unary(context, node);
        return node;
    case ESSL_NODE_BINARY:
        return essl_plower_binary_node(context, node);
    case ESSL_NODE_ASSIGN:
        // This range is also what keeps the table index in essl_plower_compound_assign within
        // bounds.
        if (node->op.number >= ESSL_OP_ADD_ASSIGN && node->op.number <= ESSL_OP_XOR_ASSIGN &&
            node->children[0] != nullptr && node->children[1] != nullptr)
            return essl_plower_compound_assign(context, node);
        return node;
    case ESSL_NODE_CONSTANT:
        // Only matrix and array constants are split; scalar, vector and other constants stay
        // single nodes.
        if (node->type != nullptr && node->type->kind == ESSL_TYPE_MATRIX)
            return essl_lower_matrix_constant(context, node);
        if (node->type != nullptr && node->type->kind == ESSL_TYPE_ARRAY)
            return essl_lower_array_constant(context, node);
        return node;
    case ESSL_NODE_BUILTIN_CALL:
        return essl_plower_builtin(context, node);
    case ESSL_NODE_TYPE_CONVERT:
        // Conversions between scalars or vectors end here unchanged, which is what stops the
        // recursion between essl_plower_convert and essl_plower_convert_pieces.
        if (node->type != nullptr && (node->type->kind == ESSL_TYPE_MATRIX || node->type->kind == ESSL_TYPE_ARRAY))
            return essl_plower_convert_pieces(context, node);
        return node;
    default:
        return node;
    }
}
