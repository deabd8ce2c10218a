// The expansion dispatchers: which names each place expands, mix and step
// by their instructions and folded values, the fences, and the sub-group
// size and reductions per device.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <math.h>

#include <limits>
#include <string>

#include "compiler/clcc/builtins/vexa_clcc_expansion_dispatch.h"
#include "tests/compiler/clcc/builtins/clcc_rewrite_fixture.h"

namespace {

using ClccDispatchTest = clcc_test::RewriteFixture;

// Checks which built-ins are expanded at link, which in the optimisation pipeline, and what they
// turn into. Most tests go through the whole rewriting, whose second argument selects the place;
// two call the dispatchers directly with a demangled signature to see the result for a single
// call. The sub-group tests share this module text and parse it afresh, because the expansion
// renames declarations in the module. mix and step are checked first as instructions and then as
// folded constants against C++ references.
const char *const sub_group_module = R"(
declare i32 @_Z22get_max_sub_group_sizev()
declare i32 @_Z20sub_group_reduce_maxi(i32)
declare i32 @_Z20sub_group_reduce_maxj(i32)
declare float @_Z20sub_group_reduce_addf(float)
declare i32 @_Z20sub_group_reduce_addi(i32)
define i32 @size() {
  %r = call i32 @_Z22get_max_sub_group_sizev()
  ret i32 %r
}
define i32 @reduce(i32 %x, i32 %u, float %f) {
  %a = call i32 @_Z20sub_group_reduce_maxi(i32 %x)
  %b = call i32 @_Z20sub_group_reduce_maxi(i32 %a)
  %c = call i32 @_Z20sub_group_reduce_maxj(i32 %u)
  %d = call i32 @_Z20sub_group_reduce_maxj(i32 %c)
  %e = call float @_Z20sub_group_reduce_addf(float %f)
  %g = call i32 @_Z20sub_group_reduce_addi(i32 %d)
  ret i32 %g
}
)";

TEST_F(ClccDispatchTest, SubGroupBuiltinsAtLinkOnly)
{
    // The lane count is a property of the device, passed as the third argument of the rewriting.
    // The size query must become exactly that number.
    for (uint8_t lanes : {4, 8, 16}) {
        auto module = parse(sub_group_module);
        ASSERT_NE(module, nullptr);
        EXPECT_TRUE(rewrite(*module, true, lanes));
        // No folding is run here, so the rewriting itself has to put the constant into the return.
        auto *size = llvm::dyn_cast_or_null<llvm::ConstantInt>(returned(*module, "size"));
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->getZExtValue(), lanes);
        const std::string n = std::to_string(lanes);
        // The length prefix of the new mangled name changes with the digits: 37 for 8 lanes, 38
        // for 16. One width serves both operations because max and add are equally long.
        const std::string width = std::to_string(std::string("__drovane_sub_group_reduce_max_" + n + "lanes").size());
        // The declarations are renamed, so a lookup by the old name finds nothing.
        for (const char *function : {"_Z20sub_group_reduce_maxi", "_Z20sub_group_reduce_maxj",
                                     "_Z20sub_group_reduce_addf", "_Z20sub_group_reduce_addi"})
            EXPECT_EQ(module->getFunction(function), nullptr) << function;
        // Each declaration keeps its calls and its parameter code.
        for (const char *op_code : {"maxi", "maxj", "addf", "addi"}) {
            // The first three letters are the operation and the rest is the parameter code: maxj
            // splits into max and j.
            const std::string op(op_code, 3);
            const std::string renamed =
                "_Z" + width + "__drovane_sub_group_reduce_" + op + "_" + n + "lanes" + (op_code + 3);
            llvm::Function *function = module->getFunction(renamed);
            ASSERT_NE(function, nullptr) << renamed;
            // In the module each max declaration is called twice and each add declaration once,
            // and the calls must follow the rename.
            EXPECT_EQ(function->getNumUses(), op == "max" ? 2u : 1u) << renamed;
        }
        // A name written out in full guards against the loop above and the rewriting agreeing on a
        // wrong length.
        if (lanes == 8) {
            EXPECT_NE(module->getFunction("_Z37__drovane_sub_group_reduce_max_8lanesi"), nullptr);
        }
    }

    // In the optimisation pipeline neither changes.
    auto module = parse(sub_group_module);
    ASSERT_NE(module, nullptr);
    // False means that nothing was changed, and the counts below confirm it: two calls each for
    // the int and uint maximum and one for each of the two sums.
    EXPECT_FALSE(rewrite(*module, false, 8));
    EXPECT_EQ(count_calls(*module, "_Z22get_max_sub_group_size"), 1u);
    EXPECT_EQ(count_calls(*module, "_Z20sub_group_reduce_"), 6u);
}

