// The type rules of binary operators: arithmetic, remainder, bitwise and
// shift operators, comparisons (to their typed operators), logical operators
// and subscripts. GLSL ES converts nothing implicitly: operands match
// exactly, precision aside, except for the scalar-with-vector and
// scalar-with-matrix forms.

#include <string.h>

#include <initializer_list>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/sema/vexa_essl_frontend.h"

namespace {

// Counts vectors as well as scalars, since vector_size is not looked at. Booleans and matrices are
// excluded, so callers that accept matrices test for them separately.
bool essl_pis_number(const essl_type *t)
{
    return t->kind == ESSL_TYPE_FLOAT || t->kind == ESSL_TYPE_INT;
}

// The element of a matrix type is its column vector, so the component kind is read one level down.
// The null test keeps a matrix type without an element from being dereferenced.
bool essl_pis_float_matrix(const essl_type *t)
{
    return t->kind == ESSL_TYPE_MATRIX && t->element != nullptr && t->element->kind == ESSL_TYPE_FLOAT;
}

// Looks at the width alone and not at the kind, so callers establish the kind first, as
// essl_pcompare does by testing for a number before asking this.
bool essl_pis_scalar(const essl_type *t)
{
    return t->vector_size == 1;
}

// The node takes type, an unqualified copy of it.
essl_node *essl_ptyped(essl_typecheck_context *context, essl_node *node, essl_type *type)
{
    // A null type is reported as out of memory just like a failed copy. Callers can therefore pass
    // the result of essl_type_new_matrix or essl_type_change_vector_size straight in without
    // testing it themselves.
    if (type == nullptr || (node->type = essl_type_without_decorations(context->pool, type)) == nullptr)
        return essl_typecheck_out_of_memory(context);
    return node;
}

// The format must hold exactly two %s, filled with the left type and then the right one. Both
// children must exist and have types. The strings are built from the pool before anything is
// reported, so a failed allocation gives an out of memory error in place of a half-filled message.
essl_node *essl_pmismatch(essl_typecheck_context *context, essl_node *node, const char *format)
{
    const char *left = essl_type_to_string(context->pool, node->children[0]->type);
    const char *right = essl_type_to_string(context->pool, node->children[1]->type);
    if (left == nullptr || right == nullptr)
        return essl_typecheck_out_of_memory(context);
    _essl_error_report(context->log, ESSL_ERROR_CODE_S0001, node->source_offset, format, left, right);
    return nullptr;
}

// Also the last resort of essl_pinteger_operator, so a remainder or bitwise operator whose shapes
// cannot be combined is reported with this arithmetic wording too.
essl_node *essl_parith_mismatch(essl_typecheck_context *context, essl_node *node)
{
    return essl_pmismatch(context, node, "Type mismatch in arithmetic operation between '%s' and '%s'\n");
}

// Works from the plainest case to the most special: equal types, scalar with vector of one kind,
// matrix with matrix, then float with matrix in either order. What no case accepts ends as a type
// mismatch. The compound flag marks an assignment such as +=, where the result has to go back into
// the left operand, so forms that would widen it are refused.
essl_node *essl_parithmetic(essl_typecheck_context *context, essl_node *node, uint32_t op, bool compound)
{
    essl_type *l = node->children[0]->type;
    essl_type *r = node->children[1]->type;
    const auto allowed = [](const essl_type *t) { return essl_pis_number(t) || essl_pis_float_matrix(t); };
    // Kinds are settled before shapes, so that booleans, structs, samplers and the like get the
    // message about the type not being allowed and never reach the shape rules below.
    if (!allowed(l) || !allowed(r))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, node->source_offset,
                                   "Arithmetic operations not allowed on this type\n");
    const bool lm = l->kind == ESSL_TYPE_MATRIX;
    const bool rm = r->kind == ESSL_TYPE_MATRIX;
    // Equal types work component by component and keep their type. Multiplying two matrices is the
    // exception: with 2 columns of 3 rows on both sides, the left column count 2 differs from the
    // right row count 3, so equal types still do not multiply.
    if (essl_types_match(l, r)) {
        if (op == ESSL_OP_MULTIPLY && lm && essl_type_get_column_count(l) != essl_type_get_row_count(r))
            return essl_pmismatch(context, node, "Type mismatch in multiplication between '%s' and '%s'\n");
        return essl_ptyped(context, node, l);
    }
    // Same kind and signedness but different widths. A vec3 with a float gives vec3 in either
    // order, while vec3 with vec2 falls through to the mismatch. An int with a uint does not enter
    // here and is refused at the end.
    if (!lm && !rm && l->kind == r->kind && l->is_unsigned == r->is_unsigned) {
        // A scalar on the left takes the shape of the vector on the right. As a compound
        // assignment this is refused, since float += vec3 would have to store three components in
        // one.
        if (essl_pis_scalar(l) && !essl_pis_scalar(r) && !compound)
            return essl_ptyped(context, node, r);
        if (!essl_pis_scalar(l) && essl_pis_scalar(r))
            return essl_ptyped(context, node, l);
        return essl_parith_mismatch(context, node);
    }
    // Only multiplication joins matrices of different shapes; adding or dividing them falls
    // through to the final mismatch.
    if (op == ESSL_OP_MULTIPLY && lm && rm) {
        if (essl_type_get_column_count(l) != essl_type_get_row_count(r))
            return essl_pmismatch(context, node, "Type mismatch in multiplication between '%s' and '%s'\n");
        // The product has the rows of the left matrix and the columns of the right one. A left
        // side with 2 columns of 3 rows and a right side with 4 columns of 2 rows give 4 columns,
        // each of the left column type with 3 rows.
        return essl_ptyped(context, node,
                           essl_type_new_matrix(context->pool, l->element, essl_type_get_column_count(r)));
    }
    // Only float operands combine with a matrix. An int with a matrix reaches neither this branch
    // nor the next and ends as a mismatch.
    if (l->kind == ESSL_TYPE_FLOAT && rm) {
        // A float scalar spreads over the whole matrix for all four operators, so the result is
        // the matrix type. The compound form is refused because the float on the left could not
        // hold a matrix.
        if (essl_pis_scalar(l))
            return compound ? essl_parith_mismatch(context, node) : essl_ptyped(context, node, r);
        // The vector counts as a row here, so its size must equal the row count and the result has
        // one component per column. A vec3 times a matrix with 2 columns of 3 rows gives a vec2.
        if (op == ESSL_OP_MULTIPLY && l->vector_size == essl_type_get_row_count(r))
            return essl_ptyped(context, node,
                               essl_type_change_vector_size(context->types, l, essl_type_get_column_count(r)));
        return essl_parith_mismatch(context, node);
    }
    // With the matrix on the left, a float scalar is accepted in compound form too, because the
    // result keeps the matrix type.
    if (lm && r->kind == ESSL_TYPE_FLOAT) {
        if (essl_pis_scalar(r))
            return essl_ptyped(context, node, l);
        // The vector counts as a column here: its size must equal the matrix's column count, and
        // the result has one component per row. A matrix with 2 columns of 3 rows times a vec2
        // gives a vec3. A compound assignment is refused, since a vector cannot be stored back
        // into the matrix.
        if (op == ESSL_OP_MULTIPLY && !compound && essl_type_get_column_count(l) == r->vector_size)
            return essl_ptyped(context, node,
                               essl_type_change_vector_size(context->types, r, essl_type_get_row_count(l)));
    }
    return essl_parith_mismatch(context, node);
}

