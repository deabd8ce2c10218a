#include "compiler/llvm-changes/metadata/vexa_llx_metadatap.h"

#include <llvm/IR/Function.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

using namespace llvm;

namespace vexa {

namespace {

constexpr StringLiteral ModuleTag("vexa.module");
constexpr StringLiteral FunctionTag("vexa.function");
constexpr StringLiteral SymbolTag("vexa.symbol");
constexpr StringLiteral ModulePlace("module_metadata");
constexpr StringLiteral FunctionPlace("function_metadata");
constexpr StringLiteral SymbolPlace("symbols");

StringRef tagOf(unsigned Kind)
{
    switch (Kind) {
    case VexaModuleMDKind:
        return ModuleTag;
    case VexaFunctionMDKind:
        return FunctionTag;
    case VexaSymbolMDKind:
        return SymbolTag;
    default:
        return StringRef();
    }
}

unsigned kindOf(StringRef Tag)
{
    if (Tag == ModuleTag)
        return VexaModuleMDKind;
    if (Tag == FunctionTag)
        return VexaFunctionMDKind;
    if (Tag == SymbolTag)
        return VexaSymbolMDKind;
    return 0;
}

MDTuple *newCarrier(LLVMContext &Context, unsigned Kind, StringRef Text)
{
    return MDTuple::getDistinct(Context, {MDString::get(Context, tagOf(Kind)), MDString::get(Context, Text)});
}

// The carrier in operand 0 of a one-operand tuple.
Metadata *innerNode(const MDNode *Tuple)
{
    return Tuple && Tuple->getNumOperands() == 1 ? Tuple->getOperand(0).get() : nullptr;
}

MDTuple *wrap(LLVMContext &Context, VexaMD Node)
{
    return MDTuple::get(Context, {Node.getCarrier()});
}

} // namespace

VexaMD VexaMD::get(const Metadata *MD)
{
    const auto *Tuple = dyn_cast_or_null<MDTuple>(MD);
    if (!Tuple || !Tuple->isDistinct() || Tuple->getNumOperands() != 2)
        return VexaMD();
    const auto *Tag = dyn_cast_or_null<MDString>(Tuple->getOperand(0).get());
    if (!Tag || !kindOf(Tag->getString()) || !isa_and_nonnull<MDString>(Tuple->getOperand(1).get()))
        return VexaMD();
    return VexaMD(const_cast<MDTuple *>(Tuple));
}

VexaMD VexaMD::create(LLVMContext &Context, unsigned Kind, void *Record)
{
    RecordArenaBinding *Binding = getRecordArena(Context);
    if (!Binding || !recordSize(Kind))
        return VexaMD();
    VexaMD Node(newCarrier(Context, Kind, recordToYaml(Kind, Record, Binding)));
    addVexaMetadata(Context, Node, Record);
    return Node;
}

unsigned VexaMD::getMetadataID() const
{
    return Carrier ? kindOf(cast<MDString>(Carrier->getOperand(0))->getString()) : 0;
}

StringRef VexaMD::getText() const
{
    return Carrier ? cast<MDString>(Carrier->getOperand(1))->getString() : StringRef();
}

void *VexaMD::getRecordPointer() const
{
    if (!Carrier)
        return nullptr;
    RecordArenaBinding *Binding = getRecordArena(Carrier->getContext());
    if (!Binding)
        return nullptr;
    auto It = Binding->OwnedVexaMetadata.find(Carrier);
    if (It != Binding->OwnedVexaMetadata.end())
        return It->second;
    // Met for the first time: read once, and remembered also when there is
    // no record to read.
    void *Record = recordFromYaml(getMetadataID(), getText(), *Binding);
    Binding->OwnedVexaMetadata[Carrier] = Record;
    return Record;
}

bool addVexaMetadata(LLVMContext &Context, VexaMD Node, void *Record)
{
    RecordArenaBinding *Binding = getRecordArena(Context);
    if (!Node || !Binding)
        return false;
    Binding->OwnedVexaMetadata[Node.getCarrier()] = Record;
    return true;
}

std::string vexa_metadata_to_yaml(VexaMD Node)
{
    if (!Node)
        return std::string();
    return recordToYaml(Node.getMetadataID(), Node.getRecordPointer(), getRecordArena(Node.getCarrier()->getContext()));
}

VexaMD vexa_metadata_from_yaml(unsigned Kind, StringRef Text, LLVMContext &Context)
{
    RecordArenaBinding *Binding = getRecordArena(Context);
    if (!Binding || !recordSize(Kind))
        return VexaMD();
    VexaMD Node = VexaMD::get(newCarrier(Context, Kind, Text));
    addVexaMetadata(Context, Node, recordFromYaml(Kind, Text, *Binding));
    return Node;
}

void vexa_metadata_sync(Module &M)
{
    LLVMContext &Context = M.getContext();
    RecordArenaBinding *Binding = getRecordArena(Context);
    if (!Binding)
        return;
    for (const auto &Entry : Binding->OwnedVexaMetadata) {
        if (!Entry.second)
            continue;
        auto *Carrier = const_cast<MDTuple *>(Entry.first);
        std::string Text = recordToYaml(VexaMD::get(Carrier).getMetadataID(), Entry.second, Binding);
        if (cast<MDString>(Carrier->getOperand(1))->getString() != Text)
            Carrier->replaceOperandWith(1, MDString::get(Context, Text));
    }
}

bool vexa_metadata_remap(ValueToValueMapTy &VMap)
{
    if (!VMap.getMDMap())
        return true;
    bool Ok = true;
    for (const auto &Pair : *VMap.getMDMap()) {
        VexaMD Old = VexaMD::get(Pair.first);
        VexaMD New = VexaMD::get(Pair.second.get());
        if (!Old || !New || Old == New || Old.getMetadataID() != New.getMetadataID())
            continue;
        RecordArenaBinding *Binding = getRecordArena(New.getCarrier()->getContext());
        if (!Binding || Binding->OwnedVexaMetadata.count(New.getCarrier()))
            continue;
        unsigned Kind = Old.getMetadataID();
        void *Source = Old.getRecordPointer();
        void *Copy = nullptr;
        if (Source) {
            Copy = Binding->Pool ? cmpbep_pool_alloc(Binding->Pool, recordSize(Kind)) : nullptr;
            if (!Copy || !copyRecord(Kind, Copy, Source, Binding->Pool)) {
                // Left without an entry, the carrier reads its text later.
                Ok = false;
                continue;
            }
        }
        // A carrier without a record maps to one without a record.
        Binding->OwnedVexaMetadata[New.getCarrier()] = Copy;
    }
    return Ok;
}

VexaModuleMD getModuleMD(const Module &M)
{
    const NamedMDNode *Named = M.getNamedMetadata(ModulePlace);
    if (!Named || Named->getNumOperands() == 0)
        return VexaModuleMD();
    return VexaModuleMD::get(innerNode(Named->getOperand(0)));
}

void setModuleMD(Module &M, VexaModuleMD Node)
{
    NamedMDNode *Named = M.getOrInsertNamedMetadata(ModulePlace);
    Named->clearOperands();
    if (Node)
        Named->addOperand(wrap(M.getContext(), Node));
}

VexaFunctionMD getFunctionMD(const Function &F)
{
    return VexaFunctionMD::get(innerNode(F.getMetadata(FunctionPlace)));
}

void setFunctionMD(Function &F, VexaFunctionMD Node)
{
    F.setMetadata(FunctionPlace, Node ? wrap(F.getContext(), Node) : nullptr);
}

std::vector<VexaSymbolMD> getSymbolMDs(const Module &M)
{
    std::vector<VexaSymbolMD> Symbols;
    if (const NamedMDNode *Named = M.getNamedMetadata(SymbolPlace))
        for (const MDNode *Entry : Named->operands())
            if (VexaSymbolMD Symbol = getSymbolMD(Entry))
                Symbols.push_back(Symbol);
    return Symbols;
}

MDTuple *addSymbolMD(Module &M, VexaSymbolMD Node)
{
    if (!Node)
        return nullptr;
    MDTuple *Entry = wrap(M.getContext(), Node);
    M.getOrInsertNamedMetadata(SymbolPlace)->addOperand(Entry);
    return Entry;
}

VexaSymbolMD getSymbolMD(const MDNode *Entry)
{
    return VexaSymbolMD::get(innerNode(Entry));
}

} // namespace vexa
