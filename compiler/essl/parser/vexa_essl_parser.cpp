// The parser's state, its token primitives, the loop over the translation
// unit with function definitions, and what the end of the unit settles.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/parser/vexa_essl_parserp.h"

namespace {

// A lookahead slot counts as empty when its code is ESSL_TOKEN_UNKNOWN; the peek and consume
// functions test nothing else, so emptying a slot means copying this value into it.
const essl_token_slot essl_pempty_slot = {ESSL_TOKEN_UNKNOWN, "$$", 2};

// Stage numbers of the shader description.
const uint32_t essl_pstage_vertex = 1;
const uint32_t essl_pstage_fragment = 2;
const uint32_t essl_pstage_compute = 4;
const uint32_t essl_pstage_tess_control = 5;
const uint32_t essl_pstage_geometry = 7;

// The address space number lands in storage_kind, and the symbol becomes global in the same step,
// so this must not be applied to parameters or locals.
void essl_pset_address(essl_symbol *symbol, uint32_t space)
{
    symbol->storage_kind = space;
    symbol->scope_class = ESSL_SCOPE_CLASS_GLOBAL;
}

// The address spaces of the globals, by storage qualifier.
void essl_passign_globals(essl_parser *parser)
{
    const uint32_t stage = parser->shader->kind;
    const int invariant_all = parser->extensions->invariant_all;
    essl_scope_iter iter;
    essl_scope_iter_begin(&iter, parser->global_scope);
    for (essl_symbol *symbol = essl_scope_iter_next(&iter); symbol != nullptr; symbol = essl_scope_iter_next(&iter)) {
        // Functions, types and other non-variables in the global scope have no address space to
        // receive.
        if (symbol->category != ESSL_SYMBOL_VARIABLE || symbol->scope_class != ESSL_SCOPE_CLASS_GLOBAL)
            continue;
        const uint32_t storage = symbol->qualifiers.storage;
        // Tested ahead of the built-in check, so a built-in with this storage is also moved to
        // space 0 and flagged.
        if (storage == 256u) {
            essl_pset_address(symbol, 0);
            symbol->storage_256 = 1;
            continue;
        }
        // Built-in variables keep the address space of their declaration.
        if (symbol->builtin_id != ESSL_BUILTIN_NONE)
            continue;
        switch (storage) {
        case 0:
        case ESSL_STORAGE_CONST:
            essl_pset_address(symbol, 0);
            break;
        case ESSL_STORAGE_ATTRIBUTE:
            essl_pset_address(symbol, 16);
            break;
        case ESSL_STORAGE_VARYING:
            // A varying is written by the vertex stage and read by the other, so it gets the
            // numbers essl_symbol_assign_address_space gives a vertex output (17) and a fragment
            // input (18). Only the writing side is made invariant by invariant_all here.
            essl_pset_address(symbol, stage == essl_pstage_vertex ? 17 : 18);
            if (stage == essl_pstage_vertex && invariant_all)
                symbol->qualifiers.invariant = 1;
            break;
        case ESSL_STORAGE_SHARED:
            essl_pset_address(symbol, 2);
            break;
        case ESSL_STORAGE_PIXEL_LOCAL:
        case ESSL_STORAGE_PIXEL_LOCAL_OUT:
            essl_pset_address(symbol, 20);
            break;
        case ESSL_STORAGE_PIXEL_LOCAL_IN:
            essl_pset_address(symbol, 25);
            break;
        // Uniforms, buffers and in, out and inout variables share the stage-dependent rules of
        // essl_symbol_assign_address_space; a storage unknown there as well ends in space 0.
        default:
            essl_symbol_assign_address_space(symbol, parser->shader, invariant_all);
            break;
        }
    }
}

// Runs even when the declaration loop stopped early, so the messages about missing layout
// declarations can follow an earlier error. Defaults are filled in first, and what has no default
// is then checked by stage.
void essl_pend_of_unit(essl_parser *parser)
{
    essl_shader_layout_state *layout = parser->layout;
    if (layout->vertex_spacing == 0)
        layout->vertex_spacing = 1;
    if (layout->ordering == 0)
        layout->ordering = 2;
    // The unset marker comes from essl_parser_init; it keeps "never given" apart from a stored 0,
    // which this test leaves alone.
    if (layout->invocations == ESSL_QUALIFIER_UNSET)
        layout->invocations = 1;
    // With the extension off, num_views stays 0, so a later reader can tell a shader without
    // multiview from one with a single view.
    if (essl_extension_is_enabled(parser->extensions, ESSL_EXT_OVR_MULTIVIEW2) && layout->num_views == 0)
        layout->num_views = 1;

    const uint32_t stage = parser->shader->kind;
    // Reaching the end of the tokens does not move the position, so these messages point at the
    // last token read, or carry UINT32_MAX if the unit had none.
    const uint32_t at = parser->position;
    if (stage == essl_pstage_tess_control && layout->output_patch_vertices == 0)
        _essl_error_report(parser->log, ESSL_ERROR_CODE_S0060, at,
                           "Missing valid declaration of the output patch vertex count ('vertices' layout "
                           "qualifier)\n");
    else if (stage == essl_pstage_geometry) {
        if (layout->input_primitive == ESSL_PRIMITIVE_NONE)
            _essl_error_report(parser->log, ESSL_ERROR_CODE_S0001, at,
                               "No input primitive mode specified in geometry shader\n");
        if (layout->output_primitive == 0)
            _essl_error_report(parser->log, ESSL_ERROR_CODE_S0001, at,
                               "No output primitive mode specified in geometry shader\n");
        if (layout->max_vertices == ESSL_QUALIFIER_UNSET)
            _essl_error_report(parser->log, ESSL_ERROR_CODE_S0060, at,
                               "Missing valid declaration of the output max vertices ('max_vertices' layout "
                               "qualifier)\n");
    }
    // Left until the whole unit has been parsed, because the walk covers just the symbols that are
    // in the global scope by now.
    essl_passign_globals(parser);
}

} // namespace

