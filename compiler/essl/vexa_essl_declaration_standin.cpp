// A plain declaration path over fully specified types: struct and
// interface-block member lists, init-declarators and function prototypes.

#include <string.h>

#include "compiler/essl/vexa_essl_layout_qualifier.h"
#include "compiler/essl/vexa_essl_parserp.h"

namespace {

// Always returns false, so that callers can report and fail in one return statement. The format
// must take exactly one string. Token text comes with a length, so essl_parser_name supplies the
// string to print; if that fails, nothing is reported here.
bool essl_preport_name(essl_parser *parser, uint32_t code, const char *format, const char *text, int32_t length)
{
    const char *name = essl_parser_name(parser, text, length);
    if (name == nullptr)
        return false;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    _essl_error_report(parser->log, code, parser->position, format, name);
#pragma GCC diagnostic pop
    return false;
}

} // namespace

// Expects the opening brace to be consumed and itself consumes the closing one. The owner must
// arrive without members, because the first one parsed overwrites its list head. When block is
// given, its qualifiers are the starting values for each member declaration.
int essl_parse_member_list(essl_parser *parser, essl_type *owner, uint32_t context, const essl_qualifiers *block)
{
    essl_var_decl **tail = &owner->members;
    uint32_t index = 0;
    // Saved because a member's type can itself contain a struct. Errors below leave the loops with
    // break, not return, so that the old value is restored on every path.
    const uint8_t was_in_struct = parser->in_struct;
    parser->in_struct = context == ESSL_TYPE_CONTEXT_STRUCT_MEMBER ? 1 : was_in_struct;
    bool ok = true;
    while (ok && essl_parser_peek(parser, nullptr) != ESSL_TOKEN_RIGHT_BRACE) {
        essl_qualifiers q;
        essl_qualifiers_init(&q);
        // These defaults go in before the type is parsed, so that qualifiers written on the member
        // are applied on top of them. Fields not listed keep their initial values.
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
        // One pass per declarator: in "float a, b[2], c;" all three share the type and qualifiers
        // parsed above.
        for (;;) {
            essl_token_slot name;
            if (!essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &name)) {
                ok = false;
                break;
            }
            const uint32_t at = parser->position;
            // Starting again from the shared type keeps the array of b[2] from carrying over to
            // the c that follows it.
            essl_type *member_type = type;
            if (!essl_parse_array_dimensions(parser, &member_type)) {
                ok = false;
                break;
            }
            const cmpbep_string text{name.text, name.length};
            essl_var_decl *member = essl_var_decl_new(parser->tree_pool, member_type, &q, &text, owner, at);
            if (member == nullptr) {
                ok = essl_parser_out_of_memory(parser) != 0;
                break;
            }
            // The index runs on through the whole list, not per declaration: "float a, b; int c;"
            // gives 0, 1 and 2.
            member->index = index++;
            *tail = member;
            tail = &member->next;
            if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_COMMA)
                break;
            essl_parser_consume(parser);
        }
        // Skipped after a failure, so one mistake doesn't also produce a missing-semicolon error.
        ok = ok && essl_parser_expect(parser, ESSL_TOKEN_SEMICOLON, nullptr);
    }
    parser->in_struct = was_in_struct;
    return ok && essl_parser_expect(parser, ESSL_TOKEN_RIGHT_BRACE, nullptr);
}

