// The built-in replacement pass: the intrinsic each kind of map entry
// chooses in each math mode, the types it is allowed for, the overloaded
// types, values folded from constant operands against C++ references, what
// the intrinsic call takes over from the built-in call, and the modules and
// calls it leaves alone.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <stdint.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/clcc/builtins/clcc_replace_fixture.h"

namespace {

using clcc::math_mode;
using ClccReplaceBifsTest = clcc_test::ReplaceFixture;

// One call of a one-parameter built-in, run in one math mode. An `expected` equal to `callee`
// means the pass must leave the call alone and report no change.
struct name_case {
    const char *callee;
    const char *type; // result and every parameter
    math_mode mode;
    const char *expected; // the callee afterwards; the built-in when it stays
};

TEST_F(ClccReplaceBifsTest, IntrinsicByMathModeAndType)
{
    const math_mode P = math_mode::precise, F = math_mode::fast, Z = math_mode::fast_ftz;
    // Entries differ in where the modes part. exp has 1420 for precise and 1421 for both fast
    // modes, while exp2 has 1423 for precise and fast and changes to 1424 for fast_ftz alone. cos
    // and sin have no precise intrinsic, so in that mode the library call stays.
    const name_case cases[] = {
        {"_Z3expf", "float", P, "llvm.drovane.1420.f32"},
        {"_Z3expf", "float", F, "llvm.drovane.1421.f32"},
        {"_Z3expf", "float", Z, "llvm.drovane.1421.f32"},
        {"_Z3cosf", "float", P, "_Z3cosf"},
        {"_Z3cosf", "float", F, "llvm.drovane.1402.f32"},
        {"_Z3cosf", "float", Z, "llvm.drovane.1402.f32"},
        {"_Z3sinf", "float", P, "_Z3sinf"},
        {"_Z3sinf", "float", Z, "llvm.drovane.1625.f32"},
        {"_Z4exp2f", "float", P, "llvm.drovane.1423.f32"},
        {"_Z4exp2f", "float", F, "llvm.drovane.1423.f32"},
        {"_Z4exp2f", "float", Z, "llvm.drovane.1424.f32"},
        {"_Z3logf", "float", F, "llvm.drovane.1549.f32"},
        {"_Z4log2f", "float", P, "llvm.drovane.1552.f32"},
        {"_Z3expDv4_f", "<4 x float>", P, "llvm.drovane.1420.v4f32"},
        // Outside the entry's floating-point types.
        {"_Z3expd", "double", F, "_Z3expd"},
        {"_Z4acosf", "float", P, "llvm.drovane.1382.f32"},
        {"_Z4acosDh", "half", P, "_Z4acosDh"},
        {"_Z4acosd", "double", P, "_Z4acosd"},
        {"_Z4fabsDh", "half", P, "llvm.fabs.f16"},
        {"_Z4fabsf", "float", P, "llvm.fabs.f32"},
        {"_Z4fabsd", "double", P, "llvm.fabs.f64"},
        {"_Z4sqrtd", "double", P, "llvm.drovane.1637.f64"},
        {"_Z4sqrtDh", "half", P, "_Z4sqrtDh"},
        {"__exp2_fast", "float", P, "llvm.drovane.1423.f32"},
        // Rows that name their own mode take it in every mode.
        {"__exp2_fast_ftz", "float", P, "llvm.drovane.1424.f32"},
        {"__log2_fast_ftz", "float", P, "llvm.drovane.1553.f32"},
        {"_Z3logf", "float", P, "llvm.drovane.1548.f32"},
        {"_Z4log2f", "float", F, "llvm.drovane.1553.f32"},
        {"_Z3sinf", "float", F, "llvm.drovane.1625.f32"},
        {"_Z3cosDv2_f", "<2 x float>", F, "llvm.drovane.1402.v2f32"},
        {"_Z3cosd", "double", F, "_Z3cosd"},
        // Rows of other floating-point types than float alone.
        {"_Z5rsqrtd", "double", P, "llvm.drovane.1621.f64"},
        {"_Z5rsqrtDh", "half", P, "_Z5rsqrtDh"},
        {"__drovane_normalize", "half", P, "llvm.drovane.1556.f16"},
        {"__drovane_normalize", "double", P, "__drovane_normalize"},
        {"_Z4logbDh", "half", P, "llvm.drovane.1554.f16"},
        {"_Z4rintd", "double", P, "llvm.rint.f64"},
        {"_Z10native_cosf", "float", P, "llvm.drovane.1402.f32"},
        {"_Z10native_cosd", "double", P, "_Z10native_cosd"},
        {"_Z10half_recipDv4_f", "<4 x float>", P, "llvm.drovane.1492.v4f32"},
        // exp10 is not exp.
        {"_Z5exp10f", "float", P, "llvm.drovane.1422.f32"},
        // A name the map does not know.
        {"_Z5fractf", "float", F, "_Z5fractf"},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(std::string(c.callee) + " mode " + std::to_string(static_cast<int>(c.mode)));
        const std::string type = c.type;
        // A fresh module for each row, because the pass rewrites the module it is given. The
        // operand is f's own parameter %x, so the call has no constant input.
        auto module = parse(one_call(type, c.callee, type, type + " %x", type + " %x").c_str());
        ASSERT_NE(module, nullptr);
        const bool stays = std::string(c.expected) == c.callee;
        // The result of replace has to agree with what happened to the call: true when the callee
        // changed, false when the row expects the built-in to stay.
        EXPECT_EQ(replace(*module, c.mode), !stays);
        EXPECT_EQ(callee_name(*module, "f"), c.expected);
        EXPECT_FALSE(vexa::intrinsic::verifyModule(*module, &llvm::errs()));
    }
}

// Overloaded types are every type variable of the signature, also where two
// of them are one type; intrinsics without any take none.
TEST_F(ClccReplaceBifsTest, RowsAndTheirOverloadedTypes)
{
    // The suffixes of `expected` are the overloaded types in order. length of a float names f32
    // twice, for result and operand, while length of a <4 x float> gives f32.v4f32; barrier has no
    // type variable and so no suffix. Arguments are constants, so f needs no parameters.
    struct direct_case {
        const char *result, *callee, *params, *args, *expected;
    } cases[] = {
        {"i32", "_Z3absi", "i32", "i32 -7", "llvm.drovane.1379.i32"},
        {"i32", "__drovane_rotate", "i32, i32", "i32 1, i32 3", "llvm.drovane.1620.i32.i32"},
        {"<2 x i16>", "__drovane_rotate", "<2 x i16>, <2 x i16>",
         "<2 x i16> zeroinitializer, <2 x i16> zeroinitializer", "llvm.drovane.1620.v2i16.v2i16"},
        {"float", "__drovane_length", "float", "float 2.0", "llvm.drovane.1546.f32.f32"},
        {"float", "__drovane_length", "<4 x float>", "<4 x float> zeroinitializer", "llvm.drovane.1546.f32.v4f32"},
        {"void", "__drovane_barrier", "", "", "llvm.drovane.1391"},
        {"i32", "__drovane_get_global_id", "i32", "i32 1", "llvm.drovane.1465"},
        {"i64", "__drovane_local_segment_base_address", "", "", "llvm.drovane.1547"},
        {"i32", "_Z8popcountj", "i32", "i32 7", "llvm.ctpop.i32"},
        // Vectors take the signedness of their element.
        {"<4 x i32>", "_Z7add_satDv4_jS_", "<4 x i32>, <4 x i32>",
         "<4 x i32> zeroinitializer, <4 x i32> zeroinitializer", "llvm.uadd.sat.v4i32"},
        {"<4 x i32>", "_Z7add_satDv4_iS_", "<4 x i32>, <4 x i32>",
         "<4 x i32> zeroinitializer, <4 x i32> zeroinitializer", "llvm.sadd.sat.v4i32"},
        {"<8 x i16>", "_Z4haddDv8_tS_", "<8 x i16>, <8 x i16>", "<8 x i16> zeroinitializer, <8 x i16> zeroinitializer",
         "llvm.drovane.1483.v8i16"},
        {"<2 x i64>", "_Z7sub_satDv2_lS_", "<2 x i64>, <2 x i64>",
         "<2 x i64> zeroinitializer, <2 x i64> zeroinitializer", "llvm.ssub.sat.v2i64"},
        {"<3 x i8>", "_Z8abs_diffDv3_hS_", "<3 x i8>, <3 x i8>", "<3 x i8> zeroinitializer, <3 x i8> zeroinitializer",
         "llvm.drovane.1381.v3i8"},
        {"<2 x i32>", "_Z3clzDv2_j", "<2 x i32>", "<2 x i32> zeroinitializer", "llvm.ctlz.v2i32"},
        {"<4 x float>", "_Z4powrDv4_fS_", "<4 x float>, <4 x float>",
         "<4 x float> zeroinitializer, <4 x float> zeroinitializer", "llvm.drovane.1560.v4f32"},
        // Floating-point rows of two type variables; ldexp broadcasts its
        // scalar exponent.
        {"i32", "_Z5ilogbf", "float", "float 8.0", "llvm.drovane.1502.i32.f32"},
        {"<4 x float>", "_Z5ldexpDv4_fi", "<4 x float>, i32", "<4 x float> zeroinitializer, i32 3",
         "llvm.drovane.1530.v4f32.v4i32"},
    };
    for (const direct_case &c : cases) {
        SCOPED_TRACE(c.callee + std::string(" ") + c.params);
        const std::string result = c.result;
        // A void call cannot have a result name in LLVM IR, so "%r = " is left out for it and f
        // ends in a plain ret void.
        std::string ir = "declare " + result + " @" + c.callee + "(" + c.params + ")\ndefine " + result +
                         " @f() {\n  " + (result == "void" ? "" : "%r = ") + "call " + result + " @" + c.callee + "(" +
                         c.args + ")\n";
        ir += result == "void" ? "  ret void\n}\n" : "  ret " + result + " %r\n}\n";
        auto module = parse(ir.c_str());
        ASSERT_NE(module, nullptr);
        // There is no row here whose call stays, unlike in the table of math modes, so replacement
        // is required outright.
        EXPECT_TRUE(replace(*module));
        EXPECT_EQ(callee_name(*module, "f"), c.expected);
        EXPECT_FALSE(vexa::intrinsic::verifyModule(*module, &llvm::errs()));
    }
}

// One fold of an integer built-in. The operands are held as int64_t whatever the built-in's
// signedness; each reference function reads them at `bits` wide, signed or unsigned as it needs,
// and returns the result's bit pattern zero-extended to 64 bits.
struct integer_case {
    const char *callee;
    unsigned bits;
    int64_t a, b;
    const char *expected; // the intrinsic
    uint64_t (*reference)(int64_t a, int64_t b, unsigned bits);
};

// The low `bits` bits set, so 255 for 8. A width of 64 is handled apart because shifting a 64-bit
// value by 64 is undefined in C++.
uint64_t mask_of(unsigned bits)
{
    return bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
}
// Reads the low `bits` bits as two's complement: 200 at 8 bits has its top bit set and becomes 200
// - 256 = -56, while 100 stays 100. The width must be from 1 to 63.
int64_t signed_of(int64_t v, unsigned bits)
{
    const uint64_t low = static_cast<uint64_t>(v) & mask_of(bits);
    return (low >> (bits - 1)) != 0 ? static_cast<int64_t>(low) - (int64_t{1} << bits) : static_cast<int64_t>(low);
}
// Reads the low `bits` bits as an unsigned number: -16 at 32 bits is 4294967280.
uint64_t unsigned_of(int64_t v, unsigned bits)
{
    return static_cast<uint64_t>(v) & mask_of(bits);
}
// Below 64 bits, so sums and differences of two operands fit.
uint64_t uadd_sat(int64_t a, int64_t b, unsigned bits)
{
    // The sum is formed in 64 bits, where it cannot wrap, and then limited. For -16 and 32 at 32
    // bits that is 4294967280 + 32 = 4294967312, cut to 4294967295.
    return std::min(unsigned_of(a, bits) + unsigned_of(b, bits), mask_of(bits));
}
// `top` is the largest signed value and -top - 1 the smallest: 127 and -128 at 8 bits, so 100 +
// 100 gives 127. The final mask turns a negative result into its bit pattern, so the 32-bit
// minimum plus -1 saturates and comes back as 2147483648.
uint64_t sadd_sat(int64_t a, int64_t b, unsigned bits)
{
    const int64_t top = static_cast<int64_t>(mask_of(bits - 1));
    return static_cast<uint64_t>(std::clamp(signed_of(a, bits) + signed_of(b, bits), -top - 1, top)) & mask_of(bits);
}
// Compares before subtracting, since an unsigned difference below zero would wrap: 5 - 9 gives 0.
uint64_t usub_sat(int64_t a, int64_t b, unsigned bits)
{
    const uint64_t x = unsigned_of(a, bits), y = unsigned_of(b, bits);
    return x > y ? x - y : 0;
}
// Limits like sadd_sat. At 16 bits -32768 - 1 = -32769 is raised to -32768, returned as the bit
// pattern 32768.
uint64_t ssub_sat(int64_t a, int64_t b, unsigned bits)
{
    const int64_t top = static_cast<int64_t>(mask_of(bits - 1));
    return static_cast<uint64_t>(std::clamp(signed_of(a, bits) - signed_of(b, bits), -top - 1, top)) & mask_of(bits);
}
// Subtracts the smaller from the larger so that nothing wraps: 3 and 10 give 7.
uint64_t uabs_diff(int64_t a, int64_t b, unsigned bits)
{
    const uint64_t x = unsigned_of(a, bits), y = unsigned_of(b, bits);
    return x > y ? x - y : y - x;
}
// The difference is taken in 64 bits before its sign is dropped, so -5 and 5 give 10. It can be
// larger than the signed maximum of the width, as with 127 and -128 at 8 bits, which give 255; the
// result is therefore an unsigned pattern.
uint64_t sabs_diff(int64_t a, int64_t b, unsigned bits)
{
    const int64_t d = signed_of(a, bits) - signed_of(b, bits);
    return static_cast<uint64_t>(d < 0 ? -d : d) & mask_of(bits);
}
// The carry must survive until the shift, which the 64-bit sum ensures. For -1 and -1 at 32 bits
// the half sum is 4294967295; a sum cut to 32 bits first would give 2147483647.
uint64_t uhadd(int64_t a, int64_t b, unsigned bits)
{
    return (unsigned_of(a, bits) + unsigned_of(b, bits)) >> 1;
}
// Counts down from the top bit to the first one set. 0x00F0 at 16 bits has bits 15 to 8 clear,
// giving 8, and an input of 0 runs through all positions and gives the width. The unnamed second
// operand is there so that the function fits integer_case::reference.
uint64_t clz(int64_t a, int64_t, unsigned bits)
{
    uint64_t n = 0;
    for (unsigned i = bits; i-- > 0 && (unsigned_of(a, bits) >> i & 1) == 0;)
        n++;
    return n;
}

// Two things are checked in turn: the intrinsic chosen, while the call still exists, and then the
// value that f returns once the constants are folded. The order matters, because after folding f
// must return a constant and there is no call left to look at.
TEST_F(ClccReplaceBifsTest, IntegerRowsFoldToTheReference)
{
    const integer_case cases[] = {
        {"_Z7add_satjj", 32, -16, 32, "llvm.uadd.sat.i32", uadd_sat},
        {"_Z7add_satjj", 32, 7, 9, "llvm.uadd.sat.i32", uadd_sat},
        {"_Z7add_satii", 32, 2147483647, 1, "llvm.sadd.sat.i32", sadd_sat},
        {"_Z7add_satii", 32, -2147483647 - 1, -1, "llvm.sadd.sat.i32", sadd_sat},
        {"_Z7add_sathh", 8, 200, 100, "llvm.uadd.sat.i8", uadd_sat},
        {"_Z7add_satcc", 8, 100, 100, "llvm.sadd.sat.i8", sadd_sat},
        {"_Z7sub_satjj", 32, 5, 9, "llvm.usub.sat.i32", usub_sat},
        {"_Z7sub_satss", 16, -32768, 1, "llvm.ssub.sat.i16", ssub_sat},
        {"_Z8abs_diffjj", 32, 3, 10, "llvm.drovane.1381.i32", uabs_diff},
        {"_Z8abs_diffii", 32, -5, 5, "llvm.drovane.1380.i32", sabs_diff},
        {"_Z4haddjj", 32, -1, -1, "llvm.drovane.1483.i32", uhadd},
        {"_Z3clzj", 32, 0, 0, "llvm.ctlz.i32", clz},
        {"_Z3clzj", 32, 1, 0, "llvm.ctlz.i32", clz},
        {"_Z3clzi", 32, -1, 0, "llvm.ctlz.i32", clz},
        {"_Z3clzt", 16, 0, 0, "llvm.ctlz.i16", clz},
        {"_Z3clzt", 16, 0x00F0, 0, "llvm.ctlz.i16", clz},
    };
    for (const integer_case &c : cases) {
        SCOPED_TRACE(std::string(c.callee) + " " + std::to_string(c.a) + ", " + std::to_string(c.b));
        const std::string type = "i" + std::to_string(c.bits);
        // The clz built-ins take one operand; their rows carry a 0 in `b` that is not passed.
        // rfind with position 0 tests for the prefix.
        const bool unary = std::string(c.callee).rfind("_Z3clz", 0) == 0;
        const std::string params = unary ? type : type + ", " + type;
        std::string args = type + " " + std::to_string(c.a);
        if (!unary)
            args += ", " + type + " " + std::to_string(c.b);
        auto module = parse(one_call(type, c.callee, params, args).c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(replace(*module));
        llvm::CallInst *call = first_call(*module, "f");
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->getCalledFunction()->getName(), c.expected);
        // The built-in has one parameter but llvm.ctlz has two, so the pass must supply the
        // second, the flag that leaves a zero input undefined. It has to be false for the rows
        // with input 0, which expect 32 and 16.
        if (unary) {
            // clz of zero is the width: the zero input is defined.
            ASSERT_EQ(call->arg_size(), 2u);
            EXPECT_TRUE(llvm::isa<llvm::ConstantInt>(call->getArgOperand(1)) &&
                        llvm::cast<llvm::ConstantInt>(call->getArgOperand(1))->isZero());
        }
        fold(*module);
        auto *value = llvm::dyn_cast_or_null<llvm::ConstantInt>(returned(*module, "f"));
        ASSERT_NE(value, nullptr);
        // The folded constant is read zero-extended, the same form in which the references return
        // their results, so signed rows compare as bit patterns.
        EXPECT_EQ(value->getZExtValue(), c.reference(c.a, c.b, c.bits));
    }
}

// The operands are small values that half, float and double hold exactly, so the folded results
// can be compared for equality without a tolerance. The fmin row with a NaN expects the other
// operand, 1.0; a NaN result could not be checked with EXPECT_EQ.
TEST_F(ClccReplaceBifsTest, FloatingPointRowsFoldToTheReference)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct fp_case {
        const char *callee, *type;
        unsigned arguments;
        double a, b, c;
        double expected;
    } cases[] = {
        {"_Z4fabsf", "float", 1, -2.5, 0, 0, 2.5},
        {"_Z4fabsd", "double", 1, -0.0, 0, 0, 0.0},
        {"_Z5floord", "double", 1, 2.75, 0, 0, std::floor(2.75)},
        {"_Z4ceilDh", "half", 1, -1.5, 0, 0, std::ceil(-1.5)},
        {"_Z5truncf", "float", 1, -2.75, 0, 0, std::trunc(-2.75)},
        {"_Z3fmafff", "float", 3, 2.0, 3.0, 4.0, std::fma(2.0, 3.0, 4.0)},
        {"_Z3madddd", "double", 3, 0.5, 0.25, 1.0, std::fma(0.5, 0.25, 1.0)},
        {"_Z4fminff", "float", 2, 1.0, nan, 0, std::fmin(1.0, nan)},
        {"_Z4fmaxdd", "double", 2, -3.0, 7.5, 0, std::fmax(-3.0, 7.5)},
        {"_Z4exp2f", "float", 1, 3.0, 0, 0, std::exp2(3.0)},
    };
    for (const fp_case &c : cases) {
        SCOPED_TRACE(c.callee);
        const std::string type = c.type;
        // `arguments` says how many of a, b and c are passed; the unused ones are 0 in the table
        // and do not reach the IR.
        std::string params = type, args = type + " " + fp_text(c.a);
        if (c.arguments > 1) {
            params += ", " + type;
            args += ", " + type + " " + fp_text(c.b);
        }
        if (c.arguments > 2) {
            params += ", " + type;
            args += ", " + type + " " + fp_text(c.c);
        }
        auto module = parse(one_call(type, c.callee, params, args).c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(replace(*module));
        fold(*module);
        auto *value = llvm::dyn_cast_or_null<llvm::ConstantFP>(returned(*module, "f"));
        ASSERT_NE(value, nullptr);
        bool lost;
        llvm::APFloat v = value->getValueAPF();
        // Widening half or float to double is exact, so `lost` need not be looked at and one
        // comparison serves the three types.
        v.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &lost);
        EXPECT_EQ(v.convertToDouble(), c.expected);
        // Equality cannot tell -0.0 from 0.0. The fabs row with input -0.0 needs this check to
        // show that the sign was really cleared.
        EXPECT_EQ(std::signbit(v.convertToDouble()), std::signbit(c.expected));
    }
}

