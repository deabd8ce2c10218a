/*
 * Creates symbol records in a module's metadata and answers questions about existing ones.
 * VexaSymbolBuilder allocates a record and its details from the context's arena, attaches them to
 * the module, and then lets setters fill them in; after a failed construction the setters do
 * nothing. The type queries strip arrays first and then recurse through structure members, and the
 * symbol queries build on them.
 */
#include "compiler/backend/passes/support/vexa_passes_symbols.h"

#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace vexa {

namespace {

enum : uint32_t {
    AddressSpaceInputs = 104,
    AddressSpaceOutputs = 105,
    AddressSpaceImages = 106,
    AddressSpaceSamplers = 107,
    NoSrtIndex = 0xFFFFFFFFu,
};

// Yields null without a binding or pool. The memory belongs to the pool, so nothing here frees it.
template <typename T> T *allocate(RecordArenaBinding *Allocator)
{
    return Allocator && Allocator->Pool ? static_cast<T *>(cmpbep_pool_alloc(Allocator->Pool, sizeof(T))) : nullptr;
}

// The innermost element of an array type, and the product of the array
// sizes on the way.
const VexaTypeDesc &innermost(const VexaTypeDesc &Type, uint32_t *Count = nullptr)
{
    // Count is multiplied, not set, so the caller starts it at 1: a 3 by 4 array leaves 12.
    const VexaTypeDesc *At = &Type;
    while (At->tpar) {
        if (Count)
            *Count *= At->tpar->array_size;
        At = &At->tpar->element_type;
    }
    return *At;
}

bool takesTwoSlots(uint32_t SamplerKind)
{
    switch (SamplerKind) {
    case 63:
    case 64:
    case 65:
    case 66:
    case 67:
    case 68:
    case 71:
    case 74:
        return true;
    default:
        return false;
    }
}

// Recurses through vexa_type_slot_count, so nested structures add up; a missing or empty member
// list gives 0, not 1.
uint32_t membersSlotCount(const cmpbe_chunk_TPSE *Members, uint32_t Count)
{
    uint32_t Sum = 0;
    for (uint32_t I = 0; Members && I < Count; I++)
        Sum += vexa_type_slot_count(Members[I].type);
    return Sum;
}

} // namespace

VexaSymbolBuilder::VexaSymbolBuilder(Module &M)
{
    LLVMContext &Context = M.getContext();
    RecordArenaBinding *Binding = getRecordArena(Context);
    auto *Record = allocate<VexaSymbol>(Binding);
    auto *Details = allocate<cmpbe_chunk_SYMD>(Binding);
    // Nothing has been attached to the module yet, so a failed allocation leaves it unchanged.
    if (!Record || !Details)
        return;
    Record->symd = Details;
    Record->flags = 0x80;
    // 0xFFFF means unset; setAddressFromLocation relies on this for the location.
    Record->binding = 0xFFFF;
    Record->location = 0xFFFF;
    Details->srt_index = NoSrtIndex;
    VexaSymbolMD Node = VexaSymbolMD::create(Context, Record);
    if (!Node)
        return;
    // The members are assigned only once the records and the node exist. A non-null Symbol
    // therefore guarantees a non-null symd, which the setters use unchecked.
    Allocator = Binding;
    Entry = addSymbolMD(M, Node);
    Symbol = Record;
}

void VexaSymbolBuilder::setName(const char *Characters, uint32_t Length)
{
    if (!Symbol)
        return;
    // Only the pointer is stored, so the characters must outlive the symbol record.
    Symbol->name.data = reinterpret_cast<uint8_t *>(const_cast<char *>(Characters));
    Symbol->name.size = Length;
}

void VexaSymbolBuilder::setAddress(uint32_t Address)
{
    if (Symbol)
        Symbol->address = Address;
}

void VexaSymbolBuilder::setSemantics(uint32_t Semantics)
{
    if (Symbol)
        Symbol->semantics = Semantics;
}

void VexaSymbolBuilder::setAddressFromLocation()
{
    if (Symbol && Symbol->location != 0xFFFF)
        Symbol->address = Symbol->location;
}

void VexaSymbolBuilder::setSize(uint32_t Size)
{
    if (Symbol)
        Symbol->symd->size = Size;
}

void VexaSymbolBuilder::setAlignment(uint32_t Alignment)
{
    if (Symbol)
        Symbol->symd->alignment = Alignment;
}

void VexaSymbolBuilder::setAddressSpace(uint32_t AddressSpace)
{
    if (Symbol)
        Symbol->symd->addressspace = AddressSpace;
}

