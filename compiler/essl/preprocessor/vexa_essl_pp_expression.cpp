/*
 * Evaluates the integer expressions of preprocessor directives. essl_pp_eval_expression has
 * essl_pp_collect_expression gather the tokens of the line, with macros expanded and defined
 * answered, then turns them into postfix form with an operator stack and runs that form into
 * pp->results. A return of 0 is a failure that ends the evaluation, while a bad expression returns
 * 1 with *ok cleared. After a return of 1 the token that ends the line is still pending. The
 * result array comes from pp->work_pool and lives as long as that pool.
 */
#include <string.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/preprocessor/vexa_essl_literal.h"
#include "compiler/essl/preprocessor/vexa_essl_preprocessorp.h"

namespace {

#define ESSL_PAND_AND 37u
#define ESSL_POR_OR 38u

// Two-operand precedence of a token kind; -1 for none.
int essl_pbinary_precedence(uint32_t kind)
{
    // A higher number binds tighter: in 1 + 2 * 3 the * (9) stays above the + (8) on the stack, so
    // the postfix form is 1 2 3 * +. All levels share one scale with the parenthesis marker and
    // the one-operand level below, because essl_pflush compares them directly.
    switch (kind) {
    case 21u: // *
    case 22u: // /
    case 42u: // %
        return 9;
    case ESSL_TOKEN_PLUS:
    case ESSL_TOKEN_MINUS:
        return 8;
    case 47u: // >>
    case 48u: // <<
        return 7;
    case 24u: // <
    case 25u: // >
    case 31u: // <=
    case 32u: // >=
        return 6;
    case 33u: // ==
    case 34u: // !=
        return 5;
    case 44u: // &
        return 4;
    case 41u: // ^
        return 3;
    case 43u: // |
        return 2;
    case ESSL_PAND_AND:
        return 1;
    case ESSL_POR_OR:
        return 0;
    default:
        return -1;
    }
}

// Tells only that the kind may take one operand. Plus and minus also have a two-operand
// precedence, and essl_token_is_unary_context settles which use is meant.
bool essl_pis_unary(uint32_t kind)
{
    return kind == ESSL_TOKEN_NOT || kind == ESSL_TOKEN_MINUS || kind == ESSL_TOKEN_PLUS || kind == ESSL_TOKEN_TILDE;
}

bool essl_pis_literal(uint32_t kind)
{
    return kind == ESSL_TOKEN_INT_LITERAL || kind == ESSL_TOKEN_UINT_LITERAL;
}

// Above the highest two-operand level, so a sign is applied first: in -2 * 3 the * moves the minus
// out before it is stacked itself.
#define ESSL_PUNARY_PRECEDENCE 10
// Below every operator and different from the -1 of values, so a '(' is recognised by its
// precedence alone.
#define ESSL_PPAREN_PRECEDENCE (-3)

// An operator on the stack, or one entry of the postfix form.
struct essl_pentry {
    // For a value this is its literal kind or ESSL_TOKEN_UNDEF_CONST, for an operator the token
    // kind.
    uint32_t kind;
    int32_t precedence;
    int32_t value;
    uint8_t is_value;
    // Tells -x from a - b during evaluation, where both entries carry the same kind.
    uint8_t unary;
};

// Working state of the conversion. The pushes check no bounds: each array has one entry per
// collected token, and a token adds at most one entry, which moves at most once from the stack to
// the postfix form.
struct essl_pconversion {
    essl_pentry *stack;
    int32_t stacked;
    essl_pentry *postfix;
    int32_t count;
};

// Moves stacked operators of at least the precedence; false when a '('
// stood among them and everything was to go.
bool essl_pflush(essl_pconversion *c, int32_t precedence, bool all)
{
    // Operators of equal precedence go too, which makes them group from the left: in 8 - 3 - 2 the
    // second minus moves the first one out, giving 8 3 - 2 - and so 3. Without all, a '(' merely
    // stops the loop and the answer is still true.
    while (c->stacked > 0) {
        const essl_pentry &top = c->stack[c->stacked - 1];
        if (top.precedence == ESSL_PPAREN_PRECEDENCE) {
            if (all)
                return false;
            break;
        }
        if (!all && top.precedence < precedence)
            break;
        c->postfix[c->count++] = top;
        c->stacked--;
    }
    return true;
}

// Keeps the low 32 bits by way of unsigned types, so 2147483647 + 1 becomes -2147483648 instead of
// overflowing.
int32_t essl_pwrap(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

bool essl_puses_undefined(const essl_pp_value &v)
{
    return v.kind == ESSL_TOKEN_UNDEF_CONST;
}

// The result takes the kind of the left operand. It is valid only when both operands are valid and
// defined, except where && or || is decided by its left side.
essl_pp_value essl_pbinary(essl_preprocessor *pp, uint32_t op, const essl_pp_value &l, const essl_pp_value &r)
{
    const bool valid = l.valid && r.valid && !essl_puses_undefined(l) && !essl_puses_undefined(r);
    // The 64-bit copies hold any sum, difference or product of two 32-bit values, so the result
    // needs cutting down only once, in essl_pwrap.
    const int64_t a = l.value;
    const int64_t b = r.value;
    const uint32_t ua = static_cast<uint32_t>(l.value);
    // Just the low five bits count, so a shift by 33 moves by 1 and the C++ shift stays inside its
    // defined range.
    const uint32_t count = static_cast<uint32_t>(r.value) & 31u;
    essl_pp_value out{l.kind, 0, static_cast<uint8_t>(valid)};
    switch (op) {
    case ESSL_PAND_AND:
        // The right side of a short cut is never evaluated, so whatever made
        // it unusable does not count; the left side still does.
        if (essl_pis_literal(l.kind) && a == 0)
            return essl_pp_value{l.kind, 0, l.valid};
        out.value = a != 0 && b != 0;
        return out;
    case ESSL_POR_OR:
        // With FOO undefined, 1 || FOO is a valid 1, while 0 || FOO falls through and comes out
        // invalid.
        if (essl_pis_literal(l.kind) && a != 0)
            return essl_pp_value{l.kind, 1, l.valid};
        out.value = a != 0 || b != 0;
        return out;
    case ESSL_TOKEN_PLUS:
        out.value = essl_pwrap(a + b);
        return out;
    case ESSL_TOKEN_MINUS:
        out.value = essl_pwrap(a - b);
        return out;
    case 21u:
        out.value = essl_pwrap(a * b);
        return out;
    case 22u:
    case 42u:
        // Nothing is reported here. The cleared mark travels up to the caller's *ok unless a short
        // cut drops it, as in 0 && 1 / 0.
        if (b == 0) {
            out.valid = 0;
            return out;
        }
        // In 64 bits the most negative value divided by -1 cannot trap; it
        // wraps back to itself.
        out.value = essl_pwrap(op == 22u ? a / b : a % b);
        return out;
    case 24u:
        out.value = a < b;
        return out;
    case 25u:
        out.value = a > b;
        return out;
    case 31u:
        out.value = a <= b;
        return out;
    case 32u:
        out.value = a >= b;
        return out;
    case 33u:
        out.value = a == b;
        return out;
    case 34u:
        out.value = a != b;
        return out;
    case 44u:
        out.value = essl_pwrap(a & b);
        return out;
    case 41u:
        out.value = essl_pwrap(a ^ b);
        return out;
    case 43u:
        out.value = essl_pwrap(a | b);
        return out;
    default:
        break;
    }
    // The shifts.
    if (l.kind != ESSL_TOKEN_UINT_LITERAL && b < 0)
        _essl_error_report_warning(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp),
                                   "Right operand of shift has negative value\n");
    // The left shift works on the unsigned copy so that bits may move into the sign bit. To the
    // right, the kind of the left operand decides between an unsigned and a signed shift.
    if (op == 48u)
        out.value = static_cast<int32_t>(ua << count);
    else if (l.kind == ESSL_TOKEN_UINT_LITERAL)
        out.value = static_cast<int32_t>(ua >> count);
    else
        out.value = l.value >> count;
    return out;
}

// Plus leaves the value as it is. Negation goes through unsigned arithmetic because the most
// negative value has no positive counterpart; it comes back as itself.
essl_pp_value essl_punary(uint32_t op, const essl_pp_value &v)
{
    essl_pp_value out{v.kind, v.value, static_cast<uint8_t>(v.valid && !essl_puses_undefined(v))};
    if (op == ESSL_TOKEN_NOT)
        out.value = v.value == 0;
    else if (op == ESSL_TOKEN_MINUS)
        out.value = static_cast<int32_t>(0u - static_cast<uint32_t>(v.value));
    else if (op == ESSL_TOKEN_TILDE)
        out.value = ~v.value;
    return out;
}

// Evaluates the postfix form into the result list; false when an operator
// lacked operands.
bool essl_pevaluate(essl_preprocessor *pp, const essl_pentry *postfix, int32_t count, essl_pp_value *values)
{
    // values serves as the operand stack, with the right operand on top. For 8 3 - 2 - it holds 8
    // 3, then 5, then 5 2, then 3. Whatever remains at the end is the result list, so two literals
    // without an operator give two results.
    int32_t depth = 0;
    for (int32_t i = 0; i < count; i++) {
        const essl_pentry &e = postfix[i];
        if (e.is_value) {
            values[depth++] = essl_pp_value{e.kind, e.value, 1};
            continue;
        }
        if (depth < (e.unary ? 1 : 2))
            return false;
        if (e.unary)
            values[depth - 1] = essl_punary(e.kind, values[depth - 1]);
        else {
            values[depth - 2] = essl_pbinary(pp, e.kind, values[depth - 2], values[depth - 1]);
            depth--;
        }
    }
    pp->results = values;
    pp->result_count = depth;
    return true;
}

// Drops the results along with the mark, so that a caller cannot pick up values of a failed
// evaluation.
void essl_pinvalid(essl_preprocessor *pp, uint8_t *ok)
{
    *ok = 0;
    pp->results = nullptr;
    pp->result_count = 0;
}

} // namespace

