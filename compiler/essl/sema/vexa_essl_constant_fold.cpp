// The expression folder: what is folded and how the constant that replaces
// an expression is built. The values themselves come from the evaluators of
// vexa_essl_constant_eval.cpp.

#include "compiler/essl/sema/vexa_essl_constant_fold.h"

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/essl/types/vexa_essl_symbol.h"
#include "compiler/essl/types/vexa_essl_type.h"

namespace {

// Texture built-ins whose arguments must be constant.
enum {
    // These are operator numbers as found in node->op.number; a name without a value follows the
    // one before it, so TEX_PROJ_OFFSET is 144 and TEX_LOD_OFFSET 145.
    TEX_OFFSET = 141,
    TEX_FETCH_OFFSET = 143,
    TEX_PROJ_OFFSET,
    TEX_LOD_OFFSET,
    TEX_PROJ_LOD_OFFSET = 147,
    TEX_GRAD_OFFSET = 149,
    TEX_PROJ_GRAD_OFFSET = 151,
    TEX_GATHER = 207,
    TEX_GATHER_OFFSET,
    TEX_GATHER_OFFSETS = 232,
};

// The gather component of textureGather and its offset forms.
const int32_t kLastComponent = 3;

// How a built-in call on constants folds: component by component or on the
// whole value, with that many arguments; arity 0 for calls left alone.
struct essl_pfold_call_shape {
    uint8_t whole;
    // The arity must equal the call's argument count exactly, otherwise the call stays as it is.
    uint8_t arity;
};

// The numbers are those of the evaluators' operator list, and the two must agree. Number 100 is
// clamp, folded cell by cell with three arguments, and 196 is bitfieldInsert, taken whole with
// four. An operator missing here is never folded, even if an evaluator could compute it.
essl_pfold_call_shape essl_pfold_builtin_kind(uint32_t op)
{
    if ((op >= 75 && op <= 82) || (op >= 85 && op <= 96) || op == 104 || (op >= 152 && op <= 158) ||
        (op >= 160 && op <= 165) || (op >= 180 && op <= 183))
        return {0, 1};
    if (op == 83 || op == 84 || (op >= 97 && op <= 99) || op == 102)
        return {0, 2};
    if (op == 100 || op == 101 || op == 103)
        return {0, 3};
    if (op == 105 || op == 109 || op == 121 || op == 122 || (op >= 166 && op <= 175) || (op >= 177 && op <= 179) ||
        (op >= 197 && op <= 200) || op == 245 || op == 246 || op == 249 || op == 250)
        return {1, 1};
    if ((op >= 106 && op <= 108) || op == 111 || op == 113 || op == 176 || op == 191 || op == 192 || op == 202 ||
        op == 247 || op == 248)
        return {1, 2};
    if (op == 110 || op == 112 || op == 195 || op == 244)
        return {1, 3};
    if (op == 196)
        return {1, 4};
    return {0, 0};
}

bool essl_pfold_is_constant(const essl_node *node)
{
    return node != nullptr && essl_node_kind(node) == ESSL_NODE_CONSTANT;
}

const uint64_t *essl_pfold_cells(const essl_node *node)
{
    return node->datum.constant.values;
}

uint64_t essl_pfold_count(const essl_node *node)
{
    return node->datum.constant.count;
}

bool essl_pfold_is_array(const essl_type *type)
{
    return type != nullptr && (type->kind == ESSL_TYPE_ARRAY || type->kind == ESSL_TYPE_UNSIZED_ARRAY);
}

// A constant, or an array or struct constructor of constant trees.
bool essl_pfold_is_constant_tree(const essl_node *node)
{
    if (node == nullptr)
        return false;
    uint32_t kind = essl_node_kind(node);
    if (kind == ESSL_NODE_CONSTANT)
        return true;
    // Array and struct constructors are allowed to stay trees, since their parts may have
    // different types. Other constructors do not count even when all their arguments are constant:
    // essl_pfold_constructor turns those it can into a single constant.
    if (kind != ESSL_NODE_STRUCT_CONSTRUCTOR && !(kind == ESSL_NODE_CONSTRUCTOR && essl_pfold_is_array(node->type)))
        return false;
    for (uint32_t i = 0; i < node->child_count; i++) {
        if (!essl_pfold_is_constant_tree(node->children[i]))
            return false;
    }
    return true;
}

bool essl_pfold_is_const_variable(const essl_symbol *symbol)
{
    // The definition is the initialiser that takes the variable's place. A const without one has
    // nothing to substitute and stays a reference.
    return symbol != nullptr && symbol->category == ESSL_SYMBOL_VARIABLE &&
           (symbol->qualifiers.storage & ESSL_STORAGE_CONST) != 0 && symbol->definition != nullptr;
}

const uint32_t *essl_pfold_features(const essl_constant_folder *folder)
{
    const lir_target *target = folder->target;
    // The result is null when no target or options are set, and the evaluators are then called
    // without features.
    return target != nullptr && target->options != nullptr ? target->options->gpu.features : nullptr;
}

// A new constant in place of node, with its type and position.
essl_node *essl_pfold_new_constant(essl_constant_folder *folder, const essl_node *node, uint64_t count)
{
    // The node constructor takes a 32-bit count, so a larger one is refused before the cast could
    // cut it short. It is reported in the same way as exhausted memory, and callers pass the null
    // on.
    essl_node *constant =
        count <= UINT32_MAX ? essl_node_new_constant(folder->pool, static_cast<uint32_t>(count)) : nullptr;
    if (constant == nullptr) {
        _essl_error_set_out_of_memory(folder->log);
        return nullptr;
    }
    essl_node_copy_type_and_position(constant, node);
    return constant;
}

essl_node *essl_pfold_from_cells(essl_constant_folder *folder, const essl_node *node, const uint64_t *cells,
                                 uint32_t count)
{
    // The cells are copied into the new node, so callers may pass a local array or part of another
    // constant. An empty constant copies nothing.
    essl_node *constant = essl_pfold_new_constant(folder, node, count);
    if (constant != nullptr && count != 0)
        memcpy(constant->datum.constant.values, cells, sizeof(uint64_t) * count);
    return constant;
}

// A copy of a const variable's initialiser at the place of the reference.
essl_node *essl_pfold_copy_initializer(essl_constant_folder *folder, const essl_node *reference)
{
    // Each reference gets its own tree, because later folding may change a node's children in
    // place and must not alter the initialiser or another use of it.
    essl_node *copy = essl_node_clone_tree(folder->pool, reference->datum.symbol->definition);
    if (copy == nullptr) {
        _essl_error_set_out_of_memory(folder->log);
        return nullptr;
    }
    // The root takes the position of the reference, so that an error about the value points at its
    // use and not at the declaration.
    copy->source_offset = reference->source_offset;
    copy->location_valid = reference->location_valid;
    copy->location_a = reference->location_a;
    copy->location_b = reference->location_b;
    return copy;
}

// ---- comparison of constant trees ----

// A part of a constant tree: a node, and for a constant the first cell.
struct essl_pfold_view {
    const essl_node *node;
    // The offset matters only while the node is a constant. Constructors are divided by child, so
    // views of their parts start again at 0.
    uint64_t offset;
};

bool essl_pfold_is_constructor(const essl_node *node)
{
    uint32_t kind = essl_node_kind(node);
    return kind == ESSL_NODE_CONSTRUCTOR || kind == ESSL_NODE_STRUCT_CONSTRUCTOR;
}

// Part i of a view whose parts begin `skip` cells in (in a constant).
bool essl_pfold_part(essl_pfold_view whole, uint32_t i, uint64_t skip, essl_pfold_view *part)
{
    // The same value may be a tree on one side and one flat constant on the other. A tree yields
    // its child i; a constant yields itself, moved on by the cells before the part. This lets the
    // comparison walk both forms in step.
    if (essl_pfold_is_constructor(whole.node)) {
        if (i >= whole.node->child_count || whole.node->children[i] == nullptr)
            return false;
        *part = {whole.node->children[i], 0};
        return true;
    }
    *part = {whole.node, whole.offset + skip};
    return true;
}

// 1 equal, 0 different, -1 when the trees do not have the type's shape.
int essl_pfold_equal(const essl_type *type, essl_pfold_view l, essl_pfold_view r)
{
    if (type == nullptr)
        return -1;
    if (essl_pfold_is_array(type) && type->element != nullptr) {
        // In a flat constant, element i starts at i times the scalar count of one element: in an
        // array of vec2, element 2 starts at cell 4.
        uint64_t step = essl_type_get_scalar_count(type->element);
        uint64_t count = type->kind == ESSL_TYPE_ARRAY       ? type->size.count
                         : essl_pfold_is_constructor(l.node) ? l.node->child_count
                                                             : 0;
        for (uint64_t i = 0; i < count; i++) {
            essl_pfold_view a, b;
            if (!essl_pfold_part(l, (uint32_t)i, i * step, &a) || !essl_pfold_part(r, (uint32_t)i, i * step, &b))
                return -1;
            // The first part that differs or cannot be compared ends the walk, and its result, 0
            // or -1, is passed up unchanged.
            int e = essl_pfold_equal(type->element, a, b);
            if (e != 1)
                return e;
        }
        return 1;
    }
    if (type->kind == ESSL_TYPE_STRUCT) {
        uint64_t skip = 0;
        uint32_t i = 0;
        for (const essl_var_decl *m = type->members; m != nullptr; m = m->next, i++) {
            essl_pfold_view a, b;
            if (m->type == nullptr || !essl_pfold_part(l, i, skip, &a) || !essl_pfold_part(r, i, skip, &b))
                return -1;
            int e = essl_pfold_equal(m->type, a, b);
            if (e != 1)
                return e;
            // Members differ in size, so the start of the next one is a running sum: after a vec3
            // member it is cell 3.
            skip += essl_type_get_scalar_count(m->type);
        }
        return 1;
    }
    // A scalar, vector or matrix: cells of a constant on both sides.
    uint64_t n = essl_type_get_scalar_count(type);
    // Both ranges are checked before the cell pointers are moved, since a constant with fewer
    // cells than the type needs would be read past its end.
    if (!essl_pfold_is_constant(l.node) || !essl_pfold_is_constant(r.node) || n > UINT32_MAX ||
        l.offset + n > essl_pfold_count(l.node) || r.offset + n > essl_pfold_count(r.node))
        return -1;
    // The operator comes from the type, so integers compare exactly and floats by value. The null
    // result type is harmless here, because a comparison yields a truth value that is not
    // narrowed.
    uint64_t out = 0;
    essl_eval_vector_op(nullptr, essl_type_equal_operator(type), &out, (uint32_t)n, essl_pfold_cells(l.node) + l.offset,
                        essl_pfold_cells(r.node) + r.offset, nullptr, nullptr, type, type);
    return out != 0 ? 1 : 0;
}

bool essl_pfold_is_equality(uint32_t op)
{
    return op == ESSL_OP_ALL_EQUAL_FLOAT || op == ESSL_OP_ALL_EQUAL_INT || op == ESSL_OP_ALL_EQUAL_MATRIX ||
           op == ESSL_OP_ALL_EQUAL_STRUCT || op == ESSL_OP_ALL_EQUAL_ARRAY;
}

// The comparison's truth value, -1 when the trees cannot be compared.
int essl_pfold_compare(const essl_node *left, const essl_node *right, const essl_type *type, uint32_t op)
{
    int equal = essl_pfold_equal(type, {left, 0}, {right, 0});
    // The failure value must be caught before the negation below, where !(-1) would be 0 and look
    // like a valid answer to a not-equal.
    if (equal < 0)
        return -1;
    return essl_pfold_is_equality(op) ? equal : !equal;
}

// ---- folding by node kind ----

essl_node *essl_pfold_unary(essl_constant_folder *folder, essl_node *node)
{
    essl_node *operand = node->child_count != 0 ? node->children[0] : nullptr;
    if (operand == nullptr)
        return node;
    uint32_t op = node->op.number;
    if (op == ESSL_OP_MEMBER_SELECT) {
        // Selecting a member returns the constructor's own child, without a new node. Every other
        // member is dropped, so the whole constructor must be constant, or an expression with an
        // effect could be lost.
        const essl_var_decl *member = node->datum.member;
        if (essl_node_kind(operand) == ESSL_NODE_STRUCT_CONSTRUCTOR && essl_pfold_is_constant_tree(operand) &&
            member != nullptr && member->index < operand->child_count)
            return operand->children[member->index];
        return node;
    }
    if (!essl_pfold_is_constant(operand))
        return node;
    uint64_t n = essl_pfold_count(operand);
    if (op == ESSL_OP_SWIZZLE) {
        // The size is checked against the component map before the loop reads it and fills the
        // local cells.
        uint32_t size = essl_type_get_vector_size(node->type);
        if (size > ESSL_COMPONENT_MAP_SIZE)
            return node;
        uint64_t cells[ESSL_COMPONENT_MAP_SIZE] = {};
        for (uint32_t i = 0; i < size; i++) {
            // Each entry names the source cell of one result component. On (1, 2, 3) the selection
            // zx has the map 2, 0 and gives (3, 1). A negative entry gives 0, and one past the
            // operand leaves the expression unfolded.
            int8_t from = node->datum.component_map[i];
            if (from >= 0 && (uint64_t)from >= n)
                return node;
            cells[i] = from >= 0 ? essl_pfold_cells(operand)[from] : 0;
        }
        return essl_pfold_from_cells(folder, node, cells, size);
    }
    // Only operators without side effects go on. Any other unary operator leaves the node as it
    // is.
    if (op != ESSL_OP_LOGICAL_NOT && op != ESSL_OP_NEGATE && op != ESSL_OP_UNARY_PLUS && op != ESSL_OP_BIT_NOT)
        return node;
    essl_node *constant = essl_pfold_new_constant(folder, node, n);
    if (constant == nullptr)
        return nullptr;
    const uint32_t *features = essl_pfold_features(folder);
    // Each cell is evaluated on its own. The operand's type goes along because it decides between
    // integer and float arithmetic.
    for (uint64_t i = 0; i < n; i++)
        constant->datum.constant.values[i] =
            essl_eval_scalar_op(node->type, op, essl_pfold_cells(operand)[i], 0, 0, operand->type, nullptr, features);
    return constant;
}

bool essl_pfold_is_cellwise_binary(uint32_t op)
{
    // The ranges rely on the order of the operator enumeration. Indexing, the comma and
    // whole-value comparisons do not work cell by cell and are handled before this test is
    // reached.
    return (op >= ESSL_OP_ADD && op <= ESSL_OP_REMAINDER) || (op >= ESSL_OP_INT_EQUAL && op <= ESSL_OP_FLOAT_GREATER) ||
           (op >= ESSL_OP_LOGICAL_AND && op <= ESSL_OP_BIT_XOR) || op == ESSL_OP_SHIFT_LEFT ||
           op == ESSL_OP_SHIFT_RIGHT;
}

essl_node *essl_pfold_index(essl_constant_folder *folder, essl_node *node)
{
    essl_node *base = node->children[0], *index = node->children[1];
    if (!essl_pfold_is_constant(index) || essl_pfold_count(index) == 0)
        return node;
    // essl_pfold_variable leaves a const variable in place when it is the base of an index. Once
    // the index is known to be constant the initialiser is copied in here; with a variable index
    // the reference stays, so the array is not duplicated at each use.
    if (essl_node_kind(base) == ESSL_NODE_VARIABLE_REF && essl_pfold_is_const_variable(base->datum.symbol)) {
        base = essl_pfold_copy_initializer(folder, base);
        if (base == nullptr)
            return nullptr;
        node->children[0] = base;
    }
    if (!essl_pfold_is_constant(base) || node->type == nullptr)
        return node;
    // The result is a run of n cells, and the index counts such runs. For column 2 of a mat3, n is
    // 3 and the base has 9 cells, so 2 is below 9 / 3 and the copy starts at cell 6.
    uint64_t n = essl_type_get_scalar_count(node->type);
    int64_t at = essl_constant_as_int(index->type, essl_pfold_cells(index)[0]);
    // An index outside the constant is the checker's to report; nothing is
    // read beyond the cells here.
    uint64_t count = essl_pfold_count(base);
    // Comparing with count / n instead of multiplying first means that a huge index cannot
    // overflow. The test for n = 0 must stand before the division.
    if (n == 0 || at < 0 || (uint64_t)at >= count / n || n > UINT32_MAX)
        return node;
    return essl_pfold_from_cells(folder, node, essl_pfold_cells(base) + (uint64_t)at * n, (uint32_t)n);
}

essl_node *essl_pfold_binary(essl_constant_folder *folder, essl_node *node)
{
    if (node->child_count < 2 || node->children[0] == nullptr || node->children[1] == nullptr)
        return node;
    essl_node *left = node->children[0], *right = node->children[1];
    uint32_t op = node->op.number;
    if (op == ESSL_OP_INDEX)
        return essl_pfold_index(folder, node);
    if (op == ESSL_OP_COMMA) {
        // The left side is dropped, so it must be a constant tree without effects. In language
        // versions other than 100 the comma stays, even between constants.
        bool fold = folder->extensions != nullptr && folder->extensions->version == ESSL_VERSION_100 &&
                    essl_pfold_is_constant_tree(left);
        return fold ? right : node;
    }
    if (op >= ESSL_OP_ALL_NOT_EQUAL_INT && op <= ESSL_OP_ALL_NOT_EQUAL_ARRAY) {
        // Both sides may be trees here, unlike for the cellwise operators below, so arrays and
        // structs with nested constructors can be compared.
        if (!essl_pfold_is_constant_tree(left) || !essl_pfold_is_constant_tree(right))
            return node;
        int value = essl_pfold_compare(left, right, left->type, op);
        if (value < 0)
            return node;
        uint64_t cell = essl_scalar_from_bool(value);
        return essl_pfold_from_cells(folder, node, &cell, 1);
    }
    if (!essl_pfold_is_cellwise_binary(op) || !essl_pfold_is_constant(left) || !essl_pfold_is_constant(right))
        return node;
    return essl_fold_constant_operator(folder, node);
}

essl_node *essl_pfold_selection(essl_node *node)
{
    if (node->op.number != ESSL_OP_CONDITIONAL || node->child_count < 3)
        return node;
    essl_node *condition = node->children[0];
    // Both branches must be constant, not only the chosen one. The chosen branch is returned
    // itself and no copy is made.
    if (!essl_pfold_is_constant(condition) || essl_pfold_count(condition) == 0 ||
        !essl_pfold_is_constant_tree(node->children[1]) || !essl_pfold_is_constant_tree(node->children[2]))
        return node;
    return essl_constant_as_bool(condition->type, essl_pfold_cells(condition)[0]) ? node->children[1]
                                                                                  : node->children[2];
}

essl_node *essl_pfold_variable(essl_constant_folder *folder, essl_node *node, const essl_node *parent)
{
    const essl_symbol *symbol = node->datum.symbol;
    if (!essl_pfold_is_const_variable(symbol))
        return node;
    // This is where the parent is needed: the test is true only for the left child of an index
    // expression, not for a variable used as the index.
    bool indexed_base = parent != nullptr && essl_node_kind(parent) == ESSL_NODE_BINARY &&
                        parent->op.number == ESSL_OP_INDEX && parent->child_count != 0 && parent->children[0] == node;
    // A base in the built-in input address space is the exception and is replaced at once, even
    // when the index is not constant.
    if (indexed_base && symbol->storage_kind != ESSL_ADDRESS_SPACE_BUILTIN_IN)
        return node;
    return essl_pfold_copy_initializer(folder, node);
}

// Every argument a constant, and at most 16 cells in each of the
// arguments of a whole-value call.
bool essl_pfold_constant_arguments(const essl_node *node, uint64_t limit)
{
    if (node->child_count == 0)
        return false;
    for (uint32_t i = 0; i < node->child_count; i++) {
        const essl_node *argument = node->children[i];
        // Empty arguments are refused because the cellwise loop repeats the last cell and would
        // compute an index of count - 1 from zero.
        if (!essl_pfold_is_constant(argument) || essl_pfold_count(argument) == 0 || essl_pfold_count(argument) > limit)
            return false;
    }
    return true;
}

essl_node *essl_pfold_builtin(essl_constant_folder *folder, essl_node *node)
{
    essl_pfold_call_shape kind = essl_pfold_builtin_kind(node->op.number);
    if (kind.arity == 0 || node->child_count != kind.arity || node->type == nullptr ||
        !essl_pfold_constant_arguments(node, kind.whole ? 16 : UINT32_MAX))
        return node;
    uint64_t n = essl_type_get_scalar_count(node->type);
    essl_node *const *args = node->children;
    if (kind.whole) {
        // The evaluators read a fixed number of cells of some arguments:
        // short arguments are padded with zeros rather than read past.
        uint64_t cells[4][16] = {};
        // The limit of 16 cells checked above is what keeps these copies inside their rows, and
        // the largest arity, 4, matches the number of rows.
        for (uint32_t k = 0; k < kind.arity; k++)
            memcpy(cells[k], essl_pfold_cells(args[k]), sizeof(uint64_t) * essl_pfold_count(args[k]));
        // Widening packed lanes can give two cells for each of 16, hence 32.
        uint64_t out[32];
        const uint64_t *y = kind.arity > 1 ? cells[1] : nullptr, *z = kind.arity > 2 ? cells[2] : nullptr;
        const uint64_t *w = kind.arity > 3 ? cells[3] : nullptr;
        uint32_t written =
            essl_eval_vector_op(node->type, node->op.number, out, (uint32_t)essl_pfold_count(args[0]), cells[0], y, z,
                                w, args[0]->type, kind.arity > 1 ? args[1]->type : nullptr);
        // Zero means the evaluator refused the call. A count that differs from the result type
        // would make a malformed constant, so the call is left in the tree in both cases.
        if (written == 0 || written != n)
            return node;
        return essl_pfold_from_cells(folder, node, out, written);
    }
    essl_node *constant = essl_pfold_new_constant(folder, node, n);
    if (constant == nullptr)
        return nullptr;
    const uint32_t *features = essl_pfold_features(folder);
    const essl_type *third = kind.arity > 2 ? args[2]->type : nullptr;
    for (uint64_t i = 0; i < n; i++) {
        uint64_t cell[3] = {};
        for (uint32_t k = 0; k < kind.arity; k++) {
            uint64_t count = essl_pfold_count(args[k]);
            // A shorter argument repeats its last cell, which lets a scalar serve every component:
            // in clamp(vec3, 0.0, 1.0) both bounds are reused for cells 1 and 2.
            cell[k] = essl_pfold_cells(args[k])[i < count ? i : count - 1];
        }
        constant->datum.constant.values[i] =
            essl_eval_scalar_op(node->type, node->op.number, cell[0], cell[1], cell[2], args[0]->type, third, features);
    }
    return constant;
}

// The binary64 pattern of 1.0, for the diagonal of a matrix built from a smaller one.
const uint64_t kOne = 0x3ff0000000000000ull;

essl_node *essl_pfold_constructor(essl_constant_folder *folder, essl_node *node)
{
    const essl_type *type = node->type;
    if (type == nullptr || !essl_pfold_constant_arguments(node, UINT64_MAX))
        return node;
    essl_node *const *args = node->children;
    uint64_t n = essl_type_get_scalar_count(type);
    // An unsized array takes its length from the number of arguments, so three vec2 arguments make
    // 2 * 3 = 6 cells.
    if (type->kind == ESSL_TYPE_UNSIZED_ARRAY && type->element != nullptr)
        n = essl_type_get_scalar_count(type->element) * node->child_count;
    if (n == 0)
        return node;
    uint64_t available = 0;
    for (uint32_t i = 0; i < node->child_count; i++)
        available += essl_pfold_count(args[i]);
    const essl_type *element = essl_type_skip_matrix(type);
    bool matrix = type->kind == ESSL_TYPE_MATRIX;
    const essl_type *first_type = args[0]->type;
    // One scalar can fill a larger value and one matrix can be resized, so these two forms are
    // exempt from the cell count test below. All others must bring at least n cells.
    bool from_scalar = node->child_count == 1 && essl_pfold_count(args[0]) == 1 && n > 1;
    bool from_matrix =
        matrix && node->child_count == 1 && first_type != nullptr && first_type->kind == ESSL_TYPE_MATRIX;
    if (!from_scalar && !from_matrix && available < n)
        return node;
    essl_node *constant = essl_pfold_new_constant(folder, node, n);
    if (constant == nullptr)
        return nullptr;
    uint64_t *out = constant->datum.constant.values;
    if (from_scalar || from_matrix) {
        // A vector is treated as a single column of n rows, so one loop serves vectors and
        // matrices.
        uint32_t columns = matrix ? essl_type_get_column_count(type) : 1;
        uint32_t rows = matrix ? essl_type_get_row_count(type) : (uint32_t)n;
        uint32_t from_columns = from_matrix ? essl_type_get_column_count(first_type) : 0;
        uint32_t from_rows = from_matrix ? essl_type_get_row_count(first_type) : 0;
        uint64_t value = from_scalar ? essl_constant_convert_to(element, essl_pfold_cells(args[0])[0], first_type) : 0;
        for (uint32_t c = 0; c < columns; c++) {
            for (uint32_t r = 0; r < rows; r++) {
                uint64_t cell;
                // The overlap with the source is copied and the rest comes from the identity
                // matrix: mat3 of a mat2 has 1 in its last diagonal cell and 0 elsewhere in the
                // added row and column. The source is indexed with its own row count, as its
                // columns have a different length.
                if (from_matrix)
                    cell = c < from_columns && r < from_rows ? essl_pfold_cells(args[0])[c * from_rows + r]
                           : r == c                          ? kOne
                                                             : 0;
                else
                    cell = !matrix || r == c ? value : 0;
                out[(uint64_t)c * rows + r] = cell;
            }
        }
        return constant;
    }
    bool array = essl_pfold_is_array(type);
    uint64_t at = 0;
    // Arguments are laid end to end until the value is full, so surplus cells of the last one are
    // ignored: vec3(vec2(1, 2), vec2(3, 4)) gives 1, 2, 3.
    for (uint32_t i = 0; i < node->child_count && at < n; i++) {
        for (uint64_t k = 0; k < essl_pfold_count(args[i]) && at < n; k++) {
            uint64_t cell = essl_pfold_cells(args[i])[k];
            // The arguments of an array are whole elements and keep their cells. Elsewhere each
            // cell is converted from its argument's type, so vec2(1, true) holds 1.0 twice.
            out[at++] = array ? cell : essl_constant_convert_to(element, cell, args[i]->type);
        }
    }
    return constant;
}

bool essl_pfold_kind_is(const essl_node *node, uint32_t index, uint32_t kind)
{
    // An index past the last argument or an argument without a type gives false, so callers need
    // not check the count first.
    const essl_node *argument = index < node->child_count ? node->children[index] : nullptr;
    const essl_type *type = argument != nullptr ? essl_type_get_innermost(argument->type) : nullptr;
    return type != nullptr && type->kind == kind;
}

// The rules of the texture built-ins; 0 when a report could not be made.
int essl_pfold_check_texture(essl_constant_folder *folder, const essl_node *node)
{
    essl_node *const *args = node->children;
    uint32_t count = node->child_count;
    bool gpu_shader5 =
        folder->extensions != nullptr && essl_extension_is_enabled(folder->extensions, ESSL_EXT_OES_GPU_SHADER5);
    // Checks of up to two arguments: index, maximum (-1: any constant).
    int32_t checks[2][2] = {{-1, -1}, {-1, -1}};
    switch (node->op.number) {
    case TEX_OFFSET:
    case TEX_PROJ_OFFSET:
        checks[0][0] = 2;
        break;
    case TEX_FETCH_OFFSET:
    case TEX_LOD_OFFSET:
    case TEX_PROJ_LOD_OFFSET:
        checks[0][0] = 3;
        break;
    case TEX_GRAD_OFFSET:
    case TEX_PROJ_GRAD_OFFSET:
        checks[0][0] = 4;
        break;
    case TEX_GATHER:
        // The third argument is a component only when it is an integer; a float there is the
        // reference value of a shadow lookup and may vary.
        if (count == 3 && essl_pfold_kind_is(node, 2, ESSL_TYPE_INT))
            checks[0][0] = 2, checks[0][1] = kLastComponent;
        break;
    case TEX_GATHER_OFFSET:
        // The position of the offset depends on the form: it is argument 2, or argument 3 when a
        // float reference value comes before it. With the extension enabled it need not be
        // constant, but a component after it is still checked.
        if (count == 3) {
            if (!gpu_shader5)
                checks[0][0] = 2;
        } else if (count >= 4 && essl_pfold_kind_is(node, 2, ESSL_TYPE_FLOAT)) {
            if (!gpu_shader5)
                checks[0][0] = 3;
        } else if (count >= 4) {
            if (!gpu_shader5)
                checks[0][0] = 2;
            checks[1][0] = 3, checks[1][1] = kLastComponent;
        }
        break;
    case TEX_GATHER_OFFSETS:
        // The array of offsets must be constant whether or not the extension is enabled, so
        // gpu_shader5 is not consulted here.
        if (essl_pfold_kind_is(node, 2, ESSL_TYPE_FLOAT)) {
            checks[0][0] = 3;
        } else {
            checks[0][0] = 2;
            if (count == 4)
                checks[1][0] = 3, checks[1][1] = kLastComponent;
        }
        break;
    default:
        break;
    }
    for (const auto &check : checks) {
        // An index beyond the given arguments is skipped, which keeps a short call from being read
        // past its end. A failed check does not stop the second one unless the report itself
        // returns 0.
        if (check[0] >= 0 && (uint32_t)check[0] < count &&
            !essl_check_texture_argument(folder->log, args, (uint32_t)check[0], check[1]))
            return 0;
    }
    return 1;
}

} // namespace

