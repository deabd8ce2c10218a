// The compile runner: the early and late pass lists of the two back ends,
// their runs over a compile context in one of four modes, and the runs of
// single passes with their bookkeeping.

#include "compiler/lir/core/vexa_lir_pass.h"

#include <stdarg.h>
#include <stdio.h>

#include "compiler/interface/support/vexa_ccomp_error.h"
#include "compiler/interface/support/vexa_ccomp_variant.h"
#include "compiler/lir/core/cfg/vexa_lir_dom.h"
#include "compiler/lir/text/vexa_lir_text.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// Blocks "optimize_basic_block_sequences" is worth running early for.
constexpr uint32_t lirp_trivial_block_limit = 5120;

// lirp_run_pass_body tests this field: a non-zero value calls the pass once for each function,
// zero calls it once for the module with state->function left null.
constexpr uint32_t lirp_per_function = 1;
constexpr uint32_t lirp_module = 0;

// The fields are the name used in failure messages, the scope, the function to run and the variant
// bits. Zero variant bits mean that the pass runs on the module without any variant split.
const lir_pass lirp_legalize_cfg = {"legalize_cfg", lirp_per_function, lir_pass_legalize_cfg, 0};
const lir_pass lirp_split_blocks = {"split_blocks", lirp_per_function, lir_pass_split_blocks, 0};
const lir_pass lirp_inline_functions = {"inline_functions", lirp_module, lir_pass_inline_functions, 0};
const lir_pass lirp_tls2alloca = {"tls2alloca", lirp_per_function, lir_pass_tls2alloca, 0};
const lir_pass lirp_mem2reg = {"mem2reg", lirp_per_function, lir_pass_mem2reg, 0};
const lir_pass lirp_transform_for_multiview = {"transform_for_multiview", lirp_per_function,
                                               lir_pass_transform_for_multiview, 0};
const lir_pass lirp_mix_fast_path = {"mix_fast_path", lirp_per_function, lir_pass_mix_fast_path, 0};
const lir_pass lirp_simplify_nodes = {"simplify_nodes", lirp_per_function, lir_pass_simplify_nodes, 0};
const lir_pass lirp_rewrite_tex_ops = {"rewrite_tex_ops", lirp_per_function, lir_pass_rewrite_tex_ops, 0};
const lir_pass lirp_split_vector_combine = {"split_vector_combine", lirp_per_function, lir_pass_split_vector_combine,
                                            0};
const lir_pass lirp_alloca2const = {"alloca2const", lirp_per_function, lir_pass_alloca2const, 0};
const lir_pass lirp_constant_fold_blocks = {"constant_fold_blocks", lirp_per_function, lir_pass_constant_fold_blocks,
                                            0};
const lir_pass lirp_loop_unroll = {"loop_unroll", lirp_per_function, lir_pass_loop_unroll, 0};
const lir_pass lirp_optimize_basic_block_sequences = {"optimize_basic_block_sequences", lirp_per_function,
                                                      lir_pass_optimize_basic_block_sequences, 0};
const lir_pass lirp_optimize_basic_block_joins = {"optimize_basic_block_joins", lirp_per_function,
                                                  lir_pass_optimize_basic_block_joins, 0};
const lir_pass lirp_cse_nodes = {"cse_nodes", lirp_per_function, lir_pass_cse_nodes, 0};
const lir_pass lirp_motion_blur_opt = {"motion_blur_opt", lirp_per_function, lir_pass_motion_blur_opt, 0};
const lir_pass lirp_geometry_static_vertex_count = {"geometry_static_vertex_count", lirp_module,
                                                    lir_pass_geometry_static_vertex_count, 0};
const lir_pass lirp_varying_precision = {"varying_precision", lirp_per_function, lir_pass_varying_precision, 0};
const lir_pass lirp_remove_undefs = {"remove_undefs", lirp_per_function, lir_pass_remove_undefs, 0};
const lir_pass lirp_sampler_srgb_workaround = {"cmpbep_sampler_srgb_workaround", lirp_per_function,
                                               lir_pass_sampler_srgb_workaround, 0};
