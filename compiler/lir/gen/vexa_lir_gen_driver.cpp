// The IR generation driver: the order of work over one translation unit,
// the signature of each function under the two calling conventions, the
// lowering frame of one function and the block operations every lowering
// shares.

#include <string.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/types/vexa_essl_layout.h"
#include "compiler/essl/types/vexa_essl_node.h"
#include "compiler/essl/types/vexa_essl_symbol.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/lir/core/cfg/vexa_lir_cfg.h"
#include "compiler/lir/core/vexa_lir_build.h"
#include "compiler/lir/core/vexa_lir_construct.h"
#include "compiler/lir/core/vexa_lir_function.h"
#include "compiler/lir/gen/ast/vexa_lir_ast_prepare.h"
#include "compiler/lir/gen/vexa_lir_gen.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

namespace {

// Private storage, 64-bit pointers: allocas and by-reference parameters.
const lir_type lir_gen_private_pointer = lir_type_make_pointer(LIR_SIZE_CLASS_64, 5);

// Length of the paired arrays in lir_gen_rewrite_frame and lir_gen_exit_entry; index 0 is depth
// and index 1 is stencil in both.
const uint32_t lir_gen_stencil_and_depth = 2;

// The map draws its memory from the given pool, so it must not be used after that pool is
// destroyed.
bool lir_gen_dict_init(cutils_ptrdict *dict, cmpbep_pool *pool)
{
    return cutils_ptrdict_init(
               dict, pool, [](void *p, size_t size) { return cmpbep_pool_alloc(static_cast<cmpbep_pool *>(p), size); },
               nullptr) != nullptr;
}

// A missing key gives null. The values recorded in this file are non-null, so callers can read
// null as "not there yet".
void *lir_gen_lookup(const cutils_ptrdict *dict, const void *key)
{
    void *value = nullptr;
    return cutils_ptrdict_get(dict, reinterpret_cast<uintptr_t>(key), &value) == 0 ? value : nullptr;
}

// The key is the object's address, so two declarations that share a name stay separate entries.
bool lir_gen_record(cutils_ptrdict *dict, const void *key, void *value)
{
    return cutils_ptrdict_insert(dict, reinterpret_cast<uintptr_t>(key), value) == 0;
}

// A missing type counts as void, so such a function gets neither a result slot nor storage for a
// return value.
bool lir_gen_is_void(const essl_type *type)
{
    return type == nullptr || type->kind == ESSL_TYPE_VOID;
}

// The entry wrapper's output expressions live in the translation unit.
bool lir_gen_has_outputs(const lir_gen_state *state, const essl_symbol *definition)
{
    // Being an entry point is not enough: only the first root function owns the unit's output,
    // depth and stencil expressions.
    return definition->entry && state->unit->root_functions[0] == definition;
}

// The entry point keeps only the parameters passed in alone.
void lir_gen_drop_entry_outputs(essl_symbol *definition)
{
    // The link is the pointer that leads to the current parameter, so removing the head needs no
    // special case. With "in a, out b, inout c" only a stays, since inout also counts as out. The
    // symbol's own list is changed, so each later walk sees the short one.
    essl_var_decl **link = &definition->parameters;
    while (*link != nullptr) {
        const essl_var_decl *parameter = *link;
        if (lir_gen_parameter_in(parameter) && !lir_gen_parameter_out(parameter))
            link = &(*link)->next;
        else
            *link = parameter->next;
    }
}

uint32_t lir_gen_parameter_count(const essl_symbol *definition)
{
    // Parameters without a symbol are counted too, which makes this an upper bound for the arrays
    // sized by it, not the length of the signature.
    uint32_t count = 0;
    for (const essl_var_decl *p = definition->parameters; p != nullptr; p = p->next)
        count++;
    return count;
}

bool lir_gen_by_value(const lir_gen_state *state, const essl_symbol *definition)
{
    // Entry points take their parameters by value even on a target that passes those of other
    // functions by reference.
    return definition->entry || state->target->params_by_reference == 0;
}

bool lir_gen_new_function(lir_gen_state *state, essl_symbol *definition)
{
    // Only the signature is made here. lir_gen_module runs this for the whole unit before the
    // first body is lowered, so the order of definitions does not matter.
    lir_context *context = state->context;
    // The symbol's name comes with a length, while lir_gen_make_names_unique later runs strlen on
    // the function's name and so needs a terminated string.
    const char *name = cmpbep_string_to_cstr(context->pool, definition->name, definition->name_length);
    if (name == nullptr)
        return false;
    // This has to come before the parameters are counted and walked, or dropped outputs would
    // still take part in the signature.
    if (definition->entry)
        lir_gen_drop_entry_outputs(definition);
    // Sized by the parameter count: a shader may declare more than sixteen,
    // and the return value may take one more result.
    const uint32_t capacity = lir_gen_parameter_count(definition) + 1;
    lir_type *params = static_cast<lir_type *>(cmpbep_pool_alloc(context->pool, capacity * sizeof(lir_type)));
    lir_type *results = static_cast<lir_type *>(cmpbep_pool_alloc(context->pool, capacity * sizeof(lir_type)));
    if (params == nullptr || results == nullptr)
        return false;
    // By value, "float f(in int a, out vec2 b, inout vec3 c)" gives the parameters int, vec3 and
    // the results vec2, vec3, float: an inout stands in both lists and the return value comes
    // last. Capacity is 3 + 1 = 4, enough for either list.
    uint32_t param_count = 0;
    uint32_t result_count = 0;
    const bool returns = !lir_gen_is_void(definition->type);
    if (lir_gen_by_value(state, definition)) {
        for (const essl_var_decl *p = definition->parameters; p != nullptr; p = p->next) {
            // Unnamed parameters take no slot. lir_gen_parameters and lir_gen_exit_by_value skip
            // them too, and the three must agree or the indices shift.
            if (p->symbol == nullptr)
                continue;
            if (lir_gen_parameter_in(p))
                params[param_count++] = lir_gen_type_of(p->type);
            if (lir_gen_parameter_out(p))
                results[result_count++] = lir_gen_type_of(p->type);
        }
        // The return value follows the out parameters, the order in which lir_gen_exit_by_value
        // loads them.
        if (returns && !definition->entry)
            results[result_count++] = lir_gen_type_of(definition->type);
    } else {
        // By reference each named parameter is one private pointer whatever its direction, so the
        // f above has three pointer parameters and the single result float.
        for (const essl_var_decl *p = definition->parameters; p != nullptr; p = p->next)
            if (p->symbol != nullptr)
                params[param_count++] = lir_gen_private_pointer;
        if (returns)
            results[result_count++] = lir_gen_type_of(definition->type);
    }
    lir_function *function =
        lir_module_add_function(context, result_count, results, name, definition->entry ? 1 : 0, param_count, params);
    // The map entry is how lir_gen_make_names_unique and lir_gen_function find the function again
    // from its definition.
    return function != nullptr && lir_gen_write_function_metadata(function, definition) &&
           lir_gen_record(&state->function_map, definition, function);
}

lir_node *lir_gen_new_alloca(lir_gen_state *state, lir_type type)
{
    // The alloca goes into the entry block whichever block is current, so its address is available
    // throughout the function.
    return lir_node_new_alloca(state->context, state->entry_block, lir_gen_private_pointer,
                               lir_type_get_size_bytes(type), 1);
}

// An inout output of a fragment entry starts with the framebuffer's value.
bool lir_gen_fetch_output(lir_gen_state *state, essl_node *expression, uint32_t location)
{
    const essl_frontend_result *unit = state->unit;
    // True here means that there is nothing to preload; false is kept for real failures. In ESSL
    // 1.00 the extension offers the old colour through gl_LastFragData instead of inout outputs.
    if (!essl_extension_is_enabled(unit->extensions, ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH) ||
        unit->extensions->version == ESSL_VERSION_100)
        return true;
    // The inout qualifier belongs to the variable, so an expression that names only a part of it
    // is first reduced to its base.
    const essl_node *base = lir_gen_find_variable_base(expression);
    if (base == nullptr || essl_node_kind(base) != ESSL_NODE_VARIABLE_REF ||
        base->datum.symbol->qualifiers.storage != ESSL_STORAGE_INOUT)
        return true;
    const essl_symbol *variable = base->datum.symbol;
    // The address is lowered into the current block, which at this point is still the entry block,
    // the same one that receives the read and the store. The body therefore starts with the old
    // value in place.
    lir_node *address = lir_gen_expr_in_mode(const_cast<essl_node *>(base), state, LIR_GEN_MODE_ADDRESS);
    if (address == nullptr)
        return false;
    lir_node *value = lir_gen_last_frag_data_read(state, state->entry_block, variable, location);
    if (value == nullptr)
        return false;
    const lir_symbol *symbol = lir_gen_global_symbol(state, variable);
    // Without a symbol to tell the alignment, the store claims only 1, which holds for any
    // address.
    const uint32_t alignment = symbol != nullptr ? symbol->alignment : 1;
    return lir_build_store(state->context, state->entry_block, CMPBE_OP_STORE, value->type, alignment, 0, address,
                           value) != nullptr;
}

bool lir_gen_frame_storage(lir_gen_state *state, essl_symbol *definition)
{
    // A function without unit outputs needs storage only for a return value, so entry points and
    // void functions get none.
    if (!lir_gen_has_outputs(state, definition)) {
        if (definition->entry || lir_gen_is_void(definition->type))
            return true;
        // Slot 0 doubles as the home of the return value. lir_gen_exit and lir_gen_exit_by_value
        // load from it, and read null there as "returns nothing".
        state->output_storage[0] = lir_gen_new_alloca(state, lir_gen_type_of(definition->type));
        return state->output_storage[0] != nullptr;
    }
    // Unused slots are skipped, not closed up: the index is also the location passed to the
    // framebuffer read. With expressions in slots 0 and 2, slot 1 stays null in both arrays.
    for (uint32_t i = 0; i < LIR_GEN_OUTPUT_SLOTS; i++) {
        essl_node *expression = state->unit->entry_outputs[i];
        if (expression == nullptr)
            continue;
        // This is still the expression as the unit holds it; lir_gen_rewrite_frame replaces it in
        // the state later and leaves the unit's array alone.
        state->outputs[i] = expression;
        state->output_storage[i] = lir_gen_new_alloca(state, lir_gen_type_of(expression->type));
        if (state->output_storage[i] == nullptr || !lir_gen_fetch_output(state, expression, i))
            return false;
    }
    return true;
}

bool lir_gen_rewrite_frame(lir_gen_state *state, essl_symbol *definition, essl_node **depth, essl_node **stencil)
{
    // The state's spare map, emptied for each function, keeps the size the
    // largest function needed instead of growing afresh for every one.
    cutils_ptrdict &memo = state->spare_map;
    // The rewritten body replaces the old one in the symbol. A definition without a body is left
    // as it is, since the rewrite returns null for a null root and that would read as a failure.
    if (definition->definition != nullptr) {
        definition->definition = lir_gen_rewrite_local_refs(state, &memo, definition->definition);
        if (definition->definition == nullptr)
            return false;
    }
    // Body, outputs, depth and stencil go through the same memo, so a subtree they share is
    // rewritten once and remains one node.
    for (uint32_t i = 0; i < LIR_GEN_OUTPUT_SLOTS; i++)
        if (state->outputs[i] != nullptr &&
            (state->outputs[i] = lir_gen_rewrite_local_refs(state, &memo, state->outputs[i])) == nullptr)
            return false;
    // For other functions depth and stencil keep the null that lir_gen_function gave them.
    if (!lir_gen_has_outputs(state, definition))
        return true;
    essl_node *const sources[lir_gen_stencil_and_depth] = {state->unit->entry_depth_assignment,
                                                           state->unit->entry_stencil_assignment};
    // Each target stands at the index of its source, so the loop can write depth and stencil back
    // through the caller's pointers.
    essl_node **targets[lir_gen_stencil_and_depth] = {depth, stencil};
    for (uint32_t i = 0; i < lir_gen_stencil_and_depth; i++)
        if (sources[i] != nullptr && (*targets[i] = lir_gen_rewrite_local_refs(state, &memo, sources[i])) == nullptr)
            return false;
    return true;
}

bool lir_gen_parameters(lir_gen_state *state, essl_symbol *definition)
{
    lir_context *context = state->context;
    const bool by_value = lir_gen_by_value(state, definition);
    // The index counts parameters that are really created, with the same skips as in
    // lir_gen_new_function. By value, "out a, in b" gives b index 0, because a has no incoming
    // value.
    uint32_t index = 0;
    for (const essl_var_decl *p = definition->parameters; p != nullptr; p = p->next) {
        if (p->symbol == nullptr || (by_value && !lir_gen_parameter_in(p)))
            continue;
        // References in the body were rewritten to this same node, so recording the holder under
        // it ties them to the parameter's memory.
        essl_node *storage = lir_gen_storage_node(state, p->symbol);
        if (storage == nullptr)
            return false;
        lir_node *holder = nullptr;
        // The incoming value is copied into an alloca, which gives the parameter an address and
        // lets the body assign to it.
        if (by_value) {
            const lir_type type = lir_gen_type_of(p->type);
            lir_node *value = lir_node_new_parameter(context, state->block, type, index++);
            holder = value != nullptr ? lir_gen_new_alloca(state, type) : nullptr;
            if (holder == nullptr || lir_build_store(context, state->block, CMPBE_OP_STORE, type,
                                                     holder->payload.alloca.alignment, 0, holder, value) == nullptr)
                return false;
        } else {
            // By reference the incoming pointer is itself the storage; nothing is copied, and
            // writes of the body reach the caller's memory directly.
            holder = lir_node_new_parameter(context, state->entry_block, lir_gen_private_pointer, index++);
            if (holder == nullptr)
                return false;
        }
        if (!lir_gen_record(&state->storage_map, storage, holder))
            return false;
    }
    return true;
}

uint32_t lir_gen_pointer_alignment(const lir_node *pointer)
{
    // Only an alloca states its alignment here. For any other pointer 1 is claimed, which is never
    // too much.
    return pointer->opcode == CMPBE_OP_ALLOCA ? pointer->payload.alloca.alignment : 1;
}

bool lir_gen_exit_by_value(lir_gen_state *state, essl_symbol *definition)
{
    lir_context *context = state->context;
    // One place per parameter and one for the return value, the same bound as in
    // lir_gen_new_function.
    const uint32_t capacity = lir_gen_parameter_count(definition) + 1;
    lir_node **values =
        static_cast<lir_node **>(cmpbep_pool_alloc(state->temporary_pool, capacity * sizeof(lir_node *)));
    if (values == nullptr)
        return false;
    // The values must be gathered in the order of the signature's result types: out and inout
    // parameters as declared, then the return value. For the f of lir_gen_new_function that is b,
    // c, result.
    uint32_t count = 0;
    for (const essl_var_decl *p = definition->parameters; p != nullptr; p = p->next) {
        if (p->symbol == nullptr || !lir_gen_parameter_out(p))
            continue;
        essl_node *storage = lir_gen_storage_node(state, p->symbol);
        // The address is lowered in the current block, the exit block, so the load sees what the
        // body last stored.
        lir_node *pointer = storage != nullptr ? lir_gen_expr_in_mode(storage, state, LIR_GEN_MODE_ADDRESS) : nullptr;
        if (pointer == nullptr)
            return false;
        values[count] = lir_build_load(context, state->block, CMPBE_OP_LOAD, lir_gen_type_of(p->type),
                                       lir_gen_pointer_alignment(pointer), pointer);
        if (values[count++] == nullptr)
            return false;
    }
    // Null means a void function, and the exit then carries only the out parameters, or nothing at
    // all.
    lir_node *retval = state->output_storage[0];
    if (retval != nullptr) {
        values[count] = lir_build_load(context, state->block, CMPBE_OP_LOAD, lir_gen_type_of(definition->type),
                                       retval->payload.alloca.alignment, retval);
        if (values[count++] == nullptr)
            return false;
    }
    return lir_block_make_exit(context, state->block, count, values) != nullptr;
}

bool lir_gen_exit_entry(lir_gen_state *state, essl_symbol *definition, essl_node *depth, essl_node *stencil)
{
    lir_context *context = state->context;
    switch (state->target->kind) {
    case LIR_SHADER_FRAGMENT: {
        // A value stays null when the shader assigns no depth or no stencil, and the epilogue
        // receives that null.
        lir_node *values[lir_gen_stencil_and_depth] = {nullptr, nullptr};
        essl_node *const expressions[lir_gen_stencil_and_depth] = {depth, stencil};
        for (uint32_t i = 0; i < lir_gen_stencil_and_depth; i++)
            if (expressions[i] != nullptr &&
                (values[i] = lir_gen_expr_in_mode(expressions[i], state, LIR_GEN_MODE_VALUE)) == nullptr)
                return false;
        // A unit that writes local storage ends through a different epilogue, which takes the same
        // depth and stencil values.
        const bool pls = state->unit->local_storage_write != 0;
        if (!(pls ? lir_gen_fragment_epilogue_pls(state, values[0], values[1])
                  : lir_gen_fragment_epilogue(state, values[0], values[1])) ||
            lir_block_make_exit(context, state->block, 0, nullptr) == nullptr)
            return false;
        // The exit above carries no values, and the function's result count is set to agree with
        // it.
        state->function->ret_count = 0;
        return true;
    }
    case LIR_SHADER_GEOMETRY: {
        // The counting and the output wrapper get the emulation's set-up;
        // other entries (the attribute copy) end plainly.
        const bool counting = state->unit->root_functions[LIR_AST_ENTRY_SLOT] == definition;
        // An entry in either slot is set up after its exit has been made; the flag passed along
        // tells the counting entry from the output one.
        const bool output = state->unit->root_functions[LIR_AST_GEOMETRY_OUTPUT_SLOT] == definition;
        return lir_block_make_exit(context, state->block, 0, nullptr) != nullptr &&
               (!(counting || output) || lir_gen_geometry_main_setup(context, state->function, counting));
    }
    default:
        // For the remaining stages the exit is empty and no epilogue is added here.
        return lir_block_make_exit(context, state->block, 0, nullptr) != nullptr;
    }
}

bool lir_gen_exit(lir_gen_state *state, essl_symbol *definition, essl_node *depth, essl_node *stencil)
{
    // Entry points return nothing whatever the convention: their outputs
    // leave through the stage's epilogue.
    if (definition->entry)
        return lir_gen_exit_entry(state, definition, depth, stencil);
    // The choice must be the one made for the signature by lir_gen_by_value; entry points, its
    // other case, have already left above.
    if (state->target->params_by_reference == 0)
        return lir_gen_exit_by_value(state, definition);
    // By reference the out parameters were written through their pointers as the body ran, so only
    // the return value is left to hand over.
    lir_node *retval = state->output_storage[0];
    if (retval == nullptr)
        return lir_block_make_exit(state->context, state->block, 0, nullptr) != nullptr;
    lir_node *value = lir_build_load(state->context, state->block, CMPBE_OP_LOAD, lir_gen_type_of(definition->type),
                                     retval->payload.alloca.alignment, retval);
    return value != nullptr && lir_block_make_exit(state->context, state->block, 1, &value) != nullptr;
}

// One pending node of the rewrite: the next child to visit and the copy
// made once a child changed.
struct lir_gen_rewrite_step {
    essl_node *node;
    // Index of the child to handle next; once it equals the child count the node is finished.
    uint32_t next;
    // Null as long as no child has changed, in which case the node itself is the result.
    essl_node *copy;
};

// The result of a node that needs no walk of its children, or NULL when it
// has children to rewrite.
essl_node *lir_gen_rewrite_leaf(lir_gen_state *state, essl_node *node, bool *failed)
{
    // Only locals and parameters are replaced by storage nodes; a reference to anything of wider
    // scope is its own result.
    if (essl_node_kind(node) == ESSL_NODE_VARIABLE_REF) {
        essl_symbol *symbol = node->datum.symbol;
        if (symbol == nullptr ||
            (symbol->scope_class != ESSL_SCOPE_CLASS_LOCAL && symbol->scope_class != ESSL_SCOPE_CLASS_PARAMETER))
            return node;
        // A null return normally means "has children to walk", so the flag is needed to mark a
        // storage node that could not be made.
        essl_node *storage = lir_gen_storage_node(state, symbol);
        *failed = storage == nullptr;
        return storage;
    }
    // A childless node cannot contain a reference, so it stands for itself.
    return node->child_count == 0 ? node : nullptr;
}

} // namespace

