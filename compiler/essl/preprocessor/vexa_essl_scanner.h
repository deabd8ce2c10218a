#ifndef VEXA_ESSL_SCANNER_H
#define VEXA_ESSL_SCANNER_H

// The lexer: cuts the shader's source text into tokens for the preprocessor,
// which is its only reader. It owns the table of the 248 token kinds with
// their keyword states, the dictionary of words that follows the language
// version and the extensions, the removal of line continuations, and the
// offset, line and column of the next byte.

#include <stdint.h>

#include "compiler/essl/preprocessor/vexa_essl_token.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/vexa_ccomp.h"

struct essl_extension_state;

// Message code of every lexical error ("L0001").
#define ESSL_ERROR_CODE_LEXER 12u

struct essl_token_table_entry {
    const char *name;
    int32_t name_length;
    // Equal to the entry's index.
    uint32_t kind;
    // The extension that owns the word, for state 3.
    uint32_t extension;
    uint32_t state;
    // What the language version makes of the kind; an extension keyword that
    // is withdrawn returns to it.
    uint32_t default_state;
};

struct essl_scanner {
    // The source strings one after the other; bytes past the length read as 0.
    const char *text;
    int32_t length;
    int32_t offset;
    int32_t line;
    int32_t column;
    // word -> token kind, for every word of state 1, 2 or 3.
    cmpbep_dict dictionary;
    essl_token_table_entry table[ESSL_TOKEN_KIND_COUNT];
    // Read for its language version.
    const essl_extension_state *extensions;
    // Token texts of identifiers and numbers.
    cmpbep_pool *text_pool;
    cmpbep_pool *table_pool;
    essl_error_log *log;
    // Set: a block comment is a blank; clear: a token of kind 246.
    uint8_t comments_as_blanks;
};

// What one call of the tokeniser works on: a copy of the scanner's fields,
// read back afterwards.
struct essl_scan_state {
    const char *text;
    int32_t length;
    int32_t offset;
    const cmpbep_dict *dictionary;
    const essl_token_table_entry *table;
    const essl_extension_state *extensions;
    essl_error_log *log;
    cmpbep_pool *text_pool;
    uint8_t comments_as_blanks;
    uint8_t comment_seen;
    // '\n' bytes inside a block comment.
    int32_t newlines;
};

// A token's text: NUL-terminated for identifiers and numbers, a pointer into
// the source otherwise (a block comment's is a constant " ").
struct essl_token_text {
    const char *text;
    int32_t length;
};

// The total length is the sum of the lengths. The table starts with the ESSL
// 1.00 states. 0 after marking the log out of memory.
int essl_scanner_init(essl_scanner *scanner, cmpbep_pool *text_pool, cmpbep_pool *table_pool, essl_error_log *log,
                      const essl_extension_state *extensions, const char *text, const int32_t lengths[],
                      uint32_t count);
// The ESSL 3.00 states, and from ESSL 3.10 on the 3.10 ones; 0 after marking
// the log out of memory.
int essl_scanner_enable_version_keywords(essl_scanner *scanner);
// text may be NULL.
uint32_t essl_scanner_next_token(essl_scanner *scanner, essl_token_text *text);
int32_t essl_scanner_offset(const essl_scanner *scanner);
int32_t essl_scanner_line(const essl_scanner *scanner);
int32_t essl_scanner_column(const essl_scanner *scanner);
// From ESSL 3.00 on, the rest of the source from the offset on becomes a copy
// without line continuations; 0 after marking the log out of memory.
int essl_scanner_splice_lines(essl_scanner *scanner);
// The copy of text from offset on, without backslash-newline pairs, ending
// with a newline and a NUL; *copy_length counts the NUL. NULL when memory ran
// out.
char *essl_copy_without_continuations(cmpbep_pool *pool, const char *text, int32_t length, int32_t offset,
                                      int32_t *copy_length);

// The tokeniser proper; advances state->offset.
uint32_t essl_scan_token(essl_scan_state *state, essl_token_text *text);

// State 2: the parser refuses the word or operator.
int essl_scanner_is_reserved(const essl_scanner *scanner, uint32_t kind);
// The extension that owns a keyword of state 3; 0 for none.
uint32_t essl_scanner_keyword_extension(const essl_scanner *scanner, uint32_t kind);
// The kind a word scans as: its keyword kind, or the identifier kind.
uint32_t essl_scanner_word_kind(const essl_scanner *scanner, const char *word, int32_t length);

// ---- predicates for the parser ----

int essl_token_is_call_start(uint32_t kind, uint32_t next_kind);
int essl_token_is_index_start(uint32_t kind, uint32_t next_kind);
// The three number literals, true and false.
int essl_token_is_literal(uint32_t kind);
// '!', '-', '+' or '~' where no operand ends before it.
int essl_token_is_unary_context(uint32_t kind, uint32_t previous_kind);
// '++' or '--' where no operand ends before it.
int essl_token_is_prefix_incdec(uint32_t kind, uint32_t previous_kind);
// Operands of one of the parser's 19 expression-operator classes; -1 for a
// call's variable count and above 18.
int essl_operand_count_of_class(int32_t operator_class);

#endif
