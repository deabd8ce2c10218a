#include "compiler/llvm-changes/codegen/vexa_llx_sylmark_listing.h"

#include <gtest/gtest.h>

#include <llvm/ADT/Triple.h>
#include <llvm/MC/MCAsmInfo.h>

#include <string>
#include <vector>

using namespace vexa;

namespace {

struct Read {
    SylmarkListingStatus Status;
    std::string Out;
    std::vector<SylmarkListingDiag> Diags;
};

Read read(const char *Text, const char *TripleText = "sylmark---vbs2")
{
    llvm::MCAsmInfo MAI;
    Read R;
    R.Status = vexa_read_sylmark_listing(llvm::Triple(TripleText), MAI, Text, R.Out, R.Diags);
    return R;
}

const char *const kTooMany = "invalid hex encoding - too many hex tokens in the statement";
const char *const kInvalid = "invalid hex token";
// What eight removed byte columns leave between a label and its instruction.
const std::string Gap(9, ' ');

TEST(LlxSylmarkListing, ALabelledLineDefinesTheLabelAndDropsTheBytes)
{
    for (const char *Triple : {"sylmark---vbs2", "sylmark32---vbs2"}) {
        SCOPED_TRACE(Triple);
        Read R = read("0000001c: 3c 00 00 00 00 c0 91 00 MOV.i32 r0, r1\n", Triple);
        EXPECT_EQ(R.Status, VEXA_SYLMARK_LISTING_OK);
        EXPECT_TRUE(R.Diags.empty());
        EXPECT_EQ(R.Out, "\"0000001c\":" + Gap + "MOV.i32 r0, r1\n");
    }
}

TEST(LlxSylmarkListing, OtherArchitecturesPassUnchanged)
{
    const char *Text = "0000001c: 3c 00 00 00 00 c0 91 00 00 MOV r0\n";
    for (const char *Triple : {"drovane---vbs2", "x86_64-unknown-linux-gnu"}) {
        Read R = read(Text, Triple);
        EXPECT_EQ(R.Status, VEXA_SYLMARK_LISTING_OK);
        EXPECT_EQ(R.Out, Text);
        EXPECT_TRUE(R.Diags.empty());
    }
}

struct BadCase {
    const char *Text;
    unsigned Line;
    unsigned Column;
    const char *Message;
};

TEST(LlxSylmarkListing, WrongByteColumnsReportAtTheOffendingToken)
{
    const BadCase Cases[] = {
        // A ninth byte.
        {"0000001c: 3c 00 00 00 00 c0 91 00 00 MOV r0\n", 1, 35, kTooMany},
        // Seven bytes: the instruction name is met as the eighth.
        {"0000001c: 3c 00 00 00 00 c0 91 MOV r0\n", 1, 32, kInvalid},
        // One hexadecimal digit of two.
        {"0000001c: 3c 00 g0 00 00 c0 91 00 MOV r0\n", 1, 17, kInvalid},
        {"0000001c: 3c 00 0g 00 00 c0 91 00 MOV r0\n", 1, 17, kInvalid},
        // At a statement start, on a later line.
        {"MOV r0, r1\n3c 00 00 00 00 c0 91 00 00 MOV r0\n", 2, 25, kTooMany},
        {"MOV r0, r1\n  AD 00 g0 00 00 c0 91 00 MOV r0\n", 2, 9, kInvalid},
        // Too few bytes before the end of the line.
        {"AD 00 00\n", 1, 9, kInvalid},
    };
    for (const BadCase &C : Cases) {
        SCOPED_TRACE(C.Text);
        Read R = read(C.Text);
        EXPECT_EQ(R.Status, VEXA_SYLMARK_LISTING_INVALID);
        ASSERT_EQ(R.Diags.size(), 1u);
        EXPECT_EQ(R.Diags[0].Line, C.Line);
        EXPECT_EQ(R.Diags[0].Column, C.Column);
        EXPECT_EQ(R.Diags[0].Message, C.Message);
        // A failed statement is left as it stands.
        EXPECT_EQ(R.Out, C.Text);
    }
}

TEST(LlxSylmarkListing, AFailedStatementDoesNotStopTheRest)
{
    Read R = read("10: 3c 00 00 00 00 c0 91 MOV r0\n20: 3c 00 00 00 00 c0 91 00 MOV r1\n");
    EXPECT_EQ(R.Status, VEXA_SYLMARK_LISTING_INVALID);
    ASSERT_EQ(R.Diags.size(), 1u);
    EXPECT_EQ(R.Diags[0].Line, 1u);
    EXPECT_EQ(R.Out, "10: 3c 00 00 00 00 c0 91 MOV r0\n\"20\":" + Gap + "MOV r1\n");
}

TEST(LlxSylmarkListing, TwoLetterNamesAtAStatementStart)
{
    // Hexadecimal letters are a byte; other letters pass as the name.
    Read Ad = read("AD 00 00 00 00 c0 91 00 FADD r0\n");
    EXPECT_EQ(Ad.Status, VEXA_SYLMARK_LISTING_OK);
    EXPECT_EQ(Ad.Out, std::string(8, ' ') + "FADD r0\n");
    Read AdAlone = read("AD r0, r1\n");
    EXPECT_EQ(AdAlone.Status, VEXA_SYLMARK_LISTING_INVALID);
    ASSERT_EQ(AdAlone.Diags.size(), 1u);
    EXPECT_EQ(AdAlone.Diags[0].Message, kInvalid);
    EXPECT_EQ(AdAlone.Diags[0].Column, 4u);
    Read Or = read("OR r0, r1\n");
    EXPECT_EQ(Or.Status, VEXA_SYLMARK_LISTING_OK);
    EXPECT_EQ(Or.Out, "OR r0, r1\n");
    // Followed by a comma or nothing, a two-letter name is not checked.
    Read Comma = read("AD, r0\nAD\n");
    EXPECT_EQ(Comma.Status, VEXA_SYLMARK_LISTING_OK);
    EXPECT_EQ(Comma.Out, "AD, r0\nAD\n");
}

TEST(LlxSylmarkListing, DirectionalLabelsAndLiteralsKeepTheirMeaning)
{
    const char *Text = "1:\n  b 1b\n1: .word 0x10\nlabel: .byte 12\n  MOV r0, 0x10 # 3c 00\n";
    Read R = read(Text);
    EXPECT_EQ(R.Status, VEXA_SYLMARK_LISTING_OK);
    EXPECT_TRUE(R.Diags.empty());
    EXPECT_EQ(R.Out, Text);
    // Bytes after a directional label are removed as after any other.
    Read Bytes = read("1: 3c 00 00 00 00 c0 91 00 MOV r0\n");
    EXPECT_EQ(Bytes.Status, VEXA_SYLMARK_LISTING_OK);
    EXPECT_EQ(Bytes.Out, "1:" + Gap + "MOV r0\n");
    // A label's byte column must begin with a byte: a directive with a
    // two-digit operand is no listing.
    Read Directive = read("l: .byte 12\n");
    EXPECT_EQ(Directive.Status, VEXA_SYLMARK_LISTING_OK);
    EXPECT_EQ(Directive.Out, "l: .byte 12\n");
    // A first token that is no byte is checked as the next statement's start.
    Read NoByte = read("0000001c: g0 00 00 00 00 c0 91 00 MOV r0\n");
    EXPECT_EQ(NoByte.Status, VEXA_SYLMARK_LISTING_INVALID);
    ASSERT_EQ(NoByte.Diags.size(), 1u);
    EXPECT_EQ(NoByte.Diags[0].Column, 11u);
}

TEST(LlxSylmarkListing, StatementSeparatorsAndCommentsEndStatements)
{
    Read R = read("0c: 3c 00 00 00 00 c0 91 00 MOV r0; 1c: 3d 00 00 00 00 c0 91 00 MOV r1 # 00\n");
    EXPECT_EQ(R.Status, VEXA_SYLMARK_LISTING_OK);
    EXPECT_EQ(R.Out, "\"0c\":" + Gap + "MOV r0; \"1c\":" + Gap + "MOV r1 # 00\n");
}

TEST(LlxSylmarkListing, OddInputEndsInStatusesNotCrashes)
{
    const char *Inputs[] = {"",        ":",           "0", "0000001c:", "0000001c: 3", "1c: 3c",   "\"unterminated",
                            "/* open", "a: \"x\" 00", "7", "ff ff",     "0x",          "12:34:56", "\n\n;;;"};
    for (const char *Text : Inputs) {
        SCOPED_TRACE(Text);
        Read R = read(Text);
        EXPECT_TRUE(R.Status == VEXA_SYLMARK_LISTING_OK || !R.Diags.empty());
    }
    // Only a label's byte column is checked when its statement ends early.
    Read Short = read("1c: 3c 00");
    EXPECT_EQ(Short.Status, VEXA_SYLMARK_LISTING_INVALID);
    ASSERT_EQ(Short.Diags.size(), 1u);
    EXPECT_EQ(Short.Diags[0].Column, 10u);
}

TEST(LlxSylmarkListing, BytePairLexing)
{
    const struct {
        const char *Text;
        size_t Length;
        uint64_t Value;
    } Cases[] = {
        {"3f", 2, 63},   {"7 ", 2, 7},     {"0b", 2, 11}, {"12", 2, 18}, {"123", 2, 18},
        {"0x10", 4, 16}, {"0X1f,", 4, 31}, {"5", 1, 5},   {"5\n", 1, 5}, {"9z", 2, 9},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text);
        SylmarkPairToken T = vexa_lex_sylmark_pair(C.Text);
        EXPECT_EQ(T.Length, C.Length);
        EXPECT_EQ(T.Value, C.Value);
    }
}

} // namespace
