/*
 * Checks the float to half conversions bit for bit: known values, NaNs and directed rounding on
 * the scalar form, then a large input set on which the scalar, soft, 4-wide and 16-wide forms must
 * agree with each other. For numbers the result must also equal the compiler's own _Float16
 * conversion. The scalar result follows the current floating-point rounding mode, so the test that
 * changes the mode puts it back after each conversion, before comparing.
 */
#include <gtest/gtest.h>

#include <fenv.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "osu/platform_dummy/vexa_osu.h"

namespace {

float from_bits(uint32_t u)
{
    float f;
    memcpy(&f, &u, sizeof f);
    return f;
}

// The compiler's own conversion, independent of ours, as the reference for
// round to nearest.
uint16_t reference_f16(float f)
{
    _Float16 h = static_cast<_Float16>(f);
    uint16_t u;
    memcpy(&u, &h, sizeof u);
    return u;
}

TEST(OsuHalf, KnownValues)
{
    struct Case {
        float in;
        uint16_t want;
    };
    // 65504 is the largest finite half and the next step up would be 65536, so 65520 is the
    // midpoint: it goes to infinity, while 65519 falls back to 0x7bff.
    const Case cases[] = {
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {65504.0f, 0x7bff},
        {65519.0f, 0x7bff},
        {65520.0f, 0x7c00},
        {1e10f, 0x7c00},
        {-1e10f, 0xfc00},
        {-0.0f, 0x8000},
        {0.0f, 0x0000},
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},            // tie to even: zero
        {std::ldexp(1.5f, -25), 0x0001},            // above the tie
        {std::ldexp(1.0f, -14), 0x0400},            // smallest normal
        {std::ldexp(1023.0f, -24), 0x03ff},         // largest subnormal
        {1.0f + std::ldexp(1.0f, -11), 0x3c00},     // tie, even stays
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3c02}, // tie, odd rounds up
        {std::numeric_limits<float>::infinity(), 0x7c00},
        {from_bits(0x00000001), 0x0000}, // float subnormal
    };
    for (const Case &c : cases)
        EXPECT_EQ(stdlibp_neon_hard_f32_to_f16(c.in), c.want) << c.in;
}

TEST(OsuHalf, NaNsStayQuietNaNs)
{
    // 0x7f800001 has its only payload bit among the 13 low bits a half drops. Without the forced
    // quiet bit 0x0200 it would come out as 0x7c00, which is infinity.
    const uint32_t nans[] = {0x7fc00000, 0x7f800001, 0xff800001, 0x7fbfffff, 0xffffffff};
    for (uint32_t bits : nans) {
        uint32_t h = stdlibp_neon_hard_f32_to_f16(from_bits(bits));
        EXPECT_EQ(h & 0x7c00u, 0x7c00u) << std::hex << bits;
        EXPECT_NE(h & 0x0200u, 0u) << std::hex << bits;
        EXPECT_EQ(h >> 15, bits >> 31) << std::hex << bits;
    }
}

TEST(OsuHalf, DirectedRoundingModes)
{
    struct Case {
        int mode;
        float in;
        uint16_t want;
    };
    const Case cases[] = {
        {FE_TOWARDZERO, 65520.0f, 0x7bff},
        {FE_TOWARDZERO, 1e10f, 0x7bff},
        {FE_UPWARD, 1.0f + std::ldexp(1.0f, -20), 0x3c01},
        {FE_UPWARD, -1e10f, 0xfbff},
        {FE_DOWNWARD, -(1.0f + std::ldexp(1.0f, -20)), 0xbc01},
        {FE_DOWNWARD, 1e10f, 0x7bff},
        {FE_UPWARD, from_bits(0x00000001), 0x0001},
        {FE_DOWNWARD, from_bits(0x00000001), 0x0000},
    };
    int saved = fegetround();
    for (const Case &c : cases) {
        ASSERT_EQ(fesetround(c.mode), 0);
        uint32_t got = stdlibp_neon_hard_f32_to_f16(c.in);
        fesetround(saved);
        EXPECT_EQ(got, c.want) << c.in << " mode " << c.mode;
    }
}

TEST(OsuHalf, MatchesReferenceAndVectorFormsAgree)
{
    std::mt19937 rng(1234);
    std::uniform_int_distribution<uint32_t> any;
    // Random bit patterns, plus every float near the half range's edges.
    std::vector<float> inputs;
    for (int i = 0; i < 200000; i++)
        inputs.push_back(from_bits(any(rng)));
    // Exponent fields around the borders of the half range: 102 and 103 are 2^-25 and 2^-24, 112
    // and 113 are 2^-15 and 2^-14, 142 and 143 are 2^15 and 2^16.
    for (uint32_t e : {102u, 103u, 112u, 113u, 142u, 143u}) {
        for (uint32_t m = 0; m < (1u << 23); m += 997)
            inputs.push_back(from_bits(e << 23 | m));
    }
    // The 16-wide loop handles 16 floats per call, so with a shorter tail it would read and write
    // past the end of the vectors.
    while (inputs.size() % 16 != 0)
        inputs.push_back(1.0f);

    std::vector<uint16_t> v4(inputs.size()), v16(inputs.size());
    for (size_t i = 0; i < inputs.size(); i += 4)
        stdlibp_neon_f32x4_to_f16x4(&v4[i], &inputs[i]);
    for (size_t i = 0; i < inputs.size(); i += 16)
        stdlibp_neon_f32x16_to_f16x16(&v16[i], &inputs[i]);

    size_t mismatches = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        float f = inputs[i];
        uint32_t scalar = stdlibp_neon_hard_f32_to_f16(f);
        ASSERT_EQ(scalar, stdlibp_neon_soft_f32_to_f16(f));
        ASSERT_EQ(v4[i], scalar) << i;
        ASSERT_EQ(v16[i], scalar) << i;
        // NaNs are left out here, since their payload bits may differ from the compiler's.
        if (!std::isnan(f) && scalar != reference_f16(f))
            mismatches++;
    }
    EXPECT_EQ(mismatches, 0u);
}

} // namespace