bool lir_gen_parameter_in(const essl_var_decl *parameter)
{
    // Bit 0 means in and bit 1 means out, and 0, no direction given, counts as in. So 0 and 1 are
    // in only, 2 is out only, and 3 is inout, for which both tests hold.
    const uint32_t direction = parameter->qualifiers.param_direction;
    return direction == 0 || (direction & 1u) != 0;
}

bool lir_gen_parameter_out(const essl_var_decl *parameter)
{
    return (parameter->qualifiers.param_direction & 2u) != 0;
}

int lir_gen_translation_unit(cmpbep_pool *node_pool, essl_error_log *frontend_context, essl_type_store *type_store,
                             lir_target *target, essl_frontend_result *unit, lir_context *context)
{
    // The pool holds the maps, stacks and scratch arrays of one run. It is destroyed on success
    // and failure alike, so whatever outlives the call must come from the node pool or the
    // context.
    cmpbep_pool temporary;
    if (!cmpbep_pool_init(&temporary, 0, cmpbep_pool_get_allocator(node_pool)))
        return 0;
    const bool ok = lir_gen_module(node_pool, &temporary, frontend_context, type_store, target, unit, context);
    cmpbep_pool_destroy(&temporary);
    return ok ? 1 : 0;
}

bool lir_gen_state_init(lir_gen_state *state, essl_error_log *frontend_context, essl_type_store *type_store,
                        lir_context *context, cmpbep_pool *node_pool, cmpbep_pool *temporary_pool, lir_target *target,
                        essl_frontend_result *unit)
{
    // Zero is the starting value the rest relies on: no failed node, no failure offset and
    // function_done unset.
    memset(state, 0, sizeof *state);
    state->frontend_context = frontend_context;
    state->type_store = type_store;
    state->context = context;
    state->node_pool = node_pool;
    state->temporary_pool = temporary_pool;
    state->target = target;
    state->unit = unit;
    // Each map must be listed here before use; all of them live in the temporary pool and need no
    // release of their own.
    cutils_ptrdict *const dicts[] = {&state->spare_map,    &state->declaration_map, &state->value_memo,
                                     &state->address_memo, &state->function_map,    &state->storage_map,
                                     &state->block_values, &state->global_symbols};
    for (cutils_ptrdict *dict : dicts)
        if (!lir_gen_dict_init(dict, temporary_pool))
            return false;
    cmpbep_ptr_set_init(&state->switches, temporary_pool);
    cmpbep_ptr_set_init(&state->expanded, temporary_pool);
    if (!cmpbep_ptr_array_init(&state->work_stack, temporary_pool, 32))
        return false;
    // The capacity has to match the number of pointers allocated on the next line.
    state->operand_capacity = 8;
    state->operands = static_cast<lir_node **>(cmpbep_pool_alloc(temporary_pool, 8 * sizeof(lir_node *)));
    return state->operands != nullptr;
}

