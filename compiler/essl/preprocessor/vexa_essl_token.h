#ifndef VEXA_ESSL_TOKEN_H
#define VEXA_ESSL_TOKEN_H

// The token kinds of the shading language as the lexer, the preprocessor and
// the parser number them, with their printed names. Diagnostics quote the
// printed names, so both the numbers and the texts are fixed.

#include <stdint.h>

#define ESSL_TOKEN_KIND_COUNT 248u

// The kinds the front end refers to by name; every other kind is its index in
// the printed-name table.
#define ESSL_TOKEN_END_OF_FILE 0u
#define ESSL_TOKEN_FLOAT_LITERAL 1u
#define ESSL_TOKEN_INT_LITERAL 2u
#define ESSL_TOKEN_UINT_LITERAL 3u
#define ESSL_TOKEN_HASH 4u
#define ESSL_TOKEN_NEWLINE 5u
#define ESSL_TOKEN_BLANK 6u
#define ESSL_TOKEN_SEMICOLON 7u
#define ESSL_TOKEN_LEFT_BRACE 8u
#define ESSL_TOKEN_RIGHT_BRACE 9u
#define ESSL_TOKEN_COMMA 10u
#define ESSL_TOKEN_LEFT_PAREN 13u
#define ESSL_TOKEN_RIGHT_PAREN 14u
#define ESSL_TOKEN_LEFT_BRACKET 15u
#define ESSL_TOKEN_RIGHT_BRACKET 16u
#define ESSL_TOKEN_DOT 17u
#define ESSL_TOKEN_NOT 18u
#define ESSL_TOKEN_MINUS 19u
#define ESSL_TOKEN_PLUS 20u
#define ESSL_TOKEN_INCREMENT 35u
#define ESSL_TOKEN_DECREMENT 36u
#define ESSL_TOKEN_TILDE 40u
#define ESSL_TOKEN_IDENTIFIER 53u
// Kinds 54 and up are words.
#define ESSL_TOKEN_FIRST_WORD 54u
#define ESSL_TOKEN_FALSE 65u
#define ESSL_TOKEN_TRUE 88u
#define ESSL_TOKEN_SAMPLER_3D 134u
#define ESSL_TOKEN_SAMPLER_2D_SHADOW 136u
#define ESSL_TOKEN_PATCH 174u
#define ESSL_TOKEN_SAMPLE 175u
#define ESSL_TOKEN_SAMPLER_EXTERNAL 208u
#define ESSL_TOKEN_PRECISE 242u
#define ESSL_TOKEN_UNDEF_CONST 245u
#define ESSL_TOKEN_COMMENT 246u
// No token: the preprocessor's empty lookahead.
#define ESSL_TOKEN_UNKNOWN 247u

// Keyword states of a token kind.
// Not a keyword: the word scans as an identifier.
#define ESSL_KEYWORD_NONE 0u
#define ESSL_KEYWORD_AVAILABLE 1u
// The parser refuses the word.
#define ESSL_KEYWORD_RESERVED 2u
// A keyword only while its extension is in force.
#define ESSL_KEYWORD_EXTENSION 3u

// "<error>" for a kind above 247.
const char *essl_token_kind_name(uint32_t kind);

#endif