void VexaSymbolBuilder::setType(const VexaTypeDesc *Type)
{
    // A shallow copy: the parts the descriptor points to are shared with the caller's type.
    if (Symbol && Type)
        Symbol->type = *Type;
}

cmpbe_chunk_TPGE *VexaSymbolBuilder::setScalarType(uint32_t ScalarType, uint32_t ScalarSize, uint8_t VectorSize)
{
    auto *Generic = Symbol ? allocate<cmpbe_chunk_TPGE>(Allocator) : nullptr;
    if (!Generic)
        return nullptr;
    Generic->scalar_type = ScalarType;
    Generic->scalar_size = ScalarSize;
    Generic->vector_size = VectorSize;
    // Starting from an empty descriptor drops whatever kind of type the symbol had before. If the
    // allocation fails, the old type stays.
    VexaTypeDesc Type{};
    Type.tpge = Generic;
    Symbol->type = Type;
    return Generic;
}

VexaSymbol *vexa_symbol_node_get_symbol(const MDNode *Entry)
{
    return getSymbolMD(Entry).getRecord();
}

RecordArenaBinding *vexa_symbol_node_get_allocator(const MDNode *Entry)
{
    return Entry ? getRecordArena(Entry->getContext()) : nullptr;
}

// The array product scales the element's own count: an array of 3 matrices with 4 columns takes 12
// slots, and 3 samplers of a two-slot kind take 6.
uint32_t vexa_type_slot_count(const VexaTypeDesc &Type)
{
    uint32_t Count = 1;
    const VexaTypeDesc &Element = innermost(Type, &Count);
    if (Element.tpma)
        return Count * Element.tpma->nof_columns;
    if (Element.tpib)
        return Count * membersSlotCount(Element.tpib->tpse, Element.tpib->nof_members);
    if (Element.tpst)
        return Count * membersSlotCount(Element.tpst->tpse, Element.tpst->nof_members);
    if (Element.tpsa && takesTwoSlots(Element.tpsa->kind))
        return Count * 2;
    return Count;
}

uint32_t vexa_symbol_slot_count(VexaSymbolRef Ref)
{
    // 0 marks a missing symbol; a plain scalar or vector counts 1.
    return Ref.Symbol ? vexa_type_slot_count(Ref.Symbol->type) : 0;
}

bool vexa_type_has_yuv_sampler(const VexaTypeDesc &Type)
{
    // An array of structures is entered like the structure.
    const VexaTypeDesc &Element = innermost(Type);
    if (const cmpbe_chunk_TPST *Struct = Element.tpst) {
        for (uint32_t I = 0; Struct->tpse && I < Struct->nof_members; I++)
            if (vexa_type_has_yuv_sampler(Struct->tpse[I].type))
                return true;
        return false;
    }
    return Element.tpsa && (Element.tpsa->kind == 9 || Element.tpsa->kind == 89);
}

bool vexa_symbol_may_read_yuv(VexaSymbolRef Ref)
{
    const cmpbe_chunk_SYMD *Details = Ref.Symbol ? Ref.Symbol->symd : nullptr;
    // The address space is tested before the flag, so may_read_yuv has no effect on symbols
    // outside images and samplers.
    if (!Details || (Details->addressspace != AddressSpaceImages && Details->addressspace != AddressSpaceSamplers))
        return false;
    return Details->may_read_yuv || vexa_type_has_yuv_sampler(Ref.Symbol->type);
}

// Inputs and outputs are decided first and ignore a stored index. For outputs, A = 1 with B = 1
// gives 1, and A = 2 with B = 1 gives 0. Other symbols use their stored index, or fall back to 2
// for images and 3 for the rest, which includes symbols without details.
uint32_t vexa_symbol_node_srt_index(const MDNode *Entry, uint8_t A, uint8_t B)
{
    const VexaSymbol *Symbol = vexa_symbol_node_get_symbol(Entry);
    const cmpbe_chunk_SYMD *Details = Symbol ? Symbol->symd : nullptr;
    // A symbol without details is one whose index was never set.
    uint32_t AddressSpace = Details ? Details->addressspace : 0;
    uint32_t Index = Details ? Details->srt_index : NoSrtIndex;
    if (AddressSpace == AddressSpaceInputs)
        return 0;
    if (AddressSpace == AddressSpaceOutputs)
        return B >= A ? 1 : 0;
    if (Index != NoSrtIndex)
        return Index;
    return AddressSpace == AddressSpaceImages ? 2 : 3;
}

} // namespace vexa
