// The conversion expansion of the optimisation pipeline: the target's
// conversions it calls and their operand types, the casts and clamps it
// makes, the calls it leaves to the conversion rewriting, and integer and
// double sources folded to floating point against a soft-float reference.

#include <gtest/gtest.h>

#include <llvm/ADT/APFloat.h>
#include <llvm/ADT/APSInt.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <math.h>
#include <stdint.h>

#include <string>

#include "compiler/clcc/builtins/vexa_clcc_bif_expansions.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/clcc/builtins/clcc_rewrite_fixture.h"

namespace {

using ClccConvertExpandTest = clcc_test::RewriteFixture;

// The Drovane intrinsics a function calls, in order, each as
// "<id> <result type> <operand type>".
std::string drovane_calls(llvm::Module &module, const char *function)
{
    std::string text;
    llvm::raw_string_ostream out(text);
    for (llvm::BasicBlock &block : *module.getFunction(function))
        for (llvm::Instruction &instruction : block) {
            auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction);
            if (call == nullptr || call->getCalledFunction() == nullptr)
                continue;
            const unsigned id = vexa::intrinsic::lookupIntrinsicID(call->getCalledFunction()->getName());
            if (id == vexa::intrinsic::not_intrinsic)
                continue;
            out << id << " ";
            call->getType()->print(out);
            out << " ";
            call->getArgOperand(0)->getType()->print(out);
            out << "\n";
        }
    return out.str();
}

