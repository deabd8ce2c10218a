// Clause-header fields, FAU names and target expressions.

#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"
#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/ADT/Triple.h>
#include <llvm/MC/MCAsmInfo.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCSymbol.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

// Checks the bit layout of the clause header, the recognition of FAU names, and the target
// expressions that carry a lane and a kind. The header tests start from plain 64-bit words or the
// default 0x1800, encode or decode fields by numeric id, and compare whole words so that a stray
// change in a neighbouring field shows up. The flow code sits in bits 11 to 13, where the helper
// below reads it; 0x1800 holds code 3. The name tests depend on a shared backend option that one
// of them switches on and back off. The expression tests build their nodes in one context per test
// and check how suffix, requested lane and kind combine.
uint64_t pFlow(uint64_t Header)
{
    return (Header >> 11) & 7;
}

TEST(DrovaneHeaderFields, Records)
{
    std::set<unsigned> Ids;
    // Probes beyond the last id on purpose. 57 ids with 2 as the lowest and 58 as the highest
    // leave no gap, so each id from 2 to 58 has a record.
    for (uint32_t Id = 0; Id < 64; ++Id)
        if (drovane_header_field_row(Id) != nullptr)
            Ids.insert(Id);
    EXPECT_EQ(Ids.size(), 57u);
    EXPECT_EQ(*Ids.begin(), 2u);
    EXPECT_EQ(*Ids.rbegin(), 58u);
    // Every listed value sits in its field's bits; the message-type fields
    // have no encoding 11.
    for (unsigned Id : Ids) {
        const DrovaneHeaderFieldRow &F = drovane_header_field(Id);
        EXPECT_STREQ(F.Name, "");
        for (const DrovaneHeaderMember &M : drovane_header_field_values(F)) {
            const DrovaneHeaderFieldRow &V = drovane_header_field(M.Id);
            EXPECT_EQ(V.Offset, F.Offset) << Id << " " << M.Id;
            EXPECT_EQ(V.Width, F.Width) << Id << " " << M.Id;
            // A field's id can itself stand for a value: decoding message code 0 gives
            // HF_MESSAGE_TYPE back. A member with the same encoding could not be told apart from
            // it.
            EXPECT_NE(V.Encoding, F.Encoding) << Id << " " << M.Id;
            EXPECT_LT(V.Encoding, 1u << V.Width);
        }
    }
    // The ids run on across the unused code 11: 18 is code 10 and 19 is code 12, and ids 33 and 34
    // repeat the same two codes.
    EXPECT_EQ(drovane_header_field(18).Encoding, 10u);
    EXPECT_EQ(drovane_header_field(33).Encoding, 10u);
    EXPECT_EQ(drovane_header_field(19).Encoding, 12u);
    EXPECT_EQ(drovane_header_field(34).Encoding, 12u);
    EXPECT_EQ(drovane_header_field(2).Encoding, 15u);
    EXPECT_EQ(drovane_header_field_values(drovane_header_field(HF_MESSAGE_TYPE)).size(), 15u);
    EXPECT_EQ(drovane_header_field_values(drovane_header_field(HF_FLOW)).size(), 4u);
    // No record: the empty one.
    const DrovaneHeaderFieldRow &None = drovane_header_field(60);
    EXPECT_EQ(None.Width, 0u);
}

