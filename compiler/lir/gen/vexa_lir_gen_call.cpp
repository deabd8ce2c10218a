// Calls of user functions, built-in calls with out parameters and
// constructors. A user function takes every argument as a pointer to a
// fresh copy (out parameters are copied back after the call, or read from
// the call's results where functions take their parameters by value); out
// arguments of built-ins are received in temporaries; constructors are
// rewritten into swizzles, lane combinations and identity columns before
// the operation lowering sees them.

#include <string.h>

#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/essl/types/vexa_essl_layout.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_const.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/gen/vexa_lir_gen.h"

namespace {

// Above this size an argument is copied as memory.
const uint32_t lir_gen_copy_threshold = 16;
// The first built-in with out parameters.
const uint32_t lir_gen_first_out_builtin = 201;

// Arguments of built-ins 201-206 that are out only, by position bit:
// frexp's exponent, the carry and borrow, the high and low halves.
const uint32_t lir_gen_out_arguments[6] = {0x2u, 0x0u, 0x4u, 0x4u, 0xcu, 0xcu};

void *lir_gen_find(const cutils_ptrdict *dict, const void *key)
{
    void *value = nullptr;
    return cutils_ptrdict_get(dict, reinterpret_cast<uintptr_t>(key), &value) == 0 ? value : nullptr;
}

void lir_gen_forget(cutils_ptrdict *dict, const void *key)
{
    void *value = nullptr;
    cutils_ptrdict_remove(dict, reinterpret_cast<uintptr_t>(key), &value);
}

bool lir_gen_is_storage(const essl_node *node)
{
    return node != nullptr && essl_node_kind(node) == ESSL_NODE_STORAGE_REF;
}

uint32_t lir_gen_alignment_of(const lir_node *address, const essl_node *storage)
{
    if (address->opcode == CMPBE_OP_ALLOCA)
        return address->payload.alloca.alignment;
    return storage->datum.storage_ref.alignment != 0 ? storage->datum.storage_ref.alignment : 1;
}

bool lir_gen_copy_memory(lir_gen_state *state, essl_node *to, essl_node *from, uint32_t size)
{
    lir_node *target = lir_gen_expr_in_mode(to, state, LIR_GEN_MODE_ADDRESS);
    lir_node *source = target != nullptr ? lir_gen_expr_in_mode(from, state, LIR_GEN_MODE_ADDRESS) : nullptr;
    lir_node *bytes =
        source != nullptr ? lir_build_int_const(state->context, state->block, size, 1, LIR_SIZE_CLASS_64) : nullptr;
    if (bytes == nullptr)
        return false;
    const uint32_t a = lir_gen_alignment_of(target, to);
    const uint32_t b = lir_gen_alignment_of(source, from);
    return lir_build_mem198(state->context, state->block, a < b ? a : b, target, source, bytes, 0, 0) != nullptr;
}

// The LIR function of a callee: its definition's, found by name and
// parameter types when the call names a prototype.
lir_function *lir_gen_callee_function(lir_gen_state *state, const essl_symbol *callee)
{
    lir_function *function = static_cast<lir_function *>(lir_gen_find(&state->function_map, callee));
    for (uint32_t i = 0; function == nullptr && i < state->unit->functions.count; i++) {
        const essl_symbol *candidate = static_cast<const essl_symbol *>(state->unit->functions.items[i]);
        if (candidate->name_length != callee->name_length ||
            memcmp(candidate->name, callee->name, static_cast<size_t>(callee->name_length)) != 0)
            continue;
        const essl_var_decl *a = candidate->parameters;
        const essl_var_decl *b = callee->parameters;
        while (a != nullptr && b != nullptr && essl_type_equal(a->type, b->type, 0)) {
            a = a->next;
            b = b->next;
        }
        if (a == nullptr && b == nullptr)
            function = static_cast<lir_function *>(lir_gen_find(&state->function_map, candidate));
    }
    return function;
}

lir_node *lir_gen_call_by_reference(lir_gen_state *state, essl_node *node, const essl_symbol *callee,
                                    lir_function *function, uint32_t count)
{
    lir_node **pointers =
        static_cast<lir_node **>(cmpbep_pool_alloc(state->temporary_pool, (count + 1) * sizeof(lir_node *)));
    essl_node **copies =
        static_cast<essl_node **>(cmpbep_pool_alloc(state->temporary_pool, (count + 1) * sizeof(essl_node *)));
    if (pointers == nullptr || copies == nullptr)
        return nullptr;
    uint32_t i = 0;
    uint32_t passed = 0;
    for (const essl_var_decl *p = callee->parameters; p != nullptr && i < count; p = p->next, i++) {
        essl_node *argument = node->children[i];
        copies[i] = nullptr;
        if (argument == nullptr)
            return nullptr;
        if (p->symbol == nullptr) {
            // A parameter without a name takes no pointer; its argument is
            // still evaluated.
            if (lir_gen_expr(argument, state, LIR_GEN_MODE_VALUE, true) == nullptr)
                return nullptr;
            continue;
        }
        copies[i] = lir_gen_new_storage_node(state, p->symbol);
        if (copies[i] == nullptr)
            return nullptr;
        if (lir_gen_parameter_in(p)) {
            const bool large =
                lir_gen_is_storage(argument) && argument->datum.storage_ref.size > lir_gen_copy_threshold;
            if (large ? !lir_gen_copy_memory(state, copies[i], argument, argument->datum.storage_ref.size)
                      : !lir_gen_assign(state, copies[i], argument))
                return nullptr;
        }
        pointers[passed] = lir_gen_expr_in_mode(copies[i], state, LIR_GEN_MODE_ADDRESS);
        if (pointers[passed++] == nullptr)
            return nullptr;
    }
    lir_node *call = lir_build_call(state->context, state->block, function, passed, pointers);
    if (call == nullptr)
        return nullptr;
    // The callee wrote its copies and may have written any variable.
    i = 0;
    for (const essl_var_decl *p = callee->parameters; p != nullptr && i < count; p = p->next, i++)
        lir_gen_forget(&state->block_values, p->symbol);
    if (!lir_gen_drop_block_values(state))
        return nullptr;
    i = 0;
    for (const essl_var_decl *p = callee->parameters; p != nullptr && i < count; p = p->next, i++) {
        if (copies[i] == nullptr || !lir_gen_parameter_out(p))
            continue;
        essl_node *argument = node->children[i];
        const bool large = lir_gen_is_storage(argument) && argument->datum.storage_ref.size > lir_gen_copy_threshold;
        if (large ? !lir_gen_copy_memory(state, argument, copies[i], argument->datum.storage_ref.size)
                  : !lir_gen_assign(state, argument, copies[i]))
            return nullptr;
    }
    return call;
}

// Functions that take their parameters by value: the in arguments' values,
// then the out parameters from the call's results, the return value last.
lir_node *lir_gen_call_by_value(lir_gen_state *state, essl_node *node, const essl_symbol *callee,
                                lir_function *function, uint32_t count, uint32_t *results)
{
    lir_node **values =
        static_cast<lir_node **>(cmpbep_pool_alloc(state->temporary_pool, (count + 1) * sizeof(lir_node *)));
    if (values == nullptr)
        return nullptr;
    uint32_t n = 0;
    uint32_t i = 0;
    for (const essl_var_decl *p = callee->parameters; p != nullptr && i < count; p = p->next, i++) {
        if (p->symbol == nullptr || !lir_gen_parameter_in(p))
            continue;
        values[n] = lir_gen_expr_in_mode(node->children[i], state, LIR_GEN_MODE_VALUE);
        if (values[n++] == nullptr)
            return nullptr;
    }
    lir_node *call = lir_build_call(state->context, state->block, function, n, values);
    if (call == nullptr || !lir_gen_drop_block_values(state))
        return nullptr;
    uint32_t result = 0;
    i = 0;
    for (const essl_var_decl *p = callee->parameters; p != nullptr && i < count; p = p->next, i++) {
        if (p->symbol == nullptr || !lir_gen_parameter_out(p))
            continue;
        essl_node *argument = node->children[i];
        lir_node *value =
            lir_node_new_call_result(state->context, state->block, lir_gen_type_of(p->type), call, result++);
        lir_node *address = value != nullptr ? lir_gen_expr_in_mode(argument, state, LIR_GEN_MODE_ADDRESS) : nullptr;
        if (address == nullptr || !lir_gen_store_to_address(state, argument, argument->type, address, value))
            return nullptr;
    }
    *results = result;
    return call;
}

// A constant node of the type with every cell the value.
essl_node *lir_gen_fill_constant(lir_gen_state *state, essl_type *type, double value)
{
    const uint32_t count = type->vector_size != 0 ? type->vector_size : 1;
    essl_node *constant = essl_node_new_constant(state->node_pool, count);
    if (constant == nullptr)
        return nullptr;
    constant->type = type;
    for (uint32_t i = 0; i < count; i++)
        constant->datum.constant.values[i] = type->kind == ESSL_TYPE_FLOAT
                                                 ? essl_scalar_from_float(value)
                                                 : essl_scalar_from_int(static_cast<int64_t>(value));
    return constant;
}

essl_node *lir_gen_swizzle_of(lir_gen_state *state, essl_node *operand, essl_type *type, const int8_t *lanes,
                              uint32_t width)
{
    essl_node *swizzle = essl_node_new_unary(state->node_pool, ESSL_OP_SWIZZLE, operand);
    if (swizzle == nullptr)
        return nullptr;
    swizzle->type = type;
    memset(swizzle->datum.component_map, -1, sizeof swizzle->datum.component_map);
    memcpy(swizzle->datum.component_map, lanes, width);
    return swizzle;
}

essl_node *lir_gen_column_of(lir_gen_state *state, essl_node *matrix, uint32_t column)
{
    essl_node *index = essl_node_new_constant(state->node_pool, 1);
    essl_type *int_type =
        index != nullptr ? essl_type_store_get(state->type_store, ESSL_TYPE_INT, 1, ESSL_PRECISION_HIGH, 0) : nullptr;
    if (int_type == nullptr)
        return nullptr;
    index->type = int_type;
    index->datum.constant.values[0] = essl_scalar_from_int(column);
    return essl_node_new_index(state->node_pool, matrix, index, matrix->type->element);
}

uint32_t lir_gen_component_count(const essl_type *type)
{
    if (type->kind == ESSL_TYPE_MATRIX)
        return type->size.count * (type->element != nullptr ? type->element->vector_size : 0);
    return type->vector_size != 0 ? type->vector_size : 1;
}

essl_type *lir_gen_element_type(lir_gen_state *state, const essl_type *type, uint32_t lanes)
{
    const essl_type *scalar = type->kind == ESSL_TYPE_MATRIX ? type->element : type;
    return essl_type_store_get(state->type_store, scalar->kind, lanes, scalar->precision, scalar->is_unsigned);
}

// A lane combination with room for a piece per lane.
essl_node *lir_gen_combination(lir_gen_state *state, essl_type *type)
{
    essl_node *combined = essl_node_new_compound(state->node_pool, ESSL_COMPONENT_MAP_SIZE);
    if (combined == nullptr)
        return nullptr;
    combined->type = type;
    combined->child_count = 0;
    return combined;
}

bool lir_gen_add_piece(essl_node *combined, essl_node *piece)
{
    if (piece == nullptr || combined->child_count >= combined->capacity)
        return false;
    combined->children[combined->child_count++] = piece;
    return true;
}

// The piece placed at lanes from of a vector of width lanes.
essl_node *lir_gen_place(lir_gen_state *state, essl_node *piece, uint32_t from, uint32_t count, uint32_t width,
                         essl_type *type)
{
    int8_t lanes[ESSL_COMPONENT_MAP_SIZE];
    memset(lanes, -1, sizeof lanes);
    for (uint32_t j = 0; j < count; j++)
        lanes[from + j] = static_cast<int8_t>(j);
    return lir_gen_swizzle_of(state, piece, type, lanes, width);
}

lir_node *lir_gen_lower_rewritten(lir_gen_state *state, essl_node *node, uint32_t mode)
{
    return lir_gen_operands(node, state, mode) ? lir_gen_lower_node(state, node) : nullptr;
}

} // namespace

