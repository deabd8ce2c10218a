// Declarations: precision statements, invariant and precise lists, struct
// and block members, init-declarators with the built-in redeclarations of
// the fragment shader, and function prototypes.

#include <stdio.h>
#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtin_functions.h"
#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/parser/vexa_essl_layout_qualifier.h"
#include "compiler/essl/parser/vexa_essl_parserp.h"
#include "compiler/essl/preprocessor/vexa_essl_scanner.h"

namespace {

// Parses one declaration at a time and adds its nodes to a collector. essl_parse_declaration looks
// at the first tokens and hands precision statements, layout statements and invariant or precise
// lists to their own routines; otherwise it reads a full type and then decides between a block, a
// lone struct, a prototype and a list of declarators. Many errors are only logged and parsing goes
// on, so a success result does not mean that the source was correct. A failure result stops the
// declaration, and log->out_of_memory tells lost memory from a bad name. The closing semicolon of
// a declaration is left to the caller.
const char essl_panonymous_name[] = "<with no name>";
// Every field but the precision.
const uint32_t essl_pequal_but_precision = 16375u;
// Bounds the index into parser->atomic_offsets.
const uint32_t essl_patomic_bindings = 8;

bool essl_pis_named(const char *text, int32_t length, const char *name)
{
    return cmpbep_string_equal(text, length, name, static_cast<int32_t>(strlen(name))) != 0;
}

bool essl_pat_global_scope(const essl_parser *parser)
{
    return parser->current_scope == parser->global_scope;
}

// Gives false whether or not the message could be built, so a caller can return it directly to
// fail. A caller that wants to go on after the report has to look at log->out_of_memory instead.
bool essl_pname_message(essl_parser *parser, uint32_t code, uint32_t at, const char *format, const char *text,
                        int32_t length)
{
    return essl_parser_report_name(parser, code, at, format, text, length) != 0;
}

bool essl_pappend(essl_parser *parser, essl_node *collector, essl_node *node, uint32_t at)
{
    return essl_parser_append_declaration(parser, collector, node, at) != 0;
}

// ---- precision statements ----

bool essl_pprecision(essl_parser *parser, essl_node *collector)
{
    essl_parser_consume(parser);
    // The position belongs to the token consumed last, so this is the place of the precision
    // keyword, and the node gets it at the end.
    const uint32_t at = parser->position;
    essl_token_slot token;
    uint32_t code = essl_parser_peek(parser, &token);
    const essl_token_properties *p = essl_parser_properties(parser, code);
    if (p->token_class != ESSL_TOKEN_CLASS_PRECISION) {
        _essl_error_report(parser->log, ESSL_ERROR_CODE_L0001, parser->position,
                           "Expected precision qualifier, got '%s'\n", essl_token_kind_name(code));
        return false;
    }
    const uint32_t precision = static_cast<uint32_t>(p->value);
    essl_parser_consume(parser);
    code = essl_parser_peek(parser, &token);
    p = essl_parser_properties(parser, code);
    const uint32_t extension = essl_scanner_keyword_extension(parser->lexer->scanner, code);
    // A type keyword that belongs to an extension counts as a type here only while that extension
    // is enabled.
    const bool in_force = extension == ESSL_EXT_NONE || essl_extension_is_enabled(parser->extensions, extension);
    uint32_t kind = p->token_class == ESSL_TOKEN_CLASS_TYPE_NAME ? p->type_kind : ESSL_TYPE_UNKNOWN;
    // Only a scalar or opaque kind can have a default precision: vec2 is refused by its vector
    // size, uint by its sign and a matrix by its kind.
    if (kind == ESSL_TYPE_MATRIX || !essl_type_kind_precision_qualifiable(kind) || p->is_unsigned != 0 ||
        p->vector_size > 1 || !in_force) {
        const bool named = code == ESSL_TOKEN_IDENTIFIER || p->token_class == ESSL_TOKEN_CLASS_TYPE_NAME;
        const char *text = named ? essl_parser_name(parser, token.text, token.length) : essl_token_kind_name(code);
        if (text == nullptr)
            return false;
        _essl_error_report(parser->log, ESSL_ERROR_CODE_S0028, parser->position,
                           "Expected type for precision qualifier, got '%s'\n", text);
        // The statement is still added, with an unknown kind, so one bad type costs a message but
        // does not stop the parse.
        kind = ESSL_TYPE_UNKNOWN;
    } else if (kind == ESSL_TYPE_ATOMIC_UINT && precision != ESSL_PRECISION_HIGH)
        _essl_error_report(parser->log, ESSL_ERROR_CODE_S0028, parser->position,
                           "'atomic_uint' type requires 'highp' precision qualifier.\n");
    // The caller checks the ";".
    if (code != ESSL_TOKEN_SEMICOLON && code != ESSL_TOKEN_END_OF_FILE)
        essl_parser_consume(parser);
    return essl_pappend(parser, collector, essl_node_new_precision_decl(parser->tree_pool, kind, precision), at);
}

// ---- invariant and precise lists ----

bool essl_pmay_be_invariant(const essl_parser *parser, const essl_symbol *symbol)
{
    // The accepted kinds depend on the version. ESSL 1.00 goes by varying storage and later
    // versions by out; kinds 17, 20 and 25 pass in both, 2 and 18 only in 1.00, and 6 and 8 only
    // in the later ones.
    const uint32_t space = symbol->storage_kind;
    if (parser->extensions->version == ESSL_VERSION_100)
        return (symbol->qualifiers.storage & ESSL_STORAGE_VARYING) != 0 || space == 20 || space == 25 || space == 17 ||
               space == 18 || space == 2;
    return (symbol->qualifiers.storage & ESSL_STORAGE_OUT) != 0 || space == 25 || space == 17 || space == 20 ||
           space == 6 || space == 8;
}

// Reads the names after the keyword and marks each one's symbol. The first bad name ends the list
// with failure, while names before it keep their mark. No node is made; the flag on the symbol is
// the whole result.
bool essl_pinvariant_list(essl_parser *parser)
{
    essl_parser_consume(parser);
    // This is only reported. The names are still read, so the tokens are used up and further
    // errors in the list show.
    if (!essl_pat_global_scope(parser))
        _essl_error_report(parser->log, ESSL_ERROR_CODE_S0035, parser->position,
                           "All uses of invariant must be at global scope\n");
    for (;;) {
        essl_token_slot name;
        if (!essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &name))
            return false;
        const uint32_t at = parser->position;
        essl_symbol *symbol = essl_scope_lookup(parser->current_scope, name.text, name.length);
        if (symbol == nullptr || symbol->category != ESSL_SYMBOL_VARIABLE)
            return essl_pname_message(parser, ESSL_ERROR_CODE_S0034, at, "Non-variable '%s' declared invariant\n",
                                      name.text, name.length);
        // Kind 25 passes the general test below in ESSL 1.00, so this one variable has to be
        // refused by name before it.
        if (parser->extensions->version == ESSL_VERSION_100 && symbol->storage_kind == 25 &&
            essl_pis_named(name.text, name.length, "gl_FrontFacing")) {
            _essl_error_report(parser->log, ESSL_ERROR_CODE_S0034, at,
                               "'gl_FrontFacing' cannot be declared invariant\n");
            return false;
        }
        if (!essl_pmay_be_invariant(parser, symbol)) {
            _essl_error_report(parser->log, ESSL_ERROR_CODE_S0034, at,
                               "Variables of this kind cannot be declared invariant\n");
            return false;
        }
        // The qualifier has to be known before code refers to the variable, so a name that was
        // already used is refused instead of being marked late.
        if (symbol->used)
            return essl_pname_message(parser, ESSL_ERROR_CODE_S0001, at,
                                      "invariant qualifier must be specified before any use of variable '%s'\n",
                                      name.text, name.length);
        symbol->qualifiers.invariant = 1;
        if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_COMMA)
            return true;
        essl_parser_consume(parser);
    }
}