// The result depends on the sort of id. The message type gives the id of the value found, the id
// of a single value or flag gives 1 or 0, and a raw field gives its number.
TEST(DrovaneHeaderFields, Decoding)
{
    const uint64_t Default = drovane_default_header_word();
    EXPECT_EQ(Default, 0x1800u);
    EXPECT_EQ(drovane_decode_header_field(Default, HF_MESSAGE_TYPE), uint64_t(HF_MESSAGE_TYPE));
    EXPECT_EQ(drovane_decode_header_field(Default, 9), 0u);
    // 0x1800 >> 11 is 3, the code for ef_nbb without a branch flag, so neither branch id reads as
    // set.
    EXPECT_EQ(drovane_decode_header_field(Default, HF_EF_NBB), 1u);
    EXPECT_EQ(drovane_decode_header_field(Default, HF_BR_PC), 0u);
    EXPECT_EQ(drovane_decode_header_field(Default, HF_BRANCH), 0u);
    EXPECT_EQ(drovane_decode_header_field(Default, HF_FLOW), 0u);
    // Puts a different value in each field so that a wrong offset cannot pass by chance: code 12
    // from bit 35, 5 in bits 32 to 34, 0xA5 in bits 24 to 31, 33 in bits 18 to 23, and the flag of
    // id 3 in bit 7.
    uint64_t H = uint64_t(12) << 35 | uint64_t(5) << 32 | uint64_t(0xA5) << 24 | uint64_t(33) << 18 | 1u << 7;
    EXPECT_EQ(drovane_decode_header_field(H, HF_MESSAGE_TYPE), 19u);
    EXPECT_EQ(drovane_decode_header_field(H, 19), 1u);
    EXPECT_EQ(drovane_decode_header_field(H, HF_RAW_32_34), 5u);
    EXPECT_EQ(drovane_decode_header_field(H, HF_BIT_SET), 0xA5u);
    EXPECT_EQ(drovane_decode_header_field(H, HF_RAW_18_23), 33u);
    EXPECT_EQ(drovane_decode_header_field(H, 3), 1u);
    EXPECT_EQ(drovane_decode_modifier(0, H, 58), 0u);
    // Encoding 11 is no value of the message type.
    EXPECT_EQ(drovane_decode_header_field(uint64_t(11) << 35, HF_MESSAGE_TYPE), 0u);
    // Bit 16: 42 set, 43 clear.
    EXPECT_EQ(drovane_decode_header_field(1u << 16, 42), 1u);
    EXPECT_EQ(drovane_decode_header_field(1u << 16, 43), 0u);
    EXPECT_EQ(drovane_decode_header_field(0, 43), 1u);

    // The row number is the flow code. The first id is the end flag and the second the branch
    // flag, with 0 where the code has no branch flag.
    const uint32_t Pairs[8][2] = {
        {HF_EOS, HF_BR_UNCOND},   {HF_EF_NBB, HF_BR_PC}, {HF_EF_NBB, HF_BR_UNCOND}, {HF_EF_NBB, 0},
        {HF_EF_BB, HF_BR_UNCOND}, {HF_EF_BB, 0},         {HF_EF_WE, HF_BR_UNCOND},  {HF_EF_WE, 0}};
    // The pair comes back packed, with the branch id in the upper 32 bits and the end flag in the
    // lower. Code 1 therefore gives HF_BR_PC << 32 | HF_EF_NBB.
    for (unsigned Code = 0; Code < 8; ++Code)
        EXPECT_EQ(drovane_flow_code_pair(Code), uint64_t(Pairs[Code][1]) << 32 | Pairs[Code][0]) << Code;
}