lir_node *lir_gen_function_call(lir_gen_state *state, essl_node *node)
{
    if (!lir_gen_drop_block_values(state))
        return nullptr;
    const essl_symbol *callee = static_cast<const essl_symbol *>(node->datum.call.callee);
    lir_function *function = callee != nullptr ? lir_gen_callee_function(state, callee) : nullptr;
    if (function == nullptr)
        return nullptr;
    uint32_t count = 0;
    for (const essl_var_decl *p = callee->parameters; p != nullptr; p = p->next)
        count++;
    if (count > node->child_count)
        return nullptr;
    uint32_t result = 0;
    lir_node *call = state->target->params_by_reference != 0
                         ? lir_gen_call_by_reference(state, node, callee, function, count)
                         : lir_gen_call_by_value(state, node, callee, function, count, &result);
    if (call == nullptr)
        return nullptr;
    node->child_count = 0;
    const essl_type *returned = callee->type;
    if (returned == nullptr || returned->kind == ESSL_TYPE_VOID)
        return call;
    return lir_node_new_call_result(state->context, state->block, lir_gen_type_of(returned), call, result);
}

lir_node *lir_gen_out_parameter_call(lir_gen_state *state, essl_node *node, uint32_t mode)
{
    const uint32_t op = node->op.number;
    const uint32_t out = op >= lir_gen_first_out_builtin && op < lir_gen_first_out_builtin + 6
                             ? lir_gen_out_arguments[op - lir_gen_first_out_builtin]
                             : 0;
    essl_node *remembered[4] = {nullptr, nullptr, nullptr, nullptr};
    essl_node *temporaries[4] = {nullptr, nullptr, nullptr, nullptr};
    for (uint32_t i = 0; i < node->child_count && i < 4; i++) {
        if ((out & (1u << i)) == 0 || node->children[i] == nullptr)
            continue;
        temporaries[i] = lir_gen_temporary(state, "%out_param_tmp", node->children[i]->type);
        if (temporaries[i] == nullptr)
            return nullptr;
        remembered[i] = node->children[i];
        node->children[i] = temporaries[i];
    }
    lir_node *result = lir_gen_lower_rewritten(state, node, mode);
    for (uint32_t i = 0; i < 4; i++)
        if (remembered[i] != nullptr)
            node->children[i] = remembered[i];
    if (result == nullptr || !lir_gen_drop_block_values(state))
        return nullptr;
    for (uint32_t i = 0; i < 4; i++)
        if (remembered[i] != nullptr && !lir_gen_assign(state, remembered[i], temporaries[i]))
            return nullptr;
    return result;
}

