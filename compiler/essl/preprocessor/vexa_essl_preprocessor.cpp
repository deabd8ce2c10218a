/*
 * Turns the scanner's tokens into the list of output tokens, obeying directives and expanding
 * macros on the way. essl_pp_init must come first: it runs the prelude and enters the predefined
 * macros. essl_pp_run then settles the version and calls essl_pp_get_token until the end of the
 * file, emitting each token. Tokens read ahead or made by an expansion wait in pp->pending and are
 * taken before the scanner is asked for more, which is how expansions get scanned again. Nodes,
 * macros and hide sets come from pp->work_pool, while the output tokens go into pp->pool.
 */
#include <stdio.h>
#include <string.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/preprocessor/vexa_essl_preprocessorp.h"

namespace {

const char essl_pdummy[] = "<dummy>";

struct essl_ppredefined {
    const char *name;
    uint32_t kind;
};

// In the order they are entered.
const essl_ppredefined essl_ppredefined_macros[] = {
    {"__LINE__", ESSL_PP_MACRO_LINE},
    {"__FILE__", ESSL_PP_MACRO_FILE},
    {"__VERSION__", ESSL_PP_MACRO_VERSION},
    {"GL_ES", ESSL_PP_MACRO_GL_ES},
    {"__QOR_VEXA__", ESSL_PP_MACRO_QOR_VEXA},
    {"__QOR_VEXA_HW_REV_MAJOR__", ESSL_PP_MACRO_HW_REV_MAJOR},
    {"__QOR_VEXA_HW_REV_MINOR__", ESSL_PP_MACRO_HW_REV_MINOR},
    {"GL_FRAGMENT_PRECISION_HIGH", ESSL_PP_MACRO_PRECISION_HIGH},
};

// ESSL_TOKEN_UNKNOWN is the mark for an empty lookahead; the readers test the kind and ignore the
// text.
void essl_pclear_lookahead(essl_preprocessor *pp)
{
    pp->lookahead = essl_pp_token{ESSL_TOKEN_UNKNOWN, essl_pdummy, 7, nullptr, 0};
}

// A token from the source starts with an empty hide set. The offset is taken after scanning, so it
// lies at the end of the token.
essl_pp_token essl_pscan(essl_preprocessor *pp)
{
    essl_token_text text{"", 0};
    const uint32_t kind = essl_scanner_next_token(pp->scanner, &text);
    return essl_pp_token{kind, text.text, text.length, nullptr, essl_scanner_offset(pp->scanner)};
}

// Takes a node from the free list before asking the pool, so released nodes are used again. Null
// means that out of memory has already been recorded.
essl_pp_token_node *essl_pnode(essl_preprocessor *pp, const essl_pp_token &token)
{
    essl_pp_token_node *node = pp->free_nodes;
    if (node != nullptr)
        pp->free_nodes = node->next;
    else {
        node = static_cast<essl_pp_token_node *>(cmpbep_pool_alloc(pp->work_pool, sizeof(essl_pp_token_node)));
        if (node == nullptr) {
            _essl_error_set_out_of_memory(pp->log);
            return nullptr;
        }
    }
    node->next = nullptr;
    node->token = token;
    return node;
}

// Overwrites next, so whoever walks a list must read the following node first. The token has to be
// copied out beforehand too, since the node may be handed out again at once.
void essl_prelease(essl_preprocessor *pp, essl_pp_token_node *node)
{
    node->next = pp->free_nodes;
    pp->free_nodes = node;
}

// Cuts the node's own next link, so it must already be detached from the list it came from.
void essl_plink(essl_pp_token_list *list, essl_pp_token_node *node)
{
    node->next = nullptr;
    if (list->tail != nullptr)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
}

// Puts the name in front of an existing set and shares the rest of it. Sets are therefore never
// changed once built, and the name is kept by address, not copied.
const essl_pp_hide_set *essl_phide_add(essl_preprocessor *pp, const essl_pp_hide_set *set, const char *name,
                                       int32_t length)
{
    auto *added = static_cast<essl_pp_hide_set *>(cmpbep_pool_alloc(pp->work_pool, sizeof(essl_pp_hide_set)));
    if (added == nullptr) {
        _essl_error_set_out_of_memory(pp->log);
        return nullptr;
    }
    *added = essl_pp_hide_set{set, name, length};
    return added;
}

// The union of a substitution's set with an argument token's own; the last
// union is kept since neighbouring tokens mostly share their set.
struct essl_punion_cache {
    // Set that every token of the replacement receives; it stays fixed during one substitution.
    const essl_pp_hide_set *base;
    // Argument set of the last union, compared by address and not by content.
    const essl_pp_hide_set *from;
    const essl_pp_hide_set *result;
};

bool essl_phide_union(essl_preprocessor *pp, essl_punion_cache *cache, const essl_pp_hide_set *other,
                      const essl_pp_hide_set **result)
{
    // An empty set or the base itself adds nothing, so no memory is used.
    if (other == nullptr || other == cache->base) {
        *result = cache->base;
        return true;
    }
    if (other == cache->from) {
        *result = cache->result;
        return true;
    }
    // Only names the base lacks are added: base {F} with other {G, F} gives {G, F}.
    const essl_pp_hide_set *set = cache->base;
    for (const essl_pp_hide_set *name = other; name != nullptr; name = name->rest) {
        if (essl_pp_hide_set_contains(cache->base, name->name, name->length))
            continue;
        set = essl_phide_add(pp, set, name->name, name->length);
        if (set == nullptr)
            return false;
    }
    *cache = essl_punion_cache{cache->base, other, set};
    *result = set;
    return true;
}

// Every token a macro expansion makes counts against the limit.
bool essl_pcount_expanded(essl_preprocessor *pp)
{
    // Passing the limit is recorded as out of memory, so callers treat it like a failed
    // allocation. This bounds macros that multiply, where each level doubles the tokens of the one
    // before.
    if (++pp->expanded_tokens <= pp->expansion_limit)
        return true;
    _essl_error_set_out_of_memory(pp->log);
    return false;
}

bool essl_pexpand_predefined(essl_preprocessor *pp, const essl_pp_macro *macro, const essl_pp_token *invocation,
                             essl_pp_token_list *list)
{
    // Without a target or options the id is 0, and both revision macros then expand to 0.
    const uint32_t gpu_id = pp->extensions->target != nullptr && pp->extensions->target->options != nullptr
                                ? pp->extensions->target->options->gpu.gpu_id
                                : 0;
    int32_t string_number = 0;
    int32_t line = 0;
    int32_t value = 1;
    switch (macro->kind) {
    case ESSL_PP_MACRO_LINE:
    case ESSL_PP_MACRO_FILE:
        // Looks up the position of the invocation's offset, which is why copied replacement tokens
        // must carry a meaningful offset.
        _essl_error_get_position(pp->log, static_cast<uint32_t>(invocation->offset), &string_number, &line);
        value = macro->kind == ESSL_PP_MACRO_LINE ? line : string_number;
        break;
    case ESSL_PP_MACRO_QOR_VEXA:
        value = 2;
        break;
    case ESSL_PP_MACRO_HW_REV_MAJOR:
        // The upper 16 bits are the major revision and the lower 16 the minor: an id of 0x00070001
        // gives 7 and 1.
        value = static_cast<int32_t>(gpu_id >> 16);
        break;
    case ESSL_PP_MACRO_HW_REV_MINOR:
        value = static_cast<int32_t>(gpu_id & 0xFFFFu);
        break;
    case ESSL_PP_MACRO_VERSION: {
        // Before any version is known the value is that of ESSL 1.00.
        const uint32_t version = pp->extensions->version != 0 ? pp->extensions->version : ESSL_VERSION_100;
        const cmpbep_string name = essl_version_name_counted(version);
        return essl_pcount_expanded(pp) &&
               essl_ppp_append(pp, list, essl_pp_token{ESSL_TOKEN_INT_LITERAL, name.ptr, name.len, nullptr, 0});
    }
    default:
        break;
    }
    // The remaining kinds keep the initial value of 1. A null text means that copying the digits
    // failed, with the error already recorded.
    const essl_pp_token token = essl_ppp_number_token(pp, value);
    return token.text != nullptr && essl_pcount_expanded(pp) && essl_ppp_append(pp, list, token);
}

// *index is the position in the parameter list and also selects the argument. An entry of kind
// ESSL_TOKEN_UNKNOWN matches no name; it marks a list that takes no argument.
const essl_pp_list_token *essl_pparameter(const essl_pp_macro *macro, const essl_pp_token &token, int32_t *index)
{
    int32_t at = 0;
    for (const essl_pp_list_token *p = macro->parameters; p != nullptr; p = p->next, at++)
        if (p->kind != ESSL_TOKEN_UNKNOWN && cmpbep_string_equal(p->text, p->length, token.text, token.length)) {
            *index = at;
            return p;
        }
    return nullptr;
}

// Reports, drops the rest of the line including all pending tokens, and returns false so that
// callers can pass the result straight on.
bool essl_pfail_invocation(essl_preprocessor *pp, uint32_t last_kind, const char *message)
{
    _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "%s", message);
    essl_ppp_skip_line(pp, last_kind);
    return false;
}

