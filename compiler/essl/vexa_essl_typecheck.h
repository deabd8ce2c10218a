#ifndef VEXA_ESSL_TYPECHECK_H
#define VEXA_ESSL_TYPECHECK_H

// The type checker and the checks that follow it, as the front-end driver
// calls them. Until the checker is written, a stand-in types variable
// references, constants and operators whose operands share one type, marks
// what is used and written, and runs the precision pass; the checks after it
// are held to what the driver relies on.

#include <stdint.h>

#include "compiler/essl/vexa_essl_layout_state.h"
#include "compiler/essl/vexa_essl_precision.h"
#include "compiler/essl/vexa_essl_preprocessor.h"

struct essl_frontend_result;

struct essl_typecheck {
    cmpbep_pool *pool;
    cmpbep_pool *temporary;
    essl_error_log *log;
    essl_type_store *types;
    const lir_target *target;
    essl_extension_state *extensions;
    essl_preprocessor *lexer;
    essl_shader_layout_state *layout;
    essl_precision_context precision;
};

int essl_typecheck_init(essl_typecheck *checker, cmpbep_pool *pool, cmpbep_pool *temporary, essl_error_log *log,
                        essl_type_store *types, const lir_target *target, essl_extension_state *extensions,
                        essl_preprocessor *lexer, essl_shader_layout_state *layout);
// The checked unit, or NULL with the reason in the log.
essl_node *essl_typecheck_run(essl_typecheck *checker, essl_node *unit);
// The fragment-output location rules; 0 after a message.
int essl_check_output_locations(essl_typecheck *checker);
// The functions reachable from main into functions (callees before their
// callers, main last); *recursive set when a function reaches itself. 0 when
// memory ran out.
int essl_check_recursion(cmpbep_pool *pool, essl_frontend_result *result, cmpbep_ptr_array *functions,
                         const essl_symbol *main_function, int *recursive);
// Per-use copies of symbols whose types need them; 0 when memory ran out.
int essl_symbol_variants(cmpbep_pool *pool, essl_frontend_result *result);
// The temporaries lowering wants; 0 when memory ran out.
int essl_temporaries_pass(cmpbep_pool *pool, essl_type_store *types, essl_frontend_result *result, essl_error_log *log);
// The implicit inputs that emulated stages read; 0 when memory ran out.
int essl_frontend_add_stage_inputs(essl_frontend_result *result);
// Text naming a type, struct types by name; NULL when memory ran out.
const char *essl_type_to_string(cmpbep_pool *pool, const essl_type *type);

#endif