bool essl_pprecise_list(essl_parser *parser)
{
    const uint32_t code = essl_parser_peek(parser, nullptr);
    // The keyword may be reserved in this version, and then it cannot open a list. It is consumed
    // first so that the message points at it and not at the token before.
    if (essl_scanner_is_reserved(parser->lexer->scanner, code)) {
        essl_parser_consume(parser);
        _essl_error_report(parser->log, ESSL_ERROR_CODE_L0003, parser->position, "Keyword '%s' is reserved\n",
                           essl_token_kind_name(code));
        return false;
    }
    // Told once for the list, at the keyword, before the names are read.
    essl_extension_report_use(parser->extensions, "Extension '%s' used, qualifier '%s' referred\n",
                              essl_scanner_keyword_extension(parser->lexer->scanner, code), "precise", nullptr,
                              parser->position);
    essl_parser_consume(parser);
    for (;;) {
        essl_token_slot name;
        if (!essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &name))
            return false;
        // The lookup goes outward from the current scope, so a list inside a function can name a
        // variable of an enclosing scope. The flag is set on that variable's own symbol.
        essl_symbol *symbol = essl_scope_lookup(parser->current_scope, name.text, name.length);
        if (symbol == nullptr || symbol->category != ESSL_SYMBOL_VARIABLE)
            return essl_pname_message(parser, ESSL_ERROR_CODE_S0001, parser->position,
                                      "Non-variable '%s' declared precise\n", name.text, name.length);
        symbol->qualifiers.precise = 1;
        if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_COMMA)
            return true;
        essl_parser_consume(parser);
    }
}

// invariant or precise opens a list of earlier variables when a name that is
// no type follows.
bool essl_pstarts_redeclaration_list(essl_parser *parser, int32_t token_class)
{
    if (token_class != ESSL_TOKEN_CLASS_INVARIANT && token_class != ESSL_TOKEN_CLASS_PRECISE)
        return false;
    essl_token_slot name;
    if (essl_parser_peek_second(parser, &name) != ESSL_TOKEN_IDENTIFIER)
        return false;
    const essl_symbol *symbol = essl_scope_lookup(parser->current_scope, name.text, name.length);
    // An undeclared name also counts as a list, which lets the list routine report it as no
    // variable. With a struct S, "invariant S s" is an ordinary declaration, while "invariant v"
    // is a list.
    return symbol == nullptr || !essl_symbol_is_struct_type(symbol);
}

