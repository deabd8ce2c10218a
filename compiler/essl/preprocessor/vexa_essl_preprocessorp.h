#ifndef VEXA_ESSL_PREPROCESSORP_H
#define VEXA_ESSL_PREPROCESSORP_H

// What the preprocessor's files share: message codes, token reads, the
// pending list and line skipping.

#include "compiler/essl/preprocessor/vexa_essl_preprocessor.h"

// Message codes of the preprocessor ("P0001" to "P0009").
#define ESSL_PP_CODE_P0001 3u
#define ESSL_PP_CODE_P0002 4u
#define ESSL_PP_CODE_P0003 5u
#define ESSL_PP_CODE_P0005 7u
#define ESSL_PP_CODE_P0006 8u
#define ESSL_PP_CODE_P0007 9u
#define ESSL_PP_CODE_P0008 10u
#define ESSL_PP_CODE_P0009 11u

// Identifiers and keywords.
inline bool essl_ppp_is_word(uint32_t kind)
{
    return kind >= ESSL_TOKEN_IDENTIFIER && kind <= 234u;
}

inline bool essl_ppp_ends_line(uint32_t kind)
{
    return kind == ESSL_TOKEN_NEWLINE || kind == ESSL_TOKEN_END_OF_FILE;
}

inline uint32_t essl_ppp_at(const essl_preprocessor *pp)
{
    return static_cast<uint32_t>(essl_scanner_offset(pp->scanner));
}

bool essl_ppp_text_is(const essl_pp_token &token, const char *word);
// One token of the lookahead or the lexer, blanks included.
essl_pp_token essl_ppp_read(essl_preprocessor *pp);
essl_pp_token essl_ppp_read_nonblank(essl_preprocessor *pp);
// The pending head, fetched from the lexer when the list is empty; newlines
// before it are dropped when asked. NULL when memory ran out.
essl_pp_token_node *essl_ppp_peek(essl_preprocessor *pp, bool drop_newlines);
essl_pp_token essl_ppp_pop(essl_preprocessor *pp);
void essl_ppp_clear_pending(essl_preprocessor *pp);
// Drops the pending list and reads to the end of the line, unless the token
// last taken (kind) already ended it or a pending one does.
void essl_ppp_skip_line(essl_preprocessor *pp, uint32_t last_kind);
// Ends an expression line: takes the newline left pending by the
// collection, or skips what is left of the line.
void essl_ppp_end_expression_line(essl_preprocessor *pp);
bool essl_ppp_append(essl_preprocessor *pp, essl_pp_token_list *list, const essl_pp_token &token);
void essl_ppp_release_list(essl_preprocessor *pp, essl_pp_token_list *list);
// NUL-terminated copy in the work pool; NULL after marking the log.
char *essl_ppp_copy(essl_preprocessor *pp, const char *text, int32_t length);
// Kind 2 token of a decimal number; text NULL after marking the log.
essl_pp_token essl_ppp_number_token(essl_preprocessor *pp, int32_t value);

// The macro a word names, unless it is hidden for the token; NULL otherwise.
const essl_pp_macro *essl_ppp_macro_of(const essl_preprocessor *pp, const essl_pp_token &token);
// The list is read before whatever is pending; it is left empty.
void essl_ppp_put_in_front(essl_preprocessor *pp, essl_pp_token_list *list);
// Stands for a line end already read, so that the directive can take it as
// after any expression.
bool essl_ppp_push_line_end(essl_preprocessor *pp);

#endif
