// The replacement pass's own expansions: clamp folded against C++ over
// signed and unsigned bounds and as maxnum then minnum, pown and powr in
// each math mode, frexp's two intrinsics and the exponent's store, and
// bitselect on its carriers, computed through a model of the intrinsic.

#include <gtest/gtest.h>

#include <llvm/Analysis/ConstantFolding.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/clcc/builtins/clcc_replace_fixture.h"

namespace {

using clcc::math_mode;
using ClccReplaceSpecialTest = clcc_test::ReplaceFixture;

// Each row is parsed as a function returning one call with constant operands, run through replace
// and then fold, and the constant left in the return is compared with std::max followed by
// std::min in C++.
TEST_F(ClccReplaceSpecialTest, IntegerClampFoldsToTheReference)
{
    // Operands are held as int64_t even for the unsigned rows, so a 32-bit all-ones value is
    // written as -1. is_unsigned picks the reference comparison; the pass itself has just the
    // callee's mangled name to tell it the signedness, since the IR types are the same.
    struct clamp_case {
        const char *callee;
        unsigned bits;
        bool is_unsigned;
        int64_t x, lo, hi;
    } cases[] = {
        // The same bits, read unsigned and signed.
        {"_Z5clampjjj", 32, true, -1, 5, 10},        {"_Z5clampiii", 32, false, -1, 5, 10},
        {"_Z5clampiii", 32, false, 7, 5, 10},        {"_Z5clampiii", 32, false, 20, 5, 10},
        {"_Z5clampjjj", 32, true, 3, 5, 10},         {"_Z5clamphhh", 8, true, 200, 10, 250},
        {"_Z5clampccc", 8, false, -100, -50, 50},    {"_Z5clampmmm", 64, true, -2, 0, 1000},
        {"_Z5clamplll", 64, false, -2, -1000, 1000},
    };
    for (const clamp_case &c : cases) {
        SCOPED_TRACE(std::string(c.callee) + " x " + std::to_string(c.x));
        const std::string type = "i" + std::to_string(c.bits);
        const std::string args = type + " " + std::to_string(c.x) + ", " + type + " " + std::to_string(c.lo) + ", " +
                                 type + " " + std::to_string(c.hi);
        auto module = parse(one_call(type, c.callee, type + ", " + type + ", " + type, args).c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(replace(*module));
        fold(*module);
        // The _or_null form lets a missing result and one that did not fold to an integer both end
        // at the assertion below, before the value is read.
        auto *value = llvm::dyn_cast_or_null<llvm::ConstantInt>(returned(*module, "f"));
        ASSERT_NE(value, nullptr);
        // Shifting a 64-bit value by 64 is undefined in C++, so the full width gets its own case.
        // For 8 bits the expression gives 0xFF.
        const uint64_t mask = c.bits == 64 ? ~uint64_t{0} : (uint64_t{1} << c.bits) - 1;
        uint64_t expected;
        if (c.is_unsigned) {
            // Unsigned operands are cut to the type's width before they are compared. At 32 bits,
            // -1 becomes 4294967295 and clamps to 10, while the signed row with the same operands
            // gives 5.
            const uint64_t x = static_cast<uint64_t>(c.x) & mask, lo = static_cast<uint64_t>(c.lo) & mask,
                           hi = static_cast<uint64_t>(c.hi) & mask;
            expected = std::min(std::max(x, lo), hi);
        } else {
            // Signed operands are compared first and cut afterwards, because getZExtValue returns
            // the zero-extended bits. For the i8 row, -100 clamps to -50, which is then expected
            // as 206.
            expected = static_cast<uint64_t>(std::min(std::max(c.x, c.lo), c.hi)) & mask;
        }
        EXPECT_EQ(value->getZExtValue(), expected);
    }
}

// Pins the exact instruction sequence with operands that cannot fold, then checks signed
// comparison on a vector whose bounds are scalars.
TEST_F(ClccReplaceSpecialTest, IntegerClampInstructions)
{
    auto module =
        parse(one_call("i32", "_Z5clampjjj", "i32, i32, i32", "i32 %x, i32 %lo, i32 %hi", "i32 %x, i32 %lo, i32 %hi")
                  .c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module));
    // The lower bound is applied first and its result feeds the upper one, so with lo above hi the
    // answer is hi. With x = 3, lo = 5 and hi = 10, %2 is 5 and %4 stays 5. The text match also
    // fixes predicates and operand order.
    EXPECT_EQ(body(*module, "f"), "  %1 = icmp ugt i32 %x, %lo\n"
                                  "  %2 = select i1 %1, i32 %x, i32 %lo\n"
                                  "  %3 = icmp ult i32 %2, %hi\n"
                                  "  %4 = select i1 %3, i32 %2, i32 %hi\n"
                                  "  ret i32 %4\n");
    // A vector with scalar bounds compares signed lanes against broadcasts.
    module = parse(
        one_call("<2 x i32>", "_Z5clampDv2_iii", "<2 x i32>, i32, i32", "<2 x i32> <i32 -9, i32 9>, i32 -1, i32 4")
            .c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module));
    fold(*module);
    llvm::Constant *value = returned(*module, "f");
    ASSERT_NE(value, nullptr);
    // Lane 0 tells signed from unsigned: -9 against -1 and 4 gives -1 when signed, but an unsigned
    // comparison would take -9 and -1 as huge values and end at 4.
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(value->getAggregateElement(0u))->getSExtValue(), -1);
    EXPECT_EQ(llvm::cast<llvm::ConstantInt>(value->getAggregateElement(1u))->getSExtValue(), 4);
}