TEST_F(ClccConvertExpandTest, TargetConversionsAndCasts)
{
    auto module = parse(R"(
declare float @_Z13convert_floati(i32)
declare float @_Z17convert_float_rtzj(i32)
declare half @_Z12convert_halfi(i32)
declare half @_Z12convert_halfd(double)
declare half @_Z16convert_half_rtzd(double)
declare float @_Z13convert_floatd(double)
declare half @_Z16convert_half_rtpf(float)
declare <4 x float> @_Z18convert_float4_rtnDv4_m(<4 x i64>)
declare double @_Z14convert_doublei(i32)
declare float @_Z13convert_floats(i16)
declare half @_Z12convert_halfc(i8)
declare i32 @_Z12convert_uinti(i32)
declare i8 @_Z16convert_char_sati(i32)
declare i8 @_Z17convert_uchar_sati(i32)
declare i64 @_Z17convert_ulong_sati(i32)
declare i32 @_Z15convert_int_satj(i32)
define float @float_int(i32 %x) {
  %r = call float @_Z13convert_floati(i32 %x)
  ret float %r
}
define float @float_rtz_uint(i32 %x) {
  %r = call float @_Z17convert_float_rtzj(i32 %x)
  ret float %r
}
define half @half_int(i32 %x) {
  %r = call half @_Z12convert_halfi(i32 %x)
  ret half %r
}
define half @half_double(double %x) {
  %r = call half @_Z12convert_halfd(double %x)
  ret half %r
}
define half @half_rtz_double(double %x) {
  %r = call half @_Z16convert_half_rtzd(double %x)
  ret half %r
}
define float @float_double(double %x) {
  %r = call float @_Z13convert_floatd(double %x)
  ret float %r
}
define half @half_rtp_float(float %x) {
  %r = call half @_Z16convert_half_rtpf(float %x)
  ret half %r
}
define <4 x float> @float4_rtn_ulong4(<4 x i64> %x) {
  %r = call <4 x float> @_Z18convert_float4_rtnDv4_m(<4 x i64> %x)
  ret <4 x float> %r
}
define double @double_int(i32 %x) {
  %r = call double @_Z14convert_doublei(i32 %x)
  ret double %r
}
define float @float_short(i16 %x) {
  %r = call float @_Z13convert_floats(i16 %x)
  ret float %r
}
define half @half_char(i8 %x) {
  %r = call half @_Z12convert_halfc(i8 %x)
  ret half %r
}
define i32 @uint_int(i32 %x) {
  %r = call i32 @_Z12convert_uinti(i32 %x)
  ret i32 %r
}
define i8 @char_sat(i32 %x) {
  %r = call i8 @_Z16convert_char_sati(i32 %x)
  ret i8 %r
}
define i8 @uchar_sat(i32 %x) {
  %r = call i8 @_Z17convert_uchar_sati(i32 %x)
  ret i8 %r
}
define i64 @ulong_sat(i32 %x) {
  %r = call i64 @_Z17convert_ulong_sati(i32 %x)
  ret i64 %r
}
define i32 @int_sat_uint(i32 %x) {
  %r = call i32 @_Z15convert_int_satj(i32 %x)
  ret i32 %r
}
)");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(rewrite(*module, false));
    EXPECT_EQ(drovane_calls(*module, "float_int"), "1632 float i32\n");
    EXPECT_EQ(drovane_calls(*module, "float_rtz_uint"), "1652 float i32\n");
    EXPECT_EQ(drovane_calls(*module, "half_int"), "1632 float i32\n1454 half float\n");
    // The sticky first step keeps the second from rounding twice.
    EXPECT_EQ(drovane_calls(*module, "half_double"), "1453 float double\n1454 half float\n");
    EXPECT_EQ(drovane_calls(*module, "half_rtz_double"), "1455 float double\n1455 half float\n");
    EXPECT_EQ(drovane_calls(*module, "float_double"), "1454 float double\n");
    EXPECT_EQ(drovane_calls(*module, "half_rtp_float"), "1456 half float\n");
    EXPECT_EQ(drovane_calls(*module, "float4_rtn_ulong4"), "1649 <4 x float> <4 x i64>\n");
    EXPECT_EQ(body(*module, "double_int"),
              "  %convert_double = sitofp i32 %x to double\n  ret double %convert_double\n");
    EXPECT_EQ(body(*module, "float_short"), "  %convert_float = sitofp i16 %x to float\n  ret float %convert_float\n");
    EXPECT_EQ(body(*module, "half_char"), "  %1 = sitofp i8 %x to half\n  ret half %1\n");
    EXPECT_EQ(body(*module, "uint_int"), "  ret i32 %x\n");
    EXPECT_EQ(body(*module, "char_sat"), "  %1 = icmp sgt i32 %x, -128\n"
                                         "  %2 = select i1 %1, i32 %x, i32 -128\n"
                                         "  %3 = icmp slt i32 %2, 127\n"
                                         "  %4 = select i1 %3, i32 %2, i32 127\n"
                                         "  %5 = trunc i32 %4 to i8\n"
                                         "  ret i8 %5\n");
    // The upper bound of an unsigned destination is its maximum as a
    // positive value of the source.
    EXPECT_EQ(body(*module, "uchar_sat"), "  %1 = icmp sgt i32 %x, 0\n"
                                          "  %2 = select i1 %1, i32 %x, i32 0\n"
                                          "  %3 = icmp slt i32 %2, 255\n"
                                          "  %4 = select i1 %3, i32 %2, i32 255\n"
                                          "  %5 = trunc i32 %4 to i8\n"
                                          "  ret i8 %5\n");
    EXPECT_EQ(body(*module, "ulong_sat"), "  %1 = icmp sgt i32 %x, 0\n"
                                          "  %2 = select i1 %1, i32 %x, i32 0\n"
                                          "  %3 = sext i32 %2 to i64\n"
                                          "  ret i64 %3\n");
    EXPECT_EQ(body(*module, "int_sat_uint"), "  %1 = icmp ult i32 %x, 2147483647\n"
                                             "  %2 = select i1 %1, i32 %x, i32 2147483647\n"
                                             "  ret i32 %2\n");
}

TEST_F(ClccConvertExpandTest, DeclinedConversionsReachTheRewriting)
{
    auto module = parse(R"(
declare i8 @_Z12convert_chari(i32)
declare i32 @_Z11convert_intf(float)
declare double @_Z14convert_doublef(float)
declare half @_Z16convert_half_satf(float)
declare float @_Z17convert_float_sati(i32)
declare <4 x float> @_Z13convert_floati(i32)
define void @k(i32 %x, float %f) {
  %c = call i8 @_Z12convert_chari(i32 %x)
  %i = call i32 @_Z11convert_intf(float %f)
  %d = call double @_Z14convert_doublef(float %f)
  %h = call half @_Z16convert_half_satf(float %f)
  %s = call float @_Z17convert_float_sati(i32 %x)
  %v = call <4 x float> @_Z13convert_floati(i32 %x)
  ret void
}
)");
    ASSERT_NE(module, nullptr);
    for (const char *name : {"c", "i", "d", "h", "s", "v"}) {
        auto *call = llvm::cast<llvm::CallInst>(instruction(*module, "k", name));
        clcc::bif_signature signature;
        ASSERT_TRUE(clcc::demangle_bif_name(*call->getCalledFunction(), &signature));
        EXPECT_FALSE(clcc::expand_convert(call, signature)) << name;
    }
    EXPECT_EQ(count_calls(*module, "_Z"), 6u);
    EXPECT_EQ(module->getFunction("k")->getInstructionCount(), 7u);
}

