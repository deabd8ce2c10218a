// The analysis managers, instrumentation and pass builder of one
// new-pass-manager run.

#include "compiler/clcc/kernel/vexa_clcc_pass_bundle.h"

#include <llvm/Target/TargetMachine.h>

namespace clcc {

pass_manager_bundle::pass_manager_bundle(llvm::TargetMachine *machine, llvm::Optional<llvm::PGOOptions> profile)
    : standard_instrumentations(false), builder(machine, llvm::PipelineTuningOptions(), profile, &instrumentation)
{
}

pass_manager_bundle::~pass_manager_bundle()
{
    // Cached results of the outer managers refer to the inner ones; they go
    // first, while everything they name still exists.
    module_analyses.clear();
    cgscc_analyses.clear();
    function_analyses.clear();
    loop_analyses.clear();
}

void pass_manager_bundle::register_llvm_analyses()
{
    builder.registerModuleAnalyses(module_analyses);
    builder.registerCGSCCAnalyses(cgscc_analyses);
    builder.registerFunctionAnalyses(function_analyses);
    builder.registerLoopAnalyses(loop_analyses);
    builder.crossRegisterProxies(loop_analyses, function_analyses, cgscc_analyses, module_analyses);
}

} // namespace clcc
