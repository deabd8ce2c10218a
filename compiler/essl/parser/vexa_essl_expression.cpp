// Expressions in two passes: operator precedence turns the tokens into a
// postfix list, resolving names as they come; the build pass turns the list
// into nodes with an explicit stack, so nesting depth costs no machine stack.

#include <string.h>

#include "compiler/essl/builtins/vexa_essl_builtin_functions.h"
#include "compiler/essl/builtins/vexa_essl_builtins.h"
#include "compiler/essl/parser/vexa_essl_parserp.h"
#include "compiler/essl/preprocessor/vexa_essl_literal.h"

// An open operator, bracket, call, constructor or "?".
struct essl_expression_operator {
    // Entries form a stack through this link. The top is parser->operators, and operators wait
    // here until a token of lower precedence, a closing bracket or the end of the expression sends
    // them to the output.
    essl_expression_operator *link;
    uint32_t code;
    // A precedence 0-16, an entry kind 17-22, "(" (-5) or "?" (-7).
    int32_t kind;
    uint32_t position[3];
    essl_symbol *symbol;
    essl_type *type;
    const char *field;
    int32_t field_length;
    // Set after the push, for "++" and "--" that follow their operand. Together with prefix it
    // decides whether the operator takes one operand or two.
    uint8_t postfix;
    uint8_t prefix;
    uint32_t depth;
    // Calls and constructors: arguments counted so far, and the number of
    // items emitted when the current argument began.
    uint32_t arguments;
    uint64_t argument_start;
    // A sized array constructor whose size is still being read.
    uint8_t reading_size;
};

// One element of the postfix list. The first pass appends items in evaluation order, so the build
// pass can walk next from the front and find each operator's operands already on its stack. For a
// + b * c the list is a, b, c, *, +.
struct essl_expression_item {
    essl_expression_item *previous;
    essl_expression_item *next;
    uint32_t code;
    // An operator's precedence, -6 variable, -1 literal or constant, -8
    // misplaced token, or an entry kind 17-22.
    int32_t kind;
    essl_symbol *symbol;
    // The literal's cell as it goes into the constant node: a binary64 pattern for floats, a
    // 64-bit integer for ints, 0 or 1 for bools. It has no meaning when node is set.
    uint64_t value;
    // How many nodes the build pass takes off its stack for this item. Calls and constructors
    // store their argument count here. The object of a length method and the size of a sized array
    // constructor come on top of that count.
    int32_t operand_count;
    uint32_t position[3];
    essl_type *type;
    const char *field;
    int32_t field_length;
    uint8_t postfix;
    uint8_t prefix;
    // A built-in constant's node.
    essl_node *node;
};

// One "?" whose conditional is not yet complete. The entry outlives the ":" and goes away when the
// ":" operator is popped, so a non-empty list means the parser is still inside some arm of a
// conditional.
struct essl_expression_selection {
    essl_expression_selection *link;
    uint32_t position;
    // The bracket depth at the "?". A ":" can answer it only at the same depth, which keeps a ":"
    // inside parentheses from being matched to a "?" outside them when looking for the end of the
    // expression.
    uint32_t depth;
    // Set once the ":" has been read. The selection then no longer waits for one, so a second ":"
    // at this depth belongs to an outer "?" or ends the expression.
    uint8_t colon_seen;
};

namespace {

// These kinds are negative where they must not be taken for a precedence: the test for operators
// accepts 0 to 16 only, so popping by precedence halts at an open "(" or "?" without a special
// case.
const int32_t essl_pkind_paren = ESSL_ROLE_LEFT_PAREN;
const int32_t essl_pkind_select = ESSL_ROLE_SELECT;
const int32_t essl_pkind_variable = ESSL_ROLE_IDENTIFIER;
const int32_t essl_pkind_literal = ESSL_ROLE_LITERAL;
const int32_t essl_pkind_misplaced = ESSL_ROLE_NONE;

// The state of one expression parse. The operator, output and selection lists live in the parser
// instead, and the entry point swaps them out around each parse.
struct essl_pexpression {
    essl_parser *parser;
    cmpbep_pool *pool;
    uint32_t context;
    uint32_t terminator;
    // Open parentheses, brackets, calls and constructors.
    uint32_t depth;
    // Counts the items emitted so far and never goes down. Comparing it with an entry's
    // argument_start tells whether anything was written since the argument or index began, which
    // is how empty ones are found.
    uint64_t emitted;
    uint32_t previous;
};

// Always returns false so that callers can report and fail in one return statement; the reporting
// helpers below do the same.
bool essl_pfail_memory(essl_pexpression *e)
{
    essl_parser_out_of_memory(e->parser);
    return false;
}

// The format must take exactly one string, as text is the only argument passed on. The message
// carries the parser's current position, so in the build pass it points to where reading stopped
// and not to the item at fault.
bool essl_preport(essl_pexpression *e, uint32_t code, const char *format, const char *text)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    _essl_error_report(e->parser->log, code, e->parser->position, format, text);
#pragma GCC diagnostic pop
    return false;
}

bool essl_pno_matching(essl_pexpression *e, const char *what)
{
    return essl_preport(e, ESSL_ERROR_CODE_L0001, "No matching '%s'\n", what);
}

// Copies the three values that make up a source position. They travel from the entry to the item,
// and the build pass writes them to the node's source_offset, location_a and location_b.
void essl_pcurrent_position(const essl_parser *parser, uint32_t *position)
{
    position[0] = parser->position;
    position[1] = parser->position_a;
    position[2] = parser->position_b;
}

// Appends an item to the output list. Fields not set here are read by the build pass, next and
// node among them, so this relies on the pool handing out zeroed memory. NULL means that running
// out of memory has been reported.
essl_expression_item *essl_pemit(essl_pexpression *e, int32_t kind, uint32_t code)
{
    auto *item = static_cast<essl_expression_item *>(cmpbep_pool_alloc(e->pool, sizeof(essl_expression_item)));
    if (item == nullptr) {
        essl_pfail_memory(e);
        return nullptr;
    }
    essl_parser *parser = e->parser;
    item->kind = kind;
    item->code = code;
    // This is where the parser stands now. For operators, calls and subscripts the caller
    // overwrites it with the position saved at the push, since they are emitted later than they
    // were read.
    essl_pcurrent_position(parser, item->position);
    item->previous = parser->output_last;
    if (parser->output_last != nullptr)
        parser->output_last->next = item;
    else
        parser->output_first = item;
    parser->output_last = item;
    e->emitted++;
    return item;
}

