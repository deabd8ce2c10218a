#ifndef VEXA_ESSL_PREPROCESSOR_H
#define VEXA_ESSL_PREPROCESSOR_H

// The preprocessor: turns the lexer's tokens into the parser's. It runs the
// directives, evaluates #if, #elif and #line expressions, expands macros
// with hide sets, supplies the predefined macros, drops blanks, comments and
// newlines and settles the language version from a leading #version.

#include <stdint.h>

#include "compiler/essl/preprocessor/vexa_essl_scanner.h"
#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/vexa_ccomp.h"

struct essl_extension_state;

// One token for the parser. Positions are byte offsets into the source; the
// two further words are copied into every node built from the token.
struct essl_pp_output_token {
    essl_pp_output_token *next;
    uint32_t code;
    const char *text;
    int32_t length;
    uint32_t position;
    uint32_t position_a;
    uint32_t position_b;
    int32_t line;
    int32_t column;
};
using essl_token_record = essl_pp_output_token;

// The macro names a token must not be expanded by again. Immutable once
// made, so tokens of one expansion share one set and a union only adds the
// names missing from the larger side.
struct essl_pp_hide_set {
    const essl_pp_hide_set *rest;
    const char *name;
    int32_t length;
};

struct essl_pp_token {
    uint32_t kind;
    const char *text;
    int32_t length;
    const essl_pp_hide_set *hide_set;
    int32_t offset;
};

struct essl_pp_token_node {
    essl_pp_token_node *next;
    essl_pp_token token;
};

struct essl_pp_token_list {
    essl_pp_token_node *head;
    essl_pp_token_node *tail;
};

struct essl_pp_list_token {
    essl_pp_list_token *next;
    uint32_t kind;
    const char *text;
    int32_t length;
};

// Kinds 1 to 8 of the predefined macros.
#define ESSL_PP_MACRO_SOURCE 0u
#define ESSL_PP_MACRO_LINE 1u
#define ESSL_PP_MACRO_FILE 2u
#define ESSL_PP_MACRO_VERSION 3u
#define ESSL_PP_MACRO_GL_ES 4u
#define ESSL_PP_MACRO_PRECISION_HIGH 5u
#define ESSL_PP_MACRO_QOR_VEXA 6u
#define ESSL_PP_MACRO_HW_REV_MAJOR 7u
#define ESSL_PP_MACRO_HW_REV_MINOR 8u

struct essl_pp_macro {
    const char *name;
    int32_t name_length;
    // Blanks kept, one per run; NULL when empty.
    essl_pp_list_token *replacement;
    // NULL for an object-like macro; "()" is one parameter "%empty%" of kind
    // 247.
    essl_pp_list_token *parameters;
    uint32_t kind;
};

struct essl_pp_conditional {
    essl_pp_conditional *next;
    int32_t else_seen;
};

// Skip modes.
#define ESSL_PP_SKIP_TO_ENDIF 1
#define ESSL_PP_SKIP_UNTAKEN 2
#define ESSL_PP_SKIP_NESTED 4

struct essl_pp_skip {
    essl_pp_skip *next;
    int32_t mode;
};

// One value of an evaluated expression; its kind is that of its leftmost
// operand.
struct essl_pp_value {
    uint32_t kind;
    int32_t value;
    uint8_t valid;
};

// Tokens macro expansion may make in one compile, plus
// ESSL_PP_EXPANSION_PER_BYTE for each source byte; past it the source is
// refused as out of memory (nested doubling grows exponentially). Every
// expanded token costs about a hundred bytes once preprocessed and parsed,
// so a small source just below the limit stays within a few tens of MB, and
// a large one within a bounded multiple of its own size: a macro-heavy
// shader expands to about one token per source byte.
#define ESSL_PP_EXPANSION_LIMIT (1u << 18)
#define ESSL_PP_EXPANSION_PER_BYTE 2u
// Nested pre-expansions of macro arguments.
#define ESSL_PP_NESTING_LIMIT 200

