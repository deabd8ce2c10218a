// Constant nodes: builders, lane layout, readers, splat tests and the
// double conversions.

#include "tests/compiler/lir/lir_test_ir.h"

#include <math.h>
#include <string.h>

#include "compiler/lir/core/vexa_lir_const.h"

namespace {

using lir_test::IrTest;

// Fixture that reads a constant back in two ways: lane by lane through the readers, and as the raw
// payload bytes. The second way also covers what the readers hide, such as byte order and lanes of
// size classes that have no readable value.
class LirConst : public IrTest {
  protected:
    // Reads as many lanes as the node's own type has, each as unsigned bits widened to 64, so
    // comparing the result checks the lane count too.
    std::vector<uint64_t> lanes(const lir_node *n)
    {
        std::vector<uint64_t> out;
        for (uint32_t i = 0; i < lir_type_get_vector_width(n->type); i++)
            out.push_back(lir_const_get_lane_bits(n, i));
        return out;
    }

    // The raw bytes of the lane data.
    std::vector<uint8_t> bytes(const lir_node *n)
    {
        // The length comes from the type, so payload bytes behind the last lane are left out of
        // the comparison.
        return std::vector<uint8_t>(n->payload.lanes, n->payload.lanes + lir_type_get_size_bytes(n->type));
    }

