#ifndef TESTS_DROVANE_EMIT_TEXT_H
#define TESTS_DROVANE_EMIT_TEXT_H

// A module's code as text: IR through the machine's emission entry (every
// registered pass and the printer), with the error diagnostics collected.

#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/AsmParser/Parser.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>

struct DrovaneEmittedText {
    // Empty when the IR parsed; else the parser's message.
    std::string ParseError;
    // The name of the module's first function.
    std::string Function;
    std::string Text;
    // The error diagnostics, one a line.
    std::string Errors;
    // The emission entry refused the file type.
    bool Refused = false;
};

inline DrovaneEmittedText drovane_emit_text(llvm::DrovaneTargetMachine &TM, const std::string &IR)
{
    DrovaneEmittedText Out;
    vexa::VexaContext Ctx;
    Ctx.setDiagnosticHandlerCallBack(
        [](const llvm::DiagnosticInfo &DI, void *Into) {
            if (DI.getSeverity() != llvm::DS_Error)
                return;
            llvm::raw_string_ostream OS(*static_cast<std::string *>(Into));
            llvm::DiagnosticPrinterRawOStream Printer(OS);
            DI.print(Printer);
            OS << "\n";
        },
        &Out.Errors);
    llvm::SMDiagnostic Diag;
    std::unique_ptr<llvm::Module> M = llvm::parseAssemblyString(IR, Diag, Ctx);
    if (M == nullptr) {
        Out.ParseError = Diag.getMessage().str();
        return Out;
    }
    M->setDataLayout(TM.createDataLayout());
    M->setTargetTriple(TM.getTargetTriple().str());
    Out.Function = M->begin()->getName().str();
    llvm::legacy::PassManager PM;
    llvm::SmallString<256> Text;
    llvm::raw_svector_ostream OS(Text);
    Out.Refused = TM.addPassesToEmitFile(PM, OS, nullptr, llvm::CGFT_AssemblyFile, false);
    if (!Out.Refused)
        PM.run(*M);
    Out.Text = Text.str().str();
    return Out;
}

#endif
