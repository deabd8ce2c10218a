#include "compiler/backend/passes/support/vexa_passes_mem_deps.h"

#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_image_alias.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/Optional.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/MDBuilder.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <map>

using namespace llvm;

namespace vexa {

namespace {

enum MemDepsGroup : unsigned {
    GroupLdTile,
    GroupStTile,
    GroupLdTileDepthStencil,
    GroupAttributes,
    GroupImages,
    GroupLoad,
    GroupStore,
    GroupBlends,
    GroupDiscard,
    GroupATest,
    GroupCount,
    GroupNone = GroupCount,
};

const char *const ScopeNames[GroupCount] = {
    "Scope LD Tile",    "Scope ST Tile", "Scope LD Tile Depth Stencil",
    "Scope Attributes", "Scope Images",  "Scope Load",
    "Scope Store",      "Scope Blends",  "Scope Discard",
    "Scope ATest",
};

// (receiver, source): the receiver's accesses do not depend on the
// source's. Applied in this order.
const struct {
    MemDepsGroup Receiver;
    MemDepsGroup Source;
} DependencyPairs[] = {
    {GroupATest, GroupLoad},
    {GroupATest, GroupLdTile},
    {GroupAttributes, GroupLoad},
    {GroupAttributes, GroupStore},
    {GroupBlends, GroupLoad},
    {GroupBlends, GroupStore},
    {GroupDiscard, GroupDiscard},
    {GroupDiscard, GroupLoad},
    {GroupImages, GroupAttributes},
    {GroupImages, GroupBlends},
    {GroupImages, GroupLdTile},
    {GroupImages, GroupStTile},
    {GroupImages, GroupLdTileDepthStencil},
    {GroupLdTile, GroupDiscard},
    {GroupLdTile, GroupStore},
    {GroupStTile, GroupLoad},
    {GroupStTile, GroupStore},
    {GroupLdTileDepthStencil, GroupDiscard},
    {GroupLdTileDepthStencil, GroupStore},
};

constexpr uint32_t SlotsPerEntry = 32;
constexpr uint32_t BlendKeys = 9;
constexpr uint32_t BlendKeyEmit = 8;

// The attribute mode 0 makes every attribute tag constant, 1 those of
// table 0, 2 none.
constexpr uint32_t ModeConstant = 0;
constexpr uint32_t ModeConstantTable0 = 1;
constexpr uint32_t ModeVariable = 2;

// The tile descriptor of a tile access: bits 24-31 all ones, a sample
// (bits 8-15) below 8 and a target (bits 0-7) below 16; its key is bits
// 0-15.
bool tileKey(const Value *V, uint32_t &Key)
{
    const auto *C = dyn_cast<ConstantInt>(V);
    if (!C || !vexa_const_byte3_is_ff(nullptr, C) || vexa_const_byte1(nullptr, C) > 7 ||
        vexa_const_byte0(nullptr, C) > 15)
        return false;
    Key = vexa_const_low16(nullptr, C);
    return true;
}

bool isLanguageOpenCL(uint32_t Language)
{
    return Language == 3 || Language == 5;
}

intrinsic::ID calleeID(const CallInst &Call)
{
    const Function *Callee = Call.getCalledFunction();
    return Callee && Callee->isIntrinsic() ? intrinsic::lookupIntrinsicID(Callee->getName()) : intrinsic::not_intrinsic;
}

Value *argument(const CallInst &Call, unsigned Index)
{
    return Index < Call.arg_size() ? Call.getArgOperand(Index) : nullptr;
}

bool isAttributeAddress(intrinsic::ID Id)
{
    return (Id >= 1532 && Id <= 1536) || Id == 1543 || Id == 1544 || (Id >= 1590 && Id <= 1594) || Id == 1601 ||
           Id == 1602;
}

bool isImageAddress(intrinsic::ID Id)
{
    return (Id >= 1537 && Id <= 1542) || (Id >= 1595 && Id <= 1600);
}

struct AttributeEntry {
    MDNode *Tags[SlotsPerEntry] = {};
    uint32_t Used = 0;
};

// What one run collects and makes; gone when the run ends.
class MemDepsRun {
  public:
    MemDepsRun(Module &M, const VexaFeatureView *View);
    void classify();
    void imageScopes();
    void dependencyScopes();