// Macros in an argument are expanded before substitution, with the
// argument's tokens and an end marker standing in for the pending list.
bool essl_ppre_expand(essl_preprocessor *pp, essl_pp_token_list *raw, essl_pp_token_list *expanded, int expression_mode)
{
    // Arguments containing invocations lead back here through essl_pp_expand_macro, so the limit
    // bounds the depth of the C++ call stack.
    if (pp->nesting >= ESSL_PP_NESTING_LIMIT) {
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "Macro invocations nested too deeply\n");
        return false;
    }
    // An invocation left open inside the argument runs into this marker and fails there, instead
    // of taking tokens that follow the outer invocation.
    essl_pp_token_node *marker = essl_pnode(pp, essl_pp_token{ESSL_TOKEN_END_OF_FILE, "", 0, nullptr, 0});
    if (marker == nullptr)
        return false;
    essl_pp_token_node *saved = pp->pending;
    essl_plink(raw, marker);
    // The nodes now belong to the pending list. raw is emptied below so that the caller's release
    // does not free them a second time.
    pp->pending = raw->head;
    *raw = essl_pp_token_list{nullptr, nullptr};
    pp->nesting++;
    bool ok = true;
    for (;;) {
        essl_pp_token_node *node = pp->pending;
        if (node == nullptr)
            break;
        pp->pending = node->next;
        if (node == marker) {
            essl_prelease(pp, node);
            break;
        }
        // A name at the end of the argument sees the marker and not '(', so it stays a plain name.
        // It can still be invoked later, when the substituted text is scanned again and a '('
        // follows it.
        const essl_pp_macro *macro = essl_ppp_macro_of(pp, node->token);
        if (macro != nullptr && macro->parameters != nullptr &&
            (pp->pending == nullptr || pp->pending->token.kind != ESSL_TOKEN_LEFT_PAREN))
            macro = nullptr;
        if (macro == nullptr) {
            essl_plink(expanded, node);
            continue;
        }
        essl_pp_token_list list{nullptr, nullptr};
        // Copied because releasing the node allows the expansion to reuse it.
        const essl_pp_token invocation = node->token;
        essl_prelease(pp, node);
        if (!essl_pp_expand_macro(pp, macro, &invocation, &list, expression_mode)) {
            ok = false;
            break;
        }
        essl_ppp_put_in_front(pp, &list);
    }
    pp->nesting--;
    if (!ok) {
        // After a failure, what is left of the argument and its marker must go before the saved
        // list returns, or those tokens would be lost to the free list.
        essl_ppp_clear_pending(pp);
        essl_ppp_release_list(pp, expanded);
    }
    pp->pending = saved;
    return ok;
}

