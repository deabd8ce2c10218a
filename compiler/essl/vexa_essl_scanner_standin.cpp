// A scanner without macros in place of the lexer and preprocessor: it turns
// the source into the parser's token queue and runs the #version, #extension
// and #pragma lines. Every other directive is refused, so a shader that needs
// macros fails instead of compiling to something else.

#include <string.h>

#include "compiler/essl/vexa_essl_extension.h"
#include "compiler/essl/vexa_essl_preprocessor.h"

namespace {

// Turns the source text into a linked queue of tokens in one forward pass, with this struct
// carrying the cursor, the queue's end and the version state between the helpers. The main loop
// skips blanks and comments, hands directive lines to their handlers, and sends words, numbers and
// operators to the emitter, which appends them. The language version is settled once, by a
// #version line or by falling back to 1.00 when something needs it, because keyword lookup and
// number suffixes depend on it. A helper that returns false ends the whole run.
struct essl_pscan {
    essl_preprocessor *pp;
    const char *text;
    int32_t length;
    int32_t at;
    // The link that receives the next record: the queue's head at first, then the next field of
    // the last record, so an empty queue needs no special case.
    essl_token_record **tail;
    // Set once the version is fixed and the keyword table made for it.
    bool version_fixed;
    // True while only blanks and comments have been passed since the last newline; a '#' opens a
    // directive only then.
    bool at_line_start;
};

// These codes go into the token as they are, since only identifiers pass through the keyword
// lookup.
struct essl_poperator {
    const char *text;
    uint32_t code;
};

// Longest first, so the first match is the longest one.
const essl_poperator essl_poperators[] = {
    {">>=", 45}, {"<<=", 46}, {"+=", 27}, {"-=", 28}, {"*=", 29}, {"/=", 30}, {"<=", 31}, {">=", 32}, {"==", 33},
    {"!=", 34},  {"++", 35},  {"--", 36}, {"&&", 37}, {"||", 38}, {"^^", 39}, {">>", 47}, {"<<", 48}, {"%=", 49},
    {"&=", 50},  {"^=", 51},  {"|=", 52}, {";", 7},   {"{", 8},   {"}", 9},   {",", 10},  {":", 11},  {"=", 12},
    {"(", 13},   {")", 14},   {"[", 15},  {"]", 16},  {".", 17},  {"!", 18},  {"-", 19},  {"+", 20},  {"*", 21},
    {"/", 22},   {"<", 24},   {">", 25},  {"?", 26},  {"~", 40},  {"^", 41},  {"%", 42},  {"|", 43},  {"&", 44},
};

bool essl_pis_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool essl_pis_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool essl_pis_hex(char c)
{
    return essl_pis_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Runs at most once per scan, as every caller tests version_fixed first. The version is stored
// before the extensions it implies are registered, and a failure of either step is reported as out
// of memory.
bool essl_pfix_version(essl_pscan *scan, uint32_t version)
{
    essl_preprocessor *pp = scan->pp;
    scan->version_fixed = true;
    pp->extensions->version = version;
    if (essl_keyword_table_init(pp->keywords, pp->pool, version) && essl_extension_register_implied(pp))
        return true;
    _essl_error_set_out_of_memory(pp->log);
    return false;
}

bool essl_pemit(essl_pscan *scan, uint32_t code, int32_t start, int32_t length)
{
    // The first token ends the chance for a #version line. The keyword table must also exist
    // before the lookup below reads it.
    if (!scan->version_fixed && !essl_pfix_version(scan, ESSL_VERSION_100))
        return false;
    auto *record = static_cast<essl_token_record *>(cmpbep_pool_alloc(scan->pp->pool, sizeof(essl_token_record)));
    if (record == nullptr) {
        _essl_error_set_out_of_memory(scan->pp->log);
        return false;
    }
    if (code == ESSL_TOKEN_IDENTIFIER)
        code = essl_keyword_lookup(scan->pp->keywords, scan->text + start, length);
    record->code = code;
    // The text points into the source and is not copied, so the source must outlive the tokens.
    record->text = scan->text + start;
    record->length = length;
    record->position = static_cast<uint32_t>(start);
    record->position_a = static_cast<uint32_t>(start);
    // The end is exclusive: a word of 4 bytes at offset 10 gets 10 as its position, then 10 and
    // 14.
    record->position_b = static_cast<uint32_t>(start + length);
    *scan->tail = record;
    scan->tail = &record->next;
    return true;
}

// The words of a directive line: skips blanks, returns the next run of
// non-blank characters.
cmpbep_string essl_pword(const char *line, int32_t length, int32_t *at)
{
    while (*at < length && (line[*at] == ' ' || line[*at] == '\t'))
        (*at)++;
    const int32_t start = *at;
    // Letters, digits and underscores group into one word, while any other character is a word by
    // itself. So "name:enable" gives "name", ":" and "enable" without any blanks. At the end of
    // the line the word has length 0, which callers use to detect missing or surplus words.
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
    // Also refuses a second #version, and one that follows a token or another named directive,
    // since each of those has already fixed the version.
    if (scan->version_fixed)
        return _essl_error_report(log, ESSL_ERROR_CODE_PREPROCESSOR, offset,
                                  "#version must be the first directive or token\n"),
               false;
    int32_t at = 0;
    const cmpbep_string number = essl_pword(line, length, &at);
    const cmpbep_string suffix = essl_pword(line, length, &at);
    cmpbep_string expected{};
    // Yields 0 for an unknown number, and otherwise also the suffix that must follow that number
    // on the line.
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
    // "require" and "enable" switch the extension on alike; they differ only below, when it turns
    // out to be unsupported.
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
    // An accepted directive can still have run out of memory on the way, so the log decides the
    // result.
    if (essl_extension_directive(scan->pp, name.ptr, name.len, behaviour))
        return log->out_of_memory == 0;
    // An unsupported extension is fatal under "require", and for the name "all" under any
    // behaviour. Otherwise the shader goes on with a warning.
    if (required || essl_pword_is(name, "all"))
        return _essl_error_report(log, ESSL_ERROR_CODE_PREPROCESSOR, offset, "Extension '%.*s' not supported\n",
                                  static_cast<int>(name.len), name.ptr),
               false;
    _essl_error_report_warning(log, ESSL_ERROR_CODE_PREPROCESSOR, offset, "Extension '%.*s' not supported\n",
                               static_cast<int>(name.len), name.ptr);
    return true;
}

// The line after '#', up to the end of the line.
bool essl_pdirective(essl_pscan *scan, int32_t start, int32_t end)
{
    const char *line = scan->text + start;
    const int32_t length = end - start;
    // Errors in a directive are reported at the byte just after its '#', not at the offending
    // word.
    const uint32_t offset = static_cast<uint32_t>(start);
    int32_t at = 0;
    const cmpbep_string name = essl_pword(line, length, &at);
    // A lone '#' does nothing and leaves the version open, so a #version line may still follow it.
    if (name.len == 0)
        return true;
    // Must be tested before the fallback below, which would fix 1.00 and make every #version line
    // fail.
    if (essl_pword_is(name, "version"))
        return essl_pversion(scan, line + at, length - at, offset);
    if (!scan->version_fixed && !essl_pfix_version(scan, ESSL_VERSION_100))
        return false;
    if (essl_pword_is(name, "extension"))
        return essl_pextension(scan, line + at, length - at, offset);
    if (essl_pword_is(name, "pragma")) {
        essl_pragma(scan->pp->extensions, line + at, length - at, offset);
        return scan->pp->log->out_of_memory == 0;
    }
    _essl_error_report(scan->pp->log, ESSL_ERROR_CODE_PREPROCESSOR, offset, "Unsupported directive '#%.*s'\n",
                       static_cast<int>(name.len), name.ptr);
    return false;
}

// Integer or float text from at; 0 kind for none.
uint32_t essl_pnumber(const essl_pscan *scan, int32_t *at)
{
    const char *t = scan->text;
    const int32_t n = scan->length;
    int32_t i = *at;
    // In ESSL 1.00 a suffix letter is not part of the number: "1u" becomes the integer 1 followed
    // by the word "u".
    const bool suffixes = scan->pp->extensions->version != ESSL_VERSION_100;
    bool is_float = false;
    // The prefix counts only with a hex digit after it; "0xg" is read as the integer 0 and then
    // the word "xg".
    if (t[i] == '0' && i + 1 < n && (t[i + 1] == 'x' || t[i + 1] == 'X') && i + 2 < n && essl_pis_hex(t[i + 2])) {
        i += 2;
        while (i < n && essl_pis_hex(t[i]))
            i++;
    } else {
        // May take no digits at all, as in ".5", where the caller has checked that a digit follows
        // the point.
        while (i < n && essl_pis_digit(t[i]))
            i++;
        if (i < n && t[i] == '.') {
            is_float = true;
            i++;
            while (i < n && essl_pis_digit(t[i]))
                i++;
        }
        if (i < n && (t[i] == 'e' || t[i] == 'E')) {
            // Looks ahead with a second index, so an exponent without digits is left unread: "1e+"
            // gives the integer 1, the word "e" and the operator "+", while "2e3" is one float.
            int32_t j = i + 1;
            if (j < n && (t[j] == '+' || t[j] == '-'))
                j++;
            if (j < n && essl_pis_digit(t[j])) {
                is_float = true;
                i = j;
                while (i < n && essl_pis_digit(t[i]))
                    i++;
            }
        }
    }
    uint32_t kind = is_float ? ESSL_TOKEN_FLOAT_LITERAL : ESSL_TOKEN_INT_LITERAL;
    // The f suffix needs a point or an exponent before it; "1f" is the integer 1 and then the word
    // "f".
    if (suffixes && i < n && is_float && (t[i] == 'f' || t[i] == 'F'))
        i++;
    else if (suffixes && i < n && !is_float && (t[i] == 'u' || t[i] == 'U')) {
        i++;
        kind = ESSL_TOKEN_UINT_LITERAL;
    }
    *at = i;
    return kind;
}

bool essl_pscan_all(essl_pscan *scan)
{
    const char *t = scan->text;
    const int32_t n = scan->length;
    // A reference to the shared cursor, so each advance here is recorded in the scan state.
    int32_t &i = scan->at;
    while (i < n) {
        const char c = t[i];
        if (c == '\n') {
            scan->at_line_start = true;
            i++;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            i++;
            continue;
        }
        // Stops on the newline instead of passing it, so the next round marks the line start.
        if (c == '/' && i + 1 < n && t[i + 1] == '/') {
            while (i < n && t[i] != '\n')
                i++;
            continue;
        }
        if (c == '/' && i + 1 < n && t[i + 1] == '*') {
            int32_t j = i + 2;
            while (j + 1 < n && !(t[j] == '*' && t[j + 1] == '/'))
                j++;
            if (j + 1 >= n)
                return _essl_error_report(scan->pp->log, ESSL_ERROR_CODE_PREPROCESSOR, static_cast<uint32_t>(i),
                                          "Unterminated comment\n"),
                       false;
            i = j + 2;
            continue;
        }
        // A '#' further along a line matches no operator either and ends as an invalid character.
        if (c == '#' && scan->at_line_start) {
            int32_t end = i + 1;
            while (end < n && t[end] != '\n')
                end++;
            if (!essl_pdirective(scan, i + 1, end))
                return false;
            // Resumes at the newline; the directive's text never becomes tokens.
            i = end;
            continue;
        }
        scan->at_line_start = false;
        const int32_t start = i;
        if (essl_pis_letter(c)) {
            while (i < n && (essl_pis_letter(t[i]) || essl_pis_digit(t[i])))
                i++;
            if (!essl_pemit(scan, ESSL_TOKEN_IDENTIFIER, start, i - start))
                return false;
            continue;
        }
        // A point is a number only when a digit follows; otherwise it falls through to the
        // operator table.
        if (essl_pis_digit(c) || (c == '.' && i + 1 < n && essl_pis_digit(t[i + 1]))) {
            // The emitter would fix the version too late here, because the number reader already
            // needs it to decide about suffixes.
            if (!scan->version_fixed && !essl_pfix_version(scan, ESSL_VERSION_100))
                return false;
            const uint32_t kind = essl_pnumber(scan, &i);
            if (!essl_pemit(scan, kind, start, i - start))
                return false;
            continue;
        }
        bool matched = false;
        for (const essl_poperator &op : essl_poperators) {
            const int32_t len = static_cast<int32_t>(strlen(op.text));
            // The length test comes first and keeps the comparison inside the source near its end.
            if (len <= n - i && memcmp(t + i, op.text, static_cast<size_t>(len)) == 0) {
                i += len;
                matched = essl_pemit(scan, op.code, start, len);
                // The emitter has already reported its failure, so this leaves without the invalid
                // character message.
                if (!matched)
                    return false;
                break;
            }
        }
        if (!matched)
            return _essl_error_report(scan->pp->log, ESSL_ERROR_CODE_PREPROCESSOR, static_cast<uint32_t>(i),
                                      "Invalid character in source\n"),
                   false;
    }
    return true;
}

} // namespace

// Keeps the pointer without copying the text, and must come before the run, which reads both
// fields.
void essl_pp_standin_set_source(essl_preprocessor *preprocessor, const char *source, int32_t length)
{
    preprocessor->source = source;
    preprocessor->source_length = length;
}

int essl_pp_run(essl_preprocessor *preprocessor)
{
    preprocessor->tokens = nullptr;
    // Line start is true from the outset, so a '#' on the first line is a directive.
    essl_pscan scan{preprocessor, preprocessor->source, preprocessor->source_length, 0, &preprocessor->tokens, false,
                    true};
    if (!essl_pscan_all(&scan))
        return 0;
    // A source with no tokens or named directives, such as an empty one, still gets its version
    // and keyword table before the extension state is finished.
    if (!scan.version_fixed && !essl_pfix_version(&scan, ESSL_VERSION_100))
        return 0;
    return essl_extension_finish_directives(preprocessor);
}