// End flag and branch flag share one three-bit code, so setting either one means decoding the
// present pair, replacing one half and finding the code of the new pair. If no code fits, the
// result is 0 and the error text is filled in.
TEST(DrovaneHeaderFields, ShaderFlowCombinations)
{
    const uint64_t Default = drovane_default_header_word();
    std::string E;
    // Code 3 is ef_nbb alone; adding br_pc gives the pair ef_nbb:br_pc, which is code 1. Asking
    // for eos next would need eos:br_pc, and no code stands for that.
    uint64_t Pc = drovane_encode_header_field(Default, HF_BR_PC, {}, E);
    EXPECT_TRUE(E.empty());
    EXPECT_EQ(pFlow(Pc), 1u);
    EXPECT_EQ(drovane_encode_header_field(Pc, HF_EOS, {}, E), 0u);
    EXPECT_EQ(E, "Invalid ShaderFlow flags combination. Valid combinations are:\neos:br_uncond, ef_nbb:br_pc, "
                 "ef_nbb:br_uncond, ef_nbb, ef_bb:br_uncond, ef_bb, ef_we:br_uncond, ef_we");
    // Removes the text of the expected failure, which would otherwise make the check for an empty
    // error below fail.
    E.clear();
    uint64_t Uncond = drovane_encode_header_field(Default, HF_BR_UNCOND, {}, E);
    EXPECT_EQ(pFlow(Uncond), 2u);
    EXPECT_EQ(pFlow(drovane_encode_header_field(Uncond, HF_EOS, {}, E)), 0u);
    EXPECT_TRUE(E.empty());
    // eos needs br_uncond; ef_bb and ef_we take br_uncond but not br_pc.
    struct Case {
        unsigned From, Id;
        int Want; // -1: an error
    };
    // Setting an end flag keeps the branch flag already there: code 2 is ef_nbb:br_uncond, so
    // ef_bb turns it into 4 and ef_we into 6, while from 3, which has no branch flag, ef_bb gives
    // 5.
    const Case Cases[] = {{3, HF_EOS, -1},      {3, HF_EF_BB, 5},  {2, HF_EF_BB, 4},  {2, HF_EF_WE, 6},
                          {7, HF_BR_UNCOND, 6}, {7, HF_BR_PC, -1}, {5, HF_BR_PC, -1}, {0, HF_EF_NBB, 2},
                          {0, HF_BR_PC, -1},    {1, HF_EF_WE, -1}, {4, HF_EF_NBB, 2}};
    for (const Case &C : Cases) {
        std::string Error;
        // Bit 50 lies outside the flow field. It must survive a successful change, and on failure
        // it makes clear that the whole word comes back as 0 and not just the field.
        uint64_t Header = uint64_t(C.From) << 11 | uint64_t(1) << 50;
        uint64_t R = drovane_encode_header_field(Header, C.Id, {}, Error);
        if (C.Want < 0) {
            EXPECT_EQ(R, 0u) << C.From << " " << C.Id;
            // Failure has to be read from the error text. A result of 0 can also be valid, as when
            // id 43 clears the only bit set in a header.
            EXPECT_FALSE(Error.empty());
        } else {
            EXPECT_EQ(R, uint64_t(C.Want) << 11 | uint64_t(1) << 50) << C.From << " " << C.Id;
            EXPECT_TRUE(Error.empty());
        }
    }
}

TEST(DrovaneHeaderFields, Setting)
{
    std::string E;
    // The list holds bit numbers within the field, not a mask. The field starts at bit 24, so 1
    // and 3 set bits 25 and 27.
    EXPECT_EQ(drovane_encode_header_field(0, HF_BIT_SET, {1, 3}, E), (1u << 25) | (1u << 27));
    EXPECT_EQ(drovane_set_header_field(0, 0, HF_RAW_18_23, E, {7}), uint64_t(7) << 18);
    // Starts from all ones, which shows that the six bits are cleared before 7 is written and that
    // the bits around them are untouched.
    EXPECT_EQ(drovane_set_header_field(0, ~uint64_t(0), HF_RAW_18_23, E, {7}), ~(uint64_t(0x3F) << 18) | 7u << 18);
    // A value sets its field's encoding, a flag its bit; others stay.
    uint64_t H = drovane_encode_header_field(0x1800, 20, {}, E);
    EXPECT_EQ(H, 0x1800u | uint64_t(13) << 35);
    // Code 1 replaces code 13. Merely or-ing it in would leave 13, since 13 already contains bit
    // 0.
    EXPECT_EQ(drovane_encode_header_field(H, 9, {}, E), 0x1800u | uint64_t(1) << 35);
    EXPECT_EQ(drovane_encode_header_field(0, 3, {}, E), 1u << 7);
    // Ids 42 and 43 are the two states of bit 16, so setting 43 clears the bit.
    EXPECT_EQ(drovane_encode_header_field(1u << 16, 43, {}, E), 0u);
    EXPECT_EQ(drovane_encode_header_field(0, 42, {}, E), 1u << 16);
    EXPECT_TRUE(E.empty());
    // A raw value wider than its field keeps to the field.
    EXPECT_EQ(drovane_encode_header_field(0, HF_RAW_32_34, {9}, E), uint64_t(1) << 32);
    EXPECT_EQ(drovane_set_header_field_raw(0, 0x1800, HF_MESSAGE_TYPE, 16), 0x1800u | uint64_t(16) << 35);
    // Clearing the flow field removes exactly bits 11 to 13, the mask 0x3800.
    EXPECT_EQ(drovane_set_header_field_raw(0, ~uint64_t(0), HF_FLOW, 0), ~uint64_t(0x3800));

    // The mapping is no fixed offset and has to be kept as a table: 9 to 21 move up by 15 in the
    // rows listed, 22 moves by 16, 2 goes to 37, and 23, 24 and 25 all give 24.
    const unsigned Second[][2] = {{9, 24}, {10, 25}, {18, 33}, {19, 34}, {21, 36},
                                  {2, 37}, {22, 38}, {23, 24}, {24, 24}, {25, 24}};
    for (const auto &S : Second)
        EXPECT_EQ(drovane_second_message_value(0, S[0]), S[1]) << S[0];
    // An id outside the mapping gives 0, which is no valid header id.
    EXPECT_EQ(drovane_second_message_value(0, 40), 0u);
}

