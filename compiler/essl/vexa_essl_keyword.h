#ifndef VEXA_ESSL_KEYWORD_H
#define VEXA_ESSL_KEYWORD_H

// The lexer's keyword dictionary and per-kind token entries: which words are
// keywords, reserved or owned by an extension in the shader's language
// version. The extension state enters and withdraws extension keywords here.

#include <stdint.h>

#include "compiler/essl/vexa_essl_token.h"
#include "compiler/interface/vexa_ccomp.h"

struct essl_token_table_entry {
    const char *name;
    int32_t name_length;
    uint32_t kind;
    // The extension whose keyword this is, for state 3.
    uint32_t extension;
    uint32_t state;
    // The version's own state, which a withdrawn extension keyword returns to.
    uint32_t default_state;
};

struct essl_keyword_table {
    cmpbep_pool *pool;
    // word -> token kind.
    cmpbep_dict dictionary;
    essl_token_table_entry entries[ESSL_TOKEN_KIND_COUNT];
};

// The states of the language version (mask 1, 2, 4 or 8; 0 reads as 1); 0
// when memory ran out.
int essl_keyword_table_init(essl_keyword_table *table, cmpbep_pool *pool, uint32_t version);
// The kind a scanned word gets: its keyword kind, or the identifier kind.
uint32_t essl_keyword_lookup(const essl_keyword_table *table, const char *word, int32_t length);
int essl_keyword_is_reserved(const essl_keyword_table *table, uint32_t kind);
// 0 for a kind that no extension owns.
uint32_t essl_keyword_extension(const essl_keyword_table *table, uint32_t kind);

#endif