namespace {

// The type keeps the token's text pointer, so that text must live as long as the type does.
essl_type *essl_pnamed_aggregate(essl_parser *parser, uint32_t kind, const essl_token_slot &name)
{
    essl_type *type = essl_type_alloc(parser->tree_pool);
    if (type == nullptr)
        return essl_parser_out_of_memory(parser), nullptr;
    type->kind = kind;
    type->size.name = name.text;
    // For structs and blocks the precision word holds the name length, which is why precision
    // changes must treat these kinds separately.
    type->precision = static_cast<uint32_t>(name.length);
    type->vector_size = 1;
    type->scope = parser->current_scope;
    return type;
}

// Enters a name into the current scope. Callers may pass the result of essl_symbol_new unchecked,
// as a NULL symbol is handled as out of memory here.
bool essl_pdeclare(essl_parser *parser, const essl_token_slot &name, essl_symbol *symbol, uint32_t at)
{
    // Only the current scope is searched, so an inner declaration may hide an outer one of the
    // same name.
    if (essl_scope_lookup_local(parser->current_scope, name.text, name.length) != nullptr) {
        // The parser may have read on past the name by now, so its position is set back to make
        // the error point at the name.
        parser->position = at;
        return essl_preport_name(parser, ESSL_ERROR_CODE_S0024, "Symbol '%s' redeclared\n", name.text, name.length);
    }
    if (symbol == nullptr || !essl_scope_insert_symbol(parser->current_scope, name.text, name.length, symbol))
        return essl_parser_out_of_memory(parser) != 0;
    return true;
}

uint32_t essl_pscope_class(const essl_parser *parser)
{
    return parser->current_scope == parser->global_scope ? ESSL_SCOPE_CLASS_GLOBAL : ESSL_SCOPE_CLASS_LOCAL;
}

// Appends a declaration node; 0 after marking the log.
bool essl_pappend(essl_parser *parser, essl_node *collector, essl_node *node)
{
    // Taking NULL here lets callers nest the node's creation in the argument.
    if (node == nullptr)
        return essl_parser_out_of_memory(parser) != 0;
    essl_parser_set_position(parser, node);
    return essl_node_append_child(parser->log, collector, node, parser->tree_pool) != 0;
}

uint32_t essl_pblock_kind(uint32_t storage)
{
    switch (storage) {
    case ESSL_STORAGE_UNIFORM:
        return ESSL_BLOCK_UNIFORM;
    case ESSL_STORAGE_BUFFER:
        return ESSL_BLOCK_BUFFER;
    case ESSL_STORAGE_IN:
        return ESSL_BLOCK_INPUT;
    case ESSL_STORAGE_OUT:
        return ESSL_BLOCK_OUTPUT;
    case ESSL_STORAGE_PIXEL_LOCAL:
    case ESSL_STORAGE_PIXEL_LOCAL_IN:
    case ESSL_STORAGE_PIXEL_LOCAL_OUT:
        return ESSL_BLOCK_PIXEL_LOCAL;
    default:
        // UINT32_MAX marks a storage that can't form a block; 0 would not do, since it is the
        // pixel-local kind.
        return UINT32_MAX;
    }
}

// The block keyword is current; its checks are done.
bool essl_pinterface_block(essl_parser *parser, essl_node *collector, essl_qualifiers *q)
{
    // Keywords 209, 210 and 211 shift ESSL_STORAGE_PIXEL_LOCAL by 0, 1 and 2 bits, so the three
    // pixel-local storage values have to follow each other in the same way. A keyword matched by
    // none of the tests keeps the storage already parsed.
    const uint32_t keyword = essl_parser_peek(parser, nullptr);
    // The pixel-local-storage keywords follow each other.
    if (keyword >= 209u && keyword <= 211u)
        q->storage = ESSL_STORAGE_PIXEL_LOCAL << (keyword - 209u);
    else if (keyword == 70u)
        q->storage = ESSL_STORAGE_IN;
    else if (keyword == 82u)
        q->storage = ESSL_STORAGE_OUT;
    const uint32_t block_kind = essl_pblock_kind(q->storage);
    if (block_kind == UINT32_MAX || parser->current_scope != parser->global_scope) {
        _essl_error_report(parser->log, ESSL_ERROR_CODE_S0001, parser->position, "Interface block not allowed here\n");
        return false;
    }
    essl_parser_consume(parser);
    essl_token_slot name;
    if (!essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &name) ||
        !essl_parser_expect(parser, ESSL_TOKEN_LEFT_BRACE, nullptr))
        return false;
    // The type has to exist before its members, because each member record names it as the owner.
    essl_type *type = essl_pnamed_aggregate(parser, ESSL_TYPE_INTERFACE_BLOCK, name);
    if (type == nullptr)
        return false;
    type->block_kind = block_kind;
    if (!essl_parse_member_list(parser, type, ESSL_TYPE_CONTEXT_BLOCK_MEMBER, q))
        return false;
    // With an instance name the whole block becomes one symbol; without one, each member becomes a
    // global symbol of its own further down.
    essl_token_slot instance;
    if (essl_parser_peek(parser, &instance) == ESSL_TOKEN_IDENTIFIER) {
        const uint32_t at = parser->position;
        essl_parser_consume(parser);
        essl_type *instance_type = type;
        // The mark goes on the block type itself, while dimensions wrap only instance_type: "}
        // b[3];" declares an array whose element is the marked block.
        type->has_instance_name = 1;
        if (!essl_parse_array_dimensions(parser, &instance_type))
            return false;
        essl_symbol *symbol = essl_symbol_new(parser->tree_pool, instance.text, instance.length, instance_type, q,
                                              ESSL_SCOPE_CLASS_GLOBAL, 0, 0, at);
        return essl_pdeclare(parser, instance, symbol, at) &&
               essl_pappend(parser, collector, essl_node_new_variable_decl(parser->tree_pool, symbol, nullptr));
    }
    for (essl_var_decl *member = type->members; member != nullptr; member = member->next) {
        // Works on a copy, so the storage set here reaches the symbol but leaves the member's own
        // record alone.
        essl_qualifiers mq = member->qualifiers;
        mq.storage = q->storage;
        essl_symbol *symbol = essl_symbol_new(parser->tree_pool, member->name.ptr, member->name.len, member->type, &mq,
                                              ESSL_SCOPE_CLASS_GLOBAL, 0, 0, member->source_offset);
        // The member's name is wrapped as a token so that the redeclaration check of essl_pdeclare
        // applies to it as to any variable.
        const essl_token_slot text{ESSL_TOKEN_IDENTIFIER, member->name.ptr, member->name.len};
        if (!essl_pdeclare(parser, text, symbol, member->source_offset) ||
            !essl_pappend(parser, collector, essl_node_new_variable_decl(parser->tree_pool, symbol, nullptr)))
            return false;
        // The dictionary is optional. Only members of blocks without an instance name are entered,
        // each mapped to its global symbol.
        if (parser->layout->block_member_names != nullptr &&
            !cmpbep_dict_insert(parser->layout->block_member_names, member->name.ptr, member->name.len, symbol))
            return essl_parser_out_of_memory(parser) != 0;
    }
    return true;
}

