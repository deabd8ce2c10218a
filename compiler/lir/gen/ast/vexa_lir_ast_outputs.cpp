// The declarations the entry preparation adds or moves: driver inputs,
// transform-feedback copies, redirected outputs, inlined depth and stencil
// outputs, and the global initialisers the entry wrapper runs.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/lir/gen/ast/vexa_lir_ast_prepare.h"

namespace {

// Edits the analysed program in place around its entry point. A new symbol is entered in a scope
// and declared in the unit, usually also put on one of the program's lists, while the assignments
// that move values go to the wrapper body or back to the caller. The routines share the pool, the
// unit's scope and those lists, so an earlier call changes what a later one finds. The small
// builders accept null and pass it on, so a chain of them needs a single check at its end. A zero
// or null result can leave the program half rewritten.
const uint32_t lir_pxfb_position = 70;
const uint32_t lir_pxfb_point_size = 71;
const uint32_t lir_player = 58;
const uint32_t lir_pprimitive_id = 59;
// Scalars of one zero-initialised output, far past the largest output limit
// of any device (128 components): the zero value costs a node per element,
// so a huge array would take unbounded time and memory before the link
// could refuse it.
const uint64_t lir_pzero_value_limit = 1u << 16;

// Any kind without a case here ends up in fragment_inputs, so a new storage kind that belongs on
// another list needs its own case.
essl_symbol_list_head *lir_plist_of_kind(essl_frontend_result *program, uint32_t storage_kind)
{
    switch (storage_kind) {
    case 5:
        return &program->per_vertex_inputs;
    case 6:
        return &program->per_vertex_outputs;
    case 7:
        return &program->patch_inputs;
    case 8:
        return &program->patch_outputs;
    default:
        return &program->fragment_inputs;
    }
}

// The steps run in order and stop at the first failure, which can leave the symbol in the scope
// without a declaration in the unit. Callers must therefore give up on false and not retry.
bool lir_pdeclare_in_unit(cmpbep_pool *pool, essl_error_log *log, essl_node *unit, essl_symbol *symbol)
{
    essl_node *declaration = essl_node_new_variable_decl(pool, symbol, nullptr);
    return declaration != nullptr &&
           essl_scope_insert_symbol(unit->op.scope, symbol->name, symbol->name_length, symbol) &&
           lir_ast_append(pool, log, unit, declaration);
}

// Compares the length first, so memcmp reads no more than both names hold and a mere prefix does
// not match: "gl_Pos" does not exclude "gl_Position".
bool lir_pis_excluded(const char *const *names, uint32_t count, const essl_symbol *symbol)
{
    for (uint32_t i = 0; i < count; i++)
        if (lir_ast_name_length(names[i]) == symbol->name_length &&
            memcmp(names[i], symbol->name, static_cast<size_t>(symbol->name_length)) == 0)
            return true;
    return false;
}

// One variable declaration of the unit: var = initialiser, or the zero
// value of vertex-shader array and block outputs.
bool lir_pinitialise(cmpbep_pool *pool, essl_error_log *log, essl_frontend_result *program, essl_node *declaration,
                     essl_node *body, const char *const *excluded, uint32_t excluded_count)
{
    // Returning true also covers a declaration that needs no assignment; false means that the
    // whole preparation has to stop.
    essl_symbol *variable = declaration->op.symbol;
    if (variable == nullptr)
        return true;
    essl_node *initialiser = declaration->child_count != 0 ? declaration->children[0] : nullptr;
    if (initialiser != nullptr) {
        // A copy: later passes rewrite trees in place, and the declaration
        // keeps its own.
        essl_node *assign = lir_ast_assign(pool, lir_ast_ref(pool, variable), essl_node_clone_tree(pool, initialiser));
        return assign != nullptr && lir_ast_append(pool, log, body, assign);
    }
    const essl_type *type = variable->type;
    // An explicit initialiser has been dealt with above, so this concerns outputs without one.
    // Scalar, vector, matrix and plain structure outputs stay uninitialised, as do the names in
    // excluded.
    if (program->target->kind != LIR_SHADER_VERTEX || type == nullptr ||
        (type->kind != ESSL_TYPE_ARRAY && type->kind != ESSL_TYPE_INTERFACE_BLOCK) ||
        (variable->qualifiers.storage & (ESSL_STORAGE_OUT | ESSL_STORAGE_VARYING)) == 0 ||
        lir_pis_excluded(excluded, excluded_count, variable))
        return true;
    // The count is taken before the first node is built. A float array of 65536 elements still
    // passes, while one of 65537 is reported as out of memory, the failure that callers already
    // handle.
    if (essl_type_get_scalar_count(type) > lir_pzero_value_limit) {
        _essl_error_set_out_of_memory(log);
        return false;
    }
    essl_node *zero = lir_ast_zero_value(pool, log, variable->type, declaration, 0);
    essl_node *assign = zero != nullptr ? lir_ast_assign(pool, lir_ast_ref(pool, variable), zero) : nullptr;
    return assign != nullptr && lir_ast_append(pool, log, body, assign);
}

// A null child is a nested zero value that could not be built. Turning it into false here lets the
// recursion in lir_ast_zero_value unwind without a check at each level.
bool lir_pappend_zero(cmpbep_pool *pool, essl_error_log *log, essl_node *parent, essl_node *child)
{
    return child != nullptr && essl_node_append_child(log, parent, child, pool) != 0;
}

} // namespace

