/*
 * Checks the 4x4 matrix, 3-vector and bitset helpers against values worked out by hand. Matrices
 * hold their elements column by column, so a translation sits in elements 12 to 14. Besides the
 * elements, the tests pin down the identity and linear flags: the constructors set them,
 * multiplication leaves the result's identity flag alone and inversion clears both. Several cases
 * pass the same matrix as input and output, which the helpers must support.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cutils/vexa_cutils_bitset.h"
#include "cutils/vexa_cutils_matrix.h"

namespace {

// A tolerance of 0 demands equal values; the tests use it where no rounding is expected.
void expect_near(const cutils_matrix4 &a, const float (&b)[16], float tol)
{
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(a.m[i], b[i], tol) << "element " << i;
}

TEST(CutilsMatrix, ConstructorsAndFlags)
{
    cutils_matrix4 m;
    cutils_matrix4_set_identity(&m);
    expect_near(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0);
    EXPECT_EQ(m.identity, 1);
    EXPECT_EQ(m.linear, 1);

    cutils_matrix4_make_translation(&m, 2, 3, 4);
    expect_near(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1}, 0);
    // A translation is neither the identity nor linear, so both flags must be clear.
    EXPECT_EQ(m.identity + m.linear, 0);

    cutils_matrix4_make_scale(&m, 2, 3, 4);
    expect_near(m, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}, 0);
    EXPECT_EQ(m.identity, 0);
    EXPECT_EQ(m.linear, 1);

    // A quarter turn about z takes x to y (column-major: column 0 is the
    // image of x).
    EXPECT_EQ(cutils_matrix4_make_rotation(&m, static_cast<float>(M_PI / 2), 0, 0, 1), 1u);
    expect_near(m, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6f);
    EXPECT_EQ(m.linear, 1);
    // The axis is used as passed: a half turn about (0, 0, 2) gives
    // z z (1 - cos) + cos = 7, where a unit axis would give 1.
    cutils_matrix4_make_rotation(&m, static_cast<float>(M_PI), 0, 0, 2);
    EXPECT_NEAR(m.m[10], 7.0f, 1e-5f);
    EXPECT_NEAR(m.m[0], -1.0f, 1e-6f);

    // With x from -1 to 3 the scale is 2 / 4 = 0.5 and the offset -(3 - 1) / 4 = -0.5; with depth
    // from 1 to 5 they are -2 / 4 = -0.5 and -(5 + 1) / 4 = -1.5.
    cutils_matrix4_make_ortho(&m, -1, 3, -2, 2, 1, 5);
    expect_near(m, {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -0.5f, 0, -0.5f, 0, -1.5f, 1}, 1e-6f);
    // With near 1 and far 3, element 10 is -(3 + 1) / 2 = -2 and element 14 is -2 * 3 * 1 / 2 =
    // -3.
    cutils_matrix4_make_frustum(&m, -1, 1, -1, 1, 1, 3);
    expect_near(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0}, 1e-6f);
    EXPECT_EQ(m.identity + m.linear, 0);
}

TEST(CutilsMatrix, MultiplyOrderAndAliasing)
{
    cutils_matrix4 t, s, r;
    cutils_matrix4_make_translation(&t, 1, 2, 3);
    cutils_matrix4_make_scale(&s, 2, 2, 2);
    // A marker value that no constructor sets, to show that multiply does not write the result's
    // flag.
    r.identity = 7;
    // Translate after scale: the translation is not scaled.
    cutils_matrix4_multiply(&r, &t, &s);
    EXPECT_EQ(r.identity, 7);
    // The scale turns (1, 1, 1) into (2, 2, 2), then the translation by (1, 2, 3) gives (3, 4, 5).
    cutils_vec4 p = cutils_matrix4_transform_vec4(&r, 1, 1, 1, 1);
    EXPECT_FLOAT_EQ(p.x, 3);
    EXPECT_FLOAT_EQ(p.y, 4);
    EXPECT_FLOAT_EQ(p.z, 5);
    EXPECT_FLOAT_EQ(p.w, 1);
    // A direction takes the scale but not the translation.
    cutils_vec3 dir = cutils_matrix4_transform_direction(&r, 1, 1, 1);
    EXPECT_FLOAT_EQ(dir.x, 2);
    EXPECT_FLOAT_EQ(dir.z, 2);
    // result aliasing the left operand.
    cutils_matrix4_multiply(&t, &t, &s);
    expect_near(t, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}, 0);
}

TEST(CutilsMatrix, InvertAndTranspose)
{
    cutils_matrix4 a, inv, prod;
    // Column 1 is (0, 0, 3, 0): its diagonal entry is zero, so elimination without a row swap
    // would divide by zero.
    const float src[16] = {2, 1, 0, 0, 0, 0, 3, 0, 1, 0, 0, 0, 4, 5, 6, 1};
    memcpy(a.m, src, sizeof src);
    // Column 0's largest entry is not on the diagonal: pivoting needed.
    ASSERT_EQ(cutils_matrix4_invert(&inv, &a), 0u);
    EXPECT_EQ(inv.identity + inv.linear, 0);
    cutils_matrix4_multiply(&prod, &a, &inv);
    expect_near(prod, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-5f);
    // In place.
    cutils_matrix4 b = a;
    ASSERT_EQ(cutils_matrix4_invert(&b, &b), 0u);
    // Inverting in place must give the same values as inverting into a separate matrix.
    expect_near(b, inv.m, 0);

    cutils_matrix4 z;
    cutils_matrix4_set_identity(&z);
    // A zero column makes the matrix singular, which the inversion reports as 3.
    z.m[0] = z.m[1] = z.m[2] = z.m[3] = 0;
    EXPECT_EQ(cutils_matrix4_invert(&b, &z), 3u);

    cutils_matrix4 tr;
    cutils_matrix4_transpose(&tr, &a);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(tr.m[4 * c + r], a.m[4 * r + c]);
    // Transposing in place must read both elements of a pair before writing either, or one of them
    // is lost.
    cutils_matrix4_transpose(&tr, &tr);
    expect_near(tr, a.m, 0);

    cutils_matrix4 copy;
    cutils_matrix4_copy(&copy, &z);
    // z keeps its identity flag although its elements no longer match, so the copy has to carry
    // the flag over rather than work it out.
    EXPECT_EQ(copy.identity, z.identity);
    expect_near(copy, z.m, 0);
}

TEST(CutilsVec3, Helpers)
{
    cutils_vec3 v = cutils_vec3_scale(1, -2, 3, 2);
    EXPECT_EQ(v.x, 2);
    EXPECT_EQ(v.y, -4);
    EXPECT_EQ(v.z, 6);
    EXPECT_FLOAT_EQ(cutils_vec3_length(3, 4, 12), 13);
    v = cutils_vec3_unit(0, 3, 4);
    EXPECT_FLOAT_EQ(v.y, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    // The zero vector has no direction; the result must be zero, not the NaN that dividing by its
    // length would give.
    v = cutils_vec3_unit(0, 0, 0);
    EXPECT_EQ(v.x + v.y + v.z, 0);
    EXPECT_FALSE(std::isnan(v.x));
}

TEST(CutilsBitset, RangesAndSearches)
{
    // The words start out dirty to show that set_range also clears what lies outside the range.
    // Bits 30 to 34 are the top two of word 0 and the low three of word 1.
    uint32_t w[3] = {0xdeadbeef, 0xdeadbeef, 0xdeadbeef};
    cutils_bitset_set_range(w, 30, 5, 3);
    EXPECT_EQ(w[0], 0xc0000000u);
    EXPECT_EQ(w[1], 0x7u);
    EXPECT_EQ(w[2], 0u);
    cutils_bitset_set_range(w, 0, 96, 3);
    EXPECT_EQ(w[0] & w[1] & w[2], 0xffffffffu);
    cutils_bitset_set_range(w, 0, 0, 3);
    EXPECT_EQ(w[0] | w[1] | w[2], 0u);

    // Bits 31 and 40 are set. Both directional searches exclude the index they are given, so -1
    // starts find_next at bit 0, and find_prev needs 41 to report 40.
    uint32_t s[2] = {1u << 31, 1u << 8};
    EXPECT_EQ(cutils_bitset_find_next(s, 31, 2), 40);
    EXPECT_EQ(cutils_bitset_find_next(s, -1, 2), 31);
    EXPECT_EQ(cutils_bitset_find_next(s, 40, 2), -1);
    EXPECT_EQ(cutils_bitset_find_last(s, 2), 40);
    EXPECT_EQ(cutils_bitset_find_prev(s, 40), 31);
    EXPECT_EQ(cutils_bitset_find_prev(s, 41), 40);
    EXPECT_EQ(cutils_bitset_find_prev(s, 31), -1);
    EXPECT_EQ(cutils_bitset_find_prev(s, 0), -1);
    // Searching on from the last bit of a word must move to the next word, as a 32-bit shift by 32
    // is undefined.
    uint32_t only31[2] = {1u << 31, 0};
    EXPECT_EQ(cutils_bitset_find_next(only31, 31, 2), -1);
    uint32_t none[2] = {0, 0};
    EXPECT_EQ(cutils_bitset_find_last(none, 2), -1);
    EXPECT_EQ(cutils_bitset_find_last(s, 0), -1);

    uint32_t m = 0;
    EXPECT_EQ(cutils_u32_mask_make(&m, 4, 8), &m);
    EXPECT_EQ(m, 0xff0u);
    // A width of 32 gives all ones even from bit 3, where a plain shift would leave the low three
    // bits clear.
    cutils_u32_mask_make(&m, 3, 32);
    EXPECT_EQ(m, 0xffffffffu);
    cutils_u32_mask_make(&m, 31, 1);
    EXPECT_EQ(m, 0x80000000u);
    cutils_u32_mask_make(&m, 5, 0);
    EXPECT_EQ(m, 0u);
}

} // namespace
