#ifndef VEXA_ESSL_PREPROCESSOR_H
#define VEXA_ESSL_PREPROCESSOR_H

// The preprocessor as the extension state and the parser reach it: its pool
// and log, the lexer, the extension state, the macros it defines for the
// extensions of the language version, and the token queue it hands to the
// parser. Macros are recorded but never expanded yet; of the directives only
// #version, #extension and #pragma are run.

#include <stdint.h>

#include "compiler/essl/vexa_essl_scanner.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/interface/vexa_ccomp_error.h"

struct essl_extension_state;

// One token for the parser. Positions are byte offsets into the source; the
// two further words are copied into every node built from the token.
struct essl_token_record {
    essl_token_record *next;
    uint32_t code;
    const char *text;
    int32_t length;
    uint32_t position;
    uint32_t position_a;
    uint32_t position_b;
};

struct essl_preprocessor {
    cmpbep_pool *pool;
    essl_error_log *log;
    // Made over the source and the extension state by the caller.
    essl_scanner *scanner;
    essl_extension_state *extensions;
    // name -> macro; object-like macros defined to 1 are all there is yet.
    cmpbep_dict macros;
    // The output: the parser takes tokens from the head.
    essl_token_record *tokens;
};

// 0 when memory ran out.
int essl_pp_standin_init(essl_preprocessor *preprocessor, cmpbep_pool *pool, essl_error_log *log, essl_scanner *scanner,
                         essl_extension_state *extensions);
// An object-like macro that expands to 1, replacing one of the same name.
int essl_pp_define_macro_one(essl_preprocessor *preprocessor, const char *name, int32_t length);

// Scans the whole source into the token queue, fixing the language version
// (100 without #version), switching the lexer's keywords to it, removing
// line continuations from ESSL 3.00 on and running the #extension and
// #pragma lines. 0 after a reported error or when memory ran out.
int essl_pp_run(essl_preprocessor *preprocessor);

#endif