// Checks the two calls and what they inherit from the original call first, then the values on
// constant lanes, including NaN.
TEST_F(ClccReplaceSpecialTest, FloatClampIsMaxnumThenMinnum)
{
    const std::string ir = "declare <4 x float> @_Z5clampDv4_fff(<4 x float>, float, float)\n"
                           "define <4 x float> @f(<4 x float> %x) !dbg !3 {\n"
                           "  %r = call nnan <4 x float> @_Z5clampDv4_fff(<4 x float> %x, float 0.0, float 1.0), "
                           "!dbg !8, !fpmath !9\n"
                           "  ret <4 x float> %r\n}\n"
                           "!9 = !{float 2.500000e+00}\n";
    auto module = parse(with_debug_info(ir, "f").c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module));
    // The maxnum has to be the first call in the function, with the minnum directly after it; the
    // checks below walk from one to the other with getNextNode.
    llvm::CallInst *maximum = first_call(*module, "f");
    ASSERT_NE(maximum, nullptr);
    EXPECT_EQ(maximum->getCalledFunction()->getName(), "llvm.maxnum.v4f32");
    EXPECT_EQ(maximum->getArgOperand(0), module->getFunction("f")->getArg(0));
    auto *minimum = llvm::dyn_cast<llvm::CallInst>(maximum->getNextNode());
    ASSERT_NE(minimum, nullptr);
    EXPECT_EQ(minimum->getCalledFunction()->getName(), "llvm.minnum.v4f32");
    // The chaining matters for NaN: maxnum(NaN, 0) is 0 and minnum(0, 1) keeps 0, whereas taking
    // the minimum first would turn NaN into 1.
    EXPECT_EQ(minimum->getArgOperand(0), maximum);
    // Both halves of the expansion must carry the nnan flag, the fpmath accuracy and the source
    // line of the one call they replace, so neither is treated more strictly or loses its place in
    // the debug info.
    for (llvm::CallInst *call : {maximum, minimum}) {
        EXPECT_TRUE(call->hasNoNaNs());
        EXPECT_NE(call->getMetadata(llvm::LLVMContext::MD_fpmath), nullptr);
        ASSERT_TRUE(call->getDebugLoc());
        EXPECT_EQ(call->getDebugLoc().getLine(), 3u);
    }

    // Lanes below, inside, above the bounds, and NaN.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double lanes[4] = {-1.0, 0.5, 2.0, nan};
    module = parse(one_call("<4 x float>", "_Z5clampDv4_fff", "<4 x float>, float, float",
                            float4_constant(lanes) + ", float 0.0, float 1.0")
                       .c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module));
    // The reference repeats the same order with fmax and fmin, which also return the other operand
    // for a NaN. The lanes come out as 0, 0.5, 1 and 0.
    float expected[4];
    for (unsigned i = 0; i < 4; i++)
        expected[i] = static_cast<float>(std::fmin(std::fmax(lanes[i], 0.0), 1.0));
    expect_float4_result(*module, expected);
}

