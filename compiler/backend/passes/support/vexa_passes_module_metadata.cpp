/*
 * Answers questions about a module from its metadata record. The stage queries all go through
 * stageOf, which walks the Stages table, so they cannot disagree about which stage a module has.
 * The texture-size lookup takes its name from the same table and searches the "symbols" entries
 * for it. The register extent is gathered from symbol and module-option locations, and the GPU id
 * decoder depends on its argument alone.
 */
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"

#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <algorithm>

using namespace llvm;

namespace vexa {

namespace {

// The stages in the order that decides a module's stage.
struct Stage {
    // The stage part's common record, null when the part is absent.
    const cmpbe_chunk_CMMN *(*Common)(const VexaModuleMetadata &);
    VexaPreloadKind Preload;
    const char *TextureSizes;
};
// Row order is the priority: a record with both ccom and cver set matches the ccom row first and
// counts as compute. Stages without a preload kind of their own borrow one, Vertex for ctse and
// Compute for ctsc and cgeo.
const Stage Stages[] = {
    {[](const VexaModuleMetadata &R) -> const cmpbe_chunk_CMMN * {
         return R.ccom != nullptr ? &R.ccom->cmmn : nullptr;
     },
     VexaPreloadKind::Compute, "gl_vexa_TextureSizesCompute"},
    {[](const VexaModuleMetadata &R) -> const cmpbe_chunk_CMMN * {
         return R.cfra != nullptr ? &R.cfra->cmmn : nullptr;
     },
     VexaPreloadKind::Fragment, "gl_vexa_TextureSizesFragment"},
    {[](const VexaModuleMetadata &R) -> const cmpbe_chunk_CMMN * {
         return R.cver != nullptr ? &R.cver->cmmn : nullptr;
     },
     VexaPreloadKind::Vertex, "gl_vexa_TextureSizesVertex"},
    {[](const VexaModuleMetadata &R) -> const cmpbe_chunk_CMMN * {
         return R.ctsc != nullptr ? &R.ctsc->cmmn : nullptr;
     },
     VexaPreloadKind::Compute, "gl_vexa_TextureSizesTessCtrl"},
    {[](const VexaModuleMetadata &R) -> const cmpbe_chunk_CMMN * {
         return R.ctse != nullptr ? &R.ctse->cmmn : nullptr;
     },
     VexaPreloadKind::Vertex, "gl_vexa_TextureSizesTessEval"},
    {[](const VexaModuleMetadata &R) -> const cmpbe_chunk_CMMN * {
         return R.cgeo != nullptr ? &R.cgeo->cmmn : nullptr;
     },
     VexaPreloadKind::Compute, "gl_vexa_TextureSizesGeometry"},
};

// Common doubles as the presence test and dereferences the record, hence the null check first.
// cble has no row, so a blend-only record yields null here.
const Stage *stageOf(const VexaModuleMetadata *Record)
{
    if (!Record)
        return nullptr;
    for (const Stage &S : Stages)
        if (S.Common(*Record) != nullptr)
            return &S;
    return nullptr;
}

// Register units a module-level location occupies.
uint32_t moduleLocationUnits(const cmpbe_chunk_RLOC &Location)
{
    return Location.sym_idx == 0xFFFE ? 2 : 4;
}

} // namespace

VexaModuleMetadata *vexa_module_record(const Module &M)
{
    return getModuleMD(M).getRecord();
}

const cmpbe_chunk_CMMN *vexa_module_stage_common(const VexaModuleMetadata *Record)
{
    const Stage *S = stageOf(Record);
    return S != nullptr ? S->Common(*Record) : nullptr;
}

VexaPreloadKind vexa_module_preload_kind(const VexaModuleMetadata *Record)
{
    if (const Stage *S = stageOf(Record))
        return S->Preload;
    // Reached only when no table row matched, so cble cannot override a real stage.
    return Record && Record->cble ? VexaPreloadKind::Blend : VexaPreloadKind::Compute;
}

bool vexa_module_stage_language(const VexaModuleMetadata *Record, uint32_t &Language)
{
    const Stage *S = stageOf(Record);
    Language = S ? uint32_t(S->Common(*Record)->vela.lang) : 0;
    // The result tells a missing stage from a stage whose language code is 0.
    return S != nullptr;
}

StringRef vexa_module_texture_sizes_name(const VexaModuleMetadata *Record)
{
    const Stage *S = stageOf(Record);
    return S ? StringRef(S->TextureSizes) : StringRef();
}

MDNode *vexa_find_texture_sizes_symbol(const Module &M)
{
    StringRef Name = vexa_module_texture_sizes_name(vexa_module_record(M));
    NamedMDNode *Symbols = M.getNamedMetadata("symbols");
    // Without a stage the name is empty, and the search ends before an unnamed symbol could match
    // it.
    if (Name.empty() || !Symbols)
        return nullptr;
    for (MDNode *Entry : Symbols->operands()) {
        const VexaSymbol *S = getSymbolMD(Entry).getRecord();
        // The stored size bounds the name, so the data needs no terminating zero.
        if (S && S->name.data && StringRef(reinterpret_cast<const char *>(S->name.data), S->name.size) == Name)
            return Entry;
    }
    return nullptr;
}

uint32_t vexa_symbols_register_extent(const Module &M)
{
    uint32_t Extent = 0;
    for (VexaSymbolMD Node : getSymbolMDs(M)) {
        const VexaSymbol *S = Node.getRecord();
        if (!S || !S->rloc)
            continue;
        for (uint32_t I = 0; I < S->nof_rloc; I++)
            Extent = std::max<uint32_t>(Extent, uint32_t(S->rloc[I].reg_offset) + S->rloc[I].size);
    }
    const VexaModuleMetadata *Record = vexa_module_record(M);
    if (const cmpbe_chunk_MOMD *Options = Record ? Record->momd : nullptr) {
        // These locations get their length from sym_idx, not from a size field: reg_offset 8 ends
        // at 10 for 0xFFFE and at 12 otherwise.
        for (uint32_t I = 0; Options->rloc && I < Options->nof_rloc; I++)
            Extent = std::max(Extent, Options->rloc[I].reg_offset + moduleLocationUnits(Options->rloc[I]));
        for (uint32_t I = 0; Options->ploc && I < Options->nof_ploc; I++)
            Extent = std::max<uint32_t>(Extent, uint32_t(Options->ploc[I].reg_offset) + Options->ploc[I].size);
    }
    // An extent of 16 units gives 2 groups, 17 gives 3.
    return (Extent + 7) / 8;
}

bool vexa_decode_gpu_id(cmpbe_chunk_VEHW &Vehw, uint32_t GpuId)
{
    Vehw = cmpbe_chunk_VEHW{};
    uint32_t CoreByte = (GpuId >> 16) & 0xFF;
    // Bytes 16, 20 and 21 are gaps inside the accepted range; bits 24 and up are ignored.
    bool Supported =
        (CoreByte >= 12 && CoreByte <= 15) || (CoreByte >= 17 && CoreByte <= 19) || (CoreByte >= 22 && CoreByte <= 30);
    if (!Supported)
        return false;
    // The core is stored one below its byte: 0x0C0102 decodes to core 11, major 1, minor 2.
    Vehw.core = CoreByte - 1;
    Vehw.major = static_cast<int32_t>((GpuId >> 8) & 0xFF);
    Vehw.minor = static_cast<int32_t>(GpuId & 0xFF);
    return true;
}

} // namespace vexa
