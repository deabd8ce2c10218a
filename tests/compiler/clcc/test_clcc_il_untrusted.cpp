// SPIR-V from an application that the translator cannot take: refused when
// the program is created, with the reason.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compiler/clcc/vexa_clcc_compiler.h"
#include "compiler/clcc/vexa_clcc_spirv_reading.h"
#include "tests/compiler/clcc/clcc_test_spirv.h"

namespace {

using clcctest::entry_point_module;

const std::vector<uint32_t> kernel_capabilities = {4, 5, 6, 13}; // Addresses, Linkage, Kernel, ImageBasic

TEST(ClccUntrustedIl, TheReadingRefusesWhatTheTranslatorCannotTake)
{
    struct Case {
        const char *what;
        std::string words;
        const char *reason; // nullptr: accepted
    };
    const Case cases[] = {
        {"a kernel module", entry_point_module(kernel_capabilities, "blur"), nullptr},
        {"a module without entry points", entry_point_module({4, 5, 6}, nullptr), nullptr},
        {"a schema word of 4", entry_point_module({4, 5, 6}, nullptr, 6, 4), "the reserved schema word is not 0"},
        {"a schema word of 4 in a kernel module", entry_point_module(kernel_capabilities, "blur", 6, 4),
         "the reserved schema word is not 0"},
        {"an entry point without the Kernel capability", entry_point_module({4, 20}, "blur"),
         "an entry point without the Kernel capability"},
        {"a name with a ';'", entry_point_module(kernel_capabilities, "blur;"),
         "an entry point name that is not an OpenCL C identifier"},
        {"a name starting with a digit", entry_point_module(kernel_capabilities, "2blur"),
         "an entry point name that is not an OpenCL C identifier"},
        {"an empty name", entry_point_module(kernel_capabilities, ""),
         "an entry point name that is not an OpenCL C identifier"},
        // The translator asserts on sampled images of a kernel.
        {"an image of sampled 1", entry_point_module(kernel_capabilities, "blur", 6, 0, 1),
         "an image type that is not a kernel's"},
        {"an image of sampled 2", entry_point_module(kernel_capabilities, "blur", 6, 0, 2),
         "an image type that is not a kernel's"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.words);
        std::string error;
        const bool read = clcc::read_spirv_module(in, error) != nullptr;
        clcc::il_module *module = nullptr;
        const uint32_t status = clcc::validate_il(&module, c.words.data(), c.words.size());
        clcc::il_module_destroy(module);
        if (c.reason == nullptr) {
            EXPECT_TRUE(read) << error;
            EXPECT_EQ(status, 0u);
        } else {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, std::string("Invalid SPIR-V module: ") + c.reason);
            EXPECT_EQ(status, 18u) << "CL_INVALID_VALUE at creation";
            EXPECT_EQ(module, nullptr);
        }
    }
}

// Accepted entry points build, and their names are the program's kernels.
TEST(ClccUntrustedIl, AcceptedKernelModulesBuildWithTheirNames)
{
    const std::string words = entry_point_module(kernel_capabilities, "_blur2");
    clcc::il_module *module = nullptr;
    ASSERT_EQ(clcc::validate_il(&module, words.data(), words.size()), 0u);
    clcc::compiler *c = nullptr;
    ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &c), 0u);
    EXPECT_EQ(c->load_il(module), 0u) << c->get_build_log();
    EXPECT_EQ(c->build_loaded(""), 0u) << c->get_build_log();
    clcc::kernel_list list{0, nullptr};
    ASSERT_EQ(c->get_kernels(&list), 0u);
    EXPECT_EQ(std::vector<std::string>(list.names, list.names + list.count), std::vector<std::string>{"_blur2"});
    clcc::compiler::destroy(c);
    clcc::il_module_destroy(module);
}

} // namespace
