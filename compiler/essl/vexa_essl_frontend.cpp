// The front-end driver: set-up of the phases, their order, the result lists
// by address space, the checks over the whole shader, loop rotation and the
// loop-bound rewrite.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtin_functions.h"
#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/sema/vexa_essl_call_graph.h"
#include "compiler/essl/sema/vexa_essl_frontend.h"
#include "compiler/essl/sema/vexa_essl_split.h"
#include "compiler/essl/types/vexa_essl_constant.h"
#include "compiler/lir/gen/ast/vexa_lir_ast_prepare.h"

namespace {

const uint64_t essl_ptemporary_chunk = 64 * 1024;

int32_t essl_plength(const char *name)
{
    return static_cast<int32_t>(strlen(name));
}

essl_symbol *essl_pglobal(const essl_frontend *frontend, const char *name)
{
    return essl_scope_lookup_local(frontend->parser.global_scope, name, essl_plength(name));
}

// A global that is a member of a block without instance name is reached
// through the block: the member record carries the marks.
const essl_var_decl *essl_pblock_member(const essl_frontend *frontend, const essl_symbol *symbol)
{
    essl_symbol *block = nullptr;
    return essl_unnamed_block_member(frontend->layout.block_member_names, frontend->parser.global_scope, symbol,
                                     &block);
}

bool essl_pwritten(const essl_frontend *frontend, const char *name)
{
    const essl_symbol *symbol = essl_pglobal(frontend, name);
    if (symbol == nullptr)
        return false;
    const essl_var_decl *member = essl_pblock_member(frontend, symbol);
    return symbol->written || (member != nullptr && member->written);
}

bool essl_pused(const essl_frontend *frontend, const char *name)
{
    const essl_symbol *symbol = essl_pglobal(frontend, name);
    if (symbol == nullptr)
        return false;
    const essl_var_decl *member = essl_pblock_member(frontend, symbol);
    return symbol->used || (member != nullptr && member->used);
}

bool essl_pfailed(const essl_frontend *frontend)
{
    return _essl_error_get_error_count(frontend->log) != 0 || frontend->log->out_of_memory;
}

// ---- result lists ----

// The list of the symbol's address space; NULL for a plain global's
// uniform flag.
essl_symbol_list_head *essl_plist_of(essl_frontend_result *result, const essl_symbol *symbol)
{
    const uint32_t space = symbol->storage_kind;
    const bool counter = essl_type_get_innermost_kind(symbol->type) == ESSL_TYPE_ATOMIC_UINT;
    switch (space) {
    case 0:
        if (counter)
            return &result->uniforms;
        return (symbol->qualifiers.storage & ESSL_STORAGE_UNIFORM) != 0 ? nullptr : &result->plain_globals;
    case 2:
        return &result->shared_variables;
    case 4:
        return &result->uniforms;
    case 5:
        return &result->per_vertex_inputs;
    case 6:
        return &result->per_vertex_outputs;
    case 7:
        return &result->patch_inputs;
    case 8:
        return &result->patch_outputs;
    case 16:
        return &result->vertex_inputs;
    case 17:
        return &result->vertex_outputs;
    case 18:
        return &result->fragment_inputs;
    case 20:
        return &result->fragment_outputs;
    case 21:
        return &result->space_21;
    case 22:
        return &result->space_22;
    case 26:
        return &result->buffers;
    default:
        return &result->other_globals;
    }
}

// Uniforms and stage interfaces that are members of a block without
// instance name: the block is listed for them.
bool essl_plisted_by_block(const essl_frontend *frontend, const essl_symbol *symbol)
{
    const uint32_t space = symbol->storage_kind;
    const bool interface = (space >= 4 && space <= 8) || (space >= 16 && space <= 18) || space == 20;
    const cmpbep_dict *members = frontend->layout.block_member_names;
    return interface && members != nullptr && cmpbep_dict_contains(members, symbol->name, symbol->name_length);
}

// Each symbol once; false when memory ran out.
bool essl_pcollect_once(cmpbep_ptr_set *seen, cmpbep_ptr_array *collected, essl_symbol *symbol)
{
    if (cmpbep_ptr_set_contains(seen, symbol))
        return true;
    return cmpbep_ptr_set_insert(seen, symbol) && cmpbep_ptr_array_push(collected, symbol);
}

bool essl_pcollect_globals(essl_frontend *frontend, essl_frontend_result *result)
{
    cmpbep_pool *pool = frontend->pool;
    cmpbep_ptr_array collected;
    cmpbep_ptr_set seen;
    cmpbep_ptr_set_init(&seen, &frontend->temporary);
    if (!cmpbep_ptr_array_init(&collected, &frontend->temporary, 64))
        return false;
    // The scope hands its symbols out in the order of their names' first
    // declarations, which is the order of their ordinals.
    essl_scope_iter iter;
    essl_scope_iter_begin(&iter, frontend->parser.global_scope);
    for (essl_symbol *symbol = essl_scope_iter_next(&iter); symbol != nullptr; symbol = essl_scope_iter_next(&iter))
        if (!essl_pcollect_once(&seen, &collected, symbol))
            return false;
    // Built-in blocks whose members the scope names: they carry no ordinal
    // and go after the declared globals.
    if (frontend->layout.block_member_names != nullptr) {
        cmpbep_dict_iter members;
        cmpbep_dict_iter_init(&members, frontend->layout.block_member_names);
        void *value = nullptr;
        int32_t length = 0;
        for (const char *name = cmpbep_dict_iter_next(&members, &value, &length); name != nullptr;
             name = cmpbep_dict_iter_next(&members, &value, &length)) {
            essl_symbol *block = static_cast<essl_symbol *>(value);
            if (block == nullptr || block->builtin_id == ESSL_BUILTIN_NONE ||
                essl_scope_lookup_local(frontend->parser.global_scope, name, length) == block)
                continue;
            if (!essl_pcollect_once(&seen, &collected, block))
                return false;
        }
    }
    for (uint32_t i = 0; i < collected.count; i++) {
        essl_symbol *symbol = static_cast<essl_symbol *>(collected.items[i]);
        if (symbol->category != ESSL_SYMBOL_VARIABLE || essl_plisted_by_block(frontend, symbol))
            continue;
        essl_symbol_list_head *list = essl_plist_of(result, symbol);
        if (list != nullptr && !essl_symbol_list_append(pool, list, symbol))
            return false;
    }
    return true;
}

// Uniforms that mix plain data, samplers and images leave their sampler
// and image parts to the lists of those address spaces.
bool essl_psplit_uniforms(cmpbep_pool *pool, essl_frontend_result *result)
{
    const essl_split_lists lists = {&result->uniforms, &result->space_21, &result->space_22};
    return essl_split_mixed_uniforms(pool, &lists) != 0;
}

// ---- main and the stage checks ----

bool essl_psame_parameters(const essl_symbol *a, const essl_symbol *b)
{
    const essl_var_decl *p = a->parameters;
    const essl_var_decl *q = b->parameters;
    for (; p != nullptr && q != nullptr; p = p->next, q = q->next)
        if (!essl_type_equal(p->type, q->type, ESSL_TYPE_EQUAL_SIGNEDNESS))
            return false;
    return p == nullptr && q == nullptr;
}

// The defined main; NULL after the message.
essl_symbol *essl_pmain(essl_frontend *frontend)
{
    essl_symbol *first = essl_pglobal(frontend, "main");
    essl_symbol *defined = nullptr;
    bool overloaded = false;
    for (essl_symbol *s = first; s != nullptr; s = s->next) {
        if (s->category != ESSL_SYMBOL_FUNCTION)
            continue;
        if (!essl_psame_parameters(s, first))
            overloaded = true;
        if (s->definition != nullptr && defined == nullptr)
            defined = s;
    }
    if (defined == nullptr) {
        _essl_error_report(frontend->log, ESSL_ERROR_CODE_MISSING_MAIN, 0, "Missing main() function for shader\n");
        return nullptr;
    }
    if (overloaded) {
        _essl_error_report(frontend->log, ESSL_ERROR_CODE_MAIN_SIGNATURE, defined->source_value,
                           "main() has been overloaded\n");
        return nullptr;
    }
    if ((defined->type != nullptr && defined->type->kind != ESSL_TYPE_VOID) ||
        (defined->parameters != nullptr && !essl_extension_is_enabled(frontend->extensions, ESSL_EXT_QOR_JUMP))) {
        _essl_error_report(frontend->log, ESSL_ERROR_CODE_MAIN_SIGNATURE, defined->source_value,
                           "Signature mismatch for main()\n");
        return nullptr;
    }
    return defined;
}

// False when a check fails the run.
bool essl_pfragment_checks(essl_frontend *frontend)
{
    essl_error_log *log = frontend->log;
    if (frontend->extensions->version == ESSL_VERSION_100 && essl_pwritten(frontend, "gl_FragColor") &&
        essl_pwritten(frontend, "gl_FragData"))
        _essl_error_report(log, ESSL_ERROR_CODE_FRAG_COLOR_AND_DATA, 0,
                           "gl_FragColor and gl_FragData assigned in the same fragment shader\n");
    if (essl_pwritten(frontend, "gl_FragDepth") && frontend->layout.yuv_output) {
        _essl_error_report(log, ESSL_ERROR_CODE_YUV_DEPTH, 0,
                           "gl_FragDepth is written to while using yuv output format\n");
        return false;
    }
    if (!frontend->layout.early_fragment_tests)
        return true;
    if (essl_pused(frontend, "gl_FragDepth") && !frontend->extensions->disable_alpha_to_coverage)
        _essl_error_report(log, ESSL_ERROR_CODE_EARLY_FRAGMENT_TESTS, 0,
                           "gl_FragDepth used in the same shader as early_fragment_tests layout qualifier\n");
    if (essl_extension_is_enabled(frontend->extensions, ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH_DEPTH_STENCIL)) {
        if (essl_pused(frontend, "gl_LastFragDepthQOR"))
            _essl_error_report(log, ESSL_ERROR_CODE_EARLY_FRAGMENT_TESTS, 0,
                               "gl_LastFragDepthQOR used in the same shader as early_fragment_tests layout "
                               "qualifier\n");
        if (essl_pused(frontend, "gl_LastFragStencilQOR"))
            _essl_error_report(log, ESSL_ERROR_CODE_EARLY_FRAGMENT_TESTS, 0,
                               "gl_LastFragStencilQOR used in the same shader as early_fragment_tests layout "
                               "qualifier\n");
    }
    return true;
}

void essl_pvertex_checks(essl_frontend *frontend)
{
    if (!essl_pused(frontend, "gl_Position"))
        _essl_error_report_warning(frontend->log, ESSL_ERROR_CODE_WARNING, 0,
                                   "Vertex shader where gl_Position isn't written\n");
    if (essl_pwritten(frontend, "gl_PointSize") && essl_pwritten(frontend, "gl_PositionFifoAttributesQOR"))
        _essl_error_report(frontend->log, ESSL_ERROR_CODE_POINT_SIZE_FIFO, 0,
                           "gl_PointSize written in the same shader as gl_PositionFifoAttributesQOR\n");
}

bool essl_pstage_checks(essl_frontend *frontend, essl_frontend_result *result)
{
    essl_symbol *main_function = essl_pmain(frontend);
    if (main_function == nullptr)
        return false;
    switch (frontend->target->kind) {
    case LIR_SHADER_FRAGMENT:
        if (!essl_pfragment_checks(frontend))
            return false;
        break;
    case LIR_SHADER_VERTEX:
        essl_pvertex_checks(frontend);
        break;
    case LIR_SHADER_TESS_CONTROL:
    case LIR_SHADER_TESS_EVALUATION:
        if (!essl_extension_is_enabled(frontend->extensions, ESSL_EXT_OES_TESSELLATION_SHADER))
            _essl_error_report(frontend->log, ESSL_ERROR_CODE_VERSION_REQUIRED, 0,
                               "EXT_tessellation_shader, OES_tessellation_shader or \"320 es\" language version "
                               "required for tessellation shaders\n");
        break;
    case LIR_SHADER_GEOMETRY:
        if (!essl_extension_is_enabled(frontend->extensions, ESSL_EXT_OES_GEOMETRY_SHADER))
            _essl_error_report(frontend->log, ESSL_ERROR_CODE_VERSION_REQUIRED, 0,
                               "EXT_geometry_shader, OES_geometry_shader or \"320 es\" language version required "
                               "for geometry shaders\n");
        if (result->layout.invocations == ESSL_QUALIFIER_UNSET)
            result->layout.invocations = 1;
        break;
    default:
        break;
    }
    // The entry wrappers take the root slots before the call graph is
    // ordered from them.
    static const char *const vertex_outputs[] = {"gl_Position", "gl_PointSize"};
    lir_ast_prepare_state prepare;
    memset(&prepare, 0, sizeof(prepare));
    prepare.pool = frontend->pool;
    prepare.log = frontend->log;
    prepare.types = frontend->types;
    if (frontend->target->kind == LIR_SHADER_VERTEX) {
        prepare.excluded_names = vertex_outputs;
        prepare.excluded_count = 2;
    }
    cmpbep_ptr_array extra;
    int recursive = 0;
    if (!cmpbep_ptr_array_init(&extra, &frontend->temporary, 2) ||
        !lir_ast_prepare_entry(&prepare, result, result->unit, main_function, &extra) ||
        !essl_call_graph_order(frontend->pool, result,
                               extra.count != 0 ? static_cast<essl_symbol *>(extra.items[0]) : nullptr, &recursive)) {
        _essl_error_set_out_of_memory(frontend->log);
        return false;
    }
    if (recursive) {
        _essl_error_report(frontend->log, ESSL_ERROR_CODE_RECURSION, 0, "Shader contains static recursion\n");
        return false;
    }
    return true;
}

// ---- the loop-bound rewrite ----

bool essl_pis_ref_to(const essl_node *node, const essl_symbol *symbol)
{
    return node != nullptr && symbol != nullptr && essl_node_kind(node) == ESSL_NODE_VARIABLE_REF &&
           node->datum.symbol == symbol;
}

bool essl_pis_float_constant(const essl_node *node, double value)
{
    return node != nullptr && essl_node_kind(node) == ESSL_NODE_CONSTANT && node->datum.constant.count == 1 &&
           node->type != nullptr && node->type->kind == ESSL_TYPE_FLOAT &&
           node->datum.constant.values[0] == essl_scalar_from_float(value);
}

bool essl_pis_binary(const essl_node *node, uint32_t op)
{
    return node != nullptr && essl_node_kind(node) == ESSL_NODE_BINARY && node->op.number == op &&
           node->child_count == 2;
}

// if (d > 1024.0) { d = 1024.0; } with d the last variable declared.
bool essl_pis_clamp(const essl_node *node, const essl_symbol *d)
{
    if (node == nullptr || essl_node_kind(node) != ESSL_NODE_IF || node->child_count < 2 ||
        (node->child_count > 2 && node->children[2] != nullptr))
        return false;
    const essl_node *condition = node->children[0];
    const essl_node *then = node->children[1];
    if (!essl_pis_binary(condition, ESSL_OP_FLOAT_GREATER) || !essl_pis_ref_to(condition->children[0], d) ||
        !essl_pis_float_constant(condition->children[1], 1024.0) || then == nullptr || then->child_count != 1)
        return false;
    const essl_node *assign = essl_node_kind(then) == ESSL_NODE_COMPOUND ? then->children[0] : then;
    return assign != nullptr && essl_node_kind(assign) == ESSL_NODE_ASSIGN && assign->op.number == ESSL_OP_ASSIGN &&
           assign->child_count == 2 && essl_pis_ref_to(assign->children[0], d) &&
           essl_pis_float_constant(assign->children[1], 1024.0);
}

// for (e = 0.0; e < d; ...) after rotation.
bool essl_pis_bounded_loop(const essl_node *node, const essl_symbol *d, const essl_symbol *e)
{
    if (essl_node_kind(node) != ESSL_NODE_FOR_ROTATED || node->child_count < 2)
        return false;
    const essl_node *init = node->children[0];
    const essl_node *test = node->children[1];
    return init != nullptr && essl_node_kind(init) == ESSL_NODE_ASSIGN && init->child_count == 2 &&
           essl_pis_ref_to(init->children[0], e) && essl_pis_float_constant(init->children[1], 0.0) &&
           essl_pis_binary(test, ESSL_OP_FLOAT_LESS) && essl_pis_ref_to(test->children[0], e) &&
           essl_pis_ref_to(test->children[1], d);
}

uint32_t essl_pdatum_second_word(const essl_node *node)
{
    uint32_t word;
    memcpy(&word, node->datum.bytes + 4, sizeof(word));
    return word;
}

void essl_prewrite_body(essl_node *body)
{
    const essl_symbol *d = nullptr;
    const essl_symbol *e = nullptr;
    essl_node *clamp = nullptr;
    for (uint32_t i = 0; body != nullptr && i < body->child_count; i++) {
        essl_node *statement = body->children[i];
        if (statement == nullptr)
            continue;
        const uint32_t kind = essl_node_kind(statement);
        if (kind == ESSL_NODE_PRECISION_DECL)
            return;
        if (kind == ESSL_NODE_VARIABLE_DECL) {
            if (statement->op.symbol != nullptr && essl_pdatum_second_word(statement) == 0)
                (clamp == nullptr ? d : e) = statement->op.symbol;
            continue;
        }
        if (clamp == nullptr) {
            if (essl_pis_clamp(statement, d))
                clamp = statement;
            continue;
        }
        // A rotated for loop of another shape is passed over; any other
        // statement ends the scan.
        if (kind != ESSL_NODE_FOR_ROTATED)
            return;
        if (!essl_pis_bounded_loop(statement, d, e))
            continue;
        // The clamp of the bound keeps lowp loops within what their
        // counters can count.
        const uint64_t sixteen = essl_scalar_from_float(16.0);
        essl_node *then = clamp->children[1];
        essl_node *assign = essl_node_kind(then) == ESSL_NODE_COMPOUND ? then->children[0] : then;
        clamp->children[0]->children[1]->datum.constant.values[0] = sixteen;
        assign->children[1]->datum.constant.values[0] = sixteen;
        return;
    }
}

// Kept in one function: it changes constants of the user's source.
void essl_ploop_bound_rewrite(essl_node *unit)
{
    uint32_t float_precision = 0;
    for (uint32_t i = 0; i < unit->child_count; i++) {
        essl_node *declaration = unit->children[i];
        if (declaration == nullptr)
            continue;
        const uint32_t kind = essl_node_kind(declaration);
        if (kind == ESSL_NODE_PRECISION_DECL && declaration->datum.precision_decl.type_kind == ESSL_TYPE_FLOAT)
            float_precision = declaration->datum.precision_decl.precision;
        else if (kind == ESSL_NODE_FUNCTION_DECL && float_precision == 1 && declaration->child_count != 0)
            essl_prewrite_body(declaration->children[0]);
    }
}

bool essl_pfinish_result(essl_frontend *frontend, essl_frontend_result *result, essl_node *unit)
{
    result->unit = unit;
    result->extensions = frontend->extensions;
    result->target = frontend->target;
    result->parser_value = frontend->parser.position;
    // Only the scalar fields: the dictionary and the declaration node die
    // with the front end.
    result->layout = frontend->layout;
    result->layout.block_member_names = nullptr;
    result->layout.input_layout = nullptr;
    if (!cmpbep_ptr_array_init(&result->functions, frontend->pool, 16))
        return false;
    const essl_node *local = frontend->layout.input_layout;
    if (local == nullptr ||
        (local->decl_data.local_size_x < 0 && local->decl_data.local_size_y < 0 && local->decl_data.local_size_z < 0))
        return true;
    result->local_size = static_cast<int64_t *>(cmpbep_pool_alloc(frontend->pool, 3 * sizeof(int64_t)));
    if (result->local_size == nullptr)
        return false;
    const int64_t sizes[3] = {local->decl_data.local_size_x, local->decl_data.local_size_y,
                              local->decl_data.local_size_z};
    for (int i = 0; i < 3; i++)
        result->local_size[i] = sizes[i] == -1 ? 1 : sizes[i];
    return true;
}

} // namespace