// Opens an entry on top of the stack. The caller fills in what is specific to its kind and raises
// the depth itself when the entry is a bracket.
essl_expression_operator *essl_ppush(essl_pexpression *e, int32_t kind, uint32_t code)
{
    auto *entry = static_cast<essl_expression_operator *>(cmpbep_pool_alloc(e->pool, sizeof(essl_expression_operator)));
    if (entry == nullptr) {
        essl_pfail_memory(e);
        return nullptr;
    }
    entry->kind = kind;
    entry->code = code;
    entry->depth = e->depth;
    // Right for "(" and "[", where the content starts with the next item. A sized array
    // constructor sets it again once its size has been read.
    entry->argument_start = e->emitted;
    essl_pcurrent_position(e->parser, entry->position);
    entry->link = e->parser->operators;
    e->parser->operators = entry;
    return entry;
}

bool essl_pis_operator(const essl_expression_operator *entry)
{
    return entry->kind >= 0 && entry->kind <= ESSL_PREC_POSTFIX;
}

// Entries whose commas separate arguments: calls, length methods and constructors. A subscript is
// an entry too but is left out, so a comma inside "[ ]" is an operator there.
bool essl_pis_call_like(const essl_expression_operator *entry)
{
    return entry->kind == ESSL_ENTRY_CALL || entry->kind >= ESSL_ENTRY_LENGTH;
}

// The ":" stands for the whole conditional and so takes three operands: condition, first arm and
// second arm. An operator without a prefix or postfix flag is binary, the comma operator included.
int32_t essl_poperand_count(const essl_expression_operator *entry)
{
    if (entry->code == ESSL_TOKEN_COLON)
        return 3;
    if (entry->prefix || entry->postfix || entry->code == ESSL_TOKEN_DOT)
        return 1;
    return 2;
}

// Moves the top entry to the output; 0 after a message.
bool essl_ppop_operator(essl_pexpression *e)
{
    essl_parser *parser = e->parser;
    essl_expression_operator *entry = parser->operators;
    parser->operators = entry->link;
    // A "?" still on the stack as itself never met its ":", because the ":" replaces it. Reaching
    // one here, for instance at the ")" of (a ? b), is therefore an error.
    if (entry->kind == essl_pkind_select)
        return essl_pno_matching(e, ":");
    // Popping the ":" completes the conditional, so its selection is dropped with it. The next
    // outer selection becomes the head, which the handling of a further ":" depends on.
    if (entry->code == ESSL_TOKEN_COLON && parser->selections != nullptr)
        parser->selections = parser->selections->link;
    essl_expression_item *item = essl_pemit(e, entry->kind, entry->code);
    if (item == nullptr)
        return false;
    // Gives the item the place of the operator, not that of the later token that caused the pop.
    memcpy(item->position, entry->position, sizeof(item->position));
    item->operand_count = essl_poperand_count(entry);
    item->prefix = entry->prefix;
    item->postfix = entry->postfix;
    item->field = entry->field;
    item->field_length = entry->field_length;
    return true;
}

// Pops operators while the top's precedence satisfies the rule.
bool essl_ppop_while(essl_pexpression *e, int32_t precedence, bool right_associative, bool stop_at_selection)
{
    // A higher number binds tighter. Left-associative operators also pop an equal precedence, so
    // in a - b - c the second "-" emits the first and the result is (a - b) - c. Right-associative
    // ones leave it, so a = b = c assigns to b first.
    for (essl_expression_operator *top = e->parser->operators; top != nullptr && essl_pis_operator(top);
         top = e->parser->operators) {
        // Used for assignments. In a ? b : c = d the ":" stays open when "=" arrives, so c = d is
        // emitted first and becomes the third operand of the conditional.
        if (stop_at_selection && top->code == ESSL_TOKEN_COLON)
            break;
        if (right_associative ? top->kind <= precedence : top->kind < precedence)
            break;
        if (!essl_ppop_operator(e))
            return false;
    }
    return true;
}

// Pops operators and selections down to the innermost bracket, call or
// constructor; the result is that entry or NULL.
bool essl_ppop_to_bracket(essl_pexpression *e, essl_expression_operator **bracket)
{
    // The bracket itself stays on the stack, for the caller to check its kind and unlink it.
    // Popping everything above it first matters for the counting too: in f(a + b, c) the "+"
    // belongs to the first argument.
    for (essl_expression_operator *top = e->parser->operators; top != nullptr; top = e->parser->operators) {
        if (top->kind == essl_pkind_paren || top->kind >= ESSL_ENTRY_CALL) {
            *bracket = top;
            return true;
        }
        if (!essl_ppop_operator(e))
            return false;
    }
    *bracket = nullptr;
    return true;
}

bool essl_pprefix_position(uint32_t code, uint32_t previous)
{
    // true and false end an operand as the number literals do.
    if (previous == ESSL_TOKEN_TRUE || previous == ESSL_TOKEN_FALSE)
        return false;
    return essl_token_is_prefix_incdec(code, previous) || essl_token_is_unary_context(code, previous);
}

// Turns a literal token into an item with its value and type. The token is the copy taken before
// it was consumed. An unsigned type is a flag on the int type, not a kind of its own.
bool essl_pliteral(essl_pexpression *e, const essl_token_slot &token)
{
    essl_parser *parser = e->parser;
    uint64_t value = 0;
    uint32_t kind = ESSL_TYPE_BOOL;
    uint32_t is_unsigned = 0;
    if (token.code == ESSL_TOKEN_FLOAT_LITERAL) {
        float f = 0.0f;
        if (!essl_parse_float_literal(parser->tree_pool, parser->log, ESSL_ERROR_CODE_L0001, parser->position,
                                      token.text, token.length, &f))
            return false;
        // Constant cells hold floats as binary64 patterns.
        const double widened = f;
        memcpy(&value, &widened, sizeof(value));
        kind = ESSL_TYPE_FLOAT;
    } else if (token.code == ESSL_TOKEN_INT_LITERAL || token.code == ESSL_TOKEN_UINT_LITERAL) {
        uint32_t v = 0;
        if (!essl_parse_integer_literal(parser->tree_pool, parser->log, ESSL_ERROR_CODE_L0001,
                                        parser->extensions->version, parser->position, token.text, token.length, &v))
            return false;
        // The suffix decides how the 32 bits are widened. With v = 0xFFFFFFFF the unsigned cell is
        // 0x00000000FFFFFFFF, while the signed one is 0xFFFFFFFFFFFFFFFF, that is -1.
        is_unsigned = token.code == ESSL_TOKEN_UINT_LITERAL;
        // Signed values are sign-extended in their cell, unsigned ones not.
        value = is_unsigned ? v : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)));
        kind = ESSL_TYPE_INT;
    } else
        value = token.code == ESSL_TOKEN_TRUE ? 1 : 0;
    essl_expression_item *item = essl_pemit(e, essl_pkind_literal, token.code);
    if (item == nullptr)
        return false;
    item->value = value;
    item->type = essl_type_store_get(parser->types, kind, 1, ESSL_PRECISION_HIGH, is_unsigned);
    // The type store gives NULL on failure, and this is treated as running out of memory.
    return item->type != nullptr || essl_pfail_memory(e);
}