const char *essl_parser_version_number(uint32_t version)
{
    switch (version) {
    case ESSL_VERSION_300:
        return "300";
    case ESSL_VERSION_310:
        return "310";
    case ESSL_VERSION_320:
        return "320";
    default:
        return "100";
    }
}

// Of the layout state only four fields are reset here; spacing, ordering and the primitives, which
// the end of the unit reads, must arrive already initialised by the caller. Returns 0 with
// out-of-memory recorded in the log, and in that case the layout and extension states are
// untouched.
int essl_parser_init(essl_parser *parser, cmpbep_pool *symbol_pool, cmpbep_pool *tree_pool, essl_preprocessor *lexer,
                     essl_error_log *log, essl_type_store *types, const lir_target *shader,
                     essl_extension_state *extensions, essl_shader_layout_state *layout)
{
    memset(parser, 0, sizeof(*parser));
    parser->symbol_pool = symbol_pool;
    parser->tree_pool = tree_pool;
    parser->lexer = lexer;
    parser->log = log;
    parser->types = types;
    parser->shader = shader;
    parser->extensions = extensions;
    parser->layout = layout;
    // Both slots need the explicit empty value, since emptiness is judged by the token code and
    // not by zeroed memory.
    parser->peek = essl_pempty_slot;
    parser->pushback = essl_pempty_slot;
    parser->position = UINT32_MAX;
    parser->global_scope = static_cast<essl_scope *>(cmpbep_pool_alloc(tree_pool, sizeof(essl_scope)));
    bool ok = parser->global_scope != nullptr && essl_scope_init(parser->global_scope, tree_pool);
    // The loop variable is a reference to the array element, so each new dictionary is stored in
    // the parser itself. After the first failure ok short-circuits the remaining allocations.
    for (cmpbep_dict *&names : parser->block_names)
        ok = ok && (names = cmpbep_dict_new(tree_pool)) != nullptr;
    if (!ok) {
        _essl_error_set_out_of_memory(log);
        return 0;
    }
    parser->current_scope = parser->global_scope;
    layout->output_patch_vertices = 0;
    layout->num_views = 0;
    layout->invocations = ESSL_QUALIFIER_UNSET;
    layout->max_vertices = ESSL_QUALIFIER_UNSET;
    // The extension state shares this scope rather than copying it, so the pointer is good only as
    // long as tree_pool lives.
    extensions->global_scope = parser->global_scope;
    return 1;
}