// Runs the same built-ins under different math modes and checks which function the call ends up
// on, that its operands are unchanged, and that calls with no expansion for their type or mode are
// not touched.
TEST_F(ClccReplaceSpecialTest, PowerByMathMode)
{
    // A row whose expected name equals its callee means that the call stays. args serves both as
    // the parameter list of f and as the operands of the call, so the names in it must match in
    // both places.
    struct power_case {
        const char *callee, *params, *args;
        math_mode mode;
        const char *expected;
    } cases[] = {
        {"_Z4powrff", "float, float", "float %x, float %y", math_mode::fast_ftz, "_Z15__powr_fast_ftzff"},
        {"_Z4powrff", "float, float", "float %x, float %y", math_mode::fast, "_Z11__powr_fastff"},
        {"_Z4powrff", "float, float", "float %x, float %y", math_mode::precise, "llvm.drovane.1560.f32"},
        {"_Z4pownfi", "float, i32", "float %x, i32 %n", math_mode::fast, "_Z11__pown_fastfi"},
        {"_Z4pownfi", "float, i32", "float %x, i32 %n", math_mode::fast_ftz, "_Z15__pown_fast_ftzfi"},
        {"_Z4pownfi", "float, i32", "float %x, i32 %n", math_mode::precise, "_Z4pownfi"},
        {"_Z4pownDv2_fDv2_i", "<2 x float>, <2 x i32>", "<2 x float> %x, <2 x i32> %n", math_mode::fast,
         "_Z11__pown_fastDv2_fDv2_i"},
        // Only float.
        {"_Z4powrdd", "double, double", "double %x, double %y", math_mode::fast, "_Z4powrdd"},
        {"_Z4powrDhDh", "half, half", "half %x, half %y", math_mode::precise, "_Z4powrDhDh"},
    };
    for (const power_case &c : cases) {
        SCOPED_TRACE(std::string(c.callee) + " -> " + c.expected);
        const std::string params = c.params;
        // The result type is the first parameter's type, taken as the text before the first comma.
        // This works for vectors too, as a type such as <2 x float> has no comma inside.
        const std::string result = params.substr(0, params.find(','));
        const std::string ir = "declare " + result + " @" + c.callee + "(" + params + ") #0\n" + "define " + result +
                               " @f(" + c.args + ") {\n  %r = call " + result + " @" + c.callee + "(" + c.args +
                               ")\n  ret " + result + " %r\n}\nattributes #0 = { nounwind readnone }\n";
        auto module = parse(ir.c_str());
        ASSERT_NE(module, nullptr);
        const bool stays = std::string(c.expected) == c.callee;
        // replace reports whether it changed the module, so a row that stays must also return
        // false, not just keep its name.
        EXPECT_EQ(replace(*module, c.mode), !stays);
        llvm::CallInst *call = first_call(*module, "f");
        ASSERT_NE(call, nullptr);
        llvm::Function *callee = call->getCalledFunction();
        EXPECT_EQ(callee->getName(), c.expected);
        // The arguments stay.
        llvm::Function *f = module->getFunction("f");
        // Operand identity is compared with f's own arguments, which catches a swapped base and
        // exponent that matching types would hide, as in powr(float, float).
        ASSERT_EQ(call->arg_size(), f->arg_size());
        for (unsigned i = 0; i < f->arg_size(); i++)
            EXPECT_EQ(call->getArgOperand(i), f->getArg(i));
        // The prefix separates the fast functions, whose mangled names start with _Z11 or _Z15,
        // from the built-ins that stay, which start with _Z4, and from the intrinsic, which starts
        // with llvm.
        if (callee->getName().startswith("_Z1")) {
            // A fast function is declared like the built-in.
            EXPECT_EQ(callee->getFunctionType(), module->getFunction(c.callee)->getFunctionType());
            // The built-in is declared readnone through attribute group #0. The new declaration
            // must say the same, or later passes would have to assume that the call can touch
            // memory.
            EXPECT_TRUE(callee->doesNotAccessMemory());
            EXPECT_TRUE(callee->isDeclaration());
        }
        // verifyModule returns true when it finds an error, hence EXPECT_FALSE; the details go to
        // stderr.
        EXPECT_FALSE(vexa::intrinsic::verifyModule(*module, &llvm::errs()));
    }
}