// One argument up to its ',' or ')' at depth 0, which stays pending.
bool essl_pcollect_argument(essl_preprocessor *pp, essl_pp_token_list *raw, int expression_mode)
{
    // Commas inside nested parentheses belong to the argument: F((a, b), c) has the arguments (a,
    // b) and c.
    int32_t depth = 0;
    for (;;) {
        essl_pp_token_node *node = essl_ppp_peek(pp, false);
        if (node == nullptr)
            return false;
        const essl_pp_token token = node->token;
        if (token.kind == ESSL_TOKEN_END_OF_FILE || token.kind == ESSL_TOKEN_UNKNOWN) {
            _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp),
                               "Unexpected token '%.*s' at the end of file found\n", static_cast<int>(token.length),
                               token.text);
            return false;
        }
        // An expression ends with its line, so an argument list cannot continue on the next one.
        // Elsewhere newlines are dropped further down.
        if (token.kind == ESSL_TOKEN_NEWLINE && expression_mode)
            return essl_pfail_invocation(pp, ESSL_TOKEN_NEWLINE, "Unterminated argument list\n");
        if (depth == 0 && (token.kind == ESSL_TOKEN_COMMA || token.kind == ESSL_TOKEN_RIGHT_PAREN))
            return true;
        pp->pending = node->next;
        if (token.kind == ESSL_TOKEN_NEWLINE) {
            essl_prelease(pp, node);
            continue;
        }
        if (token.kind == ESSL_TOKEN_LEFT_PAREN)
            depth++;
        else if (token.kind == ESSL_TOKEN_RIGHT_PAREN)
            depth--;
        // Answered while collecting, because the expansion of the argument that follows would
        // replace the name defined asks about.
        if (expression_mode && essl_ppp_is_word(token.kind) && essl_ppp_text_is(token, "defined")) {
            essl_prelease(pp, node);
            essl_pp_token value{};
            if (!essl_pp_defined_operator(pp, &value) || !essl_ppp_append(pp, raw, value))
                return false;
            continue;
        }
        // The node itself moves over from the pending list; no copy is made.
        essl_plink(raw, node);
    }
}

bool essl_psubstitute(essl_preprocessor *pp, const essl_pp_macro *macro, const essl_pp_token *invocation,
                      essl_pp_token_list *arguments, essl_pp_token_list *list)
{
    // Adding the macro's own name to the set of its invocation stops recursion: with #define A A +
    // 1, the A in the result is hidden and stays as it is.
    const essl_pp_hide_set *set = essl_phide_add(pp, invocation->hide_set, macro->name, macro->name_length);
    if (set == nullptr)
        return false;
    essl_punion_cache cache{set, set, set};
    // Replacement tokens get the scanner's present offset, so a __LINE__ among them reports a
    // place near the invocation, not the one in the definition.
    const int32_t offset = essl_scanner_offset(pp->scanner);
    for (const essl_pp_list_token *r = macro->replacement; r != nullptr; r = r->next) {
        if (r->kind == ESSL_TOKEN_BLANK)
            continue;
        const essl_pp_token copy{r->kind, r->text, r->length, set, offset};
        int32_t index = 0;
        if (arguments == nullptr || !essl_ppp_is_word(r->kind) || essl_pparameter(macro, copy, &index) == nullptr) {
            if (!essl_pcount_expanded(pp) || !essl_ppp_append(pp, list, copy))
                return false;
            continue;
        }
        // Argument tokens are copied, since a parameter may occur several times in the
        // replacement. An empty argument has no head and adds nothing.
        for (essl_pp_token_node *a = arguments[index].head; a != nullptr; a = a->next) {
            if (a->token.kind == ESSL_TOKEN_BLANK)
                continue;
            essl_pp_token token = a->token;
            // The token keeps the names already hidden for it and gains those of this
            // substitution.
            if (!essl_phide_union(pp, &cache, a->token.hide_set, &token.hide_set) || !essl_pcount_expanded(pp) ||
                !essl_ppp_append(pp, list, token))
                return false;
        }
    }
    return true;
}

