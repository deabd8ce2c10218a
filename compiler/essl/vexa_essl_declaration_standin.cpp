// A plain declaration path: qualifiers, type specifiers, struct and
// interface-block member lists, init-declarators and function prototypes.
// Only the layout identifiers that the end-of-unit rules read are taken from
// layout lists; checks of qualifier combinations are left out.

#include <string.h>

#include "compiler/essl/vexa_essl_literal.h"
#include "compiler/essl/vexa_essl_parserp.h"

namespace {

struct essl_playout_id {
    const char *name;
    // Which qualifier field the identifier sets, and to what.
    uint8_t field;
    uint8_t value;
};

enum : uint8_t {
    essl_pfield_input_primitive = 1,
    essl_pfield_output_primitive,
    essl_pfield_spacing,
    essl_pfield_ordering,
    essl_pfield_point_mode,
    essl_pfield_max_vertices,
    essl_pfield_vertices,
    essl_pfield_invocations,
    essl_pfield_location,
    essl_pfield_binding,
    essl_pfield_offset,
    essl_pfield_num_views,
};

const essl_playout_id essl_playout_ids[] = {
    {"points", essl_pfield_input_primitive, ESSL_PRIMITIVE_POINTS},
    {"lines", essl_pfield_input_primitive, ESSL_PRIMITIVE_LINES},
    {"lines_adjacency", essl_pfield_input_primitive, ESSL_PRIMITIVE_LINES_ADJACENCY},
    {"triangles", essl_pfield_input_primitive, ESSL_PRIMITIVE_TRIANGLES},
    {"triangles_adjacency", essl_pfield_input_primitive, ESSL_PRIMITIVE_TRIANGLES_ADJACENCY},
    {"line_strip", essl_pfield_output_primitive, ESSL_OUTPUT_LINE_STRIP},
    {"triangle_strip", essl_pfield_output_primitive, ESSL_OUTPUT_TRIANGLE_STRIP},
    {"equal_spacing", essl_pfield_spacing, 1},
    {"fractional_even_spacing", essl_pfield_spacing, 2},
    {"fractional_odd_spacing", essl_pfield_spacing, 3},
    {"cw", essl_pfield_ordering, 1},
    {"ccw", essl_pfield_ordering, 2},
    {"point_mode", essl_pfield_point_mode, 1},
    {"max_vertices", essl_pfield_max_vertices, 0},
    {"vertices", essl_pfield_vertices, 0},
    {"invocations", essl_pfield_invocations, 0},
    {"location", essl_pfield_location, 0},
    {"binding", essl_pfield_binding, 0},
    {"offset", essl_pfield_offset, 0},
    {"num_views", essl_pfield_num_views, 0},
};

struct essl_playout_seen {
    // "points" names the input or the output primitive by the storage.
    uint8_t points;
};

void essl_papply_layout_id(essl_qualifiers *q, const essl_playout_id &id, uint32_t value)
{
    switch (id.field) {
    case essl_pfield_input_primitive:
        q->input_primitive = id.value;
        break;
    case essl_pfield_output_primitive:
        q->output_primitive = id.value;
        break;
    case essl_pfield_spacing:
        q->vertex_spacing = id.value;
        break;
    case essl_pfield_ordering:
        q->ordering = id.value;
        break;
    case essl_pfield_point_mode:
        q->point_mode = 1;
        break;
    case essl_pfield_max_vertices:
        q->max_vertices = value;
        break;
    case essl_pfield_vertices:
        q->vertices = value;
        break;
    case essl_pfield_invocations:
        q->invocations = value;
        break;
    case essl_pfield_location:
        q->location = value;
        break;
    case essl_pfield_binding:
        q->binding = value;
        break;
    case essl_pfield_offset:
        q->offset = value;
        break;
    case essl_pfield_num_views:
        q->num_views = value;
        break;
    default:
        break;
    }
}

// "(" identifier ["=" integer] {"," ...} ")"; unknown identifiers are kept
// out of the qualifier set.
bool essl_playout_list(essl_parser *parser, essl_qualifiers *q, essl_playout_seen *seen)
{
    essl_parser_consume(parser);
    if (!essl_parser_expect(parser, ESSL_TOKEN_LEFT_PAREN, nullptr))
        return false;
    for (;;) {
        essl_token_slot name;
        const uint32_t code = essl_parser_peek(parser, &name);
        if (code != ESSL_TOKEN_IDENTIFIER && code != 234u) {
            essl_parser_report_expected(parser, ESSL_TOKEN_IDENTIFIER);
            return false;
        }
        essl_parser_consume(parser);
        uint32_t value = 0;
        if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_ASSIGN) {
            essl_parser_consume(parser);
            essl_token_slot number;
            const uint32_t kind = essl_parser_peek(parser, &number);
            if (kind != ESSL_TOKEN_INT_LITERAL && kind != ESSL_TOKEN_UINT_LITERAL) {
                essl_parser_report_expected(parser, ESSL_TOKEN_INT_LITERAL);
                return false;
            }
            essl_parser_consume(parser);
            if (!essl_parse_integer_literal(parser->tree_pool, parser->log, ESSL_ERROR_CODE_L0001,
                                            parser->extensions->version, parser->position, number.text, number.length,
                                            &value))
                return false;
        }
        for (const essl_playout_id &id : essl_playout_ids)
            if (cmpbep_string_equal(name.text, name.length, id.name, static_cast<int32_t>(strlen(id.name)))) {
                essl_papply_layout_id(q, id, value);
                if (id.field == essl_pfield_input_primitive && id.value == ESSL_PRIMITIVE_POINTS)
                    seen->points = 1;
            }
        if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_COMMA) {
            essl_parser_consume(parser);
            continue;
        }
        return essl_parser_expect(parser, ESSL_TOKEN_RIGHT_PAREN, nullptr) != 0;
    }
}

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

