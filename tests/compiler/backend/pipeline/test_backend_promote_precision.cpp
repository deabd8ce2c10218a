// VexaPromotePrecision under the back end's pass manager: a region member
// whose float user cannot be rewritten fails the run with its message
// (printed nowhere), and the passes after it do not run.

#include "compiler/backend/passes/prepare/vexa_passes_promote_precision.h"
#include "compiler/backend/passes/shader/vexa_passes_optimize_discard.h"
#include "compiler/backend/passes/support/vexa_passes_precision_queries.h"
#include "compiler/backend/pipeline/vexa_backend_pass_manager.h"
#include "tests/compiler/backend/passes/passes_ir.h"
#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/IR/Instructions.h>

#include <gtest/gtest.h>

#include <string>

using namespace llvm;

namespace {

bool additionsInHalf(const Value *V)
{
    const auto *I = dyn_cast<Instruction>(V);
    return I != nullptr && I->getOpcode() == Instruction::FAdd;
}

bool additionOperandsInHalf(const Value *V, unsigned)
{
    return additionsInHalf(V);
}

const vexa::VexaPrecisionQueries AdditionRule = {additionsInHalf, additionOperandsInHalf};

const char Shader[] = R"(
declare float @g(half)
declare void @llvm.drovane.1414(i1)
define float @f(float %x, float %y, i1 %p, i1 %q) {
  %a = fptrunc float %x to half
  %b = fptrunc float %y to half
  %s = fadd half %a, %b
  %e = fpext half %s to float
  %d = fdiv float %e, %x
  %r = call float @g(half %s)
  %o = or i1 %p, %q
  call void @llvm.drovane.1414(i1 %o)
  %t = fadd float %d, %r
  ret float %t
}
)";

TEST(BackendPromotePrecision, AnUnreplaceableUseFailsTheRunWithItsMessage)
{
    vexa::vexa_set_precision_queries(&AdditionRule);
    LLVMContext C;
    std::unique_ptr<Module> M = parseIR(C, Shader);
    ASSERT_NE(M, nullptr);
    PassesTestTargetMachine TM;
    VexaPassManager PM;
    PM.addCodeGenImmutablePasses(TM, nullptr);
    VexaPassEntry Entries[] = {VexaPassEntry(vexa::createVexaPromotePrecisionPass()),
                               VexaPassEntry(vexa::createVexaOptimizeDiscardPass())};
    PM.add(PM.createFunctionPassManager(Entries, 2));
    testing::internal::CaptureStderr();
    PM.run(*M);
    const std::string Printed = testing::internal::GetCapturedStderr();
    vexa::vexa_set_precision_queries(nullptr);

    const std::string Expected = "ERROR: Couldn't replace for use:\n    %r = call float @g(half %s)\n";
    // The message is the run's failure, which the compile's log takes; the
    // application's error stream gets nothing.
    EXPECT_EQ(Printed, "");
    ASSERT_TRUE(PM.getFailureMessage().hasValue());
    EXPECT_EQ(*PM.getFailureMessage(), Expected);
    // The discard after it was not split: the pipeline stopped.
    Function &F = *M->getFunction("f");
    EXPECT_EQ(countInsts(F, [](Instruction &I) { return I.getOpcode() == Instruction::Or; }), 1u);
    EXPECT_FALSE(verifyModule(*M, &errs()));
}

} // namespace
