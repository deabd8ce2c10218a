/*
 * Carries out one preprocessor directive whose name has already been read, pulling the rest of its
 * tokens from the shared preprocessor state. essl_pp_directive picks a handler by name. A handler
 * returns 0 when processing must stop, for example when memory ran out, and 1 otherwise, even
 * after it has reported an error. Open if-sections form one stack and groups being skipped
 * another, both with the innermost record first. When a group is not to be read, its handler
 * pushes a skip record and runs essl_pp_skip_conditional, which returns once the skip stack is
 * empty, so the caller's next token is live text.
 */
#include <string.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/preprocessor/vexa_essl_preprocessorp.h"

namespace {

enum essl_pdirective_code : int {
    ESSL_PDIR_UNKNOWN = 0,
    ESSL_PDIR_DEFINE = 1,
    ESSL_PDIR_UNDEF = 2,
    ESSL_PDIR_IF = 3,
    ESSL_PDIR_IFDEF = 4,
    ESSL_PDIR_IFNDEF = 5,
    ESSL_PDIR_ELIF = 6,
    ESSL_PDIR_ELSE = 7,
    ESSL_PDIR_ENDIF = 8,
    ESSL_PDIR_ERROR = 9,
    ESSL_PDIR_PRAGMA = 10,
    ESSL_PDIR_EXTENSION = 11,
    ESSL_PDIR_VERSION = 12,
    ESSL_PDIR_LINE = 13,
};

// The length is stored because names are compared as pointer and length pairs. It must equal the
// number of characters in the literal, or the directive is not matched.
struct essl_pdirective_entry {
    const char *name;
    int32_t length;
    int code;
};

const essl_pdirective_entry essl_pdirectives[] = {
    {"define", 6, ESSL_PDIR_DEFINE}, {"undef", 5, ESSL_PDIR_UNDEF},         {"if", 2, ESSL_PDIR_IF},
    {"ifdef", 5, ESSL_PDIR_IFDEF},   {"ifndef", 6, ESSL_PDIR_IFNDEF},       {"elif", 4, ESSL_PDIR_ELIF},
    {"else", 4, ESSL_PDIR_ELSE},     {"endif", 5, ESSL_PDIR_ENDIF},         {"error", 5, ESSL_PDIR_ERROR},
    {"pragma", 6, ESSL_PDIR_PRAGMA}, {"extension", 9, ESSL_PDIR_EXTENSION}, {"version", 7, ESSL_PDIR_VERSION},
    {"line", 4, ESSL_PDIR_LINE},
};

// The whole name must match, length included, so "if" does not match "ifdef" whatever the order of
// the table. An empty name matches nothing and gives ESSL_PDIR_UNKNOWN.
int essl_pdirective_of(const char *name, int32_t length)
{
    for (const essl_pdirective_entry &entry : essl_pdirectives)
        if (cmpbep_string_equal(name, length, entry.name, entry.length))
            return entry.code;
    return ESSL_PDIR_UNKNOWN;
}

// A directive error: the message, then the rest of the line is dropped.
#define ESSL_PFAIL_LINE(pp, last_kind, consumed, code, ...)                                                            \
    do {                                                                                                               \
        _essl_error_report((pp)->log, (code), essl_ppp_at(pp), __VA_ARGS__);                                           \
        essl_ppp_skip_line((pp), (last_kind));                                                                         \
        *(consumed) = 1;                                                                                               \
        return 1;                                                                                                      \
    } while (0)

// True when a byte has its two top bits set, which in UTF-8 marks the first byte of a multi-byte
// character. For example 0xC3 & 0xC0 is 0xC0 and matches, while the continuation byte 0xA9 gives
// 0x80 and does not. Macro and extension names with such a byte are refused.
bool essl_phas_lead_byte(const essl_pp_token &token)
{
    for (int32_t i = 0; i < token.length; i++)
        if ((static_cast<uint8_t>(token.text[i]) & 0xC0u) == 0xC0u)
            return true;
    return false;
}

// Gathers token texts with one space per run of blanks.
struct essl_pbuffer {
    char *data;
    int32_t length;
    int32_t capacity;
};

// Appends a text and keeps the buffer NUL-terminated. The capacity must start above zero, because
// growth works by doubling. On failure the log is marked out of memory and the buffer keeps its
// old contents.
bool essl_pbuffer_add(essl_preprocessor *pp, essl_pbuffer *buffer, const char *text, int32_t length)
{
    // The extra 1 is room for the terminator. With capacity 16 and length 10, adding 8 characters
    // needs 19, so the buffer doubles once to 32.
    if (buffer->length + length + 1 > buffer->capacity) {
        int32_t capacity = buffer->capacity;
        while (buffer->length + length + 1 > capacity)
            capacity *= 2;
        auto *data = static_cast<char *>(cmpbep_pool_alloc(pp->work_pool, static_cast<size_t>(capacity)));
        if (data == nullptr) {
            _essl_error_set_out_of_memory(pp->log);
            return false;
        }
        // The terminator is not copied here, since the append below writes a new one after the
        // added text. The old block is simply left to the pool.
        memcpy(data, buffer->data, static_cast<size_t>(buffer->length));
        *buffer = essl_pbuffer{data, buffer->length, capacity};
    }
    memcpy(buffer->data + buffer->length, text, static_cast<size_t>(length));
    buffer->length += length;
    buffer->data[buffer->length] = '\0';
    return true;
}

// The rest of the line from token on; the line end is consumed.
bool essl_pgather_line(essl_preprocessor *pp, essl_pp_token token, essl_pbuffer *buffer, int32_t capacity)
{
    // The capacity is only a first guess that essl_pbuffer_add enlarges as needed. The buffer is
    // made a valid empty string at once, so a line without tokens still yields usable text.
    buffer->data = static_cast<char *>(cmpbep_pool_alloc(pp->work_pool, static_cast<size_t>(capacity)));
    if (buffer->data == nullptr) {
        _essl_error_set_out_of_memory(pp->log);
        return false;
    }
    buffer->data[0] = '\0';
    buffer->length = 0;
    buffer->capacity = capacity;
    for (; !essl_ppp_ends_line(token.kind); token = essl_ppp_read(pp)) {
        const bool blank = token.kind == ESSL_TOKEN_BLANK;
        if (!essl_pbuffer_add(pp, buffer, blank ? " " : token.text, blank ? 1 : token.length))
            return false;
    }
    return true;
}

// Makes an unlinked list node, which the caller hooks onto its tail. A run of blanks is stored as
// a single space, so macro definitions that differ only in the width of a gap compare equal.
// Returns null with the log marked when either allocation fails.
essl_pp_list_token *essl_plist_token(essl_preprocessor *pp, const essl_pp_token &token)
{
    auto *node = static_cast<essl_pp_list_token *>(cmpbep_pool_alloc(pp->work_pool, sizeof(essl_pp_list_token)));
    // Texts are copied: a prelude's text need not outlive the call.
    const char *text = token.kind == ESSL_TOKEN_BLANK ? " " : essl_ppp_copy(pp, token.text, token.length);
    if (node == nullptr || text == nullptr) {
        _essl_error_set_out_of_memory(pp->log);
        return nullptr;
    }
    *node = essl_pp_list_token{nullptr, token.kind, text, token.kind == ESSL_TOKEN_BLANK ? 1 : token.length};
    return node;
}

// Compares kinds and texts in order, and both lists must end together. Parameter names count too,
// so F(a) with body a differs from F(b) with body b. Two null lists are equal.
bool essl_psame_list(const essl_pp_list_token *a, const essl_pp_list_token *b)
{
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next)
        if (a->kind != b->kind || !cmpbep_string_equal(a->text, a->length, b->text, b->length))
            return false;
    return a == nullptr && b == nullptr;
}

