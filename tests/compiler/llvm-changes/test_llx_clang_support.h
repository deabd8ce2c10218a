/*
 * Compiles a source string with Clang inside the test process and hands back success, the
 * diagnostics split by severity, and the LLVM module with its context. A test passes compile the
 * text and an option list, such as those of opencl or gnu_c, then looks at the returned Compiled,
 * whose ir prints the module. The source is remapped onto a fixed file name, so no file on disk is
 * needed.
 */
#ifndef TEST_LLX_CLANG_SUPPORT_H
#define TEST_LLX_CLANG_SUPPORT_H

// Compiles a small source through the OpenCL C compiler's entry into Clang
// and keeps its diagnostics and module.

#include "compiler/llvm-changes/clang/vexa_llx_clang.h"

#include <clang/CodeGen/CodeGenAction.h>
#include <clang/Frontend/CompilerInvocation.h>
#include <clang/Frontend/TextDiagnosticBuffer.h>
#include <clang/Lex/PreprocessorOptions.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>
#include <vector>

namespace vexa_test {

struct Compiled {
    bool Ok = false;
    std::vector<std::string> Errors;
    std::vector<std::string> Warnings;
    std::unique_ptr<llvm::LLVMContext> Context;
    // Declared after Context so that it is destroyed first: an LLVM module must not outlive its
    // context.
    std::unique_ptr<llvm::Module> Module;

    std::string ir() const
    {
        std::string Text;
        llvm::raw_string_ostream OS(Text);
        if (Module)
            Module->print(OS, nullptr);
        return OS.str();
    }
};

// Language is the options of the language ("-x", "cl", "-cl-std=CL1.2").
inline Compiled compile(const std::string &Source, std::vector<std::string> Language,
                        const std::string &Triple = "drovane---vbs2")
{
    Compiled R;
    R.Context = std::make_unique<llvm::LLVMContext>();
    clang::CompilerInstance CI;
    auto *Buffer = new clang::TextDiagnosticBuffer;
    // The true gives the buffer to the diagnostics engine, which deletes it together with CI.
    CI.createDiagnostics(Buffer, true);
    std::vector<std::string> Args = {"-triple", Triple};
    Args.insert(Args.end(), Language.begin(), Language.end());
    Args.push_back("input.src");
    // Argv points into the strings of Args, so Args must not change from here on.
    std::vector<const char *> Argv;
    for (const std::string &A : Args)
        Argv.push_back(A.c_str());
    // Rejected options return early, with Ok false, no module and both lists empty.
    if (!clang::CompilerInvocation::CreateFromArgs(CI.getInvocation(), Argv, CI.getDiagnostics()))
        return R;
    CI.getPreprocessorOpts().addRemappedFile("input.src", llvm::MemoryBuffer::getMemBufferCopy(Source).release());
    R.Ok = vexa::vexa_clang_execute(CI, std::make_unique<clang::EmitLLVMOnlyAction>(R.Context.get()), &R.Module);
    for (auto It = Buffer->err_begin(); It != Buffer->err_end(); ++It)
        R.Errors.push_back(It->second);
    for (auto It = Buffer->warn_begin(); It != Buffer->warn_end(); ++It)
        R.Warnings.push_back(It->second);
    return R;
}

inline std::vector<std::string> opencl(const char *Std = "CL1.2")
{
    // Unoptimised, so that the module shows what the front end made.
    return {"-x", "cl", std::string("-cl-std=") + Std, "-O0"};
}

inline std::vector<std::string> gnu_c()
{
    return {"-x", "c", "-std=gnu11"};
}

} // namespace vexa_test

#endif