// Non-zero variant bits make the runner open a variant split around the pass and mark the
// functions it changed.
const lir_pass lirp_fast_external_sampler_transform_variant = {
    "fast_external_sampler_transform_variant", lirp_per_function, lir_pass_fast_external_sampler_transform_variant,
    CMPBEP_VARIANT_FAST_EXTERNAL_SAMPLER_TRANSFORM};
const lir_pass lirp_no_index_buffer_variant = {"no_index_buffer_variant", lirp_per_function,
                                               lir_pass_no_index_buffer_variant, CMPBEP_VARIANT_NO_INDEX_BUFFER};
const lir_pass lirp_conditional_select = {"conditional_select", lirp_per_function, lir_pass_conditional_select, 0};
const lir_pass lirp_optimize_precision = {"optimize_precision", lirp_per_function, lir_pass_optimize_precision, 0};
const lir_pass lirp_rewrite_sampler_transform_variant = {"rewrite_sampler_transform_variant", lirp_per_function,
                                                         lir_pass_rewrite_sampler_transform_variant,
                                                         CMPBEP_VARIANT_NO_SAMPLER_TRANSFORM};
const lir_pass lirp_remove_dead_code = {"remove_dead_code", lirp_per_function, lir_pass_remove_dead_code, 0};
const lir_pass lirp_normalize_before_llvm = {"normalize_before_llvm", lirp_per_function, normalize_before_llvm_run, 0};
const lir_pass lirp_program_metadata_pass = {"program_metadata_pass", lirp_per_function, lir_pass_program_metadata, 0};
const lir_pass lirp_gles_addr_alloc = {"gles_addr_alloc", lirp_module, gles_addr_alloc, 0};
const lir_pass lirp_spirv_addr_alloc = {"spirv_addr_alloc", lirp_module, spirv_addr_alloc, 0};
const lir_pass lirp_lir2llvm = {"lir2llvm", lirp_module, lir2llvm_run, 0};

// Each entry gives a pass, an optional predicate and the lowest optimization level at which it
// runs; an entry with a null pass ends the list. A pass may appear several times:
// constant_fold_blocks runs once at level 1, and at level 2 again after loop_unroll. The order
// matters, since each pass works on what the earlier ones left.
const lir_gles_pass_entry lir_gles_early_passes[] = {
    {&lirp_legalize_cfg, nullptr, 0},
    {&lirp_split_blocks, nullptr, 0},
    {&lirp_inline_functions, nullptr, 0},
    {&lirp_tls2alloca, nullptr, 0},
    {&lirp_mem2reg, nullptr, 0},
    {&lirp_transform_for_multiview, lir_pass_pred_multiview, 0},
    {&lirp_mix_fast_path, nullptr, 2},
    {&lirp_simplify_nodes, nullptr, 0},
    {&lirp_rewrite_tex_ops, nullptr, 2},
    {&lirp_split_vector_combine, nullptr, 0},
    {&lirp_alloca2const, nullptr, 0},
    {&lirp_constant_fold_blocks, nullptr, 1},
    {&lirp_loop_unroll, nullptr, 2},
    {&lirp_constant_fold_blocks, nullptr, 2},
    {&lirp_optimize_basic_block_sequences, nullptr, 1},
    {&lirp_optimize_basic_block_joins, nullptr, 0},
    {&lirp_cse_nodes, nullptr, 1},
    {&lirp_simplify_nodes, nullptr, 1},
    {&lirp_motion_blur_opt, lir_pass_pred_fragment, 2},
    {&lirp_geometry_static_vertex_count, lir_pass_pred_geometry, 0},
    {&lirp_simplify_nodes, nullptr, 1},
    {&lirp_mem2reg, nullptr, 1},
    {&lirp_simplify_nodes, nullptr, 1},
    {&lirp_varying_precision, lir_pass_pred_fragment, 0},
    {&lirp_remove_undefs, nullptr, 1},
    {&lirp_sampler_srgb_workaround, lir_pass_pred_drovane_family, 0},
    {nullptr, nullptr, 0},
};