bool essl_pstatement_is_control(uint32_t kind)
{
    return kind == ESSL_TOKEN_IF || kind == ESSL_TOKEN_ELSE || kind == ESSL_TOKEN_DO || kind == ESSL_TOKEN_FOR ||
           kind == ESSL_TOKEN_WHILE || kind == ESSL_TOKEN_SWITCH;
}

// The placement rules of barrier() in tessellation control shaders.
bool essl_pbarrier_allowed(essl_pexpression *e)
{
    essl_parser *parser = e->parser;
    const char *message = nullptr;
    // Outside a function there is no current function to ask for a symbol; NULL then leads to the
    // same message as a function with another name.
    const essl_symbol *function = parser->current_function != nullptr ? parser->current_function->op.symbol : nullptr;
    if (function == nullptr || !cmpbep_string_equal(function->name, function->name_length, "main", 4))
        message = "barrier() call from a function that is not 'main'\n";
    else if (parser->return_in_main)
        message = "barrier() call after a return statement\n";
    else if (parser->selections != nullptr)
        message = "barrier() used as operand in a selection operation\n";
    else
        for (const essl_statement_entry *entry = parser->statements; entry != nullptr; entry = entry->link)
            if (essl_pstatement_is_control(entry->kind))
                message = "barrier() call within control flow\n";
    if (message == nullptr)
        return true;
    _essl_error_report(parser->log, ESSL_ERROR_CODE_S0001, parser->position, "%s", message);
    return false;
}

// An identifier followed by "(": both are consumed.
bool essl_pcall(essl_pexpression *e, const essl_token_slot &name)
{
    essl_parser *parser = e->parser;
    // The lookup accepts whatever the name stands for. A variable or a struct used like a function
    // is only turned down in the build pass, where the call node is made.
    essl_symbol *symbol = essl_scope_lookup(parser->current_scope, name.text, name.length);
    if (symbol == nullptr) {
        const char *text = essl_parser_name(parser, name.text, name.length);
        return text != nullptr &&
               essl_preport(e, ESSL_ERROR_CODE_L0002, "No matching function for call to '%s'\n", text);
    }
    if (!essl_parser_resolve_builtin(parser, symbol))
        return false;
    // Checked here and not in the build pass, because the open selections and enclosing statements
    // that the rules ask about are known while the tokens are being read.
    if (symbol->category == ESSL_SYMBOL_BUILTIN_OVERLOAD && symbol->op == ESSL_BUILTIN_FUNCTION_BARRIER &&
        parser->shader->kind == LIR_SHADER_TESS_CONTROL && !essl_pbarrier_allowed(e))
        return false;
    essl_expression_operator *entry = essl_ppush(e, ESSL_ENTRY_CALL, ESSL_TOKEN_IDENTIFIER);
    if (entry == nullptr)
        return false;
    entry->symbol = symbol;
    // The caller has already consumed the name, so this takes the "(". Its depth is given back
    // when the matching ")" is read.
    essl_parser_consume(parser);
    e->depth++;
    entry->argument_start = e->emitted;
    return true;
}

bool essl_pvariable(essl_pexpression *e, const essl_token_slot &name)
{
    essl_parser *parser = e->parser;
    essl_extension_state *state = parser->extensions;
    // A non-zero group below the limit names the extension a built-in variable belongs to. Its use
    // is reported, and the name is then looked up as usual.
    const uint32_t group = essl_builtin_name_group(state, name.text, name.length);
    if (group != 0 && group < ESSL_EXTENSION_COUNT) {
        const char *text = essl_parser_name(parser, name.text, name.length);
        if (text == nullptr)
            return false;
        essl_extension_report_use(state, "Extension '%s' used, variable '%s' referred\n", group, text, nullptr,
                                  parser->position);
    }
    // Built-in constants come before the scope lookup, so a match here hides a symbol with the
    // same name. The item carries the constant's own node, which the build pass clones for each
    // use.
    essl_node *constant = essl_builtin_constant_lookup(state, name.text, name.length);
    if (constant != nullptr) {
        essl_expression_item *item = essl_pemit(e, essl_pkind_literal, ESSL_TOKEN_IDENTIFIER);
        if (item == nullptr)
            return false;
        item->node = constant;
        item->type = constant->type;
        return true;
    }
    essl_symbol *symbol = essl_scope_lookup(parser->current_scope, name.text, name.length);
    // A struct name gets here when no "(" or "[" follows it, since those forms were taken as
    // constructors before. Other symbols that are not variables, such as functions, pass and are
    // reported in the build pass.
    if (symbol == nullptr || symbol->category == ESSL_SYMBOL_STRUCT) {
        const char *text = essl_parser_name(parser, name.text, name.length);
        if (text == nullptr)
            return false;
        if (symbol == nullptr)
            return essl_preport(e, ESSL_ERROR_CODE_L0002, "Undeclared variable '%s'\n", text);
        return essl_preport(e, ESSL_ERROR_CODE_S0001, "Type '%s' referred to as a variable\n", text);
    }
    essl_expression_item *item = essl_pemit(e, essl_pkind_variable, ESSL_TOKEN_IDENTIFIER);
    if (item == nullptr)
        return false;
    item->symbol = symbol;
    return true;
}

