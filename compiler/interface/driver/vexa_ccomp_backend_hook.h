#ifndef VEXA_CCOMP_BACKEND_HOOK_H
#define VEXA_CCOMP_BACKEND_HOOK_H

// What the default back end offers tests: a hook called right before a
// compile's pipeline runs, inside the run's crash guard, on the thread that
// runs it. It sees what the pipeline was built for and may hold the run,
// write words or metadata of its own, fail the run or run no pipeline.

#include <string>

namespace llvm {
class Module;
class TargetMachine;
class raw_pwrite_stream;
} // namespace llvm

struct cmpbep_backend_run {
    llvm::Module *module;
    llvm::TargetMachine *target_machine;
    llvm::raw_pwrite_stream *out;
    unsigned pipeline_kind;
    unsigned opt_level;
    bool module_pipeline;
    // The pipeline the run takes: the same pipeline, the same pointer.
    const void *pipeline;
};

enum cmpbep_backend_run_action {
    // Run the pipeline.
    CMPBEP_BACKEND_RUN_PIPELINE,
    // Run nothing; what the hook wrote is the binary.
    CMPBEP_BACKEND_RUN_NOTHING,
    // Fail the run with the hook's message as the pipeline's failure.
    CMPBEP_BACKEND_RUN_FAIL,
};

typedef cmpbep_backend_run_action (*cmpbep_backend_run_hook_fn)(const cmpbep_backend_run &run, std::string *failure);
// NULL removes it.
void cmpbep_backend_set_run_hook(cmpbep_backend_run_hook_fn hook);

#endif