bool lir_gen_create_functions(lir_gen_state *state)
{
    // A definition left out here would have no entry in function_map, and lir_gen_function fails
    // on such a definition.
    const cmpbep_ptr_array &functions = state->unit->functions;
    for (uint32_t i = 0; i < functions.count; i++)
        if (!lir_gen_new_function(state, static_cast<essl_symbol *>(functions.items[i])))
            return false;
    return true;
}

bool lir_gen_make_names_unique(lir_gen_state *state)
{
    // Overloads share a source name, so later ones get a number: three functions named f become f,
    // f$1 and f$2. The first keeps its name, and the renamed ones no longer match when the outer
    // loop reaches them.
    const cmpbep_ptr_array &functions = state->unit->functions;
    for (uint32_t i = 0; i < functions.count; i++) {
        // The lookup result is used unchecked, so lir_gen_create_functions must have succeeded
        // before.
        lir_function *first = static_cast<lir_function *>(lir_gen_lookup(&state->function_map, functions.items[i]));
        const size_t length = strlen(first->name);
        // The numbering starts again at 1 for each name.
        uint32_t n = 1;
        for (uint32_t j = i + 1; j < functions.count; j++) {
            lir_function *later = static_cast<lir_function *>(lir_gen_lookup(&state->function_map, functions.items[j]));
            // Comparing one character beyond the length takes in the terminator, so f does not
            // match foo.
            if (cutils_cstr_strncmp(first->name, later->name, length + 1) != 0)
                continue;
            // Room for the dollar sign, the eleven characters of the longest 32-bit int and the
            // terminator: 1 + 11 + 1 = 13.
            char suffix[13];
            cutils_snprintf(suffix, sizeof suffix, "$%d", n);
            const size_t size = length + strlen(suffix) + 1;
            // The name must outlive the run, so it comes from the node pool and not the temporary
            // one. For f and $1 the size is 1 + 2 + 1 = 4.
            char *name = static_cast<char *>(cmpbep_pool_alloc(state->node_pool, size));
            if (name == nullptr)
                return false;
            cutils_snprintf(name, size, "%s%s", first->name, suffix);
            later->name = name;
            n++;
        }
    }
    return true;
}

