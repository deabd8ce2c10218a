#ifndef VEXA_LLX_DIAGNOSTIC_TEXT_H
#define VEXA_LLX_DIAGNOSTIC_TEXT_H

// LLVM's diagnostics as the compiler's own logs show them. LLVM prints a
// diagnostic about a function as "<unknown>:0:0: in function __start void
// (): ..." when the IR carries no source position: the logs name the
// function as the source did and give the position only when there is one.

#include <llvm/ADT/StringRef.h>
#include <llvm/IR/DiagnosticInfo.h>

#include <string>

namespace vexa {

// The name the source gave the function of IR name IRName: a shader's entry
// wrappers hold its "main", a kernel's entry is named after the kernel, and
// an overloaded OpenCL C function has its mangled name taken apart.
std::string vexa_source_function_name(llvm::StringRef IRName);

// The text of a diagnostic for a build or info log, without severity: "in
// function NAME: MESSAGE" or "FILE:LINE:COLUMN: in function NAME: MESSAGE"
// for an unsupported construct, LLVM's own text for every other kind.
std::string vexa_diagnostic_text(const llvm::DiagnosticInfo &DI);

} // namespace vexa

#endif