// A constructor of a built-in or struct type, the type name still unread.
bool essl_pconstructor(essl_pexpression *e)
{
    // Three forms open three kinds of entry: "T(" a plain constructor, "T[](" an array whose
    // length is not written, and "T[n](" a sized array, which reads n as an expression before its
    // arguments.
    essl_parser *parser = e->parser;
    essl_type *type = nullptr;
    if (!essl_parse_type_specifier(parser, &type) || type == nullptr)
        return false;
    essl_token_slot next;
    const uint32_t code = essl_parser_peek(parser, &next);
    if (code != ESSL_TOKEN_LEFT_PAREN && code != ESSL_TOKEN_LEFT_BRACKET) {
        _essl_error_report(parser->log, ESSL_ERROR_CODE_L0001, parser->position,
                           "Expected token '%s', or '%s' found '%s'\n", "(", "[", essl_token_kind_name(code));
        return false;
    }
    essl_parser_consume(parser);
    int32_t kind = ESSL_ENTRY_CONSTRUCTOR;
    bool reading_size = false;
    if (code == ESSL_TOKEN_LEFT_BRACKET) {
        // Looks one token past the "[" to tell "T[]" from "T[n]". In the second case nothing more
        // is consumed, and the main loop reads the size up to the "]".
        if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_RIGHT_BRACKET) {
            essl_parser_consume(parser);
            // Further dimensions are the element's: "T[][3](...)".
            if (!essl_parse_array_dimensions(parser, &type) ||
                !essl_parser_expect(parser, ESSL_TOKEN_LEFT_PAREN, nullptr))
                return false;
            kind = ESSL_ENTRY_ARRAY_CONSTRUCTOR;
        } else {
            kind = ESSL_ENTRY_SIZED_ARRAY_CONSTRUCTOR;
            reading_size = true;
        }
    }
    essl_expression_operator *entry = essl_ppush(e, kind, code);
    if (entry == nullptr)
        return false;
    entry->type = type;
    // While this is set, the entry acts as an open "[": a ")" is an error, a comma does not
    // separate arguments, and a "]" ends the size.
    entry->reading_size = reading_size;
    e->depth++;
    // The next token starts an operand, so it is treated as though it came right after "(". A "-"
    // there is a sign and not a subtraction.
    e->previous = ESSL_TOKEN_LEFT_PAREN;
    return true;
}

// A "," or ")" closing one argument of the innermost call.
bool essl_pargument(essl_pexpression *e, essl_expression_operator *call, const char *closing)
{
    // Nothing was emitted since the argument began, so it is empty: f(,a) fails at the comma and
    // f(a,) at the ")". The pending operators must have been popped before this test.
    if (e->emitted == call->argument_start)
        return essl_preport(e, ESSL_ERROR_CODE_L0001, "Expected literal or '(', got '%s'\n", closing);
    call->arguments++;
    call->argument_start = e->emitted;
    return true;
}

bool essl_pclose_paren(essl_pexpression *e, bool *done)
{
    essl_parser *parser = e->parser;
    essl_expression_operator *bracket = nullptr;
    if (!essl_ppop_to_bracket(e, &bracket))
        return false;
    // No bracket of this expression is open, so the ")" belongs to the caller, provided it asked
    // for one. It is left unread.
    if (bracket == nullptr) {
        if (e->terminator == ESSL_TOKEN_RIGHT_PAREN) {
            *done = true;
            return true;
        }
        return essl_pno_matching(e, "(");
    }
    // A ")" cannot close a subscript or the size of an array constructor. The check comes before
    // anything is consumed or counted.
    if (bracket->kind == ESSL_ENTRY_SUBSCRIPT || bracket->reading_size)
        return essl_pno_matching(e, "[");
    essl_parser_consume(parser);
    e->depth--;
    // Grouping parentheses leave no item behind. Their effect is already in the order of the
    // output, as the operators inside were emitted before those outside.
    if (bracket->kind == essl_pkind_paren) {
        parser->operators = bracket->link;
        return true;
    }
    // Lets f() through with no arguments. Once a comma was seen, or something was emitted, the
    // last argument has to be counted, and it must not be empty.
    if (e->emitted != bracket->argument_start || bracket->arguments != 0)
        if (!essl_pargument(e, bracket, ")"))
            return false;
    parser->operators = bracket->link;
    essl_expression_item *item = essl_pemit(e, bracket->kind, bracket->code);
    if (item == nullptr)
        return false;
    memcpy(item->position, bracket->position, sizeof(item->position));
    item->symbol = bracket->symbol;
    item->type = bracket->type;
    // Counts the arguments only. For v.length() this is 0, and the object the method is called on
    // is added in the build pass.
    item->operand_count = static_cast<int32_t>(bracket->arguments);
    return true;
}

bool essl_pclose_bracket(essl_pexpression *e, bool *done)
{
    essl_parser *parser = e->parser;
    essl_expression_operator *bracket = nullptr;
    if (!essl_ppop_to_bracket(e, &bracket))
        return false;
    // Here the innermost bracket is missing or is not a "[". With none open, the "]" may be the
    // terminator the caller asked for and is then left unread.
    if (bracket == nullptr || (bracket->kind != ESSL_ENTRY_SUBSCRIPT && !bracket->reading_size)) {
        if (bracket == nullptr && e->terminator == ESSL_TOKEN_RIGHT_BRACKET) {
            *done = true;
            return true;
        }
        return essl_pno_matching(e, "[");
    }
    essl_parser_consume(parser);
    // The entry stays on the stack and the depth is unchanged, since the "(" read below takes over
    // from the "[". The size has been emitted ahead of the arguments, which is where the build
    // pass looks for it.
    if (bracket->reading_size) {
        // The size is complete; the arguments follow in parentheses.
        if (e->emitted == bracket->argument_start)
            return essl_preport(e, ESSL_ERROR_CODE_L0001, "Expected literal or '(', got '%s'\n", "]");
        // The first size written is the outermost; any further ones make
        // the element an array: "T[2][3](...)".
        if (!essl_parse_array_dimensions(parser, &bracket->type) ||
            !essl_parser_expect(parser, ESSL_TOKEN_LEFT_PAREN, nullptr))
            return false;
        bracket->reading_size = 0;
        // Restarts the count behind the size. In T[2](a, b) one item has been emitted at this
        // point, so the first argument begins at item 1 and the size is not taken for an argument.
        bracket->argument_start = e->emitted;
        e->previous = ESSL_TOKEN_LEFT_PAREN;
        return true;
    }
    e->depth--;
    parser->operators = bracket->link;
    if (e->emitted == bracket->argument_start)
        return essl_preport(e, ESSL_ERROR_CODE_L0001, "Expected literal or '(', got '%s'\n", "]");
    essl_expression_item *item = essl_pemit(e, ESSL_ENTRY_SUBSCRIPT, ESSL_TOKEN_LEFT_BRACKET);
    if (item == nullptr)
        return false;
    memcpy(item->position, bracket->position, sizeof(item->position));
    // The base was emitted before the "[" and the index after it, so a[i] becomes a, i, subscript.
    item->operand_count = 2;
    return true;
}

