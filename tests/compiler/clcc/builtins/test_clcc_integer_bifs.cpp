// The integer built-ins: mul_hi, mad_hi, upsample, mul24 and mad24 folded
// over edge inputs against C++ references, their instructions, and the
// calls they leave (64-bit mul_hi, signed abs, clamp).

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>

#include <stdint.h>

#include <string>

#include "tests/compiler/clcc/builtins/clcc_rewrite_fixture.h"

namespace {

using ClccIntegerTest = clcc_test::RewriteFixture;

// One row drives both sides of a check: the name, widths and argument count shape the IR text, the
// flags and reference give the expected number. The flags must agree with the mangled parameter
// letters, because IR integers carry no sign.
struct integer_case {
    const char *function; // mangled built-in
    unsigned bits;        // operand width
    unsigned result_bits;
    unsigned arguments;
    // How the built-in reads its first and its other operands.
    bool first_signed, others_signed;
    int64_t (*reference)(int64_t a, int64_t b, int64_t c, unsigned bits);
};

// The references take the operands as the built-in reads them; their
// results are compared in the result's width.
int64_t mul_hi(int64_t a, int64_t b, int64_t, unsigned bits)
{
    // Below 64 bits the product of two operands fits 128 bits exactly.
    return static_cast<int64_t>((static_cast<__int128>(a) * b) >> bits);
}

// The 64-bit sum cannot overflow for operands of up to 32 bits; the comparison cuts it to the
// result's width. 0x80000000 * 0x80000000 has the high half 0x40000000, and adding 5 gives
// 0x40000005.
int64_t mad_hi(int64_t a, int64_t b, int64_t c, unsigned bits)
{
    return mul_hi(a, b, 0, bits) + c;
}

int64_t upsample(int64_t hi, int64_t lo, int64_t, unsigned bits)
{
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    // Both halves are masked because a signed operand arrives sign-extended: for char 0x80 and
    // uchar 0x7F, hi is -128, whose upper ones are cut to leave 0x80, and the result is 0x807F.
    return static_cast<int64_t>(((static_cast<uint64_t>(hi) & mask) << bits) | (static_cast<uint64_t>(lo) & mask));
}

// Full-width arithmetic, modulo 2^64 before the result's width is taken.
int64_t mul24(int64_t a, int64_t b, int64_t, unsigned)
{
    // Unsigned multiplication wraps where a signed product could overflow. Operands are not cut to
    // 24 bits, so 0x7FFFFFFF squared is expected to give 1 in 32 bits.
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

int64_t mad24(int64_t a, int64_t b, int64_t c, unsigned)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b) + static_cast<uint64_t>(c));
}

uint64_t low_bits(int64_t value, unsigned bits)
{
    // Shifting a 64-bit value by 64 is undefined, so the full width, which upsample reaches from
    // 32-bit operands, skips the mask.
    return bits == 64 ? static_cast<uint64_t>(value) : static_cast<uint64_t>(value) & ((uint64_t{1} << bits) - 1);
}

// The low `bits` of `value` read as signed or unsigned.
int64_t read_as(uint64_t value, unsigned bits, bool is_signed)
{
    const uint64_t low = low_bits(static_cast<int64_t>(value), bits);
    // A set top bit means the value stands 2^bits too high: 0x80 at 8 bits is 128 - 256 = -128. A
    // signed read needs bits below 64.
    if (is_signed && (low >> (bits - 1)) != 0)
        return static_cast<int64_t>(low) - (int64_t{1} << bits);
    return static_cast<int64_t>(low);
}

// Each built-in gets its own module with one function per input row, calling it on constants.
// After rewriting and folding, each function must return a constant integer, which is compared
// with the reference.
TEST_F(ClccIntegerTest, ValuesOverEdgeInputs)
{
    const integer_case cases[] = {
        {"_Z6mul_hijj", 32, 32, 2, false, false, mul_hi},    {"_Z6mul_hiii", 32, 32, 2, true, true, mul_hi},
        {"_Z6mul_hihh", 8, 8, 2, false, false, mul_hi},      {"_Z6mul_hiss", 16, 16, 2, true, true, mul_hi},
        {"_Z6mad_hiiii", 32, 32, 3, true, true, mad_hi},     {"_Z6mad_hijjj", 32, 32, 3, false, false, mad_hi},
        {"_Z8upsamplehh", 8, 16, 2, false, false, upsample}, {"_Z8upsamplech", 8, 16, 2, true, false, upsample},
        {"_Z8upsampleij", 32, 64, 2, true, false, upsample}, {"_Z8upsamplest", 16, 32, 2, true, false, upsample},
        {"_Z5mul24ii", 32, 32, 2, true, true, mul24},        {"_Z5mad24jjj", 32, 32, 3, false, false, mad24},
    };
    // Rows are cut to the operand width, so 0x12345678 tests 0x78 for 8-bit operands and 0x5678
    // for 16-bit ones.
    const uint64_t inputs[][3] = {
        {0xFFFFFFFF, 2, 0},
        {0, 0, 0},
        {1, 1, 1},
        {0x80000000, 0x80000000, 5},
        {0x7FFFFFFF, 0x7FFFFFFF, 0},
        {0x12, 0x34, 0},
        {0xFF, 0, 0},
        {0x8000, 0xFFFF, 0xFFFFFFFF},
        {0xFFFF, 0xFFFF, 7},
        {0x80, 0x7F, 1},
        {0x12345678, 0x9ABCDEF0, 0x11111111},
    };
    for (const integer_case &c : cases) {
        const std::string operand = "i" + std::to_string(c.bits), result = "i" + std::to_string(c.result_bits);
        std::string ir = "declare " + result + " @" + c.function + "(" + operand;
        for (unsigned i = 1; i < c.arguments; i++)
            ir += ", " + operand;
        ir += ")\n";
        for (size_t n = 0; n < sizeof inputs / sizeof inputs[0]; n++) {
            ir += "define " + result + " @f" + std::to_string(n) + "() {\n  %r = call " + result + " @" + c.function +
                  "(";
            // Operands are printed as signed even for unsigned built-ins: -1 and 4294967295 are
            // the same i32 bits.
            for (unsigned i = 0; i < c.arguments; i++)
                ir += (i > 0 ? ", " : "") + operand + " " + std::to_string(read_as(inputs[n][i], c.bits, true));
            ir += ")\n  ret " + result + " %r\n}\n";
        }
        auto module = parse(ir.c_str());
        ASSERT_NE(module, nullptr) << c.function;
        EXPECT_TRUE(rewrite(*module, false)) << c.function;
        fold(*module);
        for (size_t n = 0; n < sizeof inputs / sizeof inputs[0]; n++) {
            auto *value = llvm::dyn_cast_or_null<llvm::ConstantInt>(returned(*module, "f" + std::to_string(n)));
            ASSERT_NE(value, nullptr) << c.function << " " << n;
            // Here the built-in's signedness matters. The row 0xFFFFFFFF, 2 is -1 * 2 for signed
            // mul_hi, whose high half is 0xFFFFFFFF, but 4294967295 * 2 for the unsigned one,
            // whose high half is 1.
            const int64_t a = read_as(inputs[n][0], c.bits, c.first_signed);
            const int64_t b = read_as(inputs[n][1], c.bits, c.others_signed);
            const int64_t third = read_as(inputs[n][2], c.bits, c.others_signed);
            EXPECT_EQ(value->getZExtValue(), low_bits(c.reference(a, b, third, c.bits), c.result_bits))
                << c.function << "(" << a << ", " << b << ", " << third << ")";
        }
    }
}