bool lir_gen_drop_unentered_blocks(lir_gen_state *state)
{
    // The joins of constructs that every path leaves (both branches of an
    // if return, every case of a switch returns) are never entered and
    // stay empty, without a terminator, which the token form cannot hold.
    lir_function *function = state->function;
    // Blocks are gathered first and deleted afterwards, so the list does not change under its
    // iterator.
    cmpbep_ptr_array empty;
    if (!cmpbep_ptr_array_init(&empty, state->temporary_pool, 4))
        return false;
    lir_block_iter iter;
    lir_function_blocks_list_begin(function, &iter);
    // A block goes only if it has no node, no terminator and no edge in either list. The entry
    // block is kept in any case. The exit block already has its terminator, as lir_gen_exit runs
    // before this.
    for (lir_block *block = lir_block_iter_next(&iter); block != nullptr; block = lir_block_iter_next(&iter))
        if (block != function->cfg->entry && block->first_node == nullptr &&
            block->term_kind == CMPBE_TERM_KIND_UNKNOWN && block->cfg_edges.heads[0] == nullptr &&
            block->cfg_edges.heads[1] == nullptr && !cmpbep_ptr_array_push(&empty, block))
            return false;
    for (uint32_t i = 0; i < empty.count; i++)
        if (!lir_block_delete(function->cfg, static_cast<lir_block *>(empty.items[i])))
            return false;
    return true;
}