// The texts that tell the remainder and the bitwise operators apart; the rules they share are in
// essl_pinteger_operator. One text is for operands that are not integers, one for mixed signedness
// and one for vectors of unequal size.
struct essl_pinteger_messages {
    const char *kinds;
    const char *signs;
    const char *sizes;
};

// Remainder and bitwise operators.
essl_node *essl_pinteger_operator(essl_typecheck_context *context, essl_node *node, bool compound,
                                  const essl_pinteger_messages &m)
{
    essl_type *l = node->children[0]->type;
    essl_type *r = node->children[1]->type;
    const uint32_t at = node->source_offset;
    // The checks run from kind to signedness to size, so the first rule broken picks the message.
    // A float with a uint is reported as not being an integer, not as a sign mismatch.
    if (l->kind != ESSL_TYPE_INT || r->kind != ESSL_TYPE_INT)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, at, m.kinds);
    if (l->is_unsigned != r->is_unsigned)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0001, at, m.signs);
    // Sizes clash only when both sides are vectors. A scalar with a vector passes here and is
    // given its result type below.
    if (!essl_pis_scalar(l) && !essl_pis_scalar(r) && l->vector_size != r->vector_size)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0001, at, m.sizes);
    if (essl_types_match(l, r))
        return essl_ptyped(context, node, l);
    // A scalar on the left takes the vector type, so int % ivec3 gives ivec3. The compound form
    // int %= ivec3 skips this case as well as the next and ends in the mismatch report.
    if (essl_pis_scalar(l) && !essl_pis_scalar(r) && !compound)
        return essl_ptyped(context, node, r);
    if (!essl_pis_scalar(l) && essl_pis_scalar(r))
        return essl_ptyped(context, node, l);
    return essl_parith_mismatch(context, node);
}

// The result has the type of the left operand in every accepted case, so compound shifts need no
// separate treatment and no compound flag is passed. Signedness is not compared: an int may be
// shifted by a uint.
essl_node *essl_pshift(essl_typecheck_context *context, essl_node *node)
{
    essl_type *l = node->children[0]->type;
    const essl_type *r = node->children[1]->type;
    const uint32_t at = node->source_offset;
    if (l->kind != ESSL_TYPE_INT || r->kind != ESSL_TYPE_INT)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, at,
                                   "Shift operands must be of signed/unsigned integer types.\n");
    // Shifting a scalar by a vector would need a result wider than the left operand, which the
    // rule that the left type is the result cannot express.
    if (essl_pis_scalar(l) && !essl_pis_scalar(r))
        return essl_typecheck_fail(
            context, ESSL_ERROR_CODE_S0001, at,
            "The first operand of the shift operation is scalar, the second must be scalar as well.\n");
    // A scalar count applies to every component, so ivec3 << int passes. With a vector count the
    // sizes must agree, so ivec3 << ivec2 is refused.
    if (!essl_pis_scalar(r) && l->vector_size != r->vector_size)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0001, at,
                                   "Shift operation operands cannot be vectors of different sizes.\n");
    return essl_ptyped(context, node, l);
}