// "." and its name; selections go to the output at once, so whatever
// follows (a subscript, a postfix operator) applies to the selected field.
bool essl_pselection(essl_pexpression *e)
{
    essl_parser *parser = e->parser;
    essl_parser_consume(parser);
    essl_token_slot name;
    if (!essl_parser_expect(parser, ESSL_TOKEN_IDENTIFIER, &name))
        return false;
    // Whatever comes next follows a completed operand, so the "-" in v.x - 1 is a subtraction.
    e->previous = ESSL_TOKEN_IDENTIFIER;
    // The name alone is not enough: without a "(" after it, length is an ordinary field name and
    // takes the path below.
    if (cmpbep_string_equal(name.text, name.length, "length", 6) &&
        essl_parser_peek(parser, nullptr) == ESSL_TOKEN_LEFT_PAREN) {
        essl_expression_operator *entry = essl_ppush(e, ESSL_ENTRY_LENGTH, ESSL_TOKEN_DOT);
        if (entry == nullptr)
            return false;
        essl_parser_consume(parser);
        e->depth++;
        entry->argument_start = e->emitted;
        e->previous = ESSL_TOKEN_LEFT_PAREN;
        return true;
    }
    essl_expression_item *item = essl_pemit(e, ESSL_PREC_SELECT_FIELD, ESSL_TOKEN_DOT);
    if (item == nullptr)
        return false;
    item->operand_count = 1;
    // Keeps a pointer to the token's text, not a copy. The build pass puts the same pointer and
    // length into the node.
    item->field = name.text;
    item->field_length = name.length;
    return true;
}

bool essl_poperator(essl_pexpression *e, uint32_t code, const essl_token_properties *p, bool *done)
{
    essl_parser *parser = e->parser;
    if (code == ESSL_TOKEN_COMMA) {
        essl_expression_operator *bracket = nullptr;
        // Only looks, without popping, since the comma may turn out to be the end of the
        // expression or an operator. An open "?" or operator on the way is passed over.
        for (bracket = parser->operators; bracket != nullptr; bracket = bracket->link)
            if (bracket->kind == essl_pkind_paren || bracket->kind >= ESSL_ENTRY_CALL)
                break;
        if (bracket == nullptr && e->terminator == ESSL_TOKEN_COMMA) {
            *done = true;
            return true;
        }
        // Inside a call the comma closes an argument. In (a, b), in a subscript or in an array
        // size it falls through and is pushed below as a binary operator with the precedence from
        // the table.
        if (bracket != nullptr && essl_pis_call_like(bracket) && !bracket->reading_size) {
            if (!essl_ppop_to_bracket(e, &bracket) || !essl_pargument(e, bracket, ","))
                return false;
            essl_parser_consume(parser);
            e->previous = code;
            return true;
        }
    }
    if (code == ESSL_TOKEN_QUESTION) {
        // Operators that bind tighter than the conditional belong to the condition and are emitted
        // now. An earlier ":" stays open, so a ? b : c ? d : e groups as a ? b : (c ? d : e).
        if (!essl_ppop_while(e, ESSL_PREC_COLON, true, false))
            return false;
        auto *selection =
            static_cast<essl_expression_selection *>(cmpbep_pool_alloc(e->pool, sizeof(essl_expression_selection)));
        if (selection == nullptr || essl_ppush(e, essl_pkind_select, code) == nullptr)
            return essl_pfail_memory(e);
        selection->position = parser->position;
        selection->depth = e->depth;
        selection->link = parser->selections;
        parser->selections = selection;
        essl_parser_consume(parser);
        e->previous = code;
        return true;
    }
    if (code == ESSL_TOKEN_COLON) {
        bool waiting = false;
        // Asks whether some "?" at this depth still lacks its ":". With ":" as terminator, in a ?
        // b : c : the first one finds the "?" waiting and the second does not, so the second ends
        // the expression.
        for (const essl_expression_selection *open = parser->selections; open != nullptr; open = open->link)
            waiting = waiting || (!open->colon_seen && open->depth == e->depth);
        if (!waiting && e->terminator == ESSL_TOKEN_COLON && e->depth == 0) {
            *done = true;
            return true;
        }
        // Completes the middle operand. In a ? b ? c : d : e the second ":" first pops the inner
        // conditional, which also drops its selection, and stops at the outer "?". A bracket in
        // between means the "?" is outside it.
        for (essl_expression_operator *top = parser->operators; top != nullptr && top->kind != essl_pkind_select;
             top = parser->operators) {
            if (!essl_pis_operator(top))
                return essl_pno_matching(e, "?");
            if (!essl_ppop_operator(e))
                return false;
        }
        essl_expression_selection *open = parser->selections;
        if (parser->operators == nullptr || open == nullptr || open->colon_seen)
            return essl_pno_matching(e, "?");
        // The ":" takes the place of the "?" and from here on stands for the whole conditional. It
        // has a precedence, unlike the "?", and so can be popped like other operators.
        parser->operators = parser->operators->link;
        open->colon_seen = 1;
        if (essl_ppush(e, ESSL_PREC_COLON, code) == nullptr)
            return false;
        essl_parser_consume(parser);
        e->previous = code;
        return true;
    }
    if (code == ESSL_TOKEN_DOT)
        return essl_pselection(e);
    // For operator tokens the role in the table is the precedence. Signs share their token with
    // the binary operators, so their precedence is replaced below when they are prefixes.
    int32_t precedence = p->role;
    bool prefix = false;
    bool postfix = false;
    if (code == ESSL_TOKEN_INCREMENT || code == ESSL_TOKEN_DECREMENT) {
        prefix = essl_pprefix_position(code, e->previous);
        postfix = !prefix;
    } else if (code == ESSL_TOKEN_PLUS || code == ESSL_TOKEN_MINUS || code == ESSL_TOKEN_NOT ||
               code == ESSL_TOKEN_TILDE)
        prefix = essl_pprefix_position(code, e->previous);
    bool ok;
    if (prefix) {
        precedence = ESSL_PREC_PREFIX;
        // Prefix operators already open stay open, so in !!a the inner one is emitted first and
        // applied to a.
        ok = essl_ppop_while(e, ESSL_PREC_PREFIX, true, false);
    } else if (precedence == ESSL_PREC_ASSIGN)
        ok = essl_ppop_while(e, ESSL_PREC_ASSIGN, true, true);
    else
        ok = essl_ppop_while(e, precedence, false, false);
    if (!ok)
        return false;
    essl_expression_operator *entry = essl_ppush(e, precedence, code);
    if (entry == nullptr)
        return false;
    // Both flags have to be set before the entry is popped, since the operand count and the choice
    // between pre- and post-increment depend on them.
    entry->prefix = prefix;
    entry->postfix = postfix;
    essl_parser_consume(parser);
    e->previous = code;
    return true;
}

