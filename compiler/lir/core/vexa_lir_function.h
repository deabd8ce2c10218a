#ifndef VEXA_LIR_FUNCTION_H
#define VEXA_LIR_FUNCTION_H

// Functions of the module: the function list and lookup, parameter, call
// and call-result nodes, exits, destruction of a function's nodes and deep
// clones. The call graph is rebuilt by lir_module_find_recursion
// (compiler/interface/support/vexa_ccomp_lir.h), which also orders and prunes the
// function list. NULL and false mean the pool is exhausted, or for a clone
// also that a block or value had no copy.

#include <stdint.h>

#include "compiler/lir/vexa_lir.h"

// lir_function_new, then appended to the module's function list.
lir_function *lir_module_add_function(lir_context *context, uint32_t ret_count, const lir_type *ret_types,
                                      const char *name, uint32_t is_entry, uint32_t param_count,
                                      const lir_type *param_types);
// The first listed function of exactly that name.
lir_function *lir_module_find_function(lir_context *context, const char *name);

// Entry index of the function's parameter nodes; index must be below its
// parameter count.
lir_node *lir_node_new_parameter(lir_context *context, lir_block *block, lir_type type, uint32_t index);
// Counts the call at the callee; the arguments become operands 0 to count - 1.
// Not chained: lir_build_call orders it among the side effects.
lir_node *lir_node_new_call(lir_context *context, lir_block *block, lir_function *callee, uint32_t count,
                            lir_node *const *arguments);
// Return value index of the call.
lir_node *lir_node_new_call_result(lir_context *context, lir_block *block, lir_type type, lir_node *call,
                                   uint32_t index);
// Makes the block the exit; count > 0 returns the first count values through
// a return-values node. The block's edges stay.
lir_function *lir_block_make_exit(lir_context *context, lir_block *block, uint32_t count, lir_node *const *values);
// Every node of every block; blocks and edges stay.
void lir_function_destroy_nodes(lir_function *function);

// A copy of the function under a new name, not listed in the module. The
// source's dominators are computed when not current.
lir_function *lir_function_clone(lir_context *context, const char *name, lir_function *function);
// Copies block and its dominator-tree subtree into function, mapping every
// block and node to its copy in map. children is lir_cfg_dom_children of
// the source. With params_undef, parameters become undefs.
bool lir_clone_block_subtree(lir_context *context, cutils_ptrdict *map, const cmpbep_ptr_set *children,
                             lir_function *function, lir_block *block, uint32_t params_undef);

// Destroys the LLVM module and then the LLVM context of the compile, when
// they exist, and clears both slots.
void lir_context_release_llvm(lir_context *context);

#endif
