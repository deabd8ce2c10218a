// The predicates that gate entries of the pass lists on the compile's
// target.

#include "compiler/interface/support/vexa_ccomp_lir.h"

namespace {

// Exact match on one shader kind; the state's context must already have its target.
bool cmpbepp_target_kind_is(const lir_pass_state *state, uint32_t kind)
{
    return state->context->target->kind == kind;
}

} // namespace

bool lir_pass_pred_fragment(lir_pass_state *state, const lir_pass *)
{
    return cmpbepp_target_kind_is(state, LIR_SHADER_FRAGMENT);
}

bool lir_pass_pred_tess_control(lir_pass_state *state, const lir_pass *)
{
    return cmpbepp_target_kind_is(state, LIR_SHADER_TESS_CONTROL);
}

bool lir_pass_pred_geometry(lir_pass_state *state, const lir_pass *)
{
    return cmpbepp_target_kind_is(state, LIR_SHADER_GEOMETRY);
}

bool lir_pass_pred_addr_alloc(lir_pass_state *state, const lir_pass *)
{
    // The flag is inverted: zero makes the predicate true, any other value false.
    return state->context->target->skip_addr_alloc == 0;
}

bool lir_pass_pred_drovane_family(lir_pass_state *state, const lir_pass *)
{
    // Depends on the GPU's features alone, so the answer is the same for every shader kind.
    return hwfeat_has_feature(state->context->target->options->gpu.features, HWFEAT_FAMILY_DROVANE) != 0;
}

bool lir_pass_pred_multiview(lir_pass_state *state, const lir_pass *)
{
    // Decided from the whole context, not just the target's kind as in the stage predicates above.
    return lir_context_is_multiview_vertex(state->context) != 0;
}