bool essl_pexpand_function(essl_preprocessor *pp, const essl_pp_macro *macro, const essl_pp_token *invocation,
                           essl_pp_token_list *list, int expression_mode)
{
    // The caller has made sure that '(' is the first pending token.
    essl_ppp_pop(pp); // '('
    int32_t count = 0;
    for (const essl_pp_list_token *p = macro->parameters; p != nullptr; p = p->next)
        count++;
    auto *arguments = static_cast<essl_pp_token_list *>(
        cmpbep_pool_alloc(pp->work_pool, sizeof(essl_pp_token_list) * static_cast<size_t>(count)));
    if (arguments == nullptr) {
        _essl_error_set_out_of_memory(pp->log);
        return false;
    }
    // Zeroed lists count as empty, which covers omitted arguments as well as the release at the
    // end after an early failure.
    memset(arguments, 0, sizeof(essl_pp_token_list) * static_cast<size_t>(count));
    const essl_pp_list_token *parameter = macro->parameters;
    int32_t index = 0;
    // True where an argument may start, false right after one, where only ',' or ')' can follow.
    // F(a,) reads a, takes the comma, then meets ')' while expecting and counts an empty second
    // argument.
    bool expecting = true;
    bool ok = true;
    for (;;) {
        // Outside expressions newlines are dropped, so an invocation may span several lines.
        // Inside them the newline is kept and reported as an error below.
        essl_pp_token_node *node = essl_ppp_peek(pp, !expression_mode);
        if (node == nullptr) {
            ok = false;
            break;
        }
        const uint32_t kind = node->token.kind;
        if (kind == ESSL_TOKEN_NEWLINE) {
            ok = essl_pfail_invocation(pp, kind, "Unterminated argument list\n");
            break;
        }
        if (kind == ESSL_TOKEN_END_OF_FILE || kind == ESSL_TOKEN_UNKNOWN) {
            ok = essl_pfail_invocation(pp, kind, "Unexpected end of macro invocation\n");
            break;
        }
        if (expecting && (kind == ESSL_TOKEN_COMMA || kind == ESSL_TOKEN_RIGHT_PAREN)) {
            // An empty argument.
            if (parameter != nullptr) {
                // An empty argument uses up a parameter just like a filled one, so F() fits a
                // macro with one parameter and also one whose list takes no argument.
                parameter = parameter->next;
                index++;
            }
            if (kind == ESSL_TOKEN_COMMA) {
                essl_ppp_pop(pp);
                continue;
            }
            expecting = false;
        }
        if (!expecting) {
            if (kind != ESSL_TOKEN_RIGHT_PAREN) {
                // essl_pcollect_argument stops only before ',' or ')', so this is the comma.
                essl_ppp_pop(pp);
                expecting = true;
                continue;
            }
            // A named parameter without an argument is an error: with F(x, y), the call F(a) stops
            // here at y.
            if (parameter != nullptr && parameter->kind != ESSL_TOKEN_UNKNOWN) {
                ok = essl_pfail_invocation(pp, ESSL_TOKEN_UNKNOWN, "Unexpected end of macro invocation\n");
                break;
            }
            essl_ppp_pop(pp);
            break;
        }
        if (parameter == nullptr || parameter->kind == ESSL_TOKEN_UNKNOWN) {
            _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp),
                               "Too many arguments for '%.*s' macro invocation\n", static_cast<int>(macro->name_length),
                               macro->name);
            essl_ppp_skip_line(pp, ESSL_TOKEN_UNKNOWN);
            ok = false;
            break;
        }
        essl_pp_token_list raw{nullptr, nullptr};
        // Collecting and expanding are separate steps, so the macros in an argument see that
        // argument's tokens and nothing after them.
        if (!essl_pcollect_argument(pp, &raw, expression_mode) ||
            !essl_ppre_expand(pp, &raw, &arguments[index], expression_mode)) {
            essl_ppp_release_list(pp, &raw);
            ok = false;
            break;
        }
        parameter = parameter->next;
        index++;
        expecting = false;
    }
    ok = ok && essl_psubstitute(pp, macro, invocation, arguments, list);
    // Runs on success and failure alike. Only the nodes are recycled; the array stays in the work
    // pool.
    for (int32_t i = 0; i < count; i++)
        essl_ppp_release_list(pp, &arguments[i]);
    return ok;
}

void essl_pappend_output(essl_preprocessor *pp, essl_pp_output_token *token)
{
    if (pp->tokens_tail != nullptr)
        pp->tokens_tail->next = token;
    else
        pp->tokens = token;
    pp->tokens_tail = token;
}