struct essl_preprocessor {
    // The persistent pool and the work pool; everything of the preprocessor
    // comes from the work pool.
    cmpbep_pool *pool;
    cmpbep_pool *work_pool;
    essl_error_log *log;
    essl_scanner *scanner;
    essl_extension_state *extensions;
    essl_pp_token lookahead;
    // 0 on the first line, 1 inside a line, 2 at the start of a later one.
    int32_t line_position;
    // name -> essl_pp_macro.
    cmpbep_dict macros;
    essl_pp_token_node *pending;
    essl_pp_token_node *free_nodes;
    essl_pp_conditional *conditionals;
    essl_pp_skip *skips;
    // The values of the last evaluated expression.
    essl_pp_value *results;
    int32_t result_count;
    uint8_t non_preprocessor_token;
    // The output: the parser takes tokens from the head.
    essl_pp_output_token *tokens;
    essl_pp_output_token *tokens_tail;
    uint32_t expanded_tokens;
    uint32_t expansion_limit;
    int32_t nesting;
};

// Sets up the state, preprocesses the prelude (only its directives count)
// and defines the predefined macros. 0 when memory ran out or the prelude
// failed.
int essl_pp_init(essl_preprocessor *preprocessor, cmpbep_pool *pool, cmpbep_pool *work_pool, essl_error_log *log,
                 essl_scanner *scanner, essl_extension_state *extensions, const char *prelude, int32_t prelude_length);
// Preprocesses the whole source into the token list; 0 after an error that
// ends preprocessing or when memory ran out.
int essl_pp_run(essl_preprocessor *preprocessor);
// Settles the language version from a leading #version (ESSL 1.00 without
// one) and switches the lexer and the extension state to it.
int essl_pp_detect_version(essl_preprocessor *preprocessor);
// The next preprocessed token; kind and text may be NULL.
int essl_pp_get_token(essl_preprocessor *preprocessor, uint32_t *kind, essl_token_text *text);
// An object-like macro that expands to 1, replacing one of the same name.
int essl_pp_define_macro_one(essl_preprocessor *preprocessor, const char *name, int32_t length);
// #define and #undef: reserved and (from ESSL 3.00 on) too long names.
int essl_pp_check_macro_name(essl_preprocessor *preprocessor, const char *name, int32_t length);

// ---- used by the directives and the expressions ----

// The pending head, else the next non-blank token of the lookahead or the
// lexer.
essl_pp_token essl_pp_next_token(essl_preprocessor *preprocessor);
uint32_t essl_pp_next_nonblank_kind(essl_preprocessor *preprocessor);
// Appends one invocation's expansion to the list; the invocation's '(' (for
// a function-like macro) is at the head of the pending list.
int essl_pp_expand_macro(essl_preprocessor *preprocessor, const essl_pp_macro *macro, const essl_pp_token *invocation,
                         essl_pp_token_list *list, int expression_mode);
int essl_pp_expand_macro_in_expression(essl_preprocessor *preprocessor, const essl_pp_macro *macro,
                                       const essl_pp_token *invocation, essl_pp_token_list *list);
int essl_pp_hide_set_contains(const essl_pp_hide_set *set, const char *name, int32_t length);

// Expression mode 1 (#if, #elif) or 0 (#line); the values are left in the
// result list. *ok is cleared for an invalid expression, which is no failure.
int essl_pp_eval_expression(essl_preprocessor *preprocessor, int mode, uint8_t *ok);
int essl_pp_collect_expression(essl_preprocessor *preprocessor, int mode, essl_pp_token_list *tokens, uint8_t *ok);
// Right after the word "defined"; *result (when given) is the 1 or 0 token.
int essl_pp_defined_operator(essl_preprocessor *preprocessor, essl_pp_token *result);

// The token after a line-starting '#'; *consumed is set when the directive's
// line has been read to its end.
int essl_pp_directive(essl_preprocessor *preprocessor, const essl_token_text *name, int *consumed);
int essl_pp_skip_conditional(essl_preprocessor *preprocessor);

#endif