// Qualifiers in any order; *any tells whether there were some.
bool essl_pqualifiers(essl_parser *parser, essl_qualifiers *q, bool *any)
{
    essl_qualifiers_init(q);
    essl_playout_seen seen{};
    *any = false;
    bool storage_seen = false;
    for (;;) {
        const uint32_t code = essl_parser_peek(parser, nullptr);
        const essl_token_properties *p = essl_parser_properties(parser, code);
        if (p->token_class < ESSL_TOKEN_CLASS_INVARIANT || p->token_class > ESSL_TOKEN_CLASS_MEMORY)
            break;
        *any = true;
        switch (p->token_class) {
        case ESSL_TOKEN_CLASS_INVARIANT:
            q->invariant = 1;
            break;
        case ESSL_TOKEN_CLASS_PRECISE:
            q->precise = 1;
            break;
        case ESSL_TOKEN_CLASS_INTERPOLATION:
            q->interpolation = static_cast<uint32_t>(p->value);
            break;
        case ESSL_TOKEN_CLASS_LAYOUT:
            if (!essl_playout_list(parser, q, &seen))
                return false;
            continue;
        case ESSL_TOKEN_CLASS_AUXILIARY:
            q->auxiliary = static_cast<uint32_t>(p->value);
            break;
        case ESSL_TOKEN_CLASS_STORAGE: {
            // const combines with in for parameters; any other pair, and the
            // words that are no storage qualifier in this version, fail.
            const uint32_t value = p->value < 0 ? 0x1fffu : static_cast<uint32_t>(p->value);
            const uint32_t combined = q->storage | value;
            if (p->value < 0 || (storage_seen && combined != (ESSL_STORAGE_CONST | ESSL_STORAGE_IN))) {
                _essl_error_report(parser->log, ESSL_ERROR_CODE_S0001, parser->position,
                                   "Storage qualifier '%s' not allowed here\n", essl_token_kind_name(code));
                return false;
            }
            q->storage = combined;
            storage_seen = true;
            break;
        }
        case ESSL_TOKEN_CLASS_PRECISION:
            q->precision = static_cast<uint32_t>(p->value);
            break;
        default:
            q->memory = q->memory | static_cast<uint32_t>(p->value);
            break;
        }
        essl_parser_consume(parser);
    }
    if (seen.points && q->storage == ESSL_STORAGE_OUT) {
        q->input_primitive = ESSL_PRIMITIVE_NONE;
        q->output_primitive = ESSL_OUTPUT_POINTS;
    }
    return true;
}