// A line-ending check for directives that take nothing after their words.
bool essl_ptrailing_text(essl_preprocessor *pp, uint32_t *last_kind)
{
    *last_kind = essl_pp_next_nonblank_kind(pp);
    return !essl_ppp_ends_line(*last_kind);
}

// Reads the name, the optional parameter list and the replacement, and only then looks at the
// macro table. By that time the line end has been read, so a redefinition can be reported without
// dropping anything more. A malformed line leaves the table as it was.
int essl_pdefine(essl_preprocessor *pp, int *consumed)
{
    const essl_pp_token name = essl_ppp_read_nonblank(pp);
    if (!essl_ppp_is_word(name.kind) || essl_phas_lead_byte(name))
        ESSL_PFAIL_LINE(pp, name.kind, consumed, ESSL_PP_CODE_P0001, "Invalid identifier '%.*s'\n",
                        static_cast<int>(name.length), name.text);
    // This read must not skip blanks. A '(' directly after the name starts a parameter list, while
    // in "#define A (1)" the blank comes first and "(1)" is the replacement.
    essl_pp_token token = essl_ppp_read(pp);
    essl_pp_list_token *parameters = nullptr;
    if (token.kind == ESSL_TOKEN_LEFT_PAREN) {
        essl_pp_list_token **tail = &parameters;
        // 0 at the start, 1 after a parameter, 2 after a ','.
        int state = 0;
        for (;;) {
            const essl_pp_token p = essl_ppp_read_nonblank(pp);
            const int length = static_cast<int>(p.length);
            // A ')' is accepted at the start, as in F(), or after a parameter, but not after a
            // comma, so F(a,) is an error. A line end is an error in every state, because the list
            // must close on its own line.
            if (essl_ppp_ends_line(p.kind) || (p.kind == ESSL_TOKEN_RIGHT_PAREN && state == 2))
                ESSL_PFAIL_LINE(pp, p.kind, consumed, ESSL_PP_CODE_P0001,
                                "Unexpected token '%.*s' at the end of argument list\n", length, p.text);
            if (p.kind == ESSL_TOKEN_RIGHT_PAREN)
                break;
            if (state == 1) {
                if (p.kind != ESSL_TOKEN_COMMA)
                    ESSL_PFAIL_LINE(pp, p.kind, consumed, ESSL_PP_CODE_P0001,
                                    "Unexpected token '%.*s' in argument list\n", length, p.text);
                state = 2;
                continue;
            }
            if (!essl_ppp_is_word(p.kind))
                ESSL_PFAIL_LINE(pp, p.kind, consumed, ESSL_PP_CODE_P0001, "Expected identifier, found '%.*s'\n", length,
                                p.text);
            // Parameter names must be unique, so each new one is compared with those already in
            // the list before it is added.
            for (const essl_pp_list_token *q = parameters; q != nullptr; q = q->next)
                if (cmpbep_string_equal(q->text, q->length, p.text, p.length))
                    ESSL_PFAIL_LINE(pp, p.kind, consumed, ESSL_PP_CODE_P0001,
                                    "Token '%.*s' repeated in argument list\n", length, p.text);
            *tail = essl_plist_token(pp, p);
            if (*tail == nullptr)
                return 0;
            tail = &(*tail)->next;
            state = 1;
        }
        // F() needs a non-null list, because a null one means the macro takes no parentheses at
        // all. The placeholder node keeps the two forms apart, and the redefinition check below
        // relies on that difference too.
        if (parameters == nullptr) {
            parameters = essl_plist_token(pp, essl_pp_token{ESSL_TOKEN_UNKNOWN, "%empty%", 7, nullptr, 0});
            if (parameters == nullptr)
                return 0;
        }
        token = essl_ppp_read_nonblank(pp);
    } else if (token.kind == ESSL_TOKEN_BLANK)
        token = essl_ppp_read_nonblank(pp);
    essl_pp_list_token *replacement = nullptr;
    // The blanks before the replacement were skipped above, but blanks inside it are kept as
    // nodes. In "#define A+1" the token read after the name is already the '+', and it becomes the
    // first node. An empty replacement leaves the list null.
    for (essl_pp_list_token **tail = &replacement; !essl_ppp_ends_line(token.kind); token = essl_ppp_read(pp)) {
        *tail = essl_plist_token(pp, token);
        if (*tail == nullptr)
            return 0;
        tail = &(*tail)->next;
    }
    if (!essl_pp_check_macro_name(pp, name.text, name.length))
        return 0;
    auto *old = static_cast<essl_pp_macro *>(cmpbep_dict_lookup(&pp->macros, name.text, name.length));
    // An identical redefinition is accepted silently. A different one is reported and the first
    // definition stays in force. The test on null parameters separates macros with and without a
    // parameter list before the nodes are compared.
    if (old != nullptr) {
        const bool same = ((old->parameters == nullptr) == (parameters == nullptr)) &&
                          essl_psame_list(old->parameters, parameters) &&
                          essl_psame_list(old->replacement, replacement);
        if (!same)
            _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "Macro '%.*s' redefined\n",
                               static_cast<int>(name.length), name.text);
        return 1;
    }
    auto *macro = static_cast<essl_pp_macro *>(cmpbep_pool_alloc(pp->work_pool, sizeof(essl_pp_macro)));
    const char *key = essl_ppp_copy(pp, name.text, name.length);
    // The key is a pool copy, and the macro record points to the same copy. The record is filled
    // in only after the insertion has succeeded, and nothing looks it up in between.
    if (macro == nullptr || key == nullptr || !cmpbep_dict_insert(&pp->macros, key, name.length, macro)) {
        _essl_error_set_out_of_memory(pp->log);
        return 0;
    }
    *macro = essl_pp_macro{key, name.length, replacement, parameters, ESSL_PP_MACRO_SOURCE};
    return 1;
}