// Reads its operand with essl_pp_next_token, which expands nothing, so the name itself is looked
// up and not its replacement. Takes both defined X and defined ( X ). On a syntax error the rest
// of the line has been skipped before 0 is returned. A null result means that only the syntax is
// checked.
int essl_pp_defined_operator(essl_preprocessor *preprocessor, essl_pp_token *result)
{
    essl_preprocessor *pp = preprocessor;
    essl_pp_token name = essl_pp_next_token(pp);
    const bool parenthesised = name.kind == ESSL_TOKEN_LEFT_PAREN;
    if (parenthesised)
        name = essl_pp_next_token(pp);
    if (!essl_ppp_is_word(name.kind)) {
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp),
                           "Identifier required after 'defined' operator\n");
        essl_ppp_skip_line(pp, name.kind);
        return 0;
    }
    if (parenthesised) {
        const essl_pp_token close = essl_pp_next_token(pp);
        if (close.kind != ESSL_TOKEN_RIGHT_PAREN) {
            _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "Illegal use of 'defined' operator\n");
            essl_ppp_skip_line(pp, close.kind);
            return 0;
        }
    }
    const bool defined = cmpbep_dict_contains(&pp->macros, name.text, name.length) != 0;
    if (result != nullptr)
        *result = essl_pp_token{ESSL_TOKEN_INT_LITERAL, defined ? "1" : "0", 1, nullptr, 0};
    return 1;
}