// ---- function prototypes ----

// The parameter list after "(", with its ")".
bool essl_pparameters(essl_parser *parser, essl_symbol *function)
{
    const uint32_t first = essl_parser_peek(parser, nullptr);
    // A lone void means no parameters. If anything else follows void, it is read as the type of a
    // first parameter.
    if (first == ESSL_TOKEN_RIGHT_PAREN ||
        (first == ESSL_TOKEN_VOID && essl_parser_peek_second(parser, nullptr) == ESSL_TOKEN_RIGHT_PAREN)) {
        if (first == ESSL_TOKEN_VOID)
            essl_parser_consume(parser);
        essl_parser_consume(parser);
        return true;
    }
    essl_var_decl **tail = &function->parameters;
    // Counts only the parameters without a name, afresh for each function: in (int a, float,
    // float) the last two become $$0 and $$1. A dollar sign cannot occur in a source identifier,
    // so these names do not meet the user's.
    uint32_t unnamed = 0;
    for (;;) {
        essl_qualifiers q;
        essl_qualifiers_init(&q);
        essl_type *type = essl_parse_fully_specified_type(parser, ESSL_TYPE_CONTEXT_PARAMETER, &q);
        if (type == nullptr)
            return false;
        essl_token_slot name;
        uint32_t at = parser->position;
        cmpbep_string text{nullptr, 0};
        if (essl_parser_peek(parser, &name) == ESSL_TOKEN_IDENTIFIER) {
            essl_parser_consume(parser);
            at = parser->position;
            // The illegal name is reported and then used all the same, so the parameter keeps its
            // place in the list.
            if (!essl_identifier_is_legal(parser, name.text, name.length))
                essl_pname_message(parser, ESSL_ERROR_CODE_L0006, at, "Illegal identifier name '%s'\n", name.text,
                                   name.length);
            text = cmpbep_string{name.text, name.length};
        } else {
            // "$$" and at most ten digits.
            char *made = static_cast<char *>(cmpbep_pool_alloc(parser->tree_pool, 18));
            if (made == nullptr)
                return essl_parser_out_of_memory(parser) != 0;
            const int length = snprintf(made, 18, "$$%u", unnamed++);
            text = cmpbep_string{made, static_cast<int32_t>(length)};
        }
        // Dimensions may follow the name, as in "float a[3]". They replace type for this parameter
        // alone, since each pass of the loop reads a new type.
        if (!essl_parse_array_dimensions(parser, &type))
            return false;
        essl_var_decl *parameter = essl_var_decl_new(parser->tree_pool, type, &q, &text, nullptr, at);
        if (parameter == nullptr)
            return essl_parser_out_of_memory(parser) != 0;
        *tail = parameter;
        tail = &parameter->next;
        const uint32_t code = essl_parser_peek(parser, nullptr);
        if (code == ESSL_TOKEN_RIGHT_PAREN) {
            essl_parser_consume(parser);
            return true;
        }
        if (code != ESSL_TOKEN_COMMA) {
            essl_parser_report_expected(parser, ESSL_TOKEN_RIGHT_PAREN);
            return false;
        }
        essl_parser_consume(parser);
    }
}

bool essl_pis_function(const essl_symbol *symbol)
{
    // Relies on the function categories standing next to each other in the enumeration. The range
    // includes the built-in placeholders, so a category added between its ends would count as a
    // function too.
    return symbol->category >= ESSL_SYMBOL_FUNCTION && symbol->category <= ESSL_SYMBOL_BUILTIN_TEXTURE_NAME;
}

// Makes the symbol, reads its parameters and links it in front of earlier functions of the name.
// The name has been consumed and the "(" is the current token. function is set only on full
// success, which is how the caller learns that a prototype was read.
bool essl_pprototype(essl_parser *parser, essl_node *collector, const essl_token_slot &name, essl_type *type,
                     const essl_qualifiers *q, uint32_t at, essl_node **function)
{
    if (!essl_pat_global_scope(parser))
        return essl_pname_message(parser, ESSL_ERROR_CODE_L0001, at,
                                  "Function '%s' declared or defined inside function\n", name.text, name.length);
    essl_parser_consume(parser);
    essl_symbol *symbol = essl_symbol_new_function(parser->tree_pool, name.text, name.length, type, q, at);
    if (symbol == nullptr)
        return essl_parser_out_of_memory(parser) != 0;
    if (!essl_pparameters(parser, symbol))
        return false;
    // From ESSL 3.00 on the built-in names share the global scope; in ESSL
    // 1.00 they sit in the scope outside it, which a first user declaration
    // of the name links to.
    essl_symbol *earlier = essl_scope_lookup_local(parser->global_scope, name.text, name.length);
    if (earlier == nullptr)
        earlier = essl_scope_lookup_local(parser->global_scope->parent, name.text, name.length);
    // A placeholder has no types or parameters. It has to become real overloads before the new
    // function is linked to it, or the chain would hold a bare name where a signature is expected.
    if (earlier != nullptr && !essl_parser_resolve_builtin(parser, earlier))
        return false;
    // The variable keeps its name rather than being shadowed by a function
    // that failed to declare.
    if (earlier != nullptr && !essl_pis_function(earlier))
        return essl_pname_message(parser, ESSL_ERROR_CODE_S0024, at, "Symbol '%s' redeclared as a function\n",
                                  name.text, name.length);
    // The new function becomes the head of the chain and the earlier overloads stay reachable
    // behind it. A variable or other symbol of the name was turned away above, so the chain holds
    // functions only.
    symbol->next = earlier;
    if (!essl_scope_insert_symbol(parser->global_scope, name.text, name.length, symbol))
        return essl_parser_out_of_memory(parser) != 0;
    essl_node *node = essl_node_new_function_decl(parser->tree_pool, symbol);
    if (!essl_pappend(parser, collector, node, at))
        return false;
    *function = node;
    return true;
}

