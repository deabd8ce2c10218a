// Selection of what GLES shaders bring to the selector beyond their
// outputs and inputs: the depth and stencil emits, the texture operations,
// the tile and attribute accesses and the narrow conversions. Each function
// selects, passes the machine verifier and holds the rows its nodes take.

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_modifiers.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "tests/compiler/backend/drovane/drovane_inserter_lists.h"
#include "tests/compiler/backend/drovane/drovane_select_pipeline.h"
#include "tests/compiler/backend/drovane/drovane_selector_fixture.h"
#include "tests/compiler/llvm-changes/llx_arena_records.h"

#include <gtest/gtest.h>

#include <llvm/MC/MCSubtargetInfo.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every row a selected function holds exists on the GPU it was selected for
// (Gx02): a row that GPU lacks would fail at encoding.
void pExpectRowsAvailable(const char *IR)
{
    DrovaneSelected S = drovane_select_ir(IR);
    ASSERT_TRUE(S.Parsed);
    EXPECT_EQ(S.Errors, 0u) << S.Mir;
    std::unique_ptr<llvm::DrovaneTargetMachine> TM = drovane_test_machine();
    ASSERT_TRUE(TM);
    const llvm::MCSubtargetInfo &STI = *TM->getMCSubtargetInfo();
    unsigned Rows = 0;
    for (size_t At = S.Mir.find(" DRV"); At != std::string::npos; At = S.Mir.find(" DRV", At + 1)) {
        const unsigned Row = unsigned(std::strtoul(S.Mir.c_str() + At + 4, nullptr, 10));
        ++Rows;
        EXPECT_TRUE(drovane_is_opcode_available(llvm::Drovane::DRV0164 + (Row - 164), STI)) << Row << "\n" << S.Mir;
    }
    EXPECT_GT(Rows, 0u);
}

// Every two-source row of a selected function takes each modifier of its
// trailing list: the encoder drops one the row does not take, and the mode
// with it.
void pExpectTrailingListsTaken(const char *IR)
{
    DrovaneSelected S = drovane_select_ir(IR);
    ASSERT_TRUE(S.Parsed);
    unsigned Lists = 0;
    std::istringstream Lines(S.Mir);
    for (std::string Line; std::getline(Lines, Line);) {
        const size_t At = Line.find("= DRV");
        if (At == std::string::npos)
            continue;
        const unsigned Row = unsigned(std::strtoul(Line.c_str() + At + 5, nullptr, 10));
        std::string Ops = Line.substr(At + 10);
        Ops = Ops.substr(0, std::min(Ops.find(" ::"), Ops.find(", debug-location")));
        std::vector<std::string> Fields;
        for (size_t From = 0;;) {
            const size_t Comma = Ops.find(", ", From);
            Fields.push_back(Ops.substr(From, Comma - From));
            if (Comma == std::string::npos)
                break;
            From = Comma + 2;
        }
        if (Fields.size() != 5)
            continue;
        const uint64_t List = std::strtoull(Fields[4].c_str(), nullptr, 10);
        DrovaneSrcModRef Ref;
        DrovaneSrcModRef::init(&Ref, llvm::Drovane::DRV0164 + (Row - 164), DROVANE_ROLE_TRAILING);
        for (unsigned K = 0; K < ((List >> 4) & 0xF); ++K) {
            const unsigned Id = unsigned((List >> (8 * (K + 1))) & 0xFF);
            ++Lists;
            EXPECT_NE(Ref.findModifier(Id), unsigned(DROVANE_FAMILY_NOT_ACCEPTED)) << Row << " " << Id << "\n" << Line;
        }
    }
    EXPECT_GT(Lists, 0u) << S.Mir;
}