// Covers three cases: a fast function that the module already declares, a declaration of the same
// name with a clashing type, and a constant powr that folds.
TEST_F(ClccReplaceSpecialTest, FastPowerReusesTheModulesFunctionAndPreciseFolds)
{
    auto module = parse("declare float @_Z4powrff(float, float)\ndeclare float @_Z11__powr_fastff(float, float)\n"
                        "define float @f(float %x, float %y) {\n"
                        "  %a = call float @_Z4powrff(float %x, float %y)\n"
                        "  %b = call float @_Z4powrff(float %a, float %y)\n"
                        "  ret float %b\n}\n");
    ASSERT_NE(module, nullptr);
    // Taken before the pass runs so that identity can be compared afterwards. LLVM renames a
    // second function of the same name, so a duplicate declaration would also show up as missing
    // calls under the plain name.
    llvm::Function *existing = module->getFunction("_Z11__powr_fastff");
    // The second call takes the first one's result as its base, so replacing the first must also
    // rewire that use.
    ASSERT_TRUE(replace(*module, math_mode::fast));
    EXPECT_EQ(count_calls(*module, "_Z11__powr_fastff"), 2u);
    EXPECT_EQ(module->getFunction("_Z11__powr_fastff"), existing);
    EXPECT_EQ(count_calls(*module, "_Z4powrff"), 0u);

    // A function of that name and another type leaves the call.
    module = parse("declare float @_Z4powrff(float, float)\ndeclare i32 @_Z11__powr_fastff(i32)\n"
                   "define float @f(float %x, float %y) {\n"
                   "  %r = call float @_Z4powrff(float %x, float %y)\n  ret float %r\n}\n");
    ASSERT_NE(module, nullptr);
    // Calling a function declared as i32(i32) with two floats would be invalid IR, so the pass has
    // to back off and report no change.
    EXPECT_FALSE(replace(*module, math_mode::fast));
    EXPECT_EQ(callee_name(*module, "f"), "_Z4powrff");

    // powr(2, 10) as the target computes it.
    module = parse(one_call("float", "_Z4powrff", "float, float", "float 2.0, float 10.0").c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module));
    fold(*module);
    auto *value = llvm::dyn_cast_or_null<llvm::ConstantFP>(returned(*module, "f"));
    ASSERT_NE(value, nullptr);
    // Exact comparison is sound here, because the result, 1024, is a float without rounding.
    EXPECT_EQ(value->getValueAPF().convertToFloat(), std::pow(2.0f, 10.0f));
}

// One frexp row. widen is null where the exponent already arrives as an i32; half needs it
// extended and double needs it truncated. alignment is what the store to the int pointer must
// state.
struct frexp_case {
    const char *callee, *type;
    double x;
    const char *widen; // the instruction that fits the exponent to an int
    // The double rows expect 4 although the layout aligns i64 to 8: the exponent is stored through
    // an int pointer, and claiming 8 would promise more than the pointer guarantees.
    unsigned alignment;
};