// An ARRAY whose count is 0 stands for one sized only at run time. This is a different thing from
// the kind UNSIZED_ARRAY, which is not matched here.
bool essl_pis_runtime_array(const essl_type *t)
{
    return t->kind == ESSL_TYPE_ARRAY && t->size.count == 0;
}

// A struct is searched for arrays among what it contains, so one that merely wraps an array is
// treated like the array itself. The ESSL 1.00 limits on comparing and assigning rely on that.
bool essl_pholds_array(const essl_type *t)
{
    return t->kind == ESSL_TYPE_ARRAY || t->kind == ESSL_TYPE_UNSIZED_ARRAY ||
           (t->kind == ESSL_TYPE_STRUCT &&
            (essl_type_contains_kind(t, ESSL_TYPE_ARRAY) || essl_type_contains_kind(t, ESSL_TYPE_UNSIZED_ARRAY)));
}

// Replaces the generic comparison on the node with its typed operator, so op must already be the
// typed one. The result is a single bool whatever the operand shape: comparing two vec3 with ==
// yields one bool, not three.
essl_node *essl_pbool_result(essl_typecheck_context *context, essl_node *node, uint32_t op)
{
    node->op.number = op;
    node->type = essl_type_get_basic_high(context->types, ESSL_TYPE_BOOL, 1);
    return node->type != nullptr ? node : essl_typecheck_out_of_memory(context);
}

// Operands must match before any other property is examined, which is why the later checks look
// only at the left type. The node's operator is changed only once all checks have passed.
essl_node *essl_pcompare(essl_typecheck_context *context, essl_node *node, uint32_t op)
{
    const essl_type *l = node->children[0]->type;
    const essl_type *r = node->children[1]->type;
    const uint32_t at = node->source_offset;
    const bool equality = op == ESSL_OP_EQUAL || op == ESSL_OP_NOT_EQUAL;
    // Tested on both sides and ahead of the type match, so that an array without a static size
    // gets this specific message and not the general one about types that differ.
    if (essl_pis_runtime_array(l) || essl_pis_runtime_array(r))
        return essl_typecheck_fail(
            context, ESSL_ERROR_CODE_S0001, at,
            equality ? "Equality operator on SSBO arrays is allowed only between two statically-sized "
                       "arrays of same type and size.\n"
                     : "Inequality operator on SSBO arrays is allowed only between two "
                       "statically-sized arrays of same type and size.\n");
    if (!essl_types_match(l, r))
        return essl_pmismatch(context, node, "Cannot compare '%s' with '%s'\n");
    // The ordering operators take only float, int and uint scalars. Booleans, structs and matrices
    // are stopped by the kind test, vectors by the width test after it.
    if (!equality) {
        if (!essl_pis_number(l))
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, at, "Cannot compare non-scalar types\n");
        if (!essl_pis_scalar(l))
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, at, "Cannot compare vectors or matrices\n");
        // Indexed by op - ESSL_OP_LESS: <, <=, (==, !=), >=, >.
        static const uint32_t floats[] = {ESSL_OP_FLOAT_LESS,          ESSL_OP_FLOAT_LESS_EQUAL, 0, 0,
                                          ESSL_OP_FLOAT_GREATER_EQUAL, ESSL_OP_FLOAT_GREATER};
        static const uint32_t sints[] = {ESSL_OP_SINT_LESS,          ESSL_OP_SINT_LESS_EQUAL, 0, 0,
                                         ESSL_OP_SINT_GREATER_EQUAL, ESSL_OP_SINT_GREATER};
        static const uint32_t uints[] = {ESSL_OP_UINT_LESS,          ESSL_OP_UINT_LESS_EQUAL, 0, 0,
                                         ESSL_OP_UINT_GREATER_EQUAL, ESSL_OP_UINT_GREATER};
        // Relies on the six comparison operators being numbered consecutively in the order of the
        // tables. ESSL_OP_GREATER_EQUAL lies 4 after ESSL_OP_LESS and picks the fifth entry.
        // Entries 2 and 3 belong to == and !=, which cannot get here. Changing the enum order
        // means changing all three tables.
        const uint32_t i = op - ESSL_OP_LESS;
        return essl_pbool_result(context, node,
                                 l->kind == ESSL_TYPE_FLOAT ? floats[i]
                                 : l->is_unsigned           ? uints[i]
                                                            : sints[i]);
    }
    // Only equality operators come this far. The version is tested as a bit, and under ESSL 1.00
    // arrays, and structs that contain them, cannot be compared.
    if ((context->extensions->version & ESSL_VERSION_100) != 0 && essl_pholds_array(l))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, at, "Cannot compare arrays\n");
    if (essl_type_contains_sampler(l, nullptr))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, at, "Cannot compare samplers\n");
    if (essl_type_get_innermost_kind(l) == ESSL_TYPE_ATOMIC_UINT)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, at, "Cannot compare atomic_uint variables\n");
    if (l->kind == ESSL_TYPE_YUV_CSC_STANDARD)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, at, "Cannot compare yuvCscStandardEXT variables\n");
    if (essl_type_contains_image(l))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, at, "Cannot compare images\n");
    // The typed operator for == and != is chosen from the whole operand type, because vectors,
    // matrices and structs are allowed here as well.
    return essl_pbool_result(context, node,
                             op == ESSL_OP_EQUAL ? essl_type_equal_operator(l) : essl_type_not_equal_operator(l));
}

