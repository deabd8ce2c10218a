// The function-kind rules and the function's stage record, for the IR
// passes and the Drovane target alike.

#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace vexa {

namespace {

// The kind of the first stage part present, in the order the kind rule
// reads them; cble comes last, its kind then depends on momd.
uint32_t stageKind(const VexaModuleMetadata &M, const Function &F)
{
    if (M.ccom)
        return 6;
    if (M.cfra)
        return 2;
    if (M.cver)
        return 1;
    if (M.ctsc)
        return 4;
    if (M.ctse)
        return 5;
    if (M.cgeo)
        return 3;
    if (M.cble)
        return M.momd && M.momd->ble_preserve_registers ? 9 : 8;
    return drovane_function_kind_by_name(F);
}

} // namespace

uint32_t drovane_function_kind_by_name(const Function &F)
{
    // Entry points made without metadata are named by this prefix alone.
    const StringRef Name = F.getName();
    return Name.size() >= 7 && Name.substr(0, 7) == "__entry" ? 7 : DrovaneSubroutineKind;
}

uint32_t drovane_function_kind(const Function &F)
{
    const VexaModuleMetadata *Module = F.getParent() ? vexa_module_record(*F.getParent()) : nullptr;
    if (!Module)
        return drovane_function_kind_by_name(F);
    const VexaFunctionMetadata *Record = getFunctionMD(F).getRecord();
    if (Record && Record->fnmd) {
        if (Record->fnmd->is_other_function)
            return DrovaneSubroutineKind;
        if (Record->fnmd->is_vertex_piece)
            return 10;
    }
    std::optional<uint32_t> Variant = drovane_module_shader_variant(Module);
    if (!Module->cble && Variant && (*Variant == 3 || *Variant == 5))
        return 0;
    return stageKind(*Module, F);
}

std::optional<uint32_t> drovane_module_shader_variant(const VexaModuleMetadata *Record)
{
    if (!Record)
        return 8;
    if (Record->cble)
        return 1;
    if (const cmpbe_chunk_CMMN *Common = vexa_module_stage_common(Record))
        return Common->vela.lang;
    return std::nullopt;
}

std::optional<uint32_t> drovane_module_shader_variant(const Module &M)
{
    return drovane_module_shader_variant(vexa_module_record(M));
}

cmpbe_chunk_BFRE *DrovaneFunctionMetadataRef::getStageInfo()
{
    VexaFunctionMetadata *R = getOrCreateRecord();
    if (!R || !vexa_function_ensure_preload(Allocator, *R, F))
        return nullptr;
    return R->bfre;
}

} // namespace vexa