// Removes a macro that came from source text and refuses predefined ones with a message. A name
// that is not defined goes through the removal branch as well, so it gets no "cannot undefine"
// message. The removal comes before the check for trailing text, so extra words are reported but
// do not keep the macro defined.
int essl_pundef(essl_preprocessor *pp, int *consumed)
{
    const essl_pp_token name = essl_ppp_read_nonblank(pp);
    if (!essl_ppp_is_word(name.kind) || essl_phas_lead_byte(name))
        ESSL_PFAIL_LINE(pp, name.kind, consumed, ESSL_PP_CODE_P0001, "Invalid identifier '%.*s'\n",
                        static_cast<int>(name.length), name.text);
    const auto *macro = static_cast<const essl_pp_macro *>(cmpbep_dict_lookup(&pp->macros, name.text, name.length));
    if (macro != nullptr && macro->kind != ESSL_PP_MACRO_SOURCE)
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "Cannot undefine a predefined macro '%.*s'\n",
                           static_cast<int>(name.length), name.text);
    else {
        cmpbep_dict_remove(&pp->macros, name.text, name.length);
        essl_pp_check_macro_name(pp, name.text, name.length);
    }
    uint32_t last = 0;
    if (essl_ptrailing_text(pp, &last))
        ESSL_PFAIL_LINE(pp, last, consumed, ESSL_PP_CODE_P0001, "Unexpected text found after #undef directive\n");
    return 1;
}