// Tested first for shape, with parameters as operands so that the broadcast stays visible as
// instructions, and then for values, with constants.
TEST_F(ClccReplaceBifsTest, ScalarOperandOfAVectorFmaxIsBroadcast)
{
    auto module = parse(one_call("<4 x float>", "_Z4fmaxDv4_ff", "<4 x float>, float", "<4 x float> %v, float %s",
                                 "<4 x float> %v, float %s")
                            .c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module));
    llvm::CallInst *call = first_call(*module, "f");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->getCalledFunction()->getName(), "llvm.maxnum.v4f32");
    // Operand 1 was the scalar %s. llvm.maxnum.v4f32 needs two vectors of one type, so the pass
    // has to put a splat there, built from f's second parameter.
    auto *splat = llvm::dyn_cast<llvm::ShuffleVectorInst>(call->getArgOperand(1));
    ASSERT_NE(splat, nullptr);
    EXPECT_TRUE(splat->isZeroEltSplat());
    auto *first = llvm::dyn_cast<llvm::InsertElementInst>(splat->getOperand(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getOperand(1), module->getFunction("f")->getArg(1));

    // And the lanes as C++ computes them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Against a scalar of 2.0 the expected lanes are 2, 5, 2 and 2: the third lane loses to 2.0,
    // and fmax returns the other operand when one is a NaN.
    const double lanes[4] = {1.0, 5.0, -3.0, nan};
    // `call`, `splat` and `first` belong to the module replaced here and must not be used below.
    module = parse(
        one_call("<4 x float>", "_Z4fmaxDv4_ff", "<4 x float>, float", float4_constant(lanes) + ", float 2.0").c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module));
    float expected[4];
    for (unsigned i = 0; i < 4; i++)
        expected[i] = static_cast<float>(std::fmax(lanes[i], 2.0));
    expect_float4_result(*module, expected);
}

