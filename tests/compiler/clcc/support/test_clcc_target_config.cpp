// The target configuration after construction: the creation part, the
// option state's defaults and the environment.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "tests/support/vexa_scoped_env.h"

namespace {

// Builds a creation the way a caller must: the id, then the features for that id, then the
// sub-group size, which is settled last because it has just the creation to go by.
clcc::target_creation creation_of(uint32_t gpu_id)
{
    clcc::target_creation creation;
    creation.gpu_id = gpu_id;
    hwfeat_init_features(creation.features, gpu_id, nullptr);
    clcc::set_sub_group_size(&creation);
    return creation;
}

TEST(ClccTargetConfig, FreshConfigurationHoldsTheDefaults)
{
    // Null keeps the variables unset for the whole test, so the values checked below do not depend
    // on the environment the tests run in. An empty string would not do, since presence alone
    // switches some of them on.
    ScopedEnv a("SPIRV_TRANSIT", nullptr), b("SPIRV_TRANSIT_VALIDATE", nullptr), c("DUMP_LLVM", nullptr),
        d("REINJECT_LLVM", nullptr);
    clcc::target_creation creation = creation_of(0x0d0101);
    clcc::target_config config(creation, false);
    EXPECT_EQ(config.little_endian, 1);
    EXPECT_EQ(config.image_support, 1);
    EXPECT_EQ(config.arch, 2u);
    EXPECT_EQ(config.address_bits, 64u);
    EXPECT_EQ(config.gpu_id, 0x0d0101u);
    EXPECT_FALSE(config.hw_features_text.has_value());
    EXPECT_EQ(config.sub_group_size, creation.sub_group_size);
    EXPECT_EQ(config.sub_group_size_code, creation.sub_group_size_code);
    // The standalone configuration at the end of this test has 7: the same bits plus the one worth
    // 2, which opens the standalone options.
    EXPECT_EQ(config.option_classes, 5u);
    EXPECT_EQ(config.cl_version, 120);
    EXPECT_EQ(config.cpp_version, 0);
    // Means that no level was given, as distinct from an explicit -O0.
    EXPECT_EQ(config.opt_level, -1);
    EXPECT_EQ(config.mode, 0u);
    EXPECT_EQ(config.emit_mask, 0u);
    EXPECT_EQ(config.run_back_end, 1);
    // Joined with a bitwise or, so one comparison fails if any of the four is set.
    EXPECT_EQ(config.container_none | config.container_source | config.container_bitcode | config.container_binary, 0);
    EXPECT_EQ(config.create_library | config.svm | config.verbose, 0);
    EXPECT_EQ(config.spirv_transit, 0);
    EXPECT_EQ(config.dump_llvm, 0);
    EXPECT_EQ(config.reinject_llvm, 0);
    EXPECT_EQ(config.spirv_transit_validation_text, "disabled");
    EXPECT_EQ(config.log_text, "");
    EXPECT_TRUE(config.recorded_options.empty());
    EXPECT_TRUE(config.defines.empty());

    // No transformation is enabled, and none counts as asked for.
    const clcc::kernel_transformation_options &t = config.kernel_transforms;
    EXPECT_EQ(t.dim_interchange, 0);
    EXPECT_EQ(t.unroller.enabled, 0);
    EXPECT_EQ(t.vectorizer.enabled, 0);
    // Stays 1 until an option names the transformation; that is how a request is told from a
    // default.
    EXPECT_EQ(t.unroller.implicit, 1u);
    EXPECT_EQ(t.vectorizer.implicit, 1u);
    EXPECT_EQ(t.unroller.dimension_given | t.unroller.factor_given | t.unroller.strided, 0);
    EXPECT_EQ(t.vectorizer.dimension_given | t.vectorizer.width_given, 0);

    clcc::target_config standalone(creation, true);
    EXPECT_EQ(standalone.option_classes, 7u);
}

TEST(ClccTargetConfig, TransformationDefaultsEnableUntilDisabled)
{
    // Built on its own, the structure has everything enabled, the opposite of what a fresh
    // target_config shows, so the configuration has to switch them off itself.
    clcc::kernel_transformation_options t;
    EXPECT_EQ(t.dim_interchange, 1);
    EXPECT_EQ(t.unroller.enabled, 1);
    EXPECT_EQ(t.vectorizer.enabled, 1);
    t.unroller.factor_given = 1;
    t.unroller.factor = 4;
    // Clears the three enabling flags and leaves the parameters alone; the factor of 4 set above
    // must survive.
    t.disable_all();
    EXPECT_EQ(t.dim_interchange | t.unroller.enabled | t.vectorizer.enabled, 0);
    EXPECT_EQ(t.unroller.factor, 4u) << "what the options asked stays";
}

TEST(ClccTargetConfig, EnvironmentIsReadAtConstruction)
{
    clcc::target_creation creation = creation_of(0x120100);
    {
        // 0, an empty text and 'no' all look like a refusal, yet each one counts as set.
        ScopedEnv a("SPIRV_TRANSIT_VALIDATE", ""), b("SPIRV_TRANSIT", "0"), c("DUMP_LLVM", ""),
            d("REINJECT_LLVM", "no");
        clcc::target_config config(creation, false);
        EXPECT_EQ(config.spirv_transit_validation_text, "") << "an empty value replaces \"disabled\"";
        EXPECT_EQ(config.spirv_transit, 1) << "presence counts, not the value";
        EXPECT_EQ(config.dump_llvm, 1);
        EXPECT_EQ(config.reinject_llvm, 1);
    }
    {
        // The objects of the previous block are gone, so their values no longer apply to this
        // configuration.
        ScopedEnv a("SPIRV_TRANSIT_VALIDATE", "warn");
        clcc::target_config config(creation, false);
        EXPECT_EQ(config.spirv_transit_validation_text, "warn");
    }
}

TEST(ClccTargetConfig, LogStreamWritesIntoTheLogText)
{
    clcc::target_config config(creation_of(0x120100), false);
    // The handle brings the 'warning: ' prefix; the text streamed into it is just the letter.
    clcc::message_handle m = clcc::make_warning_message(config.diagnostics);
    *m << "w";
    // After the release the log holds the complete line with its newline, so the check has to come
    // after it.
    clcc::release_message(m);
    EXPECT_EQ(config.log_text, "warning: w\n");
}

} // namespace