// Gathers tokens until the end of the line, which it leaves pending. Only mode 1 answers defined,
// turns true and false into 1 and 0 and acts on unknown names. *ok is written just for an unknown
// name, so the caller has to set it beforehand.
int essl_pp_collect_expression(essl_preprocessor *preprocessor, int mode, essl_pp_token_list *tokens, uint8_t *ok)
{
    essl_preprocessor *pp = preprocessor;
    bool after_logic = false;
    for (;;) {
        essl_pp_token_node *node = essl_ppp_peek(pp, false);
        if (node == nullptr)
            return 0;
        const essl_pp_token token = node->token;
        if (essl_ppp_ends_line(token.kind))
            return 1;
        if (token.kind == ESSL_TOKEN_UNKNOWN)
            return 0;
        essl_ppp_pop(pp);
        if (!essl_ppp_is_word(token.kind)) {
            // From here to the end of the line an unknown name becomes ESSL_TOKEN_UNDEF_CONST
            // instead of an error, since a short cut may skip it: 1 || FOO is accepted, FOO || 1
            // is reported.
            if (token.kind == ESSL_PAND_AND || token.kind == ESSL_POR_OR)
                after_logic = true;
            if (!essl_ppp_append(pp, tokens, token))
                return 0;
            continue;
        }
        // Handled before the macro lookup, so the operand is consumed here and never replaced.
        if (mode == 1 && essl_ppp_text_is(token, "defined")) {
            essl_pp_token value{};
            if (!essl_pp_defined_operator(pp, &value) || !essl_ppp_append(pp, tokens, value))
                return 0;
            continue;
        }
        const essl_pp_macro *macro = essl_ppp_macro_of(pp, token);
        if (macro != nullptr && macro->parameters != nullptr) {
            // A macro with parameters is invoked only when '(' follows; otherwise its name counts
            // as a plain word.
            essl_pp_token_node *next = essl_ppp_peek(pp, false);
            if (next == nullptr)
                return 0;
            if (next->token.kind != ESSL_TOKEN_LEFT_PAREN)
                macro = nullptr;
        }
        if (macro != nullptr) {
            essl_pp_token_list expansion{nullptr, nullptr};
            if (!essl_pp_expand_macro_in_expression(pp, macro, &token, &expansion))
                return 0;
            // This loop reads the expansion again, so macros inside it are expanded in turn. The
            // hide sets on its tokens keep a macro from expanding itself without end.
            essl_ppp_put_in_front(pp, &expansion);
            continue;
        }
        essl_pp_token value = token;
        if (mode == 1) {
            if (essl_ppp_text_is(token, "true") || essl_ppp_text_is(token, "false"))
                value = essl_pp_token{ESSL_TOKEN_INT_LITERAL, token.text[0] == 't' ? "1" : "0", 1, nullptr, 0};
            else if (after_logic)
                value.kind = ESSL_TOKEN_UNDEF_CONST;
            else {
                const uint32_t code = pp->extensions->version > 1 ? ESSL_PP_CODE_P0008 : ESSL_PP_CODE_P0001;
                _essl_error_report(pp->log, code, essl_ppp_at(pp),
                                   "Error parsing constant expression, unknown identifier '%.*s'\n",
                                   static_cast<int>(token.length), token.text);
                // Skipping consumes the line end, so a new one is pushed for the caller, which
                // expects to find it pending.
                essl_ppp_skip_line(pp, ESSL_TOKEN_UNKNOWN);
                *ok = 0;
                return essl_ppp_push_line_end(pp);
            }
        }
        if (!essl_ppp_append(pp, tokens, value))
            return 0;
    }
}