// Both children must exist and be constants, since their cells are read without a test;
// essl_pfold_binary ensures this before it calls.
essl_node *essl_fold_constant_operator(essl_constant_folder *folder, essl_node *node)
{
    essl_node *left = node->children[0], *right = node->children[1];
    const uint32_t op = node->op.number;
    uint64_t nl = essl_pfold_count(left), nr = essl_pfold_count(right);
    if (nl == 0 || nr == 0)
        return node;
    bool matrix = (left->type != nullptr && left->type->kind == ESSL_TYPE_MATRIX) ||
                  (right->type != nullptr && right->type->kind == ESSL_TYPE_MATRIX);
    // A product with a matrix on either side is linear algebra and needs all cells at once. If one
    // side has a single cell, the product is an ordinary scaling and takes the cellwise path
    // below.
    if (op == ESSL_OP_MULTIPLY && matrix && nl > 1 && nr > 1) {
        uint64_t cells[16];
        uint64_t want = node->type != nullptr ? essl_type_get_scalar_count(node->type) : 0;
        // More than 16 cells on a side, or a result whose size does not match the type, leaves the
        // product unfolded instead of overrunning the local cells.
        uint32_t written = nl <= 16 && nr <= 16
                               ? essl_eval_vector_op(node->type, op, cells, (uint32_t)nl, essl_pfold_cells(left),
                                                     essl_pfold_cells(right), nullptr, nullptr, left->type, right->type)
                               : 0;
        if (written == 0 || written != want)
            return node;
        return essl_pfold_from_cells(folder, node, cells, written);
    }
    uint64_t n = nl > nr ? nl : nr;
    essl_node *constant = essl_pfold_new_constant(folder, node, n);
    if (constant == nullptr)
        return nullptr;
    const uint32_t *features = essl_pfold_features(folder);
    for (uint64_t i = 0; i < n; i++) {
        // The shorter operand repeats its last cell: in vec3 + float the single float cell is
        // added to all three components.
        uint64_t a = essl_pfold_cells(left)[i < nl ? i : nl - 1];
        uint64_t b = essl_pfold_cells(right)[i < nr ? i : nr - 1];
        constant->datum.constant.values[i] =
            essl_eval_scalar_op(node->type, op, a, b, 0, left->type, nullptr, features);
    }
    return constant;
}

