// The placeholder passes of instruction selection and the assembly printer,
// and the code-generation analysis set-up.

#include "compiler/backend/pipeline/vexa_backend_placeholders.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/BasicAliasAnalysis.h>
#include <llvm/Analysis/BranchProbabilityInfo.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <gtest/gtest.h>

#include <memory>

using namespace llvm;

namespace {

bool requires(const AnalysisUsage &AU, AnalysisID ID)
{
    return is_contained(AU.getRequiredSet(), ID);
}

TEST(BackendPlaceholders, ISelPlaceholderIsRegisteredAtLoad)
{
    std::unique_ptr<MachineFunctionPass> P(createISelPlaceholderPass());
    EXPECT_EQ(P->getPassName(), "Vexa ISel Placeholder");
    // A MachineFunctionPass derives from FunctionPass, so its kind is the function one.
    EXPECT_EQ(P->getPassKind(), PT_Function);
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("ISelPlaceholder"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "ISel Placeholder");
    // LLVM identifies a pass by the address of its static ID, not by the value stored there.
    EXPECT_EQ(Info->getTypeInfo(), &ISelPlaceholderPass::ID);
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    // Its analyses were registered with it.
    EXPECT_NE(PassRegistry::getPassRegistry()->getPassInfo(&AAResultsWrapperPass::ID), nullptr);
    EXPECT_NE(PassRegistry::getPassRegistry()->getPassInfo(&BranchProbabilityInfoWrapperPass::ID), nullptr);
    // A second initialisation changes nothing.
    initializeISelPlaceholderPassPass(*PassRegistry::getPassRegistry());
    // Comparing pointers shows that the argument still maps to the same record, not to an equal
    // copy.
    EXPECT_EQ(PassRegistry::getPassRegistry()->getPassInfo(StringRef("ISelPlaceholder")), Info);

    AnalysisUsage AU;
    // MachineFunctionPass declares getAnalysisUsage protected; going through the public Pass
    // interface makes it callable, and virtual dispatch still reaches the override.
    static_cast<Pass &>(*P).getAnalysisUsage(AU);
    EXPECT_TRUE(requires(AU, &AAResultsWrapperPass::ID));
    EXPECT_TRUE(requires(AU, &BranchProbabilityInfoWrapperPass::ID));
    EXPECT_TRUE(requires(AU, &MachineModuleInfoWrapperPass::ID));
    EXPECT_TRUE(AU.getPreservesAll());
}

TEST(BackendPlaceholders, AsmPrinterPlaceholderIsRegisteredAtLoad)
{
    const PassInfo *Info = PassRegistry::getPassRegistry()->getPassInfo(StringRef("AsmPrinterPlaceholderPass"));
    ASSERT_NE(Info, nullptr);
    EXPECT_EQ(Info->getPassName(), "");
    EXPECT_FALSE(Info->isCFGOnlyPass());
    EXPECT_FALSE(Info->isAnalysis());
    std::unique_ptr<Pass> Made(Info->createPass());
    // The cast yields null both for a missing pass and for one of another type, so the dereference
    // below is guarded against either.
    ASSERT_NE(dynamic_cast<AsmPrinterPlaceholderPass *>(Made.get()), nullptr);
    EXPECT_EQ(Made->getPassName(), "Vexa AsmPrinter Placeholder");

    std::unique_ptr<MachineFunctionPass> P(createAsmPrinterPlaceholderPass());
    AnalysisUsage AU;
    static_cast<Pass &>(*P).getAnalysisUsage(AU);
    EXPECT_TRUE(requires(AU, &MachineModuleInfoWrapperPass::ID));
    EXPECT_FALSE(requires(AU, &AAResultsWrapperPass::ID));
    EXPECT_TRUE(AU.getPreservesAll());
}

TEST(BackendPlaceholders, CodeGenAnalysesInitialised)
{
    initializeVexaCodeGenAnalysisPasses(*PassRegistry::getPassRegistry());
    for (const char *Argument : {"basic-aa", "aa", "machineinstr-printer", "finalize-isel", "machine-scheduler"}) {
        // Names the argument in a failure, since the expectation's text is the same on each
        // iteration.
        SCOPED_TRACE(Argument);
        EXPECT_NE(PassRegistry::getPassRegistry()->getPassInfo(StringRef(Argument)), nullptr);
    }
}

} // namespace
