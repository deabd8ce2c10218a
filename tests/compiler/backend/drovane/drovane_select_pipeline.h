#ifndef TESTS_DROVANE_SELECT_PIPELINE_H
#define TESTS_DROVANE_SELECT_PIPELINE_H

// Whole functions through the Drovane selection passes, each machine
// function verified and printed.

#include "compiler/backend/drovane/target/vexa_drovane_pass_config.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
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

#include <ctype.h>

#include <functional>
#include <map>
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
// After, when given, adds machine passes to run between the selection and
// the verifier.
inline DrovaneSelected drovane_select_ir(const char *IR, const std::function<void(llvm::Module &)> &Prepare = nullptr,
                                         const char *Triple = "drovane---vbs2", const char *Cpu = "Gx02.r0p3",
                                         const std::function<void(llvm::legacy::PassManager &)> &After = nullptr)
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
    if (After)
        After(PM);
    PM.add(new DrovaneVerifyAndPrint(Out.Mir, Out.Errors));
    PM.run(*M);
    return Out;
}

// An instruction the printed code must hold: its opcode and, for some of
// the virtual registers it reads (counted from 0 in printed order), text
// the line defining that register holds. Plain copies are looked through,
// so a check names the row that computes the value.
struct DrovaneOperandCheck {
    unsigned Operand;
    std::vector<const char *> Definition;
};
struct DrovaneInstructionCheck {
    const char *Opcode;
    std::vector<DrovaneOperandCheck> Operands;
};

// One printed instruction: its text, opcode and the virtual registers it
// reads ("%12"; Whole false for a sub-register read such as %12.subreg_0).
struct DrovaneMirLine {
    std::string Text;
    std::string Opcode;
    struct Use {
        std::string Reg;
        bool Whole;
    };
    std::vector<Use> Uses;
};

inline std::vector<DrovaneMirLine> drovane_mir_lines(const std::string &Mir, std::map<std::string, size_t> &Defs)
{
    std::vector<DrovaneMirLine> Lines;
    size_t Start = 0;
    while (Start < Mir.size()) {
        size_t End = Mir.find('\n', Start);
        if (End == std::string::npos)
            End = Mir.size();
        std::string Text = Mir.substr(Start, End - Start);
        Start = End + 1;
        Text.erase(0, Text.find_first_not_of(' '));
        DrovaneMirLine Line;
        Line.Text = Text;
        size_t Rest = 0;
        const size_t Assign = Text.find(" = ");
        if (!Text.empty() && Text[0] == '%' && Assign != std::string::npos) {
            Defs[Text.substr(0, Text.find_first_of(":. "))] = Lines.size();
            Rest = Assign + 3;
        }
        const size_t OpEnd = Text.find(' ', Rest);
        Line.Opcode = Text.substr(Rest, OpEnd == std::string::npos ? std::string::npos : OpEnd - Rest);
        for (size_t At = Text.find('%', Rest); At != std::string::npos; At = Text.find('%', At + 1)) {
            size_t Digits = At + 1;
            while (Digits < Text.size() && isdigit(static_cast<unsigned char>(Text[Digits])))
                ++Digits;
            if (Digits > At + 1)
                Line.Uses.push_back({Text.substr(At, Digits - At), Digits == Text.size() || Text[Digits] != '.'});
        }
        Lines.push_back(std::move(Line));
    }
    return Lines;
}

// Whether Mir holds an instruction that passes Check.
inline bool drovane_mir_holds(const std::string &Mir, const DrovaneInstructionCheck &Check)
{
    std::map<std::string, size_t> Defs;
    const std::vector<DrovaneMirLine> Lines = drovane_mir_lines(Mir, Defs);
    auto Definition = [&](std::string Reg) -> const DrovaneMirLine * {
        for (;;) {
            auto It = Defs.find(Reg);
            if (It == Defs.end())
                return nullptr;
            const DrovaneMirLine &Def = Lines[It->second];
            if (Def.Opcode != "COPY" || Def.Uses.size() != 1 || !Def.Uses[0].Whole)
                return &Def;
            Reg = Def.Uses[0].Reg;
        }
    };
    for (const DrovaneMirLine &Line : Lines) {
        if (Line.Opcode != Check.Opcode)
            continue;
        bool Holds = true;
        for (const DrovaneOperandCheck &Operand : Check.Operands) {
            const DrovaneMirLine *Def =
                Operand.Operand < Line.Uses.size() ? Definition(Line.Uses[Operand.Operand].Reg) : nullptr;
            Holds = Holds && Def != nullptr;
            for (const char *Fragment : Operand.Definition)
                Holds = Holds && Def->Text.find(Fragment) != std::string::npos;
        }
        if (Holds)
            return true;
    }
    return false;
}

// A function that selects and verifies, with text its printed form holds
// and instructions it must contain.
struct DrovaneSelectCase {
    const char *Name;
    const char *IR;
    std::vector<const char *> Fragments;
    std::vector<DrovaneInstructionCheck> Instructions = {};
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
    for (const DrovaneInstructionCheck &Check : C.Instructions)
        EXPECT_TRUE(drovane_mir_holds(S.Mir, Check)) << Check.Opcode << "\n" << S.Mir;
}

#endif
