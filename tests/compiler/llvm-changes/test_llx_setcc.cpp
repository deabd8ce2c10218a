// The setcc narrowing through a zero extension on Drovane: LLVM 14's fold
// cannot be made to ask the target, so what holds is the Drovane lowering's
// answer to that question and LLVM's constant-result part of the fold.

#include "tests/compiler/backend/drovane/drovane_select_pipeline.h"

#include <llvm/CodeGen/ISDOpcodes.h>
#include <llvm/CodeGen/TargetLowering.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>

#include <gtest/gtest.h>

#include <string>

using namespace llvm;

namespace {

// An 8-bit value loaded, zero-extended to 32 bits and compared with a
// constant; the boolean is stored.
std::string pCompare(const char *Condition, const char *Constant)
{
    return std::string("define void @f(i32* %p, i8* %q) {\n  %x = load i8, i8* %q\n  %z = zext i8 %x to i32\n"
                       "  %c = icmp ") +
           Condition + " i32 %z, " + Constant + "\n  %r = zext i1 %c to i32\n  store i32 %r, i32* %p\n  ret void\n}\n";
}

TEST(LlxSetcc, TheDrovaneLoweringDoesNotWantEightBitCompares)
{
    std::unique_ptr<DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_NE(TM, nullptr);
    const TargetLowering &TLI = *TM->getSubtargetImpl()->getTargetLowering();
    EXPECT_FALSE(TLI.isTypeDesirableForOp(ISD::SETCC, MVT::i8));
    EXPECT_FALSE(TLI.isTypeDesirableForOp(ISD::SETCC, MVT::v4i8));
    EXPECT_TRUE(TLI.isTypeDesirableForOp(ISD::SETCC, MVT::i16));
    EXPECT_TRUE(TLI.isTypeDesirableForOp(ISD::SETCC, MVT::i32));
}

TEST(LlxSetcc, AConstantAboveTheNarrowRangeFoldsTheCompare)
{
    // 300 does not fit in 8 bits: below it is always true, above it never;
    // neither the load nor a compare is left, only the constant stored.
    const struct {
        const char *Condition;
        const char *Stored;
    } Cases[] = {{"ult", "DRV0979 1, 0, 0"},
                 {"ule", "DRV0979 1, 0, 0"},
                 {"ugt", "DRV0979 0, 0, 0"},
                 {"eq", "DRV0979 0, 0, 0"},
                 {"ne", "DRV0979 1, 0, 0"}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Condition);
        DrovaneSelected S = drovane_select_ir(pCompare(C.Condition, "300").c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        EXPECT_NE(S.Mir.find(C.Stored), std::string::npos) << S.Mir;
        EXPECT_EQ(S.Mir.find("(load (s8)"), std::string::npos) << S.Mir;
    }
}

} // namespace
