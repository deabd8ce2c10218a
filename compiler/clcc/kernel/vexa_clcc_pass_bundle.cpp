// The analysis managers, instrumentation and pass builder of one
// new-pass-manager run.

#include "compiler/clcc/kernel/vexa_clcc_pass_bundle.h"

#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Target/TargetMachine.h>

#include "compiler/clcc/analysis/vexa_clcc_kernel_stats.h"
#include "compiler/clcc/analysis/vexa_clcc_thread_dependence.h"
#include "compiler/clcc/analysis/vexa_clcc_uniform_variables.h"
#include "compiler/clcc/transforms/vexa_clcc_eliminate_loads.h"
#include "compiler/clcc/transforms/vexa_clcc_interchange.h"
#include "compiler/clcc/transforms/vexa_clcc_kernel_legality.h"

namespace clcc {

// Wires LLVM's analysis managers, instrumentation callbacks and pass builder together for one
// pipeline run. The builder keeps a pointer to the instrumentation member, which is therefore
// declared, and so constructed, before it. After construction, register_analyses must run before a
// pipeline is parsed or run, because it supplies both the pass names and the analyses that passes
// ask for. The managers then refer to each other through proxies, which is why the destructor
// empties them in a fixed order.
pass_manager_bundle::pass_manager_bundle(llvm::TargetMachine *machine, llvm::Optional<llvm::PGOOptions> profile,
                                         bool verify_each)
    : standard_instrumentations(false, verify_each),
      builder(machine, llvm::PipelineTuningOptions(), profile, &instrumentation)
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

void pass_manager_bundle::register_analyses()
{
    // The function analysis manager is passed along so that the standard instrumentations can use
    // it while passes run.
    standard_instrumentations.registerCallbacks(instrumentation, &function_analyses);
    builder.registerPipelineParsingCallback(parse_function_pass);
    builder.registerPipelineParsingCallback(parse_module_pass);
    // Before LLVM's: the alias-analysis pipeline and the compiler's analyses
    // registered first are the ones kept.
    function_analyses.registerPass([this] { return builder.buildDefaultAAPipeline(); });
    function_analyses.registerPass([] { return KernelStatsAnalysisPass(); });
    module_analyses.registerPass([] { return ContainsThreadDependentPass(); });
    module_analyses.registerPass([] { return UniformVariableAnalysisPass(); });
    module_analyses.registerPass([] { return kernel_transformation_analysis_pass(); });
    register_llvm_analyses();
}

void pass_manager_bundle::register_llvm_analyses()
{
    builder.registerModuleAnalyses(module_analyses);
    builder.registerCGSCCAnalyses(cgscc_analyses);
    builder.registerFunctionAnalyses(function_analyses);
    builder.registerLoopAnalyses(loop_analyses);
    // The proxies let a pass at one level reach the results of another, and they carry
    // invalidation from outer to inner managers.
    builder.crossRegisterProxies(loop_analyses, function_analyses, cgscc_analyses, module_analyses);
}

bool parse_function_pass(llvm::StringRef name, llvm::FunctionPassManager &passes,
                         llvm::ArrayRef<llvm::PassBuilder::PipelineElement>)
{
    // Returning false tells the pass builder that the name is not handled here, so it can go on to
    // other callbacks or report an unknown pass.
    if (name != "eliminate_loads")
        return false;
    passes.addPass(EliminateLoadsPass());
    return true;
}

bool parse_module_pass(llvm::StringRef name, llvm::ModulePassManager &passes,
                       llvm::ArrayRef<llvm::PassBuilder::PipelineElement>)
{
    if (name == "interchange") {
        passes.addPass(interchange_pass());
        return true;
    }
    if (name == "require<uniform-variable-analysis>") {
        // This pass changes nothing; it runs the analysis so that its result is cached in the
        // module manager for later passes.
        passes.addPass(llvm::RequireAnalysisPass<UniformVariableAnalysisPass, llvm::Module>());
        return true;
    }
    return false;
}

} // namespace clcc