// A scalar test answers in an integer of the value's width, widened to int
// (true 1); a vector test answers in the call's own type.
TEST_F(ClccReplaceBifsTest, IsnanResultShapes)
{
    // `result` is the built-in call's type, while the first suffix of `expected` is the type the
    // intrinsic answers in. They differ for a scalar half, where the intrinsic gives i16 and the
    // call i32, so that row alone is `widened`. For <2 x half> the call's type is already <2 x
    // i16>.
    struct isnan_case {
        const char *callee, *result, *param, *expected;
        bool widened;
    } cases[] = {
        {"_Z5isnanf", "i32", "float", "llvm.drovane.1503.i32.f32", false},
        {"_Z5isnanDh", "i32", "half", "llvm.drovane.1503.i16.f16", true},
        {"_Z5isnanDv4_f", "<4 x i32>", "<4 x float>", "llvm.drovane.1503.v4i32.v4f32", false},
        {"_Z5isnanDv2_Dh", "<2 x i16>", "<2 x half>", "llvm.drovane.1503.v2i16.v2f16", false},
        {"_Z5isnand", "i32", "double", "_Z5isnand", false},
    };
    for (const isnan_case &c : cases) {
        SCOPED_TRACE(c.callee);
        const std::string param = c.param;
        auto module = parse(one_call(c.result, c.callee, param, param + " %x", param + " %x").c_str());
        ASSERT_NE(module, nullptr);
        const bool stays = std::string(c.expected) == c.callee;
        EXPECT_EQ(replace(*module), !stays);
        // For the double row, which stays, this finds the built-in call itself, so the checks
        // below hold for replaced and kept calls alike.
        llvm::CallInst *call = first_call(*module, "f");
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->getCalledFunction()->getName(), c.expected);
        auto *ret = llvm::cast<llvm::ReturnInst>(module->getFunction("f")->getEntryBlock().getTerminator());
        // When the types differ, f must return a zero extension whose operand is the intrinsic
        // call; otherwise the call's value is returned directly, with no cast in between.
        if (c.widened) {
            auto *zext = llvm::dyn_cast<llvm::ZExtInst>(ret->getReturnValue());
            ASSERT_NE(zext, nullptr);
            EXPECT_EQ(zext->getOperand(0), call);
        } else {
            EXPECT_EQ(ret->getReturnValue(), call);
        }
        EXPECT_FALSE(vexa::intrinsic::verifyModule(*module, &llvm::errs()));
    }
}