// The soft-float reference of an integer or a double converted once in
// the rounding of `suffix`.
llvm::RoundingMode rounding_of(const std::string &suffix)
{
    if (suffix == "_rtz")
        return llvm::RoundingMode::TowardZero;
    if (suffix == "_rtp")
        return llvm::RoundingMode::TowardPositive;
    if (suffix == "_rtn")
        return llvm::RoundingMode::TowardNegative;
    return llvm::RoundingMode::NearestTiesToEven;
}

double as_double(llvm::APFloat value)
{
    bool inexact;
    value.convert(llvm::APFloat::IEEEdouble(), llvm::RoundingMode::NearestTiesToEven, &inexact);
    return value.convertToDouble();
}

TEST_F(ClccConvertExpandTest, FloatValuesOverEdgeInputs)
{
    const uint32_t ints[] = {0,     1,     0xFFFFFFFF, 16777217, 0x80000000, 0x7FFFFFFF, 33554435, 0x80000001,
                             65504, 65519, 65520,      2049,     0xFFFF0001, 0x00FFFFFF, 4097,     0xFFFFF7FF};
    const double doubles[] = {0.0,
                              -0.0,
                              1.0 + 0x1p-11 + 0x1p-40,
                              1.0 + 0x1p-11,
                              1.0 + 0x1p-24 + 0x1p-52,
                              65519.99,
                              65520.0,
                              0x1p-25,
                              0x1p-25 + 0x1p-60,
                              -0x1p-24 * 1.5,
                              1e300,
                              -1e-300,
                              0.1,
                              -3.14159265358979,
                              0x1.fffffffp127};
    const char *suffixes[] = {"", "_rte", "_rtz", "_rtp", "_rtn"};
    struct {
        const char *to;
        const char *ir_type;
        const llvm::fltSemantics &semantics;
    } destinations[] = {{"float", "float", llvm::APFloat::IEEEsingle()}, {"half", "half", llvm::APFloat::IEEEhalf()}};
    for (const auto &destination : destinations)
        for (const char *suffix : suffixes)
            for (const char *from : {"i", "j", "d"}) {
                const std::string name = std::string("convert_") + destination.to + suffix;
                const std::string mangled = "_Z" + std::to_string(name.size()) + name + from;
                const std::string source = *from == 'd' ? "double" : "i32";
                std::string ir = "declare " + std::string(destination.ir_type) + " @" + mangled + "(" + source + ")\n";
                const size_t count = *from == 'd' ? sizeof doubles / sizeof doubles[0] : sizeof ints / sizeof ints[0];
                for (size_t n = 0; n < count; n++) {
                    const std::string argument =
                        *from == 'd' ? fp_text(doubles[n]) : std::to_string(static_cast<int32_t>(ints[n]));
                    ir += "define " + std::string(destination.ir_type) + " @f" + std::to_string(n) +
                          "() {\n  %r = call " + destination.ir_type + " @" + mangled + "(" + source + " " + argument +
                          ")\n  ret " + destination.ir_type + " %r\n}\n";
                }
                auto module = parse(ir.c_str());
                ASSERT_NE(module, nullptr) << mangled;
                EXPECT_TRUE(rewrite(*module, false)) << mangled;
                // Everything became the target's conversions or a cast.
                EXPECT_EQ(count_calls(*module, "_Z"), 0u) << mangled;
                fold(*module);
                for (size_t n = 0; n < count; n++) {
                    auto *value = llvm::dyn_cast_or_null<llvm::ConstantFP>(returned(*module, "f" + std::to_string(n)));
                    ASSERT_NE(value, nullptr) << mangled << " " << n;
                    llvm::APFloat expected(destination.semantics);
                    bool inexact;
                    if (*from == 'd') {
                        expected = llvm::APFloat(doubles[n]);
                        expected.convert(destination.semantics, rounding_of(suffix), &inexact);
                    } else {
                        expected.convertFromAPInt(llvm::APInt(32, ints[n]), *from == 'i', rounding_of(suffix));
                    }
                    EXPECT_TRUE(value->getValueAPF().bitwiseIsEqual(expected))
                        << mangled << " of " << (*from == 'd' ? fp_text(doubles[n]) : std::to_string(ints[n])) << ": "
                        << as_double(value->getValueAPF()) << " for " << as_double(expected);
                }
            }
}

} // namespace