essl_node *lir_gen_take_components(lir_gen_state *state, uint32_t *count, uint32_t offset, essl_node *argument)
{
    const essl_type *type = argument->type;
    const uint32_t total = lir_gen_component_count(type);
    if (offset >= total)
        return nullptr;
    if (*count > total - offset)
        *count = total - offset;
    const uint32_t k = *count;
    if (offset == 0 && k == total && type->kind != ESSL_TYPE_MATRIX)
        return argument;
    essl_type *piece_type = lir_gen_element_type(state, type, k);
    if (piece_type == nullptr)
        return nullptr;
    if (type->kind != ESSL_TYPE_MATRIX) {
        int8_t lanes[ESSL_COMPONENT_MAP_SIZE];
        for (uint32_t j = 0; j < k; j++)
            lanes[j] = static_cast<int8_t>(offset + j);
        return lir_gen_swizzle_of(state, argument, piece_type, lanes, k);
    }
    // The needed parts of the matrix's columns, each placed in its lanes.
    const uint32_t rows = type->element->vector_size;
    essl_node *combined = lir_gen_combination(state, piece_type);
    if (combined == nullptr || rows == 0)
        return nullptr;
    uint32_t filled = 0;
    while (filled < k) {
        const uint32_t column = (offset + filled) / rows;
        const uint32_t row = (offset + filled) % rows;
        const uint32_t take = rows - row < k - filled ? rows - row : k - filled;
        essl_node *part = lir_gen_column_of(state, argument, column);
        essl_type *part_type = part != nullptr ? lir_gen_element_type(state, type, take) : nullptr;
        if (part_type == nullptr)
            return nullptr;
        int8_t lanes[ESSL_COMPONENT_MAP_SIZE];
        for (uint32_t j = 0; j < take; j++)
            lanes[j] = static_cast<int8_t>(row + j);
        if (take != rows)
            part = lir_gen_swizzle_of(state, part, part_type, lanes, take);
        if (part != nullptr && !(filled == 0 && take == k))
            part = lir_gen_place(state, part, filled, take, k, piece_type);
        const uint32_t child = combined->child_count;
        if (!lir_gen_add_piece(combined, part))
            return nullptr;
        for (uint32_t j = 0; j < take; j++)
            combined->datum.component_map[filled + j] = static_cast<int8_t>(child);
        filled += take;
    }
    return combined->child_count == 1 ? combined->children[0] : combined;
}

