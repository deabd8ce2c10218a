// The preprocessor's state held to what the extension directives need: the
// macros of the extensions are recorded by name, nothing is expanded.

#include "compiler/essl/vexa_essl_preprocessor.h"

namespace {

// Every recorded macro expands to the single token "1".
char essl_ppp_one[] = "1";

} // namespace

int essl_pp_standin_init(essl_preprocessor *preprocessor, cmpbep_pool *pool, essl_error_log *log, essl_scanner *scanner,
                         essl_extension_state *extensions)
{
    preprocessor->pool = pool;
    preprocessor->log = log;
    preprocessor->scanner = scanner;
    preprocessor->extensions = extensions;
    preprocessor->tokens = nullptr;
    return cmpbep_dict_init(&preprocessor->macros, pool);
}

int essl_pp_define_macro_one(essl_preprocessor *preprocessor, const char *name, int32_t length)
{
    if (cmpbep_dict_insert(&preprocessor->macros, name, length, essl_ppp_one))
        return 1;
    _essl_error_set_out_of_memory(preprocessor->log);
    return 0;
}