// The operator-precedence pass: 0 after a message.
bool essl_pto_postfix(essl_pexpression *e)
{
    essl_parser *parser = e->parser;
    for (;;) {
        essl_token_slot token;
        const uint32_t code = essl_parser_peek(parser, &token);
        const essl_token_properties *p = essl_parser_properties(parser, code);
        bool done = false;
        // The end of the input and a ";" stop the expression whatever terminator was asked for.
        // The token is left for the caller, and brackets still open are found by the loop at the
        // end.
        if (code == ESSL_TOKEN_END_OF_FILE || code == ESSL_TOKEN_SEMICOLON)
            break;
        if (code == ESSL_TOKEN_LEFT_BRACE)
            return essl_preport(e, ESSL_ERROR_CODE_L0001, "Expected token ';', found '%s'\n", "{");
        if (essl_scanner_is_reserved(parser->lexer->scanner, code)) {
            essl_parser_consume(parser);
            return essl_preport(e, ESSL_ERROR_CODE_L0003, "Keyword '%s' is reserved\n", essl_token_kind_name(code));
        }
        const bool type_constructor = p->role == ESSL_ROLE_CONSTRUCTOR && code != ESSL_TOKEN_VOID;
        bool struct_constructor = false;
        if (code == ESSL_TOKEN_IDENTIFIER) {
            const essl_symbol *symbol = essl_scope_lookup(parser->current_scope, token.text, token.length);
            const uint32_t next = essl_parser_peek_second(parser, nullptr);
            // A struct name counts as a constructor only when "(" or "[" follows. Otherwise it
            // goes on to the variable path, which reports a type used as a variable.
            struct_constructor = symbol != nullptr && essl_symbol_is_struct_type(symbol) &&
                                 (next == ESSL_TOKEN_LEFT_PAREN || next == ESSL_TOKEN_LEFT_BRACKET);
        }
        if (type_constructor || struct_constructor) {
            // In an initialiser, a type keyword that does not open a constructor ends the
            // expression without an error and stays unread. In version 100 a "[" does not count as
            // opening one.
            if (type_constructor && e->context == ESSL_EXPRESSION_INITIALISER) {
                const uint32_t next = essl_parser_peek_second(parser, nullptr);
                if (next != ESSL_TOKEN_LEFT_PAREN &&
                    (parser->extensions->version == ESSL_VERSION_100 || next != ESSL_TOKEN_LEFT_BRACKET))
                    break;
            }
            if (!essl_pconstructor(e))
                return false;
            continue;
        }
        if (p->role == ESSL_ROLE_NONE || p->role == ESSL_ROLE_CONSTRUCTOR) {
            // The token goes into the list as a marker and reading stops. The build pass reports
            // it by name on reaching it, unless an earlier item fails first. A "void" outside
            // f(void) ends up here as well.
            essl_pemit(e, essl_pkind_misplaced, code);
            break;
        }
        if (p->role == ESSL_ROLE_LITERAL) {
            essl_parser_consume(parser);
            if (!essl_pliteral(e, token))
                return false;
            e->previous = code;
            continue;
        }
        if (code == ESSL_TOKEN_IDENTIFIER) {
            // The second token has to be examined while the name is still the first one, hence
            // before it is consumed.
            if (essl_parser_peek_second(parser, nullptr) == ESSL_TOKEN_LEFT_PAREN) {
                essl_parser_consume(parser);
                if (!essl_pcall(e, token))
                    return false;
                e->previous = ESSL_TOKEN_LEFT_PAREN;
                // f(void): no arguments.
                if (essl_parser_peek(parser, nullptr) == ESSL_TOKEN_VOID &&
                    essl_parser_peek_second(parser, nullptr) == ESSL_TOKEN_RIGHT_PAREN)
                    essl_parser_consume(parser);
                continue;
            }
            essl_parser_consume(parser);
            if (!essl_pvariable(e, token))
                return false;
            e->previous = code;
            continue;
        }
        bool ok = true;
        if (code == ESSL_TOKEN_LEFT_PAREN) {
            ok = essl_ppush(e, essl_pkind_paren, code) != nullptr;
            essl_parser_consume(parser);
            e->depth++;
        } else if (code == ESSL_TOKEN_RIGHT_PAREN)
            ok = essl_pclose_paren(e, &done);
        else if (code == ESSL_TOKEN_LEFT_BRACKET) {
            ok = essl_ppush(e, ESSL_ENTRY_SUBSCRIPT, code) != nullptr;
            essl_parser_consume(parser);
            e->depth++;
        } else if (code == ESSL_TOKEN_RIGHT_BRACKET)
            ok = essl_pclose_bracket(e, &done);
        else if (code == e->terminator && e->depth == 0 && code != ESSL_TOKEN_COLON)
            done = true;
        else {
            ok = essl_poperator(e, code, p, &done);
            // The operator code records the previous token itself, because a selection ends with
            // its field name or a "(" and not with the ".". Going on here keeps that value.
            if (ok && !done)
                continue;
        }
        if (!ok)
            return false;
        // On each path that sets done, the terminator has not been consumed, so the caller still
        // finds it as the next token.
        if (done)
            break;
        e->previous = code;
    }
    // Emits what is still waiting, top first, so the tightest operators come out before the looser
    // ones. Brackets left on the stack were never closed, and a leftover "?" is reported when it
    // is popped.
    while (parser->operators != nullptr) {
        const essl_expression_operator *top = parser->operators;
        if (top->kind == essl_pkind_paren || essl_pis_call_like(top))
            return essl_pno_matching(e, ")");
        if (top->kind == ESSL_ENTRY_SUBSCRIPT)
            return essl_pno_matching(e, "]");
        if (!essl_ppop_operator(e))
            return false;
    }
    return true;
}

