#ifndef VEXA_CCOMP_OPTIONS_H
#define VEXA_CCOMP_OPTIONS_H

// The switches that go with every shader through the compiler: the GPU with
// its feature set, the optimisation level, the floating-point relaxations and
// the numbered options callers set by identifier (1 to 16, no 10).

#include <stdint.h>

#include "compiler/interface/support/vexa_ccomp_hwfeat.h"
#include "osu/platform_dummy/vexa_export.h"

#define ESSL_OPTION_OPTIMIZATION_LEVEL 1u
#define ESSL_OPTION_OPTIMIZE_UNIFORMS 2u
#define ESSL_OPTION_ENABLE_REGISTER_UNIFORM 3u
#define ESSL_OPTION_ENABLE_REGISTER_UNIFORM_REALLOC 4u
#define ESSL_OPTION_INITIALIZE_REGISTER_VALUES 5u
#define ESSL_OPTION_ENABLE_ROBUSTNESS 6u
#define ESSL_OPTION_FORCE_ONE_VIEW 7u
#define ESSL_OPTION_ESSL_ON_SPIRV 8u
#define ESSL_OPTION_WORKGROUP_OFFSET 9u
#define ESSL_OPTION_GFX_HAL 11u
#define ESSL_OPTION_CONST_IN_FAU 12u
#define ESSL_OPTION_DISABLE_LTO_SKIP_VARIANTS 13u
#define ESSL_OPTION_IMPROVED_SUBPASS_FUSION 14u
#define ESSL_OPTION_AGGRESSIVE_UNROLLING 15u
#define ESSL_OPTION_FULL_REGISTER_MODE 16u

struct essl_compiler_options {
    hwfeat_gpu_info gpu;
    // Relaxations without an identifier, set by the compile context and
    // driver.
    uint8_t finite_math;
    uint8_t unsafe_math;
    uint8_t signed_zeros;
    uint32_t optimization_level;
    uint8_t aggressive_unrolling;
    uint8_t full_register_mode;
    uint8_t optimize_uniforms;
    uint8_t enable_register_uniform;
    uint8_t enable_register_uniform_realloc;
    uint8_t initialize_register_values;
    uint8_t enable_robustness;
    uint8_t force_one_view;
    uint8_t essl_on_spirv;
    uint8_t workgroup_offset;
    uint8_t gfx_hal;
    uint8_t const_in_fau;
    uint8_t disable_lto_skip_variants;
    uint8_t improved_subpass_fusion;
    // Set per shader from its first variant request.
    const void *variant_data;
    uint64_t reserved[2];
};

// GPU id 0 means the default GPU; override may be NULL.
VEXA_EXPORT void cmpbe_v2_init_options(essl_compiler_options *options, uint32_t gpu_id, const char *override);
VEXA_EXPORT void _essl_init_compiler_options(essl_compiler_options *options, uint32_t gpu_id, const char *override);
// 0 for an identifier that does not exist (the record is then unchanged).
VEXA_EXPORT int cmpbe_v2_set_option_value(essl_compiler_options *options, uint32_t identifier, int32_t value);
VEXA_EXPORT int _essl_set_compiler_option_value(essl_compiler_options *options, uint32_t identifier, int32_t value);

// The identifier of an option's text name ("gfx_hal"), 0 for a name that is
// none of the numbered options.
uint32_t cmpbep_option_identifier(const char *name);
// The text form's handler of the numbered options: by name, through the
// identifier.
int cmpbep_set_named_option(essl_compiler_options *options, const char *name, int32_t value);

#endif