std::string pPrinted(uint64_t Header, unsigned Group)
{
    std::string S;
    raw_string_ostream OS(S);
    drovane_print_header_fields(0, OS, Header, Group);
    // str() flushes the stream before it returns the text, so nothing is left in its buffer.
    return OS.str();
}

TEST(DrovaneHeaderFields, PrintingShowsSeparatorsAndNumbers)
{
    // The names are empty: separators and the parenthesised numbers.
    EXPECT_EQ(pPrinted(0x1800, 1), "");
    EXPECT_EQ(pPrinted(0x1800, 0), "");
    std::string E;
    uint64_t H = drovane_encode_header_field(0x1800, HF_BR_PC, {}, E);
    H = drovane_encode_header_field(H, HF_BIT_SET, {1, 3}, E);
    H = drovane_encode_header_field(H, HF_RAW_32_34, {5}, E);
    // The bit set is printed as the bit numbers that were put in, 1 and 3, and not as the mask
    // value 10.
    EXPECT_EQ(pPrinted(H, 1), "::(1, 3):(5)");
    // Field 39 shows as 0 when the clause has a message.
    EXPECT_EQ(pPrinted(0x1800 | uint64_t(1) << 35, 1), ":(0)");
    // Message code 15, which is id 2, is an exception: the clause has a message type, yet nothing
    // is printed.
    EXPECT_EQ(pPrinted(0x1800 | uint64_t(15) << 35, 1), "");
    // Group 0 never prints field 45.
    EXPECT_EQ(pPrinted(uint64_t(63) << 18, 0), "");
}