essl_frontend *essl_frontend_create(cmpbep_pool *pool, lir_target *target, essl_error_log *log,
                                    const char *const *strings, const int32_t *lengths, uint32_t count,
                                    const char *prelude, uint32_t prelude_length)
{
    essl_frontend *frontend = static_cast<essl_frontend *>(cmpbep_pool_alloc(pool, sizeof(essl_frontend)));
    essl_type_store *types = static_cast<essl_type_store *>(cmpbep_pool_alloc(pool, sizeof(essl_type_store)));
    if (frontend == nullptr || types == nullptr)
        return nullptr;
    memset(frontend, 0, sizeof(*frontend));
    frontend->pool = pool;
    frontend->types = types;
    frontend->log = log;
    frontend->target = target;
    frontend->extensions = essl_extension_state_new(pool, log, target, types);
    if (frontend->extensions == nullptr ||
        !cmpbep_pool_init(&frontend->temporary, essl_ptemporary_chunk, cmpbep_pool_get_allocator(pool)))
        return nullptr;
    // The lexer reads one text; the lengths mark where each string ended.
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; i++)
        total += lengths[i] > 0 ? static_cast<uint64_t>(lengths[i]) : 0;
    char *text = static_cast<char *>(cmpbep_pool_alloc(pool, total + 1));
    uint32_t *error_lengths = static_cast<uint32_t *>(cmpbep_pool_alloc(pool, sizeof(uint32_t) * (count + 1)));
    int32_t *scan_lengths = static_cast<int32_t *>(cmpbep_pool_alloc(pool, sizeof(int32_t) * (count + 1)));
    frontend->layout.block_member_names = cmpbep_dict_new(&frontend->temporary);
    bool ok = text != nullptr && error_lengths != nullptr && scan_lengths != nullptr &&
              frontend->layout.block_member_names != nullptr && total <= INT32_MAX;
    uint64_t at = 0;
    for (uint32_t i = 0; ok && i < count; i++) {
        const int32_t length = lengths[i] > 0 ? lengths[i] : 0;
        memcpy(text + at, strings[i], static_cast<size_t>(length));
        at += static_cast<uint64_t>(length);
        error_lengths[i] = static_cast<uint32_t>(length);
        scan_lengths[i] = length;
    }
    ok = ok && _essl_error_init(log, pool, text, error_lengths, count) && essl_type_store_init(types, pool) &&
         essl_scanner_init(&frontend->lexer, pool, pool, log, frontend->extensions, text, scan_lengths, count) &&
         essl_pp_init(&frontend->preprocessor, pool, &frontend->temporary, log, &frontend->lexer, frontend->extensions,
                      prelude, static_cast<int32_t>(prelude_length)) &&
         essl_parser_init(&frontend->parser, pool, pool, &frontend->preprocessor, log, types, target,
                          frontend->extensions, &frontend->layout) &&
         essl_typecheck_init(&frontend->checker, pool, &frontend->temporary, log, types, target, frontend->extensions,
                             &frontend->preprocessor, &frontend->layout);
    if (!ok) {
        cmpbep_pool_destroy(&frontend->temporary);
        return nullptr;
    }
    return frontend;
}

