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

// The compare of an 8-bit argument, zero-extended to 32 bits first when
// Extend is set, the boolean stored as a word.
std::string pArgCompare(const char *Condition, bool Extend)
{
    std::string Body = Extend ? "  %z = zext i8 %x to i32\n  %c = icmp " + std::string(Condition) + " i32 %z, 5\n"
                              : "  %c = icmp " + std::string(Condition) + " i8 %x, 5\n";
    return "define void @f(i32* %p, i8 %x) {\n" + Body +
           "  %r = zext i1 %c to i32\n  store i32 %r, i32* %p\n  ret void\n}\n";
}

// The same compare written on the argument's word, its low 8 bits taken
// as the condition reads them (Signed: sign-extended).
std::string pWordCompare(const char *Condition, bool Signed)
{
    std::string Low = Signed ? "  %t = trunc i32 %w to i8\n  %m = sext i8 %t to i32\n" : "  %m = and i32 %w, 255\n";
    return "define void @f(i32* %p, i32 %w) {\n" + Low + "  %c = icmp " + Condition +
           " i32 %m, 5\n  %r = zext i1 %c to i32\n  store i32 %r, i32* %p\n  ret void\n}\n";
}

TEST(LlxSetcc, AnEightBitCompareSelectsAWordCompareOfTheLowBits)
{
    // LLVM narrows the compare of the zero extension to 8 bits; the
    // Drovane lowering widens it back, so what is selected is the word
    // compare of the argument's low 8 bits, as if written so.
    const struct {
        const char *Condition;
        bool Extend, Signed;
    } Cases[] = {{"ult", true, false},  {"ule", true, false}, {"ugt", true, false},
                 {"uge", true, false},  {"eq", true, false},  {"ne", true, false},
                 {"ult", false, false}, {"slt", false, true}, {"sge", false, true}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Condition) + (C.Extend ? " of the extension" : " of the byte"));
        DrovaneSelected Narrow = drovane_select_ir(pArgCompare(C.Condition, C.Extend).c_str());
        DrovaneSelected Word = drovane_select_ir(pWordCompare(C.Condition, C.Signed).c_str());
        ASSERT_TRUE(Narrow.Parsed);
        ASSERT_TRUE(Word.Parsed);
        EXPECT_EQ(Narrow.Errors, 0u) << Narrow.Mir;
        EXPECT_EQ(Narrow.Mir, Word.Mir);
        // One compare, of words.
        EXPECT_NE(Narrow.Mir.find("DRV0704"), std::string::npos) << Narrow.Mir;
    }
}

TEST(LlxSetcc, OtherNarrowComparesAndTheirUsersSelect)
{
    const struct {
        const char *Name;
        const char *IR;
    } Cases[] = {
        {"16 bits", "define void @f(i32* %p, i16 %x) {\n  %z = zext i16 %x to i32\n  %c = icmp ult i32 %z, 5\n"
                    "  %r = zext i1 %c to i32\n  store i32 %r, i32* %p\n  ret void\n}\n"},
        {"byte against byte", "define void @f(i32* %p, i8 %x, i8 %y) {\n  %c = icmp ult i8 %x, %y\n"
                              "  %r = zext i1 %c to i32\n  store i32 %r, i32* %p\n  ret void\n}\n"},
        {"a select", "define void @f(i32* %p, i8 %x, i32 %a, i32 %b) {\n  %z = zext i8 %x to i32\n"
                     "  %c = icmp ult i32 %z, 5\n  %r = select i1 %c, i32 %a, i32 %b\n  store i32 %r, i32* %p\n"
                     "  ret void\n}\n"},
        {"a branch", "define void @f(i32* %p, i8 %x) {\n  %z = zext i8 %x to i32\n  %c = icmp ult i32 %z, 5\n"
                     "  br i1 %c, label %a, label %b\na:\n  store i32 1, i32* %p\n  ret void\nb:\n  ret void\n}\n"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        DrovaneSelected S = drovane_select_ir(C.IR);
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        EXPECT_NE(S.Mir.find("DRV0704"), std::string::npos) << S.Mir;
    }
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
