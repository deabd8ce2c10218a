#ifndef VEXA_ESSL_PREPROCESSOR_H
#define VEXA_ESSL_PREPROCESSOR_H

// The preprocessor as the extension state reaches it: its pool and log, the
// lexer's keyword table, the extension state, and the macros it defines for
// the extensions of the language version. The directives themselves are not
// run here yet.

#include <stdint.h>

#include "compiler/essl/vexa_essl_keyword.h"
#include "compiler/interface/vexa_ccomp.h"
#include "compiler/interface/vexa_ccomp_error.h"

struct essl_extension_state;

struct essl_preprocessor {
    cmpbep_pool *pool;
    essl_error_log *log;
    essl_keyword_table *keywords;
    essl_extension_state *extensions;
    // name -> macro; object-like macros defined to 1 are all there is yet.
    cmpbep_dict macros;
};

// 0 when memory ran out.
int essl_pp_standin_init(essl_preprocessor *preprocessor, cmpbep_pool *pool, essl_error_log *log,
                         essl_keyword_table *keywords, essl_extension_state *extensions);
// An object-like macro that expands to 1, replacing one of the same name.
int essl_pp_define_macro_one(essl_preprocessor *preprocessor, const char *name, int32_t length);

#endif