// The emits take their message pseudos, which the custom inserter turns
// into message 691: depth in its first source, stencil in its second,
// coverage in its third, and the list naming what is written (186 "z",
// 154 "stencil").
TEST(DrovaneISelShader, DepthAndStencilEmitsBecomeTheirMessage)
{
    // Depth, stencil and coverage each in their own source.
    const std::string ZS = "DRV0691 %0:gpregs, 0, %3:gpregs, 0, %2:gpregs, 0, " + drovane_inserter_list(186, 154) +
                           " :: (store (s8)",
                      Z = "DRV0691 %0:gpregs, 0, 0, 0, %1:gpregs, 0, " + drovane_inserter_list(186) + " :: (store (s8)",
                      S = "DRV0691 0, 0, %2:gpregs, 0, %1:gpregs, 0, " + drovane_inserter_list(154) + " :: (store (s8)";
    const DrovaneSelectCase Cases[] = {
        {"depth and stencil",
         "declare i32 @llvm.drovane.1663(float, i8, i32)\n"
         "define i32 @f(float %d, i32 %s, i32 %c) {\n"
         "  %s8 = trunc i32 %s to i8\n"
         "  %r = call i32 @llvm.drovane.1663(float %d, i8 %s8, i32 %c)\n  ret i32 %r\n}\n",
         {"DRV0691", ZS.c_str()}},
        {"depth",
         "declare i32 @llvm.drovane.1662(float, i32)\n"
         "define i32 @f(float %d, i32 %c) {\n"
         "  %r = call i32 @llvm.drovane.1662(float %d, i32 %c)\n  ret i32 %r\n}\n",
         {"DRV0691", Z.c_str()}},
        {"stencil",
         "declare i32 @llvm.drovane.1623(i8, i32)\n"
         "define i32 @f(i32 %s, i32 %c) {\n"
         "  %s8 = trunc i32 %s to i8\n"
         "  %r = call i32 @llvm.drovane.1623(i8 %s8, i32 %c)\n  ret i32 %r\n}\n",
         {"DRV0691 0, 0,", S.c_str()}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// A fragment shader's colour write (1396, 1648: the colour, the render
// target, the coverage) leaves as the blend message of its colour's width,
// the colour in D0 or Q0, the coverage in R60 and the render target's
// blend descriptor, by name, in its last two sources; outside a fragment
// shader it stays the store of its size.
TEST(DrovaneISelShader, FragmentColourWritesBecomeBlendMessages)
{
    struct Case {
        const char *Name;
        const char *Type;
        unsigned Intrinsic;
        unsigned Target;
        bool Fragment;
        std::vector<std::string> Fragments;
    };
    const Case Cases[] = {
        {"four halves to target 0",
         "<4 x half>",
         1396,
         0,
         true,
         {"$d0 = COPY", "$r60 = COPY", "$r48 = DRV1110 $d0, 0, $r60, 0, &blend_descriptor_0, 0, &blend_descriptor_0"}},
        {"four floats to target 3",
         "<4 x float>",
         1396,
         3,
         true,
         {"$q0 = COPY", "$r48 = DRV1111 $q0, 0, $r60, 0, &blend_descriptor_3, 0, &blend_descriptor_3"}},
        {"four integers to target 7",
         "<4 x i32>",
         1648,
         7,
         true,
         {"$r48 = DRV1111 $q0, 0, $r60, 0, &blend_descriptor_7, 0, &blend_descriptor_7"}},
        {"four floats outside a fragment shader", "<4 x float>", 1396, 1, false, {"DRV1927"}},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string T = C.Type, N = std::to_string(C.Intrinsic);
        const std::string Suffix = C.Type[4] == 'h' ? "v4f16" : C.Type[4] == 'f' ? "v4f32" : "v4i32";
        const std::string IR = "declare void @llvm.drovane." + N + "." + Suffix + "(" + T + ", i32, i32)\n" +
                               "define void @__entry(" + T + " %c, i32 %m) {\n  call void @llvm.drovane." + N + "." +
                               Suffix + "(" + T + " %c, i32 " + std::to_string(C.Target) + ", i32 %m)\n  ret void\n}\n";
        DrovaneSelected S = drovane_select_ir(IR.c_str(), [&](llvm::Module &M) {
            if (!C.Fragment)
                return;
            auto *R = llxMake<vexa::VexaModuleMetadata>(M.getContext());
            R->cfra = llxMake<cmpbe_chunk_CFRA>(M.getContext());
            vexa::setModuleMD(M, vexa::VexaModuleMD::create(M.getContext(), R));
        });
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        for (const std::string &F : C.Fragments)
            EXPECT_NE(S.Mir.find(F), std::string::npos) << F << "\n" << S.Mir;
        EXPECT_EQ(S.Mir.find("DRV0184"), std::string::npos) << S.Mir;
        EXPECT_EQ(S.Mir.find("DRV0185"), std::string::npos) << S.Mir;
        EXPECT_EQ(S.Mir.find("blend_descriptor") != std::string::npos, C.Fragment) << S.Mir;
    }
}

// The blend shader's tile write (1397 and its three-element twin 1562:
// the colour, the coverage, the pixel-format word, the render target) is
// the tile store of its colour's size, the render target in the second byte
// of its address word.
TEST(DrovaneISelShader, BlendTileWritesAreTileStoresOfTheirTarget)
{
    const DrovaneSelectCase Cases[] = {
        {"four halves to target 2",
         "declare void @llvm.drovane.1397.v4f16(<4 x half>, i32, i32, i32)\n"
         "define void @f(<4 x half> %v, i32 %c, i32 %w) {\n"
         "  call void @llvm.drovane.1397.v4f16(<4 x half> %v, i32 %c, i32 %w, i32 2)\n  ret void\n}\n",
         // 0xFF000200.
         {"-16776704", ":: (store (s8)"},
         {{"DRV1910", {{1, {"REG_SEQUENCE", "subreg_0", "subreg_1"}}}}}},
        {"three floats to target 5",
         "declare void @llvm.drovane.1562.v3f32(<3 x float>, i32, i32, i32)\n"
         "define void @f(<3 x float> %v, i32 %c, i32 %w) {\n"
         "  call void @llvm.drovane.1562.v3f32(<3 x float> %v, i32 %c, i32 %w, i32 5)\n  ret void\n}\n",
         // 0xFF000500.
         {"-16775936", "DRV1922", ":: (store (s8)"}},
        // Three halves (three-channel formats) lie in a 64-bit pair as four
        // do, and take its store row.
        {"three halves to target 1",
         "declare void @llvm.drovane.1562.v3f16(<3 x half>, i32, i32, i32)\n"
         "define void @f(<3 x half> %v, i32 %c, i32 %w) {\n"
         "  call void @llvm.drovane.1562.v3f16(<3 x half> %v, i32 %c, i32 %w, i32 1)\n  ret void\n}\n",
         // 0xFF000100.
         {"-16776960", "DRV1910", ":: (store (s8)"}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// The tile loads, the converting image loads, the texture-addressed
// attribute loads and the integer output write take the reload and store rows of their value's size, their
// address words widened into the address sources.
TEST(DrovaneISelShader, TileAndAttributeAccessesTakeTheRowsOfTheirSize)
{
    const DrovaneSelectCase Cases[] = {
        {"a tile of four floats",
         "declare <4 x float> @llvm.drovane.1512.v4f32(i32, i32, i32)\n"
         "define <4 x float> @f(i32 %a, i32 %b, i32 %c) {\n"
         "  %r = call <4 x float> @llvm.drovane.1512.v4f32(i32 %a, i32 %b, i32 %c)\n  ret <4 x float> %r\n}\n",
         // Three words widened (the high word written with 0), the fourth
         // address source and the trailing operand 0.
         {"REG_SEQUENCE %2:gpregs, %subreg.subreg_0, %", "DRV0979 0, 0, 0", "DRV1825", ", 0, 0, 0, 0 :: (load (s8)"}},
        {"a tile word as an integer",
         "declare i32 @llvm.drovane.1635.i32(i32, i32, i32)\n"
         "define i32 @f(i32 %a, i32 %b, i32 %c) {\n"
         "  %r = call i32 @llvm.drovane.1635.i32(i32 %a, i32 %b, i32 %c)\n  ret i32 %r\n}\n",
         {"DRV1806", ":: (load (s8)"}},
        // The converting image loads (1510, 1517 for integer texels) are
        // addressed as the tile loads are.
        {"a converted texel of four floats",
         "declare <4 x float> @llvm.drovane.1510.v4f32(i32, i32, i32)\n"
         "define <4 x float> @f(i32 %a, i32 %b, i32 %c) {\n"
         "  %r = call <4 x float> @llvm.drovane.1510.v4f32(i32 %a, i32 %b, i32 %c)\n  ret <4 x float> %r\n}\n",
         {"REG_SEQUENCE %2:gpregs, %subreg.subreg_0, %", "DRV0979 0, 0, 0", "DRV1825", ", 0, 0, 0, 0 :: (load (s8)"}},
        {"a converted integer texel word",
         "declare i32 @llvm.drovane.1517.i32(i32, i32, i32)\n"
         "define i32 @f(i32 %a, i32 %b, i32 %c) {\n"
         "  %r = call i32 @llvm.drovane.1517.i32(i32 %a, i32 %b, i32 %c)\n  ret i32 %r\n}\n",
         {"DRV1806", ":: (load (s8)"}},
        {"a texture-addressed attribute",
         "declare <4 x float> @llvm.drovane.1509.v4f32(<2 x i16>, <2 x i16>, i32, i32)\n"
         "define <4 x float> @f(<2 x i16> %p, <2 x i16> %q, i32 %c, i32 %d) {\n"
         "  %r = call <4 x float> @llvm.drovane.1509.v4f32(<2 x i16> %p, <2 x i16> %q, i32 %c, i32 %d)\n"
         "  ret <4 x float> %r\n}\n",
         {"DRV1825", ":: (load (s8)"}},
        {"an integer texture-addressed attribute",
         "declare i32 @llvm.drovane.1516.i32(<2 x i16>, <2 x i16>, i32, i32)\n"
         "define i32 @f(<2 x i16> %p, <2 x i16> %q, i32 %c, i32 %d) {\n"
         "  %r = call i32 @llvm.drovane.1516.i32(<2 x i16> %p, <2 x i16> %q, i32 %c, i32 %d)\n  ret i32 %r\n}\n",
         {"DRV1806", ":: (load (s8)"}},
        // The front end's four-word forms, which the pre-selection
        // lowering turns into three-word values: the address 1592 (1534)
        // and the integer output write 1611 (1643, kind 715).
        {"an integer output write to a varying address",
         "declare <4 x i32> @llvm.drovane.1592.v4i32(i32, i32, i32, i32) readnone\n"
         "declare void @llvm.drovane.1611.v4i32(<4 x i32>, <4 x i32>)\n"
         "define void @f(<4 x i32> %v, i32 %a, i32 %b, i32 %c, i32 %d) {\n"
         "  %p = call <4 x i32> @llvm.drovane.1592.v4i32(i32 %a, i32 %b, i32 %c, i32 %d)\n"
         "  call void @llvm.drovane.1611.v4i32(<4 x i32> %v, <4 x i32> %p)\n  ret void\n}\n",
         // The value is three words once lowered: the three-word store.
         {"DRV1820", "DRV1922", "subreg_0_subreg_1", ":: (store (s8)"}},
        {"the half-precision and the texture-addressed varying address",
         "declare <4 x i32> @llvm.drovane.1591.v4i32(i32, i32, i32, i32) readnone\n"
         "declare <4 x i32> @llvm.drovane.1596.v4i32(<2 x i16>, <2 x i16>, i32, i32) readnone\n"
         "define <4 x i32> @f(i32 %a, <2 x i16> %p, <2 x i16> %q) {\n"
         "  %x = call <4 x i32> @llvm.drovane.1591.v4i32(i32 %a, i32 %a, i32 %a, i32 %a)\n"
         "  %y = call <4 x i32> @llvm.drovane.1596.v4i32(<2 x i16> %p, <2 x i16> %q, i32 %a, i32 %a)\n"
         "  %r = add <4 x i32> %x, %y\n  ret <4 x i32> %r\n}\n",
         {"DRV1820"}},
        // The whole index, which Gx01's geometry and tessellation shaders
        // read where the attribute load cannot take the index table: its
        // three words in the first address sources of the four-word row.
        {"the four words of the whole index",
         "declare <4 x i32> @llvm.drovane.1624(i32, i32, i32)\n"
         "define <4 x i32> @f(i32 %a, i32 %b, i32 %c) {\n"
         "  %r = call <4 x i32> @llvm.drovane.1624(i32 %a, i32 %b, i32 %c)\n  ret <4 x i32> %r\n}\n",
         {"DRV1825", ", 0, 0, 0, 0 :: (load (s8)"}},
        {"an integer attribute and a tile store",
         "declare i32 @llvm.drovane.1515.i32(i32, i32, i32, i32)\n"
         "declare void @llvm.drovane.1642.i32(i32, i32, i32, i32)\n"
         "define void @f(i32 %a, i32 %b, i32 %c, i32 %d) {\n"
         "  %v = call i32 @llvm.drovane.1515.i32(i32 %a, i32 %b, i32 %c, i32 %d)\n"
         "  call void @llvm.drovane.1642.i32(i32 %v, i32 %a, i32 %b, i32 %c)\n  ret void\n}\n",
         {"DRV1806", "DRV1908", ":: (load (s8)", ":: (store (s8)"}},
        // The value and two address registers: the first two words paired,
        // the third widened. Three words in sources of their own would be
        // four registers for one tuple, and no clause slot would take it.
        {"a tile store of four floats",
         "declare void @llvm.drovane.1642.v4f32(<4 x float>, i32, i32, i32)\n"
         "define void @f(<4 x float> %v, i32 %a, i32 %b, i32 %c) {\n"
         "  call void @llvm.drovane.1642.v4f32(<4 x float> %v, i32 %a, i32 %b, i32 %c)\n  ret void\n}\n",
         {":: (store (s8)"},
         {{"DRV1927", {{1, {"REG_SEQUENCE", "subreg_0", "subreg_1"}}, {2, {"REG_SEQUENCE", "subreg_0", "subreg_1"}}}}}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// The two words of one uniform slot are two values: the high word is read
// through the symbol's word selector, so the two reads do not merge into
// one (a0 ^ a1 of two words of slot 1 would otherwise read its low word
// twice). The uniform-addressed store of a 32-bit clause reads its
// uniform's words through the FAU-RAM slot, a slot number other than 0 in
// a register; the wide store keeps both words in registers, each once.
TEST(DrovaneISelShader, UniformWordsKeepTheirWord)
{
    const DrovaneSelectCase Cases[] = {
        {"two words of one slot",
         "declare i32 @llvm.drovane.1615.i32(i32) readnone\n"
         "define void @__entry_main(i32* %p) {\n"
         "  %a = call i32 @llvm.drovane.1615.i32(i32 8)\n  %b = call i32 @llvm.drovane.1615.i32(i32 12)\n"
         "  %x = xor i32 %a, %b\n  store i32 %x, i32* %p\n  ret void\n}\n",
         {"DRV0601 &u1, 0, 0\n", "DRV0601 target-flags(w1) &u1, 0, 0\n", "DRV0700"}},
        {"a store of four floats, slot 0",
         "declare void @llvm.drovane.1396.v4f32(<4 x float>, i32, i32)\n"
         "define void @f(<4 x float> %v, i32 %c) {\n"
         "  call void @llvm.drovane.1396.v4f32(<4 x float> %v, i32 0, i32 %c)\n  ret void\n}\n",
         {"DRV1927 %0:gp128regs, 0, target-flags(w0) &u0, 0, target-flags(w1) &u0, 0, 0, 0, "}},
        {"a store of one float, slot 3",
         "declare void @llvm.drovane.1396.f32(float, i32, i32)\n"
         "define void @f(float %v, i32 %c) {\n"
         "  call void @llvm.drovane.1396.f32(float %v, i32 3, i32 %c)\n  ret void\n}\n",
         {"DRV0979 3, 0, 0\n",
          "DRV1909 %0:gpregs, 0, target-flags(w0) &u3, 0, target-flags(w1) &u3, 0, killed %5:gp64regs"},
         {{"DRV1909", {{1, {"REG_SEQUENCE"}}}}}},
        {"a wide store, slot 2",
         "declare void @llvm.drovane.1396.v2f32(<2 x float>, i32, i32)\n"
         "define void @f(<2 x float> %v, i32 %c) {\n"
         "  call void @llvm.drovane.1396.v2f32(<2 x float> %v, i32 2, i32 %c)\n  ret void\n}\n",
         {"DRV0601 &u2, 0, 0\n", "DRV0601 target-flags(w1) &u2, 0, 0\n"},
         {{"DRV1910", {{1, {"REG_SEQUENCE"}}, {2, {"REG_SEQUENCE"}}}}}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// The conversions narrow lanes use, the pair of halves from two floats and
// the one-word selects on a narrow truth value.
TEST(DrovaneISelShader, NarrowConversionsAndSelects)
{
    const DrovaneSelectCase Cases[] = {
        {"float to a signed word, towards zero",
         "declare i32 @llvm.drovane.1440.i32.f32(float) readnone\n"
         "define i32 @f(float %x) {\n  %r = call i32 @llvm.drovane.1440.i32.f32(float %x)\n  ret i32 %r\n}\n",
         {"DRV0724"}},
        {"float to an unsigned word and a half to an unsigned half, towards zero",
         "declare i32 @llvm.drovane.1448.i32.f32(float) readnone\ndeclare i16 @llvm.drovane.1448.i16.f16(half) "
         "readnone\n"
         "define i32 @f(float %x, half %h) {\n  %a = call i32 @llvm.drovane.1448.i32.f32(float %x)\n"
         "  %b = call i16 @llvm.drovane.1448.i16.f16(half %h)\n  %w = zext i16 %b to i32\n"
         "  %r = add i32 %a, %w\n  ret i32 %r\n}\n",
         // The half's mode goes to the rounding of its float.
         {"%3:gpregs = DRV0726 killed %2:gpregs", "%5:gpregs = DRV0464",
          "%6:gpregs = DRV0775 killed %5:gpregs, 0, 0, 0, 35856", "DRV0726 killed %6:gpregs"}},
        {"a float rounded to a half",
         "define void @f(float %x, half addrspace(1)* %p) {\n  %h = fptrunc float %x to half\n"
         "  store half %h, half addrspace(1)* %p\n  ret void\n}\n",
         {"DRV0458", "DRV1908"}},
        {"a pair of halves to signed halves",
         "declare <2 x i16> @llvm.drovane.1440.v2i16.v2f16(<2 x half>) readnone\n"
         "define <2 x i16> @f(<2 x half> %x) {\n"
         "  %r = call <2 x i16> @llvm.drovane.1440.v2i16.v2f16(<2 x half> %x)\n  ret <2 x i16> %r\n}\n",
         {"DRV0424"}},
        {"signed and unsigned words to floats",
         "declare float @llvm.drovane.1632.f32.i32(i32) readnone\ndeclare float @llvm.drovane.1651.f32.i32(i32) "
         "readnone\n"
         "define float @f(i32 %x) {\n  %a = call float @llvm.drovane.1632.f32.i32(i32 %x)\n"
         "  %b = call float @llvm.drovane.1651.f32.i32(i32 %x)\n  %r = fadd float %a, %b\n  ret float %r\n}\n",
         {"DRV0720", "DRV0722"}},
        {"16-bit integers to floats, extended first",
         "declare float @llvm.drovane.1632.f32.i16(i16) readnone\ndeclare float @llvm.drovane.1651.f32.i16(i16) "
         "readnone\n"
         "define float @f(i32 %w) {\n  %x = trunc i32 %w to i16\n"
         "  %a = call float @llvm.drovane.1632.f32.i16(i16 %x)\n"
         "  %b = call float @llvm.drovane.1651.f32.i16(i16 %x)\n  %r = fadd float %a, %b\n  ret float %r\n}\n",
         // Sign: up by 16 and arithmetically back; zero: the low half masked.
         {"DRV0706", "DRV0710", "DRV0720", "DRV0696", "65535", "DRV0722"}},
        {"pairs of 16-bit integers to pairs of halves",
         "declare <2 x half> @llvm.drovane.1632.v2f16.v2i16(<2 x i16>) readnone\n"
         "declare <2 x half> @llvm.drovane.1651.v2f16.v2i16(<2 x i16>) readnone\n"
         "define <2 x half> @f(<2 x i16> %x) {\n  %a = call <2 x half> @llvm.drovane.1632.v2f16.v2i16(<2 x i16> %x)\n"
         "  %b = call <2 x half> @llvm.drovane.1651.v2f16.v2i16(<2 x i16> %x)\n"
         "  %r = fadd <2 x half> %a, %b\n  ret <2 x half> %r\n}\n",
         {"DRV0404", "DRV0406", "DRV0771"}},
        {"two floats to a pair of halves",
         "declare <2 x half> @llvm.drovane.1568.v2f16.f32(float, float) readnone\n"
         "define <2 x half> @f(float %a, float %b) {\n"
         "  %r = call <2 x half> @llvm.drovane.1568.v2f16.f32(float %a, float %b)\n  ret <2 x half> %r\n}\n",
         // The first float in the low half, the second shifted up.
         {"%2:gpregs = DRV0458 %1:gpregs", "%3:gpregs = DRV0706 killed %2:gpregs, 0, 16,",
          "%4:gpregs = DRV0458 %0:gpregs", "%5:gpregs = DRV0696 killed %4:gpregs, 0, 65535,",
          "DRV0698 killed %5:gpregs, 0, killed %3:gpregs"}},
        {"a half select on a 16-bit truth value",
         "define half @f(i32 %w, half %a, half %b) {\n  %c = trunc i32 %w to i16\n"
         "  %t = icmp ne i16 %c, 0\n  %r = select i1 %t, half %a, half %b\n  ret half %r\n}\n",
         {"DRV0700", "DRV0694"}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// A texture operation is a message on the reload row of its result's size:
// its values in the address sources, the texture word after them as a
// constant source and the trailing operand 0, so no temporary mark can be
// read from the word's index field; a compact operation's descriptor stays
// in the trailing operand. The result is taken out of the untyped register
// whole by a copy, in part by a sub-register.
TEST(DrovaneISelShader, TextureOperationsTakeTheReloadRowOfTheirResult)
{
    const char *Decl = "declare <4 x float> @llvm.drovane.1646.v4f32.f32(float, float, i64, i32, i32, ...) readnone\n"
                       "declare <2 x float> @llvm.drovane.1646.v2f32.f32(float, float, i64, i32, i32, ...) readnone\n";
    auto Ir = [&](const char *Body) { return std::string(Decl) + Body; };
    // Word of the general form: the result width (0xF four words, 0x3 two)
    // and the equal constant indices 0 (0xC).
    const std::string Four = Ir("define <4 x float> @f(float %c, float %s) {\n"
                                "  %r = call <4 x float> (float, float, i64, i32, i32, ...) "
                                "@llvm.drovane.1646.v4f32.f32(float %c, float %s, i64 0, i32 0, i32 0)\n"
                                "  ret <4 x float> %r\n}\n"),
                      Two = Ir("define <2 x float> @f(float %c, float %s) {\n"
                               "  %r = call <2 x float> (float, float, i64, i32, i32, ...) "
                               "@llvm.drovane.1646.v2f32.f32(float %c, float %s, i64 0, i32 0, i32 0)\n"
                               "  ret <2 x float> %r\n}\n"),
                      Further = Ir("define <4 x float> @f(float %c, float %s, float %l) {\n"
                                   "  %r = call <4 x float> (float, float, i64, i32, i32, ...) "
                                   "@llvm.drovane.1646.v4f32.f32(float %c, float %s, i64 0, i32 0, i32 0, float %l)\n"
                                   "  ret <4 x float> %r\n}\n"),
                      // Only the first index a constant: the word's index
                      // field 0xD, the second index a value before it.
        Varying = Ir("define <4 x float> @f(float %c, float %s, i32 %i) {\n"
                     "  %r = call <4 x float> (float, float, i64, i32, i32, ...) "
                     "@llvm.drovane.1646.v4f32.f32(float %c, float %s, i64 0, i32 0, i32 %i)\n"
                     "  ret <4 x float> %r\n}\n"),
                      // Neither index a constant (0xF), the same value
                      // twice or two: more values than the row has
                      // sources, so the indices share one as a pair.
        SameIndex = Ir("define <4 x float> @f(float %c, float %s, i32 %i) {\n"
                       "  %r = call <4 x float> (float, float, i64, i32, i32, ...) "
                       "@llvm.drovane.1646.v4f32.f32(float %c, float %s, i64 0, i32 %i, i32 %i)\n"
                       "  ret <4 x float> %r\n}\n"),
                      TwoIndices = Ir("define <4 x float> @f(float %c, float %s, i32 %i, i32 %j) {\n"
                                      "  %r = call <4 x float> (float, float, i64, i32, i32, ...) "
                                      "@llvm.drovane.1646.v4f32.f32(float %c, float %s, i64 0, i32 %i, i32 %j)\n"
                                      "  ret <4 x float> %r\n}\n"),
                      // One index and a further operand: the coordinate and
                      // the second value share a source; with both indices
                      // as well, each pair does.
        IndexAndFurther = Ir("define <4 x float> @f(float %c, float %s, i32 %i, float %l) {\n"
                             "  %r = call <4 x float> (float, float, i64, i32, i32, ...) "
                             "@llvm.drovane.1646.v4f32.f32(float %c, float %s, i64 0, i32 0, i32 %i, float %l)\n"
                             "  ret <4 x float> %r\n}\n"),
                      AllPaired =
                          Ir("define <4 x float> @f(float %c, float %s, i32 %i, i32 %j, float %l) {\n"
                             "  %r = call <4 x float> (float, float, i64, i32, i32, ...) "
                             "@llvm.drovane.1646.v4f32.f32(float %c, float %s, i64 0, i32 %i, i32 %j, float %l)\n"
                             "  ret <4 x float> %r\n}\n"),
                      // Kind 7, bits 18-19 2, bits 20-22 7: the compact
                      // form 331, with its indices 1 and 2 as immediates.
        Compact = Ir("define <4 x float> @f(float %c, float %s) {\n"
                     "  %r = call <4 x float> (float, float, i64, i32, i32, ...) "
                     "@llvm.drovane.1646.v4f32.f32(float %c, float %s, i64 7892992, i32 1, i32 2)\n"
                     "  ret <4 x float> %r\n}\n");
    // Kind 7, bits 18-19 0, bits 20-22 7: the compact form 333 (its
    // coordinate as an integer), with a further operand five values, so
    // the coordinate and the second value share a source.
    const std::string CompactFurther = Ir("define <4 x float> @f(float %c, float %s, float %l) {\n"
                                          "  %r = call <4 x float> (float, float, i64, i32, i32, ...) "
                                          "@llvm.drovane.1646.v4f32.f32(float %c, float %s, i64 7368704, i32 1, "
                                          "i32 2, float %l)\n"
                                          "  ret <4 x float> %r\n}\n");
    const DrovaneSelectCase Cases[] = {
        {"four words",
         Four.c_str(),
         {"%2:gp128regs = DRV1825 %0:gpregs, 0, %1:gpregs, 0, 4026531852, 0, 0, 0, 0\n", "COPY %2:gp128regs"}},
        {"two words", Two.c_str(), {"%2:gp64regs = DRV1808 %0:gpregs, 0, %1:gpregs, 0, 805306380, 0, 0, 0, 0\n"}},
        // The one further operand stays a word (no one-lane vector).
        {"one further operand",
         Further.c_str(),
         {"DRV1825 %0:gpregs, 0, %1:gpregs, 0, %2:gpregs, 0, 4026531852, 0, 0\n"}},
        {"an index that is not a constant",
         Varying.c_str(),
         {"DRV1825 %0:gpregs, 0, %1:gpregs, 0, %2:gpregs, 0, 4026531853, 0, 0\n"}},
        {"the same index twice",
         SameIndex.c_str(),
         {"= REG_SEQUENCE %2:gpregs, %subreg.subreg_0, %2:gpregs, %subreg.subreg_1\n",
          ":gp128regs = DRV1825 %0:gpregs, 0, %1:gpregs, 0, killed %3:gp64regs, 0, 4026531855, 0, 0\n"}},
        {"two indices",
         TwoIndices.c_str(),
         {"%4:gp64regs = REG_SEQUENCE %2:gpregs, %subreg.subreg_0, %3:gpregs, %subreg.subreg_1\n",
          ":gp128regs = DRV1825 %0:gpregs, 0, %1:gpregs, 0, killed %4:gp64regs, 0, 4026531855, 0, 0\n"}},
        {"an index and a further operand",
         IndexAndFurther.c_str(),
         {"%4:gp64regs = REG_SEQUENCE %0:gpregs, %subreg.subreg_0, %1:gpregs, %subreg.subreg_1\n",
          ":gp128regs = DRV1825 killed %4:gp64regs, 0, %2:gpregs, 0, %3:gpregs, 0, 4026531853, 0, 0\n"}},
        {"both indices and a further operand",
         AllPaired.c_str(),
         {"%5:gp64regs = REG_SEQUENCE %2:gpregs, %subreg.subreg_0, %3:gpregs, %subreg.subreg_1\n",
          "%6:gp64regs = REG_SEQUENCE %0:gpregs, %subreg.subreg_0, %1:gpregs, %subreg.subreg_1\n",
          ":gp128regs = DRV1825 killed %6:gp64regs, 0, killed %5:gp64regs, 0, %4:gpregs, 0, 4026531855, 0, 0\n"}},
        {"compact", Compact.c_str(), {"DRV1825 %0:gpregs, 0, %1:gpregs, 0, 1, 0, 2, 0, 7892992"}},
        {"compact with a further operand",
         CompactFurther.c_str(),
         {", %subreg.subreg_0, %1:gpregs, %subreg.subreg_1\n", ":gp64regs, 0, 1, 0, 2, 0, %2:gpregs, 0, 7368704\n"},
         {{"DRV1825", {{0, {"REG_SEQUENCE"}}}}}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// The pilot's store into its FAU buffer ("llvm.drovane.1555": byte offset,
// value, buffer address) is a store of the value's register size whose
// address is the buffer's plus the offset widened to 64 bits (693).
TEST(DrovaneISelShader, FauBufferStoresTakeTheStoreRowOfTheirSize)
{
    const struct {
        const char *Type;
        const char *Suffix;
        const char *Row;
    } Stores[] = {
        {"float", "f32", "DRV1909"},         {"i32", "i32", "DRV1909"},
        {"<2 x half>", "v2f16", "DRV1909"},  {"i8", "i8", "DRV1911"},
        {"half", "f16", "DRV1908"},          {"i16", "i16", "DRV1908"},
        {"<2 x float>", "v2f32", "DRV1910"}, {"i64", "i64", "DRV1910"},
        {"<4 x float>", "v4f32", "DRV1927"}, {"<4 x i32>", "v4i32", "DRV1927"},
    };
    for (const auto &C : Stores) {
        const std::string Type = C.Type, Name = std::string("@llvm.drovane.1555.") + C.Suffix;
        const std::string Ir = "declare void " + Name + "(i32, " + Type + ", i64)\n" + "define void @f(" + Type +
                               " %v, i64 %a) {\n  call void " + Name + "(i32 12, " + Type +
                               " %v, i64 %a)\n  ret void\n}\n";
        drovane_expect_selects(
            {C.Suffix,
             Ir.c_str(),
             {"DRV0979 12, 0, 0\n"},
             {{C.Row, {{1, {"DRV0693"}}}}, {"DRV0693", {{1, {"REG_SEQUENCE", "subreg_0", "subreg_1"}}}}}});
    }
}

// The pilot's FAU-buffer store of three halves writes their six bytes: the
// first word with the word row at the offset, the third half with the half
// row four bytes on (the offset 12 becomes 16), never the 64-bit row.
TEST(DrovaneISelShader, FauBufferStoresOfThreeHalvesWriteSixBytes)
{
    for (const char *Type : {"<3 x half>", "<3 x i16>"}) {
        SCOPED_TRACE(Type);
        const std::string T = Type, Suffix = T == "<3 x half>" ? "v3f16" : "v3i16";
        const std::string Name = "@llvm.drovane.1555." + Suffix;
        const std::string Ir = "declare void " + Name + "(i32, " + T + ", i64)\ndefine void @f(" + T +
                               " %v, i64 %a) {\n  call void " + Name + "(i32 12, " + T +
                               " %v, i64 %a)\n  ret void\n}\n";
        drovane_expect_selects({Suffix.c_str(),
                                Ir.c_str(),
                                {"DRV0979 12, 0, 0\n", "DRV0979 16, 0, 0\n"},
                                {{"DRV1909", {{0, {"COPY", ".subreg_0"}}, {1, {"DRV0693"}}}},
                                 {"DRV1908", {{0, {"COPY", ".subreg_1"}}, {1, {"DRV0693"}}}}}});
        const DrovaneSelected S = drovane_select_ir(Ir.c_str());
        EXPECT_EQ(S.Mir.find("DRV1910"), std::string::npos) << S.Mir;
    }
}

// A derivative on a GPU without the delta rows reads its operand at other
// lanes of the quad: on the cross-lane permute without the warp lane mask
// (660), or with the mask on the one that takes lane-mode codes (612, here
// "subgroup4" and "zero").
TEST(DrovaneISelShader, DerivativesReadLanesOnTheirGpusPermute)
{
    const char *Ir = "declare float @llvm.drovane.1410.f32(float) readnone\n"
                     "define float @f(float %x) {\n"
                     "  %d = call float @llvm.drovane.1410.f32(float %x)\n  ret float %d\n}\n";
    const std::string Codes = drovane_inserter_list(158, 188);
    const struct {
        const char *Gpu;
        const char *Row;
        const char *Absent;
        std::string List;
    } Gpus[] = {
        {"Gx02.r0p3", "DRV0660", "DRV0612", ", 0, 0"},
        {"Gx04", "DRV0660", "DRV0612", ", 0, 0"},
        {"Gx05", "DRV0612", "DRV0660", ", 0, " + Codes},
    };
    for (const auto &G : Gpus) {
        SCOPED_TRACE(G.Gpu);
        DrovaneSelected S = drovane_select_ir(Ir, nullptr, "drovane---vbs2", G.Gpu);
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        std::map<std::string, size_t> Defs;
        unsigned Reads = 0;
        for (const DrovaneMirLine &Line : drovane_mir_lines(S.Mir, Defs)) {
            if (Line.Opcode != G.Row)
                continue;
            ++Reads;
            ASSERT_FALSE(Line.Uses.empty()) << Line.Text;
            EXPECT_EQ(Line.Uses[0].Reg, "%0") << Line.Text;
            EXPECT_TRUE(llvm::StringRef(Line.Text).rtrim().endswith(G.List)) << Line.Text;
        }
        EXPECT_EQ(Reads, 2u) << S.Mir;
        EXPECT_EQ(S.Mir.find(G.Absent), std::string::npos) << S.Mir;
        for (const char *Delta : {"DRV1015", "DRV1017", "DRV1018", "DRV1019"})
            EXPECT_EQ(S.Mir.find(Delta), std::string::npos) << Delta << "\n" << S.Mir;
    }
}

// On Gx01, which has the delta instruction, each derivative form of a value
// of one word selects its own row (x coarse 1015, x fine 1017, y coarse
// 1018, y fine 1019) over the value in both sources, reading no other lane.
TEST(DrovaneISelShader, DerivativesSelectTheDeltaRowsOnGx01)
{
    const struct {
        unsigned Intrinsic;
        const char *Row;
    } Forms[] = {{1410, "DRV1015"}, {1411, "DRV1017"}, {1412, "DRV1018"}, {1413, "DRV1019"}};
    // A half argument arrives in a word and is cut to its half first.
    const struct {
        const char *Type;
        const char *Suffix;
        bool Argument;
    } Types[] = {{"float", "f32", true}, {"half", "f16", false}, {"<2 x half>", "v2f16", true}};
    for (const auto &F : Forms)
        for (const auto &T : Types) {
            const std::string Name = "@llvm.drovane." + std::to_string(F.Intrinsic) + "." + T.Suffix;
            const std::string Ty = T.Type;
            const std::string Ir = "declare " + Ty + " " + Name + "(" + Ty + ") readnone\ndefine " + Ty + " @f(" + Ty +
                                   " %x) {\n  %d = call " + Ty + " " + Name + "(" + Ty + " %x)\n  ret " + Ty +
                                   " %d\n}\n";
            SCOPED_TRACE(Name);
            DrovaneSelected S = drovane_select_ir(Ir.c_str(), nullptr, "drovane---vbs2", "Gx01");
            ASSERT_TRUE(S.Parsed);
            EXPECT_EQ(S.Errors, 0u) << S.Mir;
            std::map<std::string, size_t> Defs;
            unsigned Rows = 0;
            for (const DrovaneMirLine &Line : drovane_mir_lines(S.Mir, Defs)) {
                for (const auto &Other : Forms)
                    EXPECT_TRUE(Other.Row == F.Row || Line.Opcode != Other.Row) << Line.Text;
                EXPECT_NE(Line.Opcode, "DRV0805") << Line.Text;
                EXPECT_NE(Line.Opcode, "DRV0900") << Line.Text;
                if (Line.Opcode != F.Row)
                    continue;
                ++Rows;
                ASSERT_EQ(Line.Uses.size(), 2u) << Line.Text;
                EXPECT_EQ(Line.Uses[0].Reg, Line.Uses[1].Reg) << Line.Text;
                if (T.Argument) {
                    EXPECT_EQ(Line.Uses[0].Reg, "%0") << Line.Text;
                } else {
                    EXPECT_NE(Defs.count(Line.Uses[0].Reg), 0u) << Line.Text;
                }
            }
            EXPECT_EQ(Rows, 1u) << S.Mir;
        }
    // The rows are Gx01's own: every other GPU lacks the delta instruction.
    const struct {
        const char *Gpu;
        bool Delta;
    } Gpus[] = {{"Gx01", true}, {"Gx02.r0p3", false}, {"Gx04", false}, {"Gx05", false}, {"Gx06.r1p0", false}};
    for (const auto &G : Gpus) {
        SCOPED_TRACE(G.Gpu);
        std::unique_ptr<llvm::DrovaneTargetMachine> TM = drovane_test_machine("drovane---vbs2", G.Gpu);
        ASSERT_NE(TM, nullptr);
        const llvm::MCSubtargetInfo &STI = *TM->getMCSubtargetInfo();
        for (unsigned Row : {1015u, 1017u, 1018u, 1019u})
            EXPECT_EQ(drovane_is_opcode_available(llvm::Drovane::DRV0164 + (Row - 164), STI), G.Delta) << Row;
    }
}

// The rounding modes of the float-to-integer conversions and of rounding to
// an integral value travel in the trailing list (136 down, 139 up, 140
// towards zero, 137 to nearest away from zero, none for ties to even); the
// other varying loads take the reload rows as 1520 does; the discard takes
// a message row that stores.
TEST(DrovaneISelShader, RoundingModesVaryingsAndTheDiscard)
{
    const std::string Down = drovane_inserter_list(136), Up = drovane_inserter_list(139),
                      Zero = drovane_inserter_list(140), Away = drovane_inserter_list(137);
    const std::string Convert = "declare i32 @llvm.drovane.1436.i32.f32(float) readnone\n"
                                "declare i32 @llvm.drovane.1442.i32.f32(float) readnone\n"
                                "declare i32 @llvm.drovane.1448.i32.f32(float) readnone\n"
                                "declare i32 @llvm.drovane.1438.i32.f32(float) readnone\n"
                                "define void @f(float %x, i32 addrspace(1)* %p) {\n"
                                "  %a = call i32 @llvm.drovane.1436.i32.f32(float %x)\n"
                                "  %b = call i32 @llvm.drovane.1442.i32.f32(float %x)\n"
                                "  %c = call i32 @llvm.drovane.1448.i32.f32(float %x)\n"
                                "  %d = call i32 @llvm.drovane.1438.i32.f32(float %x)\n"
                                "  %ab = add i32 %a, %b\n  %cd = add i32 %c, %d\n  %r = add i32 %ab, %cd\n"
                                "  store i32 %r, i32 addrspace(1)* %p\n  ret void\n}\n";
    // A mode other than ties to even rounds the float on the rounding row,
    // whose result the conversion then reads.
    const std::string DownRow = "%8:gpregs = DRV0775 %0:gpregs, 0, 0, 0, " + Down +
                                "\n  %9:gpregs = DRV0724 killed %8:gpregs, 0, 0, 0, 0\n",
                      UpRow = "%6:gpregs = DRV0775 %0:gpregs, 0, 0, 0, " + Up +
                              "\n  %7:gpregs = DRV0724 killed %6:gpregs, 0, 0, 0, 0\n",
                      ZeroRow = "%3:gpregs = DRV0775 %0:gpregs, 0, 0, 0, " + Zero +
                                "\n  %4:gpregs = DRV0726 killed %3:gpregs, 0, 0, 0, 0\n",
                      EvenRow = "DRV0724 %0:gpregs, 0, 0, 0, 0\n";
    const std::string Integral = "declare float @llvm.drovane.1459.f32(float) readnone\n"
                                 "declare float @llvm.trunc.f32(float)\ndeclare float @llvm.round.f32(float)\n"
                                 "define void @f(float %x, float addrspace(1)* %p) {\n"
                                 "  %a = call float @llvm.drovane.1459.f32(float %x)\n"
                                 "  %b = call float @llvm.trunc.f32(float %x)\n"
                                 "  %c = call float @llvm.round.f32(float %x)\n"
                                 "  %ab = fadd float %a, %b\n  %r = fadd float %ab, %c\n"
                                 "  store float %r, float addrspace(1)* %p\n  ret void\n}\n";
    const std::string EvenIntegral = "DRV0775 %0:gpregs, 0, 0, 0, 0\n",
                      ZeroIntegral = "DRV0775 %0:gpregs, 0, 0, 0, " + Zero,
                      AwayIntegral = "DRV0775 %0:gpregs, 0, 0, 0, " + Away;
    const DrovaneSelectCase Cases[] = {
        {"conversions", Convert.c_str(), {DownRow.c_str(), UpRow.c_str(), ZeroRow.c_str(), EvenRow.c_str()}},
        {"integral values", Integral.c_str(), {EvenIntegral.c_str(), ZeroIntegral.c_str(), AwayIntegral.c_str()}},
        {"the fast reciprocal and square root",
         "declare float @llvm.drovane.1617.f32(float) readnone\ndeclare float @llvm.drovane.1638.f32(float) readnone\n"
         "define float @f(float %x) {\n  %a = call float @llvm.drovane.1617.f32(float %x)\n"
         "  %b = call float @llvm.drovane.1638.f32(float %a)\n  ret float %b\n}\n",
         {"DRV0785 %0:gpregs", "DRV0791"}},
        {"a flat and a centred varying",
         "declare <4 x float> @llvm.drovane.1523.v4f32(i64, i32) readnone\n"
         "declare i32 @llvm.drovane.1525.i32(i64, i32) readnone\n"
         "define <4 x float> @f(i32 %a, i32 addrspace(1)* %p) {\n"
         "  %v = call <4 x float> @llvm.drovane.1523.v4f32(i64 0, i32 %a)\n"
         "  %w = call i32 @llvm.drovane.1525.i32(i64 1, i32 %a)\n"
         "  store i32 %w, i32 addrspace(1)* %p\n  ret <4 x float> %v\n}\n",
         {"DRV1825", "DRV1806"}},
        {"the discard",
         "declare void @llvm.drovane.1414(i1)\n"
         "define void @f(i32 %c) {\n  %t = icmp ne i32 %c, 0\n"
         "  call void @llvm.drovane.1414(i1 %t)\n  ret void\n}\n",
         {"DRV1137", ", 0, 0, 0 :: (store (s8)"}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
    pExpectTrailingListsTaken(Convert.c_str());
    pExpectTrailingListsTaken(Integral.c_str());
}

// The result clamps that no instruction took as a result modifier select on
// their own: to [0, inf) a maximum with 0, to [-1, 1] and [0, 1] a maximum
// and then a minimum with 1; so do half widenings and absolute values left
// over, and the arithmetic of three halves.
TEST(DrovaneISelShader, LeftOverModifiersAndThreeHalvesSelect)
{
    using namespace llvm;
    struct Case {
        unsigned Kind;
        uint64_t Low;
        bool Upper;
    } Cases[] = {{309, 0, false}, {310, 0xbf800000, true}, {311, 0, true}};
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Kind);
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue X = S.value(MVT::f32);
        HandleSDNode H(S.DAG->getNode(DrovaneISD::node(C.Kind), S.DL, MVT::f32, X));
        S.Sel->SelectCode(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        SDValue Max = R;
        if (C.Upper) {
            EXPECT_EQ(R->getMachineOpcode(), unsigned(Drovane::DRV0740));
            EXPECT_EQ(R->getConstantOperandVal(2), 0x3f800000u);
            Max = R->getOperand(0);
            ASSERT_TRUE(Max->isMachineOpcode());
        }
        EXPECT_EQ(Max->getMachineOpcode(), unsigned(Drovane::DRV0742));
        EXPECT_EQ(Max->getOperand(0), X);
        EXPECT_EQ(uint32_t(Max->getConstantOperandVal(2)), C.Low);
    }
    // Halves clamp on the half rows, pairs on the pair rows (1.0 0x3c00).
    struct HalfCase {
        unsigned Kind;
        MVT VT;
        unsigned Max, Min;
        uint32_t One;
    } Halves[] = {{309, MVT::f16, Drovane::DRV0797, 0, 0},
                  {310, MVT::f16, Drovane::DRV0797, Drovane::DRV0793, 0x3c00},
                  {311, MVT::v2f16, Drovane::DRV0797, Drovane::DRV0793, 0x3c003c00}};
    for (const HalfCase &C : Halves) {
        SCOPED_TRACE(C.Kind);
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue X = S.value(C.VT);
        HandleSDNode H(S.DAG->getNode(DrovaneISD::node(C.Kind), S.DL, C.VT, X));
        S.Sel->SelectCode(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        SDValue Max = R;
        if (C.Min != 0) {
            EXPECT_EQ(R->getMachineOpcode(), C.Min);
            EXPECT_EQ(uint32_t(R->getConstantOperandVal(2)), C.One);
            Max = R->getOperand(0);
            ASSERT_TRUE(Max->isMachineOpcode());
        }
        EXPECT_EQ(Max->getMachineOpcode(), C.Max);
        EXPECT_EQ(Max->getOperand(0), X);
        // The fixture's GPU (Gx02) has every row chosen.
        const MCSubtargetInfo &STI = S.Fn.MF->getSubtarget();
        EXPECT_TRUE(drovane_is_opcode_available(R->getMachineOpcode(), STI));
        EXPECT_TRUE(drovane_is_opcode_available(Max->getMachineOpcode(), STI));
    }
    // A half widened to a float: the low half (308) converted as it is, the
    // high half (307) shifted down first.
    for (unsigned Kind : {308u, 307u}) {
        SCOPED_TRACE(Kind);
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue X = S.value(MVT::v2f16);
        HandleSDNode H(S.DAG->getNode(DrovaneISD::node(Kind), S.DL, MVT::f32, X));
        S.Sel->SelectCode(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), unsigned(Drovane::DRV0464));
        SDValue Source = R->getOperand(0);
        if (Kind == 307) {
            ASSERT_TRUE(Source->isMachineOpcode());
            EXPECT_EQ(Source->getMachineOpcode(), unsigned(Drovane::DRV0708));
            EXPECT_EQ(Source->getConstantOperandVal(2), 16u);
            Source = Source->getOperand(0);
        }
        EXPECT_EQ(Source, X);
    }
    // Three halves: the pair's row on the first word, the half's on the
    // second, joined.
    {
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::v3f16), B = S.value(MVT::v3f16);
        HandleSDNode H(S.DAG->getNode(ISD::FMUL, S.DL, MVT::v3f16, A, B));
        S.Sel->SelectCode(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        ASSERT_EQ(R->getMachineOpcode(), unsigned(TargetOpcode::REG_SEQUENCE));
        const unsigned Rows[] = {Drovane::DRV0787, Drovane::DRV0874}, Words[] = {Drovane::subreg_0, Drovane::subreg_1};
        for (unsigned W = 0; W != 2; ++W) {
            SDValue Op = R->getOperand(1 + 2 * W);
            ASSERT_TRUE(Op->isMachineOpcode());
            EXPECT_EQ(Op->getMachineOpcode(), Rows[W]);
            EXPECT_EQ(R->getConstantOperandVal(2 + 2 * W), Words[W]);
            SDValue Word = Op->getOperand(0);
            ASSERT_TRUE(Word->isMachineOpcode());
            EXPECT_EQ(Word->getOperand(0), A);
            EXPECT_EQ(Word->getConstantOperandVal(1), Words[W]);
        }
    }
    // Three halves or 16-bit integers built from their elements: the first
    // two packed into word 0 as a pair is, the third word 1 as it is.
    for (MVT VT : {MVT::v3f16, MVT::v3i16}) {
        SCOPED_TRACE(EVT(VT).getEVTString());
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        const MVT E = VT.getVectorElementType();
        SDValue X = S.value(E), Y = S.value(E), Z = S.value(E);
        HandleSDNode H(S.DAG->getBuildVector(VT, S.DL, {X, Y, Z}));
        S.Sel->SelectCode(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        ASSERT_EQ(R->getMachineOpcode(), unsigned(TargetOpcode::REG_SEQUENCE));
        ASSERT_EQ(R->getNumOperands(), 5u);
        EXPECT_EQ(R->getConstantOperandVal(0), unsigned(Drovane::GP64RegsRegClassID));
        SDValue Pair = R->getOperand(1);
        ASSERT_TRUE(Pair->isMachineOpcode());
        EXPECT_EQ(Pair->getMachineOpcode(), unsigned(Drovane::DRV0698));
        SDValue Low = Pair->getOperand(0), High = Pair->getOperand(2);
        ASSERT_TRUE(Low->isMachineOpcode() && High->isMachineOpcode());
        EXPECT_EQ(Low->getMachineOpcode(), unsigned(Drovane::DRV0696));
        EXPECT_EQ(Low->getOperand(0), X);
        EXPECT_EQ(Low->getConstantOperandVal(2), 0xffffu);
        EXPECT_EQ(High->getMachineOpcode(), unsigned(Drovane::DRV0706));
        EXPECT_EQ(High->getOperand(0), Y);
        EXPECT_EQ(High->getConstantOperandVal(2), 16u);
        EXPECT_EQ(R->getConstantOperandVal(2), unsigned(Drovane::subreg_0));
        EXPECT_EQ(R->getOperand(3), Z);
        EXPECT_EQ(R->getConstantOperandVal(4), unsigned(Drovane::subreg_1));
    }
    // A bit cast between three-element vectors of one size is a copy within
    // their register class.
    const struct {
        MVT To, From;
        unsigned Class;
    } Casts[] = {{MVT::v3i32, MVT::v3f32, Drovane::GP96RegsRegClassID},
                 {MVT::v3f32, MVT::v3i32, Drovane::GP96RegsRegClassID},
                 {MVT::v3i16, MVT::v3f16, Drovane::GP64RegsRegClassID},
                 {MVT::v3f16, MVT::v3i16, Drovane::GP64RegsRegClassID}};
    for (const auto &C : Casts) {
        SCOPED_TRACE(EVT(C.From).getEVTString() + " to " + EVT(C.To).getEVTString());
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(C.From);
        HandleSDNode H(S.DAG->getNode(ISD::BITCAST, S.DL, C.To, A));
        S.Sel->SelectCode(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), unsigned(TargetOpcode::COPY_TO_REGCLASS));
        EXPECT_EQ(R->getValueType(0), C.To);
        EXPECT_EQ(R->getOperand(0), A);
        EXPECT_EQ(R->getConstantOperandVal(1), C.Class);
    }
    // Their negation and absolute value: the sign bits of each word flipped
    // or cleared, bits 15 and 31 of the pair's, bit 15 of the half's.
    const struct {
        unsigned Op, Row;
        uint32_t Masks[2];
    } Signs[] = {{ISD::FNEG, Drovane::DRV0700, {0x80008000, 0x8000}},
                 {ISD::FABS, Drovane::DRV0696, {0x7fff7fff, 0x7fff}}};
    for (const auto &C : Signs) {
        SCOPED_TRACE(C.Op);
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue A = S.value(MVT::v3f16);
        HandleSDNode H(S.DAG->getNode(C.Op, S.DL, MVT::v3f16, A));
        S.Sel->SelectCode(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        ASSERT_EQ(R->getMachineOpcode(), unsigned(TargetOpcode::REG_SEQUENCE));
        const unsigned Words[] = {Drovane::subreg_0, Drovane::subreg_1};
        for (unsigned W = 0; W != 2; ++W) {
            SDValue Op = R->getOperand(1 + 2 * W);
            ASSERT_TRUE(Op->isMachineOpcode());
            EXPECT_EQ(Op->getMachineOpcode(), C.Row);
            EXPECT_EQ(R->getConstantOperandVal(2 + 2 * W), Words[W]);
            SDValue Word = Op->getOperand(0);
            ASSERT_TRUE(Word->isMachineOpcode());
            EXPECT_EQ(Word->getMachineOpcode(), unsigned(TargetOpcode::EXTRACT_SUBREG));
            EXPECT_EQ(Word->getOperand(0), A);
            EXPECT_EQ(Word->getConstantOperandVal(1), Words[W]);
            EXPECT_EQ(uint32_t(Op->getConstantOperandVal(2)), C.Masks[W]);
        }
    }
    // An absolute value left over clears the sign bits of its word.
    struct Abs {
        MVT VT;
        uint32_t Mask;
    } Absolutes[] = {{MVT::f32, 0x7fffffff}, {MVT::f16, 0x7fff}, {MVT::v2f16, 0x7fff7fff}};
    for (const Abs &A : Absolutes) {
        SCOPED_TRACE(EVT(A.VT).getEVTString());
        DrovaneSelectorOnDag S;
        ASSERT_NE(S.Sel, nullptr);
        SDValue X = S.value(A.VT);
        HandleSDNode H(S.DAG->getNode(DrovaneISD::ABS, S.DL, A.VT, X));
        S.Sel->SelectCode(H.getValue().getNode());
        SDValue R = H.getValue();
        ASSERT_TRUE(R->isMachineOpcode());
        EXPECT_EQ(R->getMachineOpcode(), unsigned(Drovane::DRV0696));
        EXPECT_EQ(R->getOperand(0), X);
        EXPECT_EQ(uint32_t(R->getConstantOperandVal(2)), A.Mask);
    }
}

// C converts a float to an integer towards zero: the conversion rows take
// no mode, so the float is first rounded towards zero on the rounding row
// (140 in its trailing list) and then converts; an integer converts to a
// float to nearest even (no mode).
TEST(DrovaneISelShader, FloatToIntegerTruncates)
{
    const std::string Zero = drovane_inserter_list(140);
    const std::string Rounded = "%2:gpregs = DRV0775 %0:gpregs, 0, 0, 0, " + Zero,
                      Rounded64 = "%3:gp64regs = DRV0776 %1:gp64regs, 0, 0, 0, " + Zero,
                      RoundedHalf = "%5:gpregs = DRV0775 killed %4:gpregs, 0, 0, 0, " + Zero,
                      RoundedByte = "%11:gpregs = DRV0775 %1:gpregs, 0, 0, 0, " + Zero;
    const DrovaneSelectCase Cases[] = {
        {"32 bits",
         "define void @f(float %x, i32 addrspace(1)* %p) {\n  %s = fptosi float %x to i32\n"
         "  %u = fptoui float %x to i32\n  %f = sitofp i32 %s to float\n  %b = bitcast float %f to i32\n"
         "  %r = add i32 %u, %b\n  store i32 %r, i32 addrspace(1)* %p\n  ret void\n}\n",
         {Rounded.c_str(), "DRV0726 %2:gpregs, 0, 0, 0, 0\n", "%4:gpregs = DRV0724 %2:gpregs, 0, 0, 0, 0\n",
          "DRV0720 killed %4:gpregs, 0, 0, 0, 0\n"}},
        {"64 bits",
         "define void @f(i32 %z, double %x, i64 addrspace(1)* %p) {\n  %s = fptosi double %x to i64\n"
         "  %u = fptoui double %x to i64\n  %r = add i64 %s, %u\n  store i64 %r, i64 addrspace(1)* %p\n"
         "  ret void\n}\n",
         {Rounded64.c_str(), "DRV0725 %3:gp64regs, 0, 0, 0, 0\n", "DRV0739 %3:gp64regs, 0, 0, 0, 0\n"}},
        // A half through the float (the unsigned half row takes no mode);
        // a float to a byte as to a word.
        {"narrow types",
         "define void @f(half %h, float %x, i32 addrspace(1)* %p) {\n  %a = fptosi half %h to i32\n"
         "  %b = fptoui half %h to i16\n  %c = fptosi float %x to i8\n  %bw = zext i16 %b to i32\n"
         "  %cw = sext i8 %c to i32\n  %s = add i32 %a, %bw\n  %r = add i32 %s, %cw\n"
         "  store i32 %r, i32 addrspace(1)* %p\n  ret void\n}\n",
         {"%4:gpregs = DRV0464 killed %3:gpregs", RoundedHalf.c_str(), "DRV0724 %5:gpregs, 0, 0, 0, 0\n",
          "DRV0726 %5:gpregs, 0, 0, 0, 0\n", RoundedByte.c_str(), "DRV0724 killed %11:gpregs, 0, 0, 0, 0\n"}},
    };
    for (const DrovaneSelectCase &C : Cases) {
        drovane_expect_selects(C);
        pExpectTrailingListsTaken(C.IR);
    }
}

// The minimum and maximum of halves and pairs take the pair rows, the
// NaN-propagating ones of every type rows whose trailing list takes 110:
// rows that every GPU has.
TEST(DrovaneISelShader, HalfMinimumAndMaximumTakeRowsOfEveryGpu)
{
    const std::string Nan = drovane_inserter_list(110);
    // Each result feeds the next operation as its first operand; the
    // NaN-propagating maximum of halves is the minimum with both signs and
    // the result's flipped.
    const std::string Flip = ", 0, -2147450880, 0, 0\n";
    const std::string Min = "= DRV0793 %3:gpregs, 0, %2:gpregs, 0, 0\n",
                      Max = "= DRV0797 killed %4:gpregs, 0, %2:gpregs, 0, 0\n",
                      PropMin = "%6:gpregs = DRV0474 killed %5:gpregs, 0, %2:gpregs, 0, " + Nan,
                      PropMax = "%7:gpregs = DRV0700 killed %6:gpregs" + Flip + "  %8:gpregs = DRV0700 %3:gpregs" +
                                Flip + "  %9:gpregs = DRV0474 killed %7:gpregs, 0, killed %8:gpregs, 0, " + Nan +
                                "\n  %10:gpregs = DRV0700 killed %9:gpregs" + Flip,
                      FloatMin = "= DRV0466 %0:gpregs, 0, %1:gpregs, 0, " + Nan,
                      FloatMax = "= DRV0682 killed %2:gpregs, 0, %1:gpregs, 0, " + Nan;
    const std::string Half = "declare half @llvm.minnum.f16(half, half)\ndeclare half @llvm.maxnum.f16(half, half)\n"
                             "declare half @llvm.minimum.f16(half, half)\ndeclare half @llvm.maximum.f16(half, half)\n"
                             "define half @f(half %a, half %b) {\n  %x = call half @llvm.minnum.f16(half %a, half %b)\n"
                             "  %y = call half @llvm.maxnum.f16(half %x, half %b)\n"
                             "  %z = call half @llvm.minimum.f16(half %y, half %b)\n"
                             "  %w = call half @llvm.maximum.f16(half %z, half %a)\n  ret half %w\n}\n",
                      Pair = "declare <2 x half> @llvm.minimum.v2f16(<2 x half>, <2 x half>)\n"
                             "declare <2 x half> @llvm.maxnum.v2f16(<2 x half>, <2 x half>)\n"
                             "define <2 x half> @f(<2 x half> %a, <2 x half> %b) {\n"
                             "  %x = call <2 x half> @llvm.minimum.v2f16(<2 x half> %a, <2 x half> %b)\n"
                             "  %y = call <2 x half> @llvm.maxnum.v2f16(<2 x half> %x, <2 x half> %b)\n"
                             "  ret <2 x half> %y\n}\n",
                      Float = "declare float @llvm.minimum.f32(float, float)\ndeclare float @llvm.maximum.f32(float, "
                              "float)\n"
                              "define float @f(float %a, float %b) {\n"
                              "  %x = call float @llvm.minimum.f32(float %a, float %b)\n"
                              "  %y = call float @llvm.maximum.f32(float %x, float %b)\n  ret float %y\n}\n";
    const std::string PairMin = "= DRV0474 %0:gpregs, 0, %1:gpregs, 0, " + Nan;
    const DrovaneSelectCase Cases[] = {
        {"halves", Half.c_str(), {Min.c_str(), Max.c_str(), PropMin.c_str(), PropMax.c_str()}},
        {"pairs", Pair.c_str(), {PairMin.c_str(), "= DRV0797 killed %2:gpregs, 0, %1:gpregs, 0, 0\n"}},
        {"floats", Float.c_str(), {FloatMin.c_str(), FloatMax.c_str()}},
    };
    for (const DrovaneSelectCase &C : Cases) {
        drovane_expect_selects(C);
        pExpectRowsAvailable(C.IR);
        pExpectTrailingListsTaken(C.IR);
    }
}

// A double's absolute value left over clears bit 31 of its high word and
// keeps its low word.
TEST(DrovaneISelShader, DoubleAbsoluteValueClearsTheHighWordsSign)
{
    drovane_expect_selects({"double",
                            "declare double @llvm.fabs.f64(double)\n"
                            "define void @f(double %x, double addrspace(1)* %p) {\n"
                            "  %a = call double @llvm.fabs.f64(double %x)\n"
                            "  store double %a, double addrspace(1)* %p\n  ret void\n}\n",
                            {"%2:gpregs = COPY %0.subreg_0:gp64regs", "%3:gpregs = COPY %0.subreg_1:gp64regs",
                             "%4:gpregs = DRV0696 killed %3:gpregs, 0, 2147483647, 0, 0",
                             "REG_SEQUENCE killed %2:gpregs, %subreg.subreg_0, killed %4:gpregs, %subreg.subreg_1"}});
}

// The half conversion rows work on 16-bit lanes: a half to a 32-bit
// integer is widened to a float first (464), then rounded in its mode and
// converted;
// a 32-bit integer to a half is converted to a float, then rounded (458).
TEST(DrovaneISelShader, WordsAndHalvesConvertThroughTheFloat)
{
    const std::string IR = "declare i32 @llvm.drovane.1440.i32.f16(half) readnone\n"
                           "declare i32 @llvm.drovane.1444.i32.f16(half) readnone\n"
                           "declare half @llvm.drovane.1632.f16.i32(i32) readnone\n"
                           "declare half @llvm.drovane.1651.f16.i32(i32) readnone\n"
                           "define void @f(half %h, i32 %w, i32 addrspace(1)* %p, half addrspace(1)* %q) {\n"
                           "  %a = call i32 @llvm.drovane.1440.i32.f16(half %h)\n"
                           "  %b = call i32 @llvm.drovane.1444.i32.f16(half %h)\n"
                           "  %c = call half @llvm.drovane.1632.f16.i32(i32 %w)\n"
                           "  %d = call half @llvm.drovane.1651.f16.i32(i32 %w)\n"
                           "  %s = add i32 %a, %b\n"
                           "  store i32 %s, i32 addrspace(1)* %p\n"
                           "  %e = fadd half %c, %d\n"
                           "  store half %e, half addrspace(1)* %q\n"
                           "  ret void\n"
                           "}\n";
    // The float rounded in the conversion's mode, then converted.
    const std::string Down = "%6:gpregs = DRV0775 %5:gpregs, 0, 0, 0, " + drovane_inserter_list(136) +
                             "\n  %7:gpregs = DRV0726 killed %6:gpregs, 0, 0, 0, 0\n",
                      Zero = "%8:gpregs = DRV0775 %5:gpregs, 0, 0, 0, " + drovane_inserter_list(140) +
                             "\n  %9:gpregs = DRV0724 killed %8:gpregs, 0, 0, 0, 0\n";
    drovane_expect_selects({"both ways",
                            IR.c_str(),
                            {"%5:gpregs = DRV0464 killed %4:gpregs", Down.c_str(), Zero.c_str(),
                             "%11:gpregs = DRV0722 %1:gpregs, 0, 0, 0, 0\n", "DRV0458 killed %11:gpregs",
                             "%13:gpregs = DRV0720 %1:gpregs, 0, 0, 0, 0\n", "DRV0458 killed %13:gpregs"}});
    pExpectTrailingListsTaken(IR.c_str());
    // A pair of halves to unsigned halves with a mode, lane by lane: the
    // low lane masked, the high one shifted down and back up.
    const std::string Pair = "declare <2 x i16> @llvm.drovane.1444.v2i16.v2f16(<2 x half>) readnone\n"
                             "define <2 x i16> @f(<2 x half> %x) {\n"
                             "  %r = call <2 x i16> @llvm.drovane.1444.v2i16.v2f16(<2 x half> %x)\n"
                             "  ret <2 x i16> %r\n}\n";
    const std::string LowDown = "%2:gpregs = DRV0775 killed %1:gpregs, 0, 0, 0, " + drovane_inserter_list(136),
                      HighDown = "%7:gpregs = DRV0775 killed %6:gpregs, 0, 0, 0, " + drovane_inserter_list(136);
    drovane_expect_selects(
        {"a pair with a mode",
         Pair.c_str(),
         {"%1:gpregs = DRV0464 %0:gpregs", LowDown.c_str(), "%3:gpregs = DRV0726 killed %2:gpregs",
          "%4:gpregs = DRV0696 killed %3:gpregs, 0, 65535,", "%5:gpregs = DRV0708 %0:gpregs, 0, 16,",
          "%6:gpregs = DRV0464 killed %5:gpregs", HighDown.c_str(), "%8:gpregs = DRV0726 killed %7:gpregs",
          "%9:gpregs = DRV0706 killed %8:gpregs, 0, 16,", "DRV0698 killed %4:gpregs, 0, killed %9:gpregs"}});
}

} // namespace

// The jump through a code address (1505: the code, the 64-bit word handed
// to it, the mask of the preloaded registers R48-R63 it keeps) never
// returns: it takes the transfer pseudo of the D0 tuple, which the custom
// inserter expands into the GPU code blob's opcode 1539 reading D0, with
// the code address and the mask word in registers of their own and each
// forwarded register live into it.
TEST(DrovaneISelShader, JumpThroughACodeAddressTransfersOnTheGpuBlob)
{
    const struct {
        unsigned Mask;
        std::vector<const char *> Forwarded, Absent;
    } Cases[] = {
        {0, {}, {"implicit $r48", "implicit $r49", "implicit $r50"}},
        {0x5, {"implicit $r48", "implicit $r50"}, {"implicit $r49"}},
        {0x8002, {"implicit $r49", "implicit $r63"}, {"implicit $r48", "implicit $r50"}},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Mask);
        const std::string IR = "declare void @llvm.drovane.1505.p0f_isVoidi64f(void (i64)*, i64, i32)\n"
                               "define void @f(i64 %w, i32 %t) {\n"
                               "  %p = inttoptr i32 %t to void (i64)*\n"
                               "  call void @llvm.drovane.1505.p0f_isVoidi64f(void (i64)* %p, i64 %w, i32 " +
                               std::to_string(C.Mask) + ") #0\n  unreachable\n}\nattributes #0 = { noreturn }\n";
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        EXPECT_EQ(S.Mir.find("DRV0322"), std::string::npos) << "the pseudo is expanded\n" << S.Mir;
        const size_t At = S.Mir.find("DRV1539 $d0");
        ASSERT_NE(At, std::string::npos) << S.Mir;
        EXPECT_EQ(S.Mir.find("DRV1539", At + 1), std::string::npos) << S.Mir;
        const std::string Line = S.Mir.substr(At, S.Mir.find('\n', At) - At);
        // The word copied into D0 is the argument, the first register the
        // code address, the second the mask word.
        const size_t Copy = S.Mir.rfind("$d0 = COPY %", At);
        ASSERT_NE(Copy, std::string::npos) << S.Mir;
        const std::string Word = S.Mir.substr(Copy + 11, S.Mir.find(':', Copy) - Copy - 11);
        EXPECT_NE(S.Mir.find(Word + ":gp64regs = COPY $d0\n"), std::string::npos) << Word << "\n" << S.Mir;
        const std::string MaskWord = "DRV0979 " + std::to_string(C.Mask) + ", 0, 0";
        EXPECT_TRUE(drovane_mir_holds(S.Mir, {"DRV1539", {{0, {"COPY $r2"}}, {1, {MaskWord.c_str()}}}})) << S.Mir;
        for (const char *Reg : C.Forwarded)
            EXPECT_NE(Line.find(Reg), std::string::npos) << Reg << "\n" << Line;
        for (const char *Reg : C.Absent)
            EXPECT_EQ(Line.find(Reg), std::string::npos) << Reg << "\n" << Line;
    }
}