    double from_bits(uint64_t bits)
    {
        double d;
        memcpy(&d, &bits, sizeof d);
        return d;
    }
};

TEST_F(LirConst, FloatConstantsRoundToNearestEvenPerSizeClass)
{
    // The size classes 1, 2 and 3 are binary16, binary32 and binary64. The largest finite binary16
    // value is 65504 and the next step would be 65536, so 65519 rounds down to 0x7bff, while 65520
    // is halfway and goes to the even side, infinity. At the small end 2^-24 is the last
    // subnormal, and 2^-26 is less than half of it and becomes zero.
    struct Case {
        double value;
        uint32_t size_class;
        uint64_t bits;
    } cases[] = {
        {1.0, 1, 0x3c00},
        {1.0, 2, 0x3f800000},
        {1.0, 3, 0x3ff0000000000000ull},
        {0.1, 2, 0x3dcccccd},
        {0.1, 1, 0x2e66},
        // Ties to even at binary16: 1 + 2^-11 is halfway between 1 and its
        // successor, 1 + 3 x 2^-11 between two others.
        {1.0 + 0x1p-11, 1, 0x3c00},
        {1.0 + 3 * 0x1p-11, 1, 0x3c02},
        {65519.0, 1, 0x7bff},
        {65520.0, 1, 0x7c00},
        {0x1p-24, 1, 0x0001},
        {0x1p-26, 1, 0x0000},
        {-2.5, 2, 0xc0200000},
        {1.0 + 0x1p-24, 2, 0x3f800000},
        {1.0 + 3 * 0x1p-24, 2, 0x3f800002},
        {-0.0, 2, 0x80000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // The builder takes the lane count before the size class, whereas lir_type_make below
        // takes the size class first. Both are plain integers, so swapping them would still
        // compile.
        lir_node *n = lir_build_float_const(&context, entry, 3, c.size_class, c.value);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->opcode, CMPBE_OP_CONSTANT);
        EXPECT_EQ(n->type, lir_type_make(4, c.size_class, 3));
        EXPECT_EQ(lanes(n), (std::vector<uint64_t>{c.bits, c.bits, c.bits}));
    }
    lir_node *h = lir_build_float_const(&context, entry, 2, 1, 1.0);
    // Each lane is 0x3c00, stored low byte first, and the second lane follows without padding.
    EXPECT_EQ(bytes(h), (std::vector<uint8_t>{0x00, 0x3c, 0x00, 0x3c})) << "little-endian lanes";
}

TEST_F(LirConst, BuildersOfOtherSizeClassesMakeNoNode)
{
    // Comparing this counter later shows that a refused build returns before it asks for a node,
    // rather than making one and dropping it.
    uint64_t requested = module->nodes_requested;
    // Floats exist for size classes 1 to 3, so 0 and 4 are the nearest values outside on either
    // side.
    EXPECT_EQ(lir_build_float_const(&context, entry, 4, 0, 1.0), nullptr);
    EXPECT_EQ(lir_build_float_const(&context, entry, 4, 4, 1.0), nullptr);
    EXPECT_EQ(lir_build_float_infinity(&context, entry, 4, 0), nullptr);
    EXPECT_EQ(lir_build_float_infinity(&context, entry, 4, 4), nullptr);
    static const uint8_t row[4] = {1, 1, 1, 1};
    EXPECT_EQ(lir_build_bool_const_from_bytes(&context, entry, row, 4, 4), nullptr);
    EXPECT_EQ(lir_build_bool_const(&context, entry, 1, 4, 9), nullptr);
    EXPECT_EQ(module->nodes_requested, requested);
    // This has to come before the infinities below, which do add nodes to the block.
    EXPECT_EQ(entry->node_count, 0u);

    const uint64_t inf[] = {0x7c00, 0x7f800000, 0x7ff0000000000000ull};
    for (uint32_t cls = 1; cls <= 3; cls++)
        EXPECT_EQ(lanes(lir_build_float_infinity(&context, entry, 2, cls)),
                  (std::vector<uint64_t>{inf[cls - 1], inf[cls - 1]}));
}

TEST_F(LirConst, IntegerAndBooleanLanesAtEveryWidth)
{
    // Every byte differs, so a lane shows exactly which bytes of the value it kept.
    const uint64_t fill = 0xfedcba9876543210ull;
    // A lane keeps the low bytes of the value: class 1 holds 2 bytes and gets 0x3210. Class 5
    // stores the full 8 bytes.
    struct Case {
        uint32_t size_class;
        uint64_t lane;
        uint64_t all_ones;
    } cases[] = {{0, 0x10, 0xff}, {1, 0x3210, 0xffff}, {2, 0x76543210, 0xffffffff}, {3, fill, ~0ull}, {5, fill, ~0ull}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size_class);
        lir_node *n = lir_build_int_const(&context, entry, fill, 2, c.size_class);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->type, lir_type_make(2, c.size_class, 2));
        EXPECT_EQ(bytes(n).size(), 2 * lir_size_class_bytes(c.size_class));
        // Lanes of classes above 3 hold 8 bytes but read as no value.
        uint64_t read = c.size_class > 3 ? 0 : c.lane;
        EXPECT_EQ(lanes(n), (std::vector<uint64_t>{read, read}));
        if (c.size_class <= 3) {
            // The low bytes of `fill` come first in memory on a little-endian host, so the first
            // lane must match the start of the variable.
            EXPECT_EQ(memcmp(n->payload.lanes, &fill, lir_size_class_bytes(c.size_class)), 0);
        }
        // The input 0x101 is neither 0 nor 1, and must still become all ones rather than be stored
        // as it is. Booleans have no class above 3, so the last row is cut to 3 to get a node.
        lir_node *t = lir_build_bool_const(&context, entry, 0x101, 3, c.size_class > 3 ? 3 : c.size_class);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(lir_type_get_kind(t->type), LIR_TYPE_KIND_BOOL);
        EXPECT_EQ(lanes(t), (std::vector<uint64_t>(3, c.all_ones)));
    }
    // Each input byte stands for a whole lane: with size class 2, a 1 widens to 0xffffffff and a 0
    // to a zero lane.
    static const uint8_t row[4] = {1, 0, 1, 0};
    EXPECT_EQ(lanes(lir_build_bool_const_from_bytes(&context, entry, row, 4, 2)),
              (std::vector<uint64_t>{0xffffffff, 0, 0xffffffff, 0}));
    EXPECT_EQ(lanes(lir_build_bool_const(&context, entry, 0, 4, 2)), (std::vector<uint64_t>(4, 0)));

    // The type is taken as given, address space included.
    lir_type odd = lir_type_make(2, 1, 3) | 5u << 24;
    // The value 0x1ffff needs 17 bits and a lane of size class 1 has 16, so the top bit is dropped
    // and each lane reads 0xffff.
    lir_node *k = lir_build_int_const_of_type(&context, entry, odd, 0x1ffff);
    EXPECT_EQ(k->type, odd);
    EXPECT_EQ(lanes(k), (std::vector<uint64_t>(3, 0xffff)));
    // Six bytes fill three 2-byte lanes in order, so bytes 1 and 2 make the first lane, 0x0201.
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    lir_node *raw = lir_build_const_from_bytes(&context, entry, lir_type_make(2, 1, 3), src);
    EXPECT_EQ(lanes(raw), (std::vector<uint64_t>{0x0201, 0x0403, 0x0605}));
}

