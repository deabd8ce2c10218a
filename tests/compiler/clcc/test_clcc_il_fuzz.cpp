#include <gtest/gtest.h>

#include <vector>

#include "tests/compiler/clcc/il_build_fuzz_one.h"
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

// The same for the build: each seed as it stands, then edits of each, are
// refused at creation or imported and built with the statuses the runtime
// expects.
TEST(ClccIlBuildFuzz, SeedsAndTheirEditsBuildSafely)
{
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const size_t seeds = clcctest::il_build_fuzz_seeds().size();
    for (size_t seed = 0; seed < seeds; seed++) {
        const uint8_t pick = static_cast<uint8_t>(seed);
        EXPECT_TRUE(clcctest::il_build_fuzz_one(&pick, 1)) << "seed " << seed;
    }
    std::vector<uint8_t> input;
    for (int iter = 0; iter < 300; iter++) {
        input.resize(1 + 3 * (1 + next() % 2));
        for (uint8_t &b : input)
            b = (uint8_t)next();
        input[0] = static_cast<uint8_t>(iter % seeds);
        for (size_t i = 1; i + 3 <= input.size(); i += 3)
            input[i + 2] = (uint8_t)(1u << (next() % 8));
        ASSERT_TRUE(clcctest::il_build_fuzz_one(input.data(), input.size())) << "iteration " << iter;
    }
}

} // namespace