// Takes the head off the lexer's token list without looking at the lookahead slots. Calling it
// while a slot is filled would deliver tokens out of order; ordinary callers go through peek and
// consume. Once the list is empty it returns end of file on every call.
uint32_t essl_parser_next_token(essl_parser *parser, essl_token_slot *text)
{
    essl_token_record *record = parser->lexer->tokens;
    if (record == nullptr) {
        if (text != nullptr)
            *text = essl_token_slot{ESSL_TOKEN_END_OF_FILE, "", 0};
        return ESSL_TOKEN_END_OF_FILE;
    }
    // The position moves when a token is read, not when it is consumed. After a peek it is already
    // that of the peeked token, and after essl_parser_peek_second that of the second one.
    parser->position = record->position;
    parser->position_a = record->position_a;
    parser->position_b = record->position_b;
    if (text != nullptr)
        *text = essl_token_slot{record->code, record->text, record->length};
    const uint32_t version = parser->extensions->version;
    // Version 100 is exempt from this limit. An overlong name is reported, but the token is still
    // delivered, so parsing goes on.
    if (record->code == ESSL_TOKEN_IDENTIFIER && version != ESSL_VERSION_100 &&
        record->length > ESSL_IDENTIFIER_MAX_LENGTH) {
        const char *name = essl_parser_name(parser, record->text, record->length);
        _essl_error_report(parser->log, ESSL_ERROR_CODE_L0004, record->position,
                           "Identifier name '%s' is too long (%d characters, allowed %d in %s) \n",
                           name != nullptr ? name : "", static_cast<int>(record->length), ESSL_IDENTIFIER_MAX_LENGTH,
                           essl_parser_version_number(version));
        // The name could not be copied, and essl_parser_name has recorded that. Answering end of
        // file makes the parsing loops wind down; the record stays at the head of the list.
        if (name == nullptr) {
            if (text != nullptr)
                *text = essl_token_slot{ESSL_TOKEN_END_OF_FILE, "", 0};
            return ESSL_TOKEN_END_OF_FILE;
        }
    }
    parser->lexer->tokens = record->next;
    return record->code;
}

uint32_t essl_parser_peek(essl_parser *parser, essl_token_slot *text)
{
    // When both slots are filled, pushback holds the earlier token, so it has to be looked at
    // first.
    essl_token_slot *slot = &parser->pushback;
    if (slot->code == ESSL_TOKEN_UNKNOWN) {
        slot = &parser->peek;
        if (slot->code == ESSL_TOKEN_UNKNOWN)
            essl_parser_next_token(parser, slot);
    }
    if (text != nullptr)
        *text = *slot;
    return slot->code;
}

uint32_t essl_parser_peek_second(essl_parser *parser, essl_token_slot *text)
{
    // With tokens "a b" unread, a is read into peek, moved to pushback, and b is then read into
    // peek. Consuming empties pushback, and the next peek yields b. If pushback is already filled,
    // nothing is moved and repeated calls give the same token.
    if (parser->pushback.code == ESSL_TOKEN_UNKNOWN) {
        essl_parser_peek(parser, nullptr);
        parser->pushback = parser->peek;
        parser->peek = essl_pempty_slot;
    }
    if (parser->peek.code == ESSL_TOKEN_UNKNOWN)
        essl_parser_next_token(parser, &parser->peek);
    if (text != nullptr)
        *text = parser->peek;
    return parser->peek.code;
}

// Drops the oldest unread token: pushback, then peek, and with both empty the next one straight
// from the lexer.
void essl_parser_consume(essl_parser *parser)
{
    if (parser->pushback.code != ESSL_TOKEN_UNKNOWN)
        parser->pushback = essl_pempty_slot;
    else if (parser->peek.code != ESSL_TOKEN_UNKNOWN)
        parser->peek = essl_pempty_slot;
    else
        essl_parser_next_token(parser, nullptr);
}

void essl_parser_report_expected(essl_parser *parser, uint32_t expected)
{
    // Peeking before reporting makes sure a token has been read, so that the message has both a
    // kind and a position to show.
    const uint32_t found = essl_parser_peek(parser, nullptr);
    _essl_error_report(parser->log, ESSL_ERROR_CODE_L0001, parser->position, "Expected token '%s', found '%s'\n",
                       essl_token_kind_name(expected), essl_token_kind_name(found));
}

// On a mismatch the offending token stays unread for the caller's recovery, and text, if given,
// has received that token rather than the expected one.
int essl_parser_expect(essl_parser *parser, uint32_t code, essl_token_slot *text)
{
    if (essl_parser_peek(parser, text) != code) {
        essl_parser_report_expected(parser, code);
        return 0;
    }
    essl_parser_consume(parser);
    return 1;
}