// The table has one value for each token, which cannot tell ++a from a++; the flag from the first
// pass does.
uint32_t essl_punary_operator(const essl_expression_item *item, int32_t table_value)
{
    if (item->code == ESSL_TOKEN_INCREMENT)
        return item->prefix ? ESSL_OP_PRE_INCREMENT : ESSL_OP_POST_INCREMENT;
    if (item->code == ESSL_TOKEN_DECREMENT)
        return item->prefix ? ESSL_OP_PRE_DECREMENT : ESSL_OP_POST_DECREMENT;
    return static_cast<uint32_t>(table_value);
}

// For "+" and "-" the table value serves the unary form, so the binary form is chosen here.
uint32_t essl_pbinary_operator(const essl_expression_item *item, int32_t table_value)
{
    if (item->code == ESSL_TOKEN_PLUS)
        return ESSL_OP_ADD;
    if (item->code == ESSL_TOKEN_MINUS)
        return ESSL_OP_SUBTRACT;
    return static_cast<uint32_t>(table_value);
}

// Takes count nodes off the stack into out (in order); false when missing.
bool essl_ptake(cmpbep_ptr_array *stack, uint32_t count, essl_node **out)
{
    // Fails without changing the stack when operands are missing, for example in "a +", where the
    // "+" finds one node instead of two.
    if (stack->count < count)
        return false;
    // The leftmost operand was pushed first and lies deepest, so copying upwards gives source
    // order: for a - b, out[0] is a and out[1] is b.
    for (uint32_t i = 0; i < count; i++)
        out[i] = static_cast<essl_node *>(stack->items[stack->count - count + i]);
    stack->count -= count;
    return true;
}

bool essl_pmissing_operand(essl_pexpression *e)
{
    return essl_preport(e, ESSL_ERROR_CODE_L0001, "Expected literal or '(', got '%s'\n", ")");
}

// A call, constructor or length method with its arguments from the stack.
essl_node *essl_pbuild_call(essl_pexpression *e, const essl_expression_item *item, cmpbep_ptr_array *stack)
{
    essl_parser *parser = e->parser;
    cmpbep_pool *pool = parser->tree_pool;
    const uint32_t count = static_cast<uint32_t>(item->operand_count);
    // One more node is needed below the arguments: the object of a length method or the size of a
    // sized array constructor.
    const uint32_t extra = item->kind == ESSL_ENTRY_LENGTH || item->kind == ESSL_ENTRY_SIZED_ARRAY_CONSTRUCTOR;
    if (stack->count < count + extra) {
        if (item->kind == ESSL_ENTRY_SIZED_ARRAY_CONSTRUCTOR)
            return essl_preport(e, ESSL_ERROR_CODE_L0001, "%s", "Unexpected token\n"), nullptr;
        return essl_pmissing_operand(e), nullptr;
    }
    essl_node *node = nullptr;
    uint32_t first = 0;
    switch (item->kind) {
    case ESSL_ENTRY_CALL: {
        const essl_symbol *callee = item->symbol;
        if (callee->category == ESSL_SYMBOL_VARIABLE || callee->category == ESSL_SYMBOL_STRUCT) {
            const char *name = essl_parser_name(parser, callee->name, callee->name_length);
            if (name != nullptr)
                essl_preport(e, ESSL_ERROR_CODE_S0001, "'%s' is not a function\n", name);
            return nullptr;
        }
        node = essl_node_new_function_call(pool, item->symbol, count);
        break;
    }
    case ESSL_ENTRY_LENGTH:
        // The object becomes child 0 and any arguments follow it, so v.length() gives a node with
        // one child.
        node = essl_node_new(pool, ESSL_NODE_UNARY, count + 1);
        if (node != nullptr)
            node->op.number = ESSL_OP_LENGTH_METHOD;
        first = 1;
        break;
    case ESSL_ENTRY_CONSTRUCTOR:
        // A struct constructor refers to the declared type itself, while a built-in type is cloned
        // into the tree pool for this node.
        if (item->type->kind == ESSL_TYPE_STRUCT) {
            node = essl_node_new_struct_constructor(pool, count);
            if (node != nullptr)
                node->type = item->type;
        } else {
            node = essl_node_new_constructor(pool, count);
            if (node != nullptr && (node->type = essl_type_clone(pool, item->type)) == nullptr)
                node = nullptr;
        }
        break;
    default: {
        node = essl_node_new_constructor(pool, count);
        if (node == nullptr)
            break;
        essl_node *size = nullptr;
        if (item->kind == ESSL_ENTRY_SIZED_ARRAY_CONSTRUCTOR) {
            size = static_cast<essl_node *>(stack->items[stack->count - count - 1]);
            // Removes the size from beneath the arguments so that they are on top and complete.
            // For T[2](a, b) the stack ends in 2, a, b; a and b move down one slot, the count
            // drops by one, and a, b are left to take.
            memmove(&stack->items[stack->count - count - 1], &stack->items[stack->count - count],
                    sizeof(void *) * count);
            stack->count--;
        }
        // A written size is handed to the type as a node, as it has not been evaluated yet. For
        // "T[]" the length passed is 0.
        node->type = size != nullptr ? essl_type_new_unsized_array(pool, item->type, size)
                                     : essl_type_new_array(pool, item->type, 0);
        if (node->type == nullptr)
            node = nullptr;
        break;
    }
    }
    if (node == nullptr) {
        essl_pfail_memory(e);
        return nullptr;
    }
    // The result needs no check, because the stack was tested for count plus the extra node at the
    // top and nothing but the size has been removed since.
    essl_ptake(stack, count + first, node->children);
    return node;
}

