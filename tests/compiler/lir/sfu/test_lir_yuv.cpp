// The YUV conversion matrices: the stored RGB-to-YUV rows, and the
// YUV-to-RGB colour matrices with their range expansion at several depths.

#include <gtest/gtest.h>

#include <stdint.h>

#include <array>

#include "compiler/lir/sfu/vexa_lir_yuv.h"

namespace {

typedef std::array<double, 12> Matrix;

// The matrix is filled with -99 before the call, so an element the conversion leaves unwritten
// shows up as a mismatch in expect_rows. The call must also return the pointer it was given.
Matrix matrix(uint32_t standard, int to_yuv, uint32_t depth)
{
    Matrix m;
    m.fill(-99.0);
    EXPECT_EQ(cmpbep_yuv_conversion_matrix(m.data(), standard, to_yuv, depth), m.data());
    return m;
}

// The twelve values are three rows of four, so element k sits at row k / 4, column k % 4. Column 3
// holds the constant offset, and element 7 is the offset of row 1.
void expect_rows(const Matrix &m, const Matrix &want, const char *what)
{
    for (size_t k = 0; k < 12; k++)
        EXPECT_DOUBLE_EQ(m[k], want[k]) << what << ", row " << k / 4 << ", column " << k % 4;
}

TEST(LirYuv, ToRgbAtEightBits)
{
    // The chroma midpoint 128 over the top code 255, negated. A full-range offset is the row's
    // chroma coefficients times this: 1.402 * -0.50196 gives the -0.70375 of BT.601. A narrow row
    // also takes off 16/255 of luma: 1.16438 * -0.06275 + 1.59603 * -0.50196 = -0.8742.
    const double half = -128.0 / 255.0;
    const struct {
        const char *what;
        uint32_t standard;
        Matrix want;
    } cases[] = {
        {"BT.601 narrow",
         0,
         {1.1643835616438356, 0, 1.5960267857142858, -0.8742022178734506, 1.1643835616438356, -0.39176229009491365,
          -0.8129676472377708, 0.531667823499146, 1.1643835616438356, 2.017232142857143, 0, -1.085630789302022}},
        {"BT.601 full",
         1,
         {1, 0, 1.402, -0.7037490196078431, 1, -0.34413628620102216, -0.7141362862010222, 0.5312113304606341, 1, 1.772,
          0, -0.8894745098039216}},
        {"BT.709 full",
         3,
         {1, 0, 1.5748, 1.5748 * half, 1, -0.1873242729306488, -0.46812427293064884,
          (-0.1873242729306488 + -0.46812427293064884) * half, 1, 1.8556, 0, 1.8556 * half}},
        {"identity full", 6, {1, 0, 0, 0, 0, 1, 0, half, 0, 0, 1, half}},
        {"identity narrow",
         7,
         {255.0 / 219, 0, 0, -16.0 / 219, 0, 255.0 / 224, 0, -128.0 / 224, 0, 0, 255.0 / 224, -128.0 / 224}},
        {"an unknown code maps as identity full", 42, {1, 0, 0, 0, 0, 1, 0, half, 0, 0, 1, half}},
    };
    for (const auto &c : cases)
        expect_rows(matrix(c.standard, 0, 8), c.want, c.what);
}

TEST(LirYuv, ToRgbRangeFollowsTheBitDepth)
{
    // At ten bits the midpoint is 512 and the top code 1023, so the offsets move slightly from
    // their 8-bit values while the full-range coefficients stay.
    Matrix full10 = matrix(1, 0, 10);
    EXPECT_DOUBLE_EQ(full10[7], (-0.34413628620102216 - 0.7141362862010222) * (-512.0 / 1023.0));
    EXPECT_DOUBLE_EQ(full10[11], 1.772 * (-512.0 / 1023.0));
    // The full-range chroma offset itself, seen through the identity.
    Matrix identity10 = matrix(6, 0, 10);
    EXPECT_DOUBLE_EQ(identity10[7], -512.0 / 1023.0);
    EXPECT_DOUBLE_EQ(identity10[11], -512.0 / 1023.0);
    EXPECT_DOUBLE_EQ(identity10[3], 0.0);
    Matrix narrow10 = matrix(0, 0, 10);
    // The narrow luma span of 219 codes grows by 4 at ten bits, to 876, so the gain is 1023 / 876,
    // about 1.168 against 1.164 at eight bits.
    EXPECT_DOUBLE_EQ(narrow10[0], 1023.0 / (219 * 4));
    EXPECT_DOUBLE_EQ(narrow10[2], 1.402 * 1023.0 / (224 * 4));
    // Depths outside 8 to 31 are taken as the nearest one.
    expect_rows(matrix(0, 0, 3), matrix(0, 0, 8), "depth 3");
    expect_rows(matrix(1, 0, 40), matrix(1, 0, 31), "depth 40");
}

TEST(LirYuv, ToYuvIsStoredAndIgnoresTheDepth)
{
    const Matrix bt601 = {0.256788235, 0.504129412, 0.097905882, 0.062745098,  -0.148222901, -0.290992785,
                          0.439215686, 0.501960784, 0.439215686, -0.367788314, -0.071427373, 0.501960784};
    const Matrix bt2020 = {0.2627, 0.678, 0.0593, 0, -0.1396, -0.3604, 0.5, 0.5019, 0.5, -0.4598, -0.0402, 0.5019};
    // Depth 0 is included because the stored rows must come back unchanged even for a depth the
    // other direction would have to adjust.
    for (uint32_t depth : {8u, 10u, 0u})
        expect_rows(matrix(0, 1, depth), bt601, "BT.601 narrow");
    // Codes 6 and 7 are identities only towards RGB. In this direction they get the same rows as
    // code 5, and so does the unknown code 1000.
    for (uint32_t code : {5u, 6u, 7u, 1000u})
        expect_rows(matrix(code, 1, 8), bt2020, "the last full-range rows");
    // White maps to Y = 235/255 with neutral chroma in the narrow range.
    Matrix m = matrix(0, 1, 8);
    // With R = G = B = 1 a row's result is the sum of its four elements: 0.256788 + 0.504129 +
    // 0.097906 + 0.062745 = 0.921569. The stored rows have nine decimals, hence the tolerance of
    // 1e-8.
    EXPECT_NEAR(m[0] + m[1] + m[2] + m[3], 235.0 / 255.0, 1e-8);
    EXPECT_NEAR(m[4] + m[5] + m[6] + m[7], 128.0 / 255.0, 1e-8);
    EXPECT_NEAR(m[8] + m[9] + m[10] + m[11], 128.0 / 255.0, 1e-8);
}

} // namespace