// Opens an if-section with no #else seen yet. The matching #endif pops the record, whether it is
// met in live text or while skipping.
bool essl_ppush_conditional(essl_preprocessor *pp)
{
    auto *record = static_cast<essl_pp_conditional *>(cmpbep_pool_alloc(pp->work_pool, sizeof(essl_pp_conditional)));
    if (record == nullptr) {
        _essl_error_set_out_of_memory(pp->log);
        return false;
    }
    *record = essl_pp_conditional{pp->conditionals, 0};
    pp->conditionals = record;
    return true;
}

// The mode tells the skipping loop what can end the skip. With ESSL_PP_SKIP_UNTAKEN a true #elif
// or an #else ends it. Without that bit, only the matching #endif does.
bool essl_ppush_skip(essl_preprocessor *pp, int32_t mode)
{
    auto *record = static_cast<essl_pp_skip *>(cmpbep_pool_alloc(pp->work_pool, sizeof(essl_pp_skip)));
    if (record == nullptr) {
        _essl_error_set_out_of_memory(pp->log);
        return false;
    }
    *record = essl_pp_skip{pp->skips, mode};
    pp->skips = record;
    return true;
}

// Forgets the values of the last evaluated expression, so that they cannot be taken for those of
// the next one. Callers must copy out what they need first.
void essl_pclear_results(essl_preprocessor *pp)
{
    pp->results = nullptr;
    pp->result_count = 0;
}

// The #if or #elif expression: 1 true, 0 false, -1 unusable (reported, the
// line consumed), -2 failed.
int essl_pcondition(essl_preprocessor *pp)
{
    uint8_t ok = 1;
    if (!essl_pp_eval_expression(pp, 1, &ok))
        return -2;
    // Exactly one value is required, so an expression that yields none or several is unusable even
    // when the evaluator raised no objection. The value is read here because the results are
    // cleared below.
    const bool usable = ok && pp->result_count == 1;
    const int value = usable && pp->results[0].value != 0 ? 1 : 0;
    if (!usable)
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "Error parsing constant expression\n");
    essl_pclear_results(pp);
    essl_ppp_end_expression_line(pp);
    return usable ? value : -1;
}

// Opens the section and decides whether its first group is read. If so, it returns and normal
// processing goes on. If not, it skips at once and returns when an #elif, #else or #endif has
// ended the skip.
int essl_pif(essl_preprocessor *pp, int code, int *consumed)
{
    // The section is opened before the condition is read, so that a malformed #if or #ifdef still
    // pairs with its #endif and does not cause a second error there.
    if (!essl_ppush_conditional(pp))
        return 0;
    bool taken;
    if (code == ESSL_PDIR_IF) {
        const int condition = essl_pcondition(pp);
        if (condition == -2)
            return 0;
        if (condition == -1)
            *consumed = 1;
        // An unusable condition is -1 and counts as true here, so after the error the group is
        // read rather than dropped.
        taken = condition != 0;
    } else {
        const essl_pp_token name = essl_ppp_read_nonblank(pp);
        if (!essl_ppp_is_word(name.kind))
            ESSL_PFAIL_LINE(pp, name.kind, consumed, ESSL_PP_CODE_P0001, "Invalid identifier '%.*s'\n",
                            static_cast<int>(name.length), name.text);
        // Being defined must agree with what the directive asks for. For #ifndef the right side is
        // false, so an undefined name gives false == false and the group is taken.
        taken = cmpbep_dict_contains(&pp->macros, name.text, name.length) == (code == ESSL_PDIR_IFDEF);
        uint32_t last = 0;
        if (essl_ptrailing_text(pp, &last)) {
            _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp),
                               "Unexpected text found after #%s directive\n",
                               code == ESSL_PDIR_IFDEF ? "ifdef" : "ifndef");
            essl_ppp_skip_line(pp, last);
            *consumed = 1;
        }
    }
    if (taken)
        return 1;
    // The untaken bit records that no group of this section has been read yet, which is why later
    // #elif conditions are still evaluated.
    return essl_ppush_skip(pp, ESSL_PP_SKIP_TO_ENDIF | ESSL_PP_SKIP_UNTAKEN) && essl_pp_skip_conditional(pp);
}

