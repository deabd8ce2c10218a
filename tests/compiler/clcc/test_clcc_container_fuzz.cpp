#include <gtest/gtest.h>

#include <vector>

#include "tests/compiler/clcc/container_fuzz_one.h"

namespace {

// A bounded, deterministic share of the fuzzing: edited containers open or
// are refused, and their lookups and module parses stay inside the bytes
// (the sanitizer presets check the reads).
TEST(ClccContainerFuzz, EditedContainersAreReadSafely)
{
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<uint8_t> input;
    for (int iter = 0; iter < 3000; iter++) {
        input.resize(3 * (1 + next() % 3) + (iter % 5 == 0 ? 1 : 0));
        for (uint8_t &b : input)
            b = (uint8_t)next();
        // Single-bit and small edits keep most containers valid enough to
        // reach the lookups.
        for (size_t i = input.size() % 3; i + 3 <= input.size(); i += 3)
            input[i + 2] = (uint8_t)(1u << (next() % 8));
        ASSERT_TRUE(clcctest::container_fuzz_one(input.data(), input.size())) << "iteration " << iter;
    }
    EXPECT_TRUE(clcctest::container_fuzz_one(nullptr, 0)) << "the seed itself";
}

} // namespace
