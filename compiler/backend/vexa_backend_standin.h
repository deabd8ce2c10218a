#ifndef VEXA_BACKEND_STANDIN_H
#define VEXA_BACKEND_STANDIN_H

// What the stand-in back-end pipeline offers tests: a hook at the start of
// its one pass, which sees what the pipeline was built for and may hold the
// run, write words or metadata of its own, skip the stand-in binary or
// fail the run.

#include <string>

namespace llvm {
class Module;
class TargetMachine;
class raw_pwrite_stream;
} // namespace llvm

struct vexa_backend_standin_run {
    llvm::Module *module;
    llvm::TargetMachine *target_machine;
    llvm::raw_pwrite_stream *out;
    unsigned pipeline_kind;
    unsigned opt_level;
    bool module_pipeline;
    // The pass the pipeline was built with: the same pipeline has the same
    // pass.
    const void *pipeline;
};

enum vexa_backend_standin_action {
    // Go on and write the stand-in binary.
    VEXA_BACKEND_STANDIN_EMIT,
    // Write nothing more.
    VEXA_BACKEND_STANDIN_SKIP,
    // Fail the run with the hook's message.
    VEXA_BACKEND_STANDIN_FAIL,
};

// Called on the thread that runs the pipeline. NULL removes it.
typedef vexa_backend_standin_action (*vexa_backend_standin_hook_fn)(const vexa_backend_standin_run &run,
                                                                    std::string *failure);
void vexa_backend_standin_set_hook(vexa_backend_standin_hook_fn hook);

// Registers the stand-in pipeline's one pass, once; the back end's
// registration calls it.
void vexa_backend_standin_register_passes();

#endif