// Both operands are matched against the scalar bool type, so a bvec2 is refused. That same type
// object then becomes the result, with no stripped copy made.
essl_node *essl_plogical(essl_typecheck_context *context, essl_node *node)
{
    essl_type *boolean = essl_type_get_basic_high(context->types, ESSL_TYPE_BOOL, 1);
    if (boolean == nullptr)
        return essl_typecheck_out_of_memory(context);
    if (!essl_types_match(node->children[0]->type, boolean) || !essl_types_match(node->children[1]->type, boolean))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, node->source_offset,
                                   "Operands to &&, || and ^^ must have boolean type.\n");
    node->type = boolean;
    return node;
}

bool essl_pin_force(essl_typecheck_context *context, uint32_t extension)
{
    return essl_extension_is_enabled(context->extensions, extension) != 0;
}

// A subscript whose index is no constant.
essl_node *essl_pdynamic_index(essl_typecheck_context *context, essl_node *node, const essl_type *indexed)
{
    // Checks only and sets no type: a non-null return tells essl_psubscript to go on. The base
    // symbol can be null when the indexed expression does not lead back to a variable, so each use
    // of it is guarded.
    const uint32_t at = node->source_offset;
    const essl_symbol *base = essl_node_get_lvalue_symbol(node->children[0]);
    const essl_type *element = indexed->element;
    if (context->target->kind == LIR_SHADER_FRAGMENT && base != nullptr &&
        (base->qualifiers.storage == ESSL_STORAGE_OUT || base->qualifiers.storage == ESSL_STORAGE_INOUT))
        return essl_typecheck_fail(
            context, ESSL_ERROR_CODE_S0015, at,
            "Outputs declared as arrays may only be indexed by a constant integral expression.\n");
    // A warning only, so checking goes on afterwards. The length is compared before the bytes,
    // which keeps memcmp within the 11 characters of the name.
    if (base != nullptr && base->name_length == 11 && memcmp(base->name, "gl_FragData", 11) == 0)
        _essl_error_report_warning(context->log, ESSL_ERROR_CODE_WARNING, at,
                                   "gl_FragData index is ignored, 0 is used instead.\n");
    // Arrays of storage blocks need a constant index in every case. Arrays of uniform blocks may
    // be indexed dynamically once the extension is enabled, and its use is then reported.
    if (element->kind == ESSL_TYPE_INTERFACE_BLOCK) {
        if (element->block_kind == ESSL_BLOCK_BUFFER)
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0015, at,
                                       "Arrays of shader storage blocks may only be indexed by a constant integral "
                                       "expression.\n");
        if (element->block_kind == ESSL_BLOCK_UNIFORM) {
            if (!essl_pin_force(context, ESSL_EXT_OES_GPU_SHADER5))
                return essl_typecheck_fail(
                    context, ESSL_ERROR_CODE_S0015, at,
                    "Arrays of uniform blocks may only be indexed by a constant integral expression.\n");
            essl_extension_report_use(context->extensions, "Extension '%s' used, dynamic indexing of uniform block\n",
                                      ESSL_EXT_OES_GPU_SHADER5, nullptr, nullptr, at);
        }
    }
    // Filled in by essl_type_contains_sampler. It separates external samplers, which need a
    // constant index even when the extension is enabled.
    int external = 0;
    // Skipped entirely for ESSL 1.00, where no error is raised here for a sampler array with a
    // dynamic index.
    if ((context->extensions->version & ESSL_VERSION_100) == 0 && essl_type_contains_sampler(element, &external)) {
        if (!essl_pin_force(context, ESSL_EXT_OES_GPU_SHADER5) || external)
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0015, at,
                                       "Arrays of samplers may only be indexed by a constant integral expression.\n");
        essl_extension_report_use(context->extensions, "Extension '%s' used, dynamic indexing of array of samplers\n",
                                  ESSL_EXT_OES_GPU_SHADER5, nullptr, nullptr, at);
    }
    return node;
}