void lir_gen_note_failure(lir_gen_state *state, const essl_node *node)
{
    if (node == nullptr)
        return;
    // The first node noted is kept, so a later call for an enclosing construct does not hide where
    // the failure began.
    if (state->failed_node == nullptr)
        state->failed_node = node;
    // The offset is filled separately, as a node may have none. If the first node has offset 0 and
    // the next has 120, the report names the first node and points at 120.
    if (state->failed_offset == 0)
        state->failed_offset = node->source_offset;
}

namespace {

// What the log line calls a node of the syntax tree.
const char *lir_gen_construct_name(const essl_node *node)
{
    // Several kinds share one wording, and a kind missing from the table is reported as plain
    // "construct". A new node kind needs a row only to be named more exactly.
    static const struct {
        uint32_t kind;
        const char *name;
    } names[] = {
        {ESSL_NODE_UNARY, "unary operation"},
        {ESSL_NODE_BINARY, "binary operation"},
        {ESSL_NODE_ASSIGN, "assignment"},
        {ESSL_NODE_CONDITIONAL, "conditional expression"},
        {ESSL_NODE_STORAGE_REF, "variable storage"},
        {ESSL_NODE_VARIABLE_REF, "variable reference"},
        {ESSL_NODE_CONSTANT, "constant"},
        {ESSL_NODE_FUNCTION_CALL, "function call"},
        {ESSL_NODE_BUILTIN_CALL, "built-in function call"},
        {ESSL_NODE_CONSTRUCTOR, "constructor"},
        {ESSL_NODE_STRUCT_CONSTRUCTOR, "structure constructor"},
        {ESSL_NODE_CONSTANT_OTHER, "constant"},
        {ESSL_NODE_TYPE_CONVERT, "type conversion"},
        {ESSL_NODE_VECTOR_COMBINE, "vector combination"},
        {ESSL_NODE_BUILTIN_CALL_CLASS4, "built-in function call"},
        {ESSL_NODE_RETURN, "return statement"},
        {ESSL_NODE_IF, "if statement"},
        {ESSL_NODE_WHILE, "loop"},
        {ESSL_NODE_WHILE_ROTATED, "loop"},
        {ESSL_NODE_DO_WHILE, "loop"},
        {ESSL_NODE_FOR, "loop"},
        {ESSL_NODE_FOR_ROTATED, "loop"},
        {ESSL_NODE_SWITCH, "switch statement"},
        {ESSL_NODE_COMPOUND, "block statement"},
        {ESSL_NODE_VARIABLE_DECL, "variable declaration"},
    };
    const uint32_t kind = essl_node_kind(node);
    for (const auto &n : names)
        if (n.kind == kind)
            return n.name;
    return "construct";
}

// The line of a failed generation: the construct, at its place in the
// source, and the function it is in. Nothing when the log already holds
// an error (the failure was reported where it happened) or memory ran out.
void lir_gen_report_failure(const lir_gen_state *state, const essl_symbol *function)
{
    essl_error_log *log = state->frontend_context;
    if (log == nullptr || _essl_error_get_error_count(log) != 0 || state->failed_node == nullptr)
        return;
    const essl_node *node = state->failed_node;
    // Only declarations and variable references have a name to show, and each keeps its symbol in
    // a different place. For other nodes this stays null and the shorter message is used.
    const essl_symbol *symbol = nullptr;
    if (essl_node_kind(node) == ESSL_NODE_VARIABLE_DECL)
        symbol = node->op.symbol;
    else if (essl_node_kind(node) == ESSL_NODE_VARIABLE_REF)
        symbol = essl_node_get_referenced_declaration(node);
    // Names are printed with an explicit length, so they need no terminator; without a function
    // the length is 0 and the text empty.
    const int function_length = function != nullptr ? int(function->name_length) : 0;
    const char *function_name = function != nullptr ? function->name : "";
    if (symbol != nullptr && symbol->name != nullptr)
        _essl_error_report(log, ESSL_ERROR_CODE_INTERNAL, state->failed_offset,
                           "Internal compiler error: IR generation does not lower this %s ('%.*s') in function "
                           "'%.*s' yet\n",
                           lir_gen_construct_name(node), int(symbol->name_length), symbol->name, function_length,
                           function_name);
    else
        _essl_error_report(log, ESSL_ERROR_CODE_INTERNAL, state->failed_offset,
                           "Internal compiler error: IR generation does not lower this %s in function '%.*s' yet\n",
                           lir_gen_construct_name(node), function_length, function_name);
}

} // namespace

