// The kernel vectorizer's calls: which built-ins and intrinsics become one
// call on vectors of W lanes, the arguments those calls get, and the calls
// that are copied per lane instead.

#include "compiler/clcc/transforms/vexa_clcc_kernel_vectorizer.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Support/raw_ostream.h>

#include <string>
#include <vector>

#include "compiler/clcc/support/vexa_clcc_transform_options.h"
#include "tests/compiler/clcc/transforms/clcc_transforms_fixture.h"
#include "tests/compiler/clcc/transforms/clcc_unroll_fixture.h"

namespace {

// Builds a one-kernel module around a few lines of IR, runs the kernel vectorizer on it and reads
// the calls in the clone it makes. vectorize adds the fixed prologue and metadata, sets the
// options and returns the clone, which calls_of, call_of and the constant readers then take apart.
// Tests finish with one clone before asking for the next. A call is expected either once under a
// widened name or once per lane under its own name, and the relink_bifl list is expected to hold
// the clone when a built-in was widened.
class ClccVectorizerCallsTest : public clcc_test::TransformsFixture {
  protected:
    // The clone of kernel @k after the vectorizer at `width` lanes of
    // dimension 0; null when there is none. The body starts with values
    // that differ between work-items: %t (i32), %f (float), %f4 (float4
    // with %f in element 0) and %u4 (uint4 with %t in element 0).
    llvm::Function *vectorize(const std::string &declarations, const std::string &body, uint32_t width)
    {
        // Whatever is computed from %g differs between lanes, while the kernel arguments are the
        // same for all of them. The metadata repeats the kernel's type in full: a change to the
        // parameter list must be made there too, or the text no longer parses.
        const std::string ir = "target datalayout = \"e-p:64:64-i64:64-n32:64\"\n"
                               "declare i64 @_Z13get_global_idj(i32)\n" +
                               declarations +
                               "define void @k(<4 x float> %x4, <4 x i32> %m4, float %s, i32 %n, float* %p) {\n"
                               "entry:\n  %g = call i64 @_Z13get_global_idj(i32 0)\n"
                               "  %t = trunc i64 %g to i32\n  %f = sitofp i32 %t to float\n"
                               "  %f4 = insertelement <4 x float> %x4, float %f, i32 0\n"
                               "  %u4 = insertelement <4 x i32> %m4, i32 %t, i32 0\n" +
                               body +
                               "  ret void\n}\n!opencl.kernels = !{!0}\n!transform = !{!0}\n"
                               "!0 = !{void (<4 x float>, <4 x i32>, float, i32, float*)* @k}\n";
        llvm::Module *module = load(ir.c_str());
        if (module == nullptr)
            return nullptr;
        options_.dimension_given = true;
        options_.dimension = 0;
        options_.width_given = true;
        options_.width = width;
        llvm::ModulePassManager passes;
        passes.addPass(clcc::kernel_vectorizer_pass(&options_));
        passes.run(*module, modules());
        clcc_test::expect_verifies(*module);
        // The clone's name holds the width and the dimension: 4 lanes of dimension 0 give
        // k.vf_4.vd_0.
        return module->getFunction("k.vf_" + std::to_string(width) + ".vd_0");
    }
    // Compares the full mangled name, so a scalar call and its widened form are counted apart. An
    // indirect call has no called function and is passed over.
    static std::vector<llvm::CallInst *> calls_of(llvm::Function &function, const std::string &callee)
    {
        std::vector<llvm::CallInst *> found;
        for (llvm::Instruction &instruction : llvm::instructions(function))
            if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
                if (call->getCalledFunction() != nullptr && call->getCalledFunction()->getName() == callee)
                    found.push_back(call);
        return found;
    }
    // The one call of `callee` in the clone, or null.
    static llvm::CallInst *call_of(llvm::Function &function, const std::string &callee)
    {
        std::vector<llvm::CallInst *> found = calls_of(function, callee);
        // The EXPECT records the failure but does not stop the test; the null result lets the
        // caller's ASSERT do that.
        EXPECT_EQ(found.size(), 1u) << callee;
        return found.size() == 1 ? found[0] : nullptr;
    }
    // True for a scalar zero and for a vector of zeros alike; false for a value that is not a
    // constant.
    static bool is_zero(const llvm::Value *value)
    {
        const auto *constant = llvm::dyn_cast<llvm::Constant>(value);
        return constant != nullptr && constant->isNullValue();
    }
    // Sign-extended elements of a constant integer vector. An undefined element reads as -1, which
    // no expected list here contains, and a value that is not a constant vector gives an empty
    // list, so neither can pass for a match.
    static std::vector<int64_t> entries_of(const llvm::Value *value)
    {
        std::vector<int64_t> entries;
        const auto *constant = llvm::dyn_cast<llvm::Constant>(value);
        const auto *type = constant != nullptr ? llvm::dyn_cast<llvm::FixedVectorType>(constant->getType()) : nullptr;
        for (unsigned i = 0; type != nullptr && i < type->getNumElements(); i++) {
            const auto *entry = llvm::dyn_cast_or_null<llvm::ConstantInt>(constant->getAggregateElement(i));
            entries.push_back(entry != nullptr ? entry->getSExtValue() : -1);
        }
        return entries;
    }

