/*
 * Registers the passes of LLVM's CodeGen library and, by separate calls, two alias analysis
 * wrappers that belong to its Analysis library.
 */
#include "compiler/backend/pipeline/vexa_backend_placeholders.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/BasicAliasAnalysis.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

void initializeVexaCodeGenAnalysisPasses(PassRegistry &Registry)
{
    initializeCodeGen(Registry);
    initializeBasicAAWrapperPassPass(Registry);
    initializeAAResultsWrapperPassPass(Registry);
}
