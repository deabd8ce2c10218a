#ifndef VEXA_CLCC_PROGRAM_LINK_H
#define VEXA_CLCC_PROGRAM_LINK_H

// Linking one compiled program's module into another (clLinkProgram), with
// LLVM's linker diagnostics in the build log, and the check that a finished
// program leaves nothing undefined that the compiler will not supply.

#include <stdint.h>

namespace llvm {
class DiagnosticInfo;
} // namespace llvm

namespace clcc {

class compiler;

// A copy of `other`'s module linked into `self`'s: 0, or 59 with LLVM's
// diagnostics and "Linker failed." in `self`'s log. `other` is not changed;
// without a module it adds nothing. The context's diagnostic handler is the
// one it found again on return.
uint32_t link_program_module(compiler &self, const compiler &other);

// Every LLVM diagnostic of the link, whatever its severity, as an error of
// the diagnostics collector `log` points to.
void linker_diagnostic_handler(const llvm::DiagnosticInfo &diagnostic, void *log);

// One error per undefined constant-space variable and per undefined
// function that is neither an intrinsic nor a built-in-style name: 59 when
// any was filed, else 0. The module is not changed.
uint32_t check_unresolved_symbols(compiler &self);

} // namespace clcc

#endif