int32_t lir_ast_name_length(const char *name)
{
    return static_cast<int32_t>(strlen(name));
}

// Sets the type by hand from the symbol, since lir_ast_assign later reads it from the target. Each
// call makes a new node, so a symbol used in two places gets two references.
essl_node *lir_ast_ref(cmpbep_pool *pool, essl_symbol *symbol)
{
    essl_node *node = symbol != nullptr ? essl_node_new_variable_ref(pool, symbol) : nullptr;
    if (node != nullptr)
        node->type = symbol->type;
    return node;
}

// The assignment takes its type from the target but its source position from the value, so both
// have to be filled in before the call. A null operand gives null, which lir_ast_append then
// reports as failure.
essl_node *lir_ast_assign(cmpbep_pool *pool, essl_node *target, essl_node *value)
{
    if (target == nullptr || value == nullptr)
        return nullptr;
    essl_node *node = essl_node_new_assign(pool, target, ESSL_OP_ASSIGN, value);
    if (node != nullptr) {
        node->type = target->type;
        node->source_offset = value->source_offset;
    }
    return node;
}

int lir_ast_append(cmpbep_pool *pool, essl_error_log *log, essl_node *parent, essl_node *statement)
{
    return statement != nullptr && essl_node_append_child(log, parent, statement, pool);
}

// The old role is lost here, so whoever still needs the storage kind or built-in id must read or
// copy it first. The symbol stays the same object, and trees that refer to it now reach the plain
// global.
void lir_ast_demote(essl_symbol *symbol)
{
    symbol->storage_kind = 0;
    symbol->builtin_id = 0;
    symbol->scope_class = ESSL_SCOPE_CLASS_GLOBAL;
}

// Has to run before lir_ast_demote on the same symbol, because the copy takes its role from the
// fields that demotion clears. The used mark is not an argument of essl_symbol_new and is carried
// over separately.
essl_symbol *lir_ast_redeclare(cmpbep_pool *pool, essl_error_log *log, essl_node *unit, essl_symbol *symbol)
{
    essl_symbol *copy =
        essl_symbol_new(pool, symbol->name, symbol->name_length, symbol->type, &symbol->qualifiers, symbol->scope_class,
                        symbol->storage_kind, symbol->builtin_id, symbol->source_value);
    if (copy == nullptr || !lir_pdeclare_in_unit(pool, log, unit, copy))
        return nullptr;
    copy->used = symbol->used;
    return copy;
}