// normalize_before_llvm has to come after the simplifying passes and before lir2llvm, since it
// removes forms that the translator does not take directly. lir2llvm ends the list because no LIR
// pass follows the translation.
const lir_gles_pass_entry lir_gles_late_passes[] = {
    {&lirp_fast_external_sampler_transform_variant, lir_pass_pred_fragment, 2},
    {&lirp_no_index_buffer_variant, lir_pass_pred_tess_control, 0},
    {&lirp_conditional_select, nullptr, 0},
    {&lirp_optimize_precision, nullptr, 0},
    {&lirp_rewrite_sampler_transform_variant, lir_pass_pred_fragment, 2},
    {&lirp_remove_dead_code, nullptr, 0},
    {&lirp_simplify_nodes, nullptr, 0},
    {&lirp_normalize_before_llvm, nullptr, 0},
    {&lirp_program_metadata_pass, nullptr, 0},
    {&lirp_gles_addr_alloc, lir_pass_pred_addr_alloc, 0},
    {&lirp_lir2llvm, nullptr, 0},
    {nullptr, nullptr, 0},
};

// Differs from the GLES list in that it can merge block sequences before the first mem2reg, when
// the predicate finds enough jump-only blocks, and in that the first constant folding runs at
// every level.
const lir_gles_pass_entry lir_spirv_early_passes[] = {
    {&lirp_legalize_cfg, nullptr, 0},
    {&lirp_split_blocks, nullptr, 0},
    {&lirp_inline_functions, nullptr, 0},
    {&lirp_tls2alloca, nullptr, 0},
    {&lirp_optimize_basic_block_sequences, lir_pass_pred_many_trivial_blocks, 0},
    {&lirp_mem2reg, nullptr, 0},
    {&lirp_transform_for_multiview, lir_pass_pred_multiview, 0},
    {&lirp_simplify_nodes, nullptr, 0},
    {&lirp_split_vector_combine, nullptr, 0},
    {&lirp_alloca2const, nullptr, 0},
    {&lirp_constant_fold_blocks, nullptr, 0},
    {&lirp_loop_unroll, nullptr, 2},
    {&lirp_constant_fold_blocks, nullptr, 2},
    {&lirp_optimize_basic_block_sequences, nullptr, 1},
    {&lirp_optimize_basic_block_joins, nullptr, 0},
    {&lirp_cse_nodes, nullptr, 1},
    {&lirp_simplify_nodes, nullptr, 1},
    {&lirp_mem2reg, nullptr, 1},
    {&lirp_simplify_nodes, nullptr, 1},
    {&lirp_varying_precision, lir_pass_pred_fragment, 0},
    {&lirp_remove_undefs, nullptr, 1},
    {&lirp_geometry_static_vertex_count, lir_pass_pred_geometry, 0},
    {nullptr, nullptr, 0},
};

// SPIR-V runs the metadata pass before the rewrites for LLVM, GLES after.
const lir_gles_pass_entry lir_spirv_late_passes[] = {
    {&lirp_inline_functions, nullptr, 0},
    {&lirp_conditional_select, nullptr, 0},
    {&lirp_optimize_precision, nullptr, 1},
    {&lirp_remove_dead_code, nullptr, 0},
    {&lirp_spirv_addr_alloc, nullptr, 0},
    {&lirp_simplify_nodes, nullptr, 0},
    {&lirp_program_metadata_pass, nullptr, 0},
    {&lirp_normalize_before_llvm, nullptr, 0},
    {&lirp_lir2llvm, nullptr, 0},
    {nullptr, nullptr, 0},
};