bool lir_gen_module(cmpbep_pool *node_pool, cmpbep_pool *temporary_pool, essl_error_log *frontend_context,
                    essl_type_store *type_store, lir_target *target, essl_frontend_result *unit, lir_context *context)
{
    lir_gen_state state;
    // Globals and all signatures exist before any body is lowered. The chain stops at the first
    // step that fails.
    if (!lir_gen_state_init(&state, frontend_context, type_store, context, node_pool, temporary_pool, target, unit) ||
        !lir_gen_declare_all_globals(&state, unit, context) || !lir_gen_create_functions(&state))
        return false;
    // Function names are final before the stage metadata and the bodies are produced. The geometry
    // runtime is added for geometry shaders only.
    if (!lir_gen_make_names_unique(&state) || !lir_gen_write_stage_metadata(&state) ||
        (target->kind == LIR_SHADER_GEOMETRY && !lir_gen_geometry_runtime(context)) ||
        !lir_gen_write_shader_flags(&state))
        return false;
    for (uint32_t i = 0; i < unit->functions.count; i++) {
        essl_symbol *function = static_cast<essl_symbol *>(unit->functions.items[i]);
        // Only a failure inside a function is turned into a log line here; the steps before and
        // after just return false. The first failing function ends the whole unit.
        if (!lir_gen_function(&state, function)) {
            lir_gen_report_failure(&state, function);
            return false;
        }
    }
    lir_gen_state_finish(&state);
    // This comes last, when every function of the unit has been lowered.
    return lir_gen_write_program_metadata(&state);
}

