// A module on which the SPIR-V translator aborts, handed to the compiler as
// if the checks at creation had let it through: the build fails with a log
// line, and the process and the shared context go on. (Not in the
// ThreadSanitizer build: it does not follow the crash recovery's jump back.)

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/frontend/vexa_clcc_spirv_reading.h"
#include "tests/compiler/clcc/clcc_test_spirv.h"

namespace {

std::unique_ptr<clcc::il_module> unchecked_il(const std::string &words)
{
    auto il = std::make_unique<clcc::il_module>();
    il->module = std::make_unique<clcc::spirv_module>();
    il->module->words = words;
    EXPECT_TRUE(clcc::read_spirv_capabilities(words, &il->module->capabilities));
    return il;
}

TEST(ClccIlFaults, ATranslatorThatAbortsFailsTheBuildWithALogLine)
{
    // Images of sampled 1, which no kernel has: the translator's
    // assertion aborts.
    const std::string faulting = clcctest::entry_point_module({4, 5, 6, 13}, "blur", 6, 0, 1);
    std::unique_ptr<clcc::il_module> il = unchecked_il(faulting);
    clcc::compiler *c = nullptr;
    ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &c), 0u);
    EXPECT_EQ(c->load_il(il.get()), 61u);
    EXPECT_NE(
        std::string(c->get_build_log()).find("Internal compiler error: the SPIR-V translator failed on the module"),
        std::string::npos)
        << c->get_build_log();
    EXPECT_EQ(c->module, nullptr);
    clcc::compiler::destroy(c);

    // The shared context takes the next program.
    std::unique_ptr<clcc::il_module> good = unchecked_il(clcctest::entry_point_module({4, 5, 6, 13}, "blur"));
    ASSERT_EQ(clcc::compiler::create({2, 64, 0, 0}, &c), 0u);
    EXPECT_EQ(c->load_il(good.get()), 0u) << c->get_build_log();
    EXPECT_EQ(c->build_loaded(""), 0u) << c->get_build_log();
    clcc::compiler::destroy(c);
}

} // namespace