// The text is stored by address, so it has to outlive the output list.
bool essl_pemit(essl_preprocessor *pp, uint32_t kind, const essl_token_text &text)
{
    auto *token = static_cast<essl_pp_output_token *>(cmpbep_pool_alloc(pp->pool, sizeof(essl_pp_output_token)));
    if (token == nullptr) {
        _essl_error_set_out_of_memory(pp->log);
        return false;
    }
    // The scanner stands behind the token it read last, so the length leads back to the start:
    // text of 3 ending at offset 10 covers 7 to 10. Text from an expansion can be longer than what
    // has been read, hence the clamp to 0.
    int32_t start = essl_scanner_offset(pp->scanner) - text.length;
    if (start < 0)
        start = 0;
    token->next = nullptr;
    token->code = kind;
    token->text = text.text;
    token->length = text.length;
    token->position = static_cast<uint32_t>(start);
    token->position_a = static_cast<uint32_t>(start);
    token->position_b = static_cast<uint32_t>(start + text.length);
    token->line = essl_scanner_line(pp->scanner);
    token->column = essl_scanner_column(pp->scanner) - text.length;
    essl_pappend_output(pp, token);
    return true;
}

// The macro keeps the name by address, so the caller must pass text that lives as long as the
// dictionary.
bool essl_pinsert_macro(essl_preprocessor *pp, const char *name, int32_t length, uint32_t kind,
                        essl_pp_list_token *replacement)
{
    auto *macro = static_cast<essl_pp_macro *>(cmpbep_pool_alloc(pp->work_pool, sizeof(essl_pp_macro)));
    if (macro == nullptr || !cmpbep_dict_insert(&pp->macros, name, length, macro)) {
        _essl_error_set_out_of_memory(pp->log);
        return false;
    }
    *macro = essl_pp_macro{name, length, replacement, nullptr, kind};
    return true;
}

} // namespace

// ---- shared with the directives and the expressions ----

const essl_pp_macro *essl_ppp_macro_of(const essl_preprocessor *pp, const essl_pp_token &token)
{
    // Null is also the answer for a macro that the token's hide set blocks, so callers treat such
    // a name as ordinary text.
    if (!essl_ppp_is_word(token.kind))
        return nullptr;
    const auto *macro = static_cast<const essl_pp_macro *>(cmpbep_dict_lookup(&pp->macros, token.text, token.length));
    if (macro == nullptr || essl_pp_hide_set_contains(token.hide_set, token.text, token.length))
        return nullptr;
    return macro;
}

// Needs a correct tail, since that node is joined to the old pending list. The list comes back
// empty because its nodes have changed owner.
void essl_ppp_put_in_front(essl_preprocessor *pp, essl_pp_token_list *list)
{
    if (list->head == nullptr)
        return;
    list->tail->next = pp->pending;
    pp->pending = list->head;
    *list = essl_pp_token_list{nullptr, nullptr};
}

// Stands in for a line end already consumed, so that code waiting for one still finds it.
bool essl_ppp_push_line_end(essl_preprocessor *pp)
{
    essl_pp_token_node *node = essl_pnode(pp, essl_pp_token{ESSL_TOKEN_NEWLINE, "\n", 1, nullptr, 0});
    if (node == nullptr)
        return false;
    node->next = pp->pending;
    pp->pending = node;
    return true;
}

bool essl_ppp_text_is(const essl_pp_token &token, const char *word)
{
    return cmpbep_string_equal(token.text, token.length, word, static_cast<int32_t>(strlen(word)));
}

essl_pp_token essl_ppp_read(essl_preprocessor *pp)
{
    essl_pp_token token = pp->lookahead;
    if (token.kind == ESSL_TOKEN_UNKNOWN)
        token = essl_pscan(pp);
    else
        essl_pclear_lookahead(pp);
    if (token.kind != ESSL_TOKEN_BLANK)
        return token;
    // A run of blanks (comments included) is one blank.
    essl_pp_token next = essl_pscan(pp);
    // The end of a run shows only once the token after it has been read; that token waits in the
    // lookahead.
    while (next.kind == ESSL_TOKEN_BLANK)
        next = essl_pscan(pp);
    pp->lookahead = next;
    return essl_pp_token{ESSL_TOKEN_BLANK, " ", 1, nullptr, token.offset};
}

// Looks at the lookahead and the scanner but not at pp->pending, whose tokens come earlier in the
// text. Use essl_pp_next_token when those may exist.
essl_pp_token essl_ppp_read_nonblank(essl_preprocessor *pp)
{
    essl_pp_token token = pp->lookahead;
    if (token.kind == ESSL_TOKEN_UNKNOWN)
        token = essl_pscan(pp);
    else
        essl_pclear_lookahead(pp);
    while (token.kind == ESSL_TOKEN_BLANK)
        token = essl_pscan(pp);
    return token;
}

// The node returned still belongs to the pending list; take it with essl_ppp_pop. Null means that
// no memory was left.
essl_pp_token_node *essl_ppp_peek(essl_preprocessor *pp, bool drop_newlines)
{
    for (;;) {
        if (pp->pending == nullptr) {
            essl_pp_token_node *node = essl_pnode(pp, essl_ppp_read_nonblank(pp));
            if (node == nullptr)
                return nullptr;
            pp->pending = node;
        }
        if (!drop_newlines || pp->pending->token.kind != ESSL_TOKEN_NEWLINE)
            return pp->pending;
        essl_ppp_pop(pp);
        // The token after a dropped newline opens a new line. Recording that lets
        // essl_pp_get_token treat a '#' found there as a directive.
        pp->line_position = 2;
    }
}

