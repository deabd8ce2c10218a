// any and all folded over vectors against a C++ reference in both places
// of the rewriting, and the sub-group primitives' target calls with the
// immediates of each sub-group size.

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>

#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "tests/compiler/clcc/builtins/clcc_rewrite_fixture.h"

namespace {

using ClccLaneTest = clcc_test::RewriteFixture;

// The expected answers depend only on the top bit of each lane. One module holds an any and an all
// function per case, numbered by the case's position, and is rebuilt for each place of the
// rewriting.
TEST_F(ClccLaneTest, AnyAllValuesOverEdgeInputs)
{
    struct vector_case {
        unsigned bits;
        std::vector<int64_t> lanes; // one lane: a scalar
    };
    // A lone zero among negative lanes turns all to 0, and a lone -128 in the last of sixteen
    // lanes turns any to 1. The smallest and largest values show that only the sign counts.
    const vector_case cases[] = {
        {32, {1, 2, -3, 4}},
        {32, {-1, -2, -3, -4}},
        {32, {0, 0, 0, 0}},
        {8, {-128}},
        {8, {127}},
        {8, {-1, 0}},
        {16, {-32768, -1, -2, -32767, -5, -6, -7, -8}},
        {16, {-1, -1, -1, 0, -1, -1, -1, -1}},
        {64, {INT64_MIN, -1}},
        {64, {INT64_MAX, 1}},
        {8, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -128}},
    };
    for (bool at_link : {false, true}) {
        std::string ir;
        // Several cases share a type, such as the 8-bit scalars -128 and 127, and IR text may not
        // declare one function twice.
        std::set<std::string> declared;
        size_t n = 0;
        for (const vector_case &c : cases) {
            const std::string element = "i" + std::to_string(c.bits);
            const std::string code = c.bits == 8 ? "c" : c.bits == 16 ? "s" : c.bits == 32 ? "i" : "l";
            const size_t lanes = c.lanes.size();
            std::string type = element, value;
            std::string parameter = code;
            if (lanes == 1) {
                value = std::to_string(c.lanes[0]);
            } else {
                type = "<" + std::to_string(lanes) + " x " + element + ">";
                // The lanes {-1, 0} at 8 bits give the type <2 x i8>, the parameter Dv2_c and the
                // value <i8 -1, i8 0>, so any is called as _Z3anyDv2_c.
                parameter = "Dv" + std::to_string(lanes) + "_" + code;
                value = "<";
                for (size_t i = 0; i < lanes; i++)
                    value += (i > 0 ? ", " : "") + element + " " + std::to_string(c.lanes[i]);
                value += ">";
            }
            for (const char *name : {"any", "all"}) {
                const std::string mangled = std::string("_Z3") + name + parameter;
                if (declared.insert(mangled).second)
                    ir += "declare i32 @" + mangled + "(" + type + ")\n";
                ir += "define i32 @" + std::string(name) + std::to_string(n) + "() {\n  %r = call i32 @" + mangled +
                      "(" + type + " " + value + ")\n  ret i32 %r\n}\n";
            }
            n++;
        }
        auto module = parse(ir.c_str());
        ASSERT_NE(module, nullptr);
        EXPECT_TRUE(rewrite(*module, at_link));
        // Counted before folding, so the rewriting alone has to remove the calls.
        EXPECT_EQ(count_calls(*module, "_Z"), 0u);
        fold(*module);
        n = 0;
        for (const vector_case &c : cases) {
            bool any = false, all = true;
            for (int64_t lane : c.lanes) {
                any = any || lane < 0;
                all = all && lane < 0;
            }
            for (const char *name : {"any", "all"}) {
                auto *value =
                    llvm::dyn_cast_or_null<llvm::ConstantInt>(returned(*module, std::string(name) + std::to_string(n)));
                ASSERT_NE(value, nullptr) << name << n;
                // A true answer is 1 for vectors as well as scalars, not all ones: {1, 2, -3, 4}
                // gives any 1 and all 0.
                EXPECT_EQ(value->getZExtValue(), std::string(name) == "any" ? any : all) << name << n;
            }
            n++;
        }
    }
}

// Each scalar function chains calls with constant immediates into one whose mask or p is a
// parameter. The chain makes the expected text show how a rewritten result feeds the next call. In
// clper only the first call has a location.
const char *const lane_module = R"(
declare i32 @_Z15__drovane_wmaskii(i32, i32)
declare i32 @_Z15__drovane_clperiiii(i32, i32, i32, i32)
declare <4 x float> @_Z15__drovane_clperDv4_fiii(<4 x float>, i32, i32, i32)
define i32 @wmask(i32 %x, i32 %m) {
  %one = call i32 @_Z15__drovane_wmaskii(i32 %x, i32 1)
  %zero = call i32 @_Z15__drovane_wmaskii(i32 %one, i32 0)
  %open = call i32 @_Z15__drovane_wmaskii(i32 %zero, i32 %m)
  ret i32 %open
}
define i32 @clper(i32 %x, i32 %lane, i32 %p) !dbg !3 {
  %a = call i32 @_Z15__drovane_clperiiii(i32 %x, i32 %lane, i32 1, i32 0), !dbg !8
  %b = call i32 @_Z15__drovane_clperiiii(i32 %a, i32 %lane, i32 2, i32 1023)
  %open = call i32 @_Z15__drovane_clperiiii(i32 %b, i32 %lane, i32 %p, i32 0)
  ret i32 %open
}
define <4 x float> @clper4(<4 x float> %x, i32 %lane) {
  %r = call <4 x float> @_Z15__drovane_clperDv4_fiii(<4 x float> %x, i32 %lane, i32 1, i32 0)
  ret <4 x float> %r
}
)";