// The parameter list after "(", with its ")".
bool essl_pparameters(essl_parser *parser, essl_symbol *function)
{
    if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_RIGHT_PAREN) {
        essl_parser_consume(parser);
        return true;
    }
    // The second token is needed because void alone doesn't settle it: only "(void)" means an
    // empty list, and anything else goes through the normal parameter path.
    if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_VOID &&
        essl_parser_peek_second(parser, nullptr) == ESSL_TOKEN_RIGHT_PAREN) {
        essl_parser_consume(parser);
        essl_parser_consume(parser);
        return true;
    }
    essl_var_decl **tail = &function->parameters;
    for (;;) {
        essl_qualifiers q;
        essl_qualifiers_init(&q);
        essl_type *type = essl_parse_fully_specified_type(parser, ESSL_TYPE_CONTEXT_PARAMETER, &q);
        if (type == nullptr)
            return false;
        // A parameter may be unnamed, as in "float f(float, int b)". The peek below fills the slot
        // with whatever token comes next, here the comma, so the else branch has to clear it
        // again.
        essl_token_slot name{ESSL_TOKEN_IDENTIFIER, nullptr, 0};
        uint32_t at = parser->position;
        if (essl_parser_peek(parser, &name) == ESSL_TOKEN_IDENTIFIER) {
            essl_parser_consume(parser);
            at = parser->position;
            if (!essl_parse_array_dimensions(parser, &type))
                return false;
        } else
            name = essl_token_slot{ESSL_TOKEN_IDENTIFIER, nullptr, 0};
        const cmpbep_string text{name.text, name.length};
        // The owner is NULL because a parameter belongs to no struct or block.
        essl_var_decl *parameter = essl_var_decl_new(parser->tree_pool, type, &q, &text, nullptr, at);
        if (parameter == nullptr)
            return essl_parser_out_of_memory(parser) != 0;
        *tail = parameter;
        tail = &parameter->next;
        // The kind is kept before the token is consumed, since both the tests and the error
        // message below need it.
        const uint32_t code = essl_parser_peek(parser, nullptr);
        essl_parser_consume(parser);
        if (code == ESSL_TOKEN_RIGHT_PAREN)
            return true;
        if (code != ESSL_TOKEN_COMMA) {
            _essl_error_report(parser->log, ESSL_ERROR_CODE_L0001, parser->position,
                               "Expected token '%s', found '%s'\n", ")", essl_token_kind_name(code));
            return false;
        }
    }
}

