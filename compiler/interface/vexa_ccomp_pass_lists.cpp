/*
 * Pairs compiler pass descriptors with predicates that decide from the context whether a pass
 * applies, in one table for the early passes and one for the late passes. The two getters hand out
 * pointers to these tables, so a caller can go through the entries in order and ask each predicate
 * about its own context. Nothing here holds the state of a single compile: the tables are
 * constant, and every predicate gets the context as its argument.
 */
#include "compiler/interface/vexa_ccomp_lir.h"

namespace {

int cmpbepp_target_kind_is(const lir_context *context, uint32_t kind)
{
    return context->target->kind == kind;
}

// Until the IR passes land the descriptors carry their names alone: no
// variant bits, every optimisation level.
const lir_pass cmpbepp_transform_for_multiview = {"transform_for_multiview", 0, 0};
const lir_pass cmpbepp_motion_blur_opt = {"motion_blur_opt", 0, 0};
const lir_pass cmpbepp_varying_precision = {"varying_precision", 0, 0};
const lir_pass cmpbepp_geometry_static_vertex_count = {"geometry_static_vertex_count", 0, 0};
const lir_pass cmpbepp_sampler_srgb_workaround = {"cmpbep_sampler_srgb_workaround", 0, 0};
const lir_pass cmpbepp_fast_external_sampler_transform_variant = {"fast_external_sampler_transform_variant", 0, 0};
const lir_pass cmpbepp_rewrite_sampler_transform_variant = {"rewrite_sampler_transform_variant", 0, 0};
const lir_pass cmpbepp_no_index_buffer_variant = {"no_index_buffer_variant", 0, 0};
const lir_pass cmpbepp_gles_addr_alloc = {"gles_addr_alloc", 0, 0};

// The getter returns a bare pointer without a count, so the pair of nulls is the end mark; a new
// entry has to go in front of it.
const lir_gles_pass_entry cmpbepp_early_passes[] = {
    {&cmpbepp_transform_for_multiview, lir_pass_pred_multiview},
    {&cmpbepp_motion_blur_opt, lir_pass_pred_fragment},
    {&cmpbepp_varying_precision, lir_pass_pred_fragment},
    {&cmpbepp_geometry_static_vertex_count, lir_pass_pred_geometry},
    {&cmpbepp_sampler_srgb_workaround, lir_pass_pred_drovane_family},
    {nullptr, nullptr},
};

const lir_gles_pass_entry cmpbepp_late_passes[] = {
    {&cmpbepp_fast_external_sampler_transform_variant, lir_pass_pred_fragment},
    {&cmpbepp_rewrite_sampler_transform_variant, lir_pass_pred_fragment},
    {&cmpbepp_no_index_buffer_variant, lir_pass_pred_tess_control},
    {&cmpbepp_gles_addr_alloc, lir_pass_pred_addr_alloc},
    {nullptr, nullptr},
};

} // namespace

int lir_pass_pred_fragment(const lir_context *context)
{
    return cmpbepp_target_kind_is(context, LIR_SHADER_FRAGMENT);
}

int lir_pass_pred_tess_control(const lir_context *context)
{
    return cmpbepp_target_kind_is(context, LIR_SHADER_TESS_CONTROL);
}

int lir_pass_pred_geometry(const lir_context *context)
{
    return cmpbepp_target_kind_is(context, LIR_SHADER_GEOMETRY);
}

// A nonzero skip_addr_alloc keeps the gles_addr_alloc entry out of the late passes; the shader
// stage plays no part, unlike in the fragment, geometry and tessellation predicates.
int lir_pass_pred_addr_alloc(const lir_context *context)
{
    return context->target->skip_addr_alloc == 0;
}

int lir_pass_pred_drovane_family(const lir_context *context)
{
    return hwfeat_has_feature(context->target->options->gpu.features, HWFEAT_FAMILY_DROVANE);
}

int lir_pass_pred_multiview(const lir_context *context)
{
    return lir_context_is_multiview_vertex(context);
}

lir_gles_pass_list lir_get_gles_early_passes(void)
{
    return cmpbepp_early_passes;
}

lir_gles_pass_list lir_get_gles_late_passes(void)
{
    return cmpbepp_late_passes;
}