// *ok ends up 0 for an empty expression, a syntax error or any result that is invalid or
// undefined, and the return value stays 1 in these cases.
int essl_pp_eval_expression(essl_preprocessor *preprocessor, int mode, uint8_t *ok)
{
    essl_preprocessor *pp = preprocessor;
    *ok = 1;
    pp->results = nullptr;
    pp->result_count = 0;
    essl_pp_token_list tokens{nullptr, nullptr};
    if (!essl_pp_collect_expression(pp, mode, &tokens, ok)) {
        essl_ppp_release_list(pp, &tokens);
        return 0;
    }
    int32_t count = 0;
    for (const essl_pp_token_node *n = tokens.head; n != nullptr; n = n->next)
        count++;
    if (!*ok || count == 0) {
        essl_ppp_release_list(pp, &tokens);
        essl_pinvalid(pp, ok);
        return 1;
    }
    // One entry per token is enough for all three arrays, since no token produces more than one
    // operator or value.
    const size_t size = static_cast<size_t>(count);
    auto *stack = static_cast<essl_pentry *>(cmpbep_pool_alloc(pp->work_pool, sizeof(essl_pentry) * size));
    auto *postfix = static_cast<essl_pentry *>(cmpbep_pool_alloc(pp->work_pool, sizeof(essl_pentry) * size));
    auto *values = static_cast<essl_pp_value *>(cmpbep_pool_alloc(pp->work_pool, sizeof(essl_pp_value) * size));
    if (stack == nullptr || postfix == nullptr || values == nullptr) {
        essl_ppp_release_list(pp, &tokens);
        _essl_error_set_out_of_memory(pp->log);
        return 0;
    }
    essl_pconversion c{stack, 0, postfix, 0};
    bool valid = true;
    // Kind of the token before the current one, which decides whether a plus or minus takes one
    // operand or two. ESSL_TOKEN_UNKNOWN marks the start of the expression.
    uint32_t previous = ESSL_TOKEN_UNKNOWN;
    for (const essl_pp_token_node *n = tokens.head; n != nullptr && valid; n = n->next) {
        const essl_pp_token &t = n->token;
        const uint32_t kind = t.kind;
        // A literal right after another closes the expression before it, so the stacked operators
        // go out first: 1 + 2 3 becomes 1 2 + 3 and yields 3 and 3. A '(' still open at that point
        // is an error.
        if (essl_pis_literal(kind) || kind == ESSL_TOKEN_UNDEF_CONST) {
            // Two literals side by side are two values (#line takes two).
            if (essl_pis_literal(previous) && !essl_pflush(&c, 0, true)) {
                _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp),
                                   "No matching right parenthesis found\n");
                valid = false;
                break;
            }
            uint32_t value = 0;
            if (kind != ESSL_TOKEN_UNDEF_CONST &&
                !essl_parse_integer_literal(pp->work_pool, pp->log, ESSL_PP_CODE_P0001, pp->extensions->version,
                                            essl_ppp_at(pp), t.text, t.length, &value)) {
                // Running out of memory ends the evaluation with 0, while any other bad literal
                // just makes the expression invalid.
                if (pp->log->out_of_memory) {
                    essl_ppp_release_list(pp, &tokens);
                    return 0;
                }
                valid = false;
                break;
            }
            c.postfix[c.count++] = essl_pentry{kind, -1, static_cast<int32_t>(value), 1, 0};
        } else if (kind == ESSL_TOKEN_LEFT_PAREN)
            c.stack[c.stacked++] = essl_pentry{kind, ESSL_PPAREN_PRECEDENCE, 0, 0, 0};
        else if (kind == ESSL_TOKEN_RIGHT_PAREN) {
            // All operators above the matching '(' belong inside the parentheses and go out now.
            // The '(' itself is dropped and never reaches the postfix form.
            essl_pflush(&c, 0, false);
            while (c.stacked > 0 && c.stack[c.stacked - 1].precedence != ESSL_PPAREN_PRECEDENCE)
                c.postfix[c.count++] = c.stack[--c.stacked];
            if (c.stacked == 0) {
                _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp),
                                   "No matching left parenthesis found\n");
                valid = false;
                break;
            }
            c.stacked--;
        } else if (essl_pis_unary(kind) && essl_token_is_unary_context(kind, previous))
            c.stack[c.stacked++] = essl_pentry{kind, ESSL_PUNARY_PRECEDENCE, 0, 0, 1};
        else if (essl_pbinary_precedence(kind) >= 0) {
            const int32_t precedence = essl_pbinary_precedence(kind);
            // Operators of the same or a higher level are complete and must leave before this one
            // is stacked. One-operand operators skip this step because their operand is still to
            // come.
            essl_pflush(&c, precedence, false);
            c.stack[c.stacked++] = essl_pentry{kind, precedence, 0, 0, 0};
        } else
            valid = false;
        previous = kind;
    }
    essl_ppp_release_list(pp, &tokens);
    if (valid && !essl_pflush(&c, 0, true)) {
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "No matching right parenthesis found\n");
        valid = false;
    }
    if (!valid || !essl_pevaluate(pp, c.postfix, c.count, values)) {
        essl_pinvalid(pp, ok);
        return 1;
    }
    // An undefined name that no operator used still has valid set, so its kind is tested as well.
    for (int32_t i = 0; i < pp->result_count; i++)
        if (!pp->results[i].valid || pp->results[i].kind == ESSL_TOKEN_UNDEF_CONST)
            *ok = 0;
    // Reached by (), whose tokens leave nothing in the postfix form.
    if (pp->result_count == 0)
        *ok = 0;
    return 1;
}
