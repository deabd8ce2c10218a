// Interface blocks: the block name, its members and their globals for
// blocks without an instance name, and the redeclaration of the built-in
// per-vertex block under the rules of each stage.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/parser/vexa_essl_parserp.h"

namespace {

// Parses an interface block from its name up to the token after its members, then enters it into
// the parser's tables and the declaration tree. essl_parse_interface_block fills an essl_pblock,
// which the helpers share, and picks one of three ways: a redeclared per-vertex block, a block
// whose instance name is left to the caller, or a block whose members become variables themselves.
// Checks on a redeclaration run against the existing built-in symbol before that symbol is taken
// out of the global scope. Failures travel upwards as false or 0 once the error has been reported.
const char essl_pper_vertex[] = "gl_PerVertex";
// Every field but interpolation, precision and invariance.
const uint32_t essl_pequal_member_qualifiers = 8181u;

// The block being parsed, passed by reference to the helpers. The type and qualifiers belong to
// the caller; at is the parser position just after the block name was read, and errors about the
// block as a whole use it.
struct essl_pblock {
    essl_type *type;
    essl_qualifiers *q;
    essl_token_slot name;
    uint32_t at;
};

// Hands on the result of the report call as a bool, so most callers can report and leave in a
// single return statement. The text comes with an explicit length, as token and member names do
// throughout.
bool essl_pfail_named(essl_parser *parser, uint32_t code, uint32_t at, const char *format, const char *text,
                      int32_t length)
{
    return essl_parser_report_name(parser, code, at, format, text, length) != 0;
}

bool essl_pappend_declaration(essl_parser *parser, essl_node *collector, essl_symbol *symbol, uint32_t at)
{
    return essl_parser_append_declaration(parser, collector,
                                          essl_node_new_variable_decl(parser->tree_pool, symbol, nullptr), at) != 0;
}

// The local case can occur although blocks belong at global scope: essl_parse_interface_block
// reports a misplaced block and then goes on parsing it.
uint32_t essl_pscope_class(const essl_parser *parser)
{
    return parser->current_scope == parser->global_scope ? ESSL_SCOPE_CLASS_GLOBAL : ESSL_SCOPE_CLASS_LOCAL;
}

// The block name in its kind's dictionary and the block type in the
// current scope; a redeclared built-in block leaves the scope to the
// built-in variables, whose names it shares.
bool essl_precord_block(essl_parser *parser, const essl_pblock &b, bool enter_scope = true)
{
    cmpbep_dict *names = parser->block_names[b.type->block_kind];
    // There is one dictionary per block kind, so an input block and an output block of the same
    // name do not clash here, while two output blocks do.
    if (cmpbep_dict_contains(names, b.name.text, b.name.length))
        return essl_pfail_named(parser, ESSL_ERROR_CODE_S0024, b.at, "Symbol '%s' redeclared\n", b.name.text,
                                b.name.length);
    essl_symbol *type_symbol = essl_symbol_new_struct(parser->tree_pool, b.name.text, b.name.length, b.type, b.at);
    // Any failed insertion counts as lack of memory, so a name clash has to be found by the test
    // above and not by the insertion itself.
    if (type_symbol == nullptr || !cmpbep_dict_insert(names, b.name.text, b.name.length, type_symbol) ||
        (enter_scope && !essl_scope_insert_symbol(parser->current_scope, b.name.text, b.name.length, type_symbol)))
        return essl_parser_out_of_memory(parser) != 0;
    return true;
}

// A block without an instance name: a variable of the block's name and its
// members as variables of their own, each remembered with the block.
bool essl_pdeclare_unnamed(essl_parser *parser, essl_node *collector, const essl_pblock &b)
{
    const uint32_t scope_class = essl_pscope_class(parser);
    essl_symbol *block =
        essl_symbol_new(parser->tree_pool, b.name.text, b.name.length, b.type, b.q, scope_class, 0, 0, b.at);
    if (block == nullptr || !essl_scope_insert_symbol(parser->current_scope, b.name.text, b.name.length, block))
        return essl_parser_out_of_memory(parser) != 0;
    if (!essl_pappend_declaration(parser, collector, block, b.at))
        return false;
    for (essl_var_decl *member = b.type->members; member != nullptr; member = member->next) {
        // The block's own symbol is already in the scope, so this catches a member named like its
        // block as well as two members of the same name. Just the current scope is searched; names
        // further out do not clash.
        if (essl_scope_lookup_local(parser->current_scope, member->name.ptr, member->name.len) != nullptr)
            return essl_pfail_named(parser, ESSL_ERROR_CODE_S0024, member->source_offset, "Symbol '%s' redeclared\n",
                                    member->name.ptr, member->name.len);
        // The member's own qualifiers are used, not those of the block, because they can differ
        // from member to member.
        essl_symbol *symbol = essl_symbol_new(parser->tree_pool, member->name.ptr, member->name.len, member->type,
                                              &member->qualifiers, scope_class, 0, 0, member->source_offset);
        if (symbol == nullptr ||
            !essl_scope_insert_symbol(parser->current_scope, member->name.ptr, member->name.len, symbol))
            return essl_parser_out_of_memory(parser) != 0;
        if (!essl_pappend_declaration(parser, collector, symbol, member->source_offset))
            return false;
        // Leads from a member name back to its block. For a block Light with one member pos,
        // collector receives Light and then pos, and the dictionary gets pos with the symbol of
        // Light as its value. Without a dictionary this step is skipped.
        if (parser->layout->block_member_names != nullptr &&
            !cmpbep_dict_insert(parser->layout->block_member_names, member->name.ptr, member->name.len, block))
            return essl_parser_out_of_memory(parser) != 0;
    }
    return true;
}

// ---- the built-in per-vertex block ----

// gl_PerVertex redeclares the built-in block of this stage and direction.
bool essl_predeclares_per_vertex(const essl_parser *parser, const essl_pblock &b)
{
    // sizeof counts the terminating zero, so 13 - 1 gives the 12 characters that a token of this
    // name has.
    if (!cmpbep_string_equal(b.name.text, b.name.length, essl_pper_vertex,
                             static_cast<int32_t>(sizeof(essl_pper_vertex) - 1)))
        return false;
    const bool io = b.type->block_kind == ESSL_BLOCK_INPUT || b.type->block_kind == ESSL_BLOCK_OUTPUT;
    switch (parser->shader->kind) {
    case LIR_SHADER_VERTEX:
        // A vertex shader has per-vertex outputs but no per-vertex input block, so an input block
        // of this name is treated as an ordinary block and has to pass the identifier check.
        return b.type->block_kind == ESSL_BLOCK_OUTPUT;
    case LIR_SHADER_TESS_CONTROL:
    case LIR_SHADER_TESS_EVALUATION:
    case LIR_SHADER_GEOMETRY:
        return io;
    default:
        return false;
    }
}

// Each new member as the built-in's: present, unused, of the same type and
// qualifiers; it takes the built-in's number.
bool essl_pcheck_members(essl_parser *parser, const essl_type *original, const essl_symbol *instance, essl_type *block)
{
    for (essl_var_decl *member = block->members; member != nullptr; member = member->next) {
        const uint32_t at = member->source_offset;
        const char *text = member->name.ptr;
        const int32_t length = member->name.len;
        const essl_var_decl *old = essl_var_decl_find_member(original, text, length);
        if (old == nullptr)
            return essl_pfail_named(parser, ESSL_ERROR_CODE_L0006, at, "Member not part of the original block '%s'\n",
                                    text, length);
        // With an instance, use of the instance counts against each member. Without one, each
        // member is a global variable with a used flag of its own, and a name no longer in the
        // global scope passes this test.
        const essl_symbol *global =
            instance != nullptr ? instance : essl_scope_lookup_local(parser->global_scope, text, length);
        if (global != nullptr && global->used)
            return essl_pfail_named(parser, ESSL_ERROR_CODE_S0022, at,
                                    "Symbol '%s' is already referred to and cannot be redeclared\n", text, length);
        if (!essl_type_equal(member->type, old->type, ESSL_TYPE_EQUAL_SIGNEDNESS))
            return essl_pfail_named(parser, ESSL_ERROR_CODE_L0006, at,
                                    "Member of the original block '%s' declared with different type\n", text, length);
        if (!essl_qualifiers_equal(&member->qualifiers, &old->qualifiers, essl_pequal_member_qualifiers))
            return essl_pfail_named(parser, ESSL_ERROR_CODE_L0006, at,
                                    "Member of the original block '%s' declared with different qualifiers\n", text,
                                    length);
        member->builtin_id = old->builtin_id;
    }
    return true;
}

// The caller must first remove the old symbol of this name from the global scope, since a failed
// insertion is reported as lack of memory. Returns null only after that report.
essl_symbol *essl_pnew_builtin_variable(essl_parser *parser, const essl_token_slot &name, essl_type *type,
                                        const essl_qualifiers *q, const essl_symbol *old, uint32_t at)
{
    // Storage kind and built-in number come from the old symbol. Keeping the number lets a second
    // redeclaration recognise this symbol as the built-in and go on to the test of its redeclared
    // flag.
    essl_symbol *symbol = essl_symbol_new(parser->tree_pool, name.text, name.length, type, q, ESSL_SCOPE_CLASS_GLOBAL,
                                          old->storage_kind, old->builtin_id, at);
    if (symbol == nullptr || !essl_scope_insert_symbol(parser->global_scope, name.text, name.length, symbol)) {
        essl_parser_out_of_memory(parser);
        return nullptr;
    }
    symbol->redeclared = 1;
    return symbol;
}

// Without an instance name the members the redeclaration leaves out are
// gone, and the kept ones stay the built-in variables they were.
bool essl_predeclare_block(essl_parser *parser, essl_node *collector, const essl_pblock &b, const essl_symbol *old)
{
    cmpbep_dict *members = parser->layout->block_member_names;
    // Runs while old still describes the full member list. If the built-in block holds gl_Position
    // and gl_PointSize and the new one lists only gl_Position, gl_PointSize leaves both the global
    // scope and the member dictionary, so later code can no longer find it there.
    for (const essl_var_decl *m = old->type->members; m != nullptr; m = m->next) {
        if (essl_var_decl_find_member(b.type, m->name.ptr, m->name.len) != nullptr)
            continue;
        essl_scope_remove_symbol(parser->global_scope, m->name.ptr, m->name.len);
        if (members != nullptr)
            cmpbep_dict_remove(members, m->name.ptr, m->name.len);
    }
    // Frees the name for the new variable. The old symbol is still read after this, for its
    // storage kind and built-in number.
    essl_scope_remove_symbol(parser->global_scope, b.name.text, b.name.length);
    if (!essl_precord_block(parser, b, false))
        return false;
    essl_symbol *block = essl_pnew_builtin_variable(parser, b.name, b.type, b.q, old, b.at);
    if (block == nullptr || !essl_pappend_declaration(parser, collector, block, b.at))
        return false;
    for (const essl_var_decl *m = b.type->members; m != nullptr; m = m->next) {
        // The existing symbol is updated in place and not replaced, so it keeps its identity, its
        // type and its built-in number. No new declaration is appended for it; only the block gets
        // one.
        essl_symbol *global = essl_scope_lookup_local(parser->global_scope, m->name.ptr, m->name.len);
        if (global != nullptr) {
            // Invariance and interpolation may change; the rest was checked equal.
            global->qualifiers.invariant = m->qualifiers.invariant;
            global->qualifiers.interpolation = m->qualifiers.interpolation;
            global->qualifiers.precision = m->qualifiers.precision;
            global->source_value = m->source_offset;
        }
        if (members != nullptr && !cmpbep_dict_insert(members, m->name.ptr, m->name.len, block))
            return essl_parser_out_of_memory(parser) != 0;
    }
    return true;
}

// With an instance name: the built-in array instance replaced by an array
// without size of the new block.
bool essl_predeclare_instance(essl_parser *parser, essl_node *collector, const essl_pblock &b, const essl_symbol *old)
{
    // The token was already checked to be the expected identifier by
    // essl_pper_vertex_redeclaration, so it is taken here without another test. Reading it moves
    // the parser on to the array brackets.
    essl_token_slot instance;
    essl_parser_peek(parser, &instance);
    essl_parser_consume(parser);
    const uint32_t at = parser->position;
    essl_type *type = b.type;
    if (!essl_parse_array_dimensions(parser, &type))
        return false;
    // Exactly one dimension without a size is accepted. gl_in[] passes; plain gl_in is no array,
    // gl_in[3] has a count of 3, and in gl_in[][] the element is itself an array and not the
    // block.
    if (type->kind != ESSL_TYPE_ARRAY || type->size.count != 0 || type->element != b.type)
        return essl_pfail_named(parser, ESSL_ERROR_CODE_L0001, at,
                                "interface block '%s' redeclared with invalid type\n", instance.text, instance.length);
    b.type->has_instance_name = 1;
    if (!essl_precord_block(parser, b, false))
        return false;
    // Done after the last check that can reject the source, so a redeclaration with a wrong type
    // leaves the built-in instance in place.
    essl_scope_remove_symbol(parser->global_scope, instance.text, instance.length);
    essl_symbol *symbol = essl_pnew_builtin_variable(parser, instance, type, b.q, old, at);
    return symbol != nullptr && essl_pappend_declaration(parser, collector, symbol, at);
}

// Settles which built-in symbol is meant, checks that it may be redeclared, and compares the
// members before either helper changes the global scope.
bool essl_pper_vertex_redeclaration(essl_parser *parser, essl_node *collector, const essl_pblock &b, bool has_instance)
{
    const uint32_t stage = parser->shader->kind;
    const bool input = b.type->block_kind == ESSL_BLOCK_INPUT;
    // Inputs are always reached through gl_in, and tessellation control outputs through gl_out.
    // Outputs of the vertex, tessellation evaluation and geometry stages have no instance, and
    // their symbol is found under the block name itself.
    const bool needs_instance = stage == LIR_SHADER_TESS_CONTROL || input;
    const char *expected = !needs_instance ? essl_pper_vertex : input ? "gl_in" : "gl_out";
    const int32_t expected_length = static_cast<int32_t>(strlen(expected));
    // Without an instance name the code stays unknown, and the test below then stops before it
    // compares the null text.
    essl_token_slot instance{ESSL_TOKEN_UNKNOWN, nullptr, 0};
    if (has_instance)
        essl_parser_peek(parser, &instance);
    if (needs_instance && (instance.code != ESSL_TOKEN_IDENTIFIER ||
                           !cmpbep_string_equal(instance.text, instance.length, expected, expected_length)))
        return essl_pfail_named(parser, ESSL_ERROR_CODE_L0001, b.at,
                                "interface block '%s' must be redeclared using its instance name\n", b.name.text,
                                b.name.length);
    if (!needs_instance && has_instance)
        return essl_pfail_named(parser, ESSL_ERROR_CODE_L0001, b.at, "Interface block '%s' cannot be a named block\n",
                                b.name.text, b.name.length);
    const essl_symbol *old = essl_scope_lookup_local(parser->global_scope, expected, expected_length);
    if (old == nullptr || old->builtin_id != ESSL_BUILTIN_PER_VERTEX)
        return essl_pfail_named(parser, ESSL_ERROR_CODE_L0006, b.at,
                                "Illegal interface block type for redeclaration of '%s'\n", expected, expected_length);
    // The flag is set by essl_pnew_builtin_variable. Input and output are found under different
    // names, so a geometry shader can redeclare gl_in and the output block once each.
    if (old->redeclared)
        return essl_pfail_named(parser, ESSL_ERROR_CODE_S0022, b.at, "Symbol '%s' redeclared more than once\n",
                                expected, expected_length);
    // gl_in and gl_out are arrays of the block, so the members are found on the element type.
    const essl_type *original = old->type->kind == ESSL_TYPE_ARRAY ? old->type->element : old->type;
    if (original->block_kind != b.type->block_kind)
        return essl_pfail_named(parser, ESSL_ERROR_CODE_L0006, b.at,
                                "Illegal interface block type for redeclaration of '%s'\n", expected, expected_length);
    if (!essl_pcheck_members(parser, original, needs_instance ? old : nullptr, b.type))
        return false;
    return needs_instance ? essl_predeclare_instance(parser, collector, b, old)
                          : essl_predeclare_block(parser, collector, b, old);
}

} // namespace