int essl_constant_folder_init(essl_constant_folder *folder, cmpbep_pool *pool, lir_target *target,
                              essl_extension_state *extensions, essl_error_log *log)
{
    // The folder keeps these pointers without taking ownership, so they must outlive it. Target
    // and extensions may be null, which the folding code checks; the pool and log are used without
    // such a test.
    folder->pool = pool;
    folder->target = target;
    folder->extensions = extensions;
    folder->log = log;
    return 1;
}

int essl_compare_constants(essl_constant_folder *folder, const essl_node *left, const essl_node *right,
                           const essl_type *type, uint32_t op)
{
    (void)folder;
    // Trees that cannot be compared give 0 for a not-equal as well, so 0 does not prove that the
    // opposite relation holds.
    return essl_pfold_compare(left, right, type, op) == 1;
}

int essl_check_texture_argument(essl_error_log *log, essl_node *const *arguments, uint32_t index, int32_t maximum)
{
    const essl_node *argument = arguments[index];
    // A missing argument passes, as there is no position to report it at.
    if (argument == nullptr)
        return 1;
    int number = (int)index + 1;
    if (!essl_pfold_is_constant(argument))
        return _essl_error_report(log, ESSL_ERROR_CODE_TEXTURE_ARGUMENT, argument->source_offset,
                                  "Texture operation argument #%d must be a constant expression\n", number);
    if (maximum < 0)
        return 1;
    // An empty constant is read as -1, so it fails the range test with a report and its cells are
    // not touched.
    int64_t value = essl_pfold_count(argument) != 0 ? (int64_t)essl_pfold_cells(argument)[0] : -1;
    if (value >= 0 && value <= maximum)
        return 1;
    // The result is that of the report: non-zero means the error was logged and checking can
    // continue, so a non-zero return does not prove that the argument was valid.
    return _essl_error_report(log, ESSL_ERROR_CODE_TEXTURE_ARGUMENT, argument->source_offset,
                              "Texture operation argument #%d must be between 0 and %d\n", number, maximum);
}

// Only this node and its existing children are examined, with no descent, so children must be
// folded first and the result stored in place of the node. The same node comes back when nothing
// folds; null means a null input or a failure. The parent matters for variable references alone.
essl_node *essl_fold_expression(essl_constant_folder *folder, essl_node *node, essl_node *parent)
{
    if (node == nullptr)
        return nullptr;
    switch (essl_node_kind(node)) {
    case ESSL_NODE_UNARY:
        return essl_pfold_unary(folder, node);
    case ESSL_NODE_BINARY:
        return essl_pfold_binary(folder, node);
    case ESSL_NODE_CONDITIONAL:
        return essl_pfold_selection(node);
    case ESSL_NODE_VARIABLE_REF:
        return essl_pfold_variable(folder, node, parent);
    case ESSL_NODE_BUILTIN_CALL:
        return essl_pfold_builtin(folder, node);
    case ESSL_NODE_CONSTRUCTOR:
        return essl_pfold_constructor(folder, node);
    // These calls are only checked and never replaced. Null is returned when an error could not be
    // reported.
    case ESSL_NODE_BUILTIN_CALL_CLASS4:
        return essl_pfold_check_texture(folder, node) ? node : nullptr;
    default:
        return node;
    }
}