// First decides what the index is, then lets the kind of the indexed type supply the limit, the
// texts and the result type, and checks the range last for all kinds together. Indexing a matrix
// yields a column, a vector a scalar and an array its element.
essl_node *essl_psubscript(essl_typecheck_context *context, essl_node *node)
{
    essl_type *indexed = node->children[0]->type;
    const essl_node *index = node->children[1];
    const uint32_t at = node->source_offset;
    if (index->type->kind != ESSL_TYPE_INT || !essl_pis_scalar(index->type))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0002, at,
                                   "Only integer expression allowed as array subscripts\n");
    // Only an index already reduced to a constant node with a value gets a range check. For
    // anything else value stays 0 and must not be used, so every later test includes this flag.
    const bool constant = essl_node_kind(index) == ESSL_NODE_CONSTANT && index->datum.constant.count != 0;
    const int64_t value = constant ? static_cast<int64_t>(index->datum.constant.values[0]) : 0;
    const bool negative = constant && !index->type->is_unsigned && value < 0;
    // Unsigned cells compare as their 32-bit value.
    const uint64_t position = index->type->is_unsigned ? static_cast<uint32_t>(value) : static_cast<uint64_t>(value);
    struct {
        const char *negative;
        const char *too_big;
    } texts;
    // Zero means that no upper bound is known, as for unsized and runtime arrays. The upper range
    // check is then left out, though a negative constant is still an error.
    uint64_t limit = 0;
    essl_type *result = nullptr;
    switch (indexed->kind) {
    case ESSL_TYPE_ARRAY:
    case ESSL_TYPE_UNSIZED_ARRAY:
        texts = {"Negative array subscript\n", "Array subscript too big\n"};
        limit = indexed->kind == ESSL_TYPE_ARRAY ? indexed->size.count : 0;
        result = indexed->element;
        // Only arrays restrict dynamic indices. Vectors and matrices may be indexed by any integer
        // scalar.
        if (!constant && essl_pdynamic_index(context, node, indexed) == nullptr)
            return nullptr;
        break;
    case ESSL_TYPE_MATRIX:
        texts = {"Negative matrix subscript\n", "Matrix subscript too big\n"};
        // The first subscript of a matrix selects a column, so the column count is the limit. With
        // 2 columns of 3 rows, m[1] is a vec3 and m[2] is too big.
        limit = essl_type_get_column_count(indexed);
        result = indexed->element;
        break;
    case ESSL_TYPE_FLOAT:
    case ESSL_TYPE_INT:
    case ESSL_TYPE_BOOL:
        if (!essl_pis_scalar(indexed)) {
            texts = {"Negative vector subscript\n", "Vector subscript too big\n"};
            limit = indexed->vector_size;
            result = essl_type_change_vector_size(context->types, indexed, 1);
            if (result == nullptr)
                return essl_typecheck_out_of_memory(context);
            break;
        }
        // A scalar is no vector.
        [[fallthrough]];
    default:
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0001, at,
                                   "Only arrays, vectors and matrices can be indexed.\n");
    }
    // Must come before the upper limit check. A signed -1 turned into the unsigned position
    // becomes the largest 64-bit value and would be reported as too big instead of negative.
    if (negative)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0021, at, texts.negative);
    // Indices run from 0 to limit - 1, so an array of 3 accepts 2 and refuses 3.
    if (constant && limit != 0 && position >= limit)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0020, at, texts.too_big);
    node->type = result;
    return node;
}

} // namespace

// Serves plain binary nodes and, through essl_passignment, compound assignments. The operator
// comes as a parameter because a compound node keeps its own assignment operator: for += the node
// still says ESSL_OP_ADD_ASSIGN while op is ESSL_OP_ADD. Each rule returns the typed node, or null
// after an error.
essl_node *essl_typecheck_binary(essl_typecheck_context *context, essl_node *node, uint32_t op)
{
    const essl_node *left = node->children[0];
    const essl_node *right = node->children[1];
    // Operands whose own rules are still to come stay untyped, and so does
    // what is built of them.
    if (left == nullptr || right == nullptr || left->type == nullptr || right->type == nullptr)
        return node;
    // Told by the kind of the node, not by op, which looks the same for a + b and a += b by the
    // time it arrives here.
    const bool compound = essl_node_kind(node) == ESSL_NODE_ASSIGN;
    switch (op) {
    case ESSL_OP_ADD:
    case ESSL_OP_SUBTRACT:
    case ESSL_OP_MULTIPLY:
    case ESSL_OP_DIVIDE:
        return essl_parithmetic(context, node, op, compound);
    case ESSL_OP_REMAINDER:
        return essl_pinteger_operator(context, node, compound,
                                      {"Remainder operands must be of signed/unsigned integer types.\n",
                                       "Remainder operands signs must match.\n",
                                       "Remainder operands cannot be vectors of differing size.\n"});
    case ESSL_OP_BIT_AND:
    case ESSL_OP_BIT_OR:
    case ESSL_OP_BIT_XOR:
        return essl_pinteger_operator(context, node, compound,
                                      {"Bitwise operations operands must be of signed/unsigned integer types.\n",
                                       "Bitwise operations operands signs must match.\n",
                                       "Bitwise operation operands cannot be vectors of different sizes.\n"});
    case ESSL_OP_SHIFT_LEFT:
    case ESSL_OP_SHIFT_RIGHT:
        return essl_pshift(context, node);
    case ESSL_OP_LESS:
    case ESSL_OP_LESS_EQUAL:
    case ESSL_OP_EQUAL:
    case ESSL_OP_NOT_EQUAL:
    case ESSL_OP_GREATER_EQUAL:
    case ESSL_OP_GREATER:
        return essl_pcompare(context, node, op);
    case ESSL_OP_LOGICAL_AND:
    case ESSL_OP_LOGICAL_OR:
    case ESSL_OP_LOGICAL_XOR:
        return essl_plogical(context, node);
    case ESSL_OP_INDEX:
        return essl_psubscript(context, node);
    // An operator with no case of its own takes the type of its right operand, with no check on
    // either side.
    default:
        node->type = right->type;
        return node;
    }
}

namespace {

// A bit in the memory qualifiers. A symbol carrying it is refused as constant, in the same way as
// one with const storage.
const uint32_t essl_pmemory_const = 1;

// Takes the node where the walk stopped, so the message points at the offending part of the target
// and not at the whole assignment.
essl_node *essl_plvalue_fail(essl_typecheck_context *context, const essl_node *at, const char *message)
{
    return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0027, at->source_offset, message);
}