essl_frontend_result *essl_frontend_run(essl_frontend *frontend)
{
    if (!essl_pp_run(&frontend->preprocessor) || !essl_declare_builtin_functions(&frontend->parser) ||
        !essl_builtins_declare(frontend->extensions, frontend->layout.block_member_names))
        return nullptr;
    essl_node *unit = essl_parse_translation_unit(&frontend->parser);
    if (unit == nullptr || essl_pfailed(frontend))
        return nullptr;
    unit = essl_typecheck(&frontend->checker, unit);
    if (unit == nullptr || essl_pfailed(frontend) || !essl_check_interface_locations(&frontend->checker) ||
        essl_pfailed(frontend))
        return nullptr;
    essl_frontend_result *result =
        static_cast<essl_frontend_result *>(cmpbep_pool_alloc(frontend->pool, sizeof(essl_frontend_result)));
    if (result == nullptr || (memset(result, 0, sizeof(*result)), !essl_pfinish_result(frontend, result, unit)) ||
        !essl_pcollect_globals(frontend, result) || !essl_psplit_uniforms(frontend->pool, result)) {
        _essl_error_set_out_of_memory(frontend->log);
        return nullptr;
    }
    if (frontend->target->entry_point != 0) {
        if (!essl_pstage_checks(frontend, result))
            return nullptr;
    } else {
        for (uint32_t i = 0; i < unit->child_count; i++) {
            const essl_node *node = unit->children[i];
            if (node != nullptr && essl_node_kind(node) == ESSL_NODE_FUNCTION_DECL &&
                !cmpbep_ptr_array_push(&result->functions, node->op.symbol)) {
                _essl_error_set_out_of_memory(frontend->log);
                return nullptr;
            }
        }
    }
    if (essl_pfailed(frontend))
        return nullptr;
    for (uint32_t i = 0; i < result->functions.count; i++) {
        const essl_symbol *function = static_cast<const essl_symbol *>(result->functions.items[i]);
        if (function->definition != nullptr && !essl_loop_rotate(frontend->pool, function->definition)) {
            _essl_error_set_out_of_memory(frontend->log);
            return nullptr;
        }
    }
    if (!essl_symbol_variants(frontend->pool, result) ||
        (frontend->target->entry_point != 0 &&
         !lir_ast_lower_aggregate_returns(frontend->pool, frontend->types, result, frontend->log))) {
        _essl_error_set_out_of_memory(frontend->log);
        return nullptr;
    }
    essl_ploop_bound_rewrite(unit);
    return result;
}