// Two calls of the same built-in with different attachments: %a has fast flags and !fpmath, %b has
// neither. This shows that each replacement copies from the call it replaces and not from the
// module or the first call.
TEST_F(ClccReplaceBifsTest, IntrinsicCallTakesFlagsDebugLocationAndMetadata)
{
    // !3 and !8 are used here without a definition in this text; with_debug_info has to supply
    // them, so new metadata must not reuse its numbers.
    const std::string ir = "declare float @_Z3expf(float)\n"
                           "define float @f(float %x) !dbg !3 {\n"
                           "  %a = call fast float @_Z3expf(float %x), !dbg !8, !fpmath !9\n"
                           "  %b = call float @_Z3expf(float %a), !dbg !8\n"
                           "  ret float %b\n}\n"
                           "!9 = !{float 2.500000e+00}\n";
    auto module = parse(with_debug_info(ir, "f").c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module, math_mode::fast));
    EXPECT_EQ(count_calls(*module, "_Z3expf"), 0u);
    EXPECT_EQ(count_calls(*module, "llvm.drovane.1421.f32"), 2u);
    llvm::CallInst *call = first_call(*module, "f");
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(call->isFast());
    ASSERT_TRUE(call->getDebugLoc());
    EXPECT_EQ(call->getDebugLoc().getLine(), 3u);
    EXPECT_EQ(call->getDebugLoc().getCol(), 5u);
    EXPECT_NE(call->getMetadata(llvm::LLVMContext::MD_fpmath), nullptr);
    // The name %a is not carried over; the replacement is an unnamed value.
    EXPECT_TRUE(call->getName().empty());
    // The second call reads the first one's replacement.
    auto *second = llvm::dyn_cast<llvm::CallInst>(call->getNextNode());
    ASSERT_NE(second, nullptr);
    // %b used %a as its operand, so uses of a replaced call must be redirected before the old call
    // is erased, including uses in calls that are themselves replaced.
    EXPECT_EQ(second->getArgOperand(0), call);
    EXPECT_FALSE(second->isFast());
    EXPECT_FALSE(vexa::intrinsic::verifyModule(*module, &llvm::errs()));
}