// #elif or #else at the end of a taken group.
int essl_pelse(essl_preprocessor *pp, int code, int *consumed)
{
    const char *name = code == ESSL_PDIR_ELIF ? "elif" : "else";
    // Holds the kind of the last token read, so that a later error does not drop a second line.
    // For #elif the line has already been dropped by the time it is used, hence the newline value.
    uint32_t last = ESSL_TOKEN_NEWLINE;
    if (code == ESSL_PDIR_ELIF) {
        // The condition is dropped without being evaluated, because an earlier group was taken and
        // its value cannot matter.
        essl_ppp_skip_line(pp, ESSL_TOKEN_UNKNOWN);
        *consumed = 1;
    } else if (essl_ptrailing_text(pp, &last)) {
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp),
                           "Unexpected text found after #else directive\n");
        essl_ppp_skip_line(pp, last);
        last = ESSL_TOKEN_NEWLINE;
        *consumed = 1;
    }
    if (pp->conditionals == nullptr) {
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "#%s directive found outside if-section\n",
                           name);
        *consumed = 1;
        return 1;
    }
    if (pp->conditionals->else_seen)
        ESSL_PFAIL_LINE(pp, last, consumed, ESSL_PP_CODE_P0001, "Illegal use of %s\n", name);
    if (code == ESSL_PDIR_ELSE)
        pp->conditionals->else_seen = 1;
    // The skip is pushed without the untaken bit, so no later #elif or #else of this section can
    // be read. In "#if 1, #elif 1, #else, #endif" only the first group is live.
    return essl_ppush_skip(pp, ESSL_PP_SKIP_TO_ENDIF) && essl_pp_skip_conditional(pp);
}

int essl_pendif(essl_preprocessor *pp, int *consumed)
{
    if (pp->conditionals == nullptr)
        ESSL_PFAIL_LINE(pp, ESSL_TOKEN_UNKNOWN, consumed, ESSL_PP_CODE_P0001,
                        "#endif directive found outside if-section\n");
    // The section is closed before the trailing text is checked, so extra words after #endif are
    // reported but the section does not stay open.
    pp->conditionals = pp->conditionals->next;
    uint32_t last = 0;
    if (essl_ptrailing_text(pp, &last))
        ESSL_PFAIL_LINE(pp, last, consumed, ESSL_PP_CODE_P0001, "Unexpected text found after #endif directive\n");
    return 1;
}

int essl_perror(essl_preprocessor *pp, int *consumed)
{
    essl_pbuffer text{};
    if (!essl_pgather_line(pp, essl_ppp_read(pp), &text, 257))
        return 0;
    _essl_error_report(pp->log, ESSL_PP_CODE_P0002, essl_ppp_at(pp), "#error:%s\n", text.data);
    *consumed = 1;
    return 1;
}

// Hands the rest of the line to the extension state as one text without blanks at either end.
// Nothing is returned by the handler itself here, so failure is recognised by the out-of-memory
// mark in the log.
int essl_ppragma(essl_preprocessor *pp)
{
    // The position is taken before the line is gathered, because the line end has been read by the
    // time it is used.
    const uint32_t at = essl_ppp_at(pp);
    essl_pbuffer text{};
    if (!essl_pgather_line(pp, essl_ppp_read_nonblank(pp), &text, 16))
        return 0;
    if (text.length > 0 && text.data[text.length - 1] == ' ')
        text.data[--text.length] = '\0';
    essl_pragma(pp->extensions, text.data, text.length, at);
    return pp->log->out_of_memory == 0;
}