// The shader's code goes on writing the old symbols, and the assignments added here pass the final
// values to the copies. The caller's list is replaced only on success, though symbols may already
// have been demoted when a later step fails.
int lir_ast_redirect_outputs(cmpbep_pool *pool, essl_error_log *log, essl_frontend_result *program,
                             essl_node *wrapper_body, essl_symbol_list_head *outputs)
{
    essl_symbol_list_head rebuilt = {nullptr, nullptr};
    // Newest first, as the list is rebuilt from its end.
    cmpbep_ptr_array kept;
    if (!cmpbep_ptr_array_init(&kept, pool, 8))
        return 0;
    for (essl_symbol_list *entry = outputs->first; entry != nullptr; entry = entry->next) {
        const uint32_t kind = entry->symbol->storage_kind;
        // Symbols of other storage kinds are not kept, and since the rebuilt list replaces the old
        // one, they drop out of it.
        if ((kind == 6 || kind == 8 || kind == 17) && !cmpbep_ptr_array_push(&kept, entry->symbol))
            return 0;
    }
    const bool geometry = program->target->kind == LIR_SHADER_GEOMETRY;
    // Popping handles the last output first: for a, b and c the copies are declared and assigned
    // in the order c, b, a.
    while (kept.count != 0) {
        essl_symbol *symbol = static_cast<essl_symbol *>(cmpbep_ptr_array_pop(&kept));
        essl_symbol *listed = symbol;
        // Unused outputs and the transform-feedback copies go back on the list as they are,
        // without a copy or an assignment.
        if (symbol->used && symbol->builtin_id != lir_pxfb_position && symbol->builtin_id != lir_pxfb_point_size) {
            // Read before the demotion below sets builtin_id to 0; the test on the id further down
            // would otherwise not match.
            const uint32_t id = symbol->builtin_id;
            essl_symbol *copy = lir_ast_redeclare(pool, log, program->unit, symbol);
            if (copy == nullptr || !essl_symbol_list_append(pool, &program->plain_globals, symbol))
                return 0;
            lir_ast_demote(symbol);
            listed = copy;
            // In a geometry shader, ids 58 and 59 still get their copy and their place on the
            // list; just the assignment is left out. In other stages the same ids are assigned
            // like the rest.
            if (!geometry || (id != lir_player && id != lir_pprimitive_id)) {
                essl_node *assign = lir_ast_assign(pool, lir_ast_ref(pool, copy), lir_ast_ref(pool, symbol));
                if (!lir_ast_append(pool, log, wrapper_body, assign))
                    return 0;
            }
        }
        if (!essl_symbol_list_append(pool, &rebuilt, listed))
            return 0;
    }
    *outputs = rebuilt;
    return 1;
}

// Also declares outputs: the storage kind decides the direction and the program list. The symbol
// is entered in scope but declared in unit, which the caller passes separately.
essl_symbol *lir_ast_declare_driver_input(cmpbep_pool *pool, essl_error_log *log, essl_frontend_result *program,
                                          essl_node *unit, essl_scope *scope, const char *name, essl_type *type,
                                          uint32_t storage_kind, uint32_t scope_class, uint32_t builtin_id, int used)
{
    const int32_t length = lir_ast_name_length(name);
    // The symbol and the scope get this pool copy, so name may point to a buffer that does not
    // outlive the call. The extra byte holds the terminator.
    char *copy = static_cast<char *>(cmpbep_pool_alloc(pool, static_cast<size_t>(length) + 1));
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, name, static_cast<size_t>(length) + 1);
    essl_qualifiers qualifiers;
    essl_qualifiers_init(&qualifiers);
    // Kinds 6 and 8 are outputs and everything else is marked as an input. Kinds 7 and 8 also get
    // the auxiliary mark below, so kind 8 has both.
    const bool output = storage_kind == 6 || storage_kind == 8;
    qualifiers.storage = output ? ESSL_STORAGE_OUT : ESSL_STORAGE_IN;
    // Patch inputs and outputs are arrays over the patch's vertices.
    if (storage_kind == 7 || storage_kind == 8)
        qualifiers.auxiliary = 2;
    essl_symbol *symbol =
        essl_symbol_new(pool, copy, length, type, &qualifiers, scope_class, storage_kind, builtin_id, 0);
    if (symbol == nullptr)
        return nullptr;
    symbol->used = used ? 1 : 0;
    essl_node *declaration = essl_node_new_variable_decl(pool, symbol, nullptr);
    if (declaration == nullptr || !essl_scope_insert_symbol(scope, copy, length, symbol) ||
        !essl_symbol_list_append(pool, lir_plist_of_kind(program, storage_kind), symbol) ||
        !lir_ast_append(pool, log, unit, declaration))
        return nullptr;
    return symbol;
}