// A value range on the built-in call describes the call's result: the
// intrinsic call of the same type keeps it, a call of another type and the
// compares and selects of clamp do not take it (it would not verify there);
// an access tag goes to calls only; other metadata still goes along.
TEST_F(ClccReplaceBifsTest, ValueRangeAndAccessTagGoOnlyWhereTheyHold)
{
    // A null `intrinsic` marks the clamp rows, which become compares and selects instead of a
    // call. `keeps_range` is false for the half isnan because its intrinsic returns i16, and a
    // range written in i32 would not match that type.
    struct range_case {
        const char *callee, *result, *params, *args, *intrinsic;
        bool keeps_range;
    } cases[] = {
        {"_Z3clzj", "i32", "i32", "i32 %x", "llvm.ctlz.i32", true},
        {"_Z5isnanDh", "i32", "half", "half %h", "llvm.drovane.1503.i16.f16", false},
        {"_Z5isnanf", "i32", "float", "float %f", "llvm.drovane.1503.i32.f32", true},
        {"_Z5clampiii", "i32", "i32, i32, i32", "i32 %x, i32 0, i32 9", nullptr, false},
        {"_Z5clampjjj", "i32", "i32, i32, i32", "i32 %x, i32 0, i32 9", nullptr, false},
    };
    for (const range_case &c : cases) {
        SCOPED_TRACE(c.callee);
        const std::string result = c.result;
        // f has an i32, a half and a float parameter, so one header serves all rows and `args`
        // picks the operand. The three attachments differ in where they may go: !range must match
        // the result type, !tbaa is wanted on calls only, and !vexa.note is free-form and goes
        // along.
        const std::string ir = "declare " + result + " @" + c.callee + "(" + c.params + ")\n" + "define " + result +
                               " @f(i32 %x, half %h, float %f) {\n  %r = call " + result + " @" + c.callee + "(" +
                               c.args + "), !range !0, !vexa.note !1, !tbaa !2\n  ret " + result +
                               " %r\n}\n!0 = !{i32 0, i32 2}\n!1 = !{!\"kept\"}\n!2 = !{!3, !3, i64 0}\n"
                               "!3 = !{!\"int\", !4, i64 0}\n!4 = !{!\"tags\"}\n";
        auto module = parse(ir.c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(replace(*module));
        EXPECT_FALSE(vexa::intrinsic::verifyModule(*module, &llvm::errs()));
        EXPECT_EQ(count_calls(*module, c.callee), 0u);
        unsigned noted = 0;
        for (llvm::Instruction &instruction : module->getFunction("f")->getEntryBlock()) {
            auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
            // clamp's rows have no intrinsic, so this is false for their whole block, and neither
            // a range nor an access tag may turn up there.
            const bool is_intrinsic =
                call != nullptr && c.intrinsic != nullptr && call->getCalledFunction()->getName() == c.intrinsic;
            // An equality, so it fails both when the range is missing where it belongs and when it
            // appears on another instruction, such as the zero extension after the half isnan.
            EXPECT_EQ(instruction.getMetadata(llvm::LLVMContext::MD_range) != nullptr, is_intrinsic && c.keeps_range)
                << body(*module, "f");
            EXPECT_EQ(instruction.getMetadata(llvm::LLVMContext::MD_tbaa) != nullptr, is_intrinsic)
                << body(*module, "f");
            // Counted over the whole block. The half isnan leaves a call and a zero extension but
            // must count 1, so the note belongs on the call and not on the cast.
            if (instruction.getMetadata("vexa.note") != nullptr)
                noted++;
        }
        // The intrinsic call, or clamp's two compares and two selects.
        EXPECT_EQ(noted, c.intrinsic != nullptr ? 1u : 4u) << body(*module, "f");
    }
}

// Calls whose shape no form of the intrinsic has, and names the module
// holds otherwise, stay calls of the library.
TEST_F(ClccReplaceBifsTest, CallsWithoutAnIntrinsicFormStay)
{
    const char *modules[] = {
        // ctlz counts integers only.
        "declare float @_Z3clzf(float)\n"
        "define float @f(float %x) {\n  %r = call float @_Z3clzf(float %x)\n  ret float %r\n}\n",
        // The barrier gives nothing.
        "declare i32 @__drovane_barrier()\n"
        "define i32 @f() {\n  %r = call i32 @__drovane_barrier()\n  ret i32 %r\n}\n",
        // The intrinsic's name is taken by a function of another type.
        "declare float @_Z3expf(float)\ndeclare i32 @llvm.drovane.1421.f32(i32)\n"
        "define float @f(float %x) {\n  %r = call float @_Z3expf(float %x)\n  ret float %r\n}\n",
        // add_sat has no floating-point form.
        "declare float @_Z7add_satff(float, float)\n"
        "define float @f(float %x) {\n  %r = call float @_Z7add_satff(float %x, float %x)\n  ret float %r\n}\n",
        // A scalar operand of a vector call without broadcasting.
        "declare <2 x float> @_Z4fabsDv2_f(float)\n"
        "define <2 x float> @f(float %x) {\n  %r = call <2 x float> @_Z4fabsDv2_f(float %x)\n"
        "  ret <2 x float> %r\n}\n",
    };
    // The mode matters for the row with the taken name: in fast mode exp asks for
    // llvm.drovane.1421.f32, which that module declares as i32 (i32). In precise mode the pass
    // would want 1420 and find no clash.
    for (const char *ir : modules)
        expect_left_alone(ir, math_mode::fast);
}

TEST_F(ClccReplaceBifsTest, ModulesWithNothingToReplaceAreLeft)
{
    const char *modules[] = {
        // A declaration nothing calls.
        "declare float @_Z3expf(float)\n"
        "define float @f(float %x) {\n  ret float %x\n}\n",
        // The built-in used as a value only: stored, and passed to a call.
        "declare float @_Z3expf(float)\ndeclare void @g(float (float)*)\n"
        "@p = global float (float)* @_Z3expf\n"
        "define float @f(float %x) {\n  call void @g(float (float)* @_Z3expf)\n  ret float %x\n}\n",
        // No built-ins at all.
        "declare void @h()\n"
        "define float @f(float %x) {\n  call void @h()\n  ret float %x\n}\n",
    };
    // exp has an intrinsic in this mode, so the first two modules stay unchanged because there is
    // no call with the built-in as its callee, not because the mode rules it out.
    for (const char *ir : modules)
        expect_left_alone(ir, math_mode::fast_ftz);
}

// The same function is used here as an argument and as a callee. The argument must go on naming
// @_Z3expf, so the built-in's declaration is still needed after its call is gone.
TEST_F(ClccReplaceBifsTest, OnlyCallsOfTheBuiltInAreReplaced)
{
    auto module = parse("declare float @_Z3expf(float)\ndeclare void @g(float (float)*)\n"
                        "define float @f(float %x) {\n  call void @g(float (float)* @_Z3expf)\n"
                        "  %r = call float @_Z3expf(float %x)\n  ret float %r\n}\n");
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module));
    // The whole body is compared as text. The unnamed entry block takes number 0, so the unnamed
    // intrinsic call prints as %1, and the call of @g must come out unchanged.
    EXPECT_EQ(body(*module, "f"), "  call void @g(float (float)* @_Z3expf)\n"
                                  "  %1 = call float @llvm.drovane.1420.f32(float %x)\n"
                                  "  ret float %1\n");
}

