// The vector loads and stores: their address forms, alignments and
// conversions, loads from constant data folded to the elements C++ reads
// at the same offsets, and half stores rounded as the reference rounds.

#include <gtest/gtest.h>

#include <llvm/ADT/APFloat.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <stdint.h>

#include <string>

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/clcc/builtins/clcc_rewrite_fixture.h"

namespace {

using ClccVectorMemoryTest = clcc_test::RewriteFixture;

// The three-element entries set the stride the tests depend on: v96:128 aligns <3 x float> to 16
// bytes, so stepping a <3 x float>* by one moves four floats, not three.
const char *const layout_line = "target datalayout = \"e-p:64:64-i64:64-v96:128-v192:256\"\n";

// Whole function bodies are compared as text, so value names, temporary numbers, flags and
// alignments are all part of the expectation.
TEST_F(ClccVectorMemoryTest, LoadForms)
{
    const std::string ir = std::string(layout_line) + R"(
declare <4 x float> @_Z6vload4mPKf(i64, float*)
declare <3 x float> @_Z6vload3mPKf(i64, float*)
declare <3 x float> @_Z12vloada_half3mPKDh(i64, half*)
declare <3 x float> @_Z11vload_half3mPKDh(i64, half*)
declare float @_Z10vload_halfmPKDh(i64, half*)
declare <2 x i32> @_Z6vload2mPKi(i64, i32 addrspace(4)*)
define <4 x float> @four(i64 %o, float* %p) {
  %r = call <4 x float> @_Z6vload4mPKf(i64 %o, float* %p)
  ret <4 x float> %r
}
define <3 x float> @three(i64 %o, float* %p) {
  %r = call <3 x float> @_Z6vload3mPKf(i64 %o, float* %p)
  ret <3 x float> %r
}
define <3 x float> @aligned_half3(i64 %o, half* %p) {
  %r = call <3 x float> @_Z12vloada_half3mPKDh(i64 %o, half* %p)
  ret <3 x float> %r
}
define <3 x float> @half3(i64 %o, half* %p) {
  %r = call <3 x float> @_Z11vload_half3mPKDh(i64 %o, half* %p)
  ret <3 x float> %r
}
define float @half(i64 %o, half* %p) {
  %r = call float @_Z10vload_halfmPKDh(i64 %o, half* %p)
  ret float %r
}
define <2 x i32> @generic(i64 %o, i32 addrspace(1)* %g) {
  %p = addrspacecast i32 addrspace(1)* %g to i32 addrspace(4)*
  %r = call <2 x i32> @_Z6vload2mPKi(i64 %o, i32 addrspace(4)* %p)
  ret <2 x i32> %r
}
)";
    auto module = parse(ir.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(rewrite(*module, false));
    // A four-element vector's stride equals four floats, so the offset can index the vector
    // pointer directly: %o = 2 lands on byte 32, float 8. The load says align 4 because the
    // pointer promises only a float's alignment; leaving it out would imply the vector's own.
    EXPECT_EQ(body(*module, "four"), "  %1 = bitcast float* %p to <4 x float>*\n"
                                     "  %2 = getelementptr inbounds <4 x float>, <4 x float>* %1, i64 %o\n"
                                     "  %r = load <4 x float>, <4 x float>* %2, align 4\n"
                                     "  ret <4 x float> %r\n");
    // The offset is scaled on the float pointer before the cast. With %o = 2 this reads from float
    // 6, byte 24; indexing a <3 x float>* would start at byte 32 instead.
    EXPECT_EQ(body(*module, "three"), "  %mul = mul i64 %o, 3\n"
                                      "  %1 = getelementptr inbounds float, float* %p, i64 %mul\n"
                                      "  %2 = bitcast float* %1 to <3 x float>*\n"
                                      "  %r = load <3 x float>, <3 x float>* %2, align 4\n"
                                      "  ret <3 x float> %r\n");
    // The aligned form keeps three-element vectors four halves apart, so %o = 2 starts at half 8.
    // The load is still three wide and still states only a half's alignment.
    EXPECT_EQ(body(*module, "aligned_half3"), "  %mul = mul i64 %o, 4\n"
                                              "  %1 = getelementptr inbounds half, half* %p, i64 %mul\n"
                                              "  %2 = bitcast half* %1 to <3 x half>*\n"
                                              "  %3 = load <3 x half>, <3 x half>* %2, align 2\n"
                                              "  %r = fpext <3 x half> %3 to <3 x float>\n"
                                              "  ret <3 x float> %r\n");
    // Apart from the packed stride of 3 this matches the aligned form: %o = 2 starts at half 6.
    EXPECT_EQ(body(*module, "half3"), "  %mul = mul i64 %o, 3\n"
                                      "  %1 = getelementptr inbounds half, half* %p, i64 %mul\n"
                                      "  %2 = bitcast half* %1 to <3 x half>*\n"
                                      "  %3 = load <3 x half>, <3 x half>* %2, align 2\n"
                                      "  %r = fpext <3 x half> %3 to <3 x float>\n"
                                      "  ret <3 x float> %r\n");
    // A scalar needs neither a multiply nor a pointer cast, only the index and the widening to
    // float.
    EXPECT_EQ(body(*module, "half"), "  %1 = getelementptr inbounds half, half* %p, i64 %o\n"
                                     "  %2 = load half, half* %1, align 2\n"
                                     "  %r = fpext half %2 to float\n"
                                     "  ret float %r\n");
    // The load goes through the global pointer behind the cast, so it is made in addrspace(1). The
    // addrspacecast stays in the body although nothing uses it any more.
    EXPECT_EQ(body(*module, "generic"), "  %p = addrspacecast i32 addrspace(1)* %g to i32 addrspace(4)*\n"
                                        "  %1 = bitcast i32 addrspace(1)* %g to <2 x i32> addrspace(1)*\n"
                                        "  %2 = getelementptr inbounds <2 x i32>, <2 x i32> addrspace(1)* %1, i64 %o\n"
                                        "  %r = load <2 x i32>, <2 x i32> addrspace(1)* %2, align 4\n"
                                        "  ret <2 x i32> %r\n");
}

TEST_F(ClccVectorMemoryTest, LoadsOfConstantDataFoldToTheElements)
{
    // The values run from -1.0 to 2.75 in steps of 0.25. They are all different, so a wrong offset
    // shows, and all exact in binary, so the results can be compared for equality.
    float data[16];
    std::string init;
    for (int i = 0; i < 16; i++) {
        data[i] = 0.25f * static_cast<float>(i) - 1.0f;
        init += std::string(i ? ", " : "") + "float " + fp_text(data[i]);
    }
    std::string ir = std::string(layout_line) + "@data = constant [16 x float] [" + init + "]\n" +
                     "declare <3 x float> @_Z6vload3mPKf(i64, float*)\n"
                     "declare <4 x float> @_Z6vload4mPKf(i64, float*)\n";
    // A constant address together with a constant offset lets each load be resolved against the
    // initializer of @data.
    const char *base = "float* getelementptr inbounds ([16 x float], [16 x float]* @data, i64 0, i64 0)";
    // Offsets 0 to 3 are as far as vload4 can go: at 3 it reads elements 12 to 15, the end of the
    // array.
    for (int o = 0; o < 4; o++) {
        ir += "define <3 x float> @t" + std::to_string(o) + "() {\n  %r = call <3 x float> @_Z6vload3mPKf(i64 " +
              std::to_string(o) + ", " + base + ")\n  ret <3 x float> %r\n}\n";
        ir += "define <4 x float> @f" + std::to_string(o) + "() {\n  %r = call <4 x float> @_Z6vload4mPKf(i64 " +
              std::to_string(o) + ", " + base + ")\n  ret <4 x float> %r\n}\n";
    }
    auto module = parse(ir.c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(rewrite(*module, false));
    // Folding has to follow the rewrite, which replaces the built-in calls with loads; a call to a
    // function that is only declared gives the folder no elements to read.
    fold(*module);
    for (int o = 0; o < 4; o++) {
        llvm::Constant *three = returned(*module, "t" + std::to_string(o));
        llvm::Constant *four = returned(*module, "f" + std::to_string(o));
        ASSERT_NE(three, nullptr) << o;
        ASSERT_NE(four, nullptr) << o;
        // vload3 reads three elements at 3 o, vload4 four at 4 o.
        for (unsigned lane = 0; lane < 3; lane++)
            EXPECT_EQ(llvm::cast<llvm::ConstantFP>(three->getAggregateElement(lane))->getValueAPF().convertToFloat(),
                      data[3 * o + lane])
                << o << " " << lane;
        // At offset 1 these lanes are elements 4 to 7, while vload3 above read 3 to 5, so mixing
        // up the two strides would fail from the first nonzero offset.
        for (unsigned lane = 0; lane < 4; lane++)
            EXPECT_EQ(llvm::cast<llvm::ConstantFP>(four->getAggregateElement(lane))->getValueAPF().convertToFloat(),
                      data[4 * o + lane])
                << o << " " << lane;
    }
}

TEST_F(ClccVectorMemoryTest, StoreForms)
{
    const std::string ir = std::string(layout_line) + R"(
declare void @_Z7vstore4Dv4_fmPf(<4 x float>, i64, float*)
declare void @_Z7vstore3Dv3_imPi(<3 x i32>, i64, i32*)
declare void @_Z15vstore_half_rtzfmPDh(float, i64, half*)
declare void @_Z11vstore_halffmPDh(float, i64, half*)
declare void @_Z15vstore_half_rtefmPDh(float, i64, half*)
declare void @_Z15vstore_half_rtnfmPDh(float, i64, half*)
declare void @_Z15vstore_half_rtpfmPDh(float, i64, half*)
declare void @_Z13vstorea_half4Dv4_fmPDh(<4 x float>, i64, half*)
declare void @_Z13vstorea_half3Dv3_fmPDh(<3 x float>, i64, half*)
declare void @_Z12vstore_half3Dv3_dmPDh(<3 x double>, i64, half*)
define void @four(<4 x float> %d, i64 %o, float* %p) {
  call void @_Z7vstore4Dv4_fmPf(<4 x float> %d, i64 %o, float* %p)
  ret void
}
define void @three(<3 x i32> %d, i64 %o, i32* %p) {
  call void @_Z7vstore3Dv3_imPi(<3 x i32> %d, i64 %o, i32* %p)
  ret void
}
define void @half_rtz(float %f, i64 %o, half* %p) {
  call void @_Z15vstore_half_rtzfmPDh(float %f, i64 %o, half* %p)
  ret void
}
define void @roundings(float %f, i64 %o, half* %p) {
  call void @_Z11vstore_halffmPDh(float %f, i64 %o, half* %p)
  call void @_Z15vstore_half_rtefmPDh(float %f, i64 %o, half* %p)
  call void @_Z15vstore_half_rtnfmPDh(float %f, i64 %o, half* %p)
  call void @_Z15vstore_half_rtpfmPDh(float %f, i64 %o, half* %p)
  ret void
}
define void @aligned_half4(<4 x float> %d, i64 %o, half* %p) {
  call void @_Z13vstorea_half4Dv4_fmPDh(<4 x float> %d, i64 %o, half* %p)
  ret void
}
define void @aligned_half3(<3 x float> %d, i64 %o, half* %p) {
  call void @_Z13vstorea_half3Dv3_fmPDh(<3 x float> %d, i64 %o, half* %p)
  ret void
}
define void @double_half3(<3 x double> %d, i64 %o, half* %p) {
  call void @_Z12vstore_half3Dv3_dmPDh(<3 x double> %d, i64 %o, half* %p)
  ret void
}
)";
    auto module = parse(ir.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(rewrite(*module, true));
    // Builds the name of an overloaded intrinsic from its result type and then its operand type.
    // The order matters, since both types are passed as overloads.
    auto name = [&](unsigned id, llvm::Type *to, llvm::Type *from) { return vexa::intrinsic::getName(id, {to, from}); };
    llvm::Type *h = llvm::Type::getHalfTy(context_);
    llvm::Type *f = llvm::Type::getFloatTy(context_);
    // The same address form as the vload4 case, with the data operand stored as it came in.
    EXPECT_EQ(body(*module, "four"), "  %1 = bitcast float* %p to <4 x float>*\n"
                                     "  %2 = getelementptr inbounds <4 x float>, <4 x float>* %1, i64 %o\n"
                                     "  store <4 x float> %d, <4 x float>* %2, align 4\n"
                                     "  ret void\n");
    // Packed stride of 3, as in vload3, but here the product is an unnamed temporary, where the
    // load calls it %mul. Neither carries nsw, unlike the half stores below.
    EXPECT_EQ(body(*module, "three"), "  %1 = mul i64 %o, 3\n"
                                      "  %2 = getelementptr inbounds i32, i32* %p, i64 %1\n"
                                      "  %3 = bitcast i32* %2 to <3 x i32>*\n"
                                      "  store <3 x i32> %d, <3 x i32>* %3, align 4\n"
                                      "  ret void\n");
    // The value is rounded to half before the address is computed, so the conversion call is %1.
    // Id 1455 is the one expected for the _rtz suffix.
    EXPECT_EQ(body(*module, "half_rtz"), "  %1 = call half @" + name(1455, h, f) +
                                             "(float %f)\n"
                                             "  %2 = getelementptr inbounds half, half* %p, i64 %o\n"
                                             "  store half %1, half* %2, align 2\n"
                                             "  ret void\n");
    unsigned at = 0;
    // In the order of the calls in @roundings: no suffix, _rte, _rtn, _rtp. The first two share an
    // id because a store without a suffix rounds as _rte does.
    const unsigned expected_ids[] = {1454, 1454, 1452, 1456};
    for (llvm::Instruction &instruction : module->getFunction("roundings")->front())
        if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction)) {
            // Stops before a fifth call could read past the end of expected_ids; the check after
            // the loop catches too few calls.
            ASSERT_LT(at, 4u);
            EXPECT_EQ(call->getCalledFunction()->getName(), name(expected_ids[at++], h, f));
        }
    EXPECT_EQ(at, 4u);
    auto *h4 = llvm::FixedVectorType::get(h, 4);
    auto *h3 = llvm::FixedVectorType::get(h, 3);
    // The conversion is one call on the whole vector. Four halves are as wide as the stride, so
    // the offset indexes the vector pointer, and the store states align 2 even for the aligned
    // built-in.
    EXPECT_EQ(body(*module, "aligned_half4"), "  %1 = call <4 x half> @" +
                                                  name(1454, h4, llvm::FixedVectorType::get(f, 4)) +
                                                  "(<4 x float> %d)\n"
                                                  "  %2 = bitcast half* %p to <4 x half>*\n"
                                                  "  %3 = getelementptr inbounds <4 x half>, <4 x half>* %2, i64 %o\n"
                                                  "  store <4 x half> %1, <4 x half>* %3, align 2\n"
                                                  "  ret void\n");
    // Slots are four halves apart but only three are written: %o = 2 stores halves 8 to 10 and
    // leaves half 11 untouched.
    EXPECT_EQ(body(*module, "aligned_half3"), "  %1 = call <3 x half> @" +
                                                  name(1454, h3, llvm::FixedVectorType::get(f, 3)) +
                                                  "(<3 x float> %d)\n"
                                                  "  %2 = mul nsw i64 %o, 4\n"
                                                  "  %3 = getelementptr inbounds half, half* %p, i64 %2\n"
                                                  "  %4 = bitcast half* %3 to <3 x half>*\n"
                                                  "  store <3 x half> %1, <3 x half>* %4, align 2\n"
                                                  "  ret void\n");
    // Doubles go to half in a single step, because passing through float would round twice. For
    // example 1 + 2^-11 + 2^-40 becomes 1 + 2^-11 as a float, a tie that then rounds to 1.0, while
    // the direct result is 1 + 2^-10.
    EXPECT_EQ(body(*module, "double_half3"),
              "  %1 = call <3 x half> @" +
                  name(1454, h3, llvm::FixedVectorType::get(llvm::Type::getDoubleTy(context_), 3)) +
                  "(<3 x double> %d)\n"
                  "  %2 = mul nsw i64 %o, 3\n"
                  "  %3 = getelementptr inbounds half, half* %p, i64 %2\n"
                  "  %4 = bitcast half* %3 to <3 x half>*\n"
                  "  store <3 x half> %1, <3 x half>* %4, align 2\n"
                  "  ret void\n");
}

