// The metadata copy from a replaced load to its replacements.

#include "compiler/backend/passes/support/vexa_passes_memop_metadata.h"

#include "tests/compiler/backend/passes/passes_ir.h"

#include <llvm/IR/LLVMContext.h>

using namespace llvm;

namespace {

// @f's loads: %tbaa has only a TBAA node, %inv an invariant mark beside
// TBAA, %dbg only a debug location; %new carries a scope and a range and
// stands for the replacement.
const std::string MetadataIR = std::string(R"(
define i32 @f(i32* %p) !dbg !4 {
  %tbaa = load i32, i32* %p, !tbaa !20
  %inv = load i32, i32* %p, !tbaa !20, !invariant.load !30, !tbaa.struct !31
  %dbg = load i32, i32* %p, !dbg !7
  %new = load i32, i32* %p, !alias.scope !23, !noalias !23, !range !32
  %new2 = load i32, i32* %p
  %scoped = load i32, i32* %p, !tbaa !20, !alias.scope !26, !noalias !27
  ret i32 %tbaa
}
!20 = !{!21, !21, i64 0}
!21 = !{!"int", !22}
!22 = !{!"root"}
!23 = !{!24}
!24 = distinct !{!24, !25}
!25 = distinct !{!25}
!26 = !{!28}
!27 = !{!29}
!28 = distinct !{!28, !25}
!29 = distinct !{!29, !25}
!30 = !{}
!31 = !{i64 0, i64 4, !20}
!32 = !{i32 0, i32 8}
)") + PassesDebugInfo;

struct MetadataCopy : ::testing::Test {
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, MetadataIR);
    Function &F = *M->getFunction("f");
    Instruction *New = findInst(F, "new");
    Instruction *New2 = findInst(F, "new2");
};

TEST_F(MetadataCopy, TypeBasedNodeAloneReplacesTheScopes)
{
    Instruction *Old = findInst(F, "tbaa");
    vexa::vexa_copy_memop_metadata(New, Old);
    EXPECT_EQ(New->getMetadata(LLVMContext::MD_tbaa), Old->getMetadata(LLVMContext::MD_tbaa));
    EXPECT_EQ(New->getMetadata(LLVMContext::MD_alias_scope), nullptr);
    EXPECT_EQ(New->getMetadata(LLVMContext::MD_noalias), nullptr);
    EXPECT_EQ(New->getMetadata(LLVMContext::MD_invariant_load), nullptr);
    // What is not alias metadata stays the replacement's own.
    EXPECT_NE(New->getMetadata(LLVMContext::MD_range), nullptr);
    EXPECT_FALSE(verifyModule(*M, &errs()));
}

TEST_F(MetadataCopy, InvariantMarkPassesAndTheStructNodeDoesNot)
{
    Instruction *Old = findInst(F, "inv");
    for (Instruction *I : {New, New2})
        vexa::vexa_copy_memop_metadata(I, Old);
    for (Instruction *I : {New, New2}) {
        EXPECT_EQ(I->getMetadata(LLVMContext::MD_invariant_load), Old->getMetadata(LLVMContext::MD_invariant_load));
        // Shared nodes, not copies.
        EXPECT_EQ(I->getMetadata(LLVMContext::MD_tbaa), Old->getMetadata(LLVMContext::MD_tbaa));
        EXPECT_EQ(I->getMetadata(LLVMContext::MD_tbaa_struct), nullptr);
    }
    ASSERT_NE(Old->getMetadata(LLVMContext::MD_tbaa_struct), nullptr);
}

TEST_F(MetadataCopy, AllThreeAliasNodesPass)
{
    Instruction *Old = findInst(F, "scoped");
    vexa::vexa_copy_memop_metadata(New, Old);
    for (unsigned Kind : {LLVMContext::MD_tbaa, LLVMContext::MD_alias_scope, LLVMContext::MD_noalias}) {
        ASSERT_NE(Old->getMetadata(Kind), nullptr) << Kind;
        EXPECT_EQ(New->getMetadata(Kind), Old->getMetadata(Kind)) << Kind;
    }
}

TEST_F(MetadataCopy, DebugLocationAloneCarriesNothing)
{
    Instruction *Old = findInst(F, "dbg");
    ASSERT_TRUE(Old->getDebugLoc());
    vexa::vexa_copy_memop_metadata(New, Old);
    EXPECT_FALSE(New->getDebugLoc());
    EXPECT_EQ(New->getMetadata(LLVMContext::MD_tbaa), nullptr);
    EXPECT_EQ(New->getMetadata(LLVMContext::MD_alias_scope), nullptr);
    EXPECT_EQ(New->getMetadata(LLVMContext::MD_noalias), nullptr);
}

} // namespace