// Each row runs twice: with a variable operand to inspect the instructions and the store, then
// with a constant to compare mantissa and exponent with std::frexp.
TEST_F(ClccReplaceSpecialTest, FrexpStoresTheExponentAsAnInt)
{
    // The values cover positive, zero and negative exponents. 8.0 is 0.5 * 2^4, -0.75 has exponent
    // 0, -3.0 is -0.75 * 2^2, and 0x3p-10 is 0.75 * 2^-8.
    const frexp_case cases[] = {
        {"_Z5frexpDhPi", "half", 8.0, "sext", 2},      {"_Z5frexpDhPi", "half", -0.75, "sext", 2},
        {"_Z5frexpfPi", "float", 8.0, nullptr, 4},     {"_Z5frexpfPi", "float", -3.0, nullptr, 4},
        {"_Z5frexpfPi", "float", 0x3p-10, nullptr, 4}, {"_Z5frexpfPi", "float", 0.0, nullptr, 4},
        {"_Z5frexpdPi", "double", 1e300, "trunc", 4},  {"_Z5frexpdPi", "double", -5e-300, "trunc", 4},
    };
    for (const frexp_case &c : cases) {
        SCOPED_TRACE(std::string(c.callee) + " " + std::to_string(c.x));
        const std::string type = c.type;
        // The target's layout, where a 64-bit integer is aligned to 8.
        const std::string ir = "target datalayout = \"e-m:e-i64:64-i128:128-n8:16:32:64-p8:32:32\"\n" +
                               one_call(type, c.callee, type + ", i32*", type + " %x, i32* %e", type + " %x, i32* %e");
        auto module = parse(ir.c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(replace(*module));
        const std::string text = body(*module, "f");
        // The mantissa and the exponent come from separate intrinsics, so both names have to
        // appear.
        EXPECT_NE(text.find("llvm.drovane.1458"), std::string::npos) << text;
        EXPECT_NE(text.find("llvm.drovane.1457"), std::string::npos) << text;
        // The search for \" = sext \" or \" = trunc \" matches an instruction and not a value
        // name. In the null case \"ext \" covers sext, zext and fpext at once.
        if (c.widen != nullptr)
            EXPECT_NE(text.find(std::string(" = ") + c.widen + " "), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("ext "), std::string::npos) << text;
        // The loop keeps the last store of the entry block, which suffices because the input has
        // no store of its own.
        llvm::StoreInst *store = nullptr;
        for (llvm::Instruction &i : module->getFunction("f")->getEntryBlock())
            if (auto *s = llvm::dyn_cast<llvm::StoreInst>(&i))
                store = s;
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->getAlign().value(), c.alignment);
        EXPECT_FALSE(store->isVolatile());
        // The exponent must go straight through the caller's pointer, the second argument of f,
        // with no cast or temporary in between.
        EXPECT_EQ(store->getPointerOperand(), module->getFunction("f")->getArg(1));
        EXPECT_FALSE(vexa::intrinsic::verifyModule(*module, &llvm::errs()));

        // The same with a constant: the mantissa and the stored exponent.
        module = parse(
            one_call(type, c.callee, type + ", i32*", type + " " + fp_text(c.x) + ", i32* %e", "i32* %e").c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(replace(*module));
        fold(*module);
        int exponent;
        const double mantissa = std::frexp(c.x, &exponent);
        auto *m = llvm::dyn_cast_or_null<llvm::ConstantFP>(returned(*module, "f"));
        ASSERT_NE(m, nullptr);
        bool lost;
        // Widening half or float to double is exact, so one comparison serves all three types and
        // the lost flag can be ignored.
        llvm::APFloat v = m->getValueAPF();
        v.convert(llvm::APFloat::IEEEdouble(), llvm::APFloat::rmNearestTiesToEven, &lost);
        // The reference is computed in double and narrowed for float. The half rows need no
        // narrowing, since their mantissas, 0.5 and -0.75, are exact in half.
        EXPECT_EQ(v.convertToDouble(), type == "float" ? static_cast<float>(mantissa) : mantissa);
        // Cleared because the pointer still refers to the previous module; left as it was, it
        // would pass the null check even if this module had no store.
        store = nullptr;
        for (llvm::Instruction &i : module->getFunction("f")->getEntryBlock())
            if (auto *s = llvm::dyn_cast<llvm::StoreInst>(&i))
                store = s;
        ASSERT_NE(store, nullptr);
        auto *e = llvm::dyn_cast<llvm::ConstantInt>(store->getValueOperand());
        ASSERT_NE(e, nullptr);
        // Read with sign extension so that negative exponents compare correctly: 0x3p-10 must
        // store -8, not a large positive number.
        EXPECT_EQ(e->getSExtValue(), exponent);
    }
}

// The mantissa takes the call's flags and metadata; the exponent and its
// store only the debug location.
TEST_F(ClccReplaceSpecialTest, FrexpMantissaTakesTheCallsFlagsAndMetadata)
{
    const std::string ir = "declare float @_Z5frexpfPi(float, i32*)\n"
                           "define float @f(float %x, i32* %e) !dbg !3 {\n"
                           "  %r = call nnan float @_Z5frexpfPi(float %x, i32* %e), !dbg !8, !fpmath !9\n"
                           "  ret float %r\n}\n"
                           "!9 = !{float 2.500000e+00}\n";
    auto module = parse(with_debug_info(ir, "f").c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module));
    llvm::CallInst *mantissa = first_call(*module, "f");
    ASSERT_NE(mantissa, nullptr);
    EXPECT_EQ(mantissa->getCalledFunction()->getName(), "llvm.drovane.1458.f32");
    EXPECT_TRUE(mantissa->hasNoNaNs());
    EXPECT_NE(mantissa->getMetadata(llvm::LLVMContext::MD_fpmath), nullptr);
    // Mantissa, exponent and store are expected back to back. For float no conversion sits between
    // the last two, as the exponent is already an i32.
    auto *exponent = llvm::dyn_cast_or_null<llvm::CallInst>(mantissa->getNextNode());
    ASSERT_NE(exponent, nullptr);
    EXPECT_EQ(exponent->getCalledFunction()->getName(), "llvm.drovane.1457.i32.f32");
    auto *store = llvm::dyn_cast_or_null<llvm::StoreInst>(exponent->getNextNode());
    ASSERT_NE(store, nullptr);
    // The casts give the braced list a single element type, without which the range-for could not
    // deduce one from CallInst and StoreInst pointers.
    for (llvm::Instruction *instruction :
         {static_cast<llvm::Instruction *>(mantissa), static_cast<llvm::Instruction *>(exponent),
          static_cast<llvm::Instruction *>(store)}) {
        ASSERT_TRUE(instruction->getDebugLoc());
        EXPECT_EQ(instruction->getDebugLoc().getLine(), 3u);
    }
    // fpmath is valid just on instructions with a floating-point result. The exponent is an
    // integer, and copying the metadata to it would make the IR verifier reject the module.
    EXPECT_EQ(exponent->getMetadata(llvm::LLVMContext::MD_fpmath), nullptr);
    EXPECT_FALSE(vexa::intrinsic::verifyModule(*module, &llvm::errs()));
}

