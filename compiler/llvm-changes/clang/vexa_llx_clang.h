#ifndef VEXA_LLX_CLANG_H
#define VEXA_LLX_CLANG_H

// The entry of the OpenCL C compiler into Clang. Clang's target factory
// knows no Drovane or Sylmark triple, and CompilerInstance::ExecuteAction
// makes its own target from it, so this entry does what ExecuteAction does
// with the Drovane target installed: the target with its OpenCL options,
// the target's adjustment to the language and code-generation options, then
// the action on every input. Around the action it adds the driver's OpenCL
// attributes: the cl_qor extensions in Sema's options, the use check of
// "opencl_extension" after parsing, and the kernel metadata after code
// generation.

#include <clang/AST/Attr.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/FrontendAction.h>
#include <llvm/IR/Module.h>

#include <memory>

namespace vexa {

// Runs Act on CI's inputs with the target of CI's triple (an own
// architecture). CI must have its invocation and diagnostics. When Act is a
// clang::CodeGenAction and Module is not null, the generated module, with
// the kernel metadata added, is moved to *Module (null after errors).
// Returns true when no error was reported.
bool vexa_clang_execute(clang::CompilerInstance &CI, std::unique_ptr<clang::FrontendAction> Act,
                        std::unique_ptr<llvm::Module> *Module);

// The "opencl_extension" attribute of an implicit declaration (a built-in
// function declared on demand), which the use check then applies to its
// calls: the extension's name is copied into the context's memory.
clang::Attr *vexa_clang_extension_attr(clang::ASTContext &Context, llvm::StringRef Extension);

} // namespace vexa

#endif
