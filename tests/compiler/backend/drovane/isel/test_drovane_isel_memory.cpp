// Selection of what OpenCL C kernels produce: global, local, private and
// constant memory of every width, integer width changes, the barrier and
// direct calls. Each function selects, passes the machine verifier and
// holds the rows its accesses take.

#include "tests/compiler/backend/drovane/drovane_select_pipeline.h"

#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

TEST(DrovaneISelMemory, KernelAccessesSelectAndVerify)
{
    const DrovaneSelectCase Cases[] = {
        {"f32 vector add on global memory",
         "define void @f(float addrspace(1)* %a, float addrspace(1)* %b, float addrspace(1)* %c, i64 %i) {\n"
         "  %pa = getelementptr float, float addrspace(1)* %a, i64 %i\n"
         "  %pb = getelementptr float, float addrspace(1)* %b, i64 %i\n"
         "  %pc = getelementptr float, float addrspace(1)* %c, i64 %i\n"
         "  %x = load float, float addrspace(1)* %pa\n  %y = load float, float addrspace(1)* %pb\n"
         "  %s = fadd float %x, %y\n  store float %s, float addrspace(1)* %pc\n  ret void\n}\n",
         {"DRV1806", "DRV0712", "DRV1909", "store (s32) into %ir.pc, addrspace 1"}},
        {"f64 and an FP constant",
         "define void @f(double addrspace(1)* %p, float addrspace(1)* %q) {\n"
         "  %x = load double, double addrspace(1)* %p\n  %y = fmul double %x, %x\n"
         "  store double %y, double addrspace(1)* %p\n  store float 1.0, float addrspace(1)* %q\n  ret void\n}\n",
         // 1.0f is 0x3f800000.
         {"DRV1808", "DRV0717", "DRV1910", "DRV0979 1065353216, 0, 0"}},
        {"bytes and halves",
         "define void @f(i8 addrspace(1)* %c, i16 addrspace(1)* %s) {\n"
         "  %x = load i8, i8 addrspace(1)* %c\n  %x1 = add i8 %x, 1\n  store i8 %x1, i8 addrspace(1)* %c\n"
         "  %y = load i16, i16 addrspace(1)* %s\n  %y3 = mul i16 %y, 3\n  store i16 %y3, i16 addrspace(1)* %s\n"
         "  ret void\n}\n",
         {"DRV1809", "DRV0692", "DRV1911", "DRV1806", "DRV0702", "DRV1908", "store (s8)", "store (s16)"}},
        {"vectors of four words",
         "define void @f(<4 x i32> addrspace(1)* %a, <4 x float> addrspace(1)* %b, i64 %i) {\n"
         "  %x = load <4 x i32>, <4 x i32> addrspace(1)* %a\n  %pa = getelementptr <4 x i32>, <4 x i32> addrspace(1)* "
         "%a, i64 %i\n"
         "  store <4 x i32> %x, <4 x i32> addrspace(1)* %pa\n"
         "  %y = load <4 x float>, <4 x float> addrspace(1)* %b\n  %pb = getelementptr <4 x float>, <4 x float> "
         "addrspace(1)* %b, i64 %i\n"
         "  store <4 x float> %y, <4 x float> addrspace(1)* %pb\n"
         "  ret void\n}\n",
         {"DRV1825", "DRV1927", "load (s128)", "store (s128)"}},
        {"pairs and triples",
         "define void @f(<2 x float> addrspace(1)* %a, <3 x i32> addrspace(1)* %b, i64 %i) {\n"
         "  %x = load <2 x float>, <2 x float> addrspace(1)* %a\n  %pa = getelementptr <2 x float>, <2 x float> "
         "addrspace(1)* %a, i64 %i\n"
         "  store <2 x float> %x, <2 x float> addrspace(1)* %pa\n"
         "  %y = load <3 x i32>, <3 x i32> addrspace(1)* %b\n  %pb = getelementptr <3 x i32>, <3 x i32> addrspace(1)* "
         "%b, i64 %i\n"
         "  store <3 x i32> %y, <3 x i32> addrspace(1)* %pb\n"
         "  ret void\n}\n",
         {"DRV1808", "DRV1910", "DRV1820", "DRV1922"}},
        {"local memory and the workgroup barrier",
         "declare void @llvm.drovane.1391()\n"
         "define void @f(i32 addrspace(3)* %l, i32 addrspace(1)* %g) {\n"
         "  %x = load i32, i32 addrspace(1)* %g\n  store i32 %x, i32 addrspace(3)* %l\n"
         "  call void @llvm.drovane.1391()\n"
         "  %y = load i32, i32 addrspace(3)* %l\n  store i32 %y, i32 addrspace(1)* %g\n  ret void\n}\n",
         {"DRV1521", "store (s32) into %ir.l, addrspace 3", "load (s32) from %ir.l, addrspace 3"}},
        {"a private array indexed at run time",
         "define void @f(i32 addrspace(1)* %p, i64 %n) {\n"
         "  %t = alloca [16 x i32], align 4\n"
         "  %e = getelementptr [16 x i32], [16 x i32]* %t, i64 0, i64 %n\n"
         "  store i32 7, i32* %e\n"
         "  %m = xor i64 %n, 1\n  %f = getelementptr [16 x i32], [16 x i32]* %t, i64 0, i64 %m\n"
         "  %v = load i32, i32* %f\n  store i32 %v, i32 addrspace(1)* %p\n  ret void\n}\n",
         // The array's address is the constant move of its frame index.
         {"DRV0228 %stack.0.t, 0, 0", "store (s32) into %ir.e", "load (s32) from %ir.f"}},
        {"a constant-space table",
         "@table = addrspace(2) constant [8 x i32] [i32 3, i32 1, i32 4, i32 1, i32 5, i32 9, i32 2, i32 6]\n"
         "define void @f(i32 addrspace(1)* %p, i64 %i) {\n"
         "  %e = getelementptr [8 x i32], [8 x i32] addrspace(2)* @table, i64 0, i64 %i\n"
         "  %v = load i32, i32 addrspace(2)* %e\n  store i32 %v, i32 addrspace(1)* %p\n  ret void\n}\n",
         {"DRV0980 @table, 0, 0", "load (s32) from %ir.e, addrspace 2"}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// Extensions and truncations of i8 and i16, in registers and at loads and
// stores: a zero extension masks the word, a sign extension shifts up and
// back down arithmetically, an i64 gets its high word from 0 or the sign.
// The store rows of a selected function, in printed order: the bytes each
// writes by its descriptor, and the size its memory operand gives.
struct StoredBytes {
    std::string Row;
    unsigned Bytes, MemoryBytes;
    std::string Text;
};
std::vector<StoredBytes> pStoredBytes(const std::string &Mir)
{
    std::vector<StoredBytes> Out;
    std::map<std::string, size_t> Defs;
    const std::regex Row("DRV([0-9]{4})"), Size(":: \\([a-z ]*store \\(s([0-9]+)\\)");
    for (const DrovaneMirLine &L : drovane_mir_lines(Mir, Defs)) {
        std::smatch M;
        if (!std::regex_match(L.Opcode, M, Row))
            continue;
        const llvm::MCInstrDesc &D = drovane_instr_desc(drovane_opcode(unsigned(std::stoul(M[1]))));
        if (!D.mayStore())
            continue;
        std::smatch S;
        const unsigned Memory = std::regex_search(L.Text, S, Size) ? unsigned(std::stoul(S[1])) / 8 : 0;
        Out.push_back({L.Opcode, drovane_flags_access_bytes(D.TSFlags), Memory, L.Text});
    }
    return Out;
}

// A store writes the bytes of its value and no more: each store row's
// width (the ISA description's) is its memory operand's size, and the
// stores of one value write its bytes in all, on both pointer widths.
// Three halves are a word and a half four bytes on, since the 64-bit row
// would overwrite the two bytes after them.
TEST(DrovaneISelMemory, StoresWriteTheBytesOfTheirValue)
{
    const struct {
        const char *Type;
        const char *Align;
        unsigned Bytes;
        std::vector<const char *> Rows;
    } Cases[] = {
        {"i8", "1", 1, {"DRV1911"}},
        {"i16", "2", 2, {"DRV1908"}},
        {"half", "2", 2, {"DRV1908"}},
        {"<2 x i8>", "2", 2, {"DRV1908"}},
        {"i32", "4", 4, {"DRV1909"}},
        {"float", "4", 4, {"DRV1909"}},
        {"<2 x half>", "4", 4, {"DRV1909"}},
        {"<4 x i8>", "4", 4, {"DRV1909"}},
        {"i64", "8", 8, {"DRV1910"}},
        {"<4 x half>", "8", 8, {"DRV1910"}},
        {"<3 x i32>", "16", 12, {"DRV1922"}},
        {"<4 x float>", "16", 16, {"DRV1927"}},
        {"<3 x i16>", "8", 6, {"DRV1909", "DRV1908"}},
        {"<3 x half>", "8", 6, {"DRV1909", "DRV1908"}},
    };
    for (const char *Triple : {"drovane---vbs2", "drovane32---vbs2"})
        for (const auto &C : Cases) {
            SCOPED_TRACE(std::string(C.Type) + " on " + Triple);
            const std::string T = C.Type;
            const std::string IR = "define void @f(" + T + " addrspace(1)* %p, " + T + " addrspace(1)* %q) {\n" +
                                   "  %v = load " + T + ", " + T + " addrspace(1)* %q, align " + C.Align +
                                   "\n  store " + T + " %v, " + T + " addrspace(1)* %p, align " + C.Align +
                                   "\n  ret void\n}\n";
            const DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, Triple);
            ASSERT_TRUE(S.Parsed);
            EXPECT_EQ(S.Errors, 0u) << S.Mir;
            const std::vector<StoredBytes> Stores = pStoredBytes(S.Mir);
            ASSERT_EQ(Stores.size(), C.Rows.size()) << S.Mir;
            unsigned Total = 0;
            std::vector<std::string> Rows;
            for (const StoredBytes &St : Stores) {
                EXPECT_EQ(St.Bytes, St.MemoryBytes) << St.Text;
                Total += St.Bytes;
                Rows.push_back(St.Row);
                // Of two stores (in either order), the half goes four bytes
                // past the word.
                if (Stores.size() == 2) {
                    EXPECT_EQ(St.Text.find("%ir.p + 4") != std::string::npos, St.Bytes == 2) << St.Text;
                }
            }
            std::vector<std::string> Expected(C.Rows.begin(), C.Rows.end());
            std::sort(Rows.begin(), Rows.end());
            std::sort(Expected.begin(), Expected.end());
            EXPECT_EQ(Rows, Expected) << S.Mir;
            EXPECT_EQ(Total, C.Bytes) << S.Mir;
        }
}

// Three halves aligned to eight bytes are read with the 64-bit row (the two
// bytes after them lie in the same aligned eight bytes); aligned to less,
// the 64-bit row could read past the end of the buffer, so they are a word
// and a half four bytes on, put together as the value's two words.
TEST(DrovaneISelMemory, LoadsOfThreeHalvesReadNoFurtherThanTheirAlignment)
{
    const struct {
        const char *Type, *Align;
        std::vector<const char *> Loads; // the memory operands, in any order
    } Cases[] = {
        {"<3 x i16>", "8", {"load (s48) from %ir.q, align 8"}},
        {"<3 x half>", "8", {"load (s48) from %ir.q, align 8"}},
        {"<3 x i16>", "2", {"load (s32) from %ir.q, align 2", "load (s16) from %ir.q + 4"}},
        {"<3 x half>", "4", {"load (s32) from %ir.q", "load (s16) from %ir.q + 4, align 4"}},
    };
    for (const char *Triple : {"drovane---vbs2", "drovane32---vbs2"})
        for (const auto &C : Cases) {
            SCOPED_TRACE(std::string(C.Type) + " align " + C.Align + " on " + Triple);
            const std::string T = C.Type;
            const std::string IR = "define void @f(" + T + " addrspace(1)* %p, " + T + " addrspace(1)* %q) {\n" +
                                   "  %v = load " + T + ", " + T + " addrspace(1)* %q, align " + C.Align +
                                   "\n  store " + T + " %v, " + T + " addrspace(1)* %p, align 8\n  ret void\n}\n";
            const DrovaneSelected S = drovane_select_ir(IR.c_str(), nullptr, Triple);
            ASSERT_TRUE(S.Parsed);
            EXPECT_EQ(S.Errors, 0u) << S.Mir;
            size_t Loads = 0;
            for (size_t At = S.Mir.find(":: (load"); At != std::string::npos; At = S.Mir.find(":: (load", At + 1))
                ++Loads;
            EXPECT_EQ(Loads, C.Loads.size()) << S.Mir;
            for (const char *L : C.Loads)
                EXPECT_NE(S.Mir.find(L), std::string::npos) << L << "\n" << S.Mir;
        }
}

// Truncating stores write the narrow type's bytes.
TEST(DrovaneISelMemory, TruncatingStoresWriteTheNarrowBytes)
{
    const struct {
        const char *Wide, *Narrow;
        unsigned Bytes;
        const char *Row;
    } Cases[] = {{"i32", "i8", 1, "DRV1911"},
                 {"i16", "i8", 1, "DRV1911"},
                 {"i32", "i16", 2, "DRV1908"},
                 {"i64", "i16", 2, "DRV1908"},
                 {"i64", "i32", 4, "DRV1909"}};
    for (const auto &C : Cases) {
        SCOPED_TRACE(std::string(C.Wide) + " to " + C.Narrow);
        const std::string W = C.Wide, N = C.Narrow;
        const std::string IR = "define void @f(" + N + " addrspace(1)* %p, " + W + " %a) {\n  %t = trunc " + W +
                               " %a to " + N + "\n  store " + N + " %t, " + N + " addrspace(1)* %p\n  ret void\n}\n";
        const DrovaneSelected S = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        const std::vector<StoredBytes> Stores = pStoredBytes(S.Mir);
        ASSERT_EQ(Stores.size(), 1u) << S.Mir;
        EXPECT_EQ(Stores[0].Row, C.Row);
        EXPECT_EQ(Stores[0].Bytes, C.Bytes);
        EXPECT_EQ(Stores[0].MemoryBytes, C.Bytes);
    }
}

TEST(DrovaneISelMemory, WidthChangesSelectAndVerify)
{
    const DrovaneSelectCase Cases[] = {
        {"extending byte and half loads into words",
         "define void @f(i8 addrspace(1)* %c, i16 addrspace(1)* %s, i32 addrspace(1)* %o) {\n"
         "  %a = load i8, i8 addrspace(1)* %c\n  %b = load i16, i16 addrspace(1)* %s\n"
         "  %za = zext i8 %a to i32\n  %sb = sext i16 %b to i32\n  %r = add i32 %za, %sb\n"
         "  store i32 %r, i32 addrspace(1)* %o\n  ret void\n}\n",
         {"DRV1809", "DRV0696", ", 0, 255, 0, 0", "DRV0706", ", 0, 16, 0, 0", "DRV0710"}},
        {"sign extension of a half into an i64",
         "define void @f(i16 addrspace(1)* %s, i64 addrspace(1)* %l, i64 %v) {\n"
         "  %a = load i16, i16 addrspace(1)* %s\n  %m = mul i16 %a, 3\n  %w = sext i16 %m to i64\n"
         "  %r = add i64 %w, %v\n  store i64 %r, i64 addrspace(1)* %l\n  ret void\n}\n",
         {"DRV0702", "DRV0706", "DRV0710", "REG_SEQUENCE", "DRV0693", "DRV1910"}},
        {"narrow left shifts",
         "define void @f(i16 addrspace(1)* %s, i8 addrspace(1)* %c, i32 %a, i32 %b) {\n"
         "  %x = trunc i32 %a to i16\n  %y = trunc i32 %b to i16\n  %z = shl i16 %x, %y\n"
         "  store i16 %z, i16 addrspace(1)* %s\n"
         "  %p = trunc i32 %a to i8\n  %q = trunc i32 %b to i8\n  %r = shl i8 %p, %q\n"
         "  store i8 %r, i8 addrspace(1)* %c\n  ret void\n}\n",
         // The amounts keep the bits of the words they were truncated from:
         // each is masked to its width less one before the word's shift.
         {", 0, 15, 0, 0", ", 0, 7, 0, 0", "DRV0706"}},
        {"truncating stores",
         "define void @f(i8 addrspace(1)* %c, i16 addrspace(1)* %s, i32 addrspace(1)* %w, i32 %a, i64 %b) {\n"
         "  %ta = trunc i32 %a to i8\n  store i8 %ta, i8 addrspace(1)* %c\n"
         "  %tb = trunc i64 %b to i16\n  store i16 %tb, i16 addrspace(1)* %s\n"
         "  %tw = trunc i64 %b to i32\n  store i32 %tw, i32 addrspace(1)* %w\n  ret void\n}\n",
         {"DRV1911", "DRV1908", "DRV1909", "store (s8)", "store (s16)", "store (s32)", "subreg_0"}},
        {"narrow compares and selects",
         "define void @f(i16 addrspace(1)* %s, i16 %a, i16 %b) {\n"
         "  %c = icmp ult i16 %a, %b\n  %m = select i1 %c, i16 %a, i16 %b\n"
         "  store i16 %m, i16 addrspace(1)* %s\n  ret void\n}\n",
         // The narrow truth value is masked to its width before the select,
         // which is the logic rows' (1524 is no select).
         {", 0, 65535, 0, 0", "DRV0694 0, 0, killed", "DRV0700", "DRV1908"}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// The work-item registers the built-in library's functions read: the
// global and workgroup ids are preloaded words; the local ids come as
// 16-bit pairs whose high lane is shifted down when it is used alone.
TEST(DrovaneISelMemory, WorkItemRegistersSelect)
{
    drovane_expect_selects(
        {"the work-item registers",
         "declare i32 @llvm.drovane.1465(i32) nounwind readnone\n"
         "declare i32 @llvm.drovane.1481(i32) nounwind readnone\n"
         "declare <2 x i16> @llvm.drovane.1471() nounwind readnone\n"
         "declare <2 x i16> @llvm.drovane.1472() nounwind readnone\n"
         "define void @f(i32 addrspace(1)* %p) {\n"
         "  %g = call i32 @llvm.drovane.1465(i32 1)\n  %w = call i32 @llvm.drovane.1481(i32 0)\n"
         "  %l01 = call <2 x i16> @llvm.drovane.1471()\n  %l2 = call <2 x i16> @llvm.drovane.1472()\n"
         "  %y = extractelement <2 x i16> %l01, i32 1\n  %z = extractelement <2 x i16> %l2, i32 0\n"
         "  %yw = zext i16 %y to i32\n  %zw = zext i16 %z to i32\n"
         "  %a = add i32 %g, %w\n  %b = add i32 %a, %yw\n  %c = add i32 %b, %zw\n"
         "  store i32 %c, i32 addrspace(1)* %p\n  ret void\n}\n",
         // The high lane: a logical shift right by 16, then the mask of the
         // zero extension.
         {"DRV0708", ", 0, 16, 0, 0", ", 0, 65535, 0, 0", "DRV1909"}});
}

// Right shifts of i8 and i16 read the bits above the value, so they shift
// its zero or sign extension; a byte sign-extended in an i16, and the
// one-bit sign extension (312) no instruction took as its modifier, which
// the select lowering may put over a truth value of another width.
TEST(DrovaneISelMemory, NarrowShiftsAndSignExtensionsSelectAndVerify)
{
    const DrovaneSelectCase Cases[] = {
        {"narrow right shifts",
         "define void @f(i16 addrspace(1)* %s, i8 addrspace(1)* %c, i16 %a, i16 %b, i8 %x, i8 %y) {\n"
         "  %l = lshr i16 %a, %b\n  %r = ashr i16 %l, %b\n  store i16 %r, i16 addrspace(1)* %s\n"
         "  %m = lshr i8 %x, %y\n  %n = ashr i8 %m, %y\n  store i8 %n, i8 addrspace(1)* %c\n  ret void\n}\n",
         // The amounts masked to 15 and 7, the values to 65535 and 255, or
         // shifted up by 16 and 24 and back.
         {", 0, 15, 0, 0", ", 0, 7, 0, 0", ", 0, 65535, 0, 0", ", 0, 255, 0, 0", "DRV0708", "DRV0710",
          "DRV0706 killed %", ", 0, 16, 0, 0", ", 0, 24, 0, 0"},
         // The logical shift takes the masked value and the masked amount;
         // the arithmetic one the logical one's result shifted up and back
         // down, and the same amount.
         {{"DRV0708", {{0, {"DRV0696", ", 0, 65535, 0, 0"}}, {1, {"DRV0696", ", 0, 15, 0, 0"}}}},
          {"DRV0708", {{0, {"DRV0696", ", 0, 255, 0, 0"}}, {1, {"DRV0696", ", 0, 7, 0, 0"}}}},
          {"DRV0706", {{0, {"DRV0708"}}}},
          {"DRV0710", {{0, {"DRV0710", ", 0, 16, 0, 0"}}, {1, {"DRV0696", ", 0, 15, 0, 0"}}}},
          {"DRV0710", {{0, {"DRV0710", ", 0, 24, 0, 0"}}, {1, {"DRV0696", ", 0, 7, 0, 0"}}}},
          {"DRV0710", {{0, {"DRV0706", ", 0, 16, 0, 0"}}}},
          {"DRV0710", {{0, {"DRV0706", ", 0, 24, 0, 0"}}}}}},
        {"a byte sign-extended into an i16",
         "define void @f(i16 addrspace(1)* %s, i8 %b) {\n"
         "  %w = sext i8 %b to i16\n  store i16 %w, i16 addrspace(1)* %s\n  ret void\n}\n",
         {"DRV0706", "DRV0710", ", 0, 24, 0, 0", "DRV1908"},
         {{"DRV1908", {{0, {"DRV0710", ", 0, 24, 0, 0"}}}}, {"DRV0710", {{0, {"DRV0706", ", 0, 24, 0, 0"}}}}}},
        {"truth values spread over 16, 32 and 64 bits",
         "define void @f(i16 addrspace(1)* %h, i32 addrspace(1)* %p, i64 addrspace(1)* %q, i1 %c, i32 %a, i32 %b,\n"
         "               i64 %x, i64 %y) {\n"
         "  %e = sext i1 %c to i16\n  store i16 %e, i16 addrspace(1)* %h\n"
         "  %d = icmp slt i32 %a, %b\n  %s = sext i1 %d to i32\n  store i32 %s, i32 addrspace(1)* %p\n"
         "  %u = icmp ult i64 %x, %y\n  %t = sext i1 %u to i64\n  store i64 %t, i64 addrspace(1)* %q\n"
         "  ret void\n}\n",
         // 0 - (x & 1); the 64-bit result takes the word in both halves.
         {", 0, 1, 0, 0", "DRV0694 0, 0, killed", "REG_SEQUENCE", "DRV1908", "DRV1909", "DRV1910"},
         // Bit 0 of the argument, of the word compare and of the low word
         // of the 64-bit compare.
         {{"DRV0694", {{0, {"DRV0696", ", 0, 1, 0, 0"}}}},
          {"DRV0696", {{0, {"DRV0704"}}}},
          {"DRV0696", {{0, {"COPY", ".subreg_0:gp64regs"}}}},
          {"DRV1908", {{0, {"DRV0694 0, 0, "}}}},
          {"REG_SEQUENCE", {{0, {"DRV0694 0, 0, "}}, {1, {"DRV0694 0, 0, "}}}},
          {"DRV1910", {{0, {"REG_SEQUENCE"}}}}}},
        {"a half picked by a 16-bit truth value",
         "define void @f(half addrspace(1)* %h, i16 %a, i16 %b) {\n"
         "  %x = load half, half addrspace(1)* %h\n  %p = getelementptr half, half addrspace(1)* %h, i64 1\n"
         "  %y = load half, half addrspace(1)* %p\n  %c = icmp ult i16 %a, %b\n"
         "  %m = select i1 %c, half %x, half %y\n  store half %m, half addrspace(1)* %h\n  ret void\n}\n",
         {", 0, 65535, 0, 0", "DRV0700", "DRV1908"},
         // y ^ ((x ^ y) & -(c & 65535)): x when the compare holds.
         {{"DRV0696", {{0, {"DRV0704"}}}},
          {"DRV0694", {{0, {"DRV0696", ", 0, 65535, 0, 0"}}}},
          {"DRV0700", {{0, {"load (s16) from %ir.h"}}, {1, {"load (s16) from %ir.p"}}}},
          {"DRV0696", {{0, {"DRV0700"}}, {1, {"DRV0694 0, 0, "}}}},
          {"DRV0700", {{0, {"load (s16) from %ir.p"}}, {1, {"DRV0696"}}}},
          {"DRV1908", {{0, {"DRV0700"}}}}}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// The output write of "llvm.drovane.1640" converts as the output's format
// says, whatever the value's type: every type of a register class takes
// the store row of its size.
TEST(DrovaneISelMemory, OutputWritesOfEveryRegisterTypeSelect)
{
    drovane_expect_selects(
        {"bytes, halves and wide vectors written to an output",
         "declare <3 x i32> @llvm.drovane.1534(i32, i32, i32, i32) nounwind readnone\n"
         "declare void @llvm.drovane.1640.i16(i16, <3 x i32>) nounwind argmemonly\n"
         "declare void @llvm.drovane.1640.i8(i8, <3 x i32>) nounwind argmemonly\n"
         "declare void @llvm.drovane.1640.v8i8(<8 x i8>, <3 x i32>) nounwind argmemonly\n"
         "declare void @llvm.drovane.1640.v2i64(<2 x i64>, <3 x i32>) nounwind argmemonly\n"
         "define void @f(i16 addrspace(1)* %p, <8 x i8> addrspace(1)* %q, <2 x i64> addrspace(1)* %r, i32 %i) {\n"
         "  %a = call <3 x i32> @llvm.drovane.1534(i32 %i, i32 1, i32 2, i32 3)\n"
         "  %x = load i16, i16 addrspace(1)* %p\n  call void @llvm.drovane.1640.i16(i16 %x, <3 x i32> %a)\n"
         "  %t = trunc i16 %x to i8\n  call void @llvm.drovane.1640.i8(i8 %t, <3 x i32> %a)\n"
         "  %y = load <8 x i8>, <8 x i8> addrspace(1)* %q\n"
         "  call void @llvm.drovane.1640.v8i8(<8 x i8> %y, <3 x i32> %a)\n"
         "  %z = load <2 x i64>, <2 x i64> addrspace(1)* %r\n"
         "  call void @llvm.drovane.1640.v2i64(<2 x i64> %z, <3 x i32> %a)\n  ret void\n}\n",
         {"DRV1908 killed %", "DRV1910 killed %", "DRV1927 killed %", "store (s8) into custom"},
         // Each value on its row, the address's first two words beside it.
         {{"DRV1908", {{0, {"load (s16) from %ir.p"}}, {1, {"COPY", ".subreg_0_subreg_1:gp96regs"}}}},
          {"DRV1910", {{0, {"load (s64) from %ir.q"}}, {1, {"COPY", ".subreg_0_subreg_1:gp96regs"}}}},
          {"DRV1927", {{0, {"load (s128) from %ir.r"}}, {1, {"COPY", ".subreg_0_subreg_1:gp96regs"}}}}}});
}

// drovane32's pointers are words: every access takes its address
// zero-extended into the 64-bit address source, the high word a move of 0.
TEST(DrovaneISelMemory, ThirtyTwoBitAddressesSelectAndVerify)
{
    const char *Triple = "drovane32---vbs2";
    const DrovaneSelectCase Cases[] = {
        {"words, bytes and an index",
         "define void @f(i32 addrspace(1)* %p, i8 addrspace(1)* %c, i16 addrspace(1)* %h, i32 %i) {\n"
         "  %e = getelementptr i32, i32 addrspace(1)* %p, i32 %i\n  %x = load i32, i32 addrspace(1)* %e\n"
         "  %b = load i8, i8 addrspace(1)* %c\n  %bz = zext i8 %b to i32\n  %s = add i32 %x, %bz\n"
         "  store i32 %s, i32 addrspace(1)* %p\n  %t = trunc i32 %s to i16\n  store i16 %t, i16 addrspace(1)* %h\n"
         "  %u = trunc i32 %s to i8\n  store i8 %u, i8 addrspace(1)* %c\n  ret void\n}\n",
         {"DRV1806", "DRV1809", "DRV1908", "DRV1909", "DRV1911", "REG_SEQUENCE", "DRV0979 0, 0, 0", "store (s16)"},
         // The pointer, or the indexed address, in the low word, 0 in the
         // high one; every access reads the pair.
         {{"REG_SEQUENCE", {{0, {"DRV0692"}}, {1, {"DRV0979 0, 0, 0"}}}},
          {"REG_SEQUENCE", {{0, {"COPY $r"}}, {1, {"DRV0979 0, 0, 0"}}}},
          {"DRV1806", {{0, {"REG_SEQUENCE"}}}},
          {"DRV1809", {{0, {"REG_SEQUENCE"}}}},
          {"DRV1909", {{0, {"DRV0692"}}, {1, {"REG_SEQUENCE"}}}},
          {"DRV1911", {{0, {"DRV0692"}}, {1, {"REG_SEQUENCE"}}}}},
         Triple},
        {"vectors, doubles and 64-bit integers",
         "define void @f(<4 x float> addrspace(1)* %v, double addrspace(1)* %d, i64 addrspace(1)* %l) {\n"
         "  %w = load <4 x float>, <4 x float> addrspace(1)* %v\n"
         "  %n = getelementptr <4 x float>, <4 x float> addrspace(1)* %v, i32 1\n"
         "  store <4 x float> %w, <4 x float> addrspace(1)* %n\n"
         "  %x = load double, double addrspace(1)* %d\n  %dn = getelementptr double, double addrspace(1)* %d, i32 1\n"
         "  store double %x, double addrspace(1)* %dn\n"
         "  %y = load i64, i64 addrspace(1)* %l\n  %z = add i64 %y, 1\n  store i64 %z, i64 addrspace(1)* %l\n"
         "  ret void\n}\n",
         {"DRV1825", "DRV1927", "DRV1808", "DRV1910", "REG_SEQUENCE"},
         {{"DRV1825", {{0, {"REG_SEQUENCE"}}}},
          {"DRV1927", {{0, {"DRV1825"}}, {1, {"REG_SEQUENCE"}}}},
          {"DRV1910", {{0, {"load (s64) from %ir.d"}}, {1, {"REG_SEQUENCE"}}}},
          {"DRV1910", {{0, {"DRV0693"}}, {1, {"REG_SEQUENCE"}}}}},
         Triple},
        {"a private array and a constant table",
         "@table = addrspace(2) constant [4 x i32] [i32 3, i32 1, i32 4, i32 1]\n"
         "define void @f(i32 addrspace(1)* %p, i32 %n) {\n"
         "  %t = alloca [8 x i32], align 4\n  %e = getelementptr [8 x i32], [8 x i32]* %t, i32 0, i32 %n\n"
         "  store i32 7, i32* %e\n  %g = getelementptr [4 x i32], [4 x i32] addrspace(2)* @table, i32 0, i32 %n\n"
         "  %v = load i32, i32 addrspace(2)* %g\n  %w = load i32, i32* %e\n  %s = add i32 %v, %w\n"
         "  store i32 %s, i32 addrspace(1)* %p\n  ret void\n}\n",
         {"DRV0979 %stack.0.t, 0, 0", "DRV0979 @table, 0, 0", "load (s32) from %ir.g, addrspace 2"},
         {{"DRV1909", {{0, {"DRV0979 7, 0, 0"}}, {1, {"REG_SEQUENCE"}}}}, {"DRV1806", {{0, {"REG_SEQUENCE"}}}}},
         Triple},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// The alpha test goes through its pseudo to the message with the datum
// symbol, the coverage word first (what the variant without the test
// copies to the result), the alpha value second. The intrinsic's store
// reaches the message, which only reads, as a read: the verifier holds.
TEST(DrovaneISelMemory, AlphaTestSelectsToItsMessage)
{
    // The half comes from memory: a half argument arrives as a float.
    const DrovaneSelectCase Cases[] = {
        {"f32",
         "declare i32 @llvm.drovane.1390.f32(float, i32) nounwind argmemonly\n"
         "define void @f(i32 addrspace(1)* %p, float %c, i32 %w) {\n"
         "  %t = call i32 @llvm.drovane.1390.f32(float %c, i32 %w)\n"
         "  store i32 %t, i32 addrspace(1)* %p\n  ret void\n}\n",
         {"= DRV1094 %2:gpregs, 0, %1:gpregs, 0, target-flags(w0) &atest_datum, 0, 0 :: (load (s8)", "DRV1909"}},
        {"f16",
         "declare i32 @llvm.drovane.1390.f16(half, i32) nounwind argmemonly\n"
         "define void @f(i32 addrspace(1)* %p, half addrspace(1)* %q, i32 %w) {\n"
         "  %c = load half, half addrspace(1)* %q\n"
         "  %t = call i32 @llvm.drovane.1390.f16(half %c, i32 %w)\n"
         "  store i32 %t, i32 addrspace(1)* %p\n  ret void\n}\n",
         {"= DRV1094 %2:gpregs, 0, %", "target-flags(w0) &atest_datum, 0, 0 :: (load (s8)", "DRV1909"}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// A direct call of a function the module keeps takes the immediate-target
// call of the 64-bit pointers.
TEST(DrovaneISelMemory, DirectCallsSelect)
{
    drovane_expect_selects({"a direct call",
                            "define i64 @g(i32 %d) {\n  %w = zext i32 %d to i64\n  ret i64 %w\n}\n"
                            "define void @f(i64 addrspace(1)* %p) {\n"
                            "  %v = call i64 @g(i32 0)\n  store i64 %v, i64 addrspace(1)* %p\n  ret void\n}\n",
                            {"DRV0171 @g"}});
}

// A multiply-add of floats, halves and half pairs is one fused row of the
// first slot with the three values in its sources, rounded once: never a
// multiply and an add (716 and 712, 787 and 771, 874 and 811), and not row
// 1666, the accumulating half of the wide integer product.
TEST(DrovaneISelMemory, FloatMultiplyAddIsOneFusedInstruction)
{
    struct Case {
        const char *Type, *Suffix, *Row, *Store;
        std::vector<const char *> Unfused;
        // What the sources read: the arguments' registers, or their
        // conversions where a half argument comes as a float.
        std::vector<const char *> Sources;
    };
    const Case Cases[] = {
        {"float", "f32", "DRV1056", "DRV1909", {"DRV0716", "DRV0712"}, {"COPY $r2", "COPY $r3", "COPY $r4"}},
        {"<2 x half>", "v2f16", "DRV1057", "DRV1909", {"DRV0787", "DRV0771"}, {"COPY $r2", "COPY $r3", "COPY $r4"}},
        {"half", "f16", "DRV1039", "DRV1908", {"DRV0874", "DRV0811"}, {"DRV0458", "DRV0458", "DRV0458"}},
    };
    for (const Case &C : Cases) {
        const std::string T = C.Type, N = C.Suffix;
        const std::string IR = "declare " + T + " @llvm.fma." + N + "(" + T + ", " + T + ", " + T + ")\n" +
                               "define void @f(" + T + " addrspace(1)* %p, " + T + " %a, " + T + " %b, " + T +
                               " %c) {\n  %r = call " + T + " @llvm.fma." + N + "(" + T + " %a, " + T + " %b, " + T +
                               " %c)\n  store " + T + " %r, " + T + " addrspace(1)* %p\n  ret void\n}\n";
        drovane_expect_selects(
            {C.Suffix,
             IR.c_str(),
             {},
             {{C.Row, {{0, {C.Sources[0]}}, {1, {C.Sources[1]}}, {2, {C.Sources[2]}}}}, {C.Store, {{0, {C.Row}}}}}});
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        SCOPED_TRACE(C.Suffix);
        for (const char *Row : C.Unfused)
            EXPECT_EQ(S.Mir.find(std::string(Row) + " "), std::string::npos) << S.Mir;
        EXPECT_EQ(S.Mir.find("DRV1666"), std::string::npos) << S.Mir;
    }
    // Three halves: the pair's fused row on word 0, the half's on word 1.
    drovane_expect_selects({"v3f16",
                            "declare <3 x half> @llvm.fma.v3f16(<3 x half>, <3 x half>, <3 x half>)\n"
                            "define half @f(<3 x half> %a, <3 x half> %b, <3 x half> %c) {\n"
                            "  %r = call <3 x half> @llvm.fma.v3f16(<3 x half> %a, <3 x half> %b, <3 x half> %c)\n"
                            "  %x = extractelement <3 x half> %r, i64 0\n  %z = extractelement <3 x half> %r, i64 2\n"
                            "  %s = fadd half %x, %z\n  ret half %s\n}\n",
                            {"DRV1057 ", "DRV1039 "}});
}

// The 64-bit conversions take rows of their own: 723 is the bit scan and
// 727 the compare-select of later passes, which would read a conversion
// there as theirs.
TEST(DrovaneISelMemory, WideConversionsTakeRowsOfTheirOwn)
{
    const char *IR = "define void @f(double addrspace(1)* %p, i64 addrspace(1)* %q) {\n"
                     "  %x = load double, double addrspace(1)* %p\n  %y = load i64, i64 addrspace(1)* %q\n"
                     "  %u = fptoui double %x to i64\n  %s = fptosi double %x to i64\n"
                     "  %d = uitofp i64 %y to double\n  %e = sitofp i64 %y to double\n"
                     "  %a = add i64 %u, %s\n  store i64 %a, i64 addrspace(1)* %q\n"
                     "  %b = fadd double %d, %e\n  store double %b, double addrspace(1)* %p\n  ret void\n}\n";
    drovane_expect_selects({"64-bit conversions",
                            IR,
                            {"DRV0776 killed %2:gp64regs, 0, 0, 0, 35856", "= DRV0725 %3", "= DRV0739 %3",
                             "= DRV0721 %7", "= DRV0737 %7"}});
    DrovaneSelected S = drovane_select_ir(IR);
    for (const char *Other : {"DRV0723", "DRV0727"})
        EXPECT_EQ(S.Mir.find(Other), std::string::npos) << Other << "\n" << S.Mir;
}

// Atomic read-modify-writes of words: each operation on a message row of
// its own, which reads the value sent (and gives back the old value in its
// register), then the address as its low and high words, and carries the
// access as a load and store of the word.
struct DrovaneAtomicRow {
    const char *Operation;
    const char *Row;
};
const DrovaneAtomicRow kAtomicRows[] = {
    {"add", "DRV1076"}, {"and", "DRV1091"}, {"or", "DRV1092"},   {"xor", "DRV1085"},  {"xchg", "DRV1100"},
    {"min", "DRV1078"}, {"max", "DRV1080"}, {"umin", "DRV1095"}, {"umax", "DRV1072"},
};
const char *const kCompareExchangeRow = "DRV1077";

// The message rows of every atomic operation but Row.
std::vector<std::string> other_atomic_rows(const std::string &Row)
{
    std::vector<std::string> Others;
    for (const DrovaneAtomicRow &R : kAtomicRows)
        if (Row != R.Row)
            Others.push_back(R.Row);
    if (Row != kCompareExchangeRow)
        Others.push_back(kCompareExchangeRow);
    return Others;
}

void expect_only_atomic_row(const std::string &Mir, const std::string &Row)
{
    for (const std::string &Other : other_atomic_rows(Row))
        EXPECT_EQ(Mir.find(Other + " "), std::string::npos) << Other << "\n" << Mir;
}

TEST(DrovaneISelMemory, AtomicReadModifyWritesSelectTheirRows)
{
    for (const DrovaneAtomicRow &R : kAtomicRows) {
        const std::string IR = std::string("define void @f(i32 addrspace(1)* %p, i32 %v, i32 addrspace(1)* %o) {\n"
                                           "  %r = atomicrmw ") +
                               R.Operation +
                               " i32 addrspace(1)* %p, i32 %v seq_cst\n"
                               "  store i32 %r, i32 addrspace(1)* %o\n  ret void\n}\n";
        const std::string Row = R.Row;
        drovane_expect_selects({R.Operation,
                                IR.c_str(),
                                {"(load store seq_cst (s32) on %ir.p, addrspace 1)"},
                                // The value argument, the pointer's words; the
                                // old value is what the store writes.
                                {{R.Row, {{0, {"COPY $r2"}}, {1, {"COPY", ".subreg_0"}}, {2, {"COPY", ".subreg_1"}}}},
                                 {"DRV1909", {{0, {R.Row}}}}}});
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        SCOPED_TRACE(R.Operation);
        expect_only_atomic_row(S.Mir, Row);
    }
}

// A subtraction adds the negated value; a constant's negation is a
// constant.
TEST(DrovaneISelMemory, AtomicSubtractionsAddTheNegatedValue)
{
    struct Case {
        DrovaneSelectCase Select;
        bool Negates;
    };
    const Case Cases[] = {
        {{"a value",
          "define void @f(i32 addrspace(1)* %p, i32 %v, i32 addrspace(1)* %o) {\n"
          "  %r = atomicrmw sub i32 addrspace(1)* %p, i32 %v seq_cst\n"
          "  store i32 %r, i32 addrspace(1)* %o\n  ret void\n}\n",
          {"(load store seq_cst (s32) on %ir.p, addrspace 1)"},
          {{"DRV1076", {{0, {"DRV0694 0, 0, "}}, {1, {"COPY", ".subreg_0"}}, {2, {"COPY", ".subreg_1"}}}}}},
         true},
        {{"one, as a counter's decrement",
          "define void @f(i32 addrspace(1)* %p, i32 addrspace(1)* %o) {\n"
          "  %r = atomicrmw sub i32 addrspace(1)* %p, i32 1 seq_cst\n"
          "  store i32 %r, i32 addrspace(1)* %o\n  ret void\n}\n",
          {"(load store seq_cst (s32) on %ir.p, addrspace 1)"},
          {{"DRV1076", {{0, {"DRV0979 -1, 0, 0"}}}}}},
         false},
    };
    for (const Case &C : Cases) {
        drovane_expect_selects(C.Select);
        DrovaneSelected S = drovane_select_ir(C.Select.IR);
        SCOPED_TRACE(C.Select.Name);
        EXPECT_EQ(S.Mir.find("DRV0694 0, 0, ") != std::string::npos, C.Negates) << S.Mir;
        expect_only_atomic_row(S.Mir, "DRV1076");
    }
}

// A compare-exchange sends the new value and the comparison value before
// the address; whether it succeeded is a compare of the old value with the
// comparison value.
TEST(DrovaneISelMemory, AtomicCompareExchangeSelectsItsRow)
{
    const char *IR = "define void @f(i32 addrspace(1)* %p, i32 %c, i32 %v, i32 addrspace(1)* %o) {\n"
                     "  %x = cmpxchg i32 addrspace(1)* %p, i32 %c, i32 %v seq_cst seq_cst\n"
                     "  %r = extractvalue { i32, i1 } %x, 0\n  %k = extractvalue { i32, i1 } %x, 1\n"
                     "  %kw = zext i1 %k to i32\n  %s = add i32 %r, %kw\n"
                     "  store i32 %s, i32 addrspace(1)* %o\n  ret void\n}\n";
    drovane_expect_selects(
        {"with its success",
         IR,
         {"(load store seq_cst seq_cst (s32) on %ir.p, addrspace 1)"},
         {{kCompareExchangeRow,
           {{0, {"COPY $r3"}}, {1, {"COPY $r2"}}, {2, {"COPY", ".subreg_0"}}, {3, {"COPY", ".subreg_1"}}}},
          {"DRV0704", {{0, {kCompareExchangeRow}}, {1, {"COPY $r2"}}}}}});
    DrovaneSelected S = drovane_select_ir(IR);
    expect_only_atomic_row(S.Mir, kCompareExchangeRow);
}

// The success flag of a compare-exchange in each of the uses a kernel
// makes of it: a boolean byte (the promoted flag is a byte where the
// comparison's result is a word), a selection and a loop's branch. Each
// selects one compare-exchange and passes the verifier.
TEST(DrovaneISelMemory, CompareExchangeSuccessSelectsInEveryUse)
{
    const std::string Head = "define void @f(i32 addrspace(1)* %p, i32 %c, i32 %v, i8 addrspace(1)* %b, "
                             "i32 addrspace(1)* %o) {\nentry:\n";
    const std::string Exchange = "  %x = cmpxchg i32 addrspace(1)* %p, i32 %c, i32 %v seq_cst seq_cst\n"
                                 "  %r = extractvalue { i32, i1 } %x, 0\n  %k = extractvalue { i32, i1 } %x, 1\n";
    const struct {
        const char *What;
        std::string Body;
    } Cases[] = {
        {"stored as a byte",
         Exchange + "  %kb = zext i1 %k to i8\n  store i8 %kb, i8 addrspace(1)* %b\n  ret void\n}\n"},
        {"sign-extended to a byte",
         Exchange + "  %kb = sext i1 %k to i8\n  store i8 %kb, i8 addrspace(1)* %b\n  ret void\n}\n"},
        {"selecting a value",
         Exchange + "  %s = select i1 %k, i32 %r, i32 7\n  store i32 %s, i32 addrspace(1)* %o\n  ret void\n}\n"},
        {"ending a loop",
         "  br label %loop\nloop:\n  %e = phi i32 [ %c, %entry ], [ %r, %loop ]\n"
         "  %x = cmpxchg i32 addrspace(1)* %p, i32 %e, i32 %v seq_cst seq_cst\n"
         "  %r = extractvalue { i32, i1 } %x, 0\n  %k = extractvalue { i32, i1 } %x, 1\n"
         "  br i1 %k, label %done, label %loop\ndone:\n  store i32 %r, i32 addrspace(1)* %o\n  ret void\n}\n"},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.What);
        const std::string IR = Head + C.Body;
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        size_t Rows = 0;
        for (size_t At = S.Mir.find(kCompareExchangeRow + std::string(" ")); At != std::string::npos;
             At = S.Mir.find(kCompareExchangeRow + std::string(" "), At + 1))
            Rows++;
        EXPECT_EQ(Rows, 1u) << S.Mir;
        expect_only_atomic_row(S.Mir, kCompareExchangeRow);
    }
}

// drovane32's pointers are words: the address's low word is the pointer,
// its high word a move of 0.
TEST(DrovaneISelMemory, AtomicsOnThirtyTwoBitAddressesSelect)
{
    const DrovaneSelectCase Cases[] = {
        {"an addition",
         "define void @f(i32 addrspace(1)* %p, i32 %v, i32 addrspace(1)* %o) {\n"
         "  %r = atomicrmw add i32 addrspace(1)* %p, i32 %v seq_cst\n"
         "  store i32 %r, i32 addrspace(1)* %o\n  ret void\n}\n",
         {"(load store seq_cst (s32) on %ir.p, addrspace 1)"},
         {{"DRV1076", {{1, {"COPY $r0"}}, {2, {"DRV0979 0, 0, 0"}}}}},
         "drovane32---vbs2"},
        {"a compare-exchange",
         "define void @f(i32 addrspace(1)* %p, i32 %c, i32 %v, i32 addrspace(1)* %o) {\n"
         "  %x = cmpxchg i32 addrspace(1)* %p, i32 %c, i32 %v seq_cst seq_cst\n"
         "  %r = extractvalue { i32, i1 } %x, 0\n  store i32 %r, i32 addrspace(1)* %o\n  ret void\n}\n",
         {"(load store seq_cst seq_cst (s32) on %ir.p, addrspace 1)"},
         {{kCompareExchangeRow, {{2, {"COPY $r0"}}, {3, {"DRV0979 0, 0, 0"}}}}},
         "drovane32---vbs2"},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

} // namespace

namespace {

// Atomic loads of a word or narrower and atomic stores of halves and
// bytes: the plain load and store rows of their size, whose one access is
// atomic for an aligned value; the memory operand keeps the ordering. A
// word's atomic store is the exchange. On both pointer widths.
TEST(DrovaneISelMemory, AtomicLoadsAndStoresTakeTheRowsOfTheirSize)
{
    struct Case {
        const char *Type;
        const char *Load, *Store;
    };
    const Case Cases[] = {{"i32", "DRV1806", "DRV1100"}, {"i16", "DRV1806", "DRV1908"}, {"i8", "DRV1809", "DRV1911"}};
    for (const char *Triple : {"drovane---vbs2", "drovane32---vbs2"})
        for (const Case &C : Cases) {
            const std::string T = C.Type;
            const std::string Bits = T.substr(1);
            const std::string Align = std::to_string(std::stoi(Bits) / 8);
            const std::string IR = "define void @f(" + T + " addrspace(1)* %p, " + T + " addrspace(1)* %o) {\n" +
                                   "  %v = load atomic " + T + ", " + T + " addrspace(1)* %p seq_cst, align " + Align +
                                   "\n  store atomic " + T + " %v, " + T + " addrspace(1)* %o release, align " + Align +
                                   "\n  ret void\n}\n";
            const std::string LoadOperand = "(load seq_cst (s" + Bits + ") from %ir.p, addrspace 1)";
            const std::string StoreOperand = "(store release (s" + Bits + ") into %ir.o, addrspace 1)";
            drovane_expect_selects({C.Type,
                                    IR.c_str(),
                                    {LoadOperand.c_str(), StoreOperand.c_str()},
                                    {{C.Store, {{0, {C.Load}}}}},
                                    Triple});
        }
}

} // namespace

namespace {

// An atomic on a workgroup variable reaches the global space through the
// conversion out of its space and into the other: both conversions of a
// 64-bit pointer take its two words and give a 64-bit pointer, whose words
// are the atomic's address.
TEST(DrovaneISelMemory, AtomicsOnConvertedPointersTakeThe64BitConversion)
{
    const DrovaneSelectCase Cases[] = {
        {"out of the workgroup space",
         "define void @f(i32 addrspace(3)* %p, i32 %v, i32 addrspace(1)* %o) {\n"
         "  %q = addrspacecast i32 addrspace(3)* %p to i32 addrspace(1)*\n"
         "  %r = atomicrmw add i32 addrspace(1)* %q, i32 %v seq_cst\n"
         "  store i32 %r, i32 addrspace(1)* %o\n  ret void\n}\n",
         {":gp64regs = DRV1874 "},
         {{"DRV1874", {{0, {"COPY", ".subreg_0"}}, {1, {"COPY", ".subreg_1"}}}},
          {"DRV1076", {{1, {"COPY", ".subreg_0"}}, {2, {"COPY", ".subreg_1"}}}}}},
        {"into the workgroup space",
         "define void @f(i32 addrspace(1)* %p, i32 %v, i32 addrspace(1)* %o) {\n"
         "  %q = addrspacecast i32 addrspace(1)* %p to i32 addrspace(3)*\n"
         "  %r = atomicrmw add i32 addrspace(3)* %q, i32 %v seq_cst\n"
         "  store i32 %r, i32 addrspace(1)* %o\n  ret void\n}\n",
         {":gp64regs = DRV1876 "},
         {{"DRV1876", {{0, {"COPY", ".subreg_0"}}, {1, {"COPY", ".subreg_1"}}}},
          {"DRV1076", {{1, {"COPY", ".subreg_0"}}, {2, {"COPY", ".subreg_1"}}}}}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

// A workgroup variable's address is its offset in the local block: the
// conversion out of the workgroup space reads the symbol's low word and a
// zero high word, so one tuple never asks for both words of one symbol.
// A pointer in a register keeps both of its words (above).
TEST(DrovaneISelMemory, WorkgroupVariablesConvertFromTheirLowWord)
{
    struct Case {
        const char *Name;
        const char *Address;
        const char *Symbol;
    };
    const Case Cases[] = {
        {"the variable itself", "getelementptr ([4 x i32], [4 x i32] addrspace(3)* @g, i64 0, i64 0)", "@g, 0, 0"},
        {"an element at a constant offset", "getelementptr ([4 x i32], [4 x i32] addrspace(3)* @g, i64 0, i64 2)",
         "@g + 8, 0, 0"},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string IR = std::string("@g = external addrspace(3) global [4 x i32]\n"
                                           "define void @f(i32 %v, i32 addrspace(1)* %o) {\n"
                                           "  %r = atomicrmw add i32 addrspace(1)* addrspacecast (i32 addrspace(3)* ") +
                               C.Address +
                               " to i32 addrspace(1)*), i32 %v seq_cst\n"
                               "  store i32 %r, i32 addrspace(1)* %o\n  ret void\n}\n";
        DrovaneSelected S = drovane_select_ir(IR.c_str());
        ASSERT_TRUE(S.Parsed);
        EXPECT_EQ(S.Errors, 0u) << S.Mir;
        std::map<std::string, size_t> Defs;
        const std::vector<DrovaneMirLine> Lines = drovane_mir_lines(S.Mir, Defs);
        const auto Conversion =
            std::find_if(Lines.begin(), Lines.end(), [](const DrovaneMirLine &L) { return L.Opcode == "DRV1874"; });
        ASSERT_NE(Conversion, Lines.end()) << S.Mir;
        // One register read, the low word, and the immediate 0 in the high
        // word's place.
        ASSERT_EQ(Conversion->Uses.size(), 1u) << Conversion->Text;
        EXPECT_NE(Conversion->Text.find(Conversion->Uses[0].Reg + ":gpregs, 0, 0, 0, "), std::string::npos)
            << Conversion->Text;
        const auto Low = Defs.find(Conversion->Uses[0].Reg);
        ASSERT_NE(Low, Defs.end()) << S.Mir;
        const DrovaneMirLine &Copy = Lines[Low->second];
        ASSERT_EQ(Copy.Opcode, "COPY") << Copy.Text;
        ASSERT_EQ(Copy.Uses.size(), 1u) << Copy.Text;
        EXPECT_NE(Copy.Text.find(".subreg_0"), std::string::npos) << Copy.Text;
        const auto Move = Defs.find(Copy.Uses[0].Reg);
        ASSERT_NE(Move, Defs.end()) << S.Mir;
        EXPECT_NE(Lines[Move->second].Text.find(std::string("DRV0980 ") + C.Symbol), std::string::npos)
            << Lines[Move->second].Text;
    }
}

// What kernels reach beyond the rows' own conversions and branches: i64 to
// f32 made of word conversions (the normalised high word, with the low
// word's bits as a sticky bit, converted once and scaled by a power of two;
// the sign put back as a bit), f32 to i64 on the word conversion and a
// shifted significand, the third element's address of a three-element
// access as an addition, an atomic store as the exchange, copysign and
// bitselect on the logic rows, and the indirect branch of a divergent switch on
// the address it computes.
TEST(DrovaneISelMemory, KernelConversionsAndIndirectBranchesSelect)
{
    const DrovaneSelectCase Cases[] = {
        {"i64 to f32",
         "define void @f(i64 addrspace(1)* %p, float addrspace(1)* %q) {\n"
         "  %x = load i64, i64 addrspace(1)* %p\n  %s = sitofp i64 %x to float\n  %u = uitofp i64 %x to float\n"
         "  %q1 = getelementptr float, float addrspace(1)* %q, i64 1\n"
         "  store float %s, float addrspace(1)* %q\n  store float %u, float addrspace(1)* %q1\n  ret void\n}\n",
         {},
         {{"DRV0722", {{0, {"DRV0698"}}}}}},
        {"f32 to i64",
         "define void @f(float addrspace(1)* %p, i64 addrspace(1)* %q) {\n"
         "  %x = load float, float addrspace(1)* %p\n  %s = fptosi float %x to i64\n  %u = fptoui float %x to i64\n"
         "  %q1 = getelementptr i64, i64 addrspace(1)* %q, i64 1\n"
         "  store i64 %s, i64 addrspace(1)* %q\n  store i64 %u, i64 addrspace(1)* %q1\n  ret void\n}\n",
         {"DRV0724"}},
        {"the third element's address left alone",
         "declare i64 @llvm.drovane.1561.i64(i64, i64) nounwind readnone\n"
         "define void @f(float addrspace(1)* %p, i64 %i) {\n"
         "  %a = ptrtoint float addrspace(1)* %p to i64\n  %e = call i64 @llvm.drovane.1561.i64(i64 %a, i64 %i)\n"
         "  %q = inttoptr i64 %e to float addrspace(1)*\n  store float 2.0, float addrspace(1)* %q\n  ret void\n}\n",
         {},
         {{"DRV1909", {{1, {"DRV0693"}}}}}},
        {"an atomic store of a word",
         "define void @f(i32 addrspace(1)* %p, i32 %v) {\n"
         "  store atomic i32 %v, i32 addrspace(1)* %p release, align 4\n  ret void\n}\n",
         {"DRV1100"}},
        {"the generic copysign",
         "declare float @llvm.copysign.f32(float, float)\n"
         "define void @f(float addrspace(1)* %p, float %x) {\n"
         "  %c = call float @llvm.copysign.f32(float 1.0, float %x)\n"
         "  store float %c, float addrspace(1)* %p\n  ret void\n}\n",
         {},
         {{"DRV0698", {{0, {"DRV0696"}}, {1, {"DRV0696"}}}}}},
        {"bitselect",
         "declare i32 @llvm.drovane.1395.i32(i32, i32, i32) nounwind readnone\n"
         "define void @f(i32 addrspace(1)* %p, i32 %a, i32 %b, i32 %c) {\n"
         "  %s = call i32 @llvm.drovane.1395.i32(i32 %a, i32 %b, i32 %c)\n"
         "  store i32 %s, i32 addrspace(1)* %p\n  ret void\n}\n",
         {},
         {{"DRV0700", {{1, {"DRV0696"}}}}, {"DRV0696", {{0, {"DRV0700"}}}}}},
        {"an indirect branch to an address in a register",
         "define void @f(i32 addrspace(1)* %p, i32 addrspace(1)* %q) {\n"
         "entry:\n  %w = load i32, i32 addrspace(1)* %q\n  %a = inttoptr i32 %w to i32 addrspace(8)*\n"
         "  indirectbr i32 addrspace(8)* %a, [label %one, label %two]\n"
         "one:\n  store i32 1, i32 addrspace(1)* %p\n  ret void\n"
         "two:\n  store i32 2, i32 addrspace(1)* %p\n  ret void\n}\n",
         {},
         {{"DRV1131", {{0, {"DRV1806"}}}}}},
        // The divergent switch's form: block addresses in the code space,
        // a select of two (the blocks its immediates) or one alone (a word
        // move of the block), read by the indirect branch.
        {"an indirect branch to one of two block addresses",
         "define void @f(i32 addrspace(1)* %p, i32 %v) {\n"
         "entry:\n  %c = icmp eq i32 %v, 1\n"
         "  %a = select i1 %c, i32 addrspace(8)* addrspacecast (i8* blockaddress(@f, %two) to i32 addrspace(8)*), "
         "i32 addrspace(8)* addrspacecast (i8* blockaddress(@f, %one) to i32 addrspace(8)*)\n"
         "  indirectbr i32 addrspace(8)* %a, [label %one, label %two]\n"
         "one:\n  store i32 1, i32 addrspace(1)* %p\n  ret void\n"
         "two:\n  store i32 2, i32 addrspace(1)* %p\n  ret void\n}\n",
         {"%bb.1", "%bb.2"},
         {{"DRV1131", {{0, {"DRV0700"}}}}}},
        {"a block address as a value",
         "define void @f(i32 addrspace(1)* %p, i32 %v) {\n"
         "entry:\n  store i32 ptrtoint (i32 addrspace(8)* addrspacecast (i8* blockaddress(@f, %one) to i32 "
         "addrspace(8)*) to i32), i32 addrspace(1)* %p\n"
         "  %c = icmp eq i32 %v, 0\n  br i1 %c, label %one, label %two\n"
         "one:\n  store i32 1, i32 addrspace(1)* %p\n  ret void\n"
         "two:\n  ret void\n}\n",
         {"DRV0979 %bb.1, 0, 0"},
         {{"DRV1909", {{0, {"DRV0979 %bb.1"}}}}}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

} // namespace