  private:
    MemDepsGroup classifyInstruction(Instruction &I);
    MemDepsGroup classifyConversionStore(CallInst &Call);
    void setTileTag(CallInst &Call, unsigned Operand);
    void setBlendTag(CallInst &Call, const Value *KeyValue);
    void setAttributeTag(Instruction &I, Value *Address, uint32_t Mode);
    uint32_t attributeMode(const Function &F) const;

    Module &M;
    LLVMContext &Context;
    const VexaModuleMetadata *Record;
    bool Graphics = false;
    bool ComputeOrVertex = false;
    uint8_t TableFlag;
    bool ImageAnalysis;

    SmallVector<Instruction *, 8> Groups[GroupCount];
    DenseMap<uint32_t, MDNode *> TileTags;
    MDNode *BlendTags[BlendKeys] = {};
    // By resource-table index: a map, since a far index must not grow a
    // table to it.
    std::map<uint32_t, AttributeEntry> Entries;
    DenseMap<const MDNode *, uint32_t> FirstSlots;
    SmallVector<VexaImageRecord, 8> Images;
    // The attribute mode of the function being classified, from its first
    // attribute load on.
    Optional<uint32_t> Mode;
};

MemDepsRun::MemDepsRun(Module &M, const VexaFeatureView *View)
    : M(M), Context(M.getContext()), Record(vexa_module_record(M)), TableFlag(View ? View->Byte96 : 0),
      ImageAnalysis(vexa_backend_options().ImageAliasAnalysis.get())
{
    if (!Record)
        return;
    uint32_t Language = 0;
    const bool HasStage = vexa_module_stage_language(Record, Language);
    Graphics = Record->cble || (HasStage && !isLanguageOpenCL(Language));
    ComputeOrVertex = Record->ccom || (!Record->cfra && Record->cver);
}

uint32_t MemDepsRun::attributeMode(const Function &F) const
{
    if (!Record)
        return ModeVariable;
    const VexaFunctionMetadata *Function = getFunctionMD(F).getRecord();
    if (Function && Function->fnmd && (Function->fnmd->is_other_function || Function->fnmd->is_vertex_piece))
        return Graphics ? ModeConstant : ModeVariable;
    uint32_t Language = 0;
    const bool HasStage = vexa_module_stage_language(Record, Language);
    if (!Record->cble && (!HasStage || isLanguageOpenCL(Language)))
        return ModeVariable;
    if (Record->ccom)
        return ModeVariable;
    if (Record->cfra || Record->cver)
        return ModeConstant;
    if (Record->ctsc)
        return TableFlag ? ModeVariable : ModeConstantTable0;
    return ModeConstant;
}

void MemDepsRun::setTileTag(CallInst &Call, unsigned Operand)
{
    const Value *Descriptor = argument(Call, Operand);
    uint32_t Key;
    if (!Descriptor || !tileKey(Descriptor, Key))
        return;
    MDNode *&Tag = TileTags[Key];
    if (!Tag)
        Tag = vexa_tbaa_keyed_access_tag(Context, "TBAA Tiles", "tile", Key, false);
    Call.setMetadata(LLVMContext::MD_tbaa, Tag);
}

void MemDepsRun::setBlendTag(CallInst &Call, const Value *KeyValue)
{
    // A key outside the table (or none) gets no tag; the blend still joins
    // its group.
    const auto *C = dyn_cast_or_null<ConstantInt>(KeyValue);
    const uint32_t Key = C ? static_cast<uint32_t>(C->getValue().getLoBits(32).getZExtValue()) : BlendKeys;
    if (Key >= BlendKeys)
        return;
    if (!BlendTags[Key])
        BlendTags[Key] = vexa_tbaa_keyed_access_tag(Context, "TBAA Blend", "blend", Key, false);
    Call.setMetadata(LLVMContext::MD_tbaa, BlendTags[Key]);
}

void MemDepsRun::setAttributeTag(Instruction &I, Value *Address, uint32_t AttributeMode)
{
    uint32_t Offset;
    CallInst *Index =
        Address ? vexa_match_intrinsic_with_offset(Address, intrinsic::drovane_get_attribute_index, Offset) : nullptr;
    const auto *Wrapped = Index && Index->arg_size() ? dyn_cast<MetadataAsValue>(Index->getArgOperand(0)) : nullptr;
    const auto *Symbol = Wrapped ? dyn_cast<MDNode>(Wrapped->getMetadata()) : nullptr;
    if (!Symbol)
        return;
    const uint32_t Table = vexa_symbol_node_srt_index(Symbol, TableFlag, ComputeOrVertex);
    const bool Constant = AttributeMode == ModeConstant || (AttributeMode == ModeConstantTable0 && Table == 0);
    AttributeEntry &Entry = Entries[Table];
    uint32_t First;
    auto Found = FirstSlots.find(Symbol);
    if (Found != FirstSlots.end()) {
        First = Found->second;
    } else {
        const VexaSymbolRef Ref = {vexa_symbol_node_get_allocator(Symbol), vexa_symbol_node_get_symbol(Symbol)};
        const uint64_t Slots = vexa_symbol_slot_count(Ref);
        if (Entry.Used + Slots > SlotsPerEntry)
            return;
        for (uint64_t S = Entry.Used; S < Entry.Used + Slots; ++S)
            Entry.Tags[S] = nullptr;
        First = Entry.Used;
        FirstSlots[Symbol] = First;
        Entry.Used += static_cast<uint32_t>(Slots);
    }
    // An offset past the entry's slots has no slot to take a tag from.
    const uint64_t Slot = uint64_t(First) + Offset;
    if (Slot >= SlotsPerEntry)
        return;
    // The first use of a slot decides whether its tag is constant.
    MDNode *&Tag = Entry.Tags[Slot];
    if (!Tag)
        Tag = vexa_tbaa_attribute_access_tag(Context, uint64_t(Table) * SlotsPerEntry + Slot, Constant);
    I.setMetadata(LLVMContext::MD_tbaa, Tag);
}

// A conversion store takes its address as operand 1 (operand 0 is the
// value): an attribute address, an image address, or anything else.
MemDepsGroup MemDepsRun::classifyConversionStore(CallInst &Call)
{
    auto *Address = dyn_cast_or_null<CallInst>(argument(Call, 1));
    const intrinsic::ID Id = Address ? calleeID(*Address) : intrinsic::not_intrinsic;
    if (isAttributeAddress(Id)) {
        setAttributeTag(Call, argument(*Address, 2), ModeVariable);
        return GroupAttributes;
    }
    if (isImageAddress(Id)) {
        if (ImageAnalysis)
            vexa_image_record_access(Images, &Call, Address);
        return GroupImages;
    }
    return GroupStore;
}

MemDepsGroup MemDepsRun::classifyInstruction(Instruction &I)
{
    auto *Call = dyn_cast<CallInst>(&I);
    const intrinsic::ID Id = Call ? calleeID(*Call) : intrinsic::not_intrinsic;
    switch (Id) {
    case 1511:
    case 1513:
    case 1573:
    case 1574:
        setTileTag(*Call, 0);
        return GroupLdTileDepthStencil;
    case 1512:
    case 1514:
    case 1575:
    case 1576:
    case 1607:
    case 1635:
    case 1636:
        setTileTag(*Call, 0);
        return GroupLdTile;
    case 1610:
    case 1642:
        setTileTag(*Call, 1);
        return GroupStTile;
    case 1396:
    case 1648:
        setBlendTag(*Call, Call->arg_size() >= 2 ? Call->getArgOperand(Call->arg_size() - 2) : nullptr);
        return GroupBlends;
    case 1397:
        setBlendTag(*Call, Call->arg_size() >= 1 ? Call->getArgOperand(Call->arg_size() - 1) : nullptr);
        return GroupBlends;
    case 1623:
    case 1662:
    case 1663:
        if (!BlendTags[BlendKeyEmit])
            BlendTags[BlendKeyEmit] = vexa_tbaa_keyed_access_tag(Context, "TBAA Blend", "blend", BlendKeyEmit, false);
        Call->setMetadata(LLVMContext::MD_tbaa, BlendTags[BlendKeyEmit]);
        return GroupBlends;
    case 1507:
    case 1508:
    case 1515:
    case 1569:
    case 1571:
    case 1578:
    case 1624:
        if (!Mode)
            Mode = attributeMode(*I.getFunction());
        setAttributeTag(I, argument(*Call, 2), *Mode);
        return GroupAttributes;
    case 1608:
    case 1609:
    case 1611:
    case 1612:
    case 1640:
    case 1643:
        return classifyConversionStore(*Call);
    case intrinsic::drovane_atest:
        return GroupATest;
    case intrinsic::drovane_discard:
        return GroupDiscard;
    case intrinsic::drovane_barrier:
        // A barrier orders everything; no group may move an access over it.
        return GroupNone;
    default:
        break;
    }
    if (I.mayWriteToMemory() && !I.isAtomic())
        return GroupStore;
    if (I.mayReadFromMemory() && !I.isAtomic())
        return GroupLoad;
    return GroupNone;
}

void MemDepsRun::classify()
{
    for (Function &F : M) {
        Mode.reset();
        for (BasicBlock &Block : F)
            for (Instruction &I : Block) {
                const MemDepsGroup Group = classifyInstruction(I);
                if (Group != GroupNone)
                    Groups[Group].push_back(&I);
            }
    }
}

void MemDepsRun::imageScopes()
{
    if (!Images.empty())
        vexa_image_alias_scopes(Context, Images);
}

void MemDepsRun::dependencyScopes()
{
    MDBuilder MDB(Context);
    MDNode *Domain = MDB.createAliasScopeDomain("Vexa Dependency Domain");
    MDNode *Scopes[GroupCount] = {};
    for (const auto &Pair : DependencyPairs) {
        SmallVectorImpl<Instruction *> &Receivers = Groups[Pair.Receiver];
        SmallVectorImpl<Instruction *> &Sources = Groups[Pair.Source];
        if (Receivers.empty() || Sources.empty())
            continue;
        MDNode *&Scope = Scopes[Pair.Source];
        if (!Scope) {
            Scope = MDB.createAliasScope(ScopeNames[Pair.Source], Domain);
            MDNode *List = MDNode::get(Context, {Scope});
            for (Instruction *I : Sources)
                I->setMetadata(LLVMContext::MD_alias_scope,
                               MDNode::concatenate(I->getMetadata(LLVMContext::MD_alias_scope), List));
        }
        MDNode *List = MDNode::get(Context, {Scope});
        for (Instruction *I : Receivers)
            I->setMetadata(LLVMContext::MD_noalias, MDNode::concatenate(I->getMetadata(LLVMContext::MD_noalias), List));
    }
}

} // namespace

char VexaMemDeps::ID = 0;

VexaMemDeps::VexaMemDeps() : ModulePass(ID)
{
    initializeTargetPassConfigPass(*PassRegistry::getPassRegistry());
}

void VexaMemDeps::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetPassConfig>();
    AU.setPreservesCFG();
}

bool VexaMemDeps::runOnModule(Module &M)
{
    View = vexa_pass_feature_view(*this);
    MemDepsRun Run(M, View);
    Run.classify();
    // The image scopes replace what the accesses had; the dependency scopes
    // are appended to them.
    Run.imageScopes();
    Run.dependencyScopes();
    return true;
}

ModulePass *createVexaMemDepsPass()
{
    return new VexaMemDeps();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaMemDeps> VexaMemDepsRegistration("VexaMemDeps", "", false, false);

} // namespace

} // namespace vexa