// Two calls share one declaration, and the first dispatch renames it. The second must then accept
// the name it finds and neither rename again nor fail.
TEST_F(ClccDispatchTest, SecondReductionFindsTheNameInPlace)
{
    auto module = parse(sub_group_module);
    ASSERT_NE(module, nullptr);
    const clcc::target_config &device = config(8);
    llvm::Function *function = module->getFunction("_Z20sub_group_reduce_maxj");
    // The calls are collected before any dispatch, so the loop below does not walk the use list
    // while calls are being rewritten.
    llvm::SmallVector<llvm::CallInst *, 2> calls;
    for (llvm::User *user : function->users())
        calls.push_back(llvm::cast<llvm::CallInst>(user));
    ASSERT_EQ(calls.size(), 2u);
    clcc::bif_signature signature;
    ASSERT_TRUE(clcc::demangle_bif_name(*function, &signature));
    // The signature holds its base name as a bare pointer. Pointing it at this copy keeps the
    // original name readable after the function is renamed, so the string has to outlive the loop.
    const std::string base = signature.base_name().str();
    signature.base = base.data();
    for (llvm::CallInst *call : calls) {
        EXPECT_TRUE(clcc::dispatch_link_time_expansion(call, signature, &device));
        // Holds after the first call and, unchanged, after the second.
        EXPECT_EQ(function->getName(), "_Z37__drovane_sub_group_reduce_max_8lanesj");
        // The callee is still the same function object: the declaration is renamed in place, not
        // replaced by a new one.
        EXPECT_EQ(call->getCalledFunction(), function);
    }
}

TEST_F(ClccDispatchTest, MixAndStepInstructions)
{
    // The scalar operand of a vector overload has to be widened: S_ in the mix name repeats the
    // vector type, and the final f is the scalar. The debug info is there for the location check
    // below.
    auto module = parse(with_debug_info(R"(
declare <4 x float> @_Z3mixDv4_fS_f(<4 x float>, <4 x float>, float)
declare <4 x float> @_Z4stepfDv4_f(float, <4 x float>)
declare float @_Z3mixfff(float, float, float)
define <4 x float> @mix(<4 x float> %x, <4 x float> %y, float %a) !dbg !3 {
  %r = call <4 x float> @_Z3mixDv4_fS_f(<4 x float> %x, <4 x float> %y, float %a), !dbg !8
  ret <4 x float> %r
}
define <4 x float> @step(<4 x float> %x) {
  %r = call <4 x float> @_Z4stepfDv4_f(float 0.5, <4 x float> %x)
  ret <4 x float> %r
}
define float @at_link(float %x, float %y, float %a) {
  %r = call float @_Z3mixfff(float %x, float %y, float %a)
  ret float %r
}
)",
                                        "mix")
                            .c_str());
    ASSERT_NE(module, nullptr);
    // mix and step belong to the optimisation pipeline.
    EXPECT_FALSE(rewrite(*module, true));
    // Runs on the module that the link-time call just left alone, so one parse covers both places.
    EXPECT_TRUE(rewrite(*module, false));
    // a is splatted first, and then the fused multiply-add computes (y - x) * a + x, with x as the
    // addend.
    EXPECT_EQ(body(*module, "mix"),
              "  %1 = insertelement <4 x float> undef, float %a, i32 0\n"
              "  %2 = shufflevector <4 x float> %1, <4 x float> undef, <4 x i32> zeroinitializer\n"
              "  %3 = fsub <4 x float> %y, %x\n"
              "  %4 = call <4 x float> @llvm.fma.v4f32(<4 x float> %3, <4 x float> %2, <4 x float> %x)\n"
              "  ret <4 x float> %4\n");
    // The call carried a location, but the instructions that replace it carry none. The return had
    // none to begin with.
    for (llvm::Instruction &instruction : module->getFunction("mix")->front())
        EXPECT_FALSE(instruction.getDebugLoc()) << instruction.getOpcodeName();
    // The operands are swapped against the call: x is compared with the splatted edge. The ordered
    // compare is false for NaN, which selects 1.
    EXPECT_EQ(body(*module, "step"),
              "  %1 = insertelement <4 x float> undef, float 5.000000e-01, i32 0\n"
              "  %2 = shufflevector <4 x float> %1, <4 x float> undef, <4 x i32> zeroinitializer\n"
              "  %3 = fcmp olt <4 x float> %x, %2\n"
              "  %4 = select <4 x i1> %3, <4 x float> zeroinitializer, <4 x float> <float 1.000000e+00, float "
              "1.000000e+00, float 1.000000e+00, float 1.000000e+00>\n"
              "  ret <4 x float> %4\n");
}

