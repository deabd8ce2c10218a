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

} // namespace vexa

#endif
