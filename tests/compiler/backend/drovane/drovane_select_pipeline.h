#ifndef TESTS_DROVANE_SELECT_PIPELINE_H
#define TESTS_DROVANE_SELECT_PIPELINE_H

// Whole functions through the Drovane selection passes, each machine
// function verified and printed.

#include "compiler/backend/drovane/vexa_drovane_pass_config.h"
#include "compiler/llvm-changes/vexa_llx_record_arena.h"
#include "drovane_machine.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Verifies every machine function after selection and keeps its text.
struct DrovaneVerifyAndPrint : llvm::MachineFunctionPass {
    inline static char ID = 0;
    std::string &Text;
    unsigned &Errors;
    DrovaneVerifyAndPrint(std::string &Text, unsigned &Errors)
        : llvm::MachineFunctionPass(ID), Text(Text), Errors(Errors)
    {
    }
    bool runOnMachineFunction(llvm::MachineFunction &MF) override
    {
        if (!MF.verify(this, nullptr, false))
            ++Errors;
        llvm::raw_string_ostream OS(Text);
        MF.print(OS);
        return false;
    }
};

// The Drovane configuration with LLVM's own IR and preparation sequences,
// so that what reaches the selector is the test's IR, not what the Vexa IR
// passes make of it.
struct DrovaneSelectOnlyConfig : llvm::DrovanePassConfig {
    DrovaneSelectOnlyConfig(llvm::DrovaneTargetMachine &TM, llvm::PassManagerBase &PM) : DrovanePassConfig(TM, PM) {}
    void addIRPasses() override { TargetPassConfig::addIRPasses(); }
    void addCodeGenPrepare() override { TargetPassConfig::addCodeGenPrepare(); }
    void addISelPrepare() override { TargetPassConfig::addISelPrepare(); }
};

struct DrovaneSelected {
    std::string Mir;
    unsigned Errors = 0;
    bool Parsed = false;
};

// Prepare, when given, adds to the parsed module what IR text cannot hold
// (the records of its context's arena); Triple and Cpu name the target and
// the GPU selected for.
inline DrovaneSelected drovane_select_ir(const char *IR, const std::function<void(llvm::Module &)> &Prepare = nullptr,
                                         const char *Triple = "drovane---vbs2", const char *Cpu = "Gx02.r0p3")
{
    DrovaneSelected Out;
    std::unique_ptr<llvm::DrovaneTargetMachine> TM = drovane_test_machine(Triple, Cpu);
    if (!TM)
        return Out;
    vexa::VexaContext Ctx;
    llvm::SMDiagnostic Diag;
    std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(IR, Diag, Ctx);
    if (!M)
        return Out;
    Out.Parsed = true;
    if (Prepare)
        Prepare(*M);
    M->setDataLayout(TM->createDataLayout());
    llvm::legacy::PassManager PM;
    auto *MMIWP = new llvm::MachineModuleInfoWrapperPass(TM.get());
    llvm::TargetPassConfig *PC = new DrovaneSelectOnlyConfig(*TM, PM);
    PC->setDisableVerify(true);
    PM.add(PC);
    PM.add(MMIWP);
    if (PC->addISelPasses())
        return Out;
    PM.add(new DrovaneVerifyAndPrint(Out.Mir, Out.Errors));
    PM.run(*M);
    return Out;
}

// A function that selects and verifies, with text its printed form holds.
struct DrovaneSelectCase {
    const char *Name;
    const char *IR;
    std::vector<const char *> Fragments;
    const char *Triple = "drovane---vbs2";
};

inline void drovane_expect_selects(const DrovaneSelectCase &C)
{
    SCOPED_TRACE(C.Name);
    DrovaneSelected S = drovane_select_ir(C.IR, nullptr, C.Triple);
    ASSERT_TRUE(S.Parsed);
    EXPECT_EQ(S.Errors, 0u) << S.Mir;
    for (const char *Fragment : C.Fragments)
        EXPECT_NE(S.Mir.find(Fragment), std::string::npos) << Fragment << "\n" << S.Mir;
}

#endif
