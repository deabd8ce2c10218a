/*
 * Turns a GPU name and a shader kind into a filled pass manager. Control runs from
 * vexa_add_backend_pipeline through select_pipeline to select_pipeline_builder, which looks up a
 * function pointer in a constant table of GPU rows and kind columns. The chosen wrapper calls
 * build with its pipeline id, and build hands that id's recipe to the assembler. The wrappers
 * differ in the id alone, and the tables are constant, so nothing here carries over from one call
 * to the next.
 */
#include "compiler/backend/pipeline/vexa_backend_pipelines.h"

#include "compiler/backend/vexa_backend.h"

#include "compiler/backend/passes/alloc/vexa_passes_gpu_index.h"
#include "compiler/backend/pipeline/vexa_backend_pipeline_builder.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/Triple.h>
#include <llvm/Target/TargetMachine.h>

using namespace llvm;

namespace {

// The first call with any id makes vexa_backend_recipe derive the recipes of all ids; later calls
// fetch a finished one.
template <VexaPipelineId Id>
bool build(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo, CodeGenFileType FileType,
           raw_pwrite_stream &Out)
{
    return vexa_backend_assemble_pipeline(PM, vexa_backend_recipe(Id), TM, LibraryInfo, FileType, Out);
}

// Rows follow the id order, so a new id needs its row at the same place. The array has
// VexaPipelineCount elements: a missing row would still compile and leave a zero-filled element
// with a null builder at the end.
const VexaPipelineInfo Pipelines[VexaPipelineCount] = {
    {VexaPipelineId::Fragment, "build_pipeline_fragment", build_pipeline_fragment},
    {VexaPipelineId::FragmentGx01, "build_pipeline_fragment_gx01", build_pipeline_fragment_gx01},
    {VexaPipelineId::SpirvFragment, "build_pipeline_spirv_fragment", build_pipeline_spirv_fragment},
    {VexaPipelineId::SpirvFragmentGx01, "build_pipeline_spirv_fragment_gx01", build_pipeline_spirv_fragment_gx01},
    {VexaPipelineId::FixedFunction, "build_pipeline_fixed_function", build_pipeline_fixed_function},
    {VexaPipelineId::FixedFunctionGx01, "build_pipeline_fixed_function_gx01", build_pipeline_fixed_function_gx01},
    {VexaPipelineId::Geometry, "build_pipeline_geometry", build_pipeline_geometry},
    {VexaPipelineId::GeometryGx01, "build_pipeline_geometry_gx01", build_pipeline_geometry_gx01},
    {VexaPipelineId::Blend, "build_pipeline_blend", build_pipeline_blend},
    {VexaPipelineId::BlendGx01, "build_pipeline_blend_gx01", build_pipeline_blend_gx01},
    {VexaPipelineId::Vertex, "build_pipeline_vertex", build_pipeline_vertex},
    {VexaPipelineId::VertexGx01, "build_pipeline_vertex_gx01", build_pipeline_vertex_gx01},
    {VexaPipelineId::Compute, "build_pipeline_compute", build_pipeline_compute},
    {VexaPipelineId::Kind15, "build_pipeline_kind15", build_pipeline_kind15},
};

// Rows in the order of the Drovane GPU list, columns by shader kind - 1.
enum : unsigned { GpuRows = 6, KindColumns = 15 };

// Rows 0, 1, 2, 4 and 5 (Gx04, Gx06, Gx02, Gx05, Gx03).
const VexaPipelineBuilder Shared[KindColumns] = {
    build_pipeline_vertex,   build_pipeline_fragment,       build_pipeline_compute,        build_pipeline_geometry,
    build_pipeline_geometry, build_pipeline_vertex,         build_pipeline_fixed_function, build_pipeline_blend,
    build_pipeline_vertex,   build_pipeline_spirv_fragment, build_pipeline_compute,        build_pipeline_geometry,
    build_pipeline_geometry, build_pipeline_vertex,         build_pipeline_kind15,
};

// Row 3 (Gx01): machine CSE twins, except the kinds every GPU shares.
const VexaPipelineBuilder Gx01[KindColumns] = {
    build_pipeline_vertex_gx01,         build_pipeline_fragment_gx01, build_pipeline_compute,
    build_pipeline_geometry_gx01,       build_pipeline_geometry_gx01, build_pipeline_vertex_gx01,
    build_pipeline_fixed_function_gx01, build_pipeline_blend_gx01,    build_pipeline_vertex_gx01,
    build_pipeline_spirv_fragment_gx01, build_pipeline_compute,       build_pipeline_geometry_gx01,
    build_pipeline_geometry_gx01,       build_pipeline_vertex_gx01,   build_pipeline_kind15,
};

// Row 3 alone points at the Gx01 columns. The other five share one array, so a change to Shared
// reaches five rows at once. The row order must match the indexes vexa_gpu_index returns.
const VexaPipelineBuilder *const Table[GpuRows] = {Shared, Shared, Shared, Gx01, Shared, Shared};

} // namespace

// Kind 2 on the shared rows. Its recipe is the unedited reference the other recipes are derived
// from.
bool build_pipeline_fragment(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                             CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::Fragment>(PM, TM, LibraryInfo, FileType, Out);
}