// Without the option a uniform name is "u" followed by digits and nothing else. With it, text
// after the digits is accepted as well, but a digit must still come directly after the "u".
TEST(DrovaneFau, Names)
{
    vexa::VexaOptionRef<bool> &Decorate = vexa::vexa_backend_options().DecorateFAU;
    // The plain column and the later lookups assume that the option is off at the start.
    ASSERT_FALSE(Decorate.get());
    struct Case {
        const char *Text;
        bool Plain, Decorated;
    };
    const Case Cases[] = {{"u12", true, true},  {"u12x", false, true}, {"u", false, false},
                          {"x1", false, false}, {"u0", true, true},    {"ux1", false, false},
                          {"u127", true, true}, {"U1", false, false},  {"u3_4", false, true}};
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_is_uniform_name(C.Text), C.Plain) << C.Text;
    // The option is shared by the process, so it has to be reset before the test ends. Only EXPECT
    // checks stand between here and the reset; a failing ASSERT would return early and leave the
    // option on for other tests.
    Decorate.set(true);
    for (const Case &C : Cases)
        EXPECT_EQ(drovane_is_uniform_name(C.Text), C.Decorated) << C.Text;
    unsigned Code = 0;
    EXPECT_TRUE(drovane_fau_source_code("u12x", &Code));
    // The text after the digits is dropped from the number: "u12x" gives 12, and with the uniform
    // bit 0x80 the code is 0x8C.
    EXPECT_EQ(Code, 12u | 0x80u);
    Decorate.set(false);

    EXPECT_EQ(drovane_uniform_name_prefix(), "u");
    EXPECT_STREQ(drovane_uniform_reg_name(0), "u0");
    EXPECT_STREQ(drovane_uniform_reg_name(127), "u127");
    EXPECT_EQ(drovane_uniform_reg_name(128), nullptr);
    // Both operands are C string pointers, so this compares addresses: the table and the accessor
    // must hand out the same string.
    EXPECT_EQ(drovane_uniform_reg_names()[45], drovane_uniform_reg_name(45));

    // Uniforms get 0x80 plus their number, so u17 is 128 + 17 = 145. Special names have small
    // codes, with the blend descriptors counting up from 8. A .w0 or .w1 suffix does not change
    // the code, and upper-case spellings are refused.
    const struct {
        const char *Text;
        bool Fau;
        unsigned Code;
    } Codes[] = {{"u17", true, 145},
                 {"u0", true, 0x80},
                 {"u127", true, 0xFF},
                 {"u3.w1", true, 0x83},
                 {"lane_id", true, 1},
                 {"sample", true, 6},
                 {"blend_descriptor_7", true, 15},
                 {"blend_descriptor_0.w0", true, 8},
                 {"LANE_ID", false, 0},
                 {"foo", false, 0},
                 {"u", false, 0},
                 {"u128", false, 0}};
    for (const auto &C : Codes) {
        unsigned Got = 0;
        EXPECT_EQ(drovane_fau_source_code(C.Text, &Got), C.Fau) << C.Text;
        // Got is compared only after a successful lookup; for a refused name its content is not
        // part of what is checked.
        if (C.Fau) {
            EXPECT_EQ(Got, C.Code) << C.Text;
        }
        // For u128 only the code lookup is pinned down: no code exists past u127. What
        // drovane_is_fau_name says about it is left open.
        if (StringRef(C.Text) != "u128") {
            EXPECT_EQ(drovane_is_fau_name(C.Text), C.Fau) << C.Text;
        }
    }
    // 7 lies in the gap between sample (6) and the first blend descriptor (8), and 16 comes just
    // after the last descriptor.
    EXPECT_EQ(drovane_fau_special_by_code(7), nullptr);
    EXPECT_EQ(drovane_fau_special_by_code(16), nullptr);
    ASSERT_NE(drovane_fau_special_by_code(4), nullptr);
    EXPECT_STREQ(drovane_fau_special_by_code(4)->Name, "framebuffer_size");
    EXPECT_EQ(drovane_fau_special_by_name("Lane_Id"), nullptr);
    EXPECT_TRUE(drovane_fau_is_uniform(0x83));
    EXPECT_EQ(drovane_fau_index(0x83), 3u);
    EXPECT_FALSE(drovane_fau_is_uniform(5));
}

// Members are initialized in the order of their declaration, so MAI has to stay above Ctx, which
// is built with its address. The context owns the expressions and symbols, so the tests never free
// them.
struct Expressions : ::testing::Test {
    MCAsmInfo MAI;
    MCContext Ctx{Triple("drovane"), &MAI, nullptr, nullptr};

    const MCExpr *sym(const char *Name) { return MCSymbolRefExpr::create(Ctx.getOrCreateSymbol(Name), Ctx); }
    const MCExpr *num(int64_t V) { return MCConstantExpr::create(V, Ctx); }
    std::string print(const DrovaneMCExpr *E)
    {
        std::string S;
        raw_string_ostream OS(S);
        drovane_print_target_expr(OS, *E);
        return OS.str();
    }
    // Valid only when the inner expression is a plain symbol reference; cast asserts on a number
    // or a sum.
    StringRef innerName(const DrovaneMCExpr *E) { return cast<MCSymbolRefExpr>(E->getInner())->getSymbol().getName(); }
};