TEST_F(ClccLaneTest, LaneBuiltinsFoldTheSubGroupSize)
{
    const std::string wmask = vexa::intrinsic::getName(1660);
    // This intrinsic's name depends on the value type, so the scalar and four-lane forms are
    // looked up separately.
    const std::string clper = vexa::intrinsic::getName(1399, {llvm::Type::getFloatTy(context_)});
    const std::string clper4 =
        vexa::intrinsic::getName(1399, {llvm::FixedVectorType::get(llvm::Type::getFloatTy(context_), 4)});
    // By sub-group size: wmask's immediates for the masks 1 and 0, and
    // clper's for (1, 0) and (2, 1023): the size code in bits 3-5, p in
    // bits 6-9, f's other bits kept.
    const struct {
        uint8_t lanes;
        // The size code is 1, 2 or 3 for 4, 8 or 16 lanes; wmask adds 4 for mask 1. For clper at 8
        // lanes, code 2 gives 0x10 and p = 1 gives 0x40, together 0x50. With p = 2 and f = 1023,
        // bits 3-9 of f are replaced and its low three bits stay: 0x80 + 0x10 + 7 = 0x97.
        uint32_t wmask_one, wmask_zero, clper_first, clper_second;
    } sizes[] = {{4, 5, 1, 0x48, 0x8F}, {8, 6, 2, 0x50, 0x97}, {16, 7, 3, 0x58, 0x9F}};
    for (const auto &size : sizes) {
        const uint8_t lanes = size.lanes;
        // Rewriting changes the module in place, so each size starts from a fresh parse.
        auto module = parse(with_debug_info(lane_module, "clper").c_str());
        ASSERT_NE(module, nullptr);
        // The primitives are the library's, met at link only.
        EXPECT_FALSE(rewrite(*module, false, lanes));
        ASSERT_TRUE(rewrite(*module, true, lanes));
        // The last call stays because its mask is not a constant; its first operand is now the
        // second rewritten call's result.
        EXPECT_EQ(body(*module, "wmask"), "  %1 = call i32 @" + wmask + "(i32 %x, i32 " +
                                              std::to_string(size.wmask_one) + ")\n  %2 = call i32 @" + wmask +
                                              "(i32 %1, i32 " + std::to_string(size.wmask_zero) +
                                              ")\n"
                                              "  %open = call i32 @_Z15__drovane_wmaskii(i32 %2, i32 %m)\n"
                                              "  ret i32 %open\n");
        // An int moves as float bits. The first call's instructions carry
        // its location.
        llvm::Function *clper_function = module->getFunction("clper");
        unsigned located = 0;
        for (llvm::Instruction &instruction : clper_function->front()) {
            if (instruction.getDebugLoc() && instruction.getDebugLoc().getLine() == 3)
                located++;
            // Clearing comes after the count and keeps debug references out of the text compared
            // below.
            instruction.setDebugLoc(llvm::DebugLoc());
        }
        // These are the bitcast in, the intrinsic call and the bitcast back; the second call had
        // no location to pass on.
        EXPECT_EQ(located, 3u);
        // The casts %3 and %4 cancel out but are expected to remain, as this test does not fold
        // the module.
        EXPECT_EQ(body(*module, "clper"),
                  "  %1 = bitcast i32 %x to float\n"
                  "  %2 = call float @" +
                      clper + "(float %1, i32 %lane, i32 " + std::to_string(size.clper_first) +
                      ")\n"
                      "  %3 = bitcast float %2 to i32\n"
                      "  %4 = bitcast i32 %3 to float\n"
                      "  %5 = call float @" +
                      clper + "(float %4, i32 %lane, i32 " + std::to_string(size.clper_second) +
                      ")\n"
                      "  %6 = bitcast float %5 to i32\n"
                      "  %open = call i32 @_Z15__drovane_clperiiii(i32 %6, i32 %lane, i32 %p, i32 0)\n"
                      "  ret i32 %open\n");
        // A float vector needs no bitcasts, and the immediate equals that of the scalar call with
        // the same p and f.
        EXPECT_EQ(body(*module, "clper4"), "  %1 = call <4 x float> @" + clper4 + "(<4 x float> %x, i32 %lane, i32 " +
                                               std::to_string(size.clper_first) + ")\n  ret <4 x float> %1\n");
    }
}

} // namespace