// A vector whose exponent pointer has matching lanes is expanded whole; shapes that do not fit
// must be left as they were.
TEST_F(ClccReplaceSpecialTest, FrexpOfAVectorAndFrexpsThatStay)
{
    auto module = parse(one_call("<4 x float>", "_Z5frexpDv4_fPDv4_i", "<4 x float>, <4 x i32>*",
                                 "<4 x float> %x, <4 x i32>* %e", "<4 x float> %x, <4 x i32>* %e")
                            .c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module));
    // One call of each intrinsic handles all four lanes. The exponent's name carries two types,
    // its integer result and its floating-point operand.
    EXPECT_EQ(count_calls(*module, "llvm.drovane.1458.v4f32"), 1u);
    EXPECT_EQ(count_calls(*module, "llvm.drovane.1457.v4i32.v4f32"), 1u);
    EXPECT_FALSE(vexa::intrinsic::verifyModule(*module, &llvm::errs()));

    // These names all begin like frexp, so the pass cannot go by the name alone and has to check
    // the operand types and count before it expands.
    const char *stays[] = {
        // Not floating point.
        "declare i32 @_Z5frexpiPi(i32, i32*)\n"
        "define i32 @f(i32 %x, i32* %e) {\n  %r = call i32 @_Z5frexpiPi(i32 %x, i32* %e)\n  ret i32 %r\n}\n",
        // The exponent's lanes do not match.
        "declare <2 x float> @_Z5frexpDv2_fPi(<2 x float>, i32*)\n"
        "define <2 x float> @f(<2 x float> %x, i32* %e) {\n"
        "  %r = call <2 x float> @_Z5frexpDv2_fPi(<2 x float> %x, i32* %e)\n  ret <2 x float> %r\n}\n",
        // No exponent pointer.
        "declare float @_Z5frexpf(float)\n"
        "define float @f(float %x) {\n  %r = call float @_Z5frexpf(float %x)\n  ret float %r\n}\n",
    };
    for (const char *ir : stays)
        expect_left_alone(ir, math_mode::precise);
}

// The back end's meaning of the bitselect intrinsic, put in for its calls:
// the bits of the first operand where the mask is set, of the second
// elsewhere.
void model_bitselect(llvm::Module &module)
{
    // The calls are gathered first and rewritten afterwards, because erasing an instruction while
    // walking its block would invalidate the iterator.
    std::vector<llvm::CallInst *> calls;
    for (llvm::Function &function : module)
        for (llvm::BasicBlock &block : function)
            for (llvm::Instruction &instruction : block)
                if (auto *call = llvm::dyn_cast<llvm::CallInst>(&instruction))
                    if (call->getCalledFunction() != nullptr &&
                        vexa::intrinsic::lookupIntrinsicID(call->getCalledFunction()->getName()) ==
                            vexa::intrinsic::drovane_bitselect)
                        calls.push_back(call);
    for (llvm::CallInst *call : calls) {
        // Building in front of the call guarantees that its operands are already defined there and
        // that the new value precedes the call's users.
        llvm::IRBuilder<> builder(call);
        llvm::Value *m = call->getArgOperand(2);
        // With operands 0xAA and 0x55 and mask 0xF0 this gives 0xA0 | 0x05, which is 0xA5.
        llvm::Value *r = builder.CreateOr(builder.CreateAnd(call->getArgOperand(0), m),
                                          builder.CreateAnd(call->getArgOperand(1), builder.CreateNot(m)));
        // Uses have to be moved before the call is erased; LLVM does not allow a value to be
        // destroyed while it still has users.
        call->replaceAllUsesWith(r);
        call->eraseFromParent();
    }
}