TEST_F(Expressions, CreationFromSuffixedNames)
{
    struct Case {
        const char *Name;
        uint32_t Lane, Kind;
        const char *Inner;
        uint32_t WantLane, WantKind;
    };
    // Lane 1 is .w0 and 2 is .w1; kind 2 is PC-relative and 3 its upper word. "foo.w1" loses its
    // suffix and gets lane 2, becomes kind 2 as a non-FAU symbol, and then the lane folds into the
    // kind, which leaves lane 0 and kind 3.
    const Case Cases[] = {
        {"foo.w1", 0, 0, "foo", 0, 3},       // PC-relative upper word
        {"foo.w0", 0, 0, "foo", 0, 2},       // PC-relative
        {"u3.w0", 0, 0, "u3", 1, 0},         // a FAU name stays plain
        {"u3", 2, 0, "u3", 2, 0},            // the requested lane
        {"foo", 0, 0, "foo", 0, 2},          // a symbol is PC-relative
        {"foo", 0, 4, "foo", 0, 4},          // unless a kind is asked for
        {"foo", 2, 2, "foo", 0, 3},          // the lane folds into the kind
        {"foo.pcrel", 0, 4, "foo", 0, 2},    // the suffix's kind wins
        {"foo.pcrel.w1", 1, 0, "foo", 1, 3}, // not PC-relative for folding
        {"u3.w0.w1", 2, 1, "u3", 2, 1},      // both lanes: ignored
        {"lane_id.w1", 0, 0, "lane_id", 2, 0},
    };
    for (const Case &C : Cases) {
        const DrovaneMCExpr *E = DrovaneMCExpr::create(sym(C.Name), C.Lane, C.Kind, Ctx);
        // The suffix must be gone from the symbol as well: the new expression refers to "foo", not
        // to a symbol called "foo.w1".
        EXPECT_EQ(innerName(E), C.Inner) << C.Name;
        EXPECT_EQ(E->getLane(), C.WantLane) << C.Name;
        EXPECT_EQ(E->getKind(), C.WantKind) << C.Name;
    }
    // Compound expressions: PC-relative when they name a non-FAU symbol.
    const MCExpr *TexPlus4 = MCBinaryExpr::createAdd(sym("tex"), num(4), Ctx);
    EXPECT_EQ(DrovaneMCExpr::create(TexPlus4, 0, 0, Ctx)->getKind(), 2u);
    const MCExpr *UPlus4 = MCBinaryExpr::createAdd(sym("u4"), num(4), Ctx);
    EXPECT_EQ(DrovaneMCExpr::create(UPlus4, 0, 0, Ctx)->getKind(), 0u);
    // A bare number names no symbol, so it stays plain and its lane is not folded. The folding
    // below happens only because kind 2 is asked for outright.
    EXPECT_EQ(DrovaneMCExpr::create(num(5), 1, 0, Ctx)->getKind(), 0u);
    const DrovaneMCExpr *Folded = DrovaneMCExpr::create(num(5), 2, 2, Ctx);
    EXPECT_EQ(Folded->getLane(), 0u);
    EXPECT_EQ(Folded->getKind(), 3u);
}

TEST_F(Expressions, PrintedForms)
{
    // The kind selects the number format: 1 and 3 print decimal with a leading #, 4 and 5 print
    // hexadecimal. A .w1 can come from the kind, as with 3 and 5, or from the lane, as with u2.
    EXPECT_EQ(print(DrovaneMCExpr::create(num(16), 0, 1, Ctx)), "#16");
    EXPECT_EQ(print(DrovaneMCExpr::create(num(255), 0, 5, Ctx)), "0xff.w1");
    EXPECT_EQ(print(DrovaneMCExpr::create(MCBinaryExpr::createAdd(sym("tex"), num(4), Ctx), 0, 2, Ctx)), "(tex+4)");
    EXPECT_EQ(print(DrovaneMCExpr::create(num(8), 0, 3, Ctx)), "#8.w1.pcrel");
    EXPECT_EQ(print(DrovaneMCExpr::create(num(8), 1, 4, Ctx)), "0x8.w0");
    EXPECT_EQ(print(DrovaneMCExpr::create(sym("u2"), 2, 0, Ctx)), "u2.w1");
    // No .pcrel is printed for a symbol, because create makes a bare non-FAU symbol PC-relative
    // anyway. A number has no such default and needs the suffix, as #8.w1.pcrel shows.
    EXPECT_EQ(print(DrovaneMCExpr::create(sym("tex"), 0, 2, Ctx)), "tex");
    // LLVM's own form: the inner expression only.
    std::string S;
    raw_string_ostream OS(S);
    DrovaneMCExpr::create(num(8), 0, 3, Ctx)->print(OS, &MAI);
    EXPECT_EQ(OS.str(), "8");
}

