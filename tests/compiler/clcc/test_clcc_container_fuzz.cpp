#include <gtest/gtest.h>

#include <vector>

#include "tests/compiler/clcc/container_fuzz_one.h"

namespace {

// A bounded, deterministic share of the fuzzing: edited containers open or
// are refused, and their lookups and module parses stay inside the bytes
// (the sanitizer presets check the reads).
TEST(ClccContainerFuzz, EditedContainersAreReadSafely)
{
    const std::vector<std::vector<uint8_t>> inputs = clcctest::fuzz_edit_inputs(3000, 0x9E3779B97F4A7C15ull);
    for (size_t iter = 0; iter < inputs.size(); iter++)
        ASSERT_TRUE(clcctest::container_fuzz_one(inputs[iter].data(), inputs[iter].size())) << "iteration " << iter;
    EXPECT_TRUE(clcctest::container_fuzz_one(nullptr, 0)) << "the seed itself";
}

} // namespace