// Checks the integer type in which each operand type travels to the intrinsic, then the exact
// instructions for a plain i32 and for three bytes.
TEST_F(ClccReplaceSpecialTest, BitselectCarriers)
{
    // expected is the full intrinsic name, whose suffix is the carrier. A single byte is widened
    // to i16, two bytes share one i16, four share an i32, and 16 bytes become v4i32.
    // Floating-point types use integers of their own width.
    struct carrier_case {
        const char *callee, *type, *expected;
    } cases[] = {
        {"_Z9bitselectccc", "i8", "llvm.drovane.1395.i16"},
        {"_Z9bitselectDv2_cS_S_", "<2 x i8>", "llvm.drovane.1395.i16"},
        {"_Z9bitselectDv3_cS_S_", "<3 x i8>", "llvm.drovane.1395.v2i16"},
        {"_Z9bitselectDv4_hS_S_", "<4 x i8>", "llvm.drovane.1395.i32"},
        {"_Z9bitselectDv8_cS_S_", "<8 x i8>", "llvm.drovane.1395.v2i32"},
        {"_Z9bitselectDv16_cS_S_", "<16 x i8>", "llvm.drovane.1395.v4i32"},
        {"_Z9bitselectfff", "float", "llvm.drovane.1395.i32"},
        {"_Z9bitselectDhDhDh", "half", "llvm.drovane.1395.i16"},
        {"_Z9bitselectddd", "double", "llvm.drovane.1395.i64"},
        {"_Z9bitselectDv4_fS_S_", "<4 x float>", "llvm.drovane.1395.v4i32"},
        {"_Z9bitselectiii", "i32", "llvm.drovane.1395.i32"},
        {"_Z9bitselectsss", "i16", "llvm.drovane.1395.i16"},
        {"_Z9bitselectDv4_lS_S_", "<4 x i64>", "llvm.drovane.1395.v4i64"},
    };
    for (const carrier_case &c : cases) {
        SCOPED_TRACE(c.callee);
        const std::string type = c.type;
        auto module = parse(one_call(type, c.callee, type + ", " + type + ", " + type,
                                     type + " %a, " + type + " %b, " + type + " %c",
                                     type + " %a, " + type + " %b, " + type + " %c")
                                .c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(replace(*module));
        // Exactly one intrinsic call must remain, so a version that splits a vector into one call
        // per lane would fail.
        EXPECT_EQ(count_calls(*module, c.callee), 0u);
        EXPECT_EQ(count_calls(*module, c.expected), 1u) << body(*module, "f");
        EXPECT_FALSE(vexa::intrinsic::verifyModule(*module, &llvm::errs()));
    }

    // An integer of its own width calls the intrinsic with (b, a, c).
    auto module =
        parse(one_call("i32", "_Z9bitselectiii", "i32, i32, i32", "i32 %a, i32 %b, i32 %c", "i32 %a, i32 %b, i32 %c")
                  .c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module));
    // The swap follows from the two definitions: the built-in takes b where the mask c is set,
    // while the intrinsic takes its first operand there.
    EXPECT_EQ(body(*module, "f"), "  %1 = call i32 @llvm.drovane.1395.i32(i32 %b, i32 %a, i32 %c)\n"
                                  "  ret i32 %1\n");

    // Three bytes go as four through two 16-bit words; the fourth lane goes.
    module = parse(one_call("<3 x i8>", "_Z9bitselectDv3_cS_S_", "<3 x i8>, <3 x i8>, <3 x i8>",
                            "<3 x i8> %a, <3 x i8> %b, <3 x i8> %c", "<3 x i8> %a, <3 x i8> %b, <3 x i8> %c")
                       .c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(replace(*module));
    const std::string text = body(*module, "f");
    // Index 3 reaches past the three lanes of %a into the undef operand, so the padding byte has
    // no defined value.
    EXPECT_NE(text.find("shufflevector <3 x i8> %a, <3 x i8> undef, <4 x i32> <i32 0, i32 1, i32 2, i32 3>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("bitcast <4 x i8> %1 to <2 x i16>"), std::string::npos) << text;
    EXPECT_NE(text.find("shufflevector <4 x i8> %"), std::string::npos) << text;
    // Keeping lanes 0 to 2 removes that undefined byte, so it never reaches the result.
    EXPECT_NE(text.find("<3 x i32> <i32 0, i32 1, i32 2>"), std::string::npos) << text;
}

// Through the carriers and back, lane for lane: (a & ~c) | (b & c).
TEST_F(ClccReplaceSpecialTest, BitselectValuesThroughTheCarriers)
{
    // lanes of 1 means a scalar and not a one-element vector, which changes both the type text and
    // how the result is read. fp selects float or double by bits.
    struct value_case {
        const char *callee;
        unsigned bits, lanes;
        bool fp;
    } cases[] = {
        {"_Z9bitselectccc", 8, 1, false},       {"_Z9bitselectDv2_cS_S_", 8, 2, false},
        {"_Z9bitselectDv3_cS_S_", 8, 3, false}, {"_Z9bitselectDv4_cS_S_", 8, 4, false},
        {"_Z9bitselectDv8_cS_S_", 8, 8, false}, {"_Z9bitselectDv16_cS_S_", 8, 16, false},
        {"_Z9bitselectiii", 32, 1, false},      {"_Z9bitselectDv3_sS_S_", 16, 3, false},
        {"_Z9bitselectfff", 32, 1, true},       {"_Z9bitselectDv2_dS_S_", 64, 2, true},
    };
    for (const value_case &c : cases) {
        SCOPED_TRACE(c.callee);
        // Distinct bits per lane and operand.
        const auto operand_bits = [&](unsigned which, unsigned lane) {
            // With at most 16 lanes, the factor 31 keeps the operands' multipliers apart: 1 to 16,
            // then 32 to 47, then 63 to 78. The added 1 keeps the first seed from being zero.
            const uint64_t seed = 0x9E3779B97F4A7C15ull * (which * 31 + lane + 1);
            // The shift folds high bits into the low ones, which are all that the narrow types
            // keep.
            return (seed ^ (seed >> 29)) & (c.bits == 64 ? ~uint64_t{0} : (uint64_t{1} << c.bits) - 1);
        };
        const std::string element = c.fp ? (c.bits == 32 ? "float" : "double") : "i" + std::to_string(c.bits);
        const std::string type = c.lanes == 1 ? element : "<" + std::to_string(c.lanes) + " x " + element + ">";
        const auto constant = [&](unsigned which) {
            std::string text;
            for (unsigned lane = 0; lane < c.lanes; lane++) {
                const uint64_t v = operand_bits(which, lane);
                std::string lane_text;
                if (!c.fp) {
                    lane_text = std::to_string(v);
                } else {
                    char hex[32];
                    // Float constants as the double of the same value: the
                    // bits chosen are float bits of a value a double holds.
                    if (c.bits == 32) {
                        float f;
                        // The mask clears the sign and the top exponent bit, so the exponent field
                        // is at most 127 and the value is finite and below 2. The text form
                        // therefore gives back the same bits.
                        const uint32_t b = static_cast<uint32_t>(v & 0x3FFFFFFFu); // finite, no NaN
                        memcpy(&f, &b, sizeof f);
                        lane_text = fp_text(f);
                    } else {
                        // A double's bits can be written directly in LLVM's hexadecimal form. The
                        // mask again clears the top two bits, which rules out infinity and NaN.
                        snprintf(hex, sizeof hex, "0x%016llX",
                                 static_cast<unsigned long long>(v & 0x3FFFFFFFFFFFFFFFull));
                        lane_text = hex;
                    }
                }
                text += (lane ? ", " : "") + element + " " + lane_text;
            }
            // text repeats the element type before each lane, as a vector constant needs. For a
            // scalar that prefix and its space are cut, so \"i8 77\" becomes type followed by 77
            // and not a doubled type.
            return c.lanes == 1 ? type + " " + text.substr(element.size() + 1) : type + " <" + text + ">";
        };
        auto module = parse(one_call(type, c.callee, type + ", " + type + ", " + type,
                                     constant(0) + ", " + constant(1) + ", " + constant(2))
                                .c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(replace(*module));
        // The model goes in after replace, which creates the intrinsic calls, and before fold, so
        // that folding meets plain and, or and not operations.
        model_bitselect(*module);
        fold(*module);
        llvm::Constant *value = returned(*module, "f");
        ASSERT_NE(value, nullptr) << body(*module, "f");
        // The lanes of a vector of casts fold with the data layout.
        value = llvm::ConstantFoldConstant(value, module->getDataLayout());
        for (unsigned lane = 0; lane < c.lanes; lane++) {
            // A scalar constant has no aggregate elements, so it is used as it is.
            llvm::Constant *v = c.lanes == 1 ? value : value->getAggregateElement(lane);
            ASSERT_NE(v, nullptr);
            uint64_t got;
            if (auto *fp = llvm::dyn_cast<llvm::ConstantFP>(v))
                got = fp->getValueAPF().bitcastToAPInt().getZExtValue();
            else if (auto *integer = llvm::dyn_cast<llvm::ConstantInt>(v))
                got = integer->getZExtValue();
            else
                FAIL() << "lane " << lane << " not folded: " << body(*module, "f");
            // The bits the constants were written with.
            const auto written = [&](unsigned which) {
                uint64_t w = operand_bits(which, lane);
                // These masks must match the ones used when the constants were written; otherwise
                // the reference would include bits that the operands never had.
                if (c.fp)
                    w &= c.bits == 32 ? 0x3FFFFFFFull : 0x3FFFFFFFFFFFFFFFull;
                return w;
            };
            const uint64_t a = written(0), b = written(1), m = written(2);
            // For example, a = 0x0F, b = 0xF0 and m = 0x3C give 0x03 | 0x30 = 0x33. Comparing bits
            // instead of floating-point values catches a lane that was swapped, rounded or
            // converted on the way through its carrier.
            EXPECT_EQ(got, (a & ~m) | (b & m)) << "lane " << lane;
        }
    }
}

} // namespace
