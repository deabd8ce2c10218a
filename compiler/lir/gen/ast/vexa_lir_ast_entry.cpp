// The entry preparation: what each shader kind's entry wrapper does around
// main, and the inputs and outputs it moves so that the shader body works
// on ordinary globals.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtin_functions.h"
#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "compiler/lir/gen/ast/vexa_lir_ast_prepare.h"

namespace {

// These codes are what this code stores in or compares with symbol qualifiers: the interpolation
// pair is set on fragment inputs, the patch code is compared before a patch output turns shared,
// and the direction goes on forwarded wrapper parameters.
const uint32_t lir_pinterpolation_smooth = 1;
const uint32_t lir_pinterpolation_flat = 2;
const uint32_t lir_pauxiliary_patch = 2;
const uint32_t lir_pdirection_in = 1;

// Looks in the unit's own scope under the exact name. A name bound to something other than a
// variable gives NULL just as an absent one does, so callers test one result for both cases.
essl_symbol *lir_pglobal(const essl_node *unit, const char *name)
{
    essl_symbol *symbol = essl_scope_lookup_local(unit->op.scope, name, lir_ast_name_length(name));
    return symbol != nullptr && symbol->category == ESSL_SYMBOL_VARIABLE ? symbol : nullptr;
}

essl_type *lir_ptype(lir_ast_prepare_state *state, uint32_t kind, uint32_t size, uint32_t precision,
                     uint32_t is_unsigned)
{
    return essl_type_store_get(state->types, kind, size, precision, is_unsigned);
}

essl_type *lir_pvoid(lir_ast_prepare_state *state)
{
    return lir_ptype(state, ESSL_TYPE_VOID, 1, 0, 0);
}

// The caller picks the type, so a constant compared with a variable can carry that variable's
// type. NULL when the node cannot be made, which lir_pbinary then passes on.
essl_node *lir_pint_constant(cmpbep_pool *pool, essl_type *type, int64_t value)
{
    essl_node *node = essl_node_new_constant(pool, 1);
    if (node != nullptr) {
        node->type = type;
        node->datum.constant.values[0] = essl_scalar_from_int(value);
    }
    return node;
}

// A NULL operand gives a NULL result, so callers can nest reference and constant builders as
// arguments and test just the final node.
essl_node *lir_pbinary(cmpbep_pool *pool, uint32_t op, essl_node *left, essl_node *right, essl_type *type)
{
    essl_node *node = left != nullptr && right != nullptr ? essl_node_new_binary(pool, op, left, right) : nullptr;
    if (node != nullptr)
        node->type = type;
    return node;
}

// The scope may be NULL: the block of patch output copies has none of its own, as it becomes a
// branch inside the wrapper's body.
essl_node *lir_pblock(cmpbep_pool *pool, essl_scope *scope)
{
    essl_node *block = essl_node_new_block(pool);
    if (block != nullptr)
        block->op.scope = scope;
    return block;
}

// A function symbol of the preparation: category 2, marked as an entry.
essl_symbol *lir_pfunction(lir_ast_prepare_state *state, const char *name, essl_type *type)
{
    essl_symbol *function = essl_symbol_new_function(state->pool, name, lir_ast_name_length(name), type, nullptr, 0);
    if (function != nullptr) {
        // Both marks are set by hand, since the shader source holds no call of the wrapper that
        // could mark it as used.
        function->entry = 1;
        function->used = 1;
    }
    return function;
}

// The wrapper's definition statement, appended to the unit.
bool lir_pdefine(lir_ast_prepare_state *state, essl_symbol *function, essl_node *body)
{
    essl_node *declaration = essl_node_new_function_decl(state->pool, function);
    if (declaration == nullptr)
        return false;
    // The body is tied to both the declaration and the symbol, so it has to be final by now.
    // lir_pguard_patch swaps the wrapper's body for an outer block and therefore runs before this.
    declaration->children[0] = body;
    function->definition = body;
    return lir_ast_append(state->pool, state->log, state->unit, declaration) != 0;
}

// The call starts with no arguments; lir_ast_add_jump_parameters appends them when main takes
// parameters to forward. A main symbol without a type gives a call of type void.
essl_node *lir_pcall_main(lir_ast_prepare_state *state)
{
    essl_node *call = essl_node_new_function_call(state->pool, state->main_function, 0);
    if (call != nullptr)
        call->type = state->main_function->type != nullptr ? state->main_function->type : lir_pvoid(state);
    return call;
}

// The return carries no value even when its type is not void. Fragment results reach later stages
// through program->entry_outputs, not through an operand of this node.
essl_node *lir_preturn(lir_ast_prepare_state *state, essl_type *type)
{
    essl_node *node = essl_node_new_jump(state->pool, ESSL_NODE_RETURN, nullptr);
    if (node != nullptr)
        node->type = type;
    return node;
}

// The symbol joins the plain globals but is not taken off its former list. The caller does that:
// lir_pfragment_inputs rebuilds its list, and lir_pdrop_demoted filters the fragment outputs.
bool lir_pmove_to_plain(lir_ast_prepare_state *state, essl_symbol *symbol)
{
    lir_ast_demote(symbol);
    return essl_symbol_list_append(state->pool, &state->program->plain_globals, symbol) != 0;
}

// ---- driver inputs ----

bool lir_pdriver_input(lir_ast_prepare_state *state, const char *name, essl_type *type, uint32_t storage, uint32_t id,
                       bool used)
{
    // The test for a NULL type lets callers pass the result of lir_ptype straight in, so a failed
    // type lookup ends as a failed declaration.
    return type != nullptr &&
           lir_ast_declare_driver_input(state->pool, state->log, state->program, state->unit, state->unit->op.scope,
                                        name, type, storage, ESSL_SCOPE_CLASS_GLOBAL, id, used) != nullptr;
}

// The result is used as the vector size of the geometry index input, so it stays between 1 and 4:
// points give a scalar, lines a vector of two.
uint32_t lir_pprimitive_vertices(uint32_t primitive)
{
    switch (primitive) {
    case ESSL_PRIMITIVE_POINTS:
        return 1;
    case ESSL_PRIMITIVE_LINES:
        return 2;
    case ESSL_PRIMITIVE_TRIANGLES:
    case ESSL_PRIMITIVE_TRIANGLES_ADJACENCY:
        return 3;
    default:
        return 4;
    }
}

// A stage with nothing to declare succeeds. The joined calls stop at the first failure, so a false
// result can leave earlier declarations of the same stage in the unit.
bool lir_pdriver_inputs(lir_ast_prepare_state *state, uint32_t kind)
{
    essl_type *high_int = lir_ptype(state, ESSL_TYPE_INT, 1, ESSL_PRECISION_HIGH, 0);
    switch (kind) {
    case LIR_SHADER_TESS_EVALUATION: {
        // The shader's own gl_TessCoord decides whether the driver's coordinate input counts as
        // used. The input is declared either way, and a missing symbol counts as unused.
        const essl_symbol *coord = lir_pglobal(state->unit, "gl_TessCoord");
        return lir_pdriver_input(state, "gl_vexa_PrimitiveID", high_int, 5, 33, true) &&
               lir_pdriver_input(state, "gl_vexa_TessCoord",
                                 lir_ptype(state, ESSL_TYPE_INT, 2, ESSL_PRECISION_MEDIUM, 1), 5, 55,
                                 coord != nullptr && coord->used);
    }
    case LIR_SHADER_TESS_CONTROL:
        return lir_pdriver_input(state, "gl_vexa_IndexBuffer",
                                 lir_ptype(state, ESSL_TYPE_INT, 1, ESSL_PRECISION_HIGH, 1), 7, 62, true);
    case LIR_SHADER_GEOMETRY: {
        const uint32_t vertices = lir_pprimitive_vertices(state->program->layout.input_primitive);
        return lir_pdriver_input(state, "gl_vexa_IndexBufferInGeometry",
                                 lir_ptype(state, ESSL_TYPE_INT, vertices, ESSL_PRECISION_HIGH, 1), 5, 62, true) &&
               lir_pdriver_input(state, "gl_vexa_PrimitiveID", high_int, 5, 33, true);
    }
    case LIR_SHADER_FRAGMENT:
        // Without the geometry shader extension the fragment stage gets no primitive input, and
        // that is a success rather than an error.
        if (!essl_extension_is_enabled(state->program->extensions, ESSL_EXT_OES_GEOMETRY_SHADER))
            return true;
        return lir_pdriver_input(state, "gl_vexa_PrimitiveID", high_int, 18, 33, true);
    default:
        return true;
    }
}

// Built-in constant vectors the shader uses get their declarations.
bool lir_pconstant_vectors(lir_ast_prepare_state *state)
{
    for (essl_symbol_list *entry = state->program->plain_globals.first; entry != nullptr; entry = entry->next) {
        essl_symbol *symbol = entry->symbol;
        const essl_type *type = symbol->type;
        // A symbol must pass every test: used, const, a float, int or bool vector of at least two
        // components, and with a definition to serve as its initialiser. An ivec3 passes the size
        // test, while a plain int is skipped.
        if (!symbol->used || symbol->source_value != 0 || (symbol->qualifiers.storage & ESSL_STORAGE_CONST) == 0 ||
            type == nullptr ||
            (type->kind != ESSL_TYPE_FLOAT && type->kind != ESSL_TYPE_INT && type->kind != ESSL_TYPE_BOOL) ||
            type->vector_size < 2 || symbol->definition == nullptr)
            continue;
        essl_node *declaration = essl_node_new_variable_decl(state->pool, symbol, symbol->definition);
        if (!lir_ast_append(state->pool, state->log, state->unit, declaration))
            return false;
    }
    return true;
}

// ---- fragment inputs ----

struct lir_pcopy_in {
    // old_symbol is the variable the shader body refers to, by now a plain global, and copy is the
    // redeclared input that takes its place in the list. The wrapper assigns copy to old_symbol
    // before it calls main.
    essl_symbol *old_symbol;
    essl_symbol *copy;
};

// Splits other_globals three ways: some built-ins move to the fragment inputs as they are, some
// are replaced by a redeclared copy, and the rest stay. The remaining list is built aside and
// stored after the loop, because the loop is still walking the old one.
bool lir_pfragment_inputs(lir_ast_prepare_state *state, cmpbep_ptr_array *copies)
{
    essl_frontend_result *program = state->program;
    essl_symbol_list_head kept = {nullptr, nullptr};
    for (essl_symbol_list *entry = program->other_globals.first; entry != nullptr; entry = entry->next) {
        essl_symbol *symbol = entry->symbol;
        const uint32_t id = symbol->builtin_id;
        if (id == 39 || id == 41 || id == 42) {
            symbol->scope_class = ESSL_SCOPE_CLASS_GLOBAL;
            symbol->storage_kind = ESSL_ADDRESS_SPACE_FRAGMENT_IN;
            // Only id 39 is flat; 41 and 42 are interpolated smoothly.
            symbol->qualifiers.interpolation = id == 39 ? lir_pinterpolation_flat : lir_pinterpolation_smooth;
            if (!essl_symbol_list_append(state->pool, &program->fragment_inputs, symbol))
                return false;
            continue;
        }
        essl_symbol *listed = symbol;
        if (id == 43 || id == 44 || id == 45 || id == 57 || id == 80) {
            // The redeclaration comes before lir_pmove_to_plain, while the symbol still has its
            // input storage. After the demotion there would be no input properties left to
            // redeclare from.
            essl_symbol *copy = lir_ast_redeclare(state->pool, state->log, state->unit, symbol);
            lir_pcopy_in *pair = static_cast<lir_pcopy_in *>(cmpbep_pool_alloc(state->pool, sizeof(lir_pcopy_in)));
            if (copy == nullptr || pair == nullptr || !lir_pmove_to_plain(state, symbol))
                return false;
            pair->old_symbol = symbol;
            pair->copy = copy;
            // Only a used copy is queued for the assignment in the wrapper. An unused one is still
            // redeclared and listed, but costs no statement.
            if (copy->used && !cmpbep_ptr_array_push(copies, pair))
                return false;
            listed = copy;
        }
        if (!essl_symbol_list_append(state->pool, &kept, listed))
            return false;
    }
    program->other_globals = kept;
    return true;
}

// ---- fragment outputs ----

struct lir_poutputs {
    // Slot i holds the expression the wrapper delivers for output i, NULL when there is none.
    // types may stay NULL beside a filled slot, as with block members after the first. A NULL
    // return_type makes the wrapper void.
    essl_node *slots[ESSL_ENTRY_OUTPUT_SLOTS];
    essl_type *types[ESSL_ENTRY_OUTPUT_SLOTS];
    essl_type *return_type;
};

// NULL, types already at high precision and types that carry no precision come back unchanged, so
// a new type is requested only when the precision really differs.
essl_type *lir_phigh(lir_ast_prepare_state *state, essl_type *type)
{
    if (type == nullptr || essl_type_get_precision(type) == ESSL_PRECISION_HIGH || !essl_type_carries_precision(type))
        return type;
    return essl_type_with_precision(state->types, type, ESSL_PRECISION_HIGH);
}

// Builds base[index] with a constant index and gives the node the element's type. A NULL base
// gives NULL, so a failed reference can be passed in directly. The index is not checked against
// the array size; callers stay within it.
essl_node *lir_pelement(lir_ast_prepare_state *state, essl_node *base, uint32_t index)
{
    essl_type *element = base != nullptr ? essl_type_get_element_type(base->type) : nullptr;
    essl_node *constant =
        lir_pint_constant(state->pool, lir_ptype(state, ESSL_TYPE_INT, 1, ESSL_PRECISION_HIGH, 0), index);
    if (element == nullptr || constant == nullptr)
        return nullptr;
    essl_node *node = essl_node_new_index(state->pool, base, constant, element);
    if (node != nullptr)
        node->type = element;
    return node;
}

// Removes the demoted outputs from the fragment output list.
bool lir_pdrop_demoted(lir_ast_prepare_state *state)
{
    // Demotion is recognised by the storage kind: a symbol that no longer has fragment output
    // storage is left out. This has to run after the outputs were collected, and it keeps the
    // order of those that remain.
    essl_symbol_list_head kept = {nullptr, nullptr};
    for (essl_symbol_list *entry = state->program->fragment_outputs.first; entry != nullptr; entry = entry->next)
        if (entry->symbol->storage_kind == ESSL_ADDRESS_SPACE_FRAGMENT_OUT &&
            !essl_symbol_list_append(state->pool, &kept, entry->symbol))
            return false;
    state->program->fragment_outputs = kept;
    return true;
}

// Version 100 shaders have one output here. A used gl_FragData wins and delivers just its element
// 0; otherwise gl_FragColor is taken. When neither applies the function still succeeds, with all
// slots empty and the entry kind untouched, which leads to a void wrapper.
bool lir_poutputs_100(lir_ast_prepare_state *state, lir_poutputs *out)
{
    essl_symbol *data = lir_pglobal(state->unit, "gl_FragData");
    essl_symbol *variable = data != nullptr && data->used ? data : lir_pglobal(state->unit, "gl_FragColor");
    if (variable == nullptr)
        return true;
    essl_node *value = lir_ast_ref(state->pool, variable);
    if (variable == data)
        value = lir_pelement(state, value, 0);
    essl_type *type = value != nullptr ? value->type : nullptr;
    essl_node *converted =
        type != nullptr ? essl_node_new_type_convert(state->pool, ESSL_OP_PRECISION_CONVERT, value, type) : nullptr;
    if (converted == nullptr || !lir_pmove_to_plain(state, variable))
        return false;
    converted->type = type;
    out->slots[0] = converted;
    out->types[0] = type;
    out->return_type = type;
    state->program->entry_kind = state->program->block_output ? LIR_AST_WRAPPER_BLOCK : LIR_AST_WRAPPER_SINGLE;
    return true;
}

// A NULL value is a failure, but a slot past the end is dropped and reported as success, so
// callers can run through a long array without checking the bound. The type, raised to high
// precision, is stored only when asked for.
bool lir_pfill(lir_ast_prepare_state *state, lir_poutputs *out, uint32_t slot, essl_node *value, bool typed)
{
    if (value == nullptr)
        return false;
    if (slot >= ESSL_ENTRY_OUTPUT_SLOTS)
        return true;
    out->slots[slot] = value;
    if (typed) {
        out->types[slot] = lir_phigh(state, value->type);
        if (out->types[slot] == nullptr)
            return false;
    }
    return true;
}

// The members a block output's wrapper reads: those the shader refers to,
// all of them when the block is read back from the framebuffer.
bool lir_pblock_outputs(lir_ast_prepare_state *state, lir_poutputs *out, essl_symbol *block)
{
    essl_node *base = lir_ast_ref(state->pool, block);
    const essl_type *type = block->type;
    // For an array of blocks only element 0 is read, and the member list is taken from the element
    // type.
    if (base != nullptr && type->kind == ESSL_TYPE_ARRAY) {
        base = lir_pelement(state, base, 0);
        type = type->element;
    }
    if (base == nullptr)
        return false;
    const bool all = (block->qualifiers.storage & ESSL_STORAGE_INOUT) != 0;
    // Slots are handed out in member order, not by location, and a skipped member takes none. With
    // used members a, b[2] and c, a gets slot 0, b[0] and b[1] get 1 and 2, and c gets 3. Only
    // slot 0 records a type, which becomes the return type.
    uint32_t slot = 0;
    for (essl_var_decl *member = type->members; member != nullptr; member = member->next) {
        if (!all && !member->used)
            continue;
        essl_node *select = essl_node_new_unary(state->pool, ESSL_OP_MEMBER_SELECT, base);
        if (select == nullptr)
            return false;
        select->datum.member = member;
        select->type = member->type;
        if (member->type->kind != ESSL_TYPE_ARRAY) {
            if (!lir_pfill(state, out, slot, select, slot == 0))
                return false;
            slot++;
            continue;
        }
        for (uint32_t i = 0; i < member->type->size.count; i++, slot++)
            if (!lir_pfill(state, out, slot, lir_pelement(state, select, i), slot == 0))
                return false;
    }
    // This flag makes lir_poutputs_300 choose the block wrapper kind instead of the MRT one once
    // its walk ends.
    state->program->block_output = 1;
    state->program->root_functions[LIR_AST_FRAGMENT_OUTPUT_SLOT] = block;
    return lir_pmove_to_plain(state, block);
}

bool lir_poutputs_300(lir_ast_prepare_state *state, lir_poutputs *out)
{
    essl_frontend_result *program = state->program;
    // The outputs are collected before any is handled, because the loop below demotes them and so
    // changes the very storage kind this selection tests.
    cmpbep_ptr_array outputs;
    if (!cmpbep_ptr_array_init(&outputs, state->pool, 8))
        return false;
    for (essl_symbol_list *entry = program->fragment_outputs.first; entry != nullptr; entry = entry->next)
        if (entry->symbol->storage_kind == ESSL_ADDRESS_SPACE_FRAGMENT_OUT &&
            !cmpbep_ptr_array_push(&outputs, entry->symbol))
            return false;
    for (uint32_t i = 0; i < outputs.count; i++) {
        essl_symbol *variable = static_cast<essl_symbol *>(outputs.items[i]);
        const essl_type *type = variable->type;
        if (type == nullptr)
            continue;
        const essl_type *inner = type->kind == ESSL_TYPE_ARRAY ? type->element : type;
        if (inner->kind == ESSL_TYPE_INTERFACE_BLOCK) {
            if (!lir_pblock_outputs(state, out, variable))
                return false;
            // A block fills the slots from 0 upwards by itself, so the walk ends here and no
            // located output can overwrite them.
            break;
        }
        const uint64_t location = variable->qualifiers.location;
        // The 64-bit location is tested before it is narrowed, so a huge value cannot wrap round
        // to a valid slot. An output skipped here is not demoted and therefore stays in the
        // fragment output list.
        if (location >= ESSL_ENTRY_OUTPUT_SLOTS)
            continue;
        const uint32_t slot = static_cast<uint32_t>(location);
        essl_node *base = lir_ast_ref(state->pool, variable);
        if (type->kind != ESSL_TYPE_ARRAY) {
            if (!lir_pfill(state, out, slot, base, true))
                return false;
        } else {
            // An array takes consecutive slots from its location: three elements at location 2
            // fill slots 2, 3 and 4. Elements past the last slot are dropped by lir_pfill.
            for (uint32_t e = 0; e < type->size.count; e++)
                if (!lir_pfill(state, out, slot + e, lir_pelement(state, base, e), true))
                    return false;
        }
        // An array is recorded once, under its first slot, even though its elements fill several.
        program->root_functions[LIR_AST_FRAGMENT_OUTPUT_SLOT + slot] = variable;
        if (!lir_pmove_to_plain(state, variable))
            return false;
    }
    program->entry_kind = program->block_output ? LIR_AST_WRAPPER_BLOCK : LIR_AST_WRAPPER_MRT;
    // With no output at location 0 this is NULL and the wrapper returns void, while the other
    // filled slots are still handed on through entry_outputs.
    out->return_type = out->types[0];
    return true;
}

// ---- the wrappers ----

struct lir_pwrapper {
    // body is where statements are appended and may be replaced by lir_pguard_patch; scope stays
    // the same and is shared by the block that takes its place.
    essl_symbol *function;
    essl_node *body;
    essl_scope *scope;
};

// Makes the function, a scope below the unit's and a body that opens with the shader's global
// initialisers. Whatever the callers append, such as copied inputs and the call of main, thus runs
// after the globals have their starting values.
bool lir_pwrapper_begin(lir_ast_prepare_state *state, lir_pwrapper *wrapper, const char *name, essl_type *type)
{
    wrapper->function = lir_pfunction(state, name, type);
    wrapper->scope = essl_scope_push(state->unit->op.scope);
    wrapper->body = lir_pblock(state->pool, wrapper->scope);
    if (wrapper->function == nullptr || wrapper->scope == nullptr || wrapper->body == nullptr)
        return false;
    return lir_ast_global_initialisers(state->pool, state->log, state->program, state->unit, wrapper->body,
                                       state->excluded_names, state->excluded_count) != 0;
}

bool lir_pappend_call(lir_ast_prepare_state *state, lir_pwrapper *wrapper)
{
    essl_node *call = lir_pcall_main(state);
    if (call == nullptr)
        return false;
    // With the jump extension main can take parameters, so the wrapper gets the same ones and
    // passes them on. Otherwise the call keeps its empty argument list.
    if (essl_extension_is_enabled(state->program->extensions, ESSL_EXT_QOR_JUMP) &&
        !lir_ast_add_jump_parameters(state, wrapper->function, call))
        return false;
    return lir_ast_append(state->pool, state->log, wrapper->body, call) != 0;
}

// Per-patch outputs of a patch with several invocations: invocation 0
// copies the values the invocations share after they all wrote them.
bool lir_ppatch_outputs(lir_ast_prepare_state *state, lir_pwrapper *wrapper)
{
    // For each used output the variable main writes turns into a shared one, and a fresh copy
    // takes its place as the patch output. What follows the call of main is then: barrier(); if
    // (gl_InvocationID == 0) { copy = variable; }, with one assignment for each output.
    essl_frontend_result *program = state->program;
    cmpbep_ptr_array symbols;
    essl_node *copies = lir_pblock(state->pool, nullptr);
    if (copies == nullptr || !cmpbep_ptr_array_init(&symbols, state->pool, 8))
        return false;
    for (essl_symbol_list *entry = program->patch_outputs.first; entry != nullptr; entry = entry->next)
        if (entry->symbol->storage_kind == 8 && !cmpbep_ptr_array_push(&symbols, entry->symbol))
            return false;
    essl_symbol_list_head rebuilt = {nullptr, nullptr};
    // The array is emptied from its end, so the rebuilt list runs the other way round: A, B, C
    // becomes C, B, A. An unused output is listed again as it was, with no copy.
    while (symbols.count != 0) {
        essl_symbol *symbol = static_cast<essl_symbol *>(cmpbep_ptr_array_pop(&symbols));
        essl_symbol *listed = symbol;
        if (symbol->used) {
            essl_symbol *copy = lir_ast_redeclare(state->pool, state->log, state->unit, symbol);
            if (copy == nullptr)
                return false;
            // The redeclaration above must come first, while the symbol still describes a patch
            // output. From here on it is an ordinary shared variable, without built-in id or patch
            // qualifier.
            symbol->storage_kind = 2;
            symbol->qualifiers.storage = ESSL_STORAGE_SHARED;
            symbol->builtin_id = 0;
            symbol->scope_class = ESSL_SCOPE_CLASS_GLOBAL;
            if (symbol->qualifiers.auxiliary == lir_pauxiliary_patch)
                symbol->qualifiers.auxiliary = 0;
            essl_node *assign =
                lir_ast_assign(state->pool, lir_ast_ref(state->pool, copy), lir_ast_ref(state->pool, symbol));
            if (!essl_symbol_list_append(state->pool, &program->shared_variables, symbol) ||
                !lir_ast_append(state->pool, state->log, copies, assign))
                return false;
            listed = copy;
        }
        if (!essl_symbol_list_append(state->pool, &rebuilt, listed))
            return false;
    }
    program->patch_outputs = rebuilt;
    // With no used output there is nothing to copy, so neither the barrier nor the test is added
    // and gl_InvocationID need not exist.
    if (copies->child_count == 0)
        return true;
    essl_symbol *invocation = lir_pglobal(state->unit, "gl_InvocationID");
    if (invocation == nullptr)
        return false;
    essl_type *void_type = lir_pvoid(state);
    essl_node *barrier =
        essl_node_new_builtin_call(state->pool, ESSL_BUILTIN_FUNCTION_BARRIER, nullptr, nullptr, nullptr);
    essl_type *bool_type = lir_ptype(state, ESSL_TYPE_BOOL, 1, 0, 0);
    // The operator and the constant both follow the type of gl_InvocationID, so the two sides of
    // the comparison match.
    essl_node *test =
        lir_pbinary(state->pool, essl_type_equal_operator(invocation->type), lir_ast_ref(state->pool, invocation),
                    lir_pint_constant(state->pool, invocation->type, 0), bool_type);
    essl_node *branch = test != nullptr ? essl_node_new_if(state->pool, test, copies, nullptr) : nullptr;
    if (barrier == nullptr || branch == nullptr)
        return false;
    barrier->type = void_type;
    // The barrier goes in ahead of the branch. The other way round, invocation 0 could copy a
    // shared value before another invocation had written it.
    return lir_ast_append(state->pool, state->log, wrapper->body, barrier) &&
           lir_ast_append(state->pool, state->log, wrapper->body, branch);
}

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 6 & 5 is 4.
// Zero is ruled out separately, since it would pass that test.
bool lir_ppower_of_two(uint32_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// Patches padded to a power of two run invocations past the patch's own:
// only invocations 0 to n - 1 may run main and write their vertex.
bool lir_pguard_patch(lir_ast_prepare_state *state, lir_pwrapper *wrapper, uint32_t n)
{
    const essl_compiler_options *options = state->program->target->options;
    const uint32_t warp = options != nullptr ? hwfeat_get_warp_width(options->gpu.features) : 0;
    // With a warp width of 16, a patch of 3 is guarded because 3 is below 8 and not a power of
    // two. A patch of 4 needs no padding, and one of 9 is not below half the warp. Missing options
    // give width 0, and so no guard.
    if (!(n < warp / 2) || lir_ppower_of_two(n))
        return true;
    essl_symbol *invocation = lir_pglobal(state->unit, "gl_InvocationID");
    if (invocation == nullptr)
        return false;
    essl_type *bool_type = lir_ptype(state, ESSL_TYPE_BOOL, 1, 0, 0);
    essl_node *test = lir_pbinary(state->pool, ESSL_OP_UINT_LESS, lir_ast_ref(state->pool, invocation),
                                  lir_pint_constant(state->pool, invocation->type, n), bool_type);
    // The whole body built so far, from the initialisers to the return, becomes the branch of the
    // test, and the outer block takes its place. Anything appended later would land outside the
    // guard, so this is the last step before the definition.
    essl_node *outer = lir_pblock(state->pool, wrapper->scope);
    essl_node *branch = test != nullptr ? essl_node_new_if(state->pool, test, wrapper->body, nullptr) : nullptr;
    if (outer == nullptr || branch == nullptr || !lir_ast_append(state->pool, state->log, outer, branch))
        return false;
    wrapper->body = outer;
    return true;
}

// Appends what has to follow the call of main, since the redirected outputs take the values main
// left in the globals. Fragment shaders add nothing here; their results are handled by
// lir_pwrapped_stage.
bool lir_pstage_statements(lir_ast_prepare_state *state, lir_pwrapper *wrapper, uint32_t kind)
{
    essl_frontend_result *program = state->program;
    cmpbep_pool *pool = state->pool;
    switch (kind) {
    case LIR_SHADER_VERTEX:
        if (!essl_extension_is_enabled(program->extensions, ESSL_EXT_OVR_MULTIVIEW2) &&
            !lir_ast_declare_xfb_outputs(pool, state->log, program, state->unit))
            return false;
        return lir_ast_redirect_outputs(pool, state->log, program, wrapper->body, &program->vertex_outputs) != 0;
    case LIR_SHADER_TESS_EVALUATION:
        return lir_ast_declare_xfb_outputs(pool, state->log, program, state->unit) &&
               lir_ast_redirect_outputs(pool, state->log, program, wrapper->body, &program->per_vertex_outputs);
    case LIR_SHADER_TESS_CONTROL:
        // With one output vertex there is one invocation, so nothing is shared and the patch
        // outputs can be redirected directly. Larger patches go through the shared variables and
        // the barrier of lir_ppatch_outputs.
        if (program->layout.output_patch_vertices == 1)
            return lir_ast_redirect_outputs(pool, state->log, program, wrapper->body, &program->per_vertex_outputs) &&
                   lir_ast_redirect_outputs(pool, state->log, program, wrapper->body, &program->patch_outputs);
        return lir_ppatch_outputs(state, wrapper);
    default:
        return true;
    }
}

// A geometry shader gets two entries that both call main, recorded in separate root slots, and a
// third function that does not call main but only holds the redirected per-vertex outputs.
bool lir_pgeometry(lir_ast_prepare_state *state, cmpbep_ptr_array *extra_functions)
{
    static const char count_name[] = "__start_geometry_count";
    static const char output_name[] = "__start_geometry_output";
    essl_frontend_result *program = state->program;
    if (!lir_ast_declare_xfb_outputs(state->pool, state->log, program, state->unit) ||
        !lir_ast_make_entry_wrapper(state, count_name, lir_ast_name_length(count_name), LIR_AST_ENTRY_SLOT) ||
        !lir_ast_make_entry_wrapper(state, output_name, lir_ast_name_length(output_name), LIR_AST_GEOMETRY_OUTPUT_SLOT))
        return false;
    lir_pwrapper attributes;
    if (!lir_pwrapper_begin(state, &attributes, "__global_to_attribute", lir_pvoid(state)) ||
        !lir_ast_redirect_outputs(state->pool, state->log, program, attributes.body, &program->per_vertex_outputs) ||
        !lir_ast_append(state->pool, state->log, attributes.body, lir_preturn(state, lir_pvoid(state))))
        return false;
    // This function is not appended to the unit with lir_pdefine. It has just its definition set,
    // and the caller receives it through extra_functions when that array is given.
    attributes.function->definition = attributes.body;
    return extra_functions == nullptr || cmpbep_ptr_array_push(extra_functions, attributes.function);
}

// The order matters. Fragment inputs and outputs come first, because they settle the wrapper's
// name and return type. The body is then filled with initialisers, input copies, the call of main,
// stage statements, depth and stencil, and the return. The patch guard and the definition follow
// once the body is complete.
bool lir_pwrapped_stage(lir_ast_prepare_state *state, uint32_t kind)
{
    essl_frontend_result *program = state->program;
    cmpbep_ptr_array copies;
    lir_poutputs outputs;
    // Cleared for all stages: those other than fragment never fill it, and its NULL return type is
    // what makes their wrapper void.
    memset(&outputs, 0, sizeof(outputs));
    if (!cmpbep_ptr_array_init(&copies, state->pool, 4))
        return false;
    if (kind == LIR_SHADER_FRAGMENT) {
        const bool legacy = program->extensions->version == ESSL_VERSION_100;
        // lir_pdrop_demoted comes last because it finds the outputs to remove by the demotion the
        // collecting step has just done.
        if (!lir_pfragment_inputs(state, &copies) ||
            !(legacy ? lir_poutputs_100(state, &outputs) : lir_poutputs_300(state, &outputs)) ||
            !lir_pdrop_demoted(state))
            return false;
        for (uint32_t i = 0; i < ESSL_ENTRY_OUTPUT_SLOTS; i++) {
            program->entry_outputs[i] = outputs.slots[i];
            program->entry_output_types[i] = outputs.types[i];
        }
    }
    essl_type *type = outputs.return_type != nullptr ? outputs.return_type : lir_pvoid(state);
    lir_pwrapper wrapper;
    if (!lir_pwrapper_begin(state, &wrapper, lir_ast_entry_name(program->entry_kind), type))
        return false;
    // These assignments stand before the call of main, as the body reads its inputs from the plain
    // globals and would otherwise find them unset.
    for (uint32_t i = 0; i < copies.count; i++) {
        const lir_pcopy_in *pair = static_cast<const lir_pcopy_in *>(copies.items[i]);
        essl_node *assign = lir_ast_assign(state->pool, lir_ast_ref(state->pool, pair->old_symbol),
                                           lir_ast_ref(state->pool, pair->copy));
        if (!lir_ast_append(state->pool, state->log, wrapper.body, assign))
            return false;
    }
    if (!lir_pappend_call(state, &wrapper) || !lir_pstage_statements(state, &wrapper, kind))
        return false;
    if (kind == LIR_SHADER_FRAGMENT) {
        // Either pointer may still be NULL after a successful call, which means there is no such
        // statement to add. Those present go after the call of main, so they see the values it
        // wrote.
        essl_node *depth = nullptr;
        essl_node *stencil = nullptr;
        if (!lir_ast_inline_frag_depth_stencil(state->pool, state->log, program, state->unit, wrapper.scope,
                                               wrapper.function, &depth, &stencil) ||
            (depth != nullptr && !lir_ast_append(state->pool, state->log, wrapper.body, depth)) ||
            (stencil != nullptr && !lir_ast_append(state->pool, state->log, wrapper.body, stencil)))
            return false;
        const essl_symbol *mask = lir_pglobal(state->unit, "gl_SampleMask");
        if (mask != nullptr && mask->written)
            program->writes_sample_mask = 1;
    }
    if (!lir_ast_append(state->pool, state->log, wrapper.body, lir_preturn(state, type)))
        return false;
    // The return is already in the body, so the guard encloses it too. A patch of one vertex skips
    // this, as 1 is a power of two and would not be guarded anyway.
    if (kind == LIR_SHADER_TESS_CONTROL && program->layout.output_patch_vertices != 1 &&
        !lir_pguard_patch(state, &wrapper, program->layout.output_patch_vertices))
        return false;
    if (!lir_pdefine(state, wrapper.function, wrapper.body))
        return false;
    program->root_functions[LIR_AST_ENTRY_SLOT] = wrapper.function;
    return true;
}

} // namespace

const char *lir_ast_entry_name(uint32_t kind)
{
    // Only the MRT kind has a name of its own; the single and block kinds share the default one.
    return kind == LIR_AST_WRAPPER_MRT ? "__startMRT" : "__start";
}

int lir_ast_add_jump_parameters(lir_ast_prepare_state *state, essl_symbol *wrapper, essl_node *call)
{
    // Finds the end of the wrapper's list, so new parameters follow those already there.
    // Parameters and arguments are added in the same pass and in main's order, which keeps each
    // argument matched with its parameter.
    essl_var_decl **tail = &wrapper->parameters;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    for (const essl_var_decl *parameter = state->main_function->parameters; parameter != nullptr;
         parameter = parameter->next) {
        essl_qualifiers qualifiers;
        essl_qualifiers_init(&qualifiers);
        qualifiers.param_direction = lir_pdirection_in;
        essl_symbol *symbol = essl_symbol_new(state->pool, parameter->name.ptr, parameter->name.len, parameter->type,
                                              &qualifiers, ESSL_SCOPE_CLASS_PARAMETER, 0, 0, parameter->source_offset);
        essl_var_decl *declaration = essl_var_decl_new(state->pool, parameter->type, &qualifiers, &parameter->name,
                                                       nullptr, parameter->source_offset);
        essl_node *argument = lir_ast_ref(state->pool, symbol);
        if (symbol == nullptr || declaration == nullptr || argument == nullptr ||
            !essl_node_append_child(state->log, call, argument, state->pool))
            return 0;
        symbol->used = 1;
        // The declaration and the symbol describe the same parameter. This link joins them, and
        // the argument in the call refers to that same symbol.
        declaration->symbol = symbol;
        *tail = declaration;
        tail = &declaration->next;
    }
    return 1;
}

// Builds the plain form of wrapper: global initialisers, the call of main and a void return, with
// no inputs or outputs moved. Compute uses it for its single entry, geometry for both of its own.
int lir_ast_make_entry_wrapper(lir_ast_prepare_state *state, const char *name, int32_t length, uint32_t slot)
{
    char *copy = static_cast<char *>(cmpbep_pool_alloc(state->pool, static_cast<size_t>(length) + 1));
    if (copy == nullptr)
        return 0;
    memcpy(copy, name, static_cast<size_t>(length));
    lir_pwrapper wrapper;
    if (!lir_pwrapper_begin(state, &wrapper, copy, lir_pvoid(state)) || !lir_pappend_call(state, &wrapper) ||
        !lir_ast_append(state->pool, state->log, wrapper.body, lir_preturn(state, lir_pvoid(state))) ||
        !lir_pdefine(state, wrapper.function, wrapper.body))
        return 0;
    // The slot is written only after the definition succeeded, so a failure leaves the former
    // entry in place.
    state->program->root_functions[slot] = wrapper.function;
    return 1;
}

// Sets the program, unit and main function in the state; the pool, log, type store and excluded
// names must already be there, as the helpers use them. Returns 0 on failure, and changes already
// made to the program are not undone.
int lir_ast_prepare_entry(lir_ast_prepare_state *state, essl_frontend_result *program, essl_node *unit,
                          essl_symbol *main_function, cmpbep_ptr_array *extra_functions)
{
    state->program = program;
    state->unit = unit;
    state->main_function = main_function;
    const uint32_t kind = program->target->kind;
    // Blend shaders and kinds outside the range from vertex to geometry have no entry wrapper and
    // are refused before anything is declared.
    if (kind == LIR_SHADER_BLEND || kind < LIR_SHADER_VERTEX || kind > LIR_SHADER_GEOMETRY)
        return 0;
    if (!lir_pdriver_inputs(state, kind) || !lir_pconstant_vectors(state))
        return 0;
    switch (kind) {
    case LIR_SHADER_COMPUTE:
        return lir_ast_make_entry_wrapper(state, "__start", lir_ast_name_length("__start"), LIR_AST_ENTRY_SLOT);
    case LIR_SHADER_GEOMETRY:
        return lir_pgeometry(state, extra_functions);
    default:
        return lir_pwrapped_stage(state, kind);
    }
}