// Handles the part from "(" to ")" and leaves what follows, a semicolon or a body, to the caller.
bool essl_pprototype(essl_parser *parser, essl_node *collector, const essl_token_slot &name, essl_type *type,
                     const essl_qualifiers *q, uint32_t at, essl_node **function)
{
    essl_parser_consume(parser);
    if (parser->current_scope != parser->global_scope) {
        _essl_error_report(parser->log, ESSL_ERROR_CODE_S0001, at,
                           "Function declarations are only allowed at global scope\n");
        return false;
    }
    essl_symbol *symbol = essl_symbol_new_function(parser->tree_pool, name.text, name.length, type, q, at);
    if (symbol == nullptr)
        return essl_parser_out_of_memory(parser) != 0;
    // The parameters are parsed before the name enters the scope, so a bad list leaves no
    // half-made function behind.
    if (!essl_pparameters(parser, symbol))
        return false;
    // The lookup must come before the insertion, or the symbol would find itself and the chain
    // would loop. After f(int) and then f(float), the scope gives f(float), whose next is f(int).
    symbol->next = essl_scope_lookup_local(parser->global_scope, name.text, name.length);
    if (!essl_scope_insert_symbol(parser->global_scope, name.text, name.length, symbol))
        return essl_parser_out_of_memory(parser) != 0;
    // The caller's function pointer is set only once the node is appended, so a non-NULL value
    // means a complete prototype.
    essl_node *node = essl_node_new_function_decl(parser->tree_pool, symbol);
    if (!essl_pappend(parser, collector, node))
        return false;
    *function = node;
    return true;
}

// The name is taken by value because the loop overwrites it with each further declarator.
bool essl_pinit_declarators(essl_parser *parser, essl_node *collector, essl_token_slot name, essl_type *type,
                            const essl_qualifiers *q, uint32_t at)
{
    for (;;) {
        essl_type *declared = type;
        // Must be read before the dimensions are parsed, because that consumes the bracket. It
        // covers only brackets after the name, not an array written as part of the type.
        const bool has_dimensions = essl_parser_peek(parser, nullptr) == ESSL_TOKEN_LEFT_BRACKET;
        if (!essl_parse_array_dimensions(parser, &declared))
            return false;
        essl_node *initialiser = nullptr;
        // In version 100 an array declared this way takes no initialiser: the "=" stays unread and
        // is the next token when the function returns.
        if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_ASSIGN &&
            (!has_dimensions || parser->extensions->version != ESSL_VERSION_100)) {
            essl_parser_consume(parser);
            initialiser = essl_parse_expression(parser, ESSL_EXPRESSION_INITIALISER, ESSL_TOKEN_COMMA);
            if (initialiser == nullptr)
                return false;
        }
        // The symbol is declared only after its initialiser is parsed, so in "int x = x;" the
        // second x can't refer to the variable being declared.
        essl_symbol *symbol = essl_symbol_new(parser->tree_pool, name.text, name.length, declared, q,
                                              essl_pscope_class(parser), 0, 0, at);
        if (!essl_pdeclare(parser, name, symbol, at))
            return false;
        essl_node *node = essl_node_new_variable_decl(parser->tree_pool, symbol, initialiser);
        if (!essl_pappend(parser, collector, node))
            return false;
        // Has to follow essl_pappend, which sets a position from the parser, by now beyond the
        // initialiser; this puts the node back at the variable's name.
        node->source_offset = at;
        if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_COMMA)
            return true;
        essl_parser_consume(parser);
        if (!essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &name))
            return false;
        at = parser->position;
    }
}

