#ifndef LLX_PIPELINE_H
#define LLX_PIPELINE_H

// Parsing IR and running pass pipelines with the project's passes and alias
// analysis registered, for the tests of the LLVM adaptations.

#include "compiler/llvm-changes/ir/vexa_llx_alias.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/ir/vexa_llx_passes.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace llx_test {

// IR text parsed; Drovane declarations get the attributes the intrinsic
// table gives them, as the compiler's own declarations have.
inline std::unique_ptr<llvm::Module> parse(llvm::LLVMContext &C, const std::string &IR)
{
    llvm::SMDiagnostic Err;
    std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(IR, Err, C);
    if (!M) {
        std::string S;
        llvm::raw_string_ostream OS(S);
        Err.print("ir", OS);
        ADD_FAILURE() << OS.str();
        return M;
    }
    for (llvm::Function &F : *M)
        if (vexa::intrinsic::ID Id = vexa::intrinsic::lookupIntrinsicID(F.getName()))
            F.setAttributes(vexa::intrinsic::getAttributes(C, Id));
    return M;
}

struct PipelineOptions {
    bool DrovaneAA = true;     // the project's analysis in the alias chain
    bool DrovanePasses = true; // the project's passes in the default pipelines
};

// Runs the module pipeline Text (a textual pipeline, or "default<O2>") on
// M; the module must still verify afterwards.
inline void run(llvm::Module &M, const std::string &Text, PipelineOptions Options = {})
{
    llvm::LoopAnalysisManager LAM;
    llvm::FunctionAnalysisManager FAM;
    llvm::CGSCCAnalysisManager CGAM;
    llvm::ModuleAnalysisManager MAM;
    llvm::PassBuilder PB;
    if (Options.DrovanePasses)
        vexa_register_drovane_passes(PB);
    if (Options.DrovaneAA) {
        EXPECT_TRUE(vexa_register_drovane_aa(PB, FAM));
    }
    PB.registerModuleAnalyses(MAM);
    PB.registerCGSCCAnalyses(CGAM);
    PB.registerFunctionAnalyses(FAM);
    PB.registerLoopAnalyses(LAM);
    PB.crossRegisterProxies(LAM, FAM, CGAM, MAM);
    llvm::ModulePassManager MPM;
    llvm::Error E = PB.parsePassPipeline(MPM, Text);
    ASSERT_FALSE(bool(E)) << llvm::toString(std::move(E));
    MPM.run(M, MAM);
    std::string S;
    llvm::raw_string_ostream OS(S);
    EXPECT_FALSE(llvm::verifyModule(M, &OS)) << OS.str();
}

inline std::string print(const llvm::Value &V)
{
    std::string S;
    llvm::raw_string_ostream OS(S);
    V.print(OS);
    return OS.str();
}

inline std::string operandText(const llvm::Value *V)
{
    std::string S;
    llvm::raw_string_ostream OS(S);
    V->printAsOperand(OS, true);
    return OS.str();
}

} // namespace llx_test

#endif