// Each edge is linked into two chains, one per direction, and next[direction] must follow the
// chain that the head came from. Mixing the two would walk another block's edges.
uint32_t lirp_count_edges(cmpbep_graph_edge *edge, uint32_t direction)
{
    uint32_t n = 0;
    for (; edge != nullptr; edge = edge->next[direction])
        n++;
    return n;
}

// True for a block that holds next to nothing, ends in a plain jump and has exactly one edge on
// each side, which makes it a mere link in a straight chain.
bool lirp_block_is_trivial_jump(const lir_block *block)
{
    return block->node_count <= 2 && block->term_kind == CMPBE_TERM_KIND_JUMP &&
           lirp_count_edges(block->cfg_edges.heads[0], 0) == 1 && lirp_count_edges(block->cfg_edges.heads[1], 1) == 1;
}

// The records come from the context's pool and not from a scratch pool, so they stay usable
// between passes and after the last one.
bool lirp_compute_all_dominators(lir_context *context)
{
    for (lir_function_entry *e = context->module->functions; e != nullptr; e = e->next)
        if (!lir_function_compute_dominators(context->pool, e->function))
            return false;
    return true;
}

// The body of lir_run_pass between its scratch pool's creation and release.
bool lirp_run_pass_body(lir_pass_state *state, const lir_pass *pass)
{
    lir_context *context = state->context;
    lir_module *module = state->module;
    for (lir_function_entry *e = module->functions; e != nullptr; e = e->next) {
        // A pass starts with no dominator information marked valid, so nothing computed for an
        // earlier shape of the graph is taken as current.
        e->function->dominators_valid = 0;
        e->function->dom_tree_valid = 0;
        e->function->post_dom_tree_valid = 0;
    }
    const bool variant = pass->variant_bits != 0;
    cmpbep_variant_splitter splitter;
    // The split has to be open before the pass touches any function, and it is closed only after
    // all of them have run.
    if (variant && !cmpbep_variant_split_begin(&splitter, context, pass->variant_bits))
        return false;
    if (pass->per_function != 0) {
        for (lir_function_entry *e = module->functions; e != nullptr; e = e->next) {
            lir_function *function = e->function;
            state->function = function;
            // The flag is cleared for each function, so a change in one does not mark the next
            // one's clone as changed.
            state->changed = 0;
            // Nodes that lost their last use are dropped right after the pass, so the next pass
            // does not see them.
            if (!pass->run(state) || !lir_function_remove_unused_nodes(function))
                return false;
            if (variant && state->changed != 0)
                cmpbep_variant_mark_clone(&splitter, function);
        }
    } else {
        state->changed = 0;
        if (!pass->run(state))
            return false;
        // A module pass has a single flag for all functions, so a change anywhere marks every one
        // of them.
        if (variant && state->changed != 0)
            cmpbep_variant_mark_all(&splitter);
        // The list is read again from its head after the run, so functions that a module pass
        // added are cleaned as well.
        for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
            if (!lir_function_remove_unused_nodes(e->function))
                return false;
    }
    if (variant && !cmpbep_variant_split_end(&splitter))
        return false;
    // A pass may have computed dominators in its scratch pool, which goes
    // with the pass: every function's records are made again here.
    for (lir_function_entry *e = module->functions; e != nullptr; e = e->next)
        e->function->dominators_valid = 0;
    return lirp_compute_all_dominators(context);
}

// Both callers take 1 as success and any other value as failure.
int lirp_call_backend(lir_pass_state *state, const lir_run_request *request)
{
    lir_context *context = state->context;
    lir_target *target = context->target;
    return target->backend(context->pool, state, context->user_value, target, context->module, request->output,
                           target->options);
}

} // namespace

lir_gles_pass_list lir_get_gles_early_passes(void)
{
    return lir_gles_early_passes;
}

lir_gles_pass_list lir_get_gles_late_passes(void)
{
    return lir_gles_late_passes;
}