    // A member, so that it outlives the pass that is given its address; each vectorize call
    // overwrites the four fields it uses.
    clcc::kernel_vectorizer_options options_;
};

TEST_F(ClccVectorizerCallsTest, WidenableCallsBecomeOneCallOfTheWidenedName)
{
    const struct {
        const char *declaration;
        const char *call;
        // Lanes, not elements: a float4 call at 2 lanes becomes one call on 2 * 4 = 8 elements, a
        // float call at 4 lanes one on 4.
        uint32_t width;
        // The mangled name is rebuilt and not just extended. convert_float gains a digit, so its
        // length prefix goes from 13 to 14, and a parameter type that occurs again is written S_:
        // max on float4 and float, Dv4_ff, becomes Dv8_fS_ because the scalar is widened to float8
        // too.
        const char *widened;
        const char *type;
        // True for the built-ins with _Z names, whose clone must then be in relink_bifl; the llvm.
        // intrinsics leave that list empty.
        bool relinked;
    } cases[] = {
        {"declare float @_Z3sinf(float)", "%r = call float @_Z3sinf(float %f)", 4, "_Z3sinDv4_f",
         "<4 x float> (<4 x float>)", true},
        {"declare <4 x i32> @_Z20convert_int4_sat_rteDv4_f(<4 x float>)",
         "%r = call <4 x i32> @_Z20convert_int4_sat_rteDv4_f(<4 x float> %f4)", 2, "_Z20convert_int8_sat_rteDv8_f",
         "<8 x i32> (<8 x float>)", true},
        {"declare float @_Z13convert_floati(i32)", "%r = call float @_Z13convert_floati(i32 %t)", 4,
         "_Z14convert_float4Dv4_i", "<4 x float> (<4 x i32>)", true},
        {"declare <4 x float> @_Z9as_float4Dv4_j(<4 x i32>)", "%r = call <4 x float> @_Z9as_float4Dv4_j(<4 x i32> %u4)",
         2, "_Z9as_float8Dv8_j", "<8 x float> (<8 x i32>)", true},
        // Unsigned parameters stay unsigned in the widened name.
        {"declare i32 @_Z8abs_diffjj(i32, i32)", "%r = call i32 @_Z8abs_diffjj(i32 %t, i32 %n)", 2,
         "_Z8abs_diffDv2_jS_", "<2 x i32> (<2 x i32>, <2 x i32>)", true},
        {"declare <4 x float> @_Z3maxDv4_ff(<4 x float>, float)",
         "%r = call <4 x float> @_Z3maxDv4_ff(<4 x float> %f4, float %s)", 2, "_Z3maxDv8_fS_",
         "<8 x float> (<8 x float>, <8 x float>)", true},
        {"declare <4 x float> @_Z4stepfDv4_f(float, <4 x float>)",
         "%r = call <4 x float> @_Z4stepfDv4_f(float %f, <4 x float> %x4)", 2, "_Z4stepDv8_fS_",
         "<8 x float> (<8 x float>, <8 x float>)", true},
        {"declare float @llvm.fabs.f32(float)", "%r = call float @llvm.fabs.f32(float %f)", 4, "llvm.fabs.v4f32",
         "<4 x float> (<4 x float>)", false},
        {"declare i32 @llvm.sadd.sat.i32(i32, i32)", "%r = call i32 @llvm.sadd.sat.i32(i32 %t, i32 %n)", 2,
         "llvm.sadd.sat.v2i32", "<2 x i32> (<2 x i32>, <2 x i32>)", false},
        // A Drovane conversion, by its number in the target's table.
        {"declare i32 @llvm.drovane.1436.i32.f32(float)", "%r = call i32 @llvm.drovane.1436.i32.f32(float %f)", 4,
         "llvm.drovane.1436.v4i32.v4f32", "<4 x i32> (<4 x float>)", false},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.call);
        llvm::Function *clone =
            vectorize(std::string(test.declaration) + "\n", std::string("  ") + test.call + "\n", test.width);
        ASSERT_NE(clone, nullptr);
        llvm::CallInst *call = call_of(*clone, test.widened);
        ASSERT_NE(call, nullptr);
        std::string type;
        llvm::raw_string_ostream out(type);
        call->getFunctionType()->print(out);
        EXPECT_EQ(out.str(), test.type);
        EXPECT_TRUE(call->getCalledFunction()->isDeclaration());
        EXPECT_EQ(clcc_test::listed(*module_, "relink_bifl"),
                  test.relinked ? std::vector<std::string>{clone->getName().str()} : std::vector<std::string>{});
        // No copy per lane is left: the id query and the widened call.
        unsigned calls = 0;
        for (llvm::Instruction &instruction : llvm::instructions(*clone))
            calls += llvm::isa<llvm::CallInst>(instruction);
        EXPECT_EQ(calls, 2u);
    }
}