// Returns 0 when parsing has to stop. A result of 1 does not prove the block correct, because a
// misplaced block or an illegal name is reported and parsing then continues. With *has_instance
// set to 1, the instance name is still unread and is the caller's to parse.
int essl_parse_interface_block(essl_parser *parser, essl_node *collector, essl_type *block, essl_qualifiers *q,
                               int *has_instance)
{
    *has_instance = 0;
    essl_pblock b{block, q, {}, 0};
    if (!essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &b.name))
        return 0;
    b.at = parser->position;
    // Leaves only when the report itself ran out of memory; otherwise the rest of the block is
    // still parsed, so that further errors in it can be found.
    if (parser->current_scope != parser->global_scope &&
        !essl_pfail_named(parser, ESSL_ERROR_CODE_L0001, b.at,
                          "Error declaring interface block '%s', interface blocks can be declared only at global scope",
                          b.name.text, b.name.length) &&
        parser->log->out_of_memory)
        return 0;
    // The type keeps the pointer to the token text, so that text must live as long as the type.
    block->size.name = b.name.text;
    // In a block type the precision field holds the length of the name, which belongs to the text
    // stored above.
    block->precision = static_cast<uint32_t>(b.name.length);
    // Decided before the identifier check, because names starting with gl_ are reserved in the
    // language and this one is allowed only as a redeclaration.
    const bool per_vertex = essl_predeclares_per_vertex(parser, b);
    if (!per_vertex && !essl_identifier_is_legal(parser, b.name.text, b.name.length) &&
        !essl_pfail_named(parser, ESSL_ERROR_CODE_L0006, b.at, "Illegal identifier name '%s'\n", b.name.text,
                          b.name.length) &&
        parser->log->out_of_memory)
        return 0;
    if (!essl_parser_expect(parser, ESSL_TOKEN_LEFT_BRACE, nullptr) ||
        !essl_parse_member_list(parser, block, ESSL_TYPE_CONTEXT_BLOCK_MEMBER, q))
        return 0;
    if (block->members == nullptr)
        return essl_pfail_named(parser, ESSL_ERROR_CODE_L0001, b.at, "Interface block '%s' has no members\n",
                                b.name.text, b.name.length);
    // Whatever is not a semicolon counts as the start of an instance name, even a token that
    // cannot be one; the code that reads the name has to reject it.
    const bool instance = essl_parser_peek(parser, nullptr) != ESSL_TOKEN_SEMICOLON;
    // Here *has_instance stays 0 even for gl_in[], because the redeclaration reads the instance
    // name and its brackets itself and appends the declaration.
    if (per_vertex)
        return essl_pper_vertex_redeclaration(parser, collector, b, instance);
    if (!essl_precord_block(parser, b))
        return 0;
    if (instance) {
        block->has_instance_name = 1;
        *has_instance = 1;
        return 1;
    }
    return essl_pdeclare_unnamed(parser, collector, b);
}
