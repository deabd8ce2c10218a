#ifndef VEXA_BACKEND_H
#define VEXA_BACKEND_H

// The back-end pass pipelines: the compiler's own pass manager, the
// registration of the back end's passes and the pipeline of each pipeline
// kind, which ends in writing the shader binary to an output stream. Only
// files compiled with the LLVM header flags include this.

#include "compiler/backend/pipeline/vexa_backend_pass_manager.h"
#include "compiler/backend/pipeline/vexa_backend_pipeline_builder.h"
#include "compiler/backend/pipeline/vexa_backend_pipelines.h"
#include "compiler/backend/pipeline/vexa_backend_placeholders.h"

#include <llvm/Pass.h>
#include <llvm/Support/CodeGen.h>

#include <memory>
#include <string>
#include <vector>

namespace llvm {
class Module;
class TargetLibraryInfoImpl;
class TargetMachine;
class raw_pwrite_stream;
} // namespace llvm

// Registers the back end's passes with LLVM's pass registry; the pipelines
// find them there by name. Once per process is enough; later calls do
// nothing.
void vexa_initialize_backend_passes();
// The driver's pipeline: fills PM with the pipeline select_pipeline picks
// for the target machine's GPU and the pipeline kind, ending in code
// emission of FileType into Out, assembled after the code-generation
// set-up entries. The optimisation level and the module pipeline flag are
// not read (a builder reads no option). False when no builder serves the
// GPU and kind, a pass of the pipeline is not registered, or the target
// machine makes no instruction selector or no printer; PM then holds at
// most the set-up entries.
bool vexa_add_backend_pipeline(VexaPassManager &PM, unsigned PipelineKind, unsigned OptLevel, bool ModulePipeline,
                               llvm::TargetMachine &TM, llvm::CodeGenFileType FileType, llvm::raw_pwrite_stream &Out,
                               llvm::TargetLibraryInfoImpl *LibraryInfo);

#endif
