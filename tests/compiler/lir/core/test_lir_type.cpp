/*
 * Pins the layout of the 32-bit type word and the rules of the functions that build, rewrite,
 * measure and compare it. bytes_of splits a word with shifts written out here, and expect_bytes
 * holds both that split and the library's getters to one expected set of bytes, so an error shared
 * by maker and getter still shows. The later tests go from size class and lane count to byte
 * sizes, to the 128-bit limit and to element equality.
 */
#include <gtest/gtest.h>

#include "compiler/lir/core/vexa_lir_type.h"

namespace {

// The bytes of a type word from the lowest up.
struct Bytes {
    uint32_t kind, size_class, lanes, space;
};

Bytes bytes_of(lir_type t)
{
    return {t & 0xff, (t >> 8) & 0xff, (t >> 16) & 0xff, t >> 24};
}

void expect_bytes(lir_type t, Bytes want, const char *what)
{
    Bytes got = bytes_of(t);
    EXPECT_EQ(got.kind, want.kind) << what;
    EXPECT_EQ(got.size_class, want.size_class) << what;
    EXPECT_EQ(got.lanes, want.lanes) << what;
    EXPECT_EQ(got.space, want.space) << what;
    EXPECT_EQ(lir_type_get_kind(t), want.kind) << what;
    EXPECT_EQ(lir_type_get_element_size(t), want.size_class) << what;
    EXPECT_EQ(lir_type_get_vector_width(t), want.lanes) << what;
    EXPECT_EQ(lir_type_get_address_space(t), want.space) << what;
    EXPECT_EQ(lir_type_get_encoding(t), t) << what;
}

TEST(LirType, MakeAndRewriteKeepOrClearTheRightBytes)
{
    const lir_type ptr = lir_type_make_pointer(2, 9);
    // A kind-3 word that claims four lanes: a lane rewrite makes it one.
    const lir_type wide_ptr = lir_type_make(3, 2, 4) | 9u << 24;
    // A value type with a stray address-space byte, as a rewrite must clear.
    const lir_type spaced = lir_type_make(2, 1, 3) | 7u << 24;
    // want reads kind, size class, lanes, space. Arguments above a byte are cut, not carried:
    // 0x302 must leave class 2 and must not add 3 to the lanes beside it.
    struct Case {
        const char *what;
        lir_type got;
        Bytes want;
    } cases[] = {
        {"vec4 of f32", lir_type_make(4, 2, 4), {4, 2, 4, 0}},
        {"arguments cut to a byte", lir_type_make(0x104, 0x302, 0x210), {4, 2, 0x10, 0}},
        {"pointer", ptr, {3, 2, 1, 9}},
        {"pointer cut to a byte", lir_type_make_pointer(0x103, 0x1ff), {3, 3, 1, 0xff}},
        {"pointer never a vector", lir_type_with_vector_width(ptr, 4), {3, 2, 1, 9}},
        {"pointer lanes forced to one", lir_type_with_vector_width(wide_ptr, 8), {3, 2, 1, 9}},
        {"lanes of a value clear the space", lir_type_with_vector_width(spaced, 4), {2, 1, 4, 0}},
        {"size of a pointer clears its space", lir_type_with_element_size(ptr, 3), {3, 3, 1, 0}},
        {"size of a value", lir_type_with_element_size(spaced, 0), {2, 0, 3, 0}},
        {"kind clears the space", lir_type_with_kind(ptr, 2), {2, 2, 1, 0}},
        {"space replaced", lir_type_with_address_space(ptr, 0x106), {3, 2, 1, 6}},
        {"space on a value", lir_type_with_address_space(lir_type_make(4, 2, 4), 5), {4, 2, 4, 5}},
    };
    for (const Case &c : cases)
        expect_bytes(c.got, c.want, c.what);
    // Kind 4 is the lowest byte, class 2 adds 0x200 and four lanes add 0x40000. This fixes the
    // byte order itself, which a getter checked against its own maker could not.
    EXPECT_EQ(lir_type_make(4, 2, 4), 0x00040204u);
    EXPECT_EQ(ptr, 0x09010203u);
}

TEST(LirType, SizesCountEightBytesAboveClassTwo)
{
    // From class 3 up a lane counts eight bytes, so class 255 with 255 lanes has 255 * 8 = 2040.
    struct Case {
        uint32_t size_class, lanes, bytes;
    } cases[] = {{0, 1, 1}, {0, 16, 16}, {1, 3, 6}, {2, 4, 16}, {3, 2, 16}, {4, 1, 8}, {7, 2, 16}, {255, 255, 2040}};
    for (const Case &c : cases) {
        lir_type t = lir_type_make(2, c.size_class, c.lanes);
        EXPECT_EQ(lir_type_get_size_bytes(t), c.bytes) << "class " << c.size_class << " lanes " << c.lanes;
        EXPECT_EQ(lir_size_class_bytes(c.size_class), c.bytes / c.lanes);
        EXPECT_EQ(lir_size_class_array_bytes(c.size_class, c.lanes), c.bytes);
    }
    // 0x20000000 lanes of eight bytes are 2^32, which leaves 0; a caller with such a count gets no
    // other sign of it.
    EXPECT_EQ(lir_size_class_array_bytes(3, 0x20000000), 0u) << "a 32-bit product wraps";
}

TEST(LirType, WiderThan128BitsAtEachSizeClass)
{
    // The lanes that just fit per class, then one more; classes above 3 fit
    // one lane.
    const uint32_t fit[] = {16, 8, 4, 2, 1, 1, 1};
    for (uint32_t cls = 0; cls < 7; cls++) {
        lir_type fits = lir_type_make(4, cls, fit[cls]);
        lir_type over = lir_type_make(4, cls, fit[cls] + 1);
        EXPECT_FALSE(lir_type_is_wider_than_128_bits(fits)) << "class " << cls;
        EXPECT_TRUE(lir_type_is_wider_than_128_bits(over)) << "class " << cls;
        EXPECT_FALSE(lir_type_lanes_exceed_128_bits(over, fit[cls])) << "count, not the type's lanes";
        EXPECT_TRUE(lir_type_lanes_exceed_128_bits(fits, fit[cls] + 1));
    }
    // Read as signed, the count would be -1 and would pass as small.
    EXPECT_TRUE(lir_type_lanes_exceed_128_bits(lir_type_make(4, 0, 1), 0xffffffffu)) << "unsigned count";
}

TEST(LirType, SameElementComparesKindAndSizeOnly)
{
    EXPECT_TRUE(lir_type_same_element(lir_type_make(2, 2, 2), lir_type_make(2, 2, 4)));
    // The address spaces 1 and 6 differ and must not matter.
    EXPECT_TRUE(lir_type_same_element(lir_type_make_pointer(3, 1), lir_type_make_pointer(3, 6)));
    EXPECT_FALSE(lir_type_same_element(lir_type_make(2, 2, 1), lir_type_make(4, 2, 1)));
    EXPECT_FALSE(lir_type_same_element(lir_type_make(4, 1, 1), lir_type_make(4, 2, 1)));
}

} // namespace
