#ifndef VEXA_BACKEND_PLACEHOLDERS_H
#define VEXA_BACKEND_PLACEHOLDERS_H

// The placeholder passes of instruction selection and the assembly printer
// (compiler/backend/passes), and the set-up of LLVM's code-generation
// analyses for a module that goes to the target's file emission on LLVM's
// own pass manager.

#include "compiler/backend/passes/support/vexa_passes_placeholders.h"

namespace llvm {
class PassRegistry;
} // namespace llvm

// LLVM's code-generation passes, basic alias analysis and the alias
// analysis results.
void initializeVexaCodeGenAnalysisPasses(llvm::PassRegistry &Registry);

#endif