// Parses a name, ':' and a behaviour word, then applies it. "all" may only be used with warn or
// disable. An unsupported extension is an error under require and a warning under the other words.
int essl_pextension(essl_preprocessor *pp, int *consumed)
{
    if (pp->non_preprocessor_token)
        ESSL_PFAIL_LINE(pp, ESSL_TOKEN_UNKNOWN, consumed, ESSL_PP_CODE_P0001,
                        "Extension directive must occur before any non-preprocessor tokens\n");
    const essl_pp_token name = essl_ppp_read_nonblank(pp);
    // When the line ends early the token is the line end itself, and a length of 0 keeps it out of
    // the quoted part of the message.
    const int name_length = essl_ppp_ends_line(name.kind) ? 0 : static_cast<int>(name.length);
    if (name.kind != ESSL_TOKEN_IDENTIFIER)
        ESSL_PFAIL_LINE(pp, name.kind, consumed, ESSL_PP_CODE_P0001,
                        "Expected extension name after #extension directive, found '%.*s'\n", name_length, name.text);
    if (essl_phas_lead_byte(name))
        ESSL_PFAIL_LINE(pp, name.kind, consumed, ESSL_PP_CODE_P0001, "Invalid extension '%.*s'\n", name_length,
                        name.text);
    const essl_pp_token colon = essl_ppp_read_nonblank(pp);
    if (colon.kind != 11u)
        ESSL_PFAIL_LINE(pp, colon.kind, consumed, ESSL_PP_CODE_P0001,
                        "Expected ':' in #extension directive, found '%.*s'\n",
                        essl_ppp_ends_line(colon.kind) ? 0 : static_cast<int>(colon.length), colon.text);
    const essl_pp_token word = essl_ppp_read_nonblank(pp);
    const bool all = essl_ppp_text_is(name, "all");
    const bool require = essl_ppp_text_is(word, "require");
    const bool enable = essl_ppp_text_is(word, "enable");
    // This default serves both require and enable. The two differ only in the messages and in how
    // an unsupported extension is treated.
    uint32_t behaviour = ESSL_BEHAVIOUR_ENABLED;
    if (require || enable) {
        if (all)
            ESSL_PFAIL_LINE(pp, word.kind, consumed, ESSL_PP_CODE_P0003,
                            require ? "Required extensions need to be listed explicitly, '%.*s' is not allowed\n"
                                    : "Enabled extensions need to be listed explicitly, '%.*s' is not allowed\n",
                            name_length, name.text);
    } else if (essl_ppp_text_is(word, "warn"))
        behaviour = ESSL_BEHAVIOUR_WARN;
    else if (essl_ppp_text_is(word, "disable"))
        behaviour = ESSL_BEHAVIOUR_DISABLED;
    else
        ESSL_PFAIL_LINE(pp, word.kind, consumed, ESSL_PP_CODE_P0001,
                        "Unknown extension behavior '%.*s', expected one of: require, enable, warn, disable\n",
                        essl_ppp_ends_line(word.kind) ? 0 : static_cast<int>(word.length), word.text);
    if (!essl_extension_directive(pp, name.text, name.length, behaviour)) {
        // A false result can mean lack of memory as well as an unsupported name, so memory is
        // checked first. Otherwise the failure would be reported as a missing extension.
        if (pp->log->out_of_memory)
            return 0;
        if (require)
            ESSL_PFAIL_LINE(pp, word.kind, consumed, ESSL_PP_CODE_P0003, "Extension '%.*s' not supported\n",
                            name_length, name.text);
        _essl_error_report_warning(pp->log, ESSL_PP_CODE_P0003, essl_ppp_at(pp), "Extension '%.*s' not supported\n",
                                   name_length, name.text);
    }
    // Also covers a call that succeeded but left the log marked, and the warning path above, which
    // goes on to the trailing text check.
    if (pp->log->out_of_memory)
        return 0;
    uint32_t last = 0;
    if (essl_ptrailing_text(pp, &last))
        ESSL_PFAIL_LINE(pp, last, consumed, ESSL_PP_CODE_P0001, "Unexpected text found after #extension directive\n");
    return 1;
}

// Comments count as blanks here: only #version sees them as tokens.
uint32_t essl_pnext_kind_past_comments(essl_preprocessor *pp)
{
    uint32_t kind = essl_pp_next_nonblank_kind(pp);
    while (kind == ESSL_TOKEN_COMMENT)
        kind = essl_pp_next_nonblank_kind(pp);
    return kind;
}

// Reads the number and, where the version calls for one, the profile word after it, then stores
// the version in the extension state. Most errors here are reported without stopping, so one line
// can produce several messages.
int essl_pversion(essl_preprocessor *pp, int *consumed)
{
    essl_extension_state *state = pp->extensions;
    if (state->version != 0)
        _essl_error_report(pp->log, ESSL_PP_CODE_P0005, essl_ppp_at(pp),
                           "#version must be the first directive/statement in a program\n");
    int comments = 0;
    essl_pp_token number = essl_ppp_read_nonblank(pp);
    for (; number.kind == ESSL_TOKEN_COMMENT; number = essl_ppp_read_nonblank(pp))
        comments++;
    // A missing number returns before the version is reset, so any version set earlier stays in
    // force.
    if (essl_ppp_ends_line(number.kind)) {
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "Missing version after #version directive\n");
        *consumed = 1;
        return 1;
    }
    // Cleared first so that 0 afterwards means no known version was recognised, whether the number
    // or the profile word was wrong.
    state->version = 0;
    cmpbep_string profile{};
    const uint32_t version = essl_version_parse(number.text, number.length, &profile);
    // ESSL_TOKEN_UNKNOWN means that no token is waiting to be judged. When the profile word does
    // not match, its kind is kept here. If that token was the line end, reading further would eat
    // into the next line.
    uint32_t next = ESSL_TOKEN_UNKNOWN;
    if (version != 0 && profile.len > 0) {
        const essl_pp_token word = essl_ppp_read_nonblank(pp);
        if (word.kind == ESSL_TOKEN_IDENTIFIER && cmpbep_string_equal(word.text, word.length, profile.ptr, profile.len))
            state->version = version;
        else
            next = word.kind;
    } else
        state->version = version;
    if (state->version == 0)
        _essl_error_report(pp->log, ESSL_PP_CODE_P0007, essl_ppp_at(pp),
                           "Language version '%.*s' unknown, this compiler only supports up to version '%s %s'\n",
                           static_cast<int>(number.length), number.text, essl_version_name(ESSL_VERSION_320),
                           essl_version_suffix(ESSL_VERSION_320));
    // Only versions above ESSL_VERSION_100 are held to the first line and to having no comment
    // before the number. Comments after the version are not counted and are passed over below.
    if (state->version > ESSL_VERSION_100 && (comments > 0 || pp->line_position != 0))
        _essl_error_report(pp->log, ESSL_PP_CODE_P0005, essl_ppp_at(pp),
                           "#version must be on the first line in a program and only whitespace are allowed in the "
                           "declaration\n");
    if (next == ESSL_TOKEN_UNKNOWN || next == ESSL_TOKEN_COMMENT)
        next = essl_pnext_kind_past_comments(pp);
    if (!essl_ppp_ends_line(next))
        ESSL_PFAIL_LINE(pp, next, consumed, ESSL_PP_CODE_P0007, "Unexpected text found after #version directive\n");
    return 1;
}