lir_gles_pass_list lir_spirv_early_pass_list(void)
{
    return lir_spirv_early_passes;
}

lir_gles_pass_list lir_spirv_late_pass_list(void)
{
    return lir_spirv_late_passes;
}

// The closing entry is not counted, but entries that a level or a predicate would skip are. The
// result depends only on the table and not on the compile.
uint32_t lir_pass_list_length(lir_gles_pass_list list)
{
    uint32_t n = 0;
    while (list[n].pass != nullptr)
        n++;
    return n;
}

// A missing function or graph counts as trivial as well, so a caller that gets false may use
// function->cfg without further checks.
bool lir_pass_function_is_trivial(const lir_pass_state *state)
{
    const lir_function *function = state->function;
    return function == nullptr || function->cfg == nullptr || function->cfg->block_count <= 1;
}

// The comparison is strict: 5120 such blocks are not enough, 5121 are. Without a function or graph
// the answer is false and the pass is skipped.
bool lir_pass_pred_many_trivial_blocks(lir_pass_state *state, const lir_pass *)
{
    const lir_function *function = state->function;
    if (function == nullptr || function->cfg == nullptr)
        return false;
    uint32_t count = 0;
    // The cast relies on the graph node being the first member of lir_block.
    for (cmpbep_graph_node *n = function->cfg->graph->first_node; n != nullptr; n = n->next)
        if (lirp_block_is_trivial_jump(reinterpret_cast<const lir_block *>(n)))
            count++;
    return count > lirp_trivial_block_limit;
}

// Gives the pass a scratch pool that lives only for this call and uses the same allocator as the
// context's pool. Whatever must last longer than the pass has to be allocated elsewhere.
bool lir_run_pass(lir_pass_state *state, const lir_pass *pass)
{
    state->function = nullptr;
    cmpbep_pool scratch;
    if (!cmpbep_pool_init(&scratch, 0, cmpbep_pool_get_allocator(state->context->pool)))
        return false;
    state->scratch_pool = &scratch;
    const bool ok = lirp_run_pass_body(state, pass);
    // Dropped on failure too: the compile is abandoned, the pool's memory
    // need not wait for the context.
    cmpbep_pool_destroy(&scratch);
    // The pool is a local variable, so the pointer must not stay behind in the state. The pass
    // number moves on only after success, which leaves it at the failing pass.
    state->scratch_pool = nullptr;
    if (ok)
        state->pass_number++;
    return ok;
}

// Does nothing without a context or an error log. Messages longer than 511 characters are cut.
void lir_report_internal(lir_context *context, const char *format, ...)
{
    essl_error_log *log = context != nullptr ? context->error_log : nullptr;
    if (log == nullptr)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished line is passed as an argument and not as the format, so a percent sign in it is
    // printed as it stands.
    _essl_error_report(log, ESSL_ERROR_CODE_INTERNAL, 0, "Internal compiler error: %s\n", line);
}

bool lir_run_pass_list(lir_pass_state *state, lir_gles_pass_list list)
{
    const uint32_t level = state->context->target->options->optimization_level;
    for (const lir_gles_pass_entry *e = list; e->pass != nullptr; e++) {
        // An entry above the level is skipped without using up a number, while one turned down by
        // its predicate still takes one. In the GLES early list simplify_nodes is therefore number
        // 7 at level 0 and number 8 at level 2, where mix_fast_path comes before it.
        if (e->min_optimization_level > level)
            continue;
        if (e->predicate != nullptr && !e->predicate(state, e->pass)) {
            state->pass_number++;
            continue;
        }
        essl_error_log *log = state->context->error_log;
        // The count is taken before the pass, so that afterwards it shows whether the pass
        // reported an error itself.
        const uint32_t errors = log != nullptr ? _essl_error_get_error_count(log) : 0;
        if (!lir_run_pass(state, e->pass)) {
            // A pass that said nothing of its failure gets a line naming it.
            if (log != nullptr && _essl_error_get_error_count(log) == errors)
                lir_report_internal(state->context, "The compiler pass '%s' failed", e->pass->name);
            return false;
        }
    }
    return true;
}