TEST_F(ClccDispatchTest, MixAndStepValuesOverEdgeInputs)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows include a rounding tie, a large cancellation, an infinity, a NaN and a zero weight.
    // The plain row 1, 3, 0.25 gives 2 * 0.25 + 1 = 1.5.
    const struct {
        float x, y, a;
    } mixes[] = {
        {0.0f, 1.0f, 0.5f},           {1.0f, 3.0f, 0.25f}, {-2.0f, 2.0f, 1.0f}, {1.0f, 1.0f + 0x1p-23f, 0.5f},
        {0x1p100f, -0x1p100f, 0.75f}, {0.1f, 0.7f, 0.3f},  {0.0f, inf, 0.5f},   {1.0f, nan, 0.5f},
        {3.0f, 5.0f, 0.0f},
    };
    // Equality steps to 1, also for 0.0 against -0.0 and for equal infinities; an infinite edge
    // with a finite x gives 0.
    const struct {
        float edge, x;
    } steps[] = {
        {0.5f, 0.25f}, {0.5f, 0.5f}, {0.5f, 0.75f}, {0.0f, -0.0f}, {-inf, -inf}, {inf, 1e38f}, {0.5f, nan}, {nan, 0.0f},
    };
    std::string ir = "declare float @_Z3mixfff(float, float, float)\n"
                     "declare <4 x float> @_Z3mixDv4_fS_f(<4 x float>, <4 x float>, float)\n"
                     "declare float @_Z4stepff(float, float)\n";
    int n = 0;
    for (const auto &m : mixes) {
        const std::string x = fp_text(m.x), y = fp_text(m.y), a = fp_text(m.a);
        ir += "define float @m" + std::to_string(n) + "() {\n  %r = call float @_Z3mixfff(float " + x + ", float " + y +
              ", float " + a + ")\n  ret float %r\n}\n";
        // Elements 1 and 3 hold the tested pair and elements 0 and 2 are zero, so a result that
        // landed in the wrong lane would show up.
        ir += "define <4 x float> @v" + std::to_string(n) +
              "() {\n  %r = call <4 x float> @_Z3mixDv4_fS_f(<4 x float> "
              "<float 0.0, float " +
              x + ", float 0.0, float " + x + ">, <4 x float> <float 0.0, float " + y + ", float 0.0, float " + y +
              ">, float " + a + ")\n  ret <4 x float> %r\n}\n";
        n++;
    }
    // The counter restarts because the step functions are numbered separately under their own
    // letter.
    n = 0;
    for (const auto &s : steps)
        ir += "define float @s" + std::to_string(n++) + "() {\n  %r = call float @_Z4stepff(float " + fp_text(s.edge) +
              ", float " + fp_text(s.x) + ")\n  ret float %r\n}\n";
    auto module = parse(ir.c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(rewrite(*module, false));
    fold(*module);
    // Ordinary equality would reject two NaNs and accept 0.0 for -0.0; this accepts the first and
    // rejects the second.
    auto same = [](float a, float b) { return (isnan(a) && isnan(b)) || (a == b && signbit(a) == signbit(b)); };
    n = 0;
    for (const auto &m : mixes) {
        // One rounding: x + (y - x) a, the difference rounded first.
        const float expected = fmaf(m.y - m.x, m.a, m.x);
        auto *scalar = llvm::dyn_cast_or_null<llvm::ConstantFP>(returned(*module, "m" + std::to_string(n)));
        llvm::Constant *vector = returned(*module, "v" + std::to_string(n));
        ASSERT_NE(scalar, nullptr) << n;
        ASSERT_NE(vector, nullptr) << n;
        EXPECT_TRUE(same(scalar->getValueAPF().convertToFloat(), expected))
            << "mix(" << m.x << ", " << m.y << ", " << m.a << ") = " << scalar->getValueAPF().convertToFloat();
        // Element 3 must match the scalar overload for the same operands.
        EXPECT_TRUE(same(llvm::cast<llvm::ConstantFP>(vector->getAggregateElement(3u))->getValueAPF().convertToFloat(),
                         expected))
            << n;
        // Element 0 mixes zero with zero, which leaves only the weight to influence it.
        EXPECT_TRUE(same(llvm::cast<llvm::ConstantFP>(vector->getAggregateElement(0u))->getValueAPF().convertToFloat(),
                         fmaf(0.0f, m.a, 0.0f)))
            << n;
        n++;
    }
    n = 0;
    for (const auto &s : steps) {
        auto *value = llvm::dyn_cast_or_null<llvm::ConstantFP>(returned(*module, "s" + std::to_string(n++)));
        // The step must have folded to a floating-point constant before its value can be read.
        ASSERT_NE(value, nullptr);
        // Only x below edge gives 0: an unordered pair steps to 1.
        EXPECT_EQ(value->getValueAPF().convertToFloat(), s.x < s.edge ? 0.0f : 1.0f)
            << "step(" << s.edge << ", " << s.x << ")";
    }
}

