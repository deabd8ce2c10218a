// Stand-in for the pass pipeline's compile run until the IR passes land: the
// pass lists have no passes to run, so a run records that the early list
// ran, writes the text form, or makes the LLVM module of the declarations
// (cmpbep_standin_lir2llvm) and hands it to the target's back end, which
// writes the stage binary. Tests may hold or fail the runs that reach the
// back end.

#include <atomic>

#include "compiler/interface/vexa_ccomp_lir.h"
#include "compiler/interface/vexa_ccomp_standin_stage.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/lir/vexa_lir_metadata.h"

namespace {

std::atomic<cmpbep_standin_run_hook_fn> cmpbepp_run_hook{nullptr};

bool cmpbepp_back_end(lir_context *context, const lir_compile_run_request *request)
{
    cmpbep_standin_run_hook_fn hook = cmpbepp_run_hook.load();
    if (hook != nullptr && !hook(context, request))
        return false;
    lir_target *target = context->target;
    bool ok = request->output != nullptr && cmpbep_standin_lir2llvm(context) &&
              target->backend(context->pool, nullptr, context->user_value, target, context->module, request->output,
                              target->options) != 0;
    // The back end has taken what it needs out of the LLVM module; the IR
    // core's release of code-generation objects does not know this one.
    cmpbep_standin_release_llvm(context);
    return ok;
}

} // namespace

void cmpbep_standin_set_run_hook(cmpbep_standin_run_hook_fn hook)
{
    cmpbepp_run_hook.store(hook);
}

lir_compile_result *lir_compile_run(lir_context *context, const lir_compile_run_request *request)
{
    lir_compile_result *result = lir_compile_result_new(context, request);
    if (result == nullptr)
        return nullptr;
    if (context->statistics_gate) {
        context->print_statistics = request->print;
        context->collect_statistics = request->collect;
        context->time_passes = request->time;
    }
    lir_metadata *metadata = context->module->metadata;
    bool ok = true;
    switch (request->stage) {
    case LIR_COMPILE_RUN_WRITE_TEXT:
        result->text =
            lir_context_write_text(context, &result->text_size, LIR_TEXT_VERBOSE, context->alloc, context->free);
        if (result->text == nullptr) {
            lir_compile_result_free(result);
            return nullptr;
        }
        break;
    case LIR_COMPILE_RUN_EARLY:
        ok = lir_metadata_set_flag(metadata, CMPBEP_STANDIN_EARLY_KEY, true);
        result->context = context;
        break;
    case LIR_COMPILE_RUN_LATE:
        ok = cmpbepp_back_end(context, request);
        break;
    default:
        ok = lir_metadata_set_flag(metadata, CMPBEP_STANDIN_EARLY_KEY, true) && cmpbepp_back_end(context, request);
        break;
    }
    result->status = ok ? 0 : 1;
    return result;
}