// ---- built-in redeclarations of the fragment shader ----

struct essl_pfetch_name {
    const char *name;
    uint32_t extension;
};

// The framebuffer-fetch built-in this name redeclares in force, else NULL.
const essl_pfetch_name *essl_pfetch_redeclaration(const essl_parser *parser, const essl_token_slot &name)
{
    static const essl_pfetch_name names[] = {
        {"gl_LastFragData", ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH},
        {"gl_LastFragColorQOR", ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH},
        {"gl_LastFragDepthQOR", ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH_DEPTH_STENCIL},
        {"gl_LastFragStencilQOR", ESSL_EXT_QOR_SHADER_FRAMEBUFFER_FETCH_DEPTH_STENCIL},
    };
    if (parser->shader->kind != LIR_SHADER_FRAGMENT)
        return nullptr;
    for (const essl_pfetch_name &n : names) {
        if (!essl_pis_named(name.text, name.length, n.name) ||
            !essl_extension_is_enabled(parser->extensions, n.extension))
            continue;
        // gl_LastFragData can be redeclared only in ESSL 1.00. In later versions the name goes on
        // as an ordinary declaration.
        if (n.extension == ESSL_EXT_EXT_SHADER_FRAMEBUFFER_FETCH && parser->extensions->version != ESSL_VERSION_100)
            return nullptr;
        return &n;
    }
    return nullptr;
}

// Both names need the I/O block extension to be enabled; otherwise they go the way of ordinary
// names.
bool essl_pis_fragment_io_redeclaration(const essl_parser *parser, const essl_token_slot &name)
{
    return parser->shader->kind == LIR_SHADER_FRAGMENT &&
           essl_extension_is_enabled(parser->extensions, ESSL_EXT_OES_SHADER_IO_BLOCKS) &&
           (essl_pis_named(name.text, name.length, "gl_FragCoord") ||
            essl_pis_named(name.text, name.length, "gl_FragDepth"));
}

// Type and qualifiers as the built-in's; a size written as a constant must
// be the built-in's own.
bool essl_pagrees_with_builtin(const essl_symbol *builtin, const essl_type *type, const essl_qualifiers *q)
{
    // Precision is left out of the comparison because a redeclaration may change it. An array
    // without a settled size matches a sized one here, so the size needs the test that follows.
    if (!essl_type_equal(type, builtin->type, ESSL_TYPE_EQUAL_SIGNEDNESS | ESSL_TYPE_EQUAL_UNSIZED_MATCHES) ||
        !essl_qualifiers_equal(q, &builtin->qualifiers, essl_pequal_but_precision))
        return false;
    if (type->kind != ESSL_TYPE_UNSIZED_ARRAY || builtin->type->kind != ESSL_TYPE_ARRAY)
        return true;
    // A written size may still be an expression hanging on an unsized array type. If the built-in
    // has 4 elements, a constant 4 agrees and a constant 3 does not; a missing size or one that is
    // no constant yet is let through.
    const essl_node *size = type->size.expression;
    if (size == nullptr || essl_node_kind(size) != ESSL_NODE_CONSTANT || size->datum.constant.count == 0)
        return true;
    return static_cast<uint32_t>(size->datum.constant.values[0]) == builtin->type->size.count;
}

// Not a built-in means that the caller declares the name as usual. Handled means that the built-in
// was updated or an error was reported, so the caller adds nothing more for this name. Failed
// means that memory ran out and parsing has to stop.
enum essl_predeclared { essl_pnot_builtin, essl_phandled, essl_pfailed };

