#include <gtest/gtest.h>

#include <vector>

#include "tests/gles/framebuffer/vpb2_fuzz_one.h"

namespace {

// A bounded, deterministic share of the fuzzing: under the sanitizers any
// read outside the container fails this test.
TEST(Vpb2Fuzz, MutatedContainersAreReadSafely)
{
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::vector<uint8_t> input;
    for (int iter = 0; iter < 5000; iter++) {
        input.resize(1 + 3 * (next() % 6) + (next() % 2));
        for (uint8_t &b : input)
            b = (uint8_t)next();
        // Edits mostly past the header, with small values that keep sizes
        // plausible.
        for (size_t i = 1; i + 3 <= input.size(); i += 3) {
            if (next() % 2)
                input[i + 1] = 0;
            if (next() % 2)
                input[i + 2] = (uint8_t)(next() % 4);
        }
        ASSERT_TRUE(vpb2test::fuzz_one(input.data(), input.size())) << "iteration " << iter;
    }
}

} // namespace