TEST_F(ClccVectorizerCallsTest, TheKernelIsListedForTheRelinkOnce)
{
    llvm::Function *clone =
        vectorize("declare float @_Z3sinf(float)\ndeclare float @_Z3cosf(float)\n",
                  "  %a = call float @_Z3sinf(float %f)\n  %b = call float @_Z3cosf(float %a)\n", 4);
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(call_of(*clone, "_Z3cosDv4_f"), nullptr);
    // The second call takes the first one's vector as it is. Splitting it into lanes and joining
    // them again would put other instructions between the two.
    EXPECT_EQ(call_of(*clone, "_Z3cosDv4_f")->getArgOperand(0), call_of(*clone, "_Z3sinDv4_f"));
    EXPECT_EQ(clcc_test::listed(*module_, "relink_bifl"), std::vector<std::string>{clone->getName().str()});
}

TEST_F(ClccVectorizerCallsTest, ScalarRelationalResultsAreNegatedVectorOnesAreNot)
{
    // In OpenCL C a scalar isequal gives 1 for true and a vector one gives -1 in each element.
    // After widening, a lane that compares equal holds -1, and 0 - (-1) = 1 restores what the
    // scalar call returned; false stays 0. The volatile store gives the result a user, so the
    // value each lane receives can be checked.
    llvm::Function *clone = vectorize("declare i32 @_Z7isequalff(float, float)\n",
                                      "  %r = call i32 @_Z7isequalff(float %f, float %s)\n"
                                      "  store volatile i32 %r, i32* undef\n",
                                      4);
    ASSERT_NE(clone, nullptr);
    llvm::CallInst *call = call_of(*clone, "_Z7isequalDv4_fS_");
    ASSERT_NE(call, nullptr);
    // The negation must be the sole user: a lane that read the call directly would see -1 for
    // true.
    ASSERT_TRUE(call->hasOneUse());
    auto *negation = llvm::dyn_cast<llvm::BinaryOperator>(call->user_back());
    ASSERT_NE(negation, nullptr);
    EXPECT_EQ(negation->getOpcode(), llvm::Instruction::Sub);
    EXPECT_TRUE(is_zero(negation->getOperand(0)));
    EXPECT_EQ(negation->getOperand(1), call);
    // Lane i's store takes lane i of the negation.
    for (llvm::Instruction &instruction : llvm::instructions(*clone))
        if (auto *store = llvm::dyn_cast<llvm::StoreInst>(&instruction)) {
            auto *lane = llvm::dyn_cast<llvm::ExtractElementInst>(store->getValueOperand());
            ASSERT_NE(lane, nullptr);
            EXPECT_EQ(lane->getVectorOperand(), negation);
        }

    clone = vectorize("declare <4 x i32> @_Z7isequalDv4_fS_(<4 x float>, <4 x float>)\n",
                      "  %r = call <4 x i32> @_Z7isequalDv4_fS_(<4 x float> %f4, <4 x float> %x4)\n", 2);
    ASSERT_NE(clone, nullptr);
    call = call_of(*clone, "_Z7isequalDv8_fS_");
    ASSERT_NE(call, nullptr);
    // This call already had vector semantics, so its -1 results are right as they are. %r has no
    // users in the source, and a negation would show up as one.
    EXPECT_TRUE(call->use_empty());
}