bool essl_pprecision(essl_parser *parser, essl_node *collector)
{
    essl_parser_consume(parser);
    const essl_token_properties *p = essl_parser_properties(parser, essl_parser_peek(parser, nullptr));
    if (p->token_class != ESSL_TOKEN_CLASS_PRECISION) {
        _essl_error_report(parser->log, ESSL_ERROR_CODE_L0001, parser->position,
                           "Expected a precision qualifier, found '%s'\n",
                           essl_token_kind_name(essl_parser_peek(parser, nullptr)));
        return false;
    }
    // Read from the token's properties before moving on, as the next lookup is for the type name.
    const uint32_t precision = static_cast<uint32_t>(p->value);
    essl_parser_consume(parser);
    const essl_token_properties *t = essl_parser_properties(parser, essl_parser_peek(parser, nullptr));
    // Type-name tokens without a concrete kind are refused, since the node records the kind that
    // the precision applies to.
    if (t->token_class != ESSL_TOKEN_CLASS_TYPE_NAME || t->type_kind == ESSL_TYPE_UNKNOWN) {
        _essl_error_report(parser->log, ESSL_ERROR_CODE_L0001, parser->position, "Expected a type name, found '%s'\n",
                           essl_token_kind_name(essl_parser_peek(parser, nullptr)));
        return false;
    }
    essl_parser_consume(parser);
    return essl_pappend(parser, collector, essl_node_new_precision_decl(parser->tree_pool, t->type_kind, precision));
}

// invariant or precise followed by names of variables declared before.
bool essl_predeclaration(essl_parser *parser, int32_t token_class)
{
    essl_parser_consume(parser);
    for (;;) {
        essl_token_slot name;
        if (!essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &name))
            return false;
        // Searches the enclosing scopes as well, unlike essl_pdeclare, because the variable was
        // declared earlier and possibly further out.
        essl_symbol *symbol = essl_scope_lookup(parser->current_scope, name.text, name.length);
        if (symbol == nullptr || symbol->category != ESSL_SYMBOL_VARIABLE)
            return essl_preport_name(parser, ESSL_ERROR_CODE_L0002, "Undeclared variable '%s'\n", name.text,
                                     name.length);
        // The existing symbol is changed in place and no node is appended. If a later name in the
        // list fails, the earlier ones stay marked.
        if (token_class == ESSL_TOKEN_CLASS_INVARIANT)
            symbol->qualifiers.invariant = 1;
        else
            symbol->qualifiers.precise = 1;
        if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_COMMA)
            return true;
        essl_parser_consume(parser);
    }
}

} // namespace

// Returns 1 on success and 0 on failure, and sets *function only for a prototype. The special
// forms are tested first because they don't start with an ordinary type. On the paths handled in
// this unit the closing semicolon is left for the caller.
int essl_parse_declaration(essl_parser *parser, essl_node *collector, essl_node **function)
{
    *function = nullptr;
    essl_token_slot token;
    const uint32_t code = essl_parser_peek(parser, &token);
    if (code == ESSL_TOKEN_PRECISION)
        return essl_pprecision(parser, collector);
    const int32_t token_class = essl_parser_properties(parser, code)->token_class;
    // The second token decides: "invariant a;" marks an existing variable, while "invariant
    // varying float v;" goes on to the ordinary path with invariant as a qualifier.
    if ((token_class == ESSL_TOKEN_CLASS_INVARIANT || token_class == ESSL_TOKEN_CLASS_PRECISE) &&
        essl_parser_peek_second(parser, nullptr) == ESSL_TOKEN_IDENTIFIER)
        return essl_predeclaration(parser, token_class);
    if (code == ESSL_TOKEN_LAYOUT && essl_tokens_are_layout_declaration(parser))
        return essl_parse_layout_declaration(parser, collector);
    essl_qualifiers q;
    essl_qualifiers_init(&q);
    essl_type *type = essl_parse_fully_specified_type(parser, ESSL_TYPE_CONTEXT_DECLARATION, &q);
    if (type == nullptr)
        return 0;
    // An unknown kind is the type parser's sign that a block keyword comes next; q already holds
    // the qualifiers written before it.
    if (type->kind == ESSL_TYPE_UNKNOWN)
        return essl_pinterface_block(parser, collector, &q);
    // A type alone, such as "struct S { float a; };", is a complete declaration: it succeeds
    // without adding a node here.
    if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_SEMICOLON)
        return 1;
    essl_token_slot name;
    if (!essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &name))
        return 0;
    const uint32_t at = parser->position;
    // Only the token after the name tells a function from a variable, so both share the parsing up
    // to this point.
    if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_LEFT_PAREN)
        return essl_pprototype(parser, collector, name, type, &q, at, function);
    return essl_pinit_declarators(parser, collector, name, type, &q, at);
}