// The value the function's one store writes.
llvm::Value *stored(llvm::Module &module, const std::string &function)
{
    // Only the entry block is searched. The result is null when it holds no store, and the last
    // store wins if there are several.
    llvm::Value *value = nullptr;
    for (llvm::Instruction &instruction : module.getFunction(function)->front())
        if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
            value = store->getValueOperand();
    return value;
}

// f rounded to half in the mode, as bits.
uint16_t reference_half(float f, llvm::APFloat::roundingMode mode)
{
    // convert changes the value in place to half format, so the bit pattern read afterwards is 16
    // bits wide and fits the return type: 1.0f gives 0x3C00. Whether precision was lost is a
    // required output that is not used here.
    llvm::APFloat value(f);
    bool lost;
    value.convert(llvm::APFloat::IEEEhalf(), mode, &lost);
    return static_cast<uint16_t>(value.bitcastToAPInt().getZExtValue());
}

TEST_F(ClccVectorMemoryTest, HalfStoresRoundAsTheirSuffixSays)
{
    // The inputs sit where the modes part. 1 + 2^-11 is a tie between halves 0x3C00 and 0x3C01: to
    // even gives the first, upward the second. 65504 is the largest finite half; 65520 becomes
    // infinity to nearest or upward but stays 65504 toward zero or downward. 1e-8 is under half of
    // the smallest subnormal, 2^-24, so it becomes zero except upward, where it gives 0x0001. The
    // negative inputs tell downward from toward zero.
    const float inputs[] = {1.0f,
                            1.0f + 0x1p-11f,
                            1.0f + 0x1p-11f + 0x1p-20f,
                            -1.0f - 0x1p-11f,
                            65504.0f,
                            65520.0f,
                            -65520.0f,
                            1e-8f,
                            -1e-8f,
                            0x1p-24f,
                            3.14159265f,
                            100000.0f};
    struct {
        const char *suffix;
        llvm::APFloat::roundingMode mode;
    } roundings[] = {
        {"", llvm::APFloat::rmNearestTiesToEven},  {"_rte", llvm::APFloat::rmNearestTiesToEven},
        {"_rtz", llvm::APFloat::rmTowardZero},     {"_rtn", llvm::APFloat::rmTowardNegative},
        {"_rtp", llvm::APFloat::rmTowardPositive},
    };
    for (const auto &rounding : roundings) {
        const std::string name = std::string("vstore_half") + rounding.suffix;
        // The mangled name carries the length of the plain one: "vstore_half" has 11 characters
        // and gives _Z11vstore_halffmPDh, while a suffix such as "_rtz" makes it 15.
        const std::string mangled = "_Z" + std::to_string(name.size()) + name + "fmPDh";
        // No data layout is needed here, as a scalar stored at offset 0 involves no vector stride.
        std::string ir = "declare void @" + mangled + "(float, i64, half*)\n";
        int n = 0;
        for (float input : inputs)
            ir += "define void @f" + std::to_string(n++) + "(half* %p) {\n  call void @" + mangled + "(float " +
                  fp_text(input) + ", i64 0, half* %p)\n  ret void\n}\n";
        // Each suffix gets a module of its own, so the function names f0, f1 and so on can be used
        // again.
        auto module = parse(ir.c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(rewrite(*module, true));
        fold(*module);
        // The count restarts so that both loops pair the same number with the same input: f3 holds
        // inputs[3].
        n = 0;
        for (float input : inputs) {
            // A missing store and a value that did not fold to a constant both end up null here,
            // so the assertion covers the two cases.
            auto *value = llvm::dyn_cast_or_null<llvm::ConstantFP>(stored(*module, "f" + std::to_string(n++)));
            ASSERT_NE(value, nullptr) << mangled << " " << input;
            // Bits are compared rather than values, because -0.0 equals 0.0 as a number: -1e-8
            // rounded upward must give 0x8000, not 0x0000.
            EXPECT_EQ(value->getValueAPF().bitcastToAPInt().getZExtValue(), reference_half(input, rounding.mode))
                << mangled << "(" << input << ")";
        }
    }
}

} // namespace
