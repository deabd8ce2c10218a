// Scanning of one token, the scanner's position bookkeeping and the removal
// of line continuations.

#include <string.h>

#include "compiler/essl/preprocessor/vexa_essl_extension.h"
#include "compiler/essl/preprocessor/vexa_essl_scanner.h"

namespace {

// The block comment's text; its bytes are gone once it has been scanned.
const char essl_pcomment_text[] = " ";

// Past the end, the text reads as NUL bytes.
uint8_t essl_pbyte(const essl_scan_state *s, int32_t at)
{
    // Lets the scanning code look one or two bytes ahead without a length check of its own. A NUL
    // inside the text reads the same as the end, so it ends the input too.
    return at < s->length ? static_cast<uint8_t>(s->text[at]) : 0;
}

bool essl_pis_letter(uint8_t c)
{
    // Bytes from 0xC0 up are not letters here; the identifier code tests for them separately.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool essl_pis_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

bool essl_pis_hex(uint8_t c)
{
    return essl_pis_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Past a UTF-8 sequence whose lead byte (0xC0 and up) is at at. The
// continuation bytes are not checked, but a sequence cut short by the end of
// the text (or a NUL, which ends the input) stops there.
int32_t essl_pskip_utf8(const essl_scan_state *s, int32_t at)
{
    const uint8_t lead = essl_pbyte(s, at);
    // The lead byte alone fixes the length: 0xE2 at offset 10 gives two extra bytes and a return
    // of 13, 0xC3 there gives 12.
    const int32_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    at++;
    for (int32_t i = 0; i < extra && essl_pbyte(s, at) != 0; i++)
        at++;
    return at;
}

// The longest of the operators that begin with one byte: the byte alone,
// the byte doubled, the byte followed by '=', or the doubled byte followed
// by '=' (only '<' and '>' have these).
struct essl_poperator_row {
    // A kind of 0 in the two doubled fields means that form does not exist. The with_equals field
    // has no such mark, because every row fills it and the lookup returns it unchecked.
    char first;
    uint8_t alone;
    uint8_t with_equals;
    uint8_t doubled;
    uint8_t doubled_with_equals;
};

const essl_poperator_row essl_poperator_rows[] = {
    {'!', 18, 34, 0, 0},  {'%', 42, 49, 0, 0},   {'&', 44, 50, 37, 0}, {'*', 21, 29, 0, 0},
    {'+', 20, 27, 35, 0}, {'-', 19, 28, 36, 0},  {'/', 22, 30, 0, 0},  {'<', 24, 31, 48, 46},
    {'=', 12, 33, 0, 0},  {'>', 25, 32, 47, 45}, {'^', 41, 51, 39, 0}, {'|', 43, 52, 38, 0},
};

struct essl_psingle {
    char byte;
    uint8_t kind;
};

// Bytes that stand alone whatever follows them. They are searched after the rows above and share
// no first byte with them, so a byte that gains a second form has to move to that table.
const essl_psingle essl_psingles[] = {
    {'#', 4},  {'(', 13},  {')', 14}, {',', 10}, {':', 11}, {';', 7},  {'?', 26},
    {'[', 15}, {'\\', 23}, {']', 16}, {'{', 8},  {'}', 9},  {'~', 40}, {'.', 17},
};

// Kind 0 with its bytes taken, or the operator's kind.
uint32_t essl_poperator(const essl_scan_state *s, int32_t start, int32_t *end)
{
    const uint8_t c = essl_pbyte(s, start);
    for (const essl_poperator_row &row : essl_poperator_rows) {
        if (row.first != static_cast<char>(c))
            continue;
        const uint8_t next = essl_pbyte(s, start + 1);
        // Testing '=' first makes "==" come out as 33 through with_equals, although the '=' row
        // has no doubled form.
        if (next == '=') {
            *end = start + 2;
            return row.with_equals;
        }
        if (next == c && row.doubled != 0) {
            // For "<<=" the second byte is '<' and the third '=', so three bytes are taken as kind
            // 46; "<<" followed by anything else takes two as kind 48.
            if (row.doubled_with_equals != 0 && essl_pbyte(s, start + 2) == '=') {
                *end = start + 3;
                return row.doubled_with_equals;
            }
            *end = start + 2;
            return row.doubled;
        }
        *end = start + 1;
        return row.alone;
    }
    for (const essl_psingle &single : essl_psingles)
        if (single.byte == static_cast<char>(c)) {
            *end = start + 1;
            return single.kind;
        }
    return 0;
}

// The NUL-terminated copy an identifier or a number keeps; kind 0 when
// memory ran out.
uint32_t essl_pword_token(essl_scan_state *s, int32_t start, uint32_t kind, essl_token_text *text)
{
    // The caller must already have moved the offset past the word, since the length is measured
    // from it.
    const int32_t length = s->offset - start;
    const char *copy = cmpbep_string_to_cstr(s->text_pool, s->text + start, length);
    if (copy == nullptr) {
        _essl_error_set_out_of_memory(s->log);
        return ESSL_TOKEN_END_OF_FILE;
    }
    if (text != nullptr)
        *text = essl_token_text{copy, length};
    if (kind != ESSL_TOKEN_IDENTIFIER)
        return kind;
    // The dictionary stores the token kind itself in the pointer value, so a null result means the
    // word is not listed and stays a plain identifier.
    const uintptr_t found = reinterpret_cast<uintptr_t>(cmpbep_dict_lookup(s->dictionary, copy, length));
    return found != 0 ? static_cast<uint32_t>(found) : ESSL_TOKEN_IDENTIFIER;
}

uint32_t essl_pidentifier(essl_scan_state *s, int32_t start, essl_token_text *text)
{
    // The caller has checked the first byte, so digits can be accepted at every position here. A
    // stray byte from 0x80 to 0xBF ends the word.
    int32_t at = start;
    for (;;) {
        const uint8_t c = essl_pbyte(s, at);
        if (essl_pis_letter(c) || essl_pis_digit(c))
            at++;
        else if (c >= 0xC0)
            at = essl_pskip_utf8(s, at);
        else
            break;
    }
    s->offset = at;
    return essl_pword_token(s, start, ESSL_TOKEN_IDENTIFIER, text);
}

uint32_t essl_pnumber(essl_scan_state *s, int32_t start, essl_token_text *text)
{
    // Where the unsigned literal is switched off in the table, "1u" scans as the integer "1"
    // followed by the identifier "u".
    const bool unsigned_on = s->table[ESSL_TOKEN_UINT_LITERAL].state != ESSL_KEYWORD_NONE;
    const bool float_suffix_on = s->extensions != nullptr && s->extensions->version >= ESSL_VERSION_300;
    int32_t at = start;
    bool is_float = false;
    const uint8_t second = essl_pbyte(s, at + 1);
    // Hexadecimal takes a branch of its own because 'e' is a digit there: "0x1e+2" is the literal
    // "0x1e", then '+', then "2".
    if (essl_pbyte(s, at) == '0' && (second == 'x' || second == 'X')) {
        at += 2;
        while (essl_pis_hex(essl_pbyte(s, at)))
            at++;
    } else {
        // Digits 8 and 9 after a leading 0 are taken here; the literal's
        // conversion judges octal forms.
        while (essl_pis_digit(essl_pbyte(s, at)))
            at++;
        // A literal such as ".5" gets here with no digits taken yet, and "1." is a float with none
        // after the point.
        if (essl_pbyte(s, at) == '.') {
            is_float = true;
            at++;
            while (essl_pis_digit(essl_pbyte(s, at)))
                at++;
        }
        const uint8_t e = essl_pbyte(s, at);
        if (e == 'e' || e == 'E') {
            is_float = true;
            at++;
            const uint8_t sign = essl_pbyte(s, at);
            if (sign == '+' || sign == '-')
                at++;
            while (essl_pis_digit(essl_pbyte(s, at)))
                at++;
        }
    }
    uint32_t kind = is_float ? ESSL_TOKEN_FLOAT_LITERAL : ESSL_TOKEN_INT_LITERAL;
    const uint8_t suffix = essl_pbyte(s, at);
    // The suffix stays part of the token's text. With suffixes on, "1.5e-3f" is one float of seven
    // bytes, while "1f" is the integer "1" and then the identifier "f".
    if (is_float && float_suffix_on && (suffix == 'f' || suffix == 'F'))
        at++;
    else if (!is_float && unsigned_on && (suffix == 'u' || suffix == 'U')) {
        at++;
        kind = ESSL_TOKEN_UINT_LITERAL;
        const uint8_t after = essl_pbyte(s, at);
        // The letters start the next token; the literal stays unsigned.
        if (essl_pis_letter(after) || essl_pis_digit(after))
            _essl_error_report(s->log, ESSL_ERROR_CODE_LEXER, static_cast<uint32_t>(start),
                               "Invalid suffix on integer constant\n");
    }
    s->offset = at;
    return essl_pword_token(s, start, kind, text);
}

// Past "/*" at start; kind 0 when the comment does not end.
uint32_t essl_pblock_comment(essl_scan_state *s, int32_t start, essl_token_text *text)
{
    s->comment_seen = 1;
    for (int32_t at = start + 2;; at++) {
        const uint8_t c = essl_pbyte(s, at);
        if (c == 0) {
            _essl_error_report(s->log, ESSL_ERROR_CODE_LEXER, static_cast<uint32_t>(start), "Unterminated comment\n");
            // The offset stays on the NUL or at the end, so the next scan reports the end of the
            // input again.
            s->offset = at < s->length ? at : s->length;
            if (text != nullptr)
                *text = essl_token_text{s->text + s->offset, 0};
            return ESSL_TOKEN_END_OF_FILE;
        }
        // A "\r\n" pair counts once, by its '\n'.
        if (c == '\n')
            s->newlines++;
        else if (c == '*' && essl_pbyte(s, at + 1) == '/') {
            s->offset = at + 2;
            if (text != nullptr)
                *text = essl_token_text{essl_pcomment_text, 1};
            return s->comments_as_blanks ? ESSL_TOKEN_BLANK : ESSL_TOKEN_COMMENT;
        }
    }
}

bool essl_pis_blank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

} // namespace

// Returns one token and moves the offset past it. The order of the tests matters: comments come
// before the operators, which would take the '/' alone, and numbers before the single '.'. The
// loop repeats after a line comment or an unknown byte, and both advance the offset, so it comes
// to an end.
uint32_t essl_scan_token(essl_scan_state *s, essl_token_text *text)
{
    for (;;) {
        const int32_t start = s->offset;
        const uint8_t c = essl_pbyte(s, start);
        // A default of one byte at the start, which the branches below correct. The clamp keeps
        // the pointer within the text when the offset lies past its end.
        if (text != nullptr)
            *text = essl_token_text{s->text + (start < s->length ? start : s->length), 1};
        if (c == 0) {
            if (text != nullptr)
                text->length = 0;
            return ESSL_TOKEN_END_OF_FILE;
        }
        if (essl_pis_blank(c)) {
            int32_t at = start + 1;
            while (essl_pis_blank(essl_pbyte(s, at)))
                at++;
            s->offset = at;
            if (text != nullptr)
                text->length = at - start;
            return ESSL_TOKEN_BLANK;
        }
        if (c == '\n' || c == '\r') {
            const uint8_t next = essl_pbyte(s, start + 1);
            // "\r\n" and "\n\r" are one newline token, whereas "\n\n" is two because the bytes are
            // equal.
            const bool pair = (next == '\n' || next == '\r') && next != c;
            s->offset = start + (pair ? 2 : 1);
            if (text != nullptr)
                text->length = pair ? 2 : 1;
            return ESSL_TOKEN_NEWLINE;
        }
        if (c == '/' && essl_pbyte(s, start + 1) == '/') {
            // The newline (or the end) after the comment is the token.
            int32_t at = start + 2;
            // Stopping before the newline keeps it as a token of its own, which is what ends a
            // directive's line.
            for (uint8_t b = essl_pbyte(s, at); b != 0 && b != '\n' && b != '\r'; b = essl_pbyte(s, at))
                at++;
            s->offset = at;
            continue;
        }
        if (c == '/' && essl_pbyte(s, start + 1) == '*')
            return essl_pblock_comment(s, start, text);
        if (essl_pis_letter(c) || c >= 0xC0)
            return essl_pidentifier(s, start, text);
        // A '.' begins a number when a digit follows; otherwise it falls through to the operators
        // as kind 17.
        if (essl_pis_digit(c) || (c == '.' && essl_pis_digit(essl_pbyte(s, start + 1))))
            return essl_pnumber(s, start, text);
        int32_t end = start;
        const uint32_t kind = essl_poperator(s, start, &end);
        if (kind != 0) {
            s->offset = end;
            if (text != nullptr)
                text->length = end - start;
            return kind;
        }
        _essl_error_report(s->log, ESSL_ERROR_CODE_LEXER, static_cast<uint32_t>(start), "Unknown character '%c'(%d)\n",
                           static_cast<char>(c), static_cast<int>(c));
        // Steps over the one reported byte and scans on, so the caller gets the next real token
        // rather than a failure.
        s->offset = start + 1;
    }
}

// Scans through a temporary state rebuilt on each call, then writes back the offset, line and
// column. The state's newline count therefore starts at zero and covers this token alone.
uint32_t essl_scanner_next_token(essl_scanner *scanner, essl_token_text *text)
{
    essl_scan_state state{};
    state.text = scanner->text;
    state.length = scanner->length;
    state.offset = scanner->offset;
    state.dictionary = &scanner->dictionary;
    state.table = scanner->table;
    state.extensions = scanner->extensions;
    state.log = scanner->log;
    state.text_pool = scanner->text_pool;
    state.comments_as_blanks = scanner->comments_as_blanks;
    const uint32_t kind = essl_scan_token(&state, text);
    if (kind == ESSL_TOKEN_NEWLINE) {
        scanner->line++;
        scanner->column = 1;
    } else {
        // Uses the distance between the new and the old offset, so the scanner's own offset may be
        // updated only afterwards. A two-byte word at column 5 leaves the column at 7.
        scanner->column += state.offset - scanner->offset;
        scanner->line += state.newlines;
    }
    scanner->offset = state.offset;
    return kind;
}

int32_t essl_scanner_offset(const essl_scanner *scanner)
{
    return scanner->offset;
}

int32_t essl_scanner_line(const essl_scanner *scanner)
{
    return scanner->line;
}

int32_t essl_scanner_column(const essl_scanner *scanner)
{
    return scanner->column;
}

// Copies the text up to offset unchanged, so positions already scanned stay valid, and drops each
// backslash-newline after it. The result ends in a newline and a NUL, and copy_length counts both:
// "a", backslash, newline, "b" from offset 0 becomes "ab", newline, NUL, with length 4. On failure
// copy_length is not written.
char *essl_copy_without_continuations(cmpbep_pool *pool, const char *text, int32_t length, int32_t offset,
                                      int32_t *copy_length)
{
    if (offset > length)
        offset = length;
    // At most every byte, a newline and the NUL.
    char *copy = static_cast<char *>(cmpbep_pool_alloc(pool, static_cast<size_t>(length) + 2));
    if (copy == nullptr)
        return nullptr;
    memcpy(copy, text, static_cast<size_t>(offset));
    int32_t to = offset;
    bool ends_with_continuation = false;
    for (int32_t at = offset; at < length;) {
        // A backslash as the very last byte sees a NUL here and is copied like any other byte.
        const char next = at + 1 < length ? text[at + 1] : '\0';
        if (text[at] == '\\' && (next == '\n' || next == '\r')) {
            at += 2;
            // After a backslash, "\r\n" is one line end, so all three bytes go.
            if (next == '\r' && at < length && text[at] == '\n')
                at++;
            // When the text ends in a continuation, its last byte is a newline that was not
            // copied. Without this flag the test below would take the copy as already ending in
            // one.
            ends_with_continuation = at == length;
            continue;
        }
        copy[to++] = text[at++];
    }
    const char last = length > 0 ? text[length - 1] : '\0';
    if ((last != '\n' && last != '\r') || ends_with_continuation)
        copy[to++] = '\n';
    copy[to] = '\0';
    *copy_length = to + 1;
    return copy;
}

// Call this once the version is settled, as it decides whether anything is done. The scanner's
// offset remains correct because the copy matches the old text up to there; later offsets count
// bytes of the copy.
int essl_scanner_splice_lines(essl_scanner *scanner)
{
    if (scanner->extensions->version < ESSL_VERSION_300)
        return 1;
    int32_t length = 0;
    const char *copy =
        essl_copy_without_continuations(scanner->text_pool, scanner->text, scanner->length, scanner->offset, &length);
    if (copy == nullptr) {
        _essl_error_set_out_of_memory(scanner->log);
        return 0;
    }
    scanner->text = copy;
    scanner->length = length;
    return 1;
}