TEST_F(ClccReplaceBifsTest, MathModeOfTheOptions)
{
    // No configuration at all means precise, so callers may pass null.
    EXPECT_EQ(clcc::bif_math_mode(nullptr), math_mode::precise);
    for (math_mode mode : {math_mode::precise, math_mode::fast, math_mode::fast_ftz})
        EXPECT_EQ(clcc::bif_math_mode(&mode_config(mode)), mode);
    // -cl-denorms-are-zero alone keeps the precise functions.
    clcc::target_creation creation;
    clcc::target_config config(creation, false);
    // Set directly on the configuration, without going through option parsing; the test of the
    // build options below covers the same case from the command line.
    config.denorms_are_zero = 1;
    EXPECT_EQ(clcc::bif_math_mode(&config), math_mode::precise);
}

// The mode as the build options set it: only -cl-fast-relaxed-math makes it
// fast, and only with -cl-denorms-are-zero too is it fast_ftz; the options
// that -cl-fast-relaxed-math implies do not make it fast on their own.
TEST_F(ClccReplaceBifsTest, MathModeOfTheBuildOptions)
{
    // Both orders of the two options that make fast_ftz are listed, since the mode must not depend
    // on which one is parsed first.
    const struct {
        std::vector<std::string> options;
        math_mode expected;
    } cases[] = {
        {{}, math_mode::precise},
        {{"-cl-fast-relaxed-math"}, math_mode::fast},
        {{"-cl-fast-relaxed-math", "-cl-denorms-are-zero"}, math_mode::fast_ftz},
        {{"-cl-denorms-are-zero", "-cl-fast-relaxed-math"}, math_mode::fast_ftz},
        {{"-cl-denorms-are-zero"}, math_mode::precise},
        {{"-cl-finite-math-only"}, math_mode::precise},
        {{"-cl-unsafe-math-optimizations", "-cl-mad-enable", "-cl-no-signed-zeros"}, math_mode::precise},
        {{"-cl-finite-math-only", "-cl-unsafe-math-optimizations", "-cl-denorms-are-zero"}, math_mode::precise},
    };
    for (const auto &c : cases) {
        // The options are joined for the failure message only; the parser gets the list itself.
        std::string joined;
        for (const std::string &option : c.options)
            joined += option + " ";
        SCOPED_TRACE(joined);
        clcc::target_creation creation;
        clcc::target_config config(creation, false);
        // A result of 0 means the options were accepted. Without this check a rejected list could
        // leave the defaults in place and pass as precise.
        ASSERT_EQ(config.parse(c.options, 2), 0u);
        EXPECT_EQ(clcc::bif_math_mode(&config), c.expected);
        // And what the pass makes of exp (precise or not) and exp2 (fast_ftz
        // or not) under it.
        const bool fast = c.expected != math_mode::precise, ftz = c.expected == math_mode::fast_ftz;
        // The two calls together tell the three modes apart: 1420 and 1423 for precise, 1421 and
        // 1423 for fast, 1421 and 1424 for fast_ftz. exp alone would not separate fast from
        // fast_ftz, nor exp2 precise from fast.
        const struct {
            const char *callee, *expected;
        } calls[] = {{"_Z3expf", fast ? "llvm.drovane.1421.f32" : "llvm.drovane.1420.f32"},
                     {"_Z4exp2f", ftz ? "llvm.drovane.1424.f32" : "llvm.drovane.1423.f32"}};
        for (const auto &call : calls) {
            auto module = parse(one_call("float", call.callee, "float", "float %x", "float %x").c_str());
            ASSERT_NE(module, nullptr);
            // The pass is built here from the parsed configuration, not from a math_mode through
            // the fixture, so the path from option text to chosen intrinsic is covered in one
            // piece.
            clcc::clcc_replace_bifs_drovane_pass pass(&config);
            llvm::ModuleAnalysisManager analyses;
            // A changed module must be reported by not claiming that all analyses are preserved;
            // otherwise the pass manager would go on using stale results.
            EXPECT_FALSE(pass.run(*module, analyses).areAllPreserved());
            EXPECT_EQ(callee_name(*module, "f"), call.expected);
        }
    }
}

} // namespace