TEST_F(ClccVectorizerCallsTest, ScalarArgumentsOfVectorBuiltinsRepeatEachLanesValue)
{
    // Element e of the widened argument takes lane e / 4: with 2 lanes of float4, elements 0 to 3
    // come from lane 0 and 4 to 7 from lane 1. Interleaving the lanes as 0, 1, 0, 1 would pair
    // vector elements with another work-item's scalar.
    const std::vector<int> per_lane_of_four = {0, 0, 0, 0, 1, 1, 1, 1};
    const struct {
        const char *declaration;
        const char *call;
        const char *widened;
        // Position of the scalar argument to check. In the clamp row it is %s, which is equal in
        // all lanes and is still expected to have the same mask.
        unsigned repeated;
    } cases[] = {
        {"declare <4 x float> @_Z3maxDv4_ff(<4 x float>, float)",
         "%r = call <4 x float> @_Z3maxDv4_ff(<4 x float> %f4, float %f)", "_Z3maxDv8_fS_", 1},
        {"declare <4 x float> @_Z4stepfDv4_f(float, <4 x float>)",
         "%r = call <4 x float> @_Z4stepfDv4_f(float %f, <4 x float> %f4)", "_Z4stepDv8_fS_", 0},
        {"declare <4 x float> @_Z5ldexpDv4_fi(<4 x float>, i32)",
         "%r = call <4 x float> @_Z5ldexpDv4_fi(<4 x float> %f4, i32 %t)", "_Z5ldexpDv8_fDv8_i", 1},
        {"declare <4 x float> @_Z5clampDv4_fff(<4 x float>, float, float)",
         "%r = call <4 x float> @_Z5clampDv4_fff(<4 x float> %f4, float %f, float %s)", "_Z5clampDv8_fS_S_", 2},
        {"declare <4 x float> @_Z3mixDv4_fS_f(<4 x float>, <4 x float>, float)",
         "%r = call <4 x float> @_Z3mixDv4_fS_f(<4 x float> %f4, <4 x float> %x4, float %f)", "_Z3mixDv8_fS_S_", 2},
        {"declare <4 x float> @_Z10smoothstepffDv4_f(float, float, <4 x float>)",
         "%r = call <4 x float> @_Z10smoothstepffDv4_f(float %f, float %s, <4 x float> %f4)", "_Z10smoothstepDv8_fS_S_",
         0},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.call);
        llvm::Function *clone =
            vectorize(std::string(test.declaration) + "\n", std::string("  ") + test.call + "\n", 2);
        ASSERT_NE(clone, nullptr);
        llvm::CallInst *call = call_of(*clone, test.widened);
        ASSERT_NE(call, nullptr);
        // The lanes' scalars, elements 4i to 4i + 3 for lane i.
        EXPECT_EQ(mask_of(call->getArgOperand(test.repeated)), per_lane_of_four);
    }
}