// The list must not be empty. The token is copied first because the release puts its node up for
// reuse.
essl_pp_token essl_ppp_pop(essl_preprocessor *pp)
{
    essl_pp_token_node *node = pp->pending;
    const essl_pp_token token = node->token;
    pp->pending = node->next;
    essl_prelease(pp, node);
    return token;
}

void essl_ppp_clear_pending(essl_preprocessor *pp)
{
    while (pp->pending != nullptr)
        essl_ppp_pop(pp);
}

void essl_ppp_skip_line(essl_preprocessor *pp, uint32_t last_kind)
{
    bool ended = essl_ppp_ends_line(last_kind);
    // The pop stands to the left of || so that it runs even when ended is already true; the other
    // way round the loop would not finish. Remembering a line end found here keeps the scanner
    // from skipping the next line too.
    while (pp->pending != nullptr)
        ended = essl_ppp_ends_line(essl_ppp_pop(pp).kind) || ended;
    while (!ended)
        ended = essl_ppp_ends_line(essl_ppp_read_nonblank(pp).kind);
}

// Completes what essl_pp_collect_expression leaves behind: normally just the pending line end,
// otherwise everything up to the end of the line.
void essl_ppp_end_expression_line(essl_preprocessor *pp)
{
    if (pp->pending != nullptr && essl_ppp_ends_line(pp->pending->token.kind)) {
        essl_ppp_pop(pp);
        return;
    }
    essl_ppp_skip_line(pp, ESSL_TOKEN_UNKNOWN);
}

bool essl_ppp_append(essl_preprocessor *pp, essl_pp_token_list *list, const essl_pp_token &token)
{
    essl_pp_token_node *node = essl_pnode(pp, token);
    if (node == nullptr)
        return false;
    essl_plink(list, node);
    return true;
}

void essl_ppp_release_list(essl_preprocessor *pp, essl_pp_token_list *list)
{
    for (essl_pp_token_node *node = list->head; node != nullptr;) {
        essl_pp_token_node *next = node->next;
        essl_prelease(pp, node);
        node = next;
    }
    *list = essl_pp_token_list{nullptr, nullptr};
}

// The copy ends in a zero byte that is not part of length.
char *essl_ppp_copy(essl_preprocessor *pp, const char *text, int32_t length)
{
    auto *copy = static_cast<char *>(cmpbep_pool_alloc(pp->work_pool, static_cast<size_t>(length) + 1));
    if (copy == nullptr) {
        _essl_error_set_out_of_memory(pp->log);
        return nullptr;
    }
    memcpy(copy, text, static_cast<size_t>(length));
    copy[length] = '\0';
    return copy;
}

essl_pp_token essl_ppp_number_token(essl_preprocessor *pp, int32_t value)
{
    // Enough for the longest case, -2147483648, which takes 11 characters and the zero byte.
    char buffer[20];
    const int length = snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
    return essl_pp_token{ESSL_TOKEN_INT_LITERAL, essl_ppp_copy(pp, buffer, length), length, nullptr, 0};
}

// ---- the preprocessor's interface ----

int essl_pp_hide_set_contains(const essl_pp_hide_set *set, const char *name, int32_t length)
{
    // Names taken from the same text often share an address, which saves the comparison of the
    // bytes.
    for (; set != nullptr; set = set->rest)
        if (set->length == length && (set->name == name || memcmp(set->name, name, static_cast<size_t>(length)) == 0))
            return 1;
    return 0;
}

essl_pp_token essl_pp_next_token(essl_preprocessor *preprocessor)
{
    if (preprocessor->pending != nullptr)
        return essl_ppp_pop(preprocessor);
    return essl_ppp_read_nonblank(preprocessor);
}

uint32_t essl_pp_next_nonblank_kind(essl_preprocessor *preprocessor)
{
    return essl_ppp_read_nonblank(preprocessor).kind;
}

int essl_pp_expand_macro(essl_preprocessor *preprocessor, const essl_pp_macro *macro, const essl_pp_token *invocation,
                         essl_pp_token_list *list, int expression_mode)
{
    // Tested first because predefined macros have no parameters either and would otherwise be
    // substituted with an empty replacement.
    if (macro->kind != ESSL_PP_MACRO_SOURCE)
        return essl_pexpand_predefined(preprocessor, macro, invocation, list);
    if (macro->parameters == nullptr)
        return essl_psubstitute(preprocessor, macro, invocation, nullptr, list);
    return essl_pexpand_function(preprocessor, macro, invocation, list, expression_mode);
}

int essl_pp_expand_macro_in_expression(essl_preprocessor *preprocessor, const essl_pp_macro *macro,
                                       const essl_pp_token *invocation, essl_pp_token_list *list)
{
    return essl_pp_expand_macro(preprocessor, macro, invocation, list, 1);
}