lir_gen_state *lir_gen_state_finish(lir_gen_state *state)
{
    // There is nothing to release: the state's maps and arrays belong to the temporary pool, which
    // lir_gen_translation_unit destroys.
    return state;
}

essl_node *lir_gen_storage_node(lir_gen_state *state, essl_symbol *declaration)
{
    // Each declaration has one storage node per function. storage_map is keyed by that node, so a
    // second node for the same declaration would not find the parameter's holder.
    essl_node *storage = static_cast<essl_node *>(lir_gen_lookup(&state->declaration_map, declaration));
    if (storage != nullptr)
        return storage;
    storage = lir_gen_new_storage_node(state, declaration);
    if (storage == nullptr)
        return nullptr;
    // A node that could not be recorded is not handed out, since the next request would make
    // another one.
    return lir_gen_record(&state->declaration_map, declaration, storage) ? storage : nullptr;
}

essl_node *lir_gen_new_storage_node(lir_gen_state *state, essl_symbol *declaration)
{
    essl_node *storage = essl_node_new(state->node_pool, ESSL_NODE_STORAGE_REF, 0);
    if (storage == nullptr)
        return nullptr;
    storage->op.number = ESSL_OP_STORAGE_REF;
    storage->type = declaration->type;
    // Size and alignment are worked out once from the declaration's type and kept in the node
    // along with its symbol.
    storage->datum.storage_ref.size =
        static_cast<uint32_t>(essl_type_get_size(declaration->type, declaration->storage_kind, 0, 0));
    storage->datum.storage_ref.alignment = static_cast<uint32_t>(essl_type_get_alignment(declaration->type, 0, 0, 0));
    storage->datum.storage_ref.symbol = declaration;
    return storage;
}

essl_node *lir_gen_rewrite_local_refs(lir_gen_state *state, cutils_ptrdict *memo, essl_node *root)
{
    // Null is also the failure result, so callers test for an absent tree before they call.
    if (root == nullptr)
        return nullptr;
    // The memo outlasts a single call, so a subtree already met in another tree of the same
    // function is answered at once.
    essl_node *known = static_cast<essl_node *>(lir_gen_lookup(memo, root));
    if (known != nullptr)
        return known;
    bool failed = false;
    essl_node *leaf = lir_gen_rewrite_leaf(state, root, &failed);
    if (failed)
        return nullptr;
    // Leaves are not remembered: rewriting one again gives the same node
    // (a storage node is made once per declaration), and they are most of
    // the tree.
    if (leaf != nullptr)
        return leaf;
    // Trees may be deep: the walk keeps its own stack.
    uint32_t capacity = 32;
    uint32_t depth = 0;
    lir_gen_rewrite_step *stack = static_cast<lir_gen_rewrite_step *>(
        cmpbep_pool_alloc(state->temporary_pool, capacity * sizeof(lir_gen_rewrite_step)));
    if (stack == nullptr)
        return nullptr;
    // Only nodes that need a walk are pushed; leaves and remembered nodes are settled without a
    // step of their own.
    stack[depth++] = {root, 0, nullptr};
    essl_node *result = nullptr;
    while (depth != 0) {
        lir_gen_rewrite_step *frame = &stack[depth - 1];
        essl_node *node = frame->node;
        // All children are done. The result is recorded even when nothing changed, so a shared
        // subtree is not walked again.
        if (frame->next == node->child_count) {
            result = frame->copy != nullptr ? frame->copy : node;
            if (!lir_gen_record(memo, node, result))
                return nullptr;
            // After the pop the top of the stack is the parent, and the code below the branch
            // stores the result there. With no parent left, the result is that of the root.
            depth--;
            if (depth == 0)
                break;
        } else {
            essl_node *child = node->children[frame->next];
            // An absent child keeps its slot: null is passed on as an unchanged result.
            result = child;
            if (child != nullptr) {
                result = lir_gen_rewrite_leaf(state, child, &failed);
                if (failed)
                    return nullptr;
                // A child reached a second time through another parent gets the same copy, so
                // sharing in the tree survives the rewrite.
                if (result == nullptr)
                    result = static_cast<essl_node *>(lir_gen_lookup(memo, child));
                if (result == nullptr) {
                    if (depth == capacity) {
                        lir_gen_rewrite_step *grown = static_cast<lir_gen_rewrite_step *>(
                            cmpbep_pool_alloc(state->temporary_pool, 2 * capacity * sizeof(lir_gen_rewrite_step)));
                        if (grown == nullptr)
                            return nullptr;
                        // The old array stays in the pool unused. The frame pointer taken above
                        // still refers to it, so the parent is fetched anew from the stack further
                        // down.
                        memcpy(grown, stack, capacity * sizeof(lir_gen_rewrite_step));
                        stack = grown;
                        capacity *= 2;
                    }
                    // The parent's index is not advanced yet; that happens when the child's result
                    // comes back, so the parent resumes at the very same slot.
                    stack[depth++] = {child, 0, nullptr};
                    continue;
                }
            }
        }
        // Hand the child's result to its parent: the parent is copied the
        // first time a child changes, and the copy takes every later child.
        lir_gen_rewrite_step *parent = &stack[depth - 1];
        const uint32_t slot = parent->next++;
        // In "a + g" with a local and g global, child 0 comes back as a storage node, so the sum
        // is cloned and slot 0 set; child 1 is unchanged and written to the copy as it was. In "g
        // + a" the clone is made only at slot 1, and slot 0 already holds g.
        if (parent->copy == nullptr && result != parent->node->children[slot]) {
            parent->copy = essl_node_clone(state->node_pool, parent->node);
            if (parent->copy == nullptr)
                return nullptr;
        }
        if (parent->copy != nullptr)
            parent->copy->children[slot] = result;
    }
    return result;
}

