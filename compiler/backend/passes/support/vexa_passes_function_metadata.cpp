#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"

#include <llvm/ADT/DenseSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <algorithm>
#include <string.h>

using namespace llvm;

namespace vexa {

namespace {

constexpr uint32_t NoReturnAddress = 0xFFFFFFFFu;
// fsha.flags: the pilot writes no render target through spdf.
constexpr uint32_t NoFragmentOutputs = VexaPilotFunctionFlag;

template <typename T> T *allocate(RecordArenaBinding *Allocator, size_t Count = 1)
{
    if (!Allocator || !Allocator->Pool || Count == 0)
        return nullptr;
    return static_cast<T *>(cmpbep_pool_alloc(Allocator->Pool, Count * sizeof(T)));
}

// The bfre and in it the preload record of the module's stage, each made
// when absent.
bool ensurePreload(RecordArenaBinding *Allocator, VexaFunctionMetadata &Record, VexaPreloadKind Kind)
{
    if (!Record.bfre && !(Record.bfre = allocate<cmpbe_chunk_BFRE>(Allocator)))
        return false;
    cmpbe_chunk_BFRE &Bfre = *Record.bfre;
    switch (Kind) {
    case VexaPreloadKind::Blend:
        return Bfre.spdb || (Bfre.spdb = allocate<cmpbe_chunk_SPDb>(Allocator));
    case VexaPreloadKind::Compute:
        return Bfre.spdc || (Bfre.spdc = allocate<cmpbe_chunk_SPDc>(Allocator));
    case VexaPreloadKind::Fragment:
        return Bfre.spdf || (Bfre.spdf = allocate<cmpbe_chunk_SPDf>(Allocator));
    case VexaPreloadKind::Vertex:
        return Bfre.spdv || (Bfre.spdv = allocate<cmpbe_chunk_SPDv>(Allocator));
    }
    return false;
}

const VexaModuleMetadata *moduleRecordOf(const Function &F)
{
    return F.getParent() ? vexa_module_record(*F.getParent()) : nullptr;
}

// A new record for F, attached only when every part of it could be made.
VexaFunctionMetadata *createRecord(LLVMContext &Context, RecordArenaBinding *Allocator, Function &F)
{
    const VexaModuleMetadata *Module = moduleRecordOf(F);
    auto *Record = allocate<VexaFunctionMetadata>(Allocator);
    if (!Record)
        return nullptr;
    if ((!Module || !Module->cble) && !(Record->fnmd = allocate<cmpbe_chunk_FNMD>(Allocator)))
        return nullptr;
    Record->fsha.variant = 0xFFFFFFFFu;
    if (!ensurePreload(Allocator, *Record, vexa_module_preload_kind(Module)))
        return nullptr;
    VexaFunctionMD Node = VexaFunctionMD::create(Context, Record);
    if (!Node)
        return nullptr;
    setFunctionMD(F, Node);
    return Record;
}

VexaFunctionMetadata *existingRecord(const Function &F)
{
    return getFunctionMD(F).getRecord();
}

} // namespace

bool vexa_is_pilot_function(const Function &F)
{
    const VexaFunctionMetadata *Record = existingRecord(F);
    return Record != nullptr && (Record->fsha.flags & VexaPilotFunctionFlag) != 0;
}

namespace {

// A NUL-terminated copy of a name in the arena.
bool copyName(RecordArenaBinding *Allocator, const char *Name, uint64_t Length, cmpbe_chunk_STRI &Label)
{
    Label = cmpbe_chunk_STRI{};
    if (!Name || Length == 0)
        return true;
    auto *Bytes = allocate<uint8_t>(Allocator, Length + 1);
    if (!Bytes)
        return false;
    memcpy(Bytes, Name, Length);
    Label.size = static_cast<uint32_t>(Length);
    Label.data = Bytes;
    return true;
}

} // namespace

bool vexa_function_ensure_preload(RecordArenaBinding *Allocator, VexaFunctionMetadata &Record, const Function &F)
{
    return ensurePreload(Allocator, Record, vexa_module_preload_kind(moduleRecordOf(F)));
}

bool vexa_parse_dollar_list(RecordArenaBinding *Allocator, const char *Text, size_t Length, VexaDollarList &List)
{
    List = VexaDollarList{};
    SmallVector<StringRef, 8> Pieces;
    StringRef(Text ? Text : "", Text ? Length : 0).split(Pieces, '$', -1, false);
    SmallVector<uint32_t, 8> Values;
    for (StringRef Piece : Pieces) {
        uint32_t Value;
        if (!Piece.getAsInteger(0, Value))
            Values.push_back(Value);
    }
    if (Values.empty())
        return true;
    auto *Array = allocate<uint32_t>(Allocator, Values.size());
    if (!Array)
        return false;
    std::copy(Values.begin(), Values.end(), Array);
    List.Count = static_cast<uint32_t>(Values.size());
    List.Values = Array;
    return true;
}

VexaFunctionMetadataAccess::VexaFunctionMetadataAccess(LLVMContext &Context, Function &F)
    : Allocator(getRecordArena(Context))
{
    if (F.getMetadata("function_metadata"))
        Record = existingRecord(F);
    else
        Record = createRecord(Context, Allocator, F);
}

bool VexaFunctionMetadataAccess::setUsedSetMask(uint16_t Mask)
{
    if (!Record || (!Record->vlkn && !(Record->vlkn = allocate<cmpbe_chunk_VLKN>(Allocator))))
        return false;
    Record->vlkn->used_set_bitmask = Mask;
    return true;
}

bool VexaFunctionMetadataAccess::setMrtt(uint32_t Mrtt)
{
    if (!Record || !Record->fnmd)
        return false;
    Record->fnmd->mrtt = Mrtt;
    return true;
}

bool VexaFunctionMetadataAccess::setVariantFlags(const char *Text, size_t Length)
{
    VexaDollarList List;
    if (!Record || !Record->fnmd || !vexa_parse_dollar_list(Allocator, Text, Length, List))
        return false;
    Record->fnmd->nof_tvar = List.Count;
    Record->fnmd->tvar = List.Values;
    return true;
}

uint32_t VexaFunctionMetadataAccess::orShaderFlags(uint32_t Bits)
{
    if (!Record)
        return 0;
    uint32_t Before = Record->fsha.flags;
    Record->fsha.flags |= Bits;
    return Before;
}

bool VexaFunctionMetadataAccess::setFragmentOutputs(ArrayRef<VexaFragmentOutput> Outputs, bool Single)
{
    if (!Record || !Record->bfre || Outputs.size() > UINT32_MAX)
        return false;
    auto *Spdf = allocate<cmpbe_chunk_SPDf>(Allocator);
    if (!Spdf)
        return false;
    if (Record->fsha.flags & NoFragmentOutputs) {
        Record->bfre->spdf = Spdf;
        return true;
    }
    uint32_t Count = Single ? 1 : static_cast<uint32_t>(Outputs.size());
    if (Count) {
        Spdf->rt_index = allocate<uint8_t>(Allocator, Count);
        Spdf->size = allocate<uint32_t>(Allocator, Count);
        Spdf->type = allocate<uint32_t>(Allocator, Count);
        Spdf->return_addr = allocate<uint32_t>(Allocator, Count);
        if (!Spdf->rt_index || !Spdf->size || !Spdf->type || !Spdf->return_addr)
            return false;
    }
    Spdf->rt_count = Count;
    for (uint32_t I = 0; I < Count; I++) {
        Spdf->rt_index[I] = Single ? 0 : static_cast<uint8_t>(Outputs[I].Index);
        Spdf->type[I] = Single ? 1 : Outputs[I].Type;
        Spdf->return_addr[I] = NoReturnAddress;
    }
    uint32_t Written = 0;
    if (Record->fnmd && Record->fnmd->mrtt == 1)
        for (const VexaFragmentOutput &Output : Outputs)
            Written |= 1u << (Output.Index & 31);
    Record->bfre->spdf = Spdf;
    Record->rt_num = Written;
    return true;
}

DrovaneFunctionMetadataRef::DrovaneFunctionMetadataRef(Function &F)
    : F(F), Allocator(getRecordArena(F.getContext())), Record(existingRecord(F))
{
}

VexaFunctionMetadata *DrovaneFunctionMetadataRef::getOrCreateRecord()
{
    if (!Record && !F.getMetadata("function_metadata"))
        Record = createRecord(F.getContext(), Allocator, F);
    return Record;
}

bool DrovaneFunctionMetadataRef::setRenderTargetOutputs(ArrayRef<VexaRenderTargetOutput> Outputs)
{
    if (Outputs.size() > UINT32_MAX)
        return false;
    const uint32_t N = static_cast<uint32_t>(Outputs.size());
    SmallDenseSet<uint32_t, 8> Locations;
    for (const VexaRenderTargetOutput &Output : Outputs) {
        if (Output.NameLength >= UINT32_MAX)
            return false;
        Locations.insert(Output.Location);
    }
    // Read before anything is made: only a record that already asked for
    // multiple render targets gains their bits.
    bool MarkWritten = Record && Record->fnmd && Record->fnmd->mrtt == 1;

    VexaFunctionMetadata *R = getOrCreateRecord();
    if (!R || !ensurePreload(Allocator, *R, vexa_module_preload_kind(moduleRecordOf(F))) ||
        !ensurePreload(Allocator, *R, VexaPreloadKind::Fragment))
        return false;
    if (!R->fnmd && !(R->fnmd = allocate<cmpbe_chunk_FNMD>(Allocator)))
        return false;
    SmallVector<VexaRenderTargetOutput, 8> Sorted(Outputs.begin(), Outputs.end());
    std::stable_sort(
        Sorted.begin(), Sorted.end(),
        [](const VexaRenderTargetOutput &A, const VexaRenderTargetOutput &B) { return A.Location < B.Location; });
    auto *Labels = allocate<cmpbe_chunk_STRI>(Allocator, N);
    if (N && !Labels)
        return false;
    for (uint32_t J = 0; J < N; J++)
        if (!copyName(Allocator, Sorted[J].Name, Sorted[J].NameLength, Labels[J]))
            return false;
    cmpbe_chunk_SPDf &Spdf = *R->bfre->spdf;
    uint32_t *Sizes = Spdf.size;
    if (N && Spdf.rt_count && !Sizes && !(Sizes = allocate<uint32_t>(Allocator, Spdf.rt_count)))
        return false;

    // The entries keep their order; a kept entry j takes the j-th output
    // by location. Never more than the outputs, whatever spdf holds.
    uint32_t Kept = 0;
    for (uint32_t I = 0; Spdf.rt_index && I < Spdf.rt_count && Kept < N; I++) {
        if (!Locations.count(Spdf.rt_index[I]))
            continue;
        Spdf.rt_index[Kept] = Spdf.rt_index[I];
        if (Spdf.type)
            Spdf.type[Kept] = Spdf.type[I];
        if (Spdf.return_addr)
            Spdf.return_addr[Kept] = Spdf.return_addr[I];
        Sizes[Kept] = Sorted[Kept].Size;
        Kept++;
    }
    if (MarkWritten)
        for (const VexaRenderTargetOutput &Output : Outputs)
            R->rt_num |= 1u << (Output.Location & 31);
    Spdf.size = Sizes;
    Spdf.rt_count = Kept;
    R->fnmd->ret_labels = Labels;
    R->fnmd->nof_rt = Kept;
    if (Kept == 0) {
        Spdf.rt_index = nullptr;
        Spdf.size = nullptr;
        Spdf.type = nullptr;
        Spdf.return_addr = nullptr;
    }
    return true;
}

bool vexa_copy_function_metadata(const Function &From, Function &To, Module &M)
{
    LLVMContext &Context = To.getContext();
    SmallVector<std::pair<unsigned, MDNode *>, 8> Attachments;
    From.getAllMetadata(Attachments);
    for (const auto &Attachment : Attachments) {
        // A tuple is rebuilt uniqued over the same operands; any other node
        // (debug information) is not a tuple and is attached as it is.
        auto *Tuple = dyn_cast<MDTuple>(Attachment.second);
        To.setMetadata(Attachment.first,
                       Tuple ? MDTuple::get(Context, SmallVector<Metadata *, 4>(Tuple->op_begin(), Tuple->op_end()))
                             : Attachment.second);
    }

    // The two functions never share a record: without a copy of its own,
    // To keeps none.
    const VexaFunctionMetadata *Source = existingRecord(From);
    RecordArenaBinding *Allocator = getRecordArena(Context);
    auto *Copy = Source ? allocate<VexaFunctionMetadata>(Allocator) : nullptr;
    VexaFunctionMD Node;
    if (Copy && copyFrom(*Copy, *Source, Allocator->Pool))
        Node = VexaFunctionMD::create(Context, Copy);
    if (!Node) {
        setFunctionMD(To, VexaFunctionMD());
        return false;
    }
    setFunctionMD(To, Node);

    // Lists that name functions, such as the kernels, gain an entry for the
    // copy after the first entry that names From.
    Metadata *FromMD = ValueAsMetadata::getIfExists(const_cast<Function *>(&From));
    for (NamedMDNode &Named : M.named_metadata()) {
        for (unsigned I = 0, E = Named.getNumOperands(); I < E; I++) {
            MDNode *Entry = Named.getOperand(I);
            if (Entry->getNumOperands() == 0 || !Entry->getOperand(0))
                continue;
            auto *Constant = dyn_cast<ConstantAsMetadata>(Entry->getOperand(0));
            if (!Constant || !isa<Function>(Constant->getValue()))
                break;
            if (Constant->getValue() != &From)
                continue;
            SmallVector<Metadata *, 8> Operands(Entry->op_begin(), Entry->op_end());
            for (Metadata *&Operand : Operands)
                if (Operand == FromMD)
                    Operand = ValueAsMetadata::get(&To);
            Named.addOperand(MDTuple::get(Context, Operands));
            break;
        }
    }
    return true;
}

} // namespace vexa
