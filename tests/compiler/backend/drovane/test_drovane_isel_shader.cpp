// Selection of what GLES shaders bring to the selector beyond their
// outputs and inputs: the depth and stencil emits, the texture operations,
// the tile and attribute accesses and the narrow conversions. Each function
// selects, passes the machine verifier and holds the rows its nodes take.

#include "drovane_select_pipeline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A packed modifier list as the printed trailing operand shows it.
std::string pList(std::initializer_list<unsigned> Values)
{
    uint64_t Packed = uint64_t(Values.size()) << 4;
    unsigned Shift = 8;
    for (unsigned V : Values) {
        Packed |= uint64_t(V) << Shift;
        Shift += 8;
    }
    return std::to_string(Packed);
}

// The emits take their message pseudos, which the custom inserter turns
// into message 691: depth in its first source, stencil in its second,
// coverage in its third, and the list naming what is written (186 "z",
// 154 "stencil").
TEST(DrovaneISelShader, DepthAndStencilEmitsBecomeTheirMessage)
{
    const std::string ZS = pList({186, 154}), Z = pList({186}), S = pList({154});
    const DrovaneSelectCase Cases[] = {
        {"depth and stencil",
         "declare i32 @llvm.drovane.1663(float, i8, i32)\n"
         "define i32 @f(float %d, i32 %s, i32 %c) {\n"
         "  %s8 = trunc i32 %s to i8\n"
         "  %r = call i32 @llvm.drovane.1663(float %d, i8 %s8, i32 %c)\n  ret i32 %r\n}\n",
         {"DRV0691", ZS.c_str(), ":: (store (s8)"}},
        {"depth",
         "declare i32 @llvm.drovane.1662(float, i32)\n"
         "define i32 @f(float %d, i32 %c) {\n"
         "  %r = call i32 @llvm.drovane.1662(float %d, i32 %c)\n  ret i32 %r\n}\n",
         {"DRV0691", Z.c_str(), ":: (store (s8)"}},
        {"stencil",
         "declare i32 @llvm.drovane.1623(i8, i32)\n"
         "define i32 @f(i32 %s, i32 %c) {\n"
         "  %s8 = trunc i32 %s to i8\n"
         "  %r = call i32 @llvm.drovane.1623(i8 %s8, i32 %c)\n  ret i32 %r\n}\n",
         {"DRV0691 0, 0,", S.c_str(), ":: (store (s8)"}},
    };
    for (const DrovaneSelectCase &C : Cases)
        drovane_expect_selects(C);
}

} // namespace