// Each copy has its source's type and qualifiers but an id of its own, 70 or 71. By that id
// lir_ast_redirect_outputs recognises it and leaves it in its output role.
int lir_ast_declare_xfb_outputs(cmpbep_pool *pool, essl_error_log *log, essl_frontend_result *program, essl_node *unit)
{
    static const struct {
        const char *source;
        const char *copy;
        uint32_t id;
    } pairs[] = {{"gl_Position", "gl_vexa_XFB_Position", lir_pxfb_position},
                 {"gl_PointSize", "gl_vexa_XFB_PointSize", lir_pxfb_point_size}};
    for (const auto &pair : pairs) {
        const essl_symbol *source =
            essl_scope_lookup_local(unit->op.scope, pair.source, lir_ast_name_length(pair.source));
        // A shader without this output in the unit's own scope gets no copy, which is not an
        // error. The other pair is still tried.
        if (source == nullptr || source->category != ESSL_SYMBOL_VARIABLE)
            continue;
        essl_symbol *copy =
            essl_symbol_new(pool, pair.copy, lir_ast_name_length(pair.copy), source->type, &source->qualifiers,
                            ESSL_SCOPE_CLASS_GLOBAL, ESSL_ADDRESS_SPACE_VERTEX_OUT, pair.id, source->source_value);
        if (copy == nullptr)
            return 0;
        // An unused source gives an unused copy, which is declared and listed all the same.
        copy->used = source->used;
        if (!lir_pdeclare_in_unit(pool, log, unit, copy) ||
            !essl_symbol_list_append(pool, &program->vertex_outputs, copy))
            return 0;
    }
    return 1;
}

// Turns the output into an ordinary global and adds a wrapper parameter to receive its value. The
// resulting assignment, parameter = output, is returned without being placed in any body, so the
// caller has to append it where the output has its final value.
essl_node *lir_ast_make_inlined_output(cmpbep_pool *pool, essl_symbol *output, const char *name, int32_t length,
                                       essl_scope *scope, essl_symbol *wrapper)
{
    // Unlike lir_ast_demote, this keeps builtin_id.
    output->storage_kind = 0;
    output->scope_class = ESSL_SCOPE_CLASS_GLOBAL;
    // A copy of the qualifiers, so that the parameter's direction does not reach the output symbol
    // itself.
    essl_qualifiers qualifiers = output->qualifiers;
    qualifiers.param_direction = 3;
    essl_symbol *parameter =
        essl_symbol_new(pool, name, length, output->type, &qualifiers, ESSL_SCOPE_CLASS_PARAMETER, 0, 0, 0);
    const cmpbep_string text{name, length};
    essl_var_decl *declaration = essl_var_decl_new(pool, output->type, &qualifiers, &text, nullptr, 0);
    if (parameter == nullptr || declaration == nullptr || !essl_scope_insert_symbol(scope, name, length, parameter))
        return nullptr;
    parameter->used = 1;
    declaration->symbol = parameter;
    // Walking the links instead of the entries lets an empty list need no special case: tail then
    // points at wrapper->parameters itself. Adding at the end keeps the positions of the existing
    // parameters.
    essl_var_decl **tail = &wrapper->parameters;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = declaration;
    return lir_ast_assign(pool, lir_ast_ref(pool, parameter), lir_ast_ref(pool, output));
}