// A struct or block member list after its "{", up to and with the "}".
bool essl_pmember_list(essl_parser *parser, essl_type *owner)
{
    essl_var_decl **tail = &owner->members;
    uint32_t index = 0;
    const uint8_t was_in_struct = parser->in_struct;
    parser->in_struct = 1;
    bool ok = true;
    while (ok && essl_parser_peek(parser, nullptr) != ESSL_TOKEN_RIGHT_BRACE) {
        essl_qualifiers q;
        essl_type *type = nullptr;
        if (!essl_parse_fully_specified_type(parser, &q, &type)) {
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
            member->index = index++;
            *tail = member;
            tail = &member->next;
            if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_COMMA)
                break;
            essl_parser_consume(parser);
        }
        ok = ok && essl_parser_expect(parser, ESSL_TOKEN_SEMICOLON, nullptr);
    }
    parser->in_struct = was_in_struct;
    return ok && essl_parser_expect(parser, ESSL_TOKEN_RIGHT_BRACE, nullptr);
}

essl_type *essl_pnamed_aggregate(essl_parser *parser, uint32_t kind, const essl_token_slot &name)
{
    essl_type *type = essl_type_alloc(parser->tree_pool);
    if (type == nullptr)
        return essl_parser_out_of_memory(parser), nullptr;
    type->kind = kind;
    type->size.name = name.text;
    type->precision = static_cast<uint32_t>(name.length);
    type->vector_size = 1;
    type->scope = parser->current_scope;
    return type;
}

bool essl_pdeclare(essl_parser *parser, const essl_token_slot &name, essl_symbol *symbol, uint32_t at)
{
    if (essl_scope_lookup_local(parser->current_scope, name.text, name.length) != nullptr) {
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
    if (node == nullptr)
        return essl_parser_out_of_memory(parser) != 0;
    essl_parser_set_position(parser, node);
    return essl_node_append_child(parser->log, collector, node, parser->tree_pool) != 0;
}

// What a declaration of layout qualifiers alone fixes for the shader.
void essl_pstandalone_layout(essl_parser *parser, const essl_qualifiers *q)
{
    essl_shader_layout_state *layout = parser->layout;
    if (q->input_primitive != 0)
        layout->input_primitive = q->input_primitive;
    if (q->output_primitive != 0)
        layout->output_primitive = q->output_primitive;
    if (q->vertex_spacing != 0)
        layout->vertex_spacing = q->vertex_spacing;
    if (q->ordering != 0)
        layout->ordering = q->ordering;
    if (q->max_vertices != 0 && q->max_vertices != ESSL_QUALIFIER_UNSET)
        layout->max_vertices = q->max_vertices;
    if (q->vertices != 0 && q->vertices != ESSL_QUALIFIER_UNSET)
        layout->output_patch_vertices = q->vertices;
    if (q->invocations != 0 && q->invocations != ESSL_QUALIFIER_UNSET)
        layout->invocations = q->invocations;
    if (q->num_views != 0)
        layout->num_views = q->num_views;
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
    default:
        return UINT32_MAX;
    }
}

