// Bounding-box clip classification: corners strictly beyond |w|, the AND
// and OR bytes and their copies, plane masks, a negative w and NaN corners.

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include "gles/objects/vexa_gles_bb_clip.h"

namespace {

struct BoxCase {
    const char *what;
    uint32_t mask;
    float box[6];
    uint32_t all; // planes every corner is outside of
    uint32_t any; // planes some corner is outside of
};

void identity(float m[16])
{
    for (uint32_t i = 0; i < 16; i++)
        m[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

uint32_t expected(uint32_t all, uint32_t any)
{
    uint32_t low = all | any << 8;
    return low | low << 16;
}

TEST(GlesBbClip, ClassifiesTheCornersAgainstTheMaskedPlanes)
{
    const BoxCase cases[] = {
        {"unit box touches every plane, crosses none", 63, {-1, -1, -1, 1, 1, 1}, 0, 0},
        {"wholly beyond x = +w", 63, {2, -1, -1, 3, 1, 1}, 1u << 0, 1u << 0},
        {"partly beyond x = +w", 63, {0, -1, -1, 3, 1, 1}, 0, 1u << 0},
        {"mask 1 sees the same", 1, {0, -1, -1, 3, 1, 1}, 0, 1u << 0},
        {"mask 2 tests only x = -w", 2, {0, -1, -1, 3, 1, 1}, 0, 0},
        {"mask 0 tests nothing", 0, {2, 2, 2, 3, 3, 3}, 0, 0},
        {"beyond x = -w and y = -w", 63, {-5, -5, 0, -2, -3, 0.5f}, 0x2u | 0x8u, 0x2u | 0x8u},
        {"crossing both z planes", 63, {0, 0, -4, 0.5f, 0.5f, 4}, 0, 0x10u | 0x20u},
        {"wholly beyond z = +w, masked out", 63 & ~0x10u, {0, 0, 2, 0.5f, 0.5f, 4}, 0, 0},
        {"spans x from -w beyond to +w beyond", 0x3u, {-3, 0, 0, 3, 0, 0}, 0, 0x3u},
    };
    float m[16];
    identity(m);
    for (const BoxCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(gles_vertexp_bb_neon_transform_and_produce_clip_bits(c.mask, c.box, m), expected(c.all, c.any));
    }
}

TEST(GlesBbClip, TransformsByTheColumnMajorMatrixAndComparesWithTheAbsoluteW)
{
    float m[16];
    identity(m);
    const float partly[6] = {0, -1, -1, 3, 1, 1};
    const uint32_t partly_bits = expected(0, 1u << 0);

    // w = -1 for every corner classifies as w = 1.
    m[15] = -1.0f;
    EXPECT_EQ(gles_vertexp_bb_neon_transform_and_produce_clip_bits(63, partly, m), partly_bits);

    // A translation by -10 in x (column 3, row 0) moves the box beyond x = -w.
    identity(m);
    m[12] = -10.0f;
    EXPECT_EQ(gles_vertexp_bb_neon_transform_and_produce_clip_bits(63, partly, m), expected(0x2u, 0x2u));

    // w = 4 (scaled column 3) brings the partly outside box inside.
    identity(m);
    m[15] = 4.0f;
    EXPECT_EQ(gles_vertexp_bb_neon_transform_and_produce_clip_bits(63, partly, m), 0u);

    // Row 1 taking x (element of row 1, column 0 at index 1): y = x + y.
    identity(m);
    m[1] = 1.0f;
    const float right[6] = {2, 0, 0, 3, 0, 0};
    EXPECT_EQ(gles_vertexp_bb_neon_transform_and_produce_clip_bits(63, right, m), expected(0x5u, 0x5u));
}

TEST(GlesBbClip, NanCornersAreOutsideOfNothing)
{
    float m[16];
    identity(m);
    const float nan_box[6] = {NAN, 0, 0, NAN, 0, 0};
    EXPECT_EQ(gles_vertexp_bb_neon_transform_and_produce_clip_bits(63, nan_box, m), 0u);

    // One NaN corner coordinate keeps the AND empty but not the OR.
    const float half_nan[6] = {2, 0, 0, NAN, 0, 0};
    EXPECT_EQ(gles_vertexp_bb_neon_transform_and_produce_clip_bits(63, half_nan, m), expected(0, 0x1u));

    m[15] = NAN;
    const float beyond[6] = {2, 2, 2, 3, 3, 3};
    EXPECT_EQ(gles_vertexp_bb_neon_transform_and_produce_clip_bits(63, beyond, m), 0u);
}

} // namespace
