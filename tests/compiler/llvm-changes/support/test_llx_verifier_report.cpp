// The machine verifier's report turned into build-log text, and the
// capture of the error stream it is written to.

#include "compiler/llvm-changes/support/vexa_llx_verifier_report.h"

#include <gtest/gtest.h>

#include <llvm/Support/raw_ostream.h>

#include <cstdio>
#include <string>

namespace {

// A report as LLVM's verifier writes it: the banner, the function's
// printout, then each finding.
std::string report(int findings)
{
    std::string Text = "\n# After Prologue/Epilogue Insertion & Frame Finalization\n"
                       "# Machine code for function k.entry: NoPHIs\n\nbb.0:\n  $r0 = DRV0979 0, 0, 0\n"
                       "# End machine code for function k.entry.\n";
    for (int I = 0; I < findings; I++)
        Text += "\n*** Bad machine code: Illegal physical register for instruction ***\n"
                "- function:    k.entry\n- basic block: %bb.0  (0x55ac11680710)\n"
                "- instruction: renamable $d" +
                std::to_string(I) +
                " = DRV0980 $r52, 0, 0\n- operand 1:   $r52\n"
                "$r52 is not a GP64Regs register.\n";
    return Text;
}

TEST(LlxVerifierReport, SummariesNameTheFindings)
{
    const std::string First = "after Prologue/Epilogue Insertion & Frame Finalization: Illegal physical register "
                              "for instruction: function k.entry, block %bb.0, instruction renamable $d";
    const struct {
        const char *What;
        std::string Text;
        unsigned MaxFindings;
        std::string Expected;
    } Cases[] = {
        {"no finding", "# After X\nLLVM ERROR: something else\n", 3, ""},
        {"one finding", report(1), 3,
         "1 machine code error, the first after Prologue/Epilogue Insertion & Frame Finalization: Illegal physical "
         "register for instruction\n" +
             First + "0 = DRV0980 $r52, 0, 0, operand 1: $r52"},
        {"the first few of many", report(5), 2,
         "5 machine code errors, the first after Prologue/Epilogue Insertion & Frame Finalization: Illegal physical "
         "register for instruction\n" +
             First + "0 = DRV0980 $r52, 0, 0, operand 1: $r52\n" + First +
             "1 = DRV0980 $r52, 0, 0, operand 1: $r52\n3 more not shown"},
        {"a finding without banner or operand",
         "*** Bad machine code: Missing terminator ***\n- function:    f\n- basic block: %bb.2 (0x1)\n", 3,
         "1 machine code error, the first in a pass: Missing terminator\n"
         "in a pass: Missing terminator: function f, block %bb.2"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        EXPECT_EQ(vexa::vexa_verifier_report_has_finding(C.Text), !C.Expected.empty());
        EXPECT_EQ(vexa::vexa_verifier_report_summary(C.Text, C.MaxFindings), C.Expected);
    }
}

// Every line stays within the limit, however long the instruction.
TEST(LlxVerifierReport, LinesAreCutToTheLimit)
{
    std::string Text = "*** Bad machine code: Too many operands ***\n- function: f\n- basic block: %bb.0\n"
                       "- instruction: " +
                       std::string(5000, 'x') + "\n";
    const std::string Summary = vexa::vexa_verifier_report_summary(Text, 3, 80);
    ASSERT_FALSE(Summary.empty());
    size_t Lines = 0;
    for (size_t At = 0; At <= Summary.size();) {
        size_t End = Summary.find('\n', At);
        if (End == std::string::npos)
            End = Summary.size();
        EXPECT_LE(End - At, 80u);
        Lines++;
        At = End + 1;
    }
    EXPECT_EQ(Lines, 2u);
    EXPECT_NE(Summary.find("..."), std::string::npos);
}

// What is written to the error stream during a capture, by C's stream or
// LLVM's, is the capture's text; before and after it reaches the stream's
// own destination.
TEST(LlxVerifierReport, CaptureTakesTheErrorStreamForItsDuration)
{
    testing::internal::CaptureStderr();
    std::fputs("before;", stderr);
    std::string Inner;
    {
        vexa::VexaErrorStreamCapture Capture;
        std::fputs("from C;", stderr);
        llvm::errs() << "from LLVM;";
        Inner = Capture.finish();
        EXPECT_EQ(Capture.finish(), "") << "a second finish has nothing more";
    }
    std::fputs("after;", stderr);
    const std::string Outer = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Inner, "from C;from LLVM;");
    EXPECT_EQ(Outer, "before;after;");
}

// A run whose report holds findings gives their summary and leaves the
// error stream as it was; any other text written meanwhile goes there.
TEST(LlxVerifierReport, CapturedRunsGiveTheFindingsAndPassOtherText)
{
    const struct {
        const char *What;
        std::string Written;
        std::string Summary;
        std::string Passed;
    } Cases[] = {
        {"a report", report(2), vexa::vexa_verifier_report_summary(report(2)), ""},
        {"other text", "warning: odd\n", "", "warning: odd\n"},
        {"nothing", "", "", ""},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        testing::internal::CaptureStderr();
        bool Ran = false;
        const std::string Summary = vexa::vexa_verifier_run_captured([&] {
            llvm::errs() << C.Written;
            Ran = true;
        });
        const std::string Passed = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(Ran);
        EXPECT_EQ(Summary, C.Summary);
        EXPECT_EQ(Passed, C.Passed);
    }
    EXPECT_NE(vexa::vexa_verifier_report_summary(report(2)).find("2 machine code errors"), std::string::npos);
}

} // namespace