// The redeclarations of fragment built-ins; essl_pnot_builtin for every
// other name.
essl_predeclared essl_pbuiltin_redeclaration(essl_parser *parser, essl_node *collector, const essl_token_slot &name,
                                             essl_type *type, const essl_qualifiers *q, uint32_t at)
{
    const bool fetch = essl_pfetch_redeclaration(parser, name) != nullptr;
    if (!fetch && !essl_pis_fragment_io_redeclaration(parser, name))
        return essl_pnot_builtin;
    // The built-in is looked for in the global scope even when the declaration stands in a
    // function. If the name belongs to a symbol without a built-in id, the ordinary path deals
    // with it.
    essl_symbol *builtin = essl_scope_lookup_local(parser->global_scope, name.text, name.length);
    if (builtin == nullptr || builtin->builtin_id == ESSL_BUILTIN_NONE)
        return essl_pnot_builtin;
    if (fetch && !essl_pat_global_scope(parser)) {
        essl_pname_message(parser, ESSL_ERROR_CODE_S0024, at, "Symbol '%s' redeclared outside of the global scope\n",
                           name.text, name.length);
        // The error is already logged, so the declarator counts as dealt with and the rest of the
        // list is still read.
        return parser->log->out_of_memory ? essl_pfailed : essl_phandled;
    }
    // Tested before the built-in is touched, so a declaration that disagrees neither changes it
    // nor uses up its one redeclaration.
    if (!essl_pagrees_with_builtin(builtin, type, q)) {
        essl_pname_message(parser, ESSL_ERROR_CODE_S0022, at, "Symbol '%s' redeclared\n", name.text, name.length);
        return parser->log->out_of_memory ? essl_pfailed : essl_phandled;
    }
    if (fetch) {
        // The written qualifiers replace the built-in's as a whole, precision included, and the
        // node refers to the built-in's own symbol. Expressions that use the name go on meeting
        // the same symbol.
        builtin->qualifiers = *q;
        return essl_pappend(parser, collector, essl_node_new_variable_decl(parser->tree_pool, builtin, nullptr), at)
                   ? essl_phandled
                   : essl_pfailed;
    }
    // gl_FragCoord and gl_FragDepth may be redeclared once. The framebuffer-fetch names have
    // already returned above and are not counted. No node is made for these two; the symbol alone
    // carries the change.
    if (builtin->redeclared) {
        essl_pname_message(parser, ESSL_ERROR_CODE_S0022, at, "Symbol '%s' redeclared more than once\n", name.text,
                           name.length);
        return parser->log->out_of_memory ? essl_pfailed : essl_phandled;
    }
    builtin->redeclared = 1;
    // A precision written here is judged after the check of the whole
    // shader, at this declaration.
    if (q->precision != 0)
        builtin->qualifiers.precision = q->precision;
    // Keeps the place of the redeclaration for that later check.
    builtin->source_value = at;
    return essl_phandled;
}

// An atomic counter with a binding and no offset takes its binding's
// default, which a later counter of the binding may not take again.
void essl_pdefault_atomic_offset(essl_parser *parser, const essl_type *type, essl_qualifiers *q)
{
    // Looks through arrays, so an array of counters is treated like a single one. The binding is
    // tested before it is used as an index: 7 is the last one with an entry, and 8 or more leaves
    // the offset unset.
    if (essl_type_get_innermost_kind(type) != ESSL_TYPE_ATOMIC_UINT || q->binding >= essl_patomic_bindings ||
        q->offset != ESSL_QUALIFIER_UNSET)
        return;
    // The entry is read before it is cleared. With two counters of binding 2 and no offsets, the
    // first takes the stored offset and the second then reads the unset mark.
    q->offset = parser->atomic_offsets[q->binding];
    parser->atomic_offsets[q->binding] = ESSL_QUALIFIER_UNSET;
}

// ---- the order of tests of an ordinary declaration ----

bool essl_pstruct_without_declarator(essl_parser *parser, const essl_type *type)
{
    for (const essl_var_decl *member = type->members; member != nullptr; member = member->next) {
        // An array with count 0 is one without a size.
        if (member->type->kind != ESSL_TYPE_ARRAY || member->type->size.count != 0)
            continue;
        // A struct type keeps its name in size.name and the length of that name in its precision
        // field, so precision is no precision qualifier here.
        const char *struct_name = essl_parser_name(parser, type->size.name, static_cast<int32_t>(type->precision));
        const char *member_name = essl_parser_name(parser, member->name.ptr, member->name.len);
        if (struct_name == nullptr || member_name == nullptr)
            return false;
        _essl_error_report(parser->log, ESSL_ERROR_CODE_L0001, member->source_offset,
                           "Struct '%s' contains unsized array '%s'\n", struct_name, member_name);
    }
    return true;
}

// The block keyword is current: the block type takes its kind and storage.
void essl_pbecome_block(essl_parser *parser, essl_type *type, essl_qualifiers *q)
{
    // The keyword is only looked at. The caller consumes it afterwards, and the other order would
    // compare the wrong token with the table.
    const uint32_t keyword = essl_parser_peek(parser, nullptr);
    static const struct {
        uint32_t keyword;
        uint32_t block_kind;
        uint32_t storage;
    } kinds[] = {
        {70, ESSL_BLOCK_INPUT, ESSL_STORAGE_IN},
        {82, ESSL_BLOCK_OUTPUT, ESSL_STORAGE_OUT},
        {89, ESSL_BLOCK_UNIFORM, ESSL_STORAGE_UNIFORM},
        {233, ESSL_BLOCK_BUFFER, ESSL_STORAGE_BUFFER},
        {209, ESSL_BLOCK_PIXEL_LOCAL, ESSL_STORAGE_PIXEL_LOCAL},
        {210, ESSL_BLOCK_PIXEL_LOCAL, ESSL_STORAGE_PIXEL_LOCAL_IN},
        {211, ESSL_BLOCK_PIXEL_LOCAL, ESSL_STORAGE_PIXEL_LOCAL_OUT},
    };
    type->kind = ESSL_TYPE_INTERFACE_BLOCK;
    type->vector_size = 1;
    type->scope = parser->current_scope;
    // A keyword outside the table leaves block_kind and the storage as they were.
    for (const auto &k : kinds)
        if (k.keyword == keyword) {
            type->block_kind = k.block_kind;
            q->storage = k.storage;
        }
}

} // namespace