essl_node *essl_pbuild_item(essl_pexpression *e, const essl_expression_item *item, cmpbep_ptr_array *stack)
{
    essl_parser *parser = e->parser;
    cmpbep_pool *pool = parser->tree_pool;
    if (item->kind == essl_pkind_variable) {
        essl_symbol *symbol = item->symbol;
        if (symbol->category != ESSL_SYMBOL_VARIABLE) {
            const char *name = essl_parser_name(parser, symbol->name, symbol->name_length);
            if (name == nullptr)
                return nullptr;
            // The message does not end the build: a reference to the symbol is made all the same,
            // and the following items are still checked. The caller then gets a node although an
            // error was logged.
            essl_preport(e, ESSL_ERROR_CODE_L0001, "Symbol '%s' can't be referenced as a variable\n", name);
        }
        symbol->used = 1;
        return essl_node_new_variable_ref(pool, symbol);
    }
    if (item->kind == essl_pkind_literal) {
        // Each use gets its own copy, so the position written to it afterwards does not end up in
        // the shared constant.
        if (item->node != nullptr)
            return essl_node_clone(pool, item->node);
        essl_node *node = essl_node_new_constant(pool, 1);
        if (node != nullptr) {
            node->datum.constant.values[0] = item->value;
            node->type = item->type;
        }
        return node;
    }
    // These kinds take a variable number of nodes and are built separately. A subscript is
    // excluded because it has two operands like a binary operator.
    if (item->kind >= ESSL_ENTRY_CALL && item->kind != ESSL_ENTRY_SUBSCRIPT)
        return essl_pbuild_call(e, item, stack);
    // Three is enough: the items that get here are subscripts with two operands and operators with
    // one to three.
    essl_node *operands[3] = {};
    if (!essl_ptake(stack, static_cast<uint32_t>(item->operand_count), operands))
        return essl_pmissing_operand(e), nullptr;
    const int32_t value = essl_parser_properties(parser, item->code)->value;
    if (item->kind == ESSL_ENTRY_SUBSCRIPT)
        return essl_node_new_binary(pool, ESSL_OP_INDEX, operands[0], operands[1]);
    if (item->operand_count == 3)
        return essl_node_new_conditional(pool, ESSL_OP_CONDITIONAL, operands[0], operands[1], operands[2]);
    if (item->operand_count == 1) {
        essl_node *node = essl_node_new_unary(pool, essl_punary_operator(item, value), operands[0]);
        if (node != nullptr && item->code == ESSL_TOKEN_DOT)
            node->datum.field_name = cmpbep_string{item->field, item->field_length};
        return node;
    }
    // Simple and compound assignments share this precedence, and the table value tells them apart.
    if (item->kind == ESSL_PREC_ASSIGN)
        return essl_node_new_assign(pool, operands[0], static_cast<uint32_t>(value), operands[1]);
    return essl_node_new_binary(pool, essl_pbinary_operator(item, value), operands[0], operands[1]);
}

// The build pass.
essl_node *essl_pbuild(essl_pexpression *e)
{
    essl_parser *parser = e->parser;
    // The stack's array comes from the temporary pool, but the nodes it points to come from the
    // tree pool, so they outlast this parse.
    cmpbep_ptr_array stack;
    if (!cmpbep_ptr_array_init(&stack, e->pool, 16))
        return essl_pfail_memory(e), nullptr;
    for (const essl_expression_item *item = parser->output_first; item != nullptr; item = item->next) {
        if (item->kind == essl_pkind_misplaced)
            return essl_preport(e, ESSL_ERROR_CODE_L0001, "Expected literal or '(', got '%s'\n",
                                essl_token_kind_name(item->code)),
                   nullptr;
        // A NULL node can mean a reported error or a failed allocation. If the count has not
        // changed, nothing was reported, so it is treated as running out of memory.
        const uint32_t errors = _essl_error_get_error_count(parser->log);
        essl_node *node = essl_pbuild_item(e, item, &stack);
        if (node == nullptr) {
            if (_essl_error_get_error_count(parser->log) == errors)
                essl_pfail_memory(e);
            return nullptr;
        }
        // Written here for all nodes alike, which also gives a cloned constant the place where it
        // is used.
        node->source_offset = item->position[0];
        node->location_a = item->position[1];
        node->location_b = item->position[2];
        node->location_valid = 1;
        if (!cmpbep_ptr_array_push(&stack, node))
            return essl_pfail_memory(e), nullptr;
    }
    if (stack.count == 1)
        return static_cast<essl_node *>(stack.items[0]);
    // Operands with no operator between them, as in "a b", leave more than one node. An empty
    // expression leaves none, and the message below then names the token found instead.
    if (stack.count > 1)
        return essl_preport(e, ESSL_ERROR_CODE_L0001, "%s", "Expected token ';' \n"), nullptr;
    return essl_preport(e, ESSL_ERROR_CODE_L0001, "Expected literal or '(', got '%s'\n",
                        essl_token_kind_name(essl_parser_peek(parser, nullptr))),
           nullptr;
}

} // namespace

// Parses one expression and returns its tree, or NULL after a message. The terminator is left
// unread on success. Operators, items and selections live in a pool of their own, which is freed
// in one go at the end.
essl_node *essl_parse_expression(essl_parser *parser, uint32_t context, uint32_t terminator)
{
    cmpbep_pool pool;
    if (!cmpbep_pool_init(&pool, 4096, cmpbep_pool_get_allocator(parser->symbol_pool))) {
        essl_parser_out_of_memory(parser);
        return nullptr;
    }
    // Nested expressions (array sizes in constructors) keep the outer lists.
    essl_expression_operator *const saved_operators = parser->operators;
    essl_expression_item *const saved_first = parser->output_first;
    essl_expression_item *const saved_last = parser->output_last;
    essl_expression_selection *const saved_selections = parser->selections;
    // The lists must start out empty: the first pass pops until it reaches NULL, and with the
    // outer entries still in place it would emit them into this expression.
    parser->operators = nullptr;
    parser->output_first = parser->output_last = nullptr;
    parser->selections = nullptr;
    essl_pexpression e{parser, &pool, context, terminator, 0, 0, ESSL_TOKEN_UNKNOWN};
    essl_node *node = essl_pto_postfix(&e) ? essl_pbuild(&e) : nullptr;
    // Reached on success and failure alike. The lists have to be put back before the pool goes, or
    // the parser would be left pointing into freed memory.
    parser->operators = saved_operators;
    parser->output_first = saved_first;
    parser->output_last = saved_last;
    parser->selections = saved_selections;
    cmpbep_pool_destroy(&pool);
    return node;
}
