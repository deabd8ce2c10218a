// The preprocessor's run in place of the real one: it moves the lexer's
// tokens into the parser's token queue and runs the #version, #extension and
// #pragma lines. Macros are not expanded and every other directive is
// refused, so a shader that needs them fails instead of compiling to
// something else.

#include <string.h>

#include "compiler/essl/vexa_essl_extension.h"
#include "compiler/essl/vexa_essl_preprocessor.h"

namespace {

struct essl_pscan {
    essl_preprocessor *pp;
    essl_scanner *scanner;
    essl_token_record **tail;
};

bool essl_pfix_version(essl_pscan *scan, uint32_t version)
{
    essl_preprocessor *pp = scan->pp;
    pp->extensions->version = version;
    scan->scanner->comments_as_blanks = 1;
    return essl_scanner_enable_version_keywords(scan->scanner) && essl_extension_register_implied(pp);
}

bool essl_pemit(essl_pscan *scan, uint32_t code, const essl_token_text &text)
{
    auto *record = static_cast<essl_token_record *>(cmpbep_pool_alloc(scan->pp->pool, sizeof(essl_token_record)));
    if (record == nullptr) {
        _essl_error_set_out_of_memory(scan->pp->log);
        return false;
    }
    // The token's bytes end where the scanner now stands.
    const uint32_t start = static_cast<uint32_t>(essl_scanner_offset(scan->scanner) - text.length);
    record->code = code;
    record->text = text.text;
    record->length = text.length;
    record->position = start;
    record->position_a = start;
    record->position_b = start + static_cast<uint32_t>(text.length);
    *scan->tail = record;
    scan->tail = &record->next;
    return true;
}

uint32_t essl_pnext_nonblank(essl_pscan *scan, essl_token_text *text)
{
    uint32_t kind;
    do
        kind = essl_scanner_next_token(scan->scanner, text);
    while (kind == ESSL_TOKEN_BLANK);
    return kind;
}

// The rest of the directive line, up to the end of its last token; the
// newline is taken.
cmpbep_string essl_prest_of_line(essl_pscan *scan)
{
    essl_scanner *scanner = scan->scanner;
    const int32_t start = essl_scanner_offset(scanner);
    int32_t end = start;
    for (;;) {
        const uint32_t kind = essl_scanner_next_token(scanner, nullptr);
        if (kind == ESSL_TOKEN_NEWLINE || kind == ESSL_TOKEN_END_OF_FILE)
            break;
        if (kind != ESSL_TOKEN_BLANK && kind != ESSL_TOKEN_COMMENT)
            end = essl_scanner_offset(scanner);
    }
    return cmpbep_string{scanner->text + start, end - start};
}

bool essl_pis_word(const essl_token_text &text, const char *word)
{
    return cmpbep_string_equal(text.text, text.length, word, static_cast<int32_t>(strlen(word)));
}

bool essl_pis_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool essl_pis_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The words of a directive line: skips blanks, returns the next run of
// non-blank characters.
cmpbep_string essl_pword(const char *line, int32_t length, int32_t *at)
{
    while (*at < length && (line[*at] == ' ' || line[*at] == '\t'))
        (*at)++;
    const int32_t start = *at;
    if (*at < length && (essl_pis_letter(line[*at]) || essl_pis_digit(line[*at])))
        while (*at < length && (essl_pis_letter(line[*at]) || essl_pis_digit(line[*at])))
            (*at)++;
    else if (*at < length)
        (*at)++;
    return cmpbep_string{line + start, *at - start};
}

bool essl_pword_is(const cmpbep_string &word, const char *text)
{
    return cmpbep_string_equal(word.ptr, word.len, text, static_cast<int32_t>(strlen(text)));
}

bool essl_pversion(essl_pscan *scan, const char *line, int32_t length, uint32_t offset)
{
    essl_error_log *log = scan->pp->log;
    int32_t at = 0;
    const cmpbep_string number = essl_pword(line, length, &at);
    const cmpbep_string suffix = essl_pword(line, length, &at);
    cmpbep_string expected{};
    const uint32_t version = essl_version_parse(number.ptr, number.len, &expected);
    if (version == 0)
        return _essl_error_report(log, ESSL_ERROR_CODE_PREPROCESSOR + 1, offset, "Version number not supported\n"),
               false;
    if (!cmpbep_string_equal(suffix.ptr, suffix.len, expected.ptr, expected.len) ||
        essl_pword(line, length, &at).len != 0)
        return _essl_error_report(log, ESSL_ERROR_CODE_PREPROCESSOR + 1, offset, "Version number not supported\n"),
               false;
    return essl_pfix_version(scan, version);
}

bool essl_pextension(essl_pscan *scan, const char *line, int32_t length, uint32_t offset)
{
    essl_error_log *log = scan->pp->log;
    int32_t at = 0;
    const cmpbep_string name = essl_pword(line, length, &at);
    const cmpbep_string colon = essl_pword(line, length, &at);
    const cmpbep_string behaviour_word = essl_pword(line, length, &at);
    uint32_t behaviour = ESSL_BEHAVIOUR_DISABLED;
    const bool required = essl_pword_is(behaviour_word, "require");
    if (required || essl_pword_is(behaviour_word, "enable"))
        behaviour = ESSL_BEHAVIOUR_ENABLED;
    else if (essl_pword_is(behaviour_word, "warn"))
        behaviour = ESSL_BEHAVIOUR_WARN;
    else if (!essl_pword_is(behaviour_word, "disable"))
        behaviour = UINT32_MAX;
    if (name.len == 0 || !essl_pword_is(colon, ":") || behaviour == UINT32_MAX ||
        essl_pword(line, length, &at).len != 0)
        return _essl_error_report(log, ESSL_ERROR_CODE_PREPROCESSOR, offset, "Malformed #extension directive\n"), false;
    if (essl_extension_directive(scan->pp, name.ptr, name.len, behaviour))
        return log->out_of_memory == 0;
    if (required || essl_pword_is(name, "all"))
        return _essl_error_report(log, ESSL_ERROR_CODE_PREPROCESSOR, offset, "Extension '%.*s' not supported\n",
                                  static_cast<int>(name.len), name.ptr),
               false;
    _essl_error_report_warning(log, ESSL_ERROR_CODE_PREPROCESSOR, offset, "Extension '%.*s' not supported\n",
                               static_cast<int>(name.len), name.ptr);
    return true;
}

// '#' has been read at the start of a line.
bool essl_pdirective(essl_pscan *scan, uint32_t offset)
{
    essl_token_text name{};
    const uint32_t kind = essl_pnext_nonblank(scan, &name);
    if (kind == ESSL_TOKEN_NEWLINE || kind == ESSL_TOKEN_END_OF_FILE)
        return true;
    const cmpbep_string line = essl_prest_of_line(scan);
    essl_error_log *log = scan->pp->log;
    if (essl_pis_word(name, "version"))
        return _essl_error_report(log, ESSL_ERROR_CODE_PREPROCESSOR, offset,
                                  "#version must be the first directive or token\n"),
               false;
    if (essl_pis_word(name, "extension"))
        return essl_pextension(scan, line.ptr, line.len, offset);
    if (essl_pis_word(name, "pragma")) {
        essl_pragma(scan->pp->extensions, line.ptr, line.len, offset);
        return log->out_of_memory == 0;
    }
    _essl_error_report(log, ESSL_ERROR_CODE_PREPROCESSOR, offset, "Unsupported directive '#%.*s'\n",
                       static_cast<int>(name.length), name.text);
    return false;
}

// Only blank lines and comments may come before #version; without it, the
// source is read again from its start as ESSL 1.00.
bool essl_pdetect_version(essl_pscan *scan)
{
    essl_scanner *scanner = scan->scanner;
    scanner->comments_as_blanks = 0;
    for (;;) {
        const uint32_t kind = essl_pnext_nonblank(scan, nullptr);
        if (kind == ESSL_TOKEN_NEWLINE || kind == ESSL_TOKEN_COMMENT)
            continue;
        if (kind != ESSL_TOKEN_HASH)
            break;
        const uint32_t offset = static_cast<uint32_t>(essl_scanner_offset(scanner));
        essl_token_text name{};
        if (essl_pnext_nonblank(scan, &name) == ESSL_TOKEN_NEWLINE)
            continue;
        if (!essl_pis_word(name, "version"))
            break;
        const cmpbep_string line = essl_prest_of_line(scan);
        return essl_pversion(scan, line.ptr, line.len, offset);
    }
    scanner->offset = 0;
    scanner->line = 1;
    scanner->column = 1;
    return essl_pfix_version(scan, ESSL_VERSION_100);
}

bool essl_pscan_all(essl_pscan *scan)
{
    bool line_start = true;
    for (;;) {
        essl_token_text text{};
        const uint32_t kind = essl_scanner_next_token(scan->scanner, &text);
        if (kind == ESSL_TOKEN_END_OF_FILE)
            return scan->pp->log->out_of_memory == 0;
        if (kind == ESSL_TOKEN_NEWLINE) {
            line_start = true;
            continue;
        }
        if (kind == ESSL_TOKEN_BLANK || kind == ESSL_TOKEN_COMMENT)
            continue;
        if (kind == ESSL_TOKEN_HASH && line_start) {
            if (!essl_pdirective(scan, static_cast<uint32_t>(essl_scanner_offset(scan->scanner))))
                return false;
            continue;
        }
        line_start = false;
        if (!essl_pemit(scan, kind, text))
            return false;
    }
}

} // namespace

int essl_pp_run(essl_preprocessor *preprocessor)
{
    preprocessor->tokens = nullptr;
    essl_scanner *scanner = preprocessor->scanner;
    // A UTF-8 byte-order mark is no part of the shader.
    if (scanner->length > 2 && memcmp(scanner->text, "\xEF\xBB\xBF", 3) == 0) {
        scanner->text += 3;
        scanner->length -= 3;
    }
    essl_pscan scan{preprocessor, scanner, &preprocessor->tokens};
    if (!essl_pdetect_version(&scan) || !essl_scanner_splice_lines(scanner) || !essl_pscan_all(&scan))
        return 0;
    return essl_extension_finish_directives(preprocessor);
}
