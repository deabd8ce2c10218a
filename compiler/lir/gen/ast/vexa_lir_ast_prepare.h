#ifndef VEXA_LIR_AST_PREPARE_H
#define VEXA_LIR_AST_PREPARE_H

// The two rewrites of a shader's analysed syntax tree before it is lowered:
// the entry preparation (the inputs the driver supplies, built-in inputs and
// outputs turned into ordinary globals, and the entry wrappers that copy
// them in and out around main), and the lowering of functions that return
// a structure, matrix or array to functions that write their result
// through an extra out parameter. Every routine returns 0 (or NULL) when
// memory ran out; the translation unit is then abandoned.

#include <stdint.h>

#include "compiler/essl/sema/vexa_essl_frontend.h"

// Entry-table slots.
#define LIR_AST_ENTRY_SLOT 0u
#define LIR_AST_GEOMETRY_OUTPUT_SLOT 1u
#define LIR_AST_FRAGMENT_OUTPUT_SLOT 9u

// Wrapper kinds of fragment shaders.
#define LIR_AST_WRAPPER_SINGLE 0u
#define LIR_AST_WRAPPER_MRT 1u
#define LIR_AST_WRAPPER_BLOCK 2u

struct lir_ast_prepare_state {
    cmpbep_pool *pool;
    essl_error_log *log;
    essl_type_store *types;
    // The stage's built-in output names, which zero initialisation skips.
    const char *const *excluded_names;
    uint32_t excluded_count;
    // Filled by lir_ast_prepare_entry for the helpers.
    essl_frontend_result *program;
    essl_node *unit;
    essl_symbol *main_function;
};

int lir_ast_prepare_entry(lir_ast_prepare_state *state, essl_frontend_result *program, essl_node *unit,
                          essl_symbol *main_function, cmpbep_ptr_array *extra_functions);
int lir_ast_lower_aggregate_returns(cmpbep_pool *pool, essl_type_store *types, essl_frontend_result *program,
                                    essl_error_log *log);

// ---- helpers ----

// Rebuilds the output list from its symbols of storage 6, 8 and 17: each
// used one (transform-feedback copies aside) gets a copy that keeps the
// output role, the old symbol becomes a plain global, and the body gets
// copy = old.
int lir_ast_redirect_outputs(cmpbep_pool *pool, essl_error_log *log, essl_frontend_result *program,
                             essl_node *wrapper_body, essl_symbol_list_head *outputs);
essl_symbol *lir_ast_declare_driver_input(cmpbep_pool *pool, essl_error_log *log, essl_frontend_result *program,
                                          essl_node *unit, essl_scope *scope, const char *name, essl_type *type,
                                          uint32_t storage_kind, uint32_t scope_class, uint32_t builtin_id, int used);
int lir_ast_declare_xfb_outputs(cmpbep_pool *pool, essl_error_log *log, essl_frontend_result *program, essl_node *unit);
int lir_ast_inline_frag_depth_stencil(cmpbep_pool *pool, essl_error_log *log, essl_frontend_result *program,
                                      essl_node *unit, essl_scope *scope, essl_symbol *wrapper,
                                      essl_node **depth_assignment, essl_node **stencil_assignment);
essl_node *lir_ast_make_inlined_output(cmpbep_pool *pool, essl_symbol *output, const char *name, int32_t length,
                                       essl_scope *scope, essl_symbol *wrapper);
int lir_ast_global_initialisers(cmpbep_pool *pool, essl_error_log *log, essl_frontend_result *program, essl_node *unit,
                                essl_node *wrapper_body, const char *const *excluded_names, uint32_t excluded_count);
essl_node *lir_ast_zero_value(cmpbep_pool *pool, essl_error_log *log, essl_type *type, const essl_node *position_source,
                              int constant);
int lir_ast_make_entry_wrapper(lir_ast_prepare_state *state, const char *name, int32_t length, uint32_t slot);
int lir_ast_add_jump_parameters(lir_ast_prepare_state *state, essl_symbol *wrapper, essl_node *call);
// "__startMRT" for kind 1, "__start" otherwise.
const char *lir_ast_entry_name(uint32_t kind);

// Small shared builders.
int32_t lir_ast_name_length(const char *name);
essl_node *lir_ast_ref(cmpbep_pool *pool, essl_symbol *symbol);
essl_node *lir_ast_assign(cmpbep_pool *pool, essl_node *target, essl_node *value);
// Appends statement to the unit (or block); 0 when memory ran out.
int lir_ast_append(cmpbep_pool *pool, essl_error_log *log, essl_node *parent, essl_node *statement);
// A global copy of symbol (name, type, qualifiers, scope class, storage,
// built-in id), entered in the unit's scope and declared in the unit.
essl_symbol *lir_ast_redeclare(cmpbep_pool *pool, essl_error_log *log, essl_node *unit, essl_symbol *symbol);
// Storage 0, built-in id 0, global scope class.
void lir_ast_demote(essl_symbol *symbol);

#endif