// True only for a bare reference to an in or out array, not for an element of it.
// essl_check_lvalue asks it about the operand of a subscript, essl_passignment about a whole
// target.
bool essl_pis_per_vertex_reference(const essl_node *node)
{
    if (essl_node_kind(node) != ESSL_NODE_VARIABLE_REF || node->datum.symbol == nullptr ||
        node->datum.symbol->type == nullptr)
        return false;
    const essl_symbol *s = node->datum.symbol;
    const uint32_t storage = s->qualifiers.storage;
    return (s->type->kind == ESSL_TYPE_ARRAY || s->type->kind == ESSL_TYPE_UNSIZED_ARRAY) &&
           (storage == ESSL_STORAGE_IN || storage == ESSL_STORAGE_OUT) && s->qualifiers.auxiliary != 2;
}

} // namespace

// Walks from the outermost selection down through children[0] to the variable that is finally
// written, and returns 1 if it may be written or 0 after reporting. For s.a[i].xy it passes the
// swizzle, the subscript and the member before it reaches s. Subscript expressions are not
// followed, as they are read and not written. It also records the write on the symbol, on selected
// members and in the context.
int essl_check_lvalue(essl_typecheck_context *context, essl_node *node)
{
    static const char *const not_lvalue = "Operand is not an lvalue.\n";
    for (essl_node *n = node;;) {
        switch (essl_node_kind(n)) {
        case ESSL_NODE_VARIABLE_REF: {
            essl_symbol *s = n->datum.symbol;
            if (s == nullptr)
                return essl_plvalue_fail(context, n, not_lvalue) != nullptr;
            // Gives the reference the type of its symbol. Callers such as essl_passignment read
            // the type of the target only after this call.
            n->type = s->type;
            const uint32_t c = s->storage_kind;
            const char *message = nullptr;
            // The first rule that matches provides the message, so a symbol that is both constant
            // and readonly is reported as constant.
            if (s->qualifiers.storage == ESSL_STORAGE_CONST || (s->qualifiers.memory & essl_pmemory_const) != 0)
                message = "L-value is constant.\n";
            else if ((s->qualifiers.memory & ESSL_MEMORY_READONLY) != 0)
                message = "Cannot modify a readonly variable\n";
            else if (c == ESSL_ADDRESS_SPACE_UNIFORM)
                message = "Cannot modify a uniform variable\n";
            else if (c == ESSL_ADDRESS_SPACE_PER_VERTEX_IN || c == ESSL_ADDRESS_SPACE_PATCH_IN ||
                     c == ESSL_ADDRESS_SPACE_VERTEX_IN || c == ESSL_ADDRESS_SPACE_FRAGMENT_IN)
                message = "Cannot modify an input variable\n";
            else if (s->qualifiers.storage == ESSL_STORAGE_PIXEL_LOCAL_IN)
                message = "Cannot modify a local input variable\n";
            if (message != nullptr)
                return essl_plvalue_fail(context, n, message) != nullptr;
            // Marked only when the variable itself passed. An error found higher up, such as a
            // repeated swizzle component, returns before this point and leaves the symbol
            // unmarked.
            s->written = 1;
            if (s->qualifiers.precise || s->qualifiers.invariant)
                context->precise_or_invariant_written = 1;
            return 1;
        }
        case ESSL_NODE_CONSTANT:
            return essl_plvalue_fail(context, n, "L-value is constant.\n") != nullptr;
        case ESSL_NODE_UNARY:
            // A member can be readonly even when the variable holding it is not, so it is checked
            // on its own. The walk then goes on, because the variable must be writable as well.
            if (n->op.number == ESSL_OP_MEMBER_SELECT) {
                essl_var_decl *member = n->datum.member;
                if (member != nullptr && (member->qualifiers.memory & ESSL_MEMORY_READONLY) != 0)
                    return essl_plvalue_fail(context, n, "Cannot modify a readonly variable\n") != nullptr;
                if (member != nullptr && (member->qualifiers.precise || member->qualifiers.invariant))
                    context->precise_or_invariant_written = 1;
                if (member != nullptr)
                    member->written = 1;
            } else if (n->op.number == ESSL_OP_SWIZZLE) {
                // One bit per component already used. In v.xyx, x sets bit 0 and y sets bit 1,
                // then the second x finds bit 0 set and is refused, since one component would be
                // written twice. Negative map entries are unused slots and are skipped.
                uint32_t seen = 0;
                for (uint32_t i = 0; i < ESSL_COMPONENT_MAP_SIZE; i++) {
                    const int8_t c = n->datum.component_map[i];
                    if (c < 0)
                        continue;
                    if ((seen >> c) & 1u)
                        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0037, n->source_offset,
                                                   "L-value swizzle contains duplicate components.\n") != nullptr;
                    seen |= 1u << c;
                }
            } else if (n->op.number != ESSL_OP_FIELD_SELECT) {
                // A field selection is rewritten by its own rule; until
                // then its operand is what is written.
                return essl_plvalue_fail(context, n, not_lvalue) != nullptr;
            }
            break;
        case ESSL_NODE_BINARY:
            if (n->op.number != ESSL_OP_INDEX)
                return essl_plvalue_fail(context, n, not_lvalue) != nullptr;
            // Applies only to the subscript directly on the per-vertex array. Deeper subscripts,
            // such as one into an array member of the selected vertex, may use any index.
            if (context->target->kind == LIR_SHADER_TESS_CONTROL && essl_pis_per_vertex_reference(n->children[0])) {
                const essl_node *index = n->children[1];
                // The index must be the variable itself. An expression of equal value, or a copy
                // of it in another variable, does not count.
                const bool invocation = essl_node_kind(index) == ESSL_NODE_VARIABLE_REF &&
                                        index->datum.symbol != nullptr && index->datum.symbol->name_length == 15 &&
                                        memcmp(index->datum.symbol->name, "gl_InvocationID", 15) == 0;
                if (!invocation)
                    return essl_plvalue_fail(context, n,
                                             "Per-vertex output used as L-value should be indexed by "
                                             "gl_InvocationID.\n") != nullptr;
            }
            break;
        default:
            return essl_plvalue_fail(context, n, not_lvalue) != nullptr;
        }
        // Every selection needs something to select from. Without an operand there is no variable
        // to reach, so the target is not an lvalue.
        if (n->child_count == 0 || n->children[0] == nullptr)
            return essl_plvalue_fail(context, n, not_lvalue) != nullptr;
        n = n->children[0];
    }
}