bool lir_gen_function(lir_gen_state *state, essl_symbol *definition)
{
    // The function was created from the signature beforehand; a definition without one cannot be
    // lowered.
    lir_function *function = static_cast<lir_function *>(lir_gen_lookup(&state->function_map, definition));
    if (function == nullptr)
        return false;
    state->block = nullptr;
    state->function = function;
    state->ast_function = definition;
    state->block_element_index = 0;
    state->pending_counter_offset = nullptr;
    // Nothing needs clearing before the first function. Afterwards spare_map and declaration_map
    // must be emptied together, because the remembered trees contain storage nodes of the previous
    // function.
    if (state->function_done) {
        cutils_ptrdict_clear(&state->value_memo);
        cutils_ptrdict_clear(&state->address_memo);
        cutils_ptrdict_clear(&state->spare_map);
        cutils_ptrdict_clear(&state->declaration_map);
    }
    // The entry belongs to value_memo, which has just been emptied, so it is put back for each
    // function.
    if (!lir_gen_record(&state->value_memo, definition, function))
        return false;
    lir_context *context = state->context;
    // The exit block is made ahead of the body because it is passed down as a target while the
    // body is lowered.
    state->entry_block = lir_block_new(context, function);
    state->exit_block = lir_block_new(context, function);
    if (state->entry_block == nullptr || state->exit_block == nullptr)
        return false;
    lir_gen_set_current_block(state->entry_block, state);
    // A pointer left over from the previous function would be taken for this one's output, and in
    // slot 0 for a return value to load.
    memset(state->outputs, 0, sizeof state->outputs);
    memset(state->output_storage, 0, sizeof state->output_storage);
    // The cached node belongs to the previous function and must not be used in this one.
    state->cached_undef = nullptr;
    essl_node *depth = nullptr;
    essl_node *stencil = nullptr;
    // The order matters: lir_gen_frame_storage fills in the output expressions that
    // lir_gen_rewrite_frame then rewrites. All three run while the entry block is current, so
    // their set-up code precedes the body.
    if (!lir_gen_frame_storage(state, definition) || !lir_gen_rewrite_frame(state, definition, &depth, &stencil) ||
        !lir_gen_parameters(state, definition))
        return false;
    // The body gets a block of its own, which keeps the entry block for allocas, parameters and
    // preloaded values.
    lir_block *body = lir_block_new(context, function);
    if (body == nullptr || !lir_gen_jump(state, body))
        return false;
    lir_gen_set_current_block(body, state);
    if (!lir_gen_statement(definition->definition, state, nullptr, nullptr, state->exit_block, nullptr))
        return false;
    // If the body's last block already ends in a terminator it must not get another; only a path
    // that runs off the end is sent to the exit block.
    if (state->block->term_kind == CMPBE_TERM_KIND_UNKNOWN && !lir_gen_jump(state, state->exit_block))
        return false;
    // Depth, stencil and results are lowered here, after the body, so they are computed from the
    // final contents of the variables.
    lir_gen_set_current_block(state->exit_block, state);
    if (!lir_gen_exit(state, definition, depth, stencil) || !lir_gen_finish_switches(state) ||
        !lir_gen_drop_unentered_blocks(state))
        return false;
    // Set only on success, which is enough because lir_gen_module stops at the first function that
    // fails.
    state->function_done = 1;
    return true;
}

bool lir_gen_set_current_block(lir_block *block, lir_gen_state *state)
{
    // Blocks should be changed through here and not by assigning the field: block_values holds
    // values for the current block only, and stale ones would be reused in the next. The result is
    // always true.
    state->block = block;
    cutils_ptrdict_clear(&state->block_values);
    return true;
}

bool lir_gen_jump(lir_gen_state *state, lir_block *target)
{
    // Without a condition the false target is null. The current block is closed but stays current,
    // so the caller has to select the next one before adding code.
    return lir_block_set_terminator(state->context, state->block, CMPBE_TERM_KIND_JUMP, nullptr, target, nullptr) !=
           nullptr;
}

bool lir_gen_branch(lir_gen_state *state, lir_node *condition, lir_block *true_block, lir_block *false_block)
{
    // The same terminator kind as the plain jump; the condition and the second target make it a
    // branch.
    return lir_block_set_terminator(state->context, state->block, CMPBE_TERM_KIND_JUMP, condition, true_block,
                                    false_block) != nullptr;
}

bool lir_gen_discard_and_jump(lir_gen_state *state, lir_block *target)
{
    // The discard node is an ordinary node of the block and does not close it, so the jump must
    // follow to give the block its terminator. The null condition makes the discard unconditional.
    return lir_gen_discard(state->context, state->block, nullptr) != nullptr && lir_gen_jump(state, target);
}