// Builds the printable name and logs the message. The format must hold exactly one %s, since the
// compiler's check of it is switched off here. The result is 0 in both cases, so it says nothing
// about whether the message was logged.
int essl_parser_report_name(essl_parser *parser, uint32_t code, uint32_t at, const char *format, const char *text,
                            int32_t length)
{
    const char *name = essl_parser_name(parser, text, length);
    if (name == nullptr)
        return 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    _essl_error_report(parser->log, code, at, format, name);
#pragma GCC diagnostic pop
    return 0;
}

int essl_parser_append_declaration(essl_parser *parser, essl_node *collector, essl_node *node, uint32_t at)
{
    // Node constructors give NULL when memory runs out, so their result can be passed in directly
    // and is tested here in one place.
    if (node == nullptr)
        return essl_parser_out_of_memory(parser);
    essl_parser_set_position(parser, node);
    // Set after the parser's own position, so the node ends up with the place the caller chose,
    // usually the declared name.
    node->source_offset = at;
    return essl_node_append_child(parser->log, collector, node, parser->tree_pool);
}

int essl_symbol_name_is_internal(const essl_symbol *symbol)
{
    // An identifier in the source cannot begin with "<", so this character sets the made-up names
    // apart from the user's.
    return symbol->name != nullptr && symbol->name_length >= 1 && symbol->name[0] == '<';
}

int essl_symbol_is_struct_type(const essl_symbol *symbol)
{
    return symbol->category == ESSL_SYMBOL_STRUCT && symbol->type != nullptr && symbol->type->kind == ESSL_TYPE_STRUCT;
}

// Reads the members of a struct or block up to and including the "}" and links them to owner in
// source order. block gives the qualifiers that members inherit, or is NULL. The first syntax
// error or duplicate name ends the list with 0; members linked before it stay on owner.
int essl_parse_member_list(essl_parser *parser, essl_type *owner, uint32_t context, const essl_qualifiers *block)
{
    const bool in_block = context == ESSL_TYPE_CONTEXT_BLOCK_MEMBER;
    // Members of the built-in vertex block keep their built-in names.
    const bool per_vertex = in_block && owner->size.name != nullptr &&
                            essl_pis_named(owner->size.name, static_cast<int32_t>(owner->precision), "gl_PerVertex");
    essl_var_decl **tail = &owner->members;
    essl_var_decl *last = nullptr;
    uint32_t index = 0;
    // Saved because member lists can nest through a member's type. The value is put back after the
    // loop on failure too, so the errors inside only leave the loops and do not return at once.
    const uint8_t was_in_struct = parser->in_struct;
    parser->in_struct = context == ESSL_TYPE_CONTEXT_STRUCT_MEMBER ? 1 : was_in_struct;
    bool ok = true;
    while (ok && essl_parser_peek(parser, nullptr) != ESSL_TOKEN_RIGHT_BRACE) {
        essl_qualifiers q;
        essl_qualifiers_init(&q);
        // Each member declaration starts again from the block's qualifiers, so what one member
        // writes does not pass to the next. They are set before the type is parsed, which lets the
        // member's own qualifiers change them.
        if (block != nullptr) {
            q.storage = block->storage;
            q.auxiliary = block->auxiliary;
            q.interpolation = block->interpolation;
            q.block_layout = block->block_layout;
            q.row_major = block->row_major;
            q.memory = block->memory;
            q.pls_format = block->pls_format;
        }
        essl_type *type = essl_parse_fully_specified_type(parser, context, &q);
        if (type == nullptr) {
            ok = false;
            break;
        }
        for (;;) {
            essl_token_slot name;
            if (!essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &name)) {
                ok = false;
                break;
            }
            const uint32_t at = parser->position;
            if (!per_vertex && !essl_identifier_is_legal(parser, name.text, name.length))
                essl_pname_message(parser, ESSL_ERROR_CODE_L0006, at, "Illegal identifier name '%s'\n", name.text,
                                   name.length);
            // Dimensions go to a copy of the pointer: in "float a[2], b;" a is an array and b
            // stays a plain float.
            essl_type *member_type = type;
            if (!essl_parse_array_dimensions(parser, &member_type)) {
                ok = false;
                break;
            }
            // Compared with all members read so far, including those of earlier declarations in
            // the same list.
            for (const essl_var_decl *m = owner->members; m != nullptr; m = m->next)
                if (cmpbep_string_equal(m->name.ptr, m->name.len, name.text, name.length)) {
                    essl_pname_message(parser, ESSL_ERROR_CODE_S0024, at,
                                       in_block ? "Duplicate interface block member '%s'\n"
                                                : "Duplicate struct member '%s'\n",
                                       name.text, name.length);
                    ok = false;
                    break;
                }
            // The break above leaves only the search, so the flag is tested again to leave the
            // declarator loop.
            if (!ok)
                break;
            const cmpbep_string text{name.text, name.length};
            essl_var_decl *member = essl_var_decl_new(parser->tree_pool, member_type, &q, &text, owner, at);
            if (member == nullptr) {
                ok = essl_parser_out_of_memory(parser) != 0;
                break;
            }
            // The index runs on across declarations: "float a, b; int c;" numbers them 0, 1 and 2.
            member->index = index++;
            *tail = member;
            tail = &member->next;
            last = member;
            if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_COMMA)
                break;
            essl_parser_consume(parser);
        }
        ok = ok && essl_parser_expect(parser, ESSL_TOKEN_SEMICOLON, nullptr);
    }
    parser->in_struct = was_in_struct;
    if (!ok || !essl_parser_expect(parser, ESSL_TOKEN_RIGHT_BRACE, nullptr))
        return 0;
    // The runtime-sized member gets a type of its own, which the layout
    // rules may size per binding.
    if (in_block && owner->block_kind == ESSL_BLOCK_BUFFER && last != nullptr && last->type->kind == ESSL_TYPE_ARRAY &&
        last->type->size.count == 0) {
        // The type is cloned before it is marked, since members declared together can share one
        // type object and the mark is meant for this member alone.
        essl_type *copy = essl_type_clone(parser->tree_pool, last->type);
        if (copy == nullptr)
            return essl_parser_out_of_memory(parser);
        copy->unique = 1;
        last->type = copy;
    }
    return 1;
}

