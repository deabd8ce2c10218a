#ifndef VEXA_BACKEND_PIPELINES_H
#define VEXA_BACKEND_PIPELINES_H

// The fourteen pipeline builders and the selection of one by GPU and
// shader kind. A builder assembles its recipe (vexa_backend_recipes.h)
// behind the code-generation set-up entries; it reads no option and no
// property of the module, so its pipeline depends on the builder alone.

#include "compiler/backend/pipeline/vexa_backend_pass_manager.h"
#include "compiler/backend/pipeline/vexa_backend_recipes.h"

#include <llvm/Support/CodeGen.h>

#include <stddef.h>
#include <stdint.h>

namespace llvm {
class LLVMTargetMachine;
class TargetLibraryInfoImpl;
class TargetMachine;
class Triple;
class raw_pwrite_stream;
} // namespace llvm

// False when the assembly fails (see vexa_backend_assemble_pipeline).
typedef bool (*VexaPipelineBuilder)(VexaPassManager &PM, llvm::LLVMTargetMachine &TM,
                                    llvm::TargetLibraryInfoImpl *LibraryInfo, llvm::CodeGenFileType FileType,
                                    llvm::raw_pwrite_stream &Out);

#define VEXA_DECLARE_PIPELINE_BUILDER(Name)                                                                            \
    bool Name(VexaPassManager &PM, llvm::LLVMTargetMachine &TM, llvm::TargetLibraryInfoImpl *LibraryInfo,              \
              llvm::CodeGenFileType FileType, llvm::raw_pwrite_stream &Out);

VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_fragment)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_fragment_gx01)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_spirv_fragment)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_spirv_fragment_gx01)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_fixed_function)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_fixed_function_gx01)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_geometry)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_geometry_gx01)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_blend)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_blend_gx01)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_vertex)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_vertex_gx01)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_compute)
VEXA_DECLARE_PIPELINE_BUILDER(build_pipeline_kind15)

#undef VEXA_DECLARE_PIPELINE_BUILDER

// The builder and recipe of every pipeline, in VexaPipelineId order.
struct VexaPipelineInfo {
    VexaPipelineId id;
    const char *name;
    VexaPipelineBuilder build;
};
const VexaPipelineInfo *vexa_backend_pipelines();

// The builder of the table's cell for the GPU (the processor name: its
// code, a "." and the revision) on a Drovane triple and the shader kind
// (1 to 15); null for a GPU in no row, another architecture or a kind
// outside the table.
VexaPipelineBuilder select_pipeline_builder(const char *Gpu, size_t Length, uint32_t Kind, const llvm::Triple &T);

// Fills PM with the pipeline of the target machine's GPU and the shader
// kind. False when no builder serves the pair (PM is left untouched) or
// the builder fails.
bool select_pipeline(VexaPassManager &PM, const char *Gpu, size_t Length, uint32_t Kind, llvm::TargetMachine &TM,
                     llvm::CodeGenFileType FileType, llvm::raw_pwrite_stream &Out,
                     llvm::TargetLibraryInfoImpl *LibraryInfo);

#endif
