// The conversion built-ins: their instruction sequences, and the values
// of every integer pairing and of the float conversions folded over edge
// inputs against C++ references.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>

#include <math.h>
#include <stdint.h>

#include <limits>
#include <string>

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/clcc/builtins/clcc_rewrite_fixture.h"

namespace {

using ClccConvertTest = clcc_test::RewriteFixture;

// Feeds modules of OpenCL conversion calls to the rewriting and checks what replaces them. The
// first test compares whole function bodies as text, one function for each shape of conversion.
// The other two generate IR with one parameterless function per input, rewrite it, fold it, and
// compare the constant each function returns with a value computed in C++. For the integer
// pairings, the table of types supplies both the mangled names and the widths, and the expected
// values are worked out in 128 bits so that no source value overflows.
TEST_F(ClccConvertTest, InstructionSequences)
{
    // LLVM integers carry no sign, so the signedness of a source is known only from the last
    // letter of the mangled name: i32 is int in convert_uchar_sati and uint in convert_char_satj.
    // That letter decides between signed and unsigned compares and between sext and zext in the
    // bodies expected below.
    auto module = parse(R"(
declare i8 @_Z17convert_uchar_sati(i32)
declare i8 @_Z16convert_char_satj(i32)
declare i64 @_Z17convert_ulong_sati(i32)
declare i32 @_Z15convert_int_sath(i8)
declare i32 @_Z15convert_int_satj(i32)
declare i32 @_Z11convert_intj(i32)
declare i32 @_Z12convert_uintj(i32)
declare i32 @_Z19convert_int_sat_rtpf(float)
declare i32 @_Z15convert_int_rtef(float)
declare i32 @_Z11convert_intf(float)
declare float @_Z17convert_float_rtzi(i32)
declare half @_Z16convert_half_rtpf(float)
declare float @_Z17convert_float_rtei(i32)
declare float @_Z17convert_float_rtnDh(half)
declare <4 x i8> @_Z18convert_uchar4_satDv4_i(<4 x i32>)
define i8 @uchar_sat(i32 %x) {
  %r = call i8 @_Z17convert_uchar_sati(i32 %x)
  ret i8 %r
}
define i8 @char_sat(i32 %x) {
  %r = call i8 @_Z16convert_char_satj(i32 %x)
  ret i8 %r
}
define i64 @ulong_sat(i32 %x) {
  %r = call i64 @_Z17convert_ulong_sati(i32 %x)
  ret i64 %r
}
define i32 @int_sat_uchar(i8 %x) {
  %r = call i32 @_Z15convert_int_sath(i8 %x)
  ret i32 %r
}
define i32 @int_sat_uint(i32 %x) {
  %r = call i32 @_Z15convert_int_satj(i32 %x)
  ret i32 %r
}
define i32 @same(i32 %x) {
  %a = call i32 @_Z11convert_intj(i32 %x)
  %b = call i32 @_Z12convert_uintj(i32 %a)
  ret i32 %b
}
define i32 @int_sat_rtp(float %x) {
  %r = call i32 @_Z19convert_int_sat_rtpf(float %x), !fpmath !0
  ret i32 %r
}
define i32 @int_rte(float %x) {
  %r = call i32 @_Z15convert_int_rtef(float %x)
  ret i32 %r
}
define i32 @int(float %x) {
  %r = call i32 @_Z11convert_intf(float %x)
  ret i32 %r
}
define float @stays(i32 %x, float %f) {
  %a = call float @_Z17convert_float_rtzi(i32 %x)
  %h = call half @_Z16convert_half_rtpf(float %f)
  ret float %a
}
define float @float_rte(i32 %x) {
  %r = call float @_Z17convert_float_rtei(i32 %x)
  ret float %r
}
define float @float_rtn(half %x) {
  %r = call float @_Z17convert_float_rtnDh(half %x)
  ret float %r
}
define <4 x i8> @vector(<4 x i32> %x) {
  %r = call <4 x i8> @_Z18convert_uchar4_satDv4_i(<4 x i32> %x)
  ret <4 x i8> %r
}
!0 = !{float 2.5}
)");
    ASSERT_NE(module, nullptr);
    // At link the dispatcher leaves every conversion to this rewriting.
    EXPECT_TRUE(rewrite(*module, true));
    // The clamp is done in the source type, before the truncation would lose the high bits. 300
    // becomes 255 at the first select; -5 passes it and becomes 0 at the second.
    EXPECT_EQ(body(*module, "uchar_sat"), "  %1 = icmp slt i32 255, %x\n"
                                          "  %2 = select i1 %1, i32 255, i32 %x\n"
                                          "  %3 = icmp sgt i32 0, %2\n"
                                          "  %4 = select i1 %3, i32 0, i32 %2\n"
                                          "  %r = trunc i32 %4 to i8\n"
                                          "  ret i8 %r\n");
    // A uint source cannot lie below the range of char, so there is no lower clamp. The compare
    // has to be unsigned: 0xffffffff gives 127, where a signed compare would read -1 and let it
    // through.
    EXPECT_EQ(body(*module, "char_sat"), "  %1 = icmp ult i32 127, %x\n"
                                         "  %2 = select i1 %1, i32 127, i32 %x\n"
                                         "  %r = trunc i32 %2 to i8\n"
                                         "  ret i8 %r\n");
    // No int exceeds the ulong maximum, so only the lower bound is tested. After the clamp the
    // value is not negative, and sext gives the same bits as zext.
    EXPECT_EQ(body(*module, "ulong_sat"), "  %1 = icmp sgt i32 0, %x\n"
                                          "  %2 = select i1 %1, i32 0, i32 %x\n"
                                          "  %r = sext i32 %2 to i64\n"
                                          "  ret i64 %r\n");
    // Every uchar fits in int, so saturation adds nothing and 0xff widens to 255.
    EXPECT_EQ(body(*module, "int_sat_uchar"), "  %r = zext i8 %x to i32\n  ret i32 %r\n");
    // With equal widths there is no cast after the clamp, and the select itself takes over the
    // name %r.
    EXPECT_EQ(body(*module, "int_sat_uint"), "  %1 = icmp ult i32 2147483647, %x\n"
                                             "  %r = select i1 %1, i32 2147483647, i32 %x\n"
                                             "  ret i32 %r\n");
    // Between int and uint the bits do not change, so both calls disappear and the return uses the
    // argument directly.
    EXPECT_EQ(body(*module, "same"), "  ret i32 %x\n");
    // The overloaded name is built from the result type and the operand type, as the call below
    // uses them.
    const std::string up_sat =
        vexa::intrinsic::getName(1443, {llvm::Type::getInt32Ty(context_), llvm::Type::getFloatTy(context_)});
    // The !fpmath metadata on the original call must survive on the call that replaces it.
    EXPECT_EQ(body(*module, "int_sat_rtp"), "  %r = call i32 @" + up_sat + "(float %x), !fpmath !0\n  ret i32 %r\n");
    // The count covers the whole module: the saturating upward conversion is the only one here
    // that needs a target intrinsic.
    EXPECT_EQ(count_calls(*module, "llvm.drovane."), 1u);
    // fptosi truncates, so the rounding has to come first: 3.5 becomes 4.0 and then 4, where
    // fptosi alone would give 3.
    EXPECT_EQ(body(*module, "int_rte"), "  %1 = call float @llvm.nearbyint.f32(float %x)\n"
                                        "  %r = fptosi float %1 to i32\n"
                                        "  ret i32 %r\n");
    EXPECT_EQ(body(*module, "int"), "  %r = fptosi float %x to i32\n  ret i32 %r\n");
    // sitofp and fptrunc round to nearest, so these directed conversions have no plain instruction
    // and stay as calls. For example 16777219 toward zero is 16777218, but to nearest it is
    // 16777220.
    EXPECT_EQ(count_calls(*module, "_Z17convert_float_rtz"), 1u);
    EXPECT_EQ(count_calls(*module, "_Z16convert_half_rtp"), 1u);
    // Rounding to nearest even is what sitofp does by default, so _rte needs nothing extra.
    EXPECT_EQ(body(*module, "float_rte"), "  %r = sitofp i32 %x to float\n  ret float %r\n");
    // Each half value is exactly representable as a float, so the rounding suffix has no effect.
    EXPECT_EQ(body(*module, "float_rtn"), "  %r = fpext half %x to float\n  ret float %r\n");
    // Same sequence as the scalar uchar_sat, with the bounds splatted and a separate select bit
    // for each element.
    EXPECT_EQ(body(*module, "vector"),
              "  %1 = icmp slt <4 x i32> <i32 255, i32 255, i32 255, i32 255>, %x\n"
              "  %2 = select <4 x i1> %1, <4 x i32> <i32 255, i32 255, i32 255, i32 255>, <4 x i32> %x\n"
              "  %3 = icmp sgt <4 x i32> zeroinitializer, %2\n"
              "  %4 = select <4 x i1> %3, <4 x i32> zeroinitializer, <4 x i32> %2\n"
              "  %r = trunc <4 x i32> %4 to <4 x i8>\n"
              "  ret <4 x i8> %r\n");
}

// One row describes an OpenCL integer type both as the conversion names spell it and as the
// reference arithmetic needs it.
struct integer_type {
    const char *name;
    // The parameter letter of the Itanium mangling, appended after the function name.
    const char *code;
    unsigned bits;
    bool is_signed;
};

// Both loops of the integer test run over this table, which gives 64 pairings including each type
// with itself.
const integer_type integer_types[] = {
    {"char", "c", 8, true}, {"uchar", "h", 8, false}, {"short", "s", 16, true}, {"ushort", "t", 16, false},
    {"int", "i", 32, true}, {"uint", "j", 32, false}, {"long", "l", 64, true},  {"ulong", "m", 64, false},
};

// The value of `bits` read as the type.
__int128 value_of(uint64_t bits, const integer_type &type)
{
    // Shifting a 64-bit value by 64 is undefined in C++, so the full width gets its own mask.
    const uint64_t mask = type.bits == 64 ? ~uint64_t{0} : (uint64_t{1} << type.bits) - 1;
    bits &= mask;
    // A set top bit means a negative value: 0xffffff80 read as char masks to 0x80, and 128 - 256
    // is -128.
    if (type.is_signed && type.bits < 64 && (bits >> (type.bits - 1)) != 0)
        return static_cast<__int128>(bits) - (static_cast<__int128>(1) << type.bits);
    if (type.is_signed && type.bits == 64)
        return static_cast<int64_t>(bits);
    // Reached by the unsigned types and by narrow signed values whose top bit is clear.
    return bits;
}

// The conversion as OpenCL C defines it: modulo the destination width, or
// clamped to its range.
uint64_t reference_integer(__int128 value, const integer_type &to, bool saturate)
{
    // Without saturation the value goes straight to the mask, which is the reduction modulo the
    // destination width.
    if (saturate) {
        // 128 bits hold the ulong maximum of 2^64 - 1 as well as negative bounds. For char the
        // limits come out as 127 and -128.
        const __int128 maximum =
            to.is_signed ? (static_cast<__int128>(1) << (to.bits - 1)) - 1 : (static_cast<__int128>(1) << to.bits) - 1;
        const __int128 minimum = to.is_signed ? -(static_cast<__int128>(1) << (to.bits - 1)) : 0;
        value = value > maximum ? maximum : value < minimum ? minimum : value;
    }
    // The result is the zero-extended bit pattern, also for signed destinations: -1 as short is
    // 0xffff. The test reads its constants the same way.
    const uint64_t mask = to.bits == 64 ? ~uint64_t{0} : (uint64_t{1} << to.bits) - 1;
    return static_cast<uint64_t>(value) & mask;
}

TEST_F(ClccConvertTest, IntegerValuesOverEdgeInputs)
{
    // The inputs sit on both sides of the limits of each width. They are cut to the source width
    // first, so narrow types see repeats: 256 as uchar is 0 again.
    const uint64_t inputs[] = {0,
                               1,
                               ~uint64_t{0},
                               127,
                               128,
                               255,
                               256,
                               0x7fff,
                               0x8000,
                               0xffff,
                               0x10000,
                               0x7fffffff,
                               0x80000000,
                               0xffffffff,
                               0x100000000,
                               0x7fffffffffffffff,
                               0x8000000000000000,
                               0xffffff80,
                               0xffffffffffff8000};
    // At link by this rewriting alone; in the optimisation pipeline mostly
    // by the expansion in front of it.
    for (bool at_link : {true, false})
        for (const integer_type &from : integer_types)
            for (const integer_type &to : integer_types)
                for (bool saturate : {false, true}) {
                    const std::string name = std::string("convert_") + to.name + (saturate ? "_sat" : "");
                    // The number in the mangled name is the length of the plain name:
                    // convert_uchar_sat from int gives _Z17convert_uchar_sati.
                    const std::string mangled = "_Z" + std::to_string(name.size()) + name + from.code;
                    const std::string src = "i" + std::to_string(from.bits), dst = "i" + std::to_string(to.bits);
                    std::string ir = "declare " + dst + " @" + mangled + "(" + src + ")\n";
                    int n = 0;
                    for (uint64_t input : inputs) {
                        // The literal is printed as a signed 64-bit number, so the ulong 2^64 - 1
                        // appears as -1, which has the same bits.
                        const std::string arg = std::to_string(static_cast<int64_t>(value_of(input, from)));
                        ir += "define " + dst + " @f" + std::to_string(n++) + "() {\n  %r = call " + dst + " @" +
                              mangled + "(" + src + " " + arg + ")\n  ret " + dst + " %r\n}\n";
                    }
                    auto module = parse(ir.c_str());
                    ASSERT_NE(module, nullptr) << mangled;
                    // Pairings of a type with itself must report a change too, because their call
                    // is removed.
                    EXPECT_TRUE(rewrite(*module, at_link)) << mangled;
                    // Folding comes after the rewriting, since it is the new instructions that
                    // reduce to a constant.
                    fold(*module);
                    n = 0;
                    for (uint64_t input : inputs) {
                        auto *value =
                            llvm::dyn_cast_or_null<llvm::ConstantInt>(returned(*module, "f" + std::to_string(n++)));
                        // A result that did not fold to an integer shows up as null here, and the
                        // assertion stops the test before it is dereferenced.
                        ASSERT_NE(value, nullptr) << mangled << " " << input;
                        EXPECT_EQ(value->getZExtValue(), reference_integer(value_of(input, from), to, saturate))
                            << mangled << " of " << static_cast<int64_t>(value_of(input, from)) << " at link "
                            << at_link;
                    }
                }
}

TEST_F(ClccConvertTest, FloatValuesOverEdgeInputs)
{
    // Inside the int range, where the non-saturating conversions are
    // defined.
    const float inputs[] = {0.0f, -0.0f,      0.5f,   -0.5f,       1.5f,          2.5f,           -2.5f,
                            3.5f, 2.4999998f, -7.75f, 16777215.0f, 2147483520.0f, -2147483648.0f, 1e-30f};
    // The references work in double, which holds each float input exactly. nearbyint follows the
    // host rounding mode, by default to nearest even, so 2.5 gives 2 and 3.5 gives 4.
    struct {
        const char *suffix;
        double (*reference)(double);
    } roundings[] = {
        {"", trunc}, {"_rtz", trunc}, {"_rte", nearbyint}, {"_rtn", floor}, {"_rtp", ceil},
    };
    for (const auto &rounding : roundings) {
        const std::string name = std::string("convert_int") + rounding.suffix;
        const std::string mangled = "_Z" + std::to_string(name.size()) + name + "f";
        std::string ir = "declare i32 @" + mangled + "(float)\n";
        int n = 0;
        for (float input : inputs)
            ir += "define i32 @f" + std::to_string(n++) + "() {\n  %r = call i32 @" + mangled + "(float " +
                  fp_text(input) + ")\n  ret i32 %r\n}\n";
        auto module = parse(ir.c_str());
        ASSERT_NE(module, nullptr);
        EXPECT_TRUE(rewrite(*module, false));
        fold(*module);
        n = 0;
        for (float input : inputs) {
            auto *value = llvm::dyn_cast_or_null<llvm::ConstantInt>(returned(*module, "f" + std::to_string(n++)));
            ASSERT_NE(value, nullptr) << mangled << " " << input;
            // Sign extension is needed to compare negative results: -7.75 rounded down is -8.
            EXPECT_EQ(value->getSExtValue(), static_cast<int64_t>(rounding.reference(input)))
                << mangled << "(" << input << ")";
        }
    }

    // int and ulong to float in the rounding to nearest, and half to float.
    const int32_t ints[] = {0, 1, -1, 16777217, -16777217, 2147483647, INT32_MIN, 33554435};
    // Around 2^63 floats are 2^40 apart. 0x8000008000000000 is halfway and goes to the even 2^63,
    // while one more must go up to 2^63 + 2^40. Going through double would drop that last 1 and
    // round down.
    const uint64_t ulongs[] = {0, 1, 0xffffffffffffffff, 0x8000008000000000, 0x8000008000000001, 9007199254740993};
    std::string ir = "declare float @_Z17convert_float_rtei(i32)\ndeclare float @_Z13convert_floatm(i64)\n"
                     "declare float @_Z13convert_floatDh(half)\n";
    for (size_t i = 0; i < sizeof ints / sizeof ints[0]; i++)
        ir += "define float @i" + std::to_string(i) + "() {\n  %r = call float @_Z17convert_float_rtei(i32 " +
              std::to_string(ints[i]) + ")\n  ret float %r\n}\n";
    for (size_t i = 0; i < sizeof ulongs / sizeof ulongs[0]; i++)
        ir += "define float @u" + std::to_string(i) + "() {\n  %r = call float @_Z13convert_floatm(i64 " +
              std::to_string(static_cast<int64_t>(ulongs[i])) + ")\n  ret float %r\n}\n";
    ir += "define float @h() {\n  %r = call float @_Z13convert_floatDh(half 0xH7BFF)\n  ret float %r\n}\n";
    auto module = parse(ir.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(rewrite(*module, false));
    fold(*module);
    // NaN stands for a result that did not fold: it compares unequal to everything, so the
    // expectation fails instead of dereferencing null.
    auto float_of = [&](const std::string &function) {
        auto *value = llvm::dyn_cast_or_null<llvm::ConstantFP>(returned(*module, function));
        return value != nullptr ? value->getValueAPF().convertToFloat() : std::numeric_limits<float>::quiet_NaN();
    };
    for (size_t i = 0; i < sizeof ints / sizeof ints[0]; i++)
        EXPECT_EQ(float_of("i" + std::to_string(i)), static_cast<float>(ints[i])) << ints[i];
    for (size_t i = 0; i < sizeof ulongs / sizeof ulongs[0]; i++)
        EXPECT_EQ(float_of("u" + std::to_string(i)), static_cast<float>(ulongs[i])) << ulongs[i];
    EXPECT_EQ(float_of("h"), 65504.0f);
}

} // namespace