// Runs the early list, the late list or both, as the mode asks. A failed pass or back end gives a
// result with status 1; null is returned only when the result cannot be made or the dominators
// cannot be computed before the late half.
lir_compile_result *lir_compile_run(lir_context *context, const lir_run_request *request)
{
    lir_target *target = context->target;
    const bool fixed_function_vertex = target->kind == LIR_SHADER_VERTEX && target->skip_addr_alloc != 0;
    const bool spirv = context->backend == LIR_BACKEND_SPIRV;
    const lir_gles_pass_list early = spirv ? lir_spirv_early_passes : lir_gles_early_passes;
    const lir_gles_pass_list late = spirv ? lir_spirv_late_passes : lir_gles_late_passes;
    lir_compile_result *result = lir_compile_result_new(context, request);
    if (result == nullptr)
        return nullptr;
    lir_pass_state state = {};
    state.error_log = context->error_log;
    state.context = context;
    state.pass_number = 1;
    state.module = context->module;
    state.request = request;

    const lir_run_mode mode = request->run_mode;
    if (mode == LIR_COMPILE_RUN_ALL || mode == LIR_COMPILE_RUN_WRITE_TEXT || mode == LIR_COMPILE_RUN_EARLY) {
        if (!lir_run_pass_list(&state, early)) {
            result->status = 1;
            return result;
        }
        if (mode == LIR_COMPILE_RUN_WRITE_TEXT) {
            uint32_t size = 0;
            // The text must be written before the context is destroyed on the next lines. In this
            // mode the caller's context is gone on return, even when writing failed.
            result->text = lir_context_write_text(context, &size, 1, context->alloc, context->free);
            result->text_size = size;
            lir_context_destroy(context);
            result->status = result->text != nullptr ? 0 : 1;
            return result;
        }
        if (mode == LIR_COMPILE_RUN_EARLY) {
            // The context stays alive and goes back with the result, so that the late half can be
            // run on it by another call.
            result->context = context;
            return result;
        }
    }
    // Any other mode ends here with the result as it was created.
    if (mode != LIR_COMPILE_RUN_ALL && mode != LIR_COMPILE_RUN_LATE)
        return result;

    // A late-only run has had no pass in this call to leave dominators behind, so they are made
    // here for every function. On failure the result is freed before null is returned.
    if (!lirp_compute_all_dominators(context)) {
        lir_compile_result_free(result);
        return nullptr;
    }
    // The fixed-function vertex generator's back end also runs before the
    // late list.
    if (fixed_function_vertex && lirp_call_backend(&state, request) != 1) {
        result->status = 1;
        return result;
    }
    // Numbering restarts at a fixed point whatever the early run skipped and whether or not it
    // happened in this call. The early tables have 26 entries for GLES and 22 for SPIR-V, so the
    // late passes start at 27 and 23.
    state.pass_number = lir_pass_list_length(early) + 1;
    if (!lir_run_pass_list(&state, late)) {
        result->status = 1;
        return result;
    }
    // Statistics and timing are switched off for the fixed-function vertex generator and when the
    // gate is closed; only otherwise do the request's own settings reach the final back-end call.
    if (fixed_function_vertex || context->statistics_gate == 0) {
        context->collect_statistics = 0;
        context->time_passes = 0;
    } else {
        context->collect_statistics = request->collect;
        context->print_statistics = request->print;
        if (request->collect != 0)
            context->cycle_record_count = 0;
        context->time_passes = request->time;
    }
    // The back end's 1 for success becomes status 0, and anything else becomes 1.
    result->status = lirp_call_backend(&state, request) == 1 ? 0 : 1;
    return result;
}