// Returns 1 after a semicolon outside braces or after the brace that closes the outermost block.
// For "{ a; { b; } }" depth goes 1, 2, 1, 0 and the skip ends at the last brace. End of file gives
// 0, and so does a closing brace with no opening one, which is consumed and takes depth to -1.
int essl_parser_skip_whole_statement(essl_parser *parser)
{
    int64_t depth = 0;
    for (;;) {
        const uint32_t code = essl_parser_peek(parser, nullptr);
        if (code == ESSL_TOKEN_END_OF_FILE)
            return 0;
        essl_parser_consume(parser);
        if (code == ESSL_TOKEN_SEMICOLON && depth == 0)
            return 1;
        if (code == ESSL_TOKEN_LEFT_BRACE)
            depth++;
        else if (code == ESSL_TOKEN_RIGHT_BRACE && --depth <= 0)
            return depth == 0;
    }
}

void essl_parser_skip_statement(essl_parser *parser)
{
    essl_parser_skip_whole_statement(parser);
}

// The 0 lets functions that return a success flag return this call directly; those that return a
// pointer need their own nullptr.
int essl_parser_out_of_memory(essl_parser *parser)
{
    _essl_error_set_out_of_memory(parser->log);
    return 0;
}

// Codes outside the table share the row of ESSL_TOKEN_UNKNOWN. The table exists only once
// essl_parse_translation_unit has allocated and filled it.
const essl_token_properties *essl_parser_properties(const essl_parser *parser, uint32_t code)
{
    return &parser->properties[code < ESSL_TOKEN_KIND_COUNT ? code : ESSL_TOKEN_UNKNOWN];
}

// Takes the position of the token read last, so a node must be stamped before further lookahead if
// it is to point at its own token.
void essl_parser_set_position(const essl_parser *parser, essl_node *node)
{
    node->source_offset = parser->position;
    node->location_a = parser->position_a;
    node->location_b = parser->position_b;
    node->location_valid = 1;
}

// Token text comes with a length, while the "%s" of the messages needs a terminated string, hence
// the copy in the tree pool. A null result has already been recorded as out of memory.
const char *essl_parser_name(essl_parser *parser, const char *text, int32_t length)
{
    const char *name = cmpbep_string_to_cstr(parser->tree_pool, text, length);
    if (name == nullptr)
        _essl_error_set_out_of_memory(parser->log);
    return name;
}

void essl_symbol_assign_address_space(essl_symbol *symbol, const lir_target *shader, int invariant_all)
{
    const uint32_t stage = shader->kind;
    // Inputs and outputs of these two stages take one fixed pair, 16 and 17, whatever the
    // auxiliary qualifier says.
    const bool flat_stage = stage == essl_pstage_vertex || stage == essl_pstage_compute;
    const bool patch = symbol->qualifiers.auxiliary == 2;
    uint32_t space = 0;
    switch (symbol->qualifiers.storage) {
    case ESSL_STORAGE_UNIFORM:
        space = essl_type_get_innermost_kind(symbol->type) == ESSL_TYPE_ATOMIC_UINT ? 0 : 4;
        break;
    case ESSL_STORAGE_IN:
        // The last two choices are for the stages other than vertex, compute and fragment. There a
        // tessellation control input gets 7 if its auxiliary qualifier is 2 and 5 otherwise; the
        // matching outputs get 8 and 6.
        space = flat_stage ? 16 : stage == essl_pstage_fragment ? 18 : patch ? 7 : 5;
        break;
    case ESSL_STORAGE_OUT:
        space = flat_stage ? 17 : stage == essl_pstage_fragment ? 20 : patch ? 8 : 6;
        if (invariant_all)
            symbol->qualifiers.invariant = 1;
        break;
    case ESSL_STORAGE_INOUT:
        space = 20;
        break;
    case ESSL_STORAGE_BUFFER:
        space = 26;
        break;
    default:
        break;
    }
    essl_pset_address(symbol, space);
}