essl_node *lir_gen_gather_components(lir_gen_state *state, uint32_t count, uint32_t *argument, uint32_t *offset,
                                     essl_node *constructor)
{
    essl_type *type = lir_gen_element_type(state, constructor->type, count);
    essl_node *combined = type != nullptr ? lir_gen_combination(state, type) : nullptr;
    if (combined == nullptr)
        return nullptr;
    const essl_type *scalar =
        constructor->type->kind == ESSL_TYPE_MATRIX ? constructor->type->element : constructor->type;
    uint32_t filled = 0;
    while (filled < count && *argument < constructor->child_count) {
        essl_node *source = constructor->children[*argument];
        if (source == nullptr)
            return nullptr;
        uint32_t take = count - filled;
        essl_node *piece = lir_gen_take_components(state, &take, *offset, source);
        if (piece == nullptr)
            return nullptr;
        if (piece->type->kind != scalar->kind ||
            lir_gen_precision_size_class(piece->type->precision) != lir_gen_precision_size_class(scalar->precision)) {
            essl_type *wanted =
                essl_type_store_get(state->type_store, scalar->kind, take, scalar->precision, scalar->is_unsigned);
            essl_node *converted =
                wanted != nullptr
                    ? essl_node_new_type_convert(state->node_pool, ESSL_OP_PRECISION_CONVERT, piece, piece->type)
                    : nullptr;
            if (converted == nullptr)
                return nullptr;
            converted->type = wanted;
            piece = converted;
        }
        if (!(filled == 0 && take == count))
            piece = lir_gen_place(state, piece, filled, take, count, type);
        const uint32_t child = combined->child_count;
        if (!lir_gen_add_piece(combined, piece))
            return nullptr;
        for (uint32_t j = 0; j < take; j++)
            combined->datum.component_map[filled + j] = static_cast<int8_t>(child);
        filled += take;
        *offset += take;
        if (*offset >= lir_gen_component_count(source->type)) {
            *argument += 1;
            *offset = 0;
        }
    }
    if (filled < count)
        return nullptr;
    return combined->child_count == 1 ? combined->children[0] : combined;
}