int lir_ast_inline_frag_depth_stencil(cmpbep_pool *pool, essl_error_log *, essl_frontend_result *program,
                                      essl_node *unit, essl_scope *scope, essl_symbol *wrapper,
                                      essl_node **depth_assignment, essl_node **stencil_assignment)
{
    static const struct {
        const char *output;
        const char *parameter;
    } rows[] = {{"gl_FragDepth", "?inlined_frag_depth"}, {"gl_FragStencil", "?inlined_frag_stencil"}};
    // These tables run parallel to rows: index 0 is depth and index 1 is stencil in each of them,
    // so their order must change together.
    essl_node **slots[] = {depth_assignment, stencil_assignment};
    uint8_t *flags[] = {&program->writes_frag_depth, &program->writes_frag_stencil};
    essl_node **recorded[] = {&program->entry_depth_assignment, &program->entry_stencil_assignment};
    for (uint32_t i = 0; i < 2; i++) {
        *slots[i] = nullptr;
        essl_symbol *output =
            essl_scope_lookup_local(unit->op.scope, rows[i].output, lir_ast_name_length(rows[i].output));
        // The slot was cleared just before, so null together with a return value of 1 tells the
        // caller that this output is absent or unused.
        if (output == nullptr || output->category != ESSL_SYMBOL_VARIABLE || !output->used)
            continue;
        essl_node *assign = lir_ast_make_inlined_output(pool, output, rows[i].parameter,
                                                        lir_ast_name_length(rows[i].parameter), scope, wrapper);
        if (assign == nullptr)
            return 0;
        *slots[i] = assign;
        // An output that is used but not written still gets its parameter and assignment, but the
        // program's flag and recorded assignment stay untouched.
        if (output->written) {
            *flags[i] = 1;
            *recorded[i] = assign;
        }
    }
    return 1;
}

int lir_ast_global_initialisers(cmpbep_pool *pool, essl_error_log *log, essl_frontend_result *program, essl_node *unit,
                                essl_node *wrapper_body, const char *const *excluded_names, uint32_t excluded_count)
{
    // Assignments are appended in declaration order, so the initialiser of b in "a = 1; b = a"
    // runs after a has its value.
    for (uint32_t i = 0; i < unit->child_count; i++) {
        essl_node *statement = unit->children[i];
        if (statement == nullptr)
            continue;
        if (essl_node_kind(statement) == ESSL_NODE_VARIABLE_DECL) {
            if (!lir_pinitialise(pool, log, program, statement, wrapper_body, excluded_names, excluded_count))
                return 0;
            continue;
        }
        // Declarations of several variables are grouped in a block.
        if (essl_node_kind(statement) != ESSL_NODE_COMPOUND)
            continue;
        for (uint32_t j = 0; j < statement->child_count; j++) {
            essl_node *declaration = statement->children[j];
            if (declaration != nullptr && essl_node_kind(declaration) == ESSL_NODE_VARIABLE_DECL &&
                !lir_pinitialise(pool, log, program, declaration, wrapper_body, excluded_names, excluded_count))
                return 0;
        }
    }
    if (program->target->kind != LIR_SHADER_FRAGMENT)
        return 1;
    // A framebuffer-fetch output starts from what the framebuffer holds. The
    // outputs the wrapper returns have left the output list for the entry
    // slots by now.
    cmpbep_ptr_array outputs;
    if (!cmpbep_ptr_array_init(&outputs, pool, 8))
        return 0;
    // In a fragment shader the slots from LIR_AST_FRAGMENT_OUTPUT_SLOT on hold output symbols, not
    // functions, which is why they are read as essl_symbol below. Empty slots are skipped.
    for (uint32_t i = LIR_AST_FRAGMENT_OUTPUT_SLOT; i < ESSL_ROOT_FUNCTION_SLOTS; i++)
        if (program->root_functions[i] != nullptr && !cmpbep_ptr_array_push(&outputs, program->root_functions[i]))
            return 0;
    for (essl_symbol_list *entry = program->fragment_outputs.first; entry != nullptr; entry = entry->next)
        if (!cmpbep_ptr_array_push(&outputs, entry->symbol))
            return 0;
    for (uint32_t i = 0; i < outputs.count; i++) {
        essl_symbol *output = static_cast<essl_symbol *>(outputs.items[i]);
        // An output that is declared inout but not written needs no starting value.
        if ((output->qualifiers.storage & ESSL_STORAGE_INOUT) == 0 || !output->written)
            continue;
        essl_symbol *copy = nullptr;
        // The framebuffer side is a second symbol with the output's name, told apart by its
        // storage kind and the inout bit. One that already exists is reused and not declared
        // again.
        for (essl_symbol_list *other = program->other_globals.first; other != nullptr && copy == nullptr;
             other = other->next)
            if (other->symbol->storage_kind == ESSL_ADDRESS_SPACE_BUILTIN_IN &&
                (other->symbol->qualifiers.storage & ESSL_STORAGE_INOUT) != 0 &&
                other->symbol->name_length == output->name_length &&
                memcmp(other->symbol->name, output->name, static_cast<size_t>(output->name_length)) == 0)
                copy = other->symbol;
        if (copy == nullptr) {
            copy = essl_symbol_new(pool, output->name, output->name_length, output->type, &output->qualifiers,
                                   ESSL_SCOPE_CLASS_GLOBAL, ESSL_ADDRESS_SPACE_BUILTIN_IN, 0, output->source_value);
            if (copy == nullptr)
                return 0;
            copy->used = 1;
            if (!lir_pdeclare_in_unit(pool, log, unit, copy) ||
                !essl_symbol_list_append(pool, &program->other_globals, copy))
                return 0;
        }
        essl_node *assign = lir_ast_assign(pool, lir_ast_ref(pool, output), lir_ast_ref(pool, copy));
        if (!lir_ast_append(pool, log, wrapper_body, assign))
            return 0;
        break;
    }
    return 1;
}

