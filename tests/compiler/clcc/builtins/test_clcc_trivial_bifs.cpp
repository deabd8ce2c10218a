// The trivial built-in rewriting: which declarations and calls it visits,
// the dispatcher before the name table, the analyses it keeps, and the
// relational tests, select, as_T and the sub-group barrier, checked by
// their instructions and by their folded values against C++.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Verifier.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <string>

#include "tests/compiler/clcc/builtins/clcc_rewrite_fixture.h"

namespace {

using ClccTrivialBifsTest = clcc_test::RewriteFixture;

// Runs the trivial built-in rewriting over small IR modules and checks what it replaces and what
// it leaves alone. Some tests compare the exact text of a function after the rewriting. The value
// tests generate many functions with constant arguments, then rewrite, fold and read back each
// returned constant, in that order, because a call to a declared built-in has no body to fold.
// They walk their inputs twice in the same order, and a running number ties each function to its
// inputs. Calls that are declined must stay, and the module must still verify.
TEST_F(ClccTrivialBifsTest, VisitsCalledDeclarationsOnly)
{
    auto module = parse(R"(
declare i32 @_Z7isequalff(float, float)
declare i32 @_Z6as_intf(float)
define i32 @_Z9isgreaterff(float %a, float %b) {
  ret i32 7
}
declare i32 @unmangled(float)
declare void @take(i32 (float, float)*)
define i32 @k(float %a, float %b) {
  %defined = call i32 @_Z9isgreaterff(float %a, float %b)
  %plain = call i32 @unmangled(float %a)
  call void @take(i32 (float, float)* @_Z7isequalff)
  ret i32 %defined
}
)");
    ASSERT_NE(module, nullptr);
    // A defined built-in name, an unmangled name, a declaration without
    // uses and one used only as a value: nothing to do.
    EXPECT_TRUE(run_pass(*module, false).areAllPreserved());
    // This run gets the same module again, so it also depends on the first one having left
    // everything in place.
    EXPECT_TRUE(run_pass(*module, true).areAllPreserved());
    EXPECT_EQ(count_calls(*module, "_Z9isgreater"), 1u);
    EXPECT_EQ(count_calls(*module, "unmangled"), 1u);
    // Passing the function to @take is a use but not a call of it. The use must survive with the
    // original name.
    EXPECT_FALSE(module->getFunction("_Z7isequalff")->use_empty());
}

// Checks both outcomes of a run: a module where every call is declined keeps all analyses, and a
// module with one rewritten call does not.
TEST_F(ClccTrivialBifsTest, ChangeDropsAnalysesAndDeclinedExpansionsReachNoLaterRow)
{
    auto module = parse(R"(
declare i32 @_Z3absi(i32)
declare i32 @_Z5clampiii(i32, i32, i32)
declare i64 @_Z6mul_hill(i64, i64)
declare i32 @_Z6as_intf(float)
define i32 @k(i32 %x, i64 %l, float %f) {
  %a = call i32 @_Z3absi(i32 %x)
  %c = call i32 @_Z5clampiii(i32 %a, i32 0, i32 1)
  %h = call i64 @_Z6mul_hill(i64 %l, i64 %l)
  ret i32 %c
}
)");
    ASSERT_NE(module, nullptr);
    // The integer expansion declines these (a signed abs, clamp, a 64-bit
    // mul_hi); no name-table row takes them either.
    EXPECT_TRUE(run_pass(*module, false).areAllPreserved());
    EXPECT_TRUE(run_pass(*module, true).areAllPreserved());
    // The three calls are abs, clamp and mul_hi. The as_int declaration has no call in this
    // module, so it adds nothing to the count.
    EXPECT_EQ(count_calls(*module, "_Z"), 3u);

    auto changed = parse(R"(
declare i32 @_Z6as_intf(float)
define i32 @k(float %f) {
  %i = call i32 @_Z6as_intf(float %f)
  ret i32 %i
}
)");
    ASSERT_NE(changed, nullptr);
    const llvm::PreservedAnalyses kept = run_pass(*changed, false);
    EXPECT_FALSE(kept.areAllPreserved());
    // A bitcast in place of a call leaves the blocks as they were, yet the pass does not claim to
    // preserve even the analyses that depend only on the control flow graph.
    EXPECT_FALSE(kept.allAnalysesInSetPreserved<llvm::CFGAnalyses>());
    // The replacement is unnamed and prints as %1, so the call's name %i is gone. The relational
    // and select rewrites below do pass the name %r on to their last instruction.
    EXPECT_EQ(body(*changed, "k"), "  %1 = bitcast float %f to i32\n  ret i32 %1\n");
}

// A relational test becomes a compare followed by an extension. The extension depends on the
// shape: a true vector lane is -1 and needs sext, while a true scalar is 1 and needs zext. The
// name counted at the end is also the beginning of _Z7isequalff, so a count of 1 shows that the
// two-argument call is gone too.
TEST_F(ClccTrivialBifsTest, RelationalTestsAsFcmpAndExtension)
{
    auto module = parse(R"(
declare <4 x i32> @_Z7isequalDv4_fS_(<4 x float>, <4 x float>)
declare i32 @_Z7isequalff(float, float)
declare i32 @_Z13islessgreaterff(float, float)
declare i32 @_Z7isequalf(float)
define <4 x i32> @vector(<4 x float> %x, <4 x float> %y) {
  %r = call <4 x i32> @_Z7isequalDv4_fS_(<4 x float> %x, <4 x float> %y)
  ret <4 x i32> %r
}
define i32 @scalar(float %x, float %y) {
  %r = call i32 @_Z7isequalff(float %x, float %y)
  ret i32 %r
}
define i32 @one(float %x, float %y) {
  %r = call i32 @_Z13islessgreaterff(float %x, float %y)
  ret i32 %r
}
define i32 @malformed(float %x) {
  %r = call i32 @_Z7isequalf(float %x)
  ret i32 %r
}
)");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(rewrite(*module, false));
    EXPECT_EQ(body(*module, "vector"), "  %1 = fcmp oeq <4 x float> %x, %y\n"
                                       "  %r = sext <4 x i1> %1 to <4 x i32>\n"
                                       "  ret <4 x i32> %r\n");
    EXPECT_EQ(body(*module, "scalar"), "  %1 = fcmp oeq float %x, %y\n"
                                       "  %r = zext i1 %1 to i32\n"
                                       "  ret i32 %r\n");
    // The predicate one means ordered and not equal, so a NaN on either side gives false. The C++
    // operator != would give true there.
    EXPECT_EQ(body(*module, "one"), "  %1 = fcmp one float %x, %y\n"
                                    "  %r = zext i1 %1 to i32\n"
                                    "  ret i32 %r\n");
    // One argument is not a relational test's shape: left.
    EXPECT_EQ(count_calls(*module, "_Z7isequalf"), 1u);
}

// The number is the position of the built-in in the test's list of names, so the two orders must
// change together. With a = NaN and b = 1, only number 1, isnotequal, and number 8, isunordered,
// are true; every other comparison is false on NaN.
bool reference_relational(int which, float a, float b)
{
    const bool unordered = isnan(a) || isnan(b);
    switch (which) {
    case 0:
        return a == b;
    case 1:
        return a != b; // true on NaN
    case 2:
        return a > b;
    case 3:
        return a >= b;
    case 4:
        return a < b;
    case 5:
        return a <= b;
    case 6:
        return a < b || a > b; // false on NaN
    case 7:
        return !unordered;
    default:
        return unordered;
    }
}

// Tries each of the nine tests on all 81 ordered pairs of the inputs, once as a scalar call and
// once inside a vector. Every name gets its own module with 162 functions.
TEST_F(ClccTrivialBifsTest, RelationalValuesOverEdgeInputs)
{
    const char *names[] = {"isequal",     "isnotequal",    "isgreater", "isgreaterequal", "isless",
                           "islessequal", "islessgreater", "isordered", "isunordered"};
    // The two zeros must compare equal although their bits differ. The smallest denormal must
    // compare greater than zero, so a compare that flushed it to zero would fail here. NaN paired
    // with itself covers the case where equal bits are still unordered.
    const float inputs[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(),
                            std::numeric_limits<float>::max()};
    for (int which = 0; which < 9; which++) {
        const std::string name = names[which];
        // The mangled name carries the length of the plain one, so isless gives _Z6islessff. In
        // the vector form the second parameter repeats the first type and is written S_.
        const std::string scalar = "_Z" + std::to_string(name.size()) + name + "ff";
        const std::string vector = "_Z" + std::to_string(name.size()) + name + "Dv4_fS_";
        std::string ir = "declare i32 @" + scalar + "(float, float)\n" + "declare <4 x i32> @" + vector +
                         "(<4 x float>, <4 x float>)\n";
        int n = 0;
        for (float a : inputs)
            for (float b : inputs) {
                const std::string fa = fp_text(a), fb = fp_text(b);
                ir += "define i32 @s" + std::to_string(n) + "() {\n  %r = call i32 @" + scalar + "(float " + fa +
                      ", float " + fb + ")\n  ret i32 %r\n}\n";
                // The pair in lane 2 of a vector whose other lanes compare
                // equal numbers.
                ir += "define <4 x i32> @v" + std::to_string(n) + "() {\n  %r = call <4 x i32> @" + vector +
                      "(<4 x float> <float 1.0, float 2.0, float " + fa +
                      ", float 0.0>, <4 x float> <float 1.0, "
                      "float 2.0, float " +
                      fb + ", float 0.0>)\n  ret <4 x i32> %r\n}\n";
                n++;
            }
        auto module = parse(ir.c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(rewrite(*module, false));
        fold(*module);
        // The loops below have to visit the pairs exactly as the loops that generated the
        // functions did, or the results would be compared with the wrong inputs.
        n = 0;
        for (float a : inputs)
            for (float b : inputs) {
                const bool expected = reference_relational(which, a, b);
                // Lane 0 compares 1.0 with 1.0, so it expects true for isequal, isgreaterequal,
                // islessequal and isordered, and false for the other five. It must not change with
                // the pair in lane 2.
                const bool equal_lanes = reference_relational(which, 1.0f, 1.0f);
                llvm::Constant *s = returned(*module, "s" + std::to_string(n));
                llvm::Constant *v = returned(*module, "v" + std::to_string(n));
                ASSERT_NE(s, nullptr) << name << " " << a << " " << b;
                ASSERT_NE(v, nullptr) << name << " " << a << " " << b;
                EXPECT_EQ(llvm::cast<llvm::ConstantInt>(s)->getSExtValue(), expected ? 1 : 0)
                    << name << "(" << a << ", " << b << ")";
                // The same truth value reads as 1 from the scalar and as -1 from the vector lane,
                // because one is zero-extended and the other sign-extended.
                EXPECT_EQ(llvm::cast<llvm::ConstantInt>(v->getAggregateElement(2u))->getSExtValue(), expected ? -1 : 0)
                    << name << "(" << a << ", " << b << ") in a vector";
                EXPECT_EQ(llvm::cast<llvm::ConstantInt>(v->getAggregateElement(0u))->getSExtValue(),
                          equal_lanes ? -1 : 0)
                    << name;
                n++;
            }
    }
}

// The built-in takes its operands as a, b, condition and yields b where the condition holds, while
// the IR select names the true value first. That is why b and a change places in every expected
// text. Where the condition is an extended i1 that means the same as the test it needs, that i1 is
// used directly and no compare is added.
TEST_F(ClccTrivialBifsTest, SelectFindsItsCondition)
{
    auto module = parse(R"(
declare <4 x i32> @_Z6selectDv4_iS_S_(<4 x i32>, <4 x i32>, <4 x i32>)
declare <4 x float> @_Z6selectDv4_fS_Dv4_i(<4 x float>, <4 x float>, <4 x i32>)
declare float @_Z6selectffi(float, float, i32)
define <4 x i32> @from_sext(<4 x i32> %a, <4 x i32> %b, <4 x i32> %p, <4 x i32> %q) {
  %m = icmp sgt <4 x i32> %p, %q
  %c = sext <4 x i1> %m to <4 x i32>
  %r = call <4 x i32> @_Z6selectDv4_iS_S_(<4 x i32> %a, <4 x i32> %b, <4 x i32> %c)
  ret <4 x i32> %r
}
define <4 x float> @from_zext(<4 x float> %a, <4 x float> %b, <4 x i32> %p, <4 x i32> %q) {
  %m = icmp sgt <4 x i32> %p, %q
  %c = zext <4 x i1> %m to <4 x i32>
  %r = call <4 x float> @_Z6selectDv4_fS_Dv4_i(<4 x float> %a, <4 x float> %b, <4 x i32> %c)
  ret <4 x float> %r
}
define float @scalar_zext(float %a, float %b, i1 %m) {
  %c = zext i1 %m to i32
  %r = call float @_Z6selectffi(float %a, float %b, i32 %c)
  ret float %r
}
define float @scalar_plain(float %a, float %b, i32 %c) {
  %r = call float @_Z6selectffi(float %a, float %b, i32 %c)
  ret float %r
}
)");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(rewrite(*module, false));
    // A sign-extended lane is -1 exactly where %m is true, so its sign bit equals %m and the mask
    // can be used as it is. The sext stays in the text although nothing uses it any more.
    EXPECT_EQ(body(*module, "from_sext"), "  %m = icmp sgt <4 x i32> %p, %q\n"
                                          "  %c = sext <4 x i1> %m to <4 x i32>\n"
                                          "  %r = select <4 x i1> %m, <4 x i32> %b, <4 x i32> %a\n"
                                          "  ret <4 x i32> %r\n");
    // A zext'd lane of 1 has no sign bit: the lane's sign decides.
    EXPECT_EQ(body(*module, "from_zext"), "  %m = icmp sgt <4 x i32> %p, %q\n"
                                          "  %c = zext <4 x i1> %m to <4 x i32>\n"
                                          "  %1 = icmp slt <4 x i32> %c, zeroinitializer\n"
                                          "  %r = select <4 x i1> %1, <4 x float> %b, <4 x float> %a\n"
                                          "  ret <4 x float> %r\n");
    // A scalar condition only has to differ from zero. The zext of %m does so exactly when %m is
    // true, so here, unlike in the vector case, looking through a zext is right.
    EXPECT_EQ(body(*module, "scalar_zext"), "  %c = zext i1 %m to i32\n"
                                            "  %r = select i1 %m, float %b, float %a\n"
                                            "  ret float %r\n");
    EXPECT_EQ(body(*module, "scalar_plain"), "  %1 = icmp ne i32 %c, 0\n"
                                             "  %r = select i1 %1, float %b, float %a\n"
                                             "  ret float %r\n");
}

// Scalars and vectors read the same condition differently, so each value is tried in both. With 2
// the scalar call gives b = 20, but the vector lane gives a = 10 because the sign bit is clear.
TEST_F(ClccTrivialBifsTest, SelectValuesOverEdgeConditions)
{
    // 1, 2, INT32_MAX and 0x40000000 are not zero but have a clear sign bit, so they separate the
    // two rules. INT32_MIN has only the sign bit, and -2 has the sign bit with the lowest bit
    // clear, so a test of the lowest bit alone would fail on them.
    const int32_t conditions[] = {0, 1, -1, 2, INT32_MIN, INT32_MAX, 0x40000000, -2};
    std::string ir = "declare <4 x i32> @_Z6selectDv4_iS_S_(<4 x i32>, <4 x i32>, <4 x i32>)\n"
                     "declare i32 @_Z6selectiii(i32, i32, i32)\n";
    int n = 0;
    for (int32_t c : conditions) {
        const std::string t = std::to_string(c);
        ir += "define i32 @s" + std::to_string(n) + "() {\n  %r = call i32 @_Z6selectiii(i32 10, i32 20, i32 " + t +
              ")\n  ret i32 %r\n}\n";
        // The condition under test goes into lanes 0 and 3, with a fixed 0 and -1 between them.
        // All lanes of a and b have different numbers, so a result also shows which lane it came
        // from.
        ir += "define <4 x i32> @v" + std::to_string(n) +
              "() {\n  %r = call <4 x i32> @_Z6selectDv4_iS_S_(<4 x i32> <i32 10, i32 11, i32 12, i32 13>, "
              "<4 x i32> <i32 20, i32 21, i32 22, i32 23>, <4 x i32> <i32 " +
              t + ", i32 0, i32 -1, i32 " + t + ">)\n  ret <4 x i32> %r\n}\n";
        n++;
    }
    auto module = parse(ir.c_str());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(rewrite(*module, false));
    fold(*module);
    n = 0;
    for (int32_t c : conditions) {
        llvm::Constant *s = returned(*module, "s" + std::to_string(n));
        llvm::Constant *v = returned(*module, "v" + std::to_string(n));
        ASSERT_NE(s, nullptr);
        ASSERT_NE(v, nullptr);
        // A scalar selects b when not zero, a vector lane when its sign bit
        // is set.
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(s)->getSExtValue(), c != 0 ? 20 : 10) << c;
        // For c = -2 the lanes are 20, 11, 22, 23, and for c = 1 they are 10, 11, 22, 13. Lanes 1
        // and 2 are the same for every condition.
        const int64_t lanes[4] = {c < 0 ? 20 : 10, 11, 22, c < 0 ? 23 : 13};
        for (unsigned lane = 0; lane < 4; lane++)
            EXPECT_EQ(llvm::cast<llvm::ConstantInt>(v->getAggregateElement(lane))->getSExtValue(), lanes[lane])
                << c << " lane " << lane;
        n++;
    }
}

// A bitcast needs the same number of bits on both sides, and three 32-bit lanes have 96 against
// the 128 of four. The three-lane side is therefore treated as four lanes, with a shuffle adding
// or dropping the last one.
TEST_F(ClccTrivialBifsTest, AsTypeBitcastsAndThreeLaneShuffles)
{
    auto module = parse(R"(
declare <3 x float> @_Z9as_float3Dv4_i(<4 x i32>)
declare <4 x i32> @_Z7as_int4Dv3_f(<3 x float>)
declare i32 @_Z6as_intf(float)
declare i32 @_Z6as_inti(i32)
declare <2 x i32> @_Z7as_int2Dv4_s(<4 x i16>)
declare <4 x i16> @_Z8as_short4Dv3_i(<3 x i32>)
define <3 x float> @narrow(<4 x i32> %x) {
  %r = call <3 x float> @_Z9as_float3Dv4_i(<4 x i32> %x)
  ret <3 x float> %r
}
define <4 x i32> @widen(<3 x float> %x) {
  %r = call <4 x i32> @_Z7as_int4Dv3_f(<3 x float> %x)
  ret <4 x i32> %r
}
define i32 @scalar(float %x) {
  %r = call i32 @_Z6as_intf(float %x)
  ret i32 %r
}
define i32 @same(i32 %x) {
  %r = call i32 @_Z6as_inti(i32 %x)
  ret i32 %r
}
define <2 x i32> @lanes(<4 x i16> %x) {
  %r = call <2 x i32> @_Z7as_int2Dv4_s(<4 x i16> %x)
  ret <2 x i32> %r
}
define <4 x i16> @sizes(<3 x i32> %x) {
  %r = call <4 x i16> @_Z8as_short4Dv3_i(<3 x i32> %x)
  ret <4 x i16> %r
}
)");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(rewrite(*module, true));
    // The cast comes first, while both types have 128 bits, and the shuffle then drops lane 3.
    EXPECT_EQ(body(*module, "narrow"),
              "  %1 = bitcast <4 x i32> %x to <4 x float>\n"
              "  %2 = shufflevector <4 x float> %1, <4 x float> undef, <3 x i32> <i32 0, i32 1, i32 2>\n"
              "  ret <3 x float> %2\n");
    // The order is reversed here: the shuffle first makes four lanes and the cast follows. Index 3
    // is lane 0 of the second operand, which is zeroinitializer, so the added lane is zero and not
    // undefined.
    EXPECT_EQ(body(*module, "widen"),
              "  %1 = shufflevector <3 x float> %x, <3 x float> zeroinitializer, <4 x i32> <i32 0, i32 1, i32 2, "
              "i32 3>\n"
              "  %2 = bitcast <4 x float> %1 to <4 x i32>\n"
              "  ret <4 x i32> %2\n");
    EXPECT_EQ(body(*module, "scalar"), "  %1 = bitcast float %x to i32\n  ret i32 %1\n");
    // With the same type on both sides no cast is made, and the uses of the call take its
    // argument.
    EXPECT_EQ(body(*module, "same"), "  ret i32 %x\n");
    // The lane counts may differ as long as the sizes agree: 4 lanes of 16 bits and 2 lanes of 32
    // bits are both 64 bits.
    EXPECT_EQ(body(*module, "lanes"), "  %1 = bitcast <4 x i16> %x to <2 x i32>\n  ret <2 x i32> %1\n");
    // 96 bits against 64, and no four-lane reading makes them agree.
    EXPECT_EQ(count_calls(*module, "_Z8as_short4"), 1u);
}

// Follows actual bit patterns through the two three-lane forms, including a NaN and an infinity,
// which a conversion of values in place of a cast would not carry over.
TEST_F(ClccTrivialBifsTest, AsTypeValuesKeepTheBits)
{
    auto module = parse(R"(
declare <3 x float> @_Z9as_float3Dv4_i(<4 x i32>)
declare <4 x i32> @_Z7as_int4Dv3_f(<3 x float>)
define <3 x float> @narrow() {
  %r = call <3 x float> @_Z9as_float3Dv4_i(<4 x i32> <i32 1065353216, i32 -1082130432, i32 2143289344, i32 7>)
  ret <3 x float> %r
}
define <4 x i32> @widen() {
  %r = call <4 x i32> @_Z7as_int4Dv3_f(<3 x float> <float 1.0, float -2.0, float 0x7FF0000000000000>)
  ret <4 x i32> %r
}
)");
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(rewrite(*module, false));
    fold(*module);
    llvm::Constant *narrow = returned(*module, "narrow");
    llvm::Constant *widen = returned(*module, "widen");
    ASSERT_NE(narrow, nullptr);
    ASSERT_NE(widen, nullptr);
    // The input integers in hexadecimal: 1065353216 is 0x3f800000, or 1.0f, -1082130432 is
    // 0xbf800000, or -1.0f, and 2143289344 is 0x7fc00000, a quiet NaN. The fourth input, 7, is the
    // lane that gets dropped.
    const uint32_t narrow_bits[3] = {0x3f800000u, 0xbf800000u, 0x7fc00000u};
    for (unsigned lane = 0; lane < 3; lane++) {
        auto *value = llvm::cast<llvm::ConstantFP>(narrow->getAggregateElement(lane));
        // Compares the bits and not the floats, since a NaN never compares equal to itself.
        EXPECT_EQ(value->getValueAPF().bitcastToAPInt().getZExtValue(), narrow_bits[lane]) << lane;
    }
    const float floats[3] = {1.0f, -2.0f, std::numeric_limits<float>::infinity()};
    for (unsigned lane = 0; lane < 4; lane++) {
        // Lane 3 keeps this zero, the value the widening shuffle puts there. The other lanes copy
        // the bits of their float, so 1.0f is expected as 0x3f800000.
        uint32_t expected = 0;
        if (lane < 3)
            memcpy(&expected, &floats[lane], sizeof expected);
        EXPECT_EQ(llvm::cast<llvm::ConstantInt>(widen->getAggregateElement(lane))->getZExtValue(), expected) << lane;
    }
}

// Both overloads become the same fence, sequentially consistent and with system scope, whatever
// their flags and scope arguments are. The first call carries a debug location and a note of its
// own, to show that the fence takes over both.
TEST_F(ClccTrivialBifsTest, SubGroupBarrierIsAFullFence)
{
    auto module = parse(R"(
declare void @_Z17sub_group_barrierj(i32)
declare void @_Z17sub_group_barrierj12memory_scope(i32, i32)
define void @k() !dbg !3 {
  call void @_Z17sub_group_barrierj(i32 1), !dbg !8, !note !9
  call void @_Z17sub_group_barrierj12memory_scope(i32 2, i32 3)
  ret void
}
!llvm.module.flags = !{!0}
!llvm.dbg.cu = !{!1}
!0 = !{i32 2, !"Debug Info Version", i32 3}
!1 = distinct !DICompileUnit(language: DW_LANG_OpenCL, file: !2, emissionKind: FullDebug)
!2 = !DIFile(filename: "k.cl", directory: "/")
!3 = distinct !DISubprogram(name: "k", scope: !2, file: !2, line: 1, type: !4, unit: !1, spFlags: DISPFlagDefinition)
!4 = !DISubroutineType(types: !5)
!5 = !{}
!8 = !DILocation(line: 3, column: 5, scope: !3)
!9 = !{!"kept"}
)");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(rewrite(*module, false));
    EXPECT_EQ(count_calls(*module, "_Z"), 0u);
    unsigned fences = 0;
    // Looks at the first block only, which is all that k has. Instructions other than fences, here
    // the return, are skipped.
    for (llvm::Instruction &instruction : module->getFunction("k")->front()) {
        auto *fence = llvm::dyn_cast<llvm::FenceInst>(&instruction);
        if (fence == nullptr)
            continue;
        EXPECT_EQ(fence->getOrdering(), llvm::AtomicOrdering::SequentiallyConsistent);
        EXPECT_EQ(fence->getSyncScopeID(), llvm::SyncScope::System);
        // The counter goes up for every fence, but the debug line and the note are checked on the
        // first one only, since the second call has neither.
        if (fences++ == 0) {
            EXPECT_EQ(fence->getDebugLoc().getLine(), 3u);
            EXPECT_NE(fence->getMetadata("note"), nullptr);
        }
    }
    EXPECT_EQ(fences, 2u);
}

TEST_F(ClccTrivialBifsTest, CallsOfAnotherShapeAreLeft)
{
    // Declarations of built-in names with parameters no front end gives
    // them, as a module from outside may hold: each call stays and the
    // module stays valid.
    const struct {
        // Written without the word declare, so that the same text can supply the callee and, where
        // needed, the result type.
        const char *declaration;
        // Null when the call can be made from the declaration. That works only without parameters,
        // because the parameter list is copied as the argument list.
        const char *call;
    } cases[] = {
        {"<4 x i32> @_Z12convert_int4f(float)", "call <4 x i32> @_Z12convert_int4f(float 1.0)"},
        {"i32 @_Z11convert_intPi(i32*)", "call i32 @_Z11convert_intPi(i32* null)"},
        {"i32 @_Z15convert_int_rtqf(float)", "call i32 @_Z15convert_int_rtqf(float 1.0)"},
        {"<4 x float> @_Z6vload4ii(i32, i32)", "call <4 x float> @_Z6vload4ii(i32 0, i32 1)"},
        {"<4 x i32> @_Z10vload_halfmPKDh(i64, half*)", "call <4 x i32> @_Z10vload_halfmPKDh(i64 0, half* null)"},
        {"i32 @_Z7vstore4Dv4_fmPf(<4 x float>, i64, float*)",
         "call i32 @_Z7vstore4Dv4_fmPf(<4 x float> zeroinitializer, i64 0, float* null)"},
        {"void @_Z11vstore_halfimPDh(i32, i64, half*)", "call void @_Z11vstore_halfimPDh(i32 1, i64 0, half* null)"},
        {"void @_Z7vstore4Dv4_fmPv(<4 x float>, i64, void ()*)",
         "call void @_Z7vstore4Dv4_fmPv(<4 x float> zeroinitializer, i64 0, void ()* null)"},
        {"i32 @_Z6selectii(i32, i32)", "call i32 @_Z6selectii(i32 1, i32 2)"},
        {"float @_Z6selectffDv4_i(float, float, <4 x i32>)",
         "call float @_Z6selectffDv4_i(float 1.0, float 2.0, <4 x i32> zeroinitializer)"},
        {"i32 @_Z7isequalii(i32, i32)", "call i32 @_Z7isequalii(i32 1, i32 2)"},
        {"i32 @_Z17sub_group_barrierj(i32)", "call i32 @_Z17sub_group_barrierj(i32 1)"},
        {"i32 @_Z9mem_fencej(i32)", "call i32 @_Z9mem_fencej(i32 1)"},
        {"float @_Z3mixDv4_fS_f(<4 x float>, <4 x float>, float)",
         "call float @_Z3mixDv4_fS_f(<4 x float> zeroinitializer, <4 x float> zeroinitializer, float 1.0)"},
        {"i32 @_Z4stepii(i32, i32)", "call i32 @_Z4stepii(i32 1, i32 2)"},
        {"i64 @_Z22get_max_sub_group_sizev()", nullptr},
    };
    for (const auto &c : cases) {
        std::string declaration = c.declaration;
        const std::string callee = declaration.substr(declaration.find('@'));
        // For the row without a call text this gives the word call, the type up to the first space
        // and then the callee, so call i64 @_Z22get_max_sub_group_sizev(). A vector result type
        // contains spaces and would be cut short here.
        const std::string call =
            c.call != nullptr ? c.call : "call " + declaration.substr(0, declaration.find(' ')) + " " + callee;
        const std::string ir = "declare " + declaration + "\ndefine void @k() {\n  " + call + "\n  ret void\n}\n";
        auto module = parse(ir.c_str());
        ASSERT_NE(module, nullptr) << declaration;
        // Both settings run one after the other on the same module, so a call counted below has
        // been left by both.
        rewrite(*module, false);
        rewrite(*module, true);
        // Drops the leading @ and everything from the parenthesis on, so @_Z6selectii(i32, i32)
        // becomes _Z6selectii.
        const std::string name = callee.substr(1, callee.find('(') - 1);
        // get_max_sub_group_size of another integer width is still the size.
        EXPECT_EQ(count_calls(*module, name), name == "_Z22get_max_sub_group_sizev" ? 0u : 1u) << declaration;
        // verifyModule returns true when the module is broken, hence the check for false. It also
        // covers the row whose call is replaced.
        EXPECT_FALSE(llvm::verifyModule(*module, &llvm::errs())) << declaration;
    }
}

} // namespace