// Takes one or two values, the line number and an optional source string number, and registers the
// remapping in the error log, which applies it to reported positions.
int essl_pline(essl_preprocessor *pp, int *consumed)
{
    // Saved before the expression is evaluated, since the evaluation moves on through the line and
    // the remapping has to start at the directive.
    const uint32_t at = essl_ppp_at(pp);
    uint8_t ok = 1;
    if (!essl_pp_eval_expression(pp, 0, &ok))
        return 0;
    if (!ok || pp->result_count < 1 || pp->result_count > 2) {
        essl_pclear_results(pp);
        _essl_error_report(pp->log, ESSL_PP_CODE_P0006, essl_ppp_at(pp), "Wrong #line parameters\n");
        essl_ppp_end_expression_line(pp);
        *consumed = 1;
        return 1;
    }
    // The directive's own line is one before the number given.
    const int32_t line = pp->results[0].value - 1;
    // Both values are copied before the results are cleared. With a single value the 0 here is not
    // used, as a null pointer is passed in place of the string number.
    const int32_t string_number = pp->result_count == 2 ? pp->results[1].value : 0;
    const bool remapped =
        _essl_error_add_line_remap(pp->log, at, pp->result_count == 2 ? &string_number : nullptr, &line) != 0;
    essl_pclear_results(pp);
    essl_ppp_end_expression_line(pp);
    if (!remapped)
        _essl_error_set_out_of_memory(pp->log);
    return remapped;
}

// The checks of #else and #endif met while skipping; the message is left out
// inside a skipped group.
void essl_pskipped_line_end(essl_preprocessor *pp, const char *message)
{
    uint32_t last = 0;
    if (!essl_ptrailing_text(pp, &last))
        return;
    // The mode of the innermost skip record is needed here, so callers must run this check before
    // they pop that record.
    if ((pp->skips->mode & ESSL_PP_SKIP_NESTED) == 0)
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "%s", message);
    essl_ppp_skip_line(pp, last);
}

// #elif while skipping; false when the evaluation failed.
bool essl_pskipped_elif(essl_preprocessor *pp)
{
    uint32_t last = ESSL_TOKEN_UNKNOWN;
    // With the untaken bit set, the section's #else cannot have been seen, because #else pops the
    // skip record. That is why the path that takes the group below needs no check on the order.
    if ((pp->skips->mode & ESSL_PP_SKIP_UNTAKEN) != 0) {
        const int condition = essl_pcondition(pp);
        if (condition == -2)
            return false;
        if (condition != 0) {
            // Taken, or unusable and reported: either way the group is read.
            pp->skips = pp->skips->next;
            return true;
        }
        // The evaluation has already used up the line, and the newline value keeps the call below
        // from dropping the next one. When nothing was evaluated, the unknown kind makes it drop
        // the unread condition.
        last = ESSL_TOKEN_NEWLINE;
    }
    essl_ppp_skip_line(pp, last);
    if (pp->conditionals == nullptr)
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "#elif directive found outside if-section\n");
    else if (pp->conditionals->else_seen)
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "Illegal use of elif\n");
    return true;
}

// Records the #else and resumes reading only if no group of the section has been taken. In a
// nested section, or after a taken group, the skip record stays and the #else group is dropped
// too.
void essl_pskipped_else(essl_preprocessor *pp)
{
    essl_pskipped_line_end(pp, "Unexpected text found after #else directive\n");
    if (pp->conditionals == nullptr)
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "#else directive found outside if-section\n");
    else if (pp->conditionals->else_seen)
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "Illegal use of else\n");
    else {
        pp->conditionals->else_seen = 1;
        if ((pp->skips->mode & ESSL_PP_SKIP_UNTAKEN) != 0)
            pp->skips = pp->skips->next;
    }
}