namespace {

// Handles !, ~ and the run of operators from ESSL_OP_PRE_INCREMENT to ESSL_OP_UNARY_PLUS. The
// operand must already have a type, which essl_typecheck_operator ensures.
essl_node *essl_punary(essl_typecheck_context *context, essl_node *node)
{
    essl_node *operand = node->children[0];
    const uint32_t op = node->op.number;
    const uint32_t at = node->source_offset;
    if (op == ESSL_OP_LOGICAL_NOT) {
        essl_type *boolean = essl_type_get_basic_high(context->types, ESSL_TYPE_BOOL, 1);
        if (boolean == nullptr)
            return essl_typecheck_out_of_memory(context);
        if (!essl_types_match(operand->type, boolean))
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, at, "Operand to ! must have boolean type.\n");
        node->type = boolean;
        return node;
    }
    if (op == ESSL_OP_BIT_NOT) {
        if (operand->type->kind != ESSL_TYPE_INT)
            return essl_typecheck_fail(
                context, ESSL_ERROR_CODE_S0004, at,
                "The one's complement operator operands must be of signed/unsigned integer types.\n");
        return essl_ptyped(context, node, operand->type);
    }
    // Other unary nodes, such as swizzles and member selections, are handed back as they came,
    // without a type being set here.
    if (op < ESSL_OP_PRE_INCREMENT || op > ESSL_OP_UNARY_PLUS)
        return node;
    // Increments and decrements come first in the operator range and write their operand, so they
    // need an lvalue. Plain sign operators, later in the range, may take any value.
    if (op <= ESSL_OP_POST_DECREMENT && !essl_check_lvalue(context, operand))
        return nullptr;
    // Matrices are accepted beside numbers, and no width is tested, so vectors pass too. Booleans
    // and structs are refused.
    if (!essl_pis_number(operand->type) && operand->type->kind != ESSL_TYPE_MATRIX)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0004, at,
                                   "Arithmetic unary operations only work with integer and floating-point values.\n");
    node->type = operand->type;
    return node;
}

// What a ?: branch or an assigned value may not be.
const char *essl_popaque_message(const essl_type *type)
{
    if (essl_type_contains_sampler(type, nullptr))
        return "Sampler can't be an l-value.\n";
    if (essl_type_get_innermost_kind(type) == ESSL_TYPE_ATOMIC_UINT)
        return "Type atomic_uint can't be an l-value.\n";
    if (type->kind == ESSL_TYPE_YUV_CSC_STANDARD)
        return "Type yuvCscStandardEXT can't be an l-value.\n";
    if (essl_type_contains_image(type))
        return "Image can't be an l-value.\n";
    return nullptr;
}

// The condition is one scalar bool; a bvec2 gets its own message about not being scalar. Both
// branches must match exactly, so c ? 1 : 1.0 is refused and not converted. The result takes the
// type of the second operand.
essl_node *essl_pconditional(essl_typecheck_context *context, essl_node *node)
{
    const essl_type *c = node->children[0]->type;
    essl_type *a = node->children[1]->type;
    const essl_type *b = node->children[2]->type;
    const uint32_t at = node->source_offset;
    if (c->kind != ESSL_TYPE_BOOL)
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0005, at, "?: parameter must be of boolean type.\n");
    if (!essl_pis_scalar(c))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0005, at, "?: parameter must be of scalar type.\n");
    if (!essl_types_match(a, b))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0006, at,
                                   "2nd and 3rd parameters of ?: must have the same type.\n");
    for (const essl_type *t : {static_cast<const essl_type *>(a), b}) {
        const char *message = essl_popaque_message(t);
        if (message != nullptr)
            return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0027, at, message);
    }
    return essl_ptyped(context, node, a);
}

// Looks through any depth of arrays, so an array of storage blocks counts like a single block.
bool essl_pis_storage_block(const essl_type *type)
{
    while (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY)
        type = type->element;
    return type->kind == ESSL_TYPE_INTERFACE_BLOCK && type->block_kind == ESSL_BLOCK_BUFFER;
}