bool essl_pinterface_block(essl_parser *parser, essl_node *collector, const essl_qualifiers *q)
{
    const uint32_t version = parser->extensions->version;
    const uint32_t block_kind = essl_pblock_kind(q->storage);
    const bool io = block_kind == ESSL_BLOCK_INPUT || block_kind == ESSL_BLOCK_OUTPUT;
    const bool io_allowed = version == ESSL_VERSION_320 ||
                            essl_extension_is_enabled(parser->extensions, ESSL_EXT_OES_SHADER_IO_BLOCKS) ||
                            essl_extension_is_enabled(parser->extensions, ESSL_EXT_EXT_SHADER_IO_BLOCKS);
    if (block_kind == UINT32_MAX || version == ESSL_VERSION_100 || (io && !io_allowed) ||
        parser->current_scope != parser->global_scope) {
        _essl_error_report(parser->log, ESSL_ERROR_CODE_S0001, parser->position, "Interface block not allowed here\n");
        return false;
    }
    essl_token_slot name;
    essl_parser_peek(parser, &name);
    essl_parser_consume(parser);
    essl_parser_consume(parser);
    essl_type *type = essl_pnamed_aggregate(parser, ESSL_TYPE_INTERFACE_BLOCK, name);
    if (type == nullptr)
        return false;
    type->block_kind = block_kind;
    if (!essl_pmember_list(parser, type))
        return false;
    essl_token_slot instance;
    if (essl_parser_peek(parser, &instance) == ESSL_TOKEN_IDENTIFIER) {
        const uint32_t at = parser->position;
        essl_parser_consume(parser);
        essl_type *instance_type = type;
        type->has_instance_name = 1;
        if (!essl_parse_array_dimensions(parser, &instance_type))
            return false;
        essl_symbol *symbol = essl_symbol_new(parser->tree_pool, instance.text, instance.length, instance_type, q,
                                              ESSL_SCOPE_CLASS_GLOBAL, 0, 0, at);
        return essl_pdeclare(parser, instance, symbol, at) &&
               essl_pappend(parser, collector, essl_node_new_variable_decl(parser->tree_pool, symbol, nullptr));
    }
    for (essl_var_decl *member = type->members; member != nullptr; member = member->next) {
        essl_qualifiers mq = member->qualifiers;
        mq.storage = q->storage;
        essl_symbol *symbol = essl_symbol_new(parser->tree_pool, member->name.ptr, member->name.len, member->type, &mq,
                                              ESSL_SCOPE_CLASS_GLOBAL, 0, 0, member->source_offset);
        const essl_token_slot text{ESSL_TOKEN_IDENTIFIER, member->name.ptr, member->name.len};
        if (!essl_pdeclare(parser, text, symbol, member->source_offset) ||
            !essl_pappend(parser, collector, essl_node_new_variable_decl(parser->tree_pool, symbol, nullptr)))
            return false;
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
    if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_VOID &&
        essl_parser_peek_second(parser, nullptr) == ESSL_TOKEN_RIGHT_PAREN) {
        essl_parser_consume(parser);
        essl_parser_consume(parser);
        return true;
    }
    essl_var_decl **tail = &function->parameters;
    for (;;) {
        essl_qualifiers q;
        essl_type *type = nullptr;
        if (!essl_parse_fully_specified_type(parser, &q, &type))
            return false;
        q.param_direction = (q.storage & ESSL_STORAGE_INOUT) ? 3 : (q.storage & ESSL_STORAGE_OUT) ? 2 : 1;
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
        essl_var_decl *parameter = essl_var_decl_new(parser->tree_pool, type, &q, &text, nullptr, at);
        if (parameter == nullptr)
            return essl_parser_out_of_memory(parser) != 0;
        *tail = parameter;
        tail = &parameter->next;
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
    if (!essl_pparameters(parser, symbol))
        return false;
    symbol->next = essl_scope_lookup_local(parser->global_scope, name.text, name.length);
    if (!essl_scope_insert_symbol(parser->global_scope, name.text, name.length, symbol))
        return essl_parser_out_of_memory(parser) != 0;
    essl_node *node = essl_node_new_function_decl(parser->tree_pool, symbol);
    if (!essl_pappend(parser, collector, node))
        return false;
    *function = node;
    return true;
}

bool essl_pinit_declarators(essl_parser *parser, essl_node *collector, essl_token_slot name, essl_type *type,
                            const essl_qualifiers *q, uint32_t at)
{
    for (;;) {
        essl_type *declared = type;
        const bool has_dimensions = essl_parser_peek(parser, nullptr) == ESSL_TOKEN_LEFT_BRACKET;
        if (!essl_parse_array_dimensions(parser, &declared))
            return false;
        essl_node *initialiser = nullptr;
        if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_ASSIGN &&
            (!has_dimensions || parser->extensions->version != ESSL_VERSION_100)) {
            essl_parser_consume(parser);
            initialiser = essl_parse_expression(parser, ESSL_EXPRESSION_INITIALISER, ESSL_TOKEN_COMMA);
            if (initialiser == nullptr)
                return false;
        }
        essl_symbol *symbol = essl_symbol_new(parser->tree_pool, name.text, name.length, declared, q,
                                              essl_pscope_class(parser), 0, 0, at);
        if (!essl_pdeclare(parser, name, symbol, at))
            return false;
        essl_node *node = essl_node_new_variable_decl(parser->tree_pool, symbol, initialiser);
        if (!essl_pappend(parser, collector, node))
            return false;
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
    const uint32_t precision = static_cast<uint32_t>(p->value);
    essl_parser_consume(parser);
    const essl_token_properties *t = essl_parser_properties(parser, essl_parser_peek(parser, nullptr));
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
        essl_symbol *symbol = essl_scope_lookup(parser->current_scope, name.text, name.length);
        if (symbol == nullptr || symbol->category != ESSL_SYMBOL_VARIABLE)
            return essl_preport_name(parser, ESSL_ERROR_CODE_L0002, "Undeclared variable '%s'\n", name.text,
                                     name.length);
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

int essl_parser_starts_declaration(essl_parser *parser)
{
    essl_token_slot token;
    const uint32_t code = essl_parser_peek(parser, &token);
    if (code == ESSL_TOKEN_PRECISION || code == ESSL_TOKEN_STRUCT)
        return 1;
    const essl_token_properties *p = essl_parser_properties(parser, code);
    if (p->token_class >= ESSL_TOKEN_CLASS_INVARIANT && p->token_class <= ESSL_TOKEN_CLASS_MEMORY)
        return 1;
    if (p->token_class == ESSL_TOKEN_CLASS_TYPE_NAME)
        return essl_parser_peek_second(parser, nullptr) != ESSL_TOKEN_LEFT_PAREN;
    if (code != ESSL_TOKEN_IDENTIFIER)
        return 0;
    const essl_symbol *symbol = essl_scope_lookup(parser->current_scope, token.text, token.length);
    if (symbol == nullptr || symbol->category != ESSL_SYMBOL_STRUCT)
        return 0;
    const uint32_t next = essl_parser_peek_second(parser, nullptr);
    return next == ESSL_TOKEN_IDENTIFIER || next == ESSL_TOKEN_LEFT_BRACKET;
}

int essl_parse_type_specifier(essl_parser *parser, essl_type **type)
{
    *type = nullptr;
    essl_token_slot token;
    const uint32_t code = essl_parser_peek(parser, &token);
    const essl_token_properties *p = essl_parser_properties(parser, code);
    if (code == ESSL_TOKEN_STRUCT) {
        // Struct definitions do not nest, which also bounds the recursion.
        if (parser->in_struct) {
            _essl_error_report(parser->log, ESSL_ERROR_CODE_S0001, parser->position,
                               "Embedded struct definitions are not allowed\n");
            return 0;
        }
        essl_parser_consume(parser);
        essl_token_slot name{ESSL_TOKEN_IDENTIFIER, nullptr, 0};
        const uint32_t at = parser->position;
        if (essl_parser_peek(parser, &name) == ESSL_TOKEN_IDENTIFIER)
            essl_parser_consume(parser);
        else
            name = essl_token_slot{ESSL_TOKEN_IDENTIFIER, nullptr, 0};
        if (!essl_parser_expect(parser, ESSL_TOKEN_LEFT_BRACE, nullptr))
            return 0;
        essl_type *result = essl_pnamed_aggregate(parser, ESSL_TYPE_STRUCT, name);
        if (result == nullptr || !essl_pmember_list(parser, result))
            return 0;
        if (name.text != nullptr &&
            !essl_pdeclare(parser, name, essl_symbol_new_struct(parser->tree_pool, name.text, name.length, result, at),
                           at))
            return 0;
        *type = result;
        return 1;
    }
    if (code == ESSL_TOKEN_IDENTIFIER) {
        const essl_symbol *symbol = essl_scope_lookup(parser->current_scope, token.text, token.length);
        if (symbol == nullptr || symbol->category != ESSL_SYMBOL_STRUCT)
            return essl_preport_name(parser, ESSL_ERROR_CODE_L0002, "Unknown type name '%s'\n", token.text,
                                     token.length);
        essl_parser_consume(parser);
        *type = symbol->type;
        return 1;
    }
    if (essl_scanner_is_reserved(parser->lexer->scanner, code) ||
        (p->token_class == ESSL_TOKEN_CLASS_TYPE_NAME && p->type_kind == ESSL_TYPE_UNKNOWN)) {
        essl_parser_consume(parser);
        _essl_error_report(parser->log, ESSL_ERROR_CODE_L0003, parser->position, "Keyword '%s' is reserved\n",
                           essl_token_kind_name(code));
        return 0;
    }
    if (p->token_class != ESSL_TOKEN_CLASS_TYPE_NAME) {
        _essl_error_report(parser->log, ESSL_ERROR_CODE_L0001, parser->position, "Expected a type name, found '%s'\n",
                           essl_token_kind_name(code));
        return 0;
    }
    essl_parser_consume(parser);
    cmpbep_pool *pool = parser->tree_pool;
    essl_type *result;
    if (p->type_kind == ESSL_TYPE_MATRIX) {
        essl_type *column = essl_type_new_basic(pool, ESSL_TYPE_FLOAT, p->vector_size, 0, 0);
        result = column != nullptr ? essl_type_new_matrix(pool, column, p->columns) : nullptr;
    } else if (p->type_kind <= ESSL_TYPE_BOOL)
        result = essl_type_new_basic(pool, p->type_kind, p->vector_size, 0, p->is_unsigned);
    else
        result = essl_type_new_opaque(parser->types, p->type_kind, 0);
    if (result == nullptr)
        return essl_parser_out_of_memory(parser);
    *type = result;
    return 1;
}

int essl_parse_array_dimensions(essl_parser *parser, essl_type **type)
{
    // Collected first: the first dimension written is the outermost one.
    essl_node *sizes[8];
    uint8_t sized[8];
    uint32_t count = 0;
    while (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_LEFT_BRACKET) {
        essl_parser_consume(parser);
        if (count == 8) {
            _essl_error_report(parser->log, ESSL_ERROR_CODE_S0001, parser->position, "Too many array dimensions\n");
            return 0;
        }
        sizes[count] = nullptr;
        sized[count] = 0;
        if (essl_parser_peek(parser, nullptr) != ESSL_TOKEN_RIGHT_BRACKET) {
            sizes[count] = essl_parse_expression(parser, ESSL_EXPRESSION_PLAIN, ESSL_TOKEN_RIGHT_BRACKET);
            if (sizes[count] == nullptr)
                return 0;
            sized[count] = 1;
        }
        if (!essl_parser_expect(parser, ESSL_TOKEN_RIGHT_BRACKET, nullptr))
            return 0;
        count++;
    }
    while (count > 0) {
        count--;
        *type = sized[count] ? essl_type_new_unsized_array(parser->tree_pool, *type, sizes[count])
                             : essl_type_new_array(parser->tree_pool, *type, 0);
        if (*type == nullptr)
            return essl_parser_out_of_memory(parser);
    }
    return 1;
}

int essl_parse_fully_specified_type(essl_parser *parser, essl_qualifiers *qualifiers, essl_type **type)
{
    bool any = false;
    if (!essl_pqualifiers(parser, qualifiers, &any) || !essl_parse_type_specifier(parser, type))
        return 0;
    return parser->extensions->version == ESSL_VERSION_100 || essl_parse_array_dimensions(parser, type);
}

int essl_parse_declaration(essl_parser *parser, essl_node *collector, essl_node **function)
{
    *function = nullptr;
    essl_token_slot token;
    const uint32_t code = essl_parser_peek(parser, &token);
    if (code == ESSL_TOKEN_PRECISION)
        return essl_pprecision(parser, collector);
    const int32_t token_class = essl_parser_properties(parser, code)->token_class;
    if ((token_class == ESSL_TOKEN_CLASS_INVARIANT || token_class == ESSL_TOKEN_CLASS_PRECISE) &&
        essl_parser_peek_second(parser, nullptr) == ESSL_TOKEN_IDENTIFIER)
        return essl_predeclaration(parser, token_class);
    essl_qualifiers q;
    bool any = false;
    if (!essl_pqualifiers(parser, &q, &any))
        return 0;
    const uint32_t next = essl_parser_peek(parser, nullptr);
    if (any && next == ESSL_TOKEN_SEMICOLON) {
        essl_pstandalone_layout(parser, &q);
        return 1;
    }
    if (any && next == ESSL_TOKEN_IDENTIFIER && essl_parser_peek_second(parser, nullptr) == ESSL_TOKEN_LEFT_BRACE)
        return essl_pinterface_block(parser, collector, &q);
    essl_type *type = nullptr;
    if (!essl_parse_type_specifier(parser, &type) ||
        (parser->extensions->version != ESSL_VERSION_100 && !essl_parse_array_dimensions(parser, &type)))
        return 0;
    if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_SEMICOLON)
        return 1;
    essl_token_slot name;
    if (!essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &name))
        return 0;
    const uint32_t at = parser->position;
    if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_LEFT_PAREN)
        return essl_pprototype(parser, collector, name, type, &q, at, function);
    return essl_pinit_declarators(parser, collector, name, type, &q, at);
}
