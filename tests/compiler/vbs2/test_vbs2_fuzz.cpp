#include <gtest/gtest.h>

#include <vector>

#include "tests/compiler/vbs2/vbs2_fuzz_one.h"

namespace {

// A bounded, deterministic share of the fuzzing: under the sanitizers any
// read outside the given buffer fails this test.
TEST(Vbs2Fuzz, MutatedBinariesAreReadSafely)
{
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<uint8_t> input;
    for (int iter = 0; iter < 20000; iter++) {
        input.resize(1 + 3 * (next() % 6) + (next() % 2));
        for (uint8_t &b : input)
            b = (uint8_t)next();
        // Mostly small values in the edits, which keep sizes plausible.
        for (size_t i = 3; i < input.size(); i += 3)
            if (next() % 2)
                input[i] = (uint8_t)(next() % 4);
        ASSERT_TRUE(vbs2test::fuzz_one(input.data(), input.size())) << "iteration " << iter;
    }
}

} // namespace