// Has the effect of #define name 1. The name is kept by address.
int essl_pp_define_macro_one(essl_preprocessor *preprocessor, const char *name, int32_t length)
{
    auto *one =
        static_cast<essl_pp_list_token *>(cmpbep_pool_alloc(preprocessor->work_pool, sizeof(essl_pp_list_token)));
    if (one == nullptr) {
        _essl_error_set_out_of_memory(preprocessor->log);
        return 0;
    }
    *one = essl_pp_list_token{nullptr, ESSL_TOKEN_INT_LITERAL, "1", 1};
    return essl_pinsert_macro(preprocessor, name, length, ESSL_PP_MACRO_SOURCE, one);
}

// Returns 1 for a usable name, and 0 after reporting one that is too long or starts with GL_. The
// length limit of 1024 applies only above ESSL 1.00.
int essl_pp_check_macro_name(essl_preprocessor *preprocessor, const char *name, int32_t length)
{
    const uint32_t at = essl_ppp_at(preprocessor);
    if (preprocessor->extensions->version > ESSL_VERSION_100 && length > 1024) {
        _essl_error_report(preprocessor->log, ESSL_PP_CODE_P0009, at,
                           "Macro name '%.*s' is too long (%d characters, allowed %d) \n", static_cast<int>(length),
                           name, static_cast<int>(length), 1024);
        return 0;
    }
    if (cmpbep_string_prefix_cmp(name, length, "GL_", 3) == 0) {
        _essl_error_report(preprocessor->log, ESSL_PP_CODE_P0001, at, "Macro name '%.*s' reserved\n",
                           static_cast<int>(length), name);
        return 0;
    }
    return 1;
}

int essl_pp_init(essl_preprocessor *preprocessor, cmpbep_pool *pool, cmpbep_pool *work_pool, essl_error_log *log,
                 essl_scanner *scanner, essl_extension_state *extensions, const char *prelude, int32_t prelude_length)
{
    essl_preprocessor *pp = preprocessor;
    memset(pp, 0, sizeof *pp);
    pp->pool = pool;
    pp->work_pool = work_pool;
    pp->log = log;
    pp->scanner = scanner;
    pp->extensions = extensions;
    // Grows with the length of the shader and is computed in 64 bits, so that a long text cannot
    // wrap it to a small limit before it is capped.
    const uint64_t limit =
        ESSL_PP_EXPANSION_LIMIT +
        uint64_t(ESSL_PP_EXPANSION_PER_BYTE) * static_cast<uint64_t>(scanner->length > 0 ? scanner->length : 0);
    pp->expansion_limit = limit < UINT32_MAX ? static_cast<uint32_t>(limit) : UINT32_MAX;
    essl_pclear_lookahead(pp);
    if (!cmpbep_dict_init(&pp->macros, work_pool)) {
        _essl_error_set_out_of_memory(log);
        return 0;
    }
    // Only the prelude's directives have effect: its tokens are dropped.
    const char *text = scanner->text;
    const int32_t length = scanner->length;
    const int32_t offset = scanner->offset;
    // The shader's text is set aside while the same scanner reads the prelude, and it is put back
    // below even if the prelude fails.
    scanner->text = prelude != nullptr ? prelude : "";
    scanner->length = prelude != nullptr ? prelude_length : 0;
    scanner->offset = 0;
    uint32_t kind = ESSL_TOKEN_UNKNOWN;
    bool ok = true;
    while (ok && kind != ESSL_TOKEN_END_OF_FILE)
        ok = essl_pp_get_token(pp, &kind, nullptr) != 0;
    scanner->text = text;
    scanner->length = length;
    scanner->offset = offset;
    if (!ok)
        return 0;
    // Nothing of the prelude but its macros and extension settings may reach the shader:
    // read-ahead tokens, open conditionals and the line state are all reset.
    essl_pclear_lookahead(pp);
    essl_ppp_clear_pending(pp);
    pp->conditionals = nullptr;
    pp->skips = nullptr;
    pp->line_position = 0;
    pp->non_preprocessor_token = 0;
    // Zero means that no version has been set, which essl_pp_detect_version tests.
    extensions->version = 0;
    // Entered after the prelude has run, so these names are not yet defined while it is read.
    for (const essl_ppredefined &macro : essl_ppredefined_macros)
        if (!essl_pinsert_macro(pp, macro.name, static_cast<int32_t>(strlen(macro.name)), macro.kind, nullptr))
            return 0;
    return 1;
}

