#include <gtest/gtest.h>
#include <string.h>

#include "compiler/interface/support/vexa_ccomp_options.h"

namespace {

struct NamedOption {
    const char *name;
    uint32_t identifier;
    uint8_t default_value;
    uint8_t essl_compiler_options::*field;
};

const NamedOption named_options[] = {
    {"optimize_uniforms", 2, 1, &essl_compiler_options::optimize_uniforms},
    {"enable_register_uniform", 3, 1, &essl_compiler_options::enable_register_uniform},
    {"enable_register_uniform_realloc", 4, 1, &essl_compiler_options::enable_register_uniform_realloc},
    {"initialize_register_values", 5, 0, &essl_compiler_options::initialize_register_values},
    {"enable_robustness", 6, 0, &essl_compiler_options::enable_robustness},
    {"force_one_view", 7, 0, &essl_compiler_options::force_one_view},
    {"essl_on_spirv", 8, 0, &essl_compiler_options::essl_on_spirv},
    {"workgroup_offset", 9, 0, &essl_compiler_options::workgroup_offset},
    {"gfx_hal", 11, 0, &essl_compiler_options::gfx_hal},
    {"const_in_fau", 12, 1, &essl_compiler_options::const_in_fau},
    {"disable_lto_skip_variants", 13, 0, &essl_compiler_options::disable_lto_skip_variants},
    {"improved_subpass_fusion", 14, 0, &essl_compiler_options::improved_subpass_fusion},
    {"aggressive_unrolling", 15, 1, &essl_compiler_options::aggressive_unrolling},
    {"full_register_mode", 16, 0, &essl_compiler_options::full_register_mode},
};

essl_compiler_options init_options(uint32_t gpu_id, const char *override)
{
    essl_compiler_options options;
    memset(&options, 0xa5, sizeof(options));
    cmpbe_v2_init_options(&options, gpu_id, override);
    return options;
}

TEST(CompilerOptions, DefaultsOfTheDefaultGpu)
{
    essl_compiler_options o = init_options(0, nullptr);
    EXPECT_EQ(o.gpu.gpu_id, 0x120100u);
    uint32_t features[3];
    hwfeat_init_features(features, 0x120100, nullptr);
    EXPECT_EQ(memcmp(o.gpu.features, features, sizeof(features)), 0);
    EXPECT_EQ(o.optimization_level, 2u);
    EXPECT_EQ(o.finite_math | o.unsafe_math | o.signed_zeros, 0);
    for (const NamedOption &n : named_options)
        EXPECT_EQ(o.*n.field, n.default_value) << n.name;
    EXPECT_EQ(o.variant_data, nullptr);
    EXPECT_EQ(o.reserved[0] | o.reserved[1], 0u);

    essl_compiler_options twin;
    memset(&twin, 0x5a, sizeof(twin));
    _essl_init_compiler_options(&twin, 0, nullptr);
    EXPECT_EQ(twin.gpu.gpu_id, o.gpu.gpu_id);
    EXPECT_EQ(twin.optimization_level, o.optimization_level);
    EXPECT_EQ(twin.const_in_fau, 1);
}

TEST(CompilerOptions, ResourceTablesSelectTheHalAndOneViewWithoutMultiviewIdvs)
{
    struct Case {
        uint32_t id;
        const char *override;
        uint8_t gfx_hal;
        uint8_t force_one_view;
    } cases[] = {
        {0x110000, nullptr, 1, 1},
        {0x190000, nullptr, 1, 0},
        {0x110000, "+MultiviewIDVS", 1, 0},
        {0x110000, "-ShaderResourceTables", 0, 0},
        {0x120100, "+ShaderResourceTables", 1, 1},
        {0x120100, "+MultiviewIDVS", 0, 0},
    };
    for (const Case &c : cases) {
        essl_compiler_options o = init_options(c.id, c.override);
        EXPECT_EQ(o.gfx_hal, c.gfx_hal) << std::hex << c.id << " " << (c.override ? c.override : "");
        EXPECT_EQ(o.force_one_view, c.force_one_view) << std::hex << c.id << " " << (c.override ? c.override : "");
    }
}

TEST(CompilerOptions, SetByIdentifierAndByName)
{
    essl_compiler_options start;
    cmpbe_v2_init_options(&start, 0, nullptr);
    for (uint32_t missing : {0u, 10u, 17u, 1000u}) {
        essl_compiler_options o;
        // Padding too: the record is compared byte for byte.
        memcpy(&o, &start, sizeof(o));
        EXPECT_EQ(cmpbe_v2_set_option_value(&o, missing, 1), 0) << missing;
        EXPECT_EQ(memcmp(&o, &start, sizeof(o)), 0) << missing;
    }
    for (const NamedOption &n : named_options) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(cmpbep_option_identifier(n.name), n.identifier);
        // Any non-zero value stores 1; only the option's own byte changes.
        essl_compiler_options o;
        memcpy(&o, &start, sizeof(o));
        EXPECT_EQ(cmpbe_v2_set_option_value(&o, n.identifier, n.default_value ? 0 : 7), 1);
        EXPECT_EQ(o.*n.field, n.default_value ? 0 : 1);
        o.*n.field = n.default_value;
        EXPECT_EQ(memcmp(&o, &start, sizeof(o)), 0);
        EXPECT_EQ(cmpbep_set_named_option(&o, n.name, n.default_value ? 0 : -3), 1);
        EXPECT_EQ(o.*n.field, n.default_value ? 0 : 1);
        EXPECT_EQ(_essl_set_compiler_option_value(&o, n.identifier, n.default_value), 1);
        EXPECT_EQ(memcmp(&o, &start, sizeof(o)), 0);
    }
    essl_compiler_options o = start;
    EXPECT_EQ(cmpbe_v2_set_option_value(&o, 3, 7), 1);
    EXPECT_EQ(o.enable_register_uniform, 1);
    EXPECT_EQ(cmpbe_v2_set_option_value(&o, 1, 0), 1);
    EXPECT_EQ(o.optimization_level, 0u);
    EXPECT_EQ(cmpbep_set_named_option(&o, "optimization_level", 3), 1);
    EXPECT_EQ(o.optimization_level, 3u);
    EXPECT_EQ(cmpbep_option_identifier("kind"), 0u);
    EXPECT_EQ(cmpbep_set_named_option(&o, "finite_math", 1), 0);
    EXPECT_EQ(o.finite_math, 0);
}

} // namespace
