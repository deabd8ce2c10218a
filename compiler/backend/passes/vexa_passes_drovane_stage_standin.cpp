// Until the Drovane target's own tables land, the function kind of every
// stage is 0: the passes here tell only subroutines (11) from entries.

#include "compiler/backend/passes/vexa_passes_drovane_stage.h"
#include "compiler/backend/passes/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/vexa_passes_module_metadata.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace vexa {

uint32_t drovane_function_kind(const Function &F)
{
    const VexaFunctionMetadata *Record = getFunctionMD(F).getRecord();
    if (Record && Record->fnmd && Record->fnmd->is_other_function)
        return DrovaneSubroutineKind;
    if (Record && Record->fnmd && Record->fnmd->is_vertex_piece)
        return 10;
    const VexaModuleMetadata *Module = F.getParent() ? vexa_module_record(*F.getParent()) : nullptr;
    if (Module && (Module->cble || vexa_module_stage_common(Module)))
        return 0;
    return F.getName().startswith("__entry") ? 7 : DrovaneSubroutineKind;
}

std::optional<uint32_t> drovane_module_shader_variant(const Module &M)
{
    const VexaModuleMetadata *Record = vexa_module_record(M);
    if (!Record)
        return 8;
    if (Record->cble)
        return 1;
    if (const cmpbe_chunk_CMMN *Common = vexa_module_stage_common(Record))
        return Common->vela.lang;
    return std::nullopt;
}

cmpbe_chunk_BFRE *DrovaneFunctionMetadataRef::getStageInfo()
{
    VexaFunctionMetadata *R = getOrCreateRecord();
    if (!R || !vexa_function_ensure_preload(Allocator, *R, F))
        return nullptr;
    return R->bfre;
}

} // namespace vexa
