// Component rescaling: integer rescale constants, signed values, one values
// and clamped small-float conversion.

#include <fenv.h>
#include <string.h>

#include <gtest/gtest.h>

#include "surfaces/vexa_cobj_texel.h"

namespace {

// Pins down component conversions between bit widths for normalized, signed integer and float
// values. Normalized rescaling takes two steps: cobj_norm_scale_init fills the multiplier and
// shift and returns nonzero if integer arithmetic will do, then the caller sets the integer or
// double kind before cobj_conversion_apply. Floats go in and are compared as bit patterns through
// fbits, since a float comparison would treat -0.0 and 0.0 as equal and a NaN as unequal to
// itself.
uint32_t fbits(float f)
{
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

TEST(CobjTexelScale, NormScaleConstants)
{
    struct Case {
        uint32_t n, p, m, q;
        int integer;
        // The value is multiplied, then shifted right: 255 * 249 >> 11 = 31 takes 8 bits to 5, and
        // 31 * 1053 >> 7 = 255 takes 5 bits to 8. From 4 to 8 bits no shift is needed, because 255
        // = 15 * 17.
        uint64_t multiplier;
        uint32_t shift;
    } cases[] = {
        {8, 0, 5, 0, 1, 249, 11},
        {5, 0, 8, 0, 1, 1053, 7},
        {4, 0, 8, 0, 1, 17, 0},
        {8, 0, 8, 0, 1, 1, 0},
    };
    for (const Case &c : cases) {
        cobj_conversion r{};
        EXPECT_EQ(cobj_norm_scale_init(&r, c.n, c.p, c.m, c.q), c.integer) << c.n << "->" << c.m;
        EXPECT_EQ(r.multiplier, c.multiplier) << c.n << "->" << c.m;
        EXPECT_EQ(r.shift, c.shift) << c.n << "->" << c.m;
    }
}

// The multiply-and-shift must equal floor(v * D / S) for every value of the
// common widths.
TEST(CobjTexelScale, IntegerRescaleIsExactFloor)
{
    // All pairs are tried with all their inputs, because a rounded multiplier can be right at both
    // ends of the range and still be off by one in between.
    const uint32_t widths[] = {1, 2, 4, 5, 6, 8, 10, 11, 16};
    for (uint32_t n : widths)
        for (uint32_t m : widths) {
            cobj_conversion r{};
            ASSERT_EQ(cobj_norm_scale_init(&r, n, 0, m, 0), 1);
            r.kind = COBJ_CONV_UNORM_INT;
            uint64_t S = (1u << n) - 1, D = (1u << m) - 1;
            for (uint64_t v = 0; v <= S; ++v)
                ASSERT_EQ(cobj_conversion_apply(&r, (uint32_t)v), v * D / S) << n << "->" << m << " v=" << v;
        }
}

// A field without bits (a width of 0 less one wraps) must not reach an
// out-of-range shift; it takes the double path.
TEST(CobjTexelScale, DegenerateWidthsStayDefined)
{
    cobj_conversion r{};
    // A return of 0 sends the caller to the double kind, which must then yield 0 for a component
    // of width 0.
    EXPECT_EQ(cobj_norm_scale_init(&r, 0xFFFFFFFFu, 0, 7, 0), 0);
    r.kind = COBJ_CONV_SNORM_DOUBLE;
    r.src_width = 0;
    r.dst_width = 8;
    EXPECT_EQ(cobj_conversion_apply(&r, 0), 0u);
    // A width of 0 passed directly is accepted as integer; its multiplier of 0 turns any input
    // into 0.
    EXPECT_EQ(cobj_norm_scale_init(&r, 0, 0, 8, 0), 1);
    EXPECT_EQ(r.multiplier, 0u);
}

TEST(CobjTexelScale, UnormExamples)
{
    cobj_conversion r{};
    r.kind = cobj_norm_scale_init(&r, 8, 0, 5, 0) ? COBJ_CONV_UNORM_INT : COBJ_CONV_UNORM_DOUBLE;
    // The integer path rounds down: 128 * 31 / 255 = 15.56 gives 15, and 16 * 255 / 31 = 131.6
    // gives 131, while the largest value still reaches the largest value.
    EXPECT_EQ(cobj_conversion_apply(&r, 128), 15u);
    EXPECT_EQ(cobj_conversion_apply(&r, 255), 31u);
    r.kind = cobj_norm_scale_init(&r, 5, 0, 8, 0) ? COBJ_CONV_UNORM_INT : COBJ_CONV_UNORM_DOUBLE;
    EXPECT_EQ(cobj_conversion_apply(&r, 16), 131u);
    EXPECT_EQ(cobj_conversion_apply(&r, 31), 255u);
}

TEST(CobjTexelScale, SnormSplitAndRescale)
{
    int neg = 0;
    EXPECT_EQ(cobj_snorm_split(0x80, 8, &neg), 127u); // -128 counts as -127
    EXPECT_EQ(neg, 1);
    EXPECT_EQ(cobj_snorm_split(0x81, 8, &neg), 127u);
    EXPECT_EQ(neg, 1);
    EXPECT_EQ(cobj_snorm_split(0xFF, 8, &neg), 1u);
    EXPECT_EQ(neg, 1);
    // neg still holds 1 from the call before, so this also shows that a positive value clears it.
    EXPECT_EQ(cobj_snorm_split(0x7F, 8, &neg), 127u);
    EXPECT_EQ(neg, 0);
    EXPECT_EQ(cobj_snorm_split(0x80000000u, 32, &neg), 0x7FFFFFFFu);
    EXPECT_EQ(neg, 1);

    cobj_conversion r{};
    r.src_width = 8;
    r.dst_width = 16;
    // The constants are for magnitudes, one bit narrower than the component: 7 to 15 bits takes
    // 127 to 32767. The widths in r stay at 8 and 16, since the sign bit is split off before the
    // multiply and applied after it.
    r.kind = cobj_norm_scale_init(&r, 7, 0, 15, 0) ? COBJ_CONV_SNORM_INT : COBJ_CONV_SNORM_DOUBLE;
    EXPECT_EQ(cobj_conversion_apply(&r, 0x80), 0x8001u); // -32767
    EXPECT_EQ(cobj_conversion_apply(&r, 0x81), 0x8001u);
    EXPECT_EQ(cobj_conversion_apply(&r, 0x7F), 0x7FFFu);
    EXPECT_EQ(cobj_conversion_apply(&r, 0x00), 0u);
    // A small negative value that rescales to zero stays zero, not -0.
    r.src_width = 16;
    r.dst_width = 8;
    r.kind = cobj_norm_scale_init(&r, 15, 0, 7, 0) ? COBJ_CONV_SNORM_INT : COBJ_CONV_SNORM_DOUBLE;
    EXPECT_EQ(cobj_conversion_apply(&r, 0xFFFF), 0u);
    // -32768 counts as -32767, so it ends at -127 (0x81) and not at -128 (0x80).
    EXPECT_EQ(cobj_conversion_apply(&r, 0x8000), 0x81u);
}

TEST(CobjTexelScale, SintClamp)
{
    struct Case {
        // v is read as a signed n-bit number, clamped to the m-bit range and returned with the
        // bits above m clear: 100 becomes 7, 0x80 (-128) becomes 0x8 (-8), and 0x80 widened to 16
        // bits is 0xFF80.
        uint32_t v, n, m, want;
    } cases[] = {
        {5, 8, 4, 5},          {100, 8, 4, 7},        {0xFF, 8, 4, 0xF},          {0x80, 8, 4, 0x8},
        {0xF8, 8, 4, 0x8},     {0xF9, 8, 4, 0x9},     {0x80, 8, 16, 0xFF80},      {0xFFFF, 16, 32, 0xFFFFFFFFu},
        {0x7FFF, 16, 8, 0x7F}, {0x8000, 16, 8, 0x80}, {0x80000000u, 32, 8, 0x80},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cobj_sint_clamp(c.v, c.n, c.m), c.want) << std::hex << c.v << " " << c.n << "->" << c.m;
}

TEST(CobjTexelScale, OneValues)
{
    struct Case {
        // For UNORM_HIGH, p low bits stay clear: 0xFFC0 has 6 of them. The small floats hold the
        // exponent bias 15 above their mantissa, 15 << 5 = 0x1E0 for 10 bits and 15 << 6 = 0x3C0
        // for 11. Types and widths without a one value give 0xFFFFFFFF, which is also the one of a
        // 32-bit UNORM, so the number alone does not tell them apart.
        uint32_t type, w, p, want;
    } cases[] = {
        {COBJ_TYPE_SNORM, 8, 0, 127},
        {COBJ_TYPE_UINT, 8, 0, 1},
        {COBJ_TYPE_SINT, 32, 0, 1},
        {COBJ_TYPE_UNORM, 8, 0, 255},
        {COBJ_TYPE_UNORM, 32, 0, 0xFFFFFFFFu},
        {COBJ_TYPE_UNORM_HIGH, 16, 6, 0xFFC0},
        {COBJ_TYPE_UNORM_HIGH, 32, 8, 0xFFFFFF00u},
        {COBJ_TYPE_FLOAT, 10, 0, 0x1E0},
        {COBJ_TYPE_FLOAT, 11, 0, 0x3C0},
        {COBJ_TYPE_FLOAT, 16, 0, 0x3C00},
        {COBJ_TYPE_FLOAT, 32, 0, 0x3F800000u},
        {COBJ_TYPE_FLOAT, 24, 0, 0xFFFFFFFFu},
        {COBJ_TYPE_ZERO, 8, 0, 0xFFFFFFFFu},
        {COBJ_TYPE_FIXED, 32, 16, 0xFFFFFFFFu},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cobj_component_one_value(c.type, c.w, c.p), c.want) << c.type << "/" << c.w;
}

TEST(CobjTexelScale, FloatConvertClamp)
{
    const uint32_t nan = 0x7FC00001u;
    // The last argument turns on clamping to 0-1. Negative zero must come out as plain zero bits,
    // which is why the result is compared as an integer.
    EXPECT_EQ(cobj_float_convert(fbits(-0.0f), 32, 32, 1), 0u);
    EXPECT_EQ(cobj_float_convert(fbits(-1e30f), 32, 32, 1), 0u);
    EXPECT_EQ(cobj_float_convert(0xFF800000u, 32, 32, 1), 0u); // -inf
    EXPECT_EQ(cobj_float_convert(fbits(1.0f), 32, 32, 1), fbits(1.0f));
    EXPECT_EQ(cobj_float_convert(fbits(7.5f), 32, 32, 1), fbits(1.0f));
    EXPECT_EQ(cobj_float_convert(0x7F800000u, 32, 32, 1), fbits(1.0f));
    EXPECT_EQ(cobj_float_convert(fbits(0.25f), 32, 32, 1), fbits(0.25f));
    // A NaN passes through the clamp with its payload bits unchanged.
    EXPECT_EQ(cobj_float_convert(nan, 32, 32, 1), nan);
    EXPECT_EQ(cobj_float_convert(fbits(7.5f), 32, 32, 0), fbits(7.5f));
    // Between widths: 1.0 in half, 11- and 10-bit forms.
    EXPECT_EQ(cobj_float_convert(fbits(1.0f), 32, 16, 0), 0x3C00u);
    EXPECT_EQ(cobj_float_convert(0x3C00, 16, 11, 0), 0x3C0u);
    EXPECT_EQ(cobj_float_convert(0x3C0, 11, 10, 0), 0x1E0u);
    EXPECT_EQ(cobj_float_convert(0x4000, 16, 32, 1), fbits(1.0f)); // 2.0 clamps
    // A width none of the encoders knows leaves the bits alone.
    EXPECT_EQ(cobj_float_convert(0x1234, 16, 24, 1), 0x1234u);
}

TEST(CobjTexelScale, FloatToUnorm)
{
    cobj_conversion r{};
    r.kind = COBJ_CONV_FLOAT_TO_UNORM;
    r.src_width = 32;
    r.dst_width = 8;
    r.scale = 255.0;
    // Converting a NaN to an integer is undefined in C++, so it needs its own result, 0, before
    // the scaled value is converted.
    EXPECT_EQ(cobj_conversion_apply(&r, 0x7FC00000u), 0u);
    EXPECT_EQ(cobj_conversion_apply(&r, fbits(-1.0f)), 0u);
    EXPECT_EQ(cobj_conversion_apply(&r, fbits(2.0f)), 255u);
    // 0.5 * 255 = 127.5 gives 128, so this path rounds, unlike the integer rescale, which would
    // drop the fraction.
    EXPECT_EQ(cobj_conversion_apply(&r, fbits(0.5f)), 128u);
}

} // namespace
