// VexaIncreaseAlignment: loads and stores through address space 0 get the
// alignment scalar evolution proves for their pointer, capped at 2^29; no
// alignment is lowered and other address spaces are left alone.

#include "compiler/backend/passes/prepare/vexa_passes_increase_alignment.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/IR/Dominators.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace llvm;

namespace {

struct AlignmentCase {
    const char *Name;
    // The function must be named @f, and its first load or store is the one measured.
    const char *Body; // defines %x, a load or store
    // The alignment in bytes after the run, also where nothing changes.
    uint64_t Expected;
};

// In the offset case %i shifted left by 5 is a multiple of 32 and the base is a multiple of 64, so
// their sum is sure to be a multiple of 32 and no more. Null is divisible by every power of two,
// which leaves the cap as the result.
const AlignmentCase Cases[] = {
    {"GlobalSpaceLoadKeepsItsAlignment",
     "define i32 @f(i32 addrspace(1)* align 16 %p) {\n  %x = load i32, i32 addrspace(1)* %p, align 4\n  ret i32 "
     "%x\n}\n",
     4},
    {"StoreAt4ThroughMultipleOf16Gets16",
     "define void @f(i32* align 16 %p) {\n  store i32 1, i32* %p, align 4\n  ret void\n}\n", 16},
    {"StoreAt16ThroughMultipleOf4Keeps16",
     "define void @f(i32* align 4 %p) {\n  store i32 1, i32* %p, align 16\n  ret void\n}\n", 16},
    {"LoadAtAbiAlignmentThroughMultipleOf8Gets8",
     "define i32 @f(i32* align 8 %p) {\n  %x = load i32, i32* %p\n  ret i32 %x\n}\n", 8},
    {"LoadThroughUnknownPointerKeepsAbiAlignment",
     "define i32 @f(i32* %p) {\n  %x = load i32, i32* %p\n  ret i32 %x\n}\n", 4},
    {"OffsetFromAlignedBaseGivesTheCommonPowerOfTwo",
     "define i32 @f(i8* align 64 %b, i64 %i) {\n  %o = shl i64 %i, 5\n  %q = getelementptr i8, i8* %b, i64 %o\n"
     "  %p = bitcast i8* %q to i32*\n  %x = load i32, i32* %p, align 4\n  ret i32 %x\n}\n",
     32},
    {"NullPointerGetsTheCap", "define i32 @f() {\n  %x = load i32, i32* null, align 4\n  ret i32 %x\n}\n",
     uint64_t(1) << 29},
};

class PassesIncreaseAlignment : public testing::TestWithParam<AlignmentCase> {};

Instruction *access(Function &F)
{
    // The first access in instruction order is returned; a body without one gives null, which the
    // test rejects.
    for (Instruction &I : instructions(F))
        if (isa<LoadInst>(I) || isa<StoreInst>(I))
            return &I;
    return nullptr;
}

TEST_P(PassesIncreaseAlignment, RaisesOnlyWhatIsProven)
{
    LLVMContext C;
    // The layout fixes the ABI alignment of i32 at 4 bytes, which is what a load written without
    // an alignment gets.
    std::unique_ptr<Module> M =
        parseIR(C, std::string("target datalayout = \"e-p:64:64-i32:32-i64:64\"\n") + GetParam().Body);
    ASSERT_NE(M, nullptr);
    Instruction *I = access(*M->getFunction("f"));
    ASSERT_NE(I, nullptr);
    uint64_t Before = isa<LoadInst>(I) ? cast<LoadInst>(I)->getAlign().value() : cast<StoreInst>(I)->getAlign().value();
    PassesRun Run = runPasses(*M, {"VexaIncreaseAlignment"});
    ASSERT_TRUE(Run.Ok);
    uint64_t After = isa<LoadInst>(I) ? cast<LoadInst>(I)->getAlign().value() : cast<StoreInst>(I)->getAlign().value();
    EXPECT_EQ(After, GetParam().Expected);
    // A raised alignment is reported, so that no analysis keeps the old one.
    EXPECT_EQ(Run.Changed, After != Before);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PassesIncreaseAlignment, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<AlignmentCase> &Info) { return Info.param.Name; });

TEST(PassesIncreaseAlignmentShape, KeepsTheCfgAndNeedsScalarEvolution)
{
    std::unique_ptr<Pass> P(vexa::createVexaIncreaseAlignmentPass());
    AnalysisUsage AU;
    P->getAnalysisUsage(AU);
    const AnalysisUsage::VectorType &Required = AU.getRequiredSet();
    ASSERT_EQ(Required.size(), 1u);
    EXPECT_EQ(Required[0], &ScalarEvolutionWrapperPass::ID);
    // Keeping the CFG keeps the analyses registered as CFG-only.
    const AnalysisUsage::VectorType &Kept = AU.getPreservedSet();
    // The dominator tree stands for the CFG-only analyses here. The pass may claim to keep them as
    // long as it adds or removes no block or branch.
    EXPECT_NE(std::find(Kept.begin(), Kept.end(), &DominatorTreeWrapperPass::ID), Kept.end());
}

} // namespace
