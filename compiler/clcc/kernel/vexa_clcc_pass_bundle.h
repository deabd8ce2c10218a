#ifndef VEXA_CLCC_PASS_BUNDLE_H
#define VEXA_CLCC_PASS_BUNDLE_H

// What one run of a new-pass-manager pipeline of the compiler needs: the
// four analysis managers, the instrumentation callbacks and a pass builder
// bound to the target machine. A bundle starts with nothing registered and
// empty caches, so no analysis result outlives the run it was made for.

#include <llvm/ADT/Optional.h>
#include <llvm/Analysis/CGSCCPassManager.h>
#include <llvm/Analysis/LoopAnalysisManager.h>
#include <llvm/IR/PassInstrumentation.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Passes/StandardInstrumentations.h>
#include <llvm/Support/PGOOptions.h>

namespace llvm {
class TargetMachine;
} // namespace llvm

namespace clcc {

class pass_manager_bundle {
  public:
    // `machine` may be null: a pipeline of IR passes only. `verify_each`
    // verifies the IR after every pass (a broken one is LLVM's fatal
    // error).
    explicit pass_manager_bundle(llvm::TargetMachine *machine, llvm::Optional<llvm::PGOOptions> profile = llvm::None,
                                 bool verify_each = false);
    ~pass_manager_bundle();
    pass_manager_bundle(const pass_manager_bundle &) = delete;
    pass_manager_bundle &operator=(const pass_manager_bundle &) = delete;

    // Sets a fresh bundle up: the standard instrumentations, the
    // compiler's pass names in pipeline texts, its analyses, then LLVM's.
    // An analysis already registered keeps its first instance, so a second
    // call registers none twice (the name callbacks are appended again).
    void register_analyses();
    // LLVM's own module, CGSCC, function and loop analyses and the proxies
    // between the managers.
    void register_llvm_analyses();

    llvm::PassInstrumentationCallbacks instrumentation;
    llvm::StandardInstrumentations standard_instrumentations;
    llvm::LoopAnalysisManager loop_analyses;
    llvm::FunctionAnalysisManager function_analyses;
    llvm::CGSCCAnalysisManager cgscc_analyses;
    llvm::ModuleAnalysisManager module_analyses;
    llvm::PassBuilder builder;
};

// The compiler's names in a pipeline text, matched exactly (no parameters):
// "eliminate_loads" in a function pipeline, "interchange" and
// "require<uniform-variable-analysis>" in a module pipeline. True when a
// pass was added.
bool parse_function_pass(llvm::StringRef name, llvm::FunctionPassManager &passes,
                         llvm::ArrayRef<llvm::PassBuilder::PipelineElement> inner);
bool parse_module_pass(llvm::StringRef name, llvm::ModulePassManager &passes,
                       llvm::ArrayRef<llvm::PassBuilder::PipelineElement> inner);

// The compiler driver's name for the same bundle: its optimisation and
// transformation pipelines and the library link run through this one class.
using pass_context = pass_manager_bundle;

} // namespace clcc

#endif