lir_node *lir_gen_constructor(lir_gen_state *state, essl_node *node, uint32_t mode)
{
    essl_type *type = node->type;
    if (type == nullptr)
        return nullptr;
    if (type->kind == ESSL_TYPE_ARRAY)
        return lir_gen_lower_rewritten(state, node, mode);
    essl_node *single = node->child_count == 1 ? node->children[0] : nullptr;
    const bool scalar_argument = single != nullptr && single->type != nullptr && single->type->vector_size == 1 &&
                                 single->type->kind != ESSL_TYPE_MATRIX && single->type->kind != ESSL_TYPE_ARRAY;
    essl_node *source = node;
    if (type->kind == ESSL_TYPE_MATRIX) {
        const uint32_t columns = type->size.count;
        const uint32_t rows = type->element != nullptr ? type->element->vector_size : 0;
        essl_type *column_type = type->element;
        if (columns == 0 || rows == 0 || columns > 4 || rows > 4)
            return nullptr;
        if (scalar_argument) {
            // The scalar on the diagonal, zeros elsewhere.
            essl_type *element = lir_gen_element_type(state, type, 1);
            essl_node *value = element != nullptr
                                   ? lir_gen_convert_to_type(state->type_store, state->node_pool, element, single, node)
                                   : nullptr;
            essl_node *zero = value != nullptr ? lir_gen_fill_constant(state, element, 0.0) : nullptr;
            source = zero != nullptr ? essl_node_new_constructor(state->node_pool, columns * rows) : nullptr;
            if (source == nullptr)
                return nullptr;
            source->type = type;
            source->child_count = columns * rows;
            for (uint32_t c = 0; c < columns; c++)
                for (uint32_t r = 0; r < rows; r++)
                    source->children[c * rows + r] = c == r ? value : zero;
        }
        essl_node *rebuilt = essl_node_new_constructor(state->node_pool, columns);
        if (rebuilt == nullptr)
            return nullptr;
        rebuilt->type = type;
        rebuilt->child_count = columns;
        const bool from_matrix = single != nullptr && single->type != nullptr && single->type->kind == ESSL_TYPE_MATRIX;
        uint32_t argument = 0;
        uint32_t offset = 0;
        for (uint32_t c = 0; c < columns; c++) {
            essl_node *column = nullptr;
            if (!from_matrix) {
                column = lir_gen_gather_components(state, rows, &argument, &offset, source);
            } else {
                const uint32_t their_columns = single->type->size.count;
                const uint32_t their_rows = single->type->element != nullptr ? single->type->element->vector_size : 0;
                essl_node *identity = lir_gen_fill_constant(state, column_type, 0.0);
                if (identity == nullptr)
                    return nullptr;
                if (c < rows)
                    identity->datum.constant.values[c] = essl_scalar_from_float(1.0);
                if (c >= their_columns) {
                    column = identity;
                } else {
                    essl_node *theirs = lir_gen_column_of(state, single, c);
                    const uint32_t keep = their_rows < rows ? their_rows : rows;
                    essl_type *keep_type = theirs != nullptr ? lir_gen_element_type(state, type, keep) : nullptr;
                    int8_t lanes[ESSL_COMPONENT_MAP_SIZE];
                    for (uint32_t j = 0; j < keep; j++)
                        lanes[j] = static_cast<int8_t>(j);
                    column = keep_type != nullptr && keep != their_rows
                                 ? lir_gen_swizzle_of(state, theirs, keep_type, lanes, keep)
                                 : theirs;
                    if (column != nullptr && keep < rows) {
                        // The rows below theirs from the identity column.
                        essl_node *placed = lir_gen_place(state, column, 0, keep, rows, column_type);
                        essl_node *combined = placed != nullptr ? lir_gen_combination(state, column_type) : nullptr;
                        if (combined == nullptr)
                            return nullptr;
                        combined->children[0] = placed;
                        combined->children[1] = identity;
                        combined->child_count = 2;
                        for (uint32_t r = 0; r < rows; r++)
                            combined->datum.component_map[r] = r < keep ? 0 : 1;
                        column = combined;
                    }
                }
            }
            if (column == nullptr)
                return nullptr;
            rebuilt->children[c] = column;
        }
        return lir_gen_lower_rewritten(state, rebuilt, mode);
    }
    const uint32_t width = lir_gen_component_count(type);
    if (scalar_argument && width >= 2) {
        // One value in every lane.
        essl_type *element = lir_gen_element_type(state, type, 1);
        essl_node *value = element != nullptr
                               ? lir_gen_convert_to_type(state->type_store, state->node_pool, element, single, node)
                               : nullptr;
        int8_t lanes[ESSL_COMPONENT_MAP_SIZE] = {};
        essl_node *splat = value != nullptr ? lir_gen_swizzle_of(state, value, type, lanes, width) : nullptr;
        return splat != nullptr ? lir_gen_lower_rewritten(state, splat, mode) : nullptr;
    }
    uint32_t argument = 0;
    uint32_t offset = 0;
    essl_node *combined = lir_gen_gather_components(state, width, &argument, &offset, node);
    if (combined == nullptr)
        return nullptr;
    // An argument taken whole (same kind and width, another signedness or
    // precision) is lowered as it stands: its own type says what it
    // computes, and its value already has the constructor's LIR type.
    return lir_gen_expr_in_mode(combined, state, mode);
}