TEST(DrovaneLaneSuffixes, Parsing)
{
    struct Case {
        bool Keep;
        std::vector<unsigned> Ids;
        bool Error;
        uint32_t Lane, Kind;
        std::vector<unsigned> Left;
    };
    const unsigned W0 = DROVANE_MOD_W0, W1 = DROVANE_MOD_W1, Pc = DROVANE_MOD_PCREL, Neg = DROVANE_MOD_NEG;
    // The function returns true on error. It takes .pcrel out of the list in both modes, whereas
    // the lane ids are removed only when Keep is false. With Keep set, the lanes are neither
    // reported nor counted, so W0 together with W1 is no error there.
    const Case Cases[] = {
        {false, {W0}, false, 1, 0, {}},
        {false, {Neg, W1}, false, 2, 0, {Neg}},
        {false, {Pc}, false, 0, 2, {}},
        {false, {W1, Pc}, false, 0, 3, {}},
        {false, {W0, Neg, W1}, true, 0, 0, {Neg}},
        {true, {W0, Pc, Neg}, false, 0, 2, {W0, Neg}},
        {true, {W0, W1}, false, 0, 0, {W0, W1}},
    };
    for (const Case &C : Cases) {
        SmallVector<unsigned, 4> Ids(C.Ids.begin(), C.Ids.end());
        // Starts from values that no case expects, so an output the function failed to write would
        // be noticed, including an old error text after a successful call.
        uint32_t Lane = 9, Kind = 9;
        std::string Error = "old";
        EXPECT_EQ(drovane_parse_lane_suffixes(C.Keep, Ids, &Lane, &Kind, &Error), C.Error) << &C - Cases;
        EXPECT_EQ(Error, C.Error ? "Multiple .w0/.w1 modifiers" : "") << &C - Cases;
        EXPECT_EQ(Lane, C.Lane) << &C - Cases;
        EXPECT_EQ(Kind, C.Kind) << &C - Cases;
        EXPECT_EQ(std::vector<unsigned>(Ids.begin(), Ids.end()), C.Left) << &C - Cases;
    }
}

TEST_F(Expressions, FauSourcesOfOperands)
{
    bool Upper = false;
    unsigned Code = 0;
    // The .w1 suffix is reported through Upper and not in the code: u9 gives 0x80 + 9 = 0x89
    // either way.
    EXPECT_TRUE(drovane_operand_fau_source(*DrovaneMCExpr::create(sym("u9.w1"), 0, 0, Ctx), &Upper, &Code));
    EXPECT_TRUE(Upper);
    EXPECT_EQ(Code, 0x89u);
    EXPECT_TRUE(drovane_operand_fau_source(*DrovaneMCExpr::create(sym("warp_id"), 1, 0, Ctx), &Upper, &Code));
    // Upper still holds true from the call before, so this also shows that lane 1 writes false
    // explicitly.
    EXPECT_FALSE(Upper);
    EXPECT_EQ(Code, 2u);
    EXPECT_FALSE(drovane_operand_fau_source(*DrovaneMCExpr::create(sym("tex"), 0, 0, Ctx), &Upper, &Code));
    EXPECT_FALSE(drovane_operand_fau_source(*DrovaneMCExpr::create(num(3), 0, 0, Ctx), &Upper, &Code));
    EXPECT_TRUE(drovane_expr_has_non_fau_symbol(MCUnaryExpr::createMinus(sym("tex"), Ctx)));
    EXPECT_FALSE(drovane_expr_has_non_fau_symbol(MCBinaryExpr::createAdd(sym("u1"), sym("lane_id"), Ctx)));
    // The search goes through unary and binary nodes but does not look inside an expression that
    // is already a target expression, so the wrapped "tex" is not found.
    EXPECT_FALSE(drovane_expr_has_non_fau_symbol(DrovaneMCExpr::create(sym("tex"), 0, 0, Ctx)));
}

} // namespace