// Called with the opening brace still unread. Parameters become symbols first, so that the body
// can find them by name. A 0 result ends the parsing of the unit.
int essl_parse_function_definition(essl_parser *parser, essl_node *declaration)
{
    essl_symbol *function = declaration->op.symbol;
    essl_scope *scope = essl_scope_push(parser->current_scope);
    essl_scope *body_scope = scope;
    // In version 100 the body gets a scope nested in that of the parameters, so a local may hide a
    // parameter. In later versions both share one scope, and such a local meets the parameter's
    // name there.
    if (scope != nullptr && parser->extensions->version == ESSL_VERSION_100)
        body_scope = essl_scope_push(scope);
    // Covers both pushes, since body_scope is null as well when the first one failed.
    if (body_scope == nullptr)
        return essl_parser_out_of_memory(parser);
    for (essl_var_decl *parameter = function->parameters; parameter != nullptr; parameter = parameter->next) {
        // An unnamed parameter is legal but cannot be referred to, so it gets no symbol and its
        // symbol field is left as it was.
        if (parameter->name.ptr == nullptr || parameter->name.len == 0)
            continue;
        // In "void f(int a, float a)" the first a is already in the scope when the second is
        // looked up. Only this scope is searched, so a parameter may share its name with a global.
        if (essl_scope_lookup_local(scope, parameter->name.ptr, parameter->name.len) != nullptr) {
            const char *name = essl_parser_name(parser, parameter->name.ptr, parameter->name.len);
            if (name == nullptr)
                return 0;
            _essl_error_report(parser->log, ESSL_ERROR_CODE_S0022, parameter->source_offset,
                               "Name '%s' used more than once as a parameter\n", name);
            // Recovery drops tokens up to the first closing brace, which the call after the loop
            // consumes.
            for (uint32_t code = essl_parser_peek(parser, nullptr);
                 code != ESSL_TOKEN_END_OF_FILE && code != ESSL_TOKEN_RIGHT_BRACE;
                 code = essl_parser_peek(parser, nullptr))
                essl_parser_consume(parser);
            essl_parser_consume(parser);
            return 0;
        }
        essl_symbol *symbol =
            essl_symbol_new(parser->tree_pool, parameter->name.ptr, parameter->name.len, parameter->type,
                            &parameter->qualifiers, ESSL_SCOPE_CLASS_PARAMETER, 0, 0, parameter->source_offset);
        if (symbol == nullptr || !essl_scope_insert_symbol(scope, parameter->name.ptr, parameter->name.len, symbol))
            return essl_parser_out_of_memory(parser);
        parameter->symbol = symbol;
    }
    parser->current_scope = body_scope;
    parser->current_function = declaration;
    parser->return_in_main = 0;
    essl_node *body = essl_parse_function_body(parser);
    // The state is restored before the result is checked, so a failed body does not leave the
    // parser inside the function. Going back to global_scope relies on definitions being parsed at
    // global level only.
    parser->current_scope = parser->global_scope;
    parser->current_function = nullptr;
    if (body == nullptr)
        return 0;
    // The body is linked to the declaration and to the symbol only on success; after a failure
    // function->definition is not changed.
    body->op.scope = body_scope;
    declaration->children[0] = body;
    function->definition = body;
    return 1;
}

// Returns null only when memory ran out. After a syntax error the loop stops and the unit comes
// back with what was parsed so far, so the caller has to consult the log.
essl_node *essl_parse_translation_unit(essl_parser *parser)
{
    parser->properties = static_cast<essl_token_properties *>(
        cmpbep_pool_alloc(parser->tree_pool, sizeof(essl_token_properties) * ESSL_TOKEN_KIND_COUNT));
    if (parser->properties == nullptr) {
        essl_parser_out_of_memory(parser);
        return nullptr;
    }
    essl_parser_fill_properties(parser->properties, parser->extensions->version);
    parser->unit = essl_node_new_translation_unit(parser->tree_pool, parser->global_scope);
    // The temporary pool is initialised last, so neither early return has a pool to destroy.
    if (parser->unit == nullptr ||
        !cmpbep_pool_init(&parser->temporary, 4096, cmpbep_pool_get_allocator(parser->symbol_pool))) {
        essl_parser_out_of_memory(parser);
        return nullptr;
    }
    while (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_END_OF_FILE) {
        essl_node *function = nullptr;
        if (!essl_parse_declaration(parser, parser->unit, &function))
            break;
        // A function declarator followed by a brace is a definition and takes no semicolon;
        // prototypes and other declarations must end in one.
        if (function != nullptr && essl_parser_peek(parser, nullptr) == ESSL_TOKEN_LEFT_BRACE) {
            if (!essl_parse_function_definition(parser, function))
                break;
        } else if (!essl_parser_expect(parser, ESSL_TOKEN_SEMICOLON, nullptr))
            break;
        // Both lists are cleared together with the temporary pool, so that nothing from one
        // declaration is seen by the next.
        parser->statements = nullptr;
        parser->switches = nullptr;
        if (!cmpbep_pool_reset(&parser->temporary)) {
            essl_parser_out_of_memory(parser);
            break;
        }
    }
    // Each way out of the loop passes here, so the pool is released after errors too.
    cmpbep_pool_destroy(&parser->temporary);
    parser->statements = nullptr;
    parser->switches = nullptr;
    essl_pend_of_unit(parser);
    essl_parser_set_position(parser, parser->unit);
    if (parser->log->out_of_memory)
        return nullptr;
    return parser->unit;
}
