#include <gtest/gtest.h>

#include <vector>

#include "tests/compiler/clcc/il_fuzz_one.h"

namespace {

// A bounded, deterministic share of the fuzzing: edited SPIR-V modules are
// accepted or refused with 18, never taken apart by the translator's
// reader (which asserts on malformed words).
TEST(ClccIlFuzz, EditedModulesAreCheckedSafely)
{
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<uint8_t> input;
    for (int iter = 0; iter < 2000; iter++) {
        input.resize(3 * (1 + next() % 3) + (iter % 5 == 0 ? 1 : 0));
        for (uint8_t &b : input)
            b = (uint8_t)next();
        // Single-bit edits keep many modules valid enough to reach the
        // translator's reader.
        for (size_t i = input.size() % 3; i + 3 <= input.size(); i += 3)
            input[i + 2] = (uint8_t)(1u << (next() % 8));
        ASSERT_TRUE(clcctest::il_fuzz_one(input.data(), input.size())) << "iteration " << iter;
    }
    EXPECT_TRUE(clcctest::il_fuzz_one(nullptr, 0)) << "the seed itself";
}

} // namespace