// Closes the section and its skip record together. The skip record is popped even when no section
// is open, so that skipping still ends.
void essl_pskipped_endif(essl_preprocessor *pp)
{
    // Must come before the pop below, which could leave no skip record for it to look at.
    essl_pskipped_line_end(pp, "Unexpected text found after #endif directive\n");
    if (pp->conditionals == nullptr)
        _essl_error_report(pp->log, ESSL_PP_CODE_P0001, essl_ppp_at(pp), "#endif directive found outside if-section\n");
    else
        pp->conditionals = pp->conditionals->next;
    pp->skips = pp->skips->next;
}

} // namespace

// The return value and consumed are separate answers. The result is 0 only when a handler could
// not go on, while consumed is set on the paths that have already dealt with the whole line,
// mostly after an error.
int essl_pp_directive(essl_preprocessor *preprocessor, const essl_token_text *name, int *consumed)
{
    essl_preprocessor *pp = preprocessor;
    *consumed = 0;
    const int code = essl_pdirective_of(name->text, name->length);
    switch (code) {
    case ESSL_PDIR_DEFINE:
        return essl_pdefine(pp, consumed);
    case ESSL_PDIR_UNDEF:
        return essl_pundef(pp, consumed);
    case ESSL_PDIR_IF:
    case ESSL_PDIR_IFDEF:
    case ESSL_PDIR_IFNDEF:
        return essl_pif(pp, code, consumed);
    case ESSL_PDIR_ELIF:
    case ESSL_PDIR_ELSE:
        return essl_pelse(pp, code, consumed);
    case ESSL_PDIR_ENDIF:
        return essl_pendif(pp, consumed);
    case ESSL_PDIR_ERROR:
        return essl_perror(pp, consumed);
    case ESSL_PDIR_PRAGMA:
        return essl_ppragma(pp);
    case ESSL_PDIR_EXTENSION:
        return essl_pextension(pp, consumed);
    case ESSL_PDIR_VERSION:
        return essl_pversion(pp, consumed);
    case ESSL_PDIR_LINE:
        return essl_pline(pp, consumed);
    // An empty name passes the end-of-file kind, so the macro does not try to drop a line that is
    // not there.
    default: {
        // An empty name is the end of the input.
        const uint32_t last = name->length == 0 ? ESSL_TOKEN_END_OF_FILE : ESSL_TOKEN_UNKNOWN;
        ESSL_PFAIL_LINE(pp, last, consumed, ESSL_PP_CODE_P0001, "Unknown preprocessing directive '%.*s'\n",
                        static_cast<int>(name->length), name->text);
    }
    }
}

// Reads lines and drops them until the skip stack is empty, following only the directives that
// open, divide or close sections. For "#if 0, #if X, #else, #endif, #else" the inner #if pushes a
// nested record, its #else leaves that in place, its #endif pops it, and the outer #else pops the
// last record, so reading resumes after it. Returns 0 when memory or an evaluation failed.
int essl_pp_skip_conditional(essl_preprocessor *preprocessor)
{
    essl_preprocessor *pp = preprocessor;
    while (pp->skips != nullptr) {
        const essl_pp_token first = essl_ppp_read_nonblank(pp);
        // Input that ends inside a skipped group also ends the skip, and this is not treated as a
        // failure. The open sections stay on their own stack.
        if (first.kind == ESSL_TOKEN_END_OF_FILE) {
            pp->skips = nullptr;
            return 1;
        }
        // The kind of the first token is passed on, so a blank line, whose first token is already
        // the line end, does not cost the line after it.
        if (first.kind != ESSL_TOKEN_HASH) {
            essl_ppp_skip_line(pp, first.kind);
            continue;
        }
        const essl_pp_token name = essl_ppp_read_nonblank(pp);
        // A '#' alone on its line does nothing, and its line end has just been read, so there is
        // nothing left to drop.
        if (essl_ppp_ends_line(name.kind))
            continue;
        switch (essl_pdirective_of(name.text, name.length)) {
        case ESSL_PDIR_IF:
        case ESSL_PDIR_IFDEF:
        case ESSL_PDIR_IFNDEF:
            // The condition of a nested section is not evaluated, since none of its groups can be
            // read. The section is still pushed on both stacks, so that its #else and #endif are
            // not taken for those of the outer one.
            essl_ppp_skip_line(pp, ESSL_TOKEN_UNKNOWN);
            if (!essl_ppush_conditional(pp) || !essl_ppush_skip(pp, ESSL_PP_SKIP_TO_ENDIF | ESSL_PP_SKIP_NESTED))
                return 0;
            break;
        case ESSL_PDIR_ELIF:
            if (!essl_pskipped_elif(pp))
                return 0;
            break;
        case ESSL_PDIR_ELSE:
            essl_pskipped_else(pp);
            break;
        case ESSL_PDIR_ENDIF:
            essl_pskipped_endif(pp);
            break;
        // Other directives have no effect in a skipped group. A #define adds no macro, an #error
        // reports nothing, and an unknown name is not an error.
        default:
            essl_ppp_skip_line(pp, ESSL_TOKEN_UNKNOWN);
            break;
        }
    }
    return 1;
}