int essl_pp_detect_version(essl_preprocessor *preprocessor)
{
    essl_preprocessor *pp = preprocessor;
    essl_scanner *scanner = pp->scanner;
    // Comments arrive as tokens of their own during this search and are stepped over like
    // newlines. The setting is switched back before normal reading starts.
    scanner->comments_as_blanks = 0;
    bool rewind = true;
    for (;;) {
        const essl_pp_token token = essl_ppp_read_nonblank(pp);
        if (token.kind == ESSL_TOKEN_NEWLINE || token.kind == ESSL_TOKEN_COMMENT) {
            pp->line_position = 2;
            continue;
        }
        // Anything other than a directive means that there is no #version in front, and the text
        // is read again from the start.
        if (token.kind != ESSL_TOKEN_HASH)
            break;
        const essl_pp_token name = essl_ppp_read_nonblank(pp);
        if (name.kind == ESSL_TOKEN_NEWLINE) {
            pp->line_position = 2;
            continue;
        }
        if (!essl_ppp_text_is(name, "version"))
            break;
        const essl_token_text text{name.text, name.length};
        int consumed = 0;
        if (!essl_pp_directive(pp, &text, &consumed))
            return 0;
        if (consumed)
            pp->line_position = 2;
        rewind = false;
        break;
    }
    if (rewind) {
        // Everything the search has touched goes back to the beginning, including the lookahead,
        // so that the first tokens are not lost.
        pp->line_position = 0;
        essl_pclear_lookahead(pp);
        scanner->offset = 0;
        scanner->line = 1;
        scanner->column = 1;
    }
    // An unknown version has been reported; the rest is read as ESSL 1.00.
    if (pp->extensions->version == 0)
        pp->extensions->version = ESSL_VERSION_100;
    scanner->comments_as_blanks = 1;
    // Keywords depend on the version, so they are switched on before any further token is scanned.
    if (pp->extensions->version >= ESSL_VERSION_300 && !essl_scanner_enable_version_keywords(scanner))
        return 0;
    return essl_extension_define_macros(pp) && essl_extension_register_implied(pp);
}

// Returns the next token after preprocessing; newlines and directives are never handed out. Both
// kind and text may be null when the caller only wants the directives to take effect.
int essl_pp_get_token(essl_preprocessor *preprocessor, uint32_t *kind, essl_token_text *text)
{
    essl_preprocessor *pp = preprocessor;
    for (;;) {
        essl_pp_token token;
        // The values of line_position are 0 at the start of the text, 1 inside a line and 2 after
        // a newline. Only outside 1 can a '#' begin a directive.
        if (pp->line_position != 1) {
            // A token read ahead for a '(' is still the line's first.
            token = pp->pending != nullptr ? essl_ppp_pop(pp) : essl_ppp_read_nonblank(pp);
            if (token.kind == ESSL_TOKEN_HASH) {
                const essl_pp_token name = essl_ppp_read_nonblank(pp);
                // A '#' alone on its line does nothing.
                if (name.kind == ESSL_TOKEN_NEWLINE) {
                    pp->line_position = 2;
                    continue;
                }
                const essl_token_text directive{name.text, name.length};
                int consumed = 0;
                if (!essl_pp_directive(pp, &directive, &consumed))
                    return 0;
                if (consumed)
                    pp->line_position = 2;
                continue;
            }
            pp->line_position = 1;
        } else
            token = essl_pp_next_token(pp);
        if (token.kind == ESSL_TOKEN_NEWLINE) {
            pp->line_position = 2;
            continue;
        }
        const essl_pp_macro *macro = essl_ppp_macro_of(pp, token);
        if (macro != nullptr && macro->parameters != nullptr) {
            // The '(' may stand on a later line. If something else comes, it stays pending, and
            // line_position tells whether it opens a new line.
            essl_pp_token_node *next = essl_ppp_peek(pp, true);
            if (next == nullptr)
                return 0;
            if (next->token.kind != ESSL_TOKEN_LEFT_PAREN)
                macro = nullptr;
            else
                pp->line_position = 1;
        }
        if (macro == nullptr) {
            if (!essl_ppp_is_word(token.kind)) {
                pp->non_preprocessor_token = 1;
                // The end of the file is still delivered after this message, so the caller's loop
                // can finish.
                if (token.kind == ESSL_TOKEN_END_OF_FILE && pp->conditionals != nullptr)
                    _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp),
                                       "Unterminated #if/#ifdef/#ifndef\n");
            }
            if (kind != nullptr)
                *kind = token.kind;
            if (text != nullptr)
                *text = essl_token_text{token.text, token.length};
            return 1;
        }
        essl_pp_token_list list{nullptr, nullptr};
        if (!essl_pp_expand_macro(pp, macro, &token, &list, 0))
            return 0;
        // The result is scanned again together with the text after it, so a function-like name at
        // its end can find its '(' there.
        essl_ppp_put_in_front(pp, &list);
    }
}

// On failure the tokens emitted so far stay in pp->tokens. On success the list ends with the
// end-of-file token, which is emitted like any other.
int essl_pp_run(essl_preprocessor *preprocessor)
{
    essl_preprocessor *pp = preprocessor;
    essl_scanner *scanner = pp->scanner;
    pp->tokens = nullptr;
    pp->tokens_tail = nullptr;
    // A UTF-8 byte-order mark is no part of the shader.
    if (scanner->length > 2 && memcmp(scanner->text, "\xEF\xBB\xBF", 3) == 0) {
        // Done before the version search, whose return to offset 0 then lands behind the mark.
        scanner->text += 3;
        scanner->length -= 3;
    }
    if (!essl_pp_detect_version(pp) || !essl_scanner_splice_lines(scanner))
        return 0;
    for (;;) {
        uint32_t kind = ESSL_TOKEN_UNKNOWN;
        essl_token_text text{"", 0};
        if (!essl_pp_get_token(pp, &kind, &text) || !essl_pemit(pp, kind, text))
            return 0;
        if (kind == ESSL_TOKEN_END_OF_FILE)
            break;
    }
    return essl_extension_finish_directives(pp);
}