TEST_F(ClccIntegerTest, InstructionsAndDeclinedCalls)
{
    auto module = parse(with_debug_info(R"(
declare <4 x i32> @_Z5mad24Dv4_iS_S_(<4 x i32>, <4 x i32>, <4 x i32>)
declare <2 x i32> @_Z6mul_hiDv2_jS_(<2 x i32>, <2 x i32>)
declare i64 @_Z6mul_hill(i64, i64)
declare i64 @_Z6mul_himm(i64, i64)
declare i32 @_Z3absi(i32)
declare i32 @_Z3absj(i32)
declare i32 @_Z5clampiii(i32, i32, i32)
define <4 x i32> @mad24(<4 x i32> %a, <4 x i32> %b, <4 x i32> %c) !dbg !3 {
  %r = call <4 x i32> @_Z5mad24Dv4_iS_S_(<4 x i32> %a, <4 x i32> %b, <4 x i32> %c), !dbg !8
  ret <4 x i32> %r
}
define <2 x i32> @mul_hi(<2 x i32> %a, <2 x i32> %b) {
  %r = call <2 x i32> @_Z6mul_hiDv2_jS_(<2 x i32> %a, <2 x i32> %b)
  ret <2 x i32> %r
}
define i64 @stays(i64 %a, i64 %b, i32 %x) {
  %l = call i64 @_Z6mul_hill(i64 %a, i64 %b)
  %u = call i64 @_Z6mul_himm(i64 %l, i64 %b)
  %s = call i32 @_Z3absi(i32 %x)
  %c = call i32 @_Z5clampiii(i32 %s, i32 0, i32 1)
  ret i64 %u
}
define i32 @abs(i32 %x) {
  %r = call i32 @_Z3absj(i32 %x)
  ret i32 %r
}
)",
                                        "mad24")
                            .c_str());
    ASSERT_NE(module, nullptr);
    // Integer built-ins are the optimisation pipeline's.
    EXPECT_FALSE(rewrite(*module, true));
    // The declined rewrite above must leave the module as it was, since this one needs the same
    // calls still in place.
    EXPECT_TRUE(rewrite(*module, false));
    EXPECT_EQ(body(*module, "mad24"), "  %1 = mul <4 x i32> %a, %b\n"
                                      "  %2 = add <4 x i32> %1, %c\n"
                                      "  ret <4 x i32> %2\n");
    // The call carried a location, but the mul and add that replace it are expected to have none.
    for (llvm::Instruction &instruction : module->getFunction("mad24")->front())
        EXPECT_FALSE(instruction.getDebugLoc()) << instruction.getOpcodeName();
    // Unsigned lanes widen with zext; viewed as i32, elements 1 and 3 of the products are the high
    // halves of the two lanes.
    EXPECT_EQ(body(*module, "mul_hi"), "  %1 = zext <2 x i32> %a to <2 x i64>\n"
                                       "  %2 = zext <2 x i32> %b to <2 x i64>\n"
                                       "  %3 = mul <2 x i64> %1, %2\n"
                                       "  %4 = bitcast <2 x i64> %3 to <4 x i32>\n"
                                       "  %5 = shufflevector <4 x i32> %4, <4 x i32> undef, <2 x i32> <i32 1, i32 3>\n"
                                       "  ret <2 x i32> %5\n");
    EXPECT_EQ(body(*module, "abs"), "  ret i32 %x\n");
    // The count matches on part of the name, so 2 covers both 64-bit calls and also shows that the
    // <2 x i32> call is gone.
    EXPECT_EQ(count_calls(*module, "_Z6mul_hi"), 2u);
    EXPECT_EQ(count_calls(*module, "_Z3absi"), 1u);
    // The clamp result is unused, yet its call has to survive the rewriting.
    EXPECT_EQ(count_calls(*module, "_Z5clamp"), 1u);
}

} // namespace