TEST_F(ClccVectorizerCallsTest, AScalarSelectGetsAllBitsSetForEveryNonZeroCondition)
{
    llvm::Function *clone = vectorize("declare float @_Z6selectffi(float, float, i32)\n",
                                      "  %r = call float @_Z6selectffi(float %s, float %f, i32 %t)\n", 2);
    ASSERT_NE(clone, nullptr);
    llvm::CallInst *call = call_of(*clone, "_Z6selectDv2_fS_Dv2_i");
    ASSERT_NE(call, nullptr);
    // A scalar select tests its condition for non-zero, a vector select only the top bit of each
    // element. Condition 1 has that bit clear and would pick the wrong value once widened; 1 != 0
    // gives true, and sign extension turns it into 0xffffffff, with the top bit set.
    auto *extend = llvm::dyn_cast<llvm::SExtInst>(call->getArgOperand(2));
    ASSERT_NE(extend, nullptr);
    EXPECT_EQ(extend->getType(), llvm::FixedVectorType::get(llvm::Type::getInt32Ty(context_), 2));
    auto *compare = llvm::dyn_cast<llvm::ICmpInst>(extend->getOperand(0));
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->getPredicate(), llvm::ICmpInst::ICMP_NE);
    EXPECT_TRUE(is_zero(compare->getOperand(1)));

    // A vector select's condition already has its top bit to go by.
    clone = vectorize("declare <4 x float> @_Z6selectDv4_fS_Dv4_i(<4 x float>, <4 x float>, <4 x i32>)\n",
                      "  %r = call <4 x float> @_Z6selectDv4_fS_Dv4_i(<4 x float> %x4, <4 x float> %f4, <4 x i32> "
                      "%u4)\n",
                      2);
    ASSERT_NE(clone, nullptr);
    call = call_of(*clone, "_Z6selectDv8_fS_Dv8_i");
    ASSERT_NE(call, nullptr);
    EXPECT_FALSE(llvm::isa<llvm::SExtInst>(call->getArgOperand(2)));
}

TEST_F(ClccVectorizerCallsTest, ShuffleMasksPickFromTheirOwnLane)
{
    llvm::Function *clone =
        vectorize("declare <4 x float> @_Z7shuffleDv4_fDv4_j(<4 x float>, <4 x i32>)\n",
                  "  %r = call <4 x float> @_Z7shuffleDv4_fDv4_j(<4 x float> %f4, <4 x i32> %u4)\n", 2);
    ASSERT_NE(clone, nullptr);
    llvm::CallInst *call = call_of(*clone, "_Z7shuffleDv8_fDv8_j");
    ASSERT_NE(call, nullptr);
    // A float4 shuffle uses the low two bits of each mask entry, and lane 1's source begins at
    // element 4 of the widened vector. Entry 9 in lane 1 becomes 9 & 3 = 1, then 1 + 4 = 5. The
    // And has to come first: masking after the addition would remove the lane's offset again.
    auto *add = llvm::dyn_cast<llvm::BinaryOperator>(call->getArgOperand(1));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->getOpcode(), llvm::Instruction::Add);
    EXPECT_EQ(entries_of(add->getOperand(1)), (std::vector<int64_t>{0, 0, 0, 0, 4, 4, 4, 4}));
    auto *low = llvm::dyn_cast<llvm::BinaryOperator>(add->getOperand(0));
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->getOpcode(), llvm::Instruction::And);
    EXPECT_EQ(entries_of(low->getOperand(1)), std::vector<int64_t>(8, 3));

    // Entries 9 and 10 wrap to 1 and 2; lane 1 takes elements 4 to 7 of
    // the first source and 12 to 15 of the second.
    clone = vectorize("declare <8 x float> @_Z8shuffle2Dv4_fS_Dv8_j(<4 x float>, <4 x float>, <8 x i32>)\n",
                      "  %r = call <8 x float> @_Z8shuffle2Dv4_fS_Dv8_j(<4 x float> %f4, <4 x float> %x4, <8 x i32> "
                      "<i32 0, i32 9, i32 10, i32 3, i32 4, i32 5, i32 7, i32 6>)\n",
                      2);
    ASSERT_NE(clone, nullptr);
    call = call_of(*clone, "_Z8shuffle2Dv8_fS_Dv16_j");
    ASSERT_NE(call, nullptr);
    // The two sources are widened apart, so the second one starts at element 8 instead of 4. Entry
    // 7 picks element 3 of the second source: 8 + 3 = 11 in lane 0 and 8 + 4 + 3 = 15 in lane 1.
    // Entry 0 stays 0 in lane 0 and becomes 4 in lane 1.
    EXPECT_EQ(entries_of(call->getArgOperand(2)),
              (std::vector<int64_t>{0, 1, 2, 3, 8, 9, 11, 10, 4, 5, 6, 7, 12, 13, 15, 14}));
}