// Covers = and the compound forms. The checks on the target are common to both; after them a
// compound form goes on to the rule of its binary operator, while = compares the two types itself.
essl_node *essl_passignment(essl_typecheck_context *context, essl_node *node)
{
    essl_node *target = node->children[0];
    const uint32_t at = node->source_offset;
    // Has to run before the target's type is read, because it may set that type from the symbol.
    // It also marks the target as written, even if a later check here refuses the assignment.
    if (!essl_check_lvalue(context, target))
        return nullptr;
    essl_type *l = target->type;
    const essl_type *r = node->children[1]->type;
    if ((context->extensions->version & ESSL_VERSION_100) != 0 && essl_pholds_array(l))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0027, at,
                                   "Cannot assign to arrays or structs with arrays\n");
    if (essl_type_contains_sampler(l, nullptr))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0027, at, "Cannot modify sampler variable\n");
    if (essl_type_contains_image(l))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0027, at, "Cannot modify image variable\n");
    // essl_check_lvalue looks at per-vertex arrays only beneath a subscript. Assigning to the
    // whole array has no subscript to look at, so it is caught here.
    if (context->target->kind == LIR_SHADER_TESS_CONTROL && essl_pis_per_vertex_reference(target))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0027, at,
                                   "Per-vertex output used as L-value should be indexed by gl_InvocationID.\n");
    if (essl_pis_storage_block(l))
        return essl_typecheck_fail(context, ESSL_ERROR_CODE_S0027, at, "Cannot assign to a storage block variable\n");
    const uint32_t op = node->op.number;
    if (op != ESSL_OP_ASSIGN) {
        // Indexed by op - ESSL_OP_ADD_ASSIGN.
        static const uint32_t binary[] = {ESSL_OP_ADD,       ESSL_OP_SUBTRACT,   ESSL_OP_MULTIPLY,    ESSL_OP_DIVIDE,
                                          ESSL_OP_REMAINDER, ESSL_OP_SHIFT_LEFT, ESSL_OP_SHIFT_RIGHT, ESSL_OP_BIT_AND,
                                          ESSL_OP_BIT_OR,    ESSL_OP_BIT_XOR};
        // The table follows the order of the compound operators, so an operator 4 after
        // ESSL_OP_ADD_ASSIGN becomes ESSL_OP_REMAINDER. The node is still an assignment, which is
        // how essl_typecheck_binary knows to refuse results that would not fit the left side.
        return essl_typecheck_binary(context, node, binary[op - ESSL_OP_ADD_ASSIGN]);
    }
    if (essl_pis_runtime_array(l) || (r != nullptr && essl_pis_runtime_array(r)))
        return essl_typecheck_fail(
            context, ESSL_ERROR_CODE_S0001, at,
            "Assignment of SSBO arrays is allowed only between two statically-sized arrays of same "
            "type and size.\n");
    // There is no implicit conversion, so assigning an int to a float ends here. The message names
    // the value's type first and the target's second, the reverse of their order in the source.
    if (r != nullptr && !essl_types_match(l, r)) {
        const char *from = essl_type_to_string(context->pool, r);
        const char *to = essl_type_to_string(context->pool, l);
        if (from == nullptr || to == nullptr)
            return essl_typecheck_out_of_memory(context);
        _essl_error_report(context->log, ESSL_ERROR_CODE_S0001, at, "Type mismatch, cannot convert from '%s' to '%s'\n",
                           from, to);
        return nullptr;
    }
    return essl_ptyped(context, node, l);
}

} // namespace

// Entry point for operator nodes, meant to run after the children have had their turn. It returns
// the node, typed where a rule applied, or null once an error has been reported.
essl_node *essl_typecheck_operator(essl_typecheck_context *context, essl_node *node)
{
    const uint32_t kind = essl_node_kind(node);
    const uint32_t op = node->op.number;
    // Increments and decrements are unary nodes but write like assignments, so both kinds need
    // their target checked even when typing has to wait.
    const bool writes = kind == ESSL_NODE_ASSIGN ||
                        (kind == ESSL_NODE_UNARY && op >= ESSL_OP_PRE_INCREMENT && op <= ESSL_OP_POST_DECREMENT);
    // A single untyped child is enough to put off the whole node. Past this loop every child
    // exists and has a type, which the rules below rely on when they read child types without
    // testing them.
    for (uint32_t i = 0; i < node->child_count; i++)
        if (node->children[i] == nullptr || node->children[i]->type == nullptr) {
            // Operands whose own rules are still to come leave the node
            // untyped; what it writes is still checked and marked.
            if (writes && node->children[0] != nullptr && !essl_check_lvalue(context, node->children[0]))
                return nullptr;
            return node;
        }
    // The child count is checked before each rule because the rules index their children directly.
    // A node with an unexpected count is returned unchanged and without an error.
    switch (kind) {
    case ESSL_NODE_BINARY:
        return node->child_count == 2 ? essl_typecheck_binary(context, node, op) : node;
    case ESSL_NODE_UNARY:
        return node->child_count == 1 ? essl_punary(context, node) : node;
    case ESSL_NODE_CONDITIONAL:
        return node->child_count == 3 ? essl_pconditional(context, node) : node;
    case ESSL_NODE_ASSIGN:
        return node->child_count == 2 ? essl_passignment(context, node) : node;
    default:
        return node;
    }
}