// Handles the declarators of one type, separated by commas. The first name is already consumed and
// comes in with its position; later ones are read at the end of the loop. It returns 1 at the
// first token that does not continue the list, without consuming it.
int essl_parse_init_declarators(essl_parser *parser, essl_node *collector, essl_token_slot name, essl_type *type,
                                const essl_qualifiers *q, uint32_t at, int is_block)
{
    for (;;) {
        // Starts from the common type each time, so the dimensions of one name do not carry over
        // to the next.
        essl_type *declared = type;
        const bool has_dimensions = essl_parser_peek(parser, nullptr) == ESSL_TOKEN_LEFT_BRACKET;
        if (!essl_parse_array_dimensions(parser, &declared))
            return 0;
        essl_node *initialiser = nullptr;
        // In ESSL 1.00 an array declarator takes no initialiser. The "=" is then left standing,
        // ends the list and is met by the caller.
        if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_ASSIGN &&
            (!has_dimensions || parser->extensions->version != ESSL_VERSION_100)) {
            essl_parser_consume(parser);
            // Parsed before the name enters the scope, so in "int x = x;" the x on the right is an
            // outer variable. It is also parsed before the redeclaration tests, so its tokens are
            // used up even if the name is then refused.
            initialiser = essl_parse_expression(parser, ESSL_EXPRESSION_INITIALISER, ESSL_TOKEN_COMMA);
            if (initialiser == nullptr)
                return 0;
        }
        // A copy for each declarator, because the default atomic offset is written into it and
        // must not reach the next name.
        essl_qualifiers own = *q;
        const essl_predeclared builtin = essl_pbuiltin_redeclaration(parser, collector, name, declared, &own, at);
        if (builtin == essl_pfailed)
            return 0;
        // Made-up names skip the redeclaration tests and are not put into the scope, so a scope
        // can have several unnamed declarations without a clash.
        const bool internal = name.length >= 1 && name.text[0] == '<';
        bool skip = builtin == essl_phandled;
        if (!skip && !internal) {
            // Only the current scope is searched, so an inner variable may hide an outer one. From
            // ESSL 3.00 on the built-in functions are in the global scope, and a global variable
            // with such a name is refused here.
            if (essl_scope_lookup_local(parser->current_scope, name.text, name.length) != nullptr) {
                skip = true;
                // Unlike a clash in the scope, a clash with a built-in constant does not set skip.
                // The error is logged and the variable is declared anyway.
                essl_pname_message(parser, ESSL_ERROR_CODE_S0022, at, "Symbol '%s' redeclared\n", name.text,
                                   name.length);
            } else if (essl_builtin_constant_lookup(parser->extensions, name.text, name.length) != nullptr)
                essl_pname_message(parser, ESSL_ERROR_CODE_S0022, at, "Symbol '%s' redeclared\n", name.text,
                                   name.length);
            if (parser->log->out_of_memory)
                return 0;
        }
        if (!skip) {
            essl_pdefault_atomic_offset(parser, declared, &own);
            const uint32_t scope_class =
                essl_pat_global_scope(parser) ? ESSL_SCOPE_CLASS_GLOBAL : ESSL_SCOPE_CLASS_LOCAL;
            essl_symbol *symbol =
                essl_symbol_new(parser->tree_pool, name.text, name.length, declared, &own, scope_class, 0, 0, at);
            if (symbol == nullptr ||
                (!internal && !essl_scope_insert_symbol(parser->current_scope, name.text, name.length, symbol)))
                return essl_parser_out_of_memory(parser);
            if (!essl_pappend(parser, collector, essl_node_new_variable_decl(parser->tree_pool, symbol, initialiser),
                              at))
                return 0;
        }
        // A block has at most one instance name, so a comma after it is not taken as the start of
        // another declarator.
        if (is_block || essl_parser_peek(parser, nullptr) != ESSL_TOKEN_COMMA)
            return 1;
        essl_parser_consume(parser);
        if (!essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &name))
            return 0;
        at = parser->position;
        // The report itself yields false, so only lost memory stops the list here. An illegal name
        // is declared all the same.
        if (!essl_identifier_is_legal(parser, name.text, name.length) &&
            !essl_pname_message(parser, ESSL_ERROR_CODE_L0006, at, "Illegal identifier name '%s'\n", name.text,
                                name.length) &&
            parser->log->out_of_memory)
            return 0;
    }
}