TEST_F(ClccVectorizerCallsTest, CallsWithoutAWidenedFormAreCopiedPerLane)
{
    const struct {
        const char *declarations;
        const char *call;
        // The original name, under which the copies are looked for. In the last row a name alone
        // is not enough: at 2 lanes sin would become _Z3sinDv2_f, which the module already
        // declares as i32 (i32).
        const char *callee;
    } cases[] = {
        // The mask is not known: no widened mask can be made.
        {"declare <8 x float> @_Z8shuffle2Dv4_fS_Dv8_j(<4 x float>, <4 x float>, <8 x i32>)",
         "%m = shufflevector <4 x i32> %u4, <4 x i32> undef, <8 x i32> <i32 0, i32 1, i32 2, i32 3, i32 0, i32 1, "
         "i32 2, i32 3>\n  %r = call <8 x float> @_Z8shuffle2Dv4_fS_Dv8_j(<4 x float> %f4, <4 x float> %x4, <8 x "
         "i32> %m)",
         "_Z8shuffle2Dv4_fS_Dv8_j"},
        {"declare i32 @printf(i8*, ...)\n@fmt = constant [3 x i8] c\"%d\\00\"",
         "%r = call i32 (i8*, ...) @printf(i8* getelementptr ([3 x i8], [3 x i8]* @fmt, i64 0, i64 0), i32 %t)",
         "printf"},
        {"declare float @_Z4userf(float)", "%r = call float @_Z4userf(float %f)", "_Z4userf"},
        {"declare float @llvm.sqrt.f32(float)", "%r = call float @llvm.sqrt.f32(float %f)", "llvm.sqrt.f32"},
        {"declare float @_Z3maxfPf(float, float*)", "%r = call float @_Z3maxfPf(float %f, float* %p)", "_Z3maxfPf"},
        // 32 elements are not a legal length.
        {"declare <16 x i8> @_Z18convert_uchar16_satDv16_f(<16 x float>)",
         "%w = shufflevector <4 x float> %f4, <4 x float> undef, <16 x i32> zeroinitializer\n"
         "  %r = call <16 x i8> @_Z18convert_uchar16_satDv16_f(<16 x float> %w)",
         "_Z18convert_uchar16_satDv16_f"},
        // The widened name is taken by a function of another type.
        {"declare float @_Z3sinf(float)\ndeclare i32 @_Z3sinDv2_f(i32)", "%r = call float @_Z3sinf(float %f)",
         "_Z3sinf"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.call);
        llvm::Function *clone =
            vectorize(std::string(test.declarations) + "\n", std::string("  ") + test.call + "\n", 2);
        ASSERT_NE(clone, nullptr);
        std::vector<llvm::CallInst *> copies = calls_of(*clone, test.callee);
        EXPECT_EQ(copies.size(), 2u);
        unsigned calls = 0;
        for (llvm::Instruction &instruction : llvm::instructions(*clone))
            calls += llvm::isa<llvm::CallInst>(instruction);
        // The id query and the two copies.
        EXPECT_EQ(calls, 3u);
        // The list stays empty for sin and convert_uchar16_sat too, as their calls keep the names
        // they had.
        EXPECT_EQ(clcc_test::listed(*module_, "relink_bifl"), std::vector<std::string>{});
    }
}

} // namespace