// Kind 2 on row 3: machine-cse is placed after early-machinelicm and DrovaneConstCSE is left out.
// The other _gx01 builders differ from their twins in the same two entries.
bool build_pipeline_fragment_gx01(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                                  CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::FragmentGx01>(PM, TM, LibraryInfo, FileType, Out);
}

// Kind 10: the fragment recipe without DrovaneNoATestVariant and the analyses placed again after
// it.
bool build_pipeline_spirv_fragment(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                                   CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::SpirvFragment>(PM, TM, LibraryInfo, FileType, Out);
}

bool build_pipeline_spirv_fragment_gx01(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                                        CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::SpirvFragmentGx01>(PM, TM, LibraryInfo, FileType, Out);
}

// Kind 7. The recipe keeps VexaPerFragment, VexaTextureSkip and DrovaneUpdateMode, which geometry,
// blend and vertex leave out.
bool build_pipeline_fixed_function(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                                   CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::FixedFunction>(PM, TM, LibraryInfo, FileType, Out);
}

bool build_pipeline_fixed_function_gx01(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                                        CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::FixedFunctionGx01>(PM, TM, LibraryInfo, FileType, Out);
}

// Serves four columns: kinds 4, 5, 12 and 13.
bool build_pipeline_geometry(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                             CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::Geometry>(PM, TM, LibraryInfo, FileType, Out);
}

bool build_pipeline_geometry_gx01(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                                  CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::GeometryGx01>(PM, TM, LibraryInfo, FileType, Out);
}

// Kind 8: the geometry recipe without VexaFeaturePresence.
bool build_pipeline_blend(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                          CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::Blend>(PM, TM, LibraryInfo, FileType, Out);
}

bool build_pipeline_blend_gx01(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                               CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::BlendGx01>(PM, TM, LibraryInfo, FileType, Out);
}

// Serves kinds 1, 6, 9 and 14: the geometry recipe plus VexaIDVSVariants and two runs of
// vexa-sink-epilogue.
bool build_pipeline_vertex(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                           CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::Vertex>(PM, TM, LibraryInfo, FileType, Out);
}

bool build_pipeline_vertex_gx01(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                                CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::VertexGx01>(PM, TM, LibraryInfo, FileType, Out);
}

// Kinds 3 and 11 on all six rows. No Gx01 twin is needed, because this recipe has machine-cse on
// every GPU.
bool build_pipeline_compute(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                            CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::Compute>(PM, TM, LibraryInfo, FileType, Out);
}

// Kind 15 on all six rows; machine-cse is among its own edits, so it has no twin either.
bool build_pipeline_kind15(VexaPassManager &PM, LLVMTargetMachine &TM, TargetLibraryInfoImpl *LibraryInfo,
                           CodeGenFileType FileType, raw_pwrite_stream &Out)
{
    return build<VexaPipelineId::Kind15>(PM, TM, LibraryInfo, FileType, Out);
}

// The result points at VexaPipelineCount rows in static storage, which the caller must not free.
const VexaPipelineInfo *vexa_backend_pipelines()
{
    return Pipelines;
}

// The kind is checked before it is used, since Kind - 1 would wrap around for 0. Row 3 with kind 7
// reads Table[3][6], build_pipeline_fixed_function_gx01; row 0 with the same kind gives
// build_pipeline_fixed_function.
VexaPipelineBuilder select_pipeline_builder(const char *Gpu, size_t Length, uint32_t Kind, const Triple &T)
{
    // The table has Drovane rows only: another architecture's list would
    // give rows it does not have.
    if (!vexa::triple::isDrovaneArch(T) || Kind < 1 || Kind > KindColumns)
        return nullptr;
    int32_t Row = vexa::vexa_gpu_index(Gpu, Length, T);
    // An index of 6 or more has no row in the table and is refused like an unknown GPU. The cast
    // keeps the comparison signed.
    if (Row == vexa::VexaNoGpuIndex || Row >= static_cast<int32_t>(GpuRows))
        return nullptr;
    return Table[Row][Kind - 1];
}

bool select_pipeline(VexaPassManager &PM, const char *Gpu, size_t Length, uint32_t Kind, TargetMachine &TM,
                     CodeGenFileType FileType, raw_pwrite_stream &Out, TargetLibraryInfoImpl *LibraryInfo)
{
    VexaPipelineBuilder Build = select_pipeline_builder(Gpu, Length, Kind, TM.getTargetTriple());
    // The pointer form of dynamic_cast gives null, and does not throw, for a machine that is not
    // an LLVMTargetMachine.
    auto *Machine = dynamic_cast<LLVMTargetMachine *>(&TM);
    if (Build == nullptr || Machine == nullptr)
        return false;
    return Build(PM, *Machine, LibraryInfo, FileType, Out);
}

// PipelineKind is passed on as the shader kind. The two unnamed parameters have no effect on the
// choice.
bool vexa_add_backend_pipeline(VexaPassManager &PM, unsigned PipelineKind, unsigned, bool, TargetMachine &TM,
                               CodeGenFileType FileType, raw_pwrite_stream &Out, TargetLibraryInfoImpl *LibraryInfo)
{
    // A StringRef need not end in a null character, so the length travels with the pointer.
    StringRef Gpu = TM.getTargetCPU();
    return select_pipeline(PM, Gpu.data(), Gpu.size(), PipelineKind, TM, FileType, Out, LibraryInfo);
}
