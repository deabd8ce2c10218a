#ifndef VEXA_LIR_PASS_H
#define VEXA_LIR_PASS_H

// The compile runner's pieces (lir_compile_run itself is declared with the
// compile context, compiler/interface/support/vexa_ccomp_lir.h): the runs of one
// list and of one pass, the trivial-function test the CFG passes share,
// and the run functions of the passes the lists name.

#include "compiler/interface/support/vexa_ccomp_lir.h"

namespace llvm {
class Module;
} // namespace llvm

// Runs the entries of a list in order: one whose minimum level lies above
// the compile's optimisation level is passed over without a pass number,
// one whose predicate answers false is passed over with one. false at the
// first pass that fails; nothing after it runs.
bool lir_run_pass_list(lir_pass_state *state, lir_gles_pass_list list);
// One pass with its scratch pool, the variant scope of a variant pass, the
// sweep of unused nodes and fresh dominators after it. false when the pass
// or that bookkeeping fails.
bool lir_run_pass(lir_pass_state *state, const lir_pass *pass);
// An internal-error line in the context's log (none when the context has
// no log): a compile that fails in the middle end says where.
void lir_report_internal(lir_context *context, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The number of entries of a list, up to its end entry.
uint32_t lir_pass_list_length(lir_gles_pass_list list);

// The state's current function has at most one block (also when there is
// no current function, as during a module pass).
bool lir_pass_function_is_trivial(const lir_pass_state *state);

// ---- run functions of the listed passes: non-zero for success ----

int lir_pass_legalize_cfg(lir_pass_state *state);
int lir_pass_split_blocks(lir_pass_state *state);
int lir_pass_inline_functions(lir_pass_state *state);
int lir_pass_tls2alloca(lir_pass_state *state);
int lir_pass_mem2reg(lir_pass_state *state);
int lir_pass_transform_for_multiview(lir_pass_state *state);
int lir_pass_mix_fast_path(lir_pass_state *state);
int lir_pass_simplify_nodes(lir_pass_state *state);
int lir_pass_rewrite_tex_ops(lir_pass_state *state);
int lir_pass_split_vector_combine(lir_pass_state *state);
int lir_pass_alloca2const(lir_pass_state *state);
int lir_pass_constant_fold_blocks(lir_pass_state *state);
int lir_pass_loop_unroll(lir_pass_state *state);
int lir_pass_optimize_basic_block_sequences(lir_pass_state *state);
int lir_pass_optimize_basic_block_joins(lir_pass_state *state);
int lir_pass_cse_nodes(lir_pass_state *state);
int lir_pass_motion_blur_opt(lir_pass_state *state);
int lir_pass_geometry_static_vertex_count(lir_pass_state *state);
int lir_pass_varying_precision(lir_pass_state *state);
int lir_pass_remove_undefs(lir_pass_state *state);
int lir_pass_sampler_srgb_workaround(lir_pass_state *state);
int lir_pass_fast_external_sampler_transform_variant(lir_pass_state *state);
int lir_pass_no_index_buffer_variant(lir_pass_state *state);
int lir_pass_conditional_select(lir_pass_state *state);
int lir_pass_optimize_precision(lir_pass_state *state);
int lir_pass_rewrite_sampler_transform_variant(lir_pass_state *state);
int lir_pass_remove_dead_code(lir_pass_state *state);
int normalize_before_llvm_run(lir_pass_state *state);
int lir_pass_program_metadata(lir_pass_state *state);
int gles_addr_alloc(lir_pass_state *state);
int spirv_addr_alloc(lir_pass_state *state);
int lir2llvm_run(lir_pass_state *state);

// A test seam of the lir2llvm pass: called on the thread that runs the
// pass, after the module is translated (module is then the LLVM module the
// back end gets) or, with module NULL, when the translation failed; its
// answer 0 fails the pass. NULL removes it.
typedef int (*lir2llvm_test_hook_fn)(lir_context *context, const lir_run_request *request, llvm::Module *module);
void lir2llvm_set_test_hook(lir2llvm_test_hook_fn hook);

#endif