int essl_symbol_variants(cmpbep_pool *, essl_frontend_result *)
{
    // No type the front end collects needs a copy of its symbol per use:
    // every use reads the one symbol the checker typed.
    return 1;
}

int essl_symbol_list_append(cmpbep_pool *pool, essl_symbol_list_head *list, essl_symbol *symbol)
{
    essl_symbol_list *entry = static_cast<essl_symbol_list *>(cmpbep_pool_alloc(pool, sizeof(essl_symbol_list)));
    if (entry == nullptr)
        return 0;
    entry->next = nullptr;
    entry->symbol = symbol;
    if (list->last != nullptr)
        list->last->next = entry;
    else
        list->first = entry;
    list->last = entry;
    return 1;
}

void essl_frontend_destroy(essl_frontend *frontend)
{
    if (frontend != nullptr)
        cmpbep_pool_destroy(&frontend->temporary);
}

int essl_loop_rotate(cmpbep_pool *pool, essl_node *body)
{
    cmpbep_ptr_array work;
    if (!cmpbep_ptr_array_init(&work, pool, 16) || !cmpbep_ptr_array_push(&work, body))
        return 0;
    while (work.count != 0) {
        essl_node *node = static_cast<essl_node *>(cmpbep_ptr_array_pop(&work));
        const uint32_t kind = essl_node_kind(node);
        // Which children hold statements to visit; switch bodies are not
        // visited.
        uint32_t from = 0;
        uint32_t to = 0;
        switch (kind) {
        case ESSL_NODE_COMPOUND:
            to = node->child_count;
            break;
        case ESSL_NODE_IF:
            from = 1;
            to = node->child_count < 3 ? node->child_count : 3;
            break;
        case ESSL_NODE_DO_WHILE:
            to = node->child_count != 0 ? 1 : 0;
            break;
        case ESSL_NODE_WHILE:
            from = 1;
            to = node->child_count >= 2 ? 2 : 0;
            break;
        case ESSL_NODE_FOR:
            from = 3;
            to = node->child_count >= 4 ? 4 : 0;
            break;
        default:
            break;
        }
        for (uint32_t i = from; i < to; i++)
            if (node->children[i] != nullptr && !cmpbep_ptr_array_push(&work, node->children[i]))
                return 0;
        if (kind == ESSL_NODE_WHILE && node->child_count == 2) {
            essl_node *condition = node->children[0];
            essl_node *body_node = node->children[1];
            essl_node *entry = essl_node_clone_tree(pool, condition);
            if ((condition != nullptr && entry == nullptr) || !essl_node_set_child_count(node, 3, pool))
                return 0;
            node->children[0] = entry;
            node->children[1] = body_node;
            node->children[2] = condition;
            essl_node_set_kind(node, ESSL_NODE_WHILE_ROTATED);
        } else if (kind == ESSL_NODE_FOR && node->child_count == 4) {
            essl_node *init = node->children[0];
            essl_node *condition = node->children[1];
            essl_node *step = node->children[2];
            essl_node *body_node = node->children[3];
            essl_node *entry = essl_node_clone_tree(pool, condition);
            if ((condition != nullptr && entry == nullptr) || !essl_node_set_child_count(node, 5, pool))
                return 0;
            node->children[0] = init;
            node->children[1] = entry;
            node->children[2] = body_node;
            node->children[3] = step;
            node->children[4] = condition;
            essl_node_set_kind(node, ESSL_NODE_FOR_ROTATED);
        }
    }
    return 1;
}

int32_t essl_symbol_list_compare(const essl_scope *scope, const essl_symbol *a, const essl_symbol *b)
{
    const int64_t first = essl_scope_ordinal(scope, a->name, a->name_length);
    const int64_t second = essl_scope_ordinal(scope, b->name, b->name_length);
    return static_cast<int32_t>(static_cast<uint32_t>(first) - static_cast<uint32_t>(second));
}
