/*
 * Fills an option record with the defaults for a GPU, then lets callers change single options by
 * number or by text name. The boolean options share one table that ties identifier, name and
 * record field together, so the setter and the name lookup work from the same entries. Setting by
 * name first turns the name into an identifier and then takes the numeric path. Initialisation has
 * to come first, because it clears the whole record and would wipe earlier settings.
 */
#include <string.h>

#include "compiler/interface/support/vexa_ccomp_lir.h"
#include "compiler/interface/support/vexa_ccomp_options.h"

namespace {

// The boolean options by identifier, with their text names. Identifier 1,
// the optimisation level, is the one number.
struct cmpbepp_option {
    uint32_t identifier;
    const char *name;
    // A pointer to a uint8_t member, so the 32-bit optimisation level cannot be an entry and is
    // handled apart.
    uint8_t essl_compiler_options::*field;
};

// No entry may use identifier 0: the name lookup returns it for an unknown name, and the setter
// must then find nothing.
const cmpbepp_option cmpbepp_options[] = {
    {ESSL_OPTION_OPTIMIZE_UNIFORMS, "optimize_uniforms", &essl_compiler_options::optimize_uniforms},
    {ESSL_OPTION_ENABLE_REGISTER_UNIFORM, "enable_register_uniform", &essl_compiler_options::enable_register_uniform},
    {ESSL_OPTION_ENABLE_REGISTER_UNIFORM_REALLOC, "enable_register_uniform_realloc",
     &essl_compiler_options::enable_register_uniform_realloc},
    {ESSL_OPTION_INITIALIZE_REGISTER_VALUES, "initialize_register_values",
     &essl_compiler_options::initialize_register_values},
    {ESSL_OPTION_ENABLE_ROBUSTNESS, "enable_robustness", &essl_compiler_options::enable_robustness},
    {ESSL_OPTION_FORCE_ONE_VIEW, "force_one_view", &essl_compiler_options::force_one_view},
    {ESSL_OPTION_ESSL_ON_SPIRV, "essl_on_spirv", &essl_compiler_options::essl_on_spirv},
    {ESSL_OPTION_WORKGROUP_OFFSET, "workgroup_offset", &essl_compiler_options::workgroup_offset},
    {ESSL_OPTION_GFX_HAL, "gfx_hal", &essl_compiler_options::gfx_hal},
    {ESSL_OPTION_CONST_IN_FAU, "const_in_fau", &essl_compiler_options::const_in_fau},
    {ESSL_OPTION_DISABLE_LTO_SKIP_VARIANTS, "disable_lto_skip_variants",
     &essl_compiler_options::disable_lto_skip_variants},
    {ESSL_OPTION_IMPROVED_SUBPASS_FUSION, "improved_subpass_fusion", &essl_compiler_options::improved_subpass_fusion},
    {ESSL_OPTION_AGGRESSIVE_UNROLLING, "aggressive_unrolling", &essl_compiler_options::aggressive_unrolling},
    {ESSL_OPTION_FULL_REGISTER_MODE, "full_register_mode", &essl_compiler_options::full_register_mode},
};

const char cmpbepp_optimization_level_name[] = "optimization_level";

} // namespace

void _essl_init_compiler_options(essl_compiler_options *options, uint32_t gpu_id, const char *override)
{
    // Whatever is not assigned below starts at zero this way, including the math relaxations and
    // variant_data.
    memset(options, 0, sizeof(*options));
    options->optimization_level = 2;
    options->aggressive_unrolling = 1;
    options->optimize_uniforms = 1;
    options->enable_register_uniform = 1;
    options->enable_register_uniform_realloc = 1;
    options->const_in_fau = 1;
    // Id 0 is replaced before the next call, which derives the features from the stored id.
    options->gpu.gpu_id = gpu_id != 0 ? gpu_id : HWFEAT_DEFAULT_GPU_ID;
    hwfeat_init_features(options->gpu.features, options->gpu.gpu_id, override);
    // These tests need the feature set filled above, and the second also reads gfx_hal, so the
    // order counts. Changing gfx_hal later through the setter does not revisit force_one_view.
    if (hwfeat_has_shader_resource_tables(options->gpu.features))
        options->gfx_hal = 1;
    // Without multiview IDVS such a GPU renders one view per draw.
    if (options->gfx_hal && !lir_features_have_multiview_idvs(options->gpu.features))
        options->force_one_view = 1;
}

void cmpbe_v2_init_options(essl_compiler_options *options, uint32_t gpu_id, const char *override)
{
    _essl_init_compiler_options(options, gpu_id, override);
}

int _essl_set_compiler_option_value(essl_compiler_options *options, uint32_t identifier, int32_t value)
{
    if (identifier == ESSL_OPTION_OPTIMIZATION_LEVEL) {
        options->optimization_level = static_cast<uint32_t>(value);
        return 1;
    }
    for (const cmpbepp_option &option : cmpbepp_options) {
        if (option.identifier == identifier) {
            // Reduced to 0 or 1 before it is stored: 256 gives 1, where a plain cast to uint8_t
            // would give 0.
            options->*option.field = value != 0 ? 1 : 0;
            return 1;
        }
    }
    // Reached for 0, for the gap at 10 and for anything above 16.
    return 0;
}

int cmpbe_v2_set_option_value(essl_compiler_options *options, uint32_t identifier, int32_t value)
{
    return _essl_set_compiler_option_value(options, identifier, value);
}

uint32_t cmpbep_option_identifier(const char *name)
{
    // The match is exact and case-sensitive, and name must not be NULL, as strcmp reads it.
    if (strcmp(name, cmpbepp_optimization_level_name) == 0)
        return ESSL_OPTION_OPTIMIZATION_LEVEL;
    for (const cmpbepp_option &option : cmpbepp_options) {
        if (strcmp(name, option.name) == 0)
            return option.identifier;
    }
    return 0;
}

int cmpbep_set_named_option(essl_compiler_options *options, const char *name, int32_t value)
{
    // An unknown name becomes identifier 0, which the setter refuses with 0, leaving the record as
    // it was.
    return _essl_set_compiler_option_value(options, cmpbep_option_identifier(name), value);
}