// Returns 1 when parsing can go on and 0 when this declaration failed. function is cleared first
// and set only for a prototype, so a caller can tell one from the other kinds of declaration.
int essl_parse_declaration(essl_parser *parser, essl_node *collector, essl_node **function)
{
    *function = nullptr;
    // Without a collector the nodes go into a new block that is not handed back. Symbols and
    // scopes change as usual.
    if (collector == nullptr) {
        collector = essl_node_new_block(parser->tree_pool);
        if (collector == nullptr)
            return essl_parser_out_of_memory(parser);
    }
    const uint32_t code = essl_parser_peek(parser, nullptr);
    if (code == ESSL_TOKEN_PRECISION)
        return essl_pprecision(parser, collector);
    // A layout qualifier can also begin an ordinary declaration, so the tokens after it decide
    // which of the two this is.
    if (code == ESSL_TOKEN_LAYOUT && essl_tokens_are_layout_declaration(parser))
        return essl_parse_layout_declaration(parser, collector);
    const int32_t token_class = essl_parser_properties(parser, code)->token_class;
    // Has to come before the type is parsed, because invariant and precise can also be the first
    // qualifier of a new declaration.
    if (essl_pstarts_redeclaration_list(parser, token_class))
        return token_class == ESSL_TOKEN_CLASS_INVARIANT ? essl_pinvariant_list(parser) : essl_pprecise_list(parser);

    essl_qualifiers q;
    essl_qualifiers_init(&q);
    essl_type *type = essl_parse_fully_specified_type(parser, ESSL_TYPE_CONTEXT_DECLARATION, &q);
    if (type == nullptr)
        return 0;
    // An unknown kind is the sign that the type parser stopped at a block keyword instead of a
    // type name. That keyword is still the current token.
    const bool block = type->kind == ESSL_TYPE_UNKNOWN;
    if (block) {
        essl_pbecome_block(parser, type, &q);
        essl_parser_consume(parser);
        int has_instance = 0;
        if (!essl_parse_interface_block(parser, collector, type, &q, &has_instance))
            return 0;
        // A block without an instance name is finished here. With one, the code below reads the
        // name and declares it as a variable of the block type.
        if (!has_instance)
            return 1;
    }
    essl_token_slot name;
    const uint32_t next = essl_parser_peek(parser, &name);
    if (!block && type->kind == ESSL_TYPE_STRUCT && next == ESSL_TOKEN_SEMICOLON)
        return essl_pstruct_without_declarator(parser, type);
    // A type without a name, as in "float;", still becomes a declaration, under the made-up name.
    // After "float, x;" the same call goes on to x.
    if (!block && (next == ESSL_TOKEN_SEMICOLON || next == ESSL_TOKEN_COMMA)) {
        const essl_token_slot anonymous{ESSL_TOKEN_IDENTIFIER, essl_panonymous_name,
                                        static_cast<int32_t>(sizeof(essl_panonymous_name) - 1)};
        return essl_parse_init_declarators(parser, collector, anonymous, type, &q, parser->position, 0);
    }
    if (next != ESSL_TOKEN_IDENTIFIER) {
        // Consumed before the report so that the message points at the token that was found.
        essl_parser_consume(parser);
        if (essl_scanner_is_reserved(parser->lexer->scanner, next))
            _essl_error_report(parser->log, ESSL_ERROR_CODE_L0003, parser->position, "Keyword '%s' is reserved\n",
                               essl_token_kind_name(next));
        else
            _essl_error_report(parser->log, ESSL_ERROR_CODE_L0001, parser->position,
                               "Expected identifier, found '%s'\n", essl_token_kind_name(next));
        return 0;
    }
    essl_parser_consume(parser);
    const uint32_t at = parser->position;
    if (!essl_identifier_is_legal(parser, name.text, name.length) &&
        !essl_pname_message(parser, ESSL_ERROR_CODE_L0006, at, "Illegal identifier name '%s'\n", name.text,
                            name.length) &&
        parser->log->out_of_memory)
        return 0;
    // A block instance goes to the declarators whatever follows its name, so only other types can
    // start a prototype.
    if (block || essl_parser_peek(parser, nullptr) != ESSL_TOKEN_LEFT_PAREN)
        return essl_parse_init_declarators(parser, collector, name, type, &q, at, block);
    // Here q describes the function's return type, and a return value is no output variable that
    // could be invariant.
    if (q.invariant) {
        _essl_error_report(parser->log, ESSL_ERROR_CODE_S0034, at, "Only output values can be declared invariant\n");
        return 0;
    }
    return essl_pprototype(parser, collector, name, type, &q, at, function);
}