TEST_F(ClccDispatchTest, FencesAreFull)
{
    auto module = parse(R"(
declare void @_Z9mem_fencej(i32)
declare void @_Z14read_mem_fencej(i32)
declare void @_Z15write_mem_fencej(i32)
declare void @_Z17sub_group_barrierj(i32)
define void @k() {
  call void @_Z9mem_fencej(i32 1)
  call void @_Z14read_mem_fencej(i32 1)
  call void @_Z15write_mem_fencej(i32 2)
  call void @_Z17sub_group_barrierj(i32 3)
  ret void
}
)");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(rewrite(*module, false));
    // The flags passed differ (1, 2 and 3), and so do the read and write variants, yet each call
    // becomes the same sequentially consistent fence.
    EXPECT_EQ(body(*module, "k"), "  fence seq_cst\n  fence seq_cst\n  fence seq_cst\n  fence seq_cst\n  ret void\n");

    // At link the memory fences are not the dispatcher's; the sub-group
    // barrier is the name table's in both places.
    auto at_link = parse(R"(
declare void @_Z9mem_fencej(i32)
declare void @_Z17sub_group_barrierj(i32)
define void @k() {
  call void @_Z9mem_fencej(i32 1)
  call void @_Z17sub_group_barrierj(i32 3)
  ret void
}
)");
    ASSERT_NE(at_link, nullptr);
    // The change reported here comes from the barrier alone, since the memory fence call is still
    // in the body.
    EXPECT_TRUE(rewrite(*at_link, true));
    EXPECT_EQ(body(*at_link, "k"), "  call void @_Z9mem_fencej(i32 1)\n  fence seq_cst\n  ret void\n");
}

// Declining has to be free of side effects: both dispatchers return false for names that demangle
// properly, and the calls remain in place.
TEST_F(ClccDispatchTest, DeclinedNamesLeaveTheCall)
{
    auto module = parse(R"(
declare i32 @_Z3absi(i32)
declare i32 @_Z5fractf(float)
declare i32 @_Z11__drovane_xv()
define i32 @k(i32 %x) {
  %a = call i32 @_Z3absi(i32 %x)
  %f = call i32 @_Z5fractf(float 1.0)
  %d = call i32 @_Z11__drovane_xv()
  ret i32 %a
}
)");
    ASSERT_NE(module, nullptr);
    const clcc::target_config &device = config(8);
    for (const char *name : {"a", "f", "d"}) {
        // Calls are looked up by the name of their result, so the letters in the loop match the IR
        // above.
        auto *call = llvm::cast<llvm::CallInst>(instruction(*module, "k", name));
        clcc::bif_signature signature;
        ASSERT_TRUE(clcc::demangle_bif_name(*call->getCalledFunction(), &signature));
        EXPECT_FALSE(clcc::dispatch_trivial_expansion(call, signature, &device)) << name;
        EXPECT_FALSE(clcc::dispatch_link_time_expansion(call, signature, &device)) << name;
    }
    // Counted after six declined dispatches, so it also shows that none of them erased or replaced
    // a call.
    EXPECT_EQ(count_calls(*module, "_Z"), 3u);
}

} // namespace