// Builds the tree recursively, giving each node its own type. For a structure of a float and a
// vec2[2] it yields a structure constructor holding a one-cell constant and an array constructor
// with two constants of two cells. A null type gives null, which callers take for failure.
essl_node *lir_ast_zero_value(cmpbep_pool *pool, essl_error_log *log, essl_type *type, const essl_node *position_source,
                              int constant)
{
    if (type == nullptr)
        return nullptr;
    essl_node *node = nullptr;
    switch (type->kind) {
    case ESSL_TYPE_STRUCT:
    case ESSL_TYPE_INTERFACE_BLOCK: {
        node = essl_node_new_struct_constructor(pool, 0);
        for (const essl_var_decl *member = type->members; node != nullptr && member != nullptr; member = member->next)
            if (!lir_pappend_zero(pool, log, node,
                                  lir_ast_zero_value(pool, log, member->type, position_source, constant)))
                return nullptr;
        break;
    }
    case ESSL_TYPE_MATRIX:
    case ESSL_TYPE_ARRAY: {
        const uint32_t count = type->size.count;
        node = essl_node_new_constructor(pool, 0);
        // A count of 0 gives a constructor without children. If the constructor itself could not
        // be allocated, the loop is skipped and the check after the switch returns null.
        for (uint32_t i = 0; node != nullptr && i < count; i++)
            if (!lir_pappend_zero(pool, log, node,
                                  lir_ast_zero_value(pool, log, type->element, position_source, constant)))
                return nullptr;
        break;
    }
    default: {
        // A constant of zero cells is the default value of every scalar and
        // vector type.
        const uint64_t cells = essl_type_get_scalar_count(type);
        node = essl_node_new_constant(pool, static_cast<uint32_t>(cells));
        break;
    }
    }
    if (node == nullptr)
        return nullptr;
    node->type = type;
    if (position_source != nullptr)
        node->source_offset = position_source->source_offset;
    return node;
}