TEST_F(LirConst, ZeroOfEachKind)
{
    // The whole type word is compared, so the pointer row also checks that address space 6
    // survives.
    struct Case {
        lir_type type;
        lir_type made;
    } cases[] = {
        {lir_type_make(1, 2, 4), lir_type_make(1, 2, 4)},
        {lir_type_make(2, 0, 3), lir_type_make(2, 0, 3)},
        {lir_type_make(4, 1, 2), lir_type_make(4, 1, 2)},
        {lir_type_make_pointer(3, 6), lir_type_make_pointer(3, 6)},
    };
    for (const Case &c : cases) {
        lir_node *z = lir_build_zero_const(&context, entry, c.type);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(z->type, c.made);
        EXPECT_EQ(bytes(z), std::vector<uint8_t>(lir_type_get_size_bytes(c.type), 0));
        // The pointer's bytes are all zero as well, as the line above shows, so the test for zero
        // must look at the kind and not only at the bits.
        EXPECT_EQ(lir_const_is_zero(z), lir_type_get_kind(c.type) != LIR_TYPE_KIND_POINTER)
            << "a pointer zero is no zero of a value kind";
        lir_node *like = lir_build_zero_like(&context, entry, z);
        EXPECT_EQ(like->type, z->type);
    }
    EXPECT_EQ(lir_build_zero_const(&context, entry, lir_type_make(4, 0, 2)), nullptr) << "no 8-bit floats";
}

TEST_F(LirConst, LaneReadersExtendAndWiden)
{
    const uint8_t h[4] = {0x00, 0xbc, 0x01, 0x7c}; // -1.0 and a signalling NaN
    lir_node *half = lir_build_const_from_bytes(&context, entry, lir_type_make(4, 1, 2), h);
    EXPECT_EQ(lir_const_get_lane_float(half, 0), -1.0);
    EXPECT_TRUE(isnan(lir_const_get_lane_float(half, 1)));
    // The integer reader extends the sign: 0xbc00 reads as -17408 here, while the bit reader below
    // gives 0xbc00 unchanged.
    EXPECT_EQ(lir_const_get_lane_int(half, 0), static_cast<int16_t>(0xbc00));
    EXPECT_EQ(lir_const_get_lane_bits(half, 0), 0xbc00u);

    // The node is an integer constant. The float reader goes by the lane size and not by the kind,
    // so the bit pattern 1 reads as the smallest binary32 subnormal.
    lir_node *f = lir_build_int_const(&context, entry, 0x00000001u, 1, 2);
    EXPECT_EQ(lir_const_get_lane_float(f, 0), 0x1p-149) << "binary32 subnormal widened exactly";
    lir_node *b = lir_build_int_const(&context, entry, 0x80, 1, 0);
    EXPECT_EQ(lir_const_get_lane_int(b, 0), -128);
    EXPECT_EQ(lir_const_get_lane_bits(b, 0), 0x80u);
    EXPECT_EQ(lir_const_get_lane_float(b, 0), 0.0) << "8-bit lanes have no float value";
    // Size class 6 is beyond the readable ones, so the reader gives 0 although 5 was stored.
    lir_node *wide = lir_build_int_const(&context, entry, 5, 1, 6);
    EXPECT_EQ(lir_const_get_lane_int(wide, 0), 0);

    EXPECT_EQ(lir_double_to_half_bits(1.0 + 0x1p-11), 0x3c00);
    EXPECT_EQ(lir_double_to_float_bits(0.1), 0x3dcccccdu);
    EXPECT_EQ(lir_double_bits(-0.0), 0x8000000000000000ull);
    // The exponent field of 0x3555 is 13, which minus the bias of 15 gives -2. The 10 fraction
    // bits 0x155, moved up by two to fill three hex digits, give 0x554.
    EXPECT_EQ(lir_half_bits_to_double(&context, 0x3555), 0x1.554p-2);
    EXPECT_EQ(lir_float_bits_to_double(&context, 0x3dcccccd), 0x1.99999ap-4);
}

