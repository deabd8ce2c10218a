// The extension table: its known entries, the support marking, the rules
// of a GPU and language, and what the front end makes of them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/clcc/frontend/vexa_clcc_extensions.h"
#include "tests/compiler/clcc/clcc_frontend_fixture.h"

namespace {

using clcc_test::compile;

// The extension macro names of an instance's predefined text, in order.
std::vector<std::string> macros_of(clcc::target_config &config)
{
    uint32_t status = 1;
    auto instance = clcc::frontend_instance::create(config, &status);
    EXPECT_EQ(status, 0u);
    std::vector<std::string> names;
    const std::string &text = instance->predefines();
    for (size_t at = text.find("#define "); at != std::string::npos; at = text.find("#define ", at + 1)) {
        size_t end = text.find(' ', at + 8);
        std::string name = text.substr(at + 8, end - at - 8);
        if (name.rfind("cl", 0) == 0)
            names.push_back(name);
    }
    return names;
}

bool has(const std::vector<std::string> &names, const std::string &name)
{
    for (const std::string &n : names)
        if (n == name)
            return true;
    return false;
}

TEST(ClccExtensions, KnownTableStartsUnsupported)
{
    clcc::extension_table table;
    clcc::init_extension_table(&table);
    EXPECT_EQ(table.size(), 47u);
    for (const auto &entry : table) {
        EXPECT_FALSE(entry.getValue().supported) << entry.getKey().str();
        EXPECT_FALSE(entry.getValue().enabled);
    }
    EXPECT_EQ(table["cl_khr_fp64"].core_from, 120u);
    EXPECT_EQ(table["cl_khr_subgroups"].available_from, 200u);
    EXPECT_EQ(table["cl_khr_subgroups"].core_from, 200u);
    EXPECT_EQ(table["cl_qor_clock_sample"].available_from, 120u);
    EXPECT_EQ(table["cl_khr_gl_event"].available_from, 110u);
    EXPECT_EQ(table["cl_qor_printf"].core_from, clcc::EXTENSION_NEVER_CORE);
    // Every macro-list name is a known one.
    for (const char *name : clcc::extension_macro_names)
        EXPECT_EQ(table.count(name), 1u) << name;
}

TEST(ClccExtensions, SupportMarking)
{
    clcc::extension_table table;
    clcc::init_extension_table(&table);
    clcc::set_extension_support(&table, "cl_khr_fp16", true);
    clcc::set_extension_support(&table, "-cl_khr_fp16", true);
    EXPECT_FALSE(table["cl_khr_fp16"].supported);
    EXPECT_EQ(table.count("-cl_khr_fp16"), 0u);
    clcc::set_extension_support(&table, "+cl_khr_icd", false);
    EXPECT_TRUE(table["cl_khr_icd"].supported);
    clcc::set_extension_support(&table, "cl_new_thing", true);
    EXPECT_TRUE(table["cl_new_thing"].supported);
    EXPECT_EQ(table["cl_new_thing"].available_from, 100u);
    EXPECT_EQ(table["cl_new_thing"].core_from, clcc::EXTENSION_NEVER_CORE);
    clcc::set_extension_support(&table, "all", true);
    for (const auto &entry : table)
        EXPECT_TRUE(entry.getValue().supported) << entry.getKey().str();
    clcc::set_extension_support(&table, "-all", true);
    for (const auto &entry : table)
        EXPECT_FALSE(entry.getValue().supported) << entry.getKey().str();

    clcc::set_extension_support(&table, "cl_qor_clock_sample", true);
    EXPECT_FALSE(clcc::extension_supported_for(table, "cl_qor_clock_sample", 110));
    EXPECT_TRUE(clcc::extension_supported_for(table, "cl_qor_clock_sample", 120));
    EXPECT_FALSE(clcc::extension_supported_for(table, "cl_unknown", 200));
}

TEST(ClccExtensions, FirstGenerationAtOneTwo)
{
    auto config = clcc_test::first_generation();
    EXPECT_EQ(macros_of(*config),
              (std::vector<std::string>{"cl_khr_global_int32_base_atomics", "cl_khr_global_int32_extended_atomics",
                                        "cl_khr_local_int32_base_atomics", "cl_khr_local_int32_extended_atomics",
                                        "cl_khr_byte_addressable_store", "cl_khr_depth_images", "cl_qor_clock_sample",
                                        "cl_qor_core_id", "cl_qor_printf", "cl_qor_thread_limit_hint", "cl_khr_fp16",
                                        "cl_khr_3d_image_writes"}));
}

TEST(ClccExtensions, OneOneDropsTheLaterExtensions)
{
    auto config = clcc_test::first_generation();
    config->cl_version = 110;
    std::vector<std::string> names = macros_of(*config);
    EXPECT_EQ(names.size(), 10u);
    EXPECT_FALSE(has(names, "cl_qor_clock_sample"));
    EXPECT_FALSE(has(names, "cl_khr_int64_base_atomics"));
    EXPECT_FALSE(has(names, "cl_khr_depth_images"));
    EXPECT_TRUE(has(names, "cl_qor_core_id"));
}

TEST(ClccExtensions, GenerationAndLanguageRules)
{
    const char *const sub = "cl_khr_subgroups";
    const char *const stream = "cl_qor_streaming";
    const char *const dot8 = "cl_qor_integer_dot_product_int8";
    const char *const acc8 = "cl_qor_integer_dot_product_accumulate_int8";
    const char *const acc16 = "cl_qor_integer_dot_product_accumulate_int16";
    const char *const sat8 = "cl_qor_integer_dot_product_accumulate_saturate_int8";
    struct {
        const char *what;
        std::vector<const char *> features;
        int32_t cl, cpp;
        std::vector<const char *> defined, absent;
    } cases[] = {
        {"second generation 2.0", {"Family_sylmark"}, 200, 0, {sub, stream, dot8, acc8, sat8}, {acc16}},
        {"second generation 1.2", {"Family_sylmark"}, 120, 0, {stream, dot8, acc8, sat8}, {sub, acc16}},
        {"first generation, lanes",
         {"Family_drovane", "ISA_implements_instruction_clper", "ISA_implements_instructions_warp_lane_mask"},
         200,
         0,
         {sub},
         {stream}},
        {"first generation, C++ counts as 2.0",
         {"Family_drovane", "ISA_implements_instruction_clper", "ISA_implements_instructions_warp_lane_mask"},
         0,
         100,
         {sub},
         {}},
        {"first generation, no lane mask", {"Family_drovane", "ISA_implements_instruction_clper"}, 200, 0, {}, {sub}},
        {"idp",
         {"Family_drovane", "ISA_implements_instruction_idp", "ISA_implements_instructions_fma_pipe_integer_additions"},
         120,
         0,
         {dot8},
         {acc8, acc16, sat8}},
        {"integer additions",
         {"Family_drovane", "ISA_implements_instructions_fma_pipe_integer_additions"},
         120,
         0,
         {dot8, acc8, acc16},
         {sat8}},
        {"first generation, neither", {"Family_drovane"}, 200, 0, {}, {dot8, acc8, acc16, sat8, sub}},
        {"dot products need 1.2", {"Family_sylmark"}, 110, 0, {}, {dot8, acc8, sat8}},
        {"no family", {}, 200, 0, {}, {sub, dot8, stream}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto config = clcc_test::config_with(c.features);
        config->cl_version = c.cl;
        config->cpp_version = c.cpp;
        std::vector<std::string> names = macros_of(*config);
        for (const char *name : c.defined)
            EXPECT_TRUE(has(names, name)) << name;
        for (const char *name : c.absent)
            EXPECT_FALSE(has(names, name)) << name;
        for (const char *never :
             {"cl_khr_fp64", "cl_khr_gl_msaa_sharing", "cl_qor_matrix_multiply", "cl_clang_storage_class_specifiers"})
            EXPECT_FALSE(has(names, never)) << never;
    }
}

TEST(ClccExtensions, PragmasFollowTheTable)
{
    struct {
        const char *what;
        int32_t cl;
        const char *source;
        uint32_t status;
        const char *log; // a part of the log, or nullptr for an empty log
    } cases[] = {
        {"a double constant", 120, "kernel void k(global float *p) { *p = 1.5; }\n", 0,
         "warning: double precision constant requires cl_khr_fp64, casting to single precision"},
        {"fp64 cannot be enabled", 120,
         "#pragma OPENCL EXTENSION cl_khr_fp64 : enable\nkernel void k(global float *p) { *p = 1.5; }\n", 0,
         "double precision constant requires cl_khr_fp64"},
        {"fp16 after its pragma", 120,
         "#pragma OPENCL EXTENSION cl_khr_fp16 : enable\nkernel void k(global half *p) { half h = 1.0h; *p = h; }\n", 0,
         nullptr},
        {"fp16 disabled by the prelude", 120, "kernel void k(global float *p) { half h = 1; *p = h; }\n", 61,
         "error: declaring variable of type '__private half' is not allowed"},
        {"qor extension pragmas", 120,
         "#pragma OPENCL EXTENSION cl_qor_core_id : enable\n#pragma OPENCL EXTENSION cl_qor_clock_sample : enable\n"
         "kernel void k() {}\n",
         0, nullptr},
        {"not available at 1.1", 110, "#pragma OPENCL EXTENSION cl_qor_clock_sample : enable\nkernel void k() {}\n", 0,
         "warning: unknown OpenCL extension 'cl_qor_clock_sample' - ignoring"},
        {"unsupported", 120, "#pragma OPENCL EXTENSION cl_qor_streaming : enable\nkernel void k() {}\n", 0,
         "warning: unknown OpenCL extension 'cl_qor_streaming' - ignoring"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto config = clcc_test::first_generation();
        config->cl_version = c.cl;
        llvm::LLVMContext context;
        auto r = compile(*config, context, c.source);
        EXPECT_EQ(r.status, c.status) << config->log_text;
        if (c.log == nullptr) {
            EXPECT_EQ(config->log_text, "");
        } else {
            EXPECT_NE(config->log_text.find(c.log), std::string::npos) << config->log_text;
        }
    }

    // Single-precision constants convert without the warning.
    auto config = clcc_test::first_generation();
    config->single_precision_constant = 1;
    llvm::LLVMContext context;
    auto r = compile(*config, context, "kernel void k(global float *p) { *p = 1.5; }\n");
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(config->log_text, "");
}

} // namespace