TEST_F(LirConst, ZeroAndSplatTests)
{
    lir_node *neg_zero = lir_build_float_const(&context, entry, 2, 2, -0.0);
    lir_node *pos_zero = lir_build_float_const(&context, entry, 2, 2, 0.0);
    // Four lanes with every bit set serve both as the integer -1 and as boolean true.
    lir_node *ones = lir_build_int_const(&context, entry, 0xffffffff, 4, 2);
    lir_node *add = node(entry);
    EXPECT_FALSE(lir_const_is_zero(neg_zero)) << "-0.0 has a bit set";
    EXPECT_TRUE(lir_const_is_zero(pos_zero));
    EXPECT_FALSE(lir_const_is_zero(add));
    // Lanes are compared after sign extension, so 0xffffffff matches -1 but not the same bits read
    // as unsigned, 4294967295.
    EXPECT_TRUE(lir_const_is_int_splat(ones, -1));
    EXPECT_FALSE(lir_const_is_int_splat(ones, 4294967295ll));
    // A node that isn't a constant matches nothing, not even 0.
    EXPECT_FALSE(lir_const_is_int_splat(add, 0));
    EXPECT_TRUE(lir_const_is_bool_splat(ones, 1));
    // Any non-zero argument asks for true, and true means lanes of all ones.
    EXPECT_TRUE(lir_const_is_bool_splat(ones, 7));
    EXPECT_FALSE(lir_const_is_bool_splat(ones, 0));
    // The boolean test looks at the bits of a float constant too: +0.0 counts as false, but -0.0
    // does not because its sign bit is set.
    EXPECT_TRUE(lir_const_is_bool_splat(pos_zero, 0));
    EXPECT_FALSE(lir_const_is_bool_splat(neg_zero, 0));
    EXPECT_TRUE(lir_const_is_float_splat(neg_zero, 0.0)) << "-0.0 equals 0.0";
    EXPECT_FALSE(lir_const_is_float_splat(pos_zero, 1.0));

    // One NaN followed by two lanes of 1.0. The 1.0 query fails on the first lane, and the NaN
    // query fails because NaN doesn't equal itself.
    const uint32_t mixed[3] = {0x7fc00000, 0x3f800000, 0x3f800000};
    lir_node *nan = lir_build_const_from_bytes(&context, entry, lir_type_make(4, 2, 3), mixed);
    for (double v : {0.0, 1.0, static_cast<double>(NAN)})
        EXPECT_FALSE(lir_const_is_float_splat(nan, v)) << v;
    const uint32_t nans[2] = {0x7fc00000, 0x7fc00000};
    lir_node *all_nan = lir_build_const_from_bytes(&context, entry, lir_type_make(4, 2, 2), nans);
    EXPECT_FALSE(lir_const_is_float_splat(all_nan, static_cast<double>(NAN)));

    // Bitwise and by value: zeros of both signs, and NaNs of one pattern.
    const uint32_t zeros[2] = {0x00000000, 0x80000000};
    lir_node *signed_zeros = lir_build_const_from_bytes(&context, entry, lir_type_make(4, 2, 2), zeros);
    // A start value that none of the constants holds, so a write on the failing path would show.
    double out = 5.0;
    // The last argument picks the comparison: true compares the lanes by their bits, so zeros of
    // different sign differ, and false compares them by value, so they agree.
    EXPECT_FALSE(lir_const_get_float_splat(signed_zeros, &out, true));
    EXPECT_EQ(out, 5.0) << "out is left alone on false";
    EXPECT_TRUE(lir_const_get_float_splat(signed_zeros, &out, false));
    // Lane 0 is +0.0 and lane 1 is -0.0; the result has no sign bit, as in lane 0.
    EXPECT_EQ(lir_double_bits(out), 0u);
    // NaNs swap the outcome of the two modes: equal bit patterns pass the bitwise test, while by
    // value a NaN differs even from itself.
    EXPECT_TRUE(lir_const_get_float_splat(all_nan, &out, true));
    EXPECT_TRUE(isnan(out));
    EXPECT_FALSE(lir_const_get_float_splat(all_nan, &out, false));
    EXPECT_FALSE(lir_const_get_float_splat(add, &out, false)) << "not a constant";

    lir_node *same = lir_build_float_const(&context, entry, 2, 2, -0.0);
    EXPECT_TRUE(lir_const_lanes_equal(neg_zero, same));
    // This comparison is bitwise as well, so zeros of opposite sign differ although they are equal
    // as numbers.
    EXPECT_FALSE(lir_const_lanes_equal(neg_zero, pos_zero));
    lir_node *longer = lir_build_float_const(&context, entry, 4, 2, -0.0);
    // The test isn't symmetric. It walks the lanes of the first argument, so two lanes against
    // four can match, but four against two cannot.
    EXPECT_TRUE(lir_const_lanes_equal(neg_zero, longer)) << "a's lanes decide";
    EXPECT_FALSE(lir_const_lanes_equal(longer, neg_zero)) << "b lacks lanes";
}

TEST_F(LirConst, RoundingImmediatesMapToModes)
{
    // Immediates 0 to 3 map to themselves and everything above falls back to 2, up to the largest
    // 32-bit value checked below.
    const uint32_t want[] = {0, 1, 2, 3, 2, 2, 2, 2};
    for (uint32_t i = 0; i < 8; i++)
        EXPECT_EQ(lir_rounding_mode_map(i), want[i]) << i;
    EXPECT_EQ(lir_rounding_mode_map(0xffffffffu), 2u);
}

} // namespace
