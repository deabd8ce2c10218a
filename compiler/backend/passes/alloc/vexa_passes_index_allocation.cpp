/*
 * Gives resource symbols named by index intrinsic calls their numbers, replaces those calls by the
 * constant and stores the number as the symbol's address. Entries live in groups, one per
 * intrinsic and table, each with its own map of free ranges. Indices already present are reserved
 * first; then texture combinations shape the order in which samplers are placed, image and
 * attribute indices that want a low slot follow, and a general first-fit placement takes what
 * remains. Replaced calls are gathered in erase lists and their users in a shared fold worklist,
 * so that index arithmetic collapses to constants between the steps.
 */
#include "compiler/backend/passes/alloc/vexa_passes_index_allocation.h"

#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_function_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_module_metadata.h"
#include "compiler/backend/passes/support/vexa_passes_symbols.h"
#include "compiler/backend/passes/support/vexa_passes_tex_combine_analysis.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"
#include "compiler/llvm-changes/metadata/vexa_llx_metadata.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"

#include <llvm/ADT/DenseSet.h>
#include <llvm/Analysis/ConstantFolding.h>
#include <llvm/Analysis/TargetLibraryInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

#include <algorithm>

using namespace llvm;

namespace vexa {

namespace {

// runOnModule tests SpaceInputs to SpaceImageSamplers as one range, so no unrelated space may be
// given a number between them.
enum : uint32_t {
    SpaceGlobal = 1,
    SpaceUniforms = 100,
    SpaceInputs = 104,
    SpaceOutputs = 105,
    SpaceImages = 106,
    SpaceImageSamplers = 107,
};

// Kept in this order; the table below gives the order of the run.
const VexaIndexIntrinsic Records[] = {
    {intrinsic::drovane_get_sampler_index, true, false},
    {intrinsic::drovane_get_attribute_index, true, true},
    {intrinsic::drovane_get_image_index, true, true},
    {intrinsic::drovane_get_imagesampler_index, true, false},
};
const VexaIndexIntrinsic *const RecordTable[] = {&Records[1], &Records[2], &Records[0], &Records[3]};

const VexaIndexIntrinsic &recordOf(intrinsic::ID Id)
{
    for (const VexaIndexIntrinsic *R : RecordTable)
        if (R->Intrinsic == Id)
            return *R;
    return *RecordTable[0];
}

bool isIndexIntrinsic(intrinsic::ID Id)
{
    return Id == intrinsic::drovane_get_attribute_index || Id == intrinsic::drovane_get_image_index ||
           Id == intrinsic::drovane_get_imagesampler_index || Id == intrinsic::drovane_get_sampler_index;
}

// The Drovane number of the function a call calls; not_intrinsic for any
// other call.
intrinsic::ID calledIntrinsic(const Value *V)
{
    const auto *Call = dyn_cast<CallInst>(V);
    const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
    return Callee ? intrinsic::lookupIntrinsicID(Callee->getName()) : intrinsic::not_intrinsic;
}

bool isIntrinsicCall(const Value *V)
{
    const auto *Call = dyn_cast<CallInst>(V);
    const Function *Callee = Call ? Call->getCalledFunction() : nullptr;
    return Callee && Callee->isIntrinsic();
}

// U as a call whose callee is F.
CallInst *callOf(User *U, const Function *F)
{
    auto *Call = dyn_cast<CallInst>(U);
    return Call && Call->getCalledFunction() == F ? Call : nullptr;
}

// The "symbols" entry an index call names as its operand 0.
MDNode *symbolOf(const CallInst *Call)
{
    if (!Call || Call->arg_size() == 0)
        return nullptr;
    const auto *Wrapped = dyn_cast<MetadataAsValue>(Call->getArgOperand(0));
    return Wrapped ? dyn_cast<MDNode>(Wrapped->getMetadata()) : nullptr;
}

// The calls of intrinsic functions that take the entry as an operand.
SmallVector<CallInst *, 8> callsNaming(MDNode *Symbol)
{
    // The result is a snapshot, because callers replace the calls or change their operands while
    // going through it. An entry without a MetadataAsValue wrapper is an operand of no call, and
    // getIfExists avoids creating one just to ask. A call that names the entry in two operands is
    // listed twice.
    SmallVector<CallInst *, 8> Calls;
    MetadataAsValue *Wrapped = MetadataAsValue::getIfExists(Symbol->getContext(), Symbol);
    if (!Wrapped)
        return Calls;
    for (User *U : Wrapped->users())
        if (isIntrinsicCall(U))
            Calls.push_back(cast<CallInst>(U));
    return Calls;
}

// Placement order: higher priority first, then fewer slots, then the entry made earlier. Numbers
// count per group, so entries of different groups can tie here, which is why pairing sorts with a
// stable sort.
bool before(const VexaIndexEntry *A, const VexaIndexEntry *B)
{
    if (A->Priority != B->Priority)
        return A->Priority > B->Priority;
    if (A->SlotCount != B->SlotCount)
        return A->SlotCount < B->SlotCount;
    return A->Number < B->Number;
}

// Scans the queue each time instead of keeping it sorted, because placement puts entries back with
// a lowered priority. The queue must not be empty.
VexaIndexEntry *takeFirst(std::vector<VexaIndexEntry *> &Queue)
{
    auto It = std::min_element(Queue.begin(), Queue.end(), before);
    VexaIndexEntry *E = *It;
    Queue.erase(It);
    return E;
}

bool isBlendCall(const Value *V)
{
    intrinsic::ID Id = calledIntrinsic(V);
    return Id == intrinsic::drovane_blend || Id == intrinsic::drovane_blend_opaque || Id == intrinsic::drovane_ublend;
}

// Whether the texture call's result reaches a colour output directly or
// through one shuffle.
bool feedsBlend(const CallInst *Tex)
{
    for (const User *U : Tex->users()) {
        if (isBlendCall(U))
            return true;
        if (isa<ShuffleVectorInst>(U))
            for (const User *V : U->users())
                if (isBlendCall(V))
                    return true;
    }
    return false;
}

// The call of First, else of Second, behind operand N of a texture call.
CallInst *indexCallBehind(CallInst *Tex, unsigned N, intrinsic::ID First, intrinsic::ID Second, uint32_t &Offset)
{
    // Zeroed up front so that callers may pass an uninitialised variable even when the function
    // returns early. A Tex that is null or has too few operands gives null, which callers take as
    // no constraint.
    Offset = 0;
    if (!Tex || Tex->arg_size() <= N)
        return nullptr;
    CallInst *Call = vexa_match_intrinsic_with_offset(Tex->getArgOperand(N), First, Offset);
    if (!Call && Second != intrinsic::not_intrinsic)
        Call = vexa_match_intrinsic_with_offset(Tex->getArgOperand(N), Second, Offset);
    return Call;
}

void eraseCalls(VexaIndexEraseList &Erase, SmallPtrSetImpl<Instruction *> &Worklist)
{
    // A replaced call may itself wait in the worklist as the user of another one; taking it out
    // first keeps fold from reading a deleted instruction.
    for (CallInst *Call : Erase) {
        Worklist.erase(Call);
        Call->eraseFromParent();
    }
    Erase.clear();
}

// Removes [First, End) from every free range it overlaps.
void cutRanges(std::map<uint64_t, uint64_t> &Free, uint64_t First, uint64_t End)
{
    // Ranges are half-open, start mapped to end. Cutting [3, 5) from [0, 10) leaves [0, 3) and [5,
    // 10); a cut that runs over several ranges trims or drops each. The pieces put back lie before
    // the iterator that erase returned, so the loop does not visit them again.
    for (auto It = Free.begin(); It != Free.end();) {
        uint64_t S = It->first, E = It->second;
        if (S >= End || E <= First) {
            ++It;
            continue;
        }
        It = Free.erase(It);
        if (S < First)
            Free[S] = First;
        if (End < E)
            Free[End] = E;
    }
}

// Splits the free range that holds all of [First, End) around it; false
// when the free range met first that ends past End does not begin at or
// before First.
bool takeRange(std::map<uint64_t, uint64_t> &Free, uint64_t First, uint64_t End)
{
    // Unlike cutRanges this needs the whole range free in one piece and changes nothing otherwise.
    // With [0, 4) and [6, 20) free, taking [1, 3) leaves [0, 1), [3, 4) and [6, 20), while [3, 7)
    // is refused.
    for (auto It = Free.begin(); It != Free.end(); ++It) {
        uint64_t S = It->first, E = It->second;
        if (S <= First && End <= E) {
            if (S == First)
                Free.erase(It);
            else
                It->second = First;
            if (End != E)
                Free[End] = E;
            return true;
        }
        if (E > End)
            return false;
    }
    return false;
}

const VexaFeatureView NoFeatures = {};

} // namespace

VexaIndexGroup::VexaIndexGroup()
{
    // The end is exclusive, so 0xFFFFFFFF itself can never be handed out and stays free to mean no
    // index.
    Free[0] = 0xFFFFFFFFu;
}

VexaIndexEntry *VexaIndexGroup::entry(MDNode *Symbol) const
{
    auto It = BySymbol.find(Symbol);
    return It == BySymbol.end() ? nullptr : It->second;
}

uint32_t VexaIndexGroup::firstFit(uint32_t Length) const
{
    // The map runs by start, so this is the lowest index that fits: with [0, 2) and [5, 9) free,
    // length 2 gives 0 and length 3 gives 5. Nothing is reserved; assign does that.
    for (const auto &Range : Free)
        if (Range.second - Range.first >= Length)
            return static_cast<uint32_t>(Range.first);
    return VexaNoIndex;
}

ArrayRef<const VexaIndexIntrinsic *> vexa_index_intrinsics()
{
    return RecordTable;
}

char VexaIndexAllocation::ID = 0;

VexaIndexAllocation::VexaIndexAllocation() : ModulePass(ID)
{
    PassRegistry &Registry = *PassRegistry::getPassRegistry();
    initializeTargetPassConfigPass(Registry);
    initializeTargetLibraryInfoWrapperPassPass(Registry);
    initializeVexaTexCombineAnalysisPass(Registry);
}

VexaIndexAllocation::~VexaIndexAllocation()
{
    releaseMemory();
    FoldWorklist.clear();
}

void VexaIndexAllocation::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetLibraryInfoWrapperPass>();
    AU.addRequired<VexaTexCombineAnalysis>();
    AU.addRequired<TargetPassConfig>();
    AU.addPreserved<VexaTexCombineAnalysis>();
    AU.setPreservesAll();
}

void VexaIndexAllocation::releaseMemory()
{
    Groups.clear();
    PairingSets.clear();
    SymbolEntries.clear();
}

uint32_t VexaIndexAllocation::tableIndex(const MDNode *Symbol, const VexaIndexIntrinsic &Record) const
{
    if (!Record.KeyedByTable)
        return 0;
    const VexaFeatureView &View = this->View ? *this->View : NoFeatures;
    return vexa_symbol_node_srt_index(Symbol, View.Byte96, ComputeOrVertex ? 1 : 0);
}

VexaIndexGroup &VexaIndexAllocation::group(const VexaIndexIntrinsic &Record, uint32_t Table)
{
    VexaIndexGroup &G = Groups[GroupKey(Record.Intrinsic, Table)];
    G.Record = &Record;
    return G;
}

bool VexaIndexAllocation::assign(VexaIndexEntry &E, VexaIndexGroup &G, VexaIndexEraseList &Erase, uint32_t Index)
{
    // An entry gets one index for good. Asking again succeeds only for the same number, and
    // nothing is replaced a second time. A new index must be wholly free; on failure neither the
    // ranges nor the calls change, and the entry stays open for a later placement.
    auto Known = G.Indices.find(&E);
    if (Known != G.Indices.end())
        return Known->second == Index;
    // An exhausted group gives -1, which holds no range.
    if (Index != VexaNoIndex && !takeRange(G.Free, Index, uint64_t(Index) + E.SlotCount))
        return false;
    G.Indices[&E] = Index;
    replaceCalls(E, Erase, Index);
    return true;
}

void VexaIndexAllocation::replaceCalls(const VexaIndexEntry &E, VexaIndexEraseList &Erase, uint32_t Index)
{
    Constant *Value = ConstantInt::get(Type::getInt32Ty(E.Symbol->getContext()), Index);
    // Replaced calls stay in the function until the caller runs eraseCalls, so a later lookup can
    // still list them; the Erase check skips those and the second mention of a call that names the
    // entry twice.
    for (CallInst *Call : callsNaming(E.Symbol)) {
        // Only a call that stands for an index can take its place.
        if (Call->getType() != Value->getType() || Erase.count(Call))
            continue;
        // Collected before the replacement, which empties the user list.
        for (User *U : Call->users())
            if (auto *I = dyn_cast<Instruction>(U))
                FoldWorklist.insert(I);
        Call->replaceAllUsesWith(Value);
        Erase.insert(Call);
    }
}

bool VexaIndexAllocation::fold(const DataLayout &DL, TargetLibraryInfoWrapperPass &Libraries)
{
    bool Folded = false;
    while (!FoldWorklist.empty()) {
        // Works until nothing is left: folding 2 + 1 to 3 queues the users of the sum, which may
        // now fold as well. Each instruction leaves the set before it is erased, so no stale
        // pointer remains, and an unused instruction is left where it is.
        Instruction *I = *FoldWorklist.begin();
        FoldWorklist.erase(I);
        if (I->use_empty())
            continue;
        Constant *C = ConstantFoldInstruction(I, DL, &Libraries.getTLI(*I->getFunction()));
        if (!C)
            continue;
        for (User *U : I->users())
            if (auto *UI = dyn_cast<Instruction>(U))
                FoldWorklist.insert(UI);
        I->replaceAllUsesWith(C);
        I->eraseFromParent();
        Folded = true;
    }
    return Folded;
}

// Takes entries in the order of before() and gives each the lowest fitting index. An entry whose
// low-slot or pairing wish cannot be met loses that flag and some priority and goes back into the
// queue. No flag is set again here, so the loop ends with every entry indexed, at -1 when the
// group is full.
bool VexaIndexAllocation::placement(VexaIndexGroup &G)
{
    VexaIndexEraseList Erase;
    bool Assigned = false;
    G.Queue.clear();
    for (const auto &E : G.Entries)
        G.Queue.push_back(E.get());
    while (!G.Queue.empty()) {
        VexaIndexEntry *P = takeFirst(G.Queue);
        if (G.hasIndex(P))
            continue;
        uint32_t S = G.firstFit(P->SlotCount);
        if (P->Flags & VexaIndexNeedsLow) {
            // VexaNoIndex is larger than the limits tested in this loop, so in a full group an
            // entry first loses its flags and is settled in a later round.
            if (S <= 3) {
                Assigned |= assign(*P, G, Erase, S);
            } else {
                P->Flags &= ~VexaIndexNeedsLow;
                P->Priority -= 3;
                G.Queue.push_back(P);
            }
            continue;
        }
        if ((P->Flags & VexaIndexPaired) && P->Partner) {
            // Both partners belong to this group: constraints fills a pairing set from one group,
            // and pairing matches within a set. Q can therefore be looked up and placed in G.
            VexaIndexEntry *Q = P->Partner;
            if (G.hasIndex(Q)) {
                P->Flags &= ~VexaIndexPaired;
                P->Priority -= 2;
                G.Queue.push_back(P);
            } else if (S <= 2) {
                // With 0 and 1 taken, S is 2: a one-slot P gets 2 and a one-slot Q the next free
                // index, 3 if nothing holds it. Q stays in the queue and is dropped by the
                // hasIndex test when its turn comes.
                Assigned |= assign(*P, G, Erase, S);
                Assigned |= assign(*Q, G, Erase, G.firstFit(Q->SlotCount));
            } else {
                // Q is still queued; without this removal it would stand there twice after the
                // push below.
                G.Queue.erase(std::remove(G.Queue.begin(), G.Queue.end(), Q), G.Queue.end());
                for (VexaIndexEntry *E : {P, Q}) {
                    E->Priority -= 2;
                    E->Flags &= ~VexaIndexPaired;
                    G.Queue.push_back(E);
                }
            }
            continue;
        }
        if ((P->Flags & VexaIndexPrefersLow) && S > 3) {
            P->Flags &= ~VexaIndexPrefersLow;
            P->Priority -= 3;
            G.Queue.push_back(P);
            continue;
        }
        Assigned |= assign(*P, G, Erase, S);
    }
    eraseCalls(Erase, FoldWorklist);
    return Assigned;
}

// Turns the texture analysis into the priorities and flags that placement reads. Points add up per
// texture call: an entry in one combination that does not feed a blend (2) and in one fused pair
// (3) has 5 and goes before one with 2. Calls whose symbol has no entry in G are passed over, as
// each group is shown the whole analysis.
void VexaIndexAllocation::constraints(VexaIndexGroup &G, const VexaTexCombineAnalysis &R)
{
    uint32_t Offset;
    for (const auto &Combination : R.Groups) {
        auto Set = std::make_unique<VexaIndexPairingSet>();
        for (CallInst *Tex : Combination) {
            CallInst *Index = indexCallBehind(Tex, 3, intrinsic::drovane_get_sampler_index,
                                              intrinsic::drovane_get_imagesampler_index, Offset);
            VexaIndexEntry *E = Index ? G.entry(symbolOf(Index)) : nullptr;
            if (!E)
                continue;
            // An entry met through several textures joins the set once but gains priority each
            // time. Order keeps the sequence in which entries were first seen, and pairing walks
            // that.
            if (Set->Entries.insert(E).second)
                Set->Order.push_back(E);
            E->Priority += feedsBlend(Tex) ? 1 : 2;
            E->Flags |= VexaIndexPaired;
        }
        if (!Set->Order.empty())
            PairingSets.push_back(std::move(Set));
    }
    for (const FusedPair &Fixed : R.FusedPairs) {
        CallInst *Index =
            indexCallBehind(Fixed.TexCall, 3, intrinsic::drovane_get_sampler_index, intrinsic::not_intrinsic, Offset);
        if (VexaIndexEntry *E = Index ? G.entry(symbolOf(Index)) : nullptr) {
            E->Priority += 3;
            E->Flags |= VexaIndexNeedsLow;
        }
    }
    for (CallInst *Tex : vexa_tex_combine_call_list(R, VexaTexCallList::First)) {
        CallInst *Index =
            indexCallBehind(Tex, 3, intrinsic::drovane_get_sampler_index, intrinsic::not_intrinsic, Offset);
        if (VexaIndexEntry *E = Index ? G.entry(symbolOf(Index)) : nullptr)
            E->Priority += 2;
    }
    for (CallInst *Tex : vexa_tex_combine_call_list(R, VexaTexCallList::Second)) {
        CallInst *Index =
            indexCallBehind(Tex, 3, intrinsic::drovane_get_sampler_index, intrinsic::not_intrinsic, Offset);
        if (VexaIndexEntry *E = Index ? G.entry(symbolOf(Index)) : nullptr) {
            E->Priority += 3;
            // Unlike VexaIndexNeedsLow, this wish is tested after pairing, so an entry with a
            // partner is tried as a pair first.
            E->Flags |= VexaIndexPrefersLow;
        }
    }
}

void VexaIndexAllocation::pairing()
{
    SetVector<VexaIndexEntry *> Members;
    for (const auto &Set : PairingSets)
        for (VexaIndexEntry *E : Set->Order) {
            // An entry that sits in several sets counts for the last one only: Set is overwritten,
            // while Members keeps the entry once.
            E->Set = Set.get();
            Members.insert(E);
        }
    std::vector<VexaIndexEntry *> Order(Members.begin(), Members.end());
    std::stable_sort(Order.begin(), Order.end(), before);
    while (!Order.empty()) {
        VexaIndexEntry *E = Order.front();
        Order.erase(Order.begin());
        // The best entry left takes the next best of its set. Of three with priorities 6, 4 and 2,
        // the first two pair up; the third finds no partner and drops to 0 without the flag.
        auto Partner =
            std::find_if(Order.begin(), Order.end(), [E](const VexaIndexEntry *F) { return F->Set == E->Set; });
        if (Partner != Order.end()) {
            E->Partner = *Partner;
            (*Partner)->Partner = E;
            Order.erase(Partner);
        } else {
            E->Priority -= 2;
            E->Flags &= ~VexaIndexPaired;
        }
    }
}

void VexaIndexAllocation::earlyPlacement(const VexaTexCombineAnalysis &R, VexaIndexEraseList &Erase)
{
    const VexaIndexIntrinsic &Attributes = recordOf(intrinsic::drovane_get_attribute_index);
    for (const FusedPair &Fixed : R.FusedPairs) {
        MDNode *Symbol = Fixed.TexCall ? vexa_fused_pair_symbol(*Fixed.TexCall->getModule(), Fixed) : nullptr;
        // Only an entry of this module's "symbols" is read.
        if (!Symbol || !SymbolEntries.count(Symbol))
            continue;
        VexaIndexGroup &G = group(Attributes, tableIndex(Symbol, Attributes));
        VexaIndexEntry *E = G.entry(Symbol);
        if (!E || G.hasIndex(E))
            continue;
        // Takes an index only when the first fit is 0 to 3; otherwise the entry is left to
        // placement.
        uint32_t S = G.firstFit(E->SlotCount);
        if (S < 4)
            assign(*E, G, Erase, S);
    }
}

void VexaIndexAllocation::imageConstraints(VexaIndexGroup &G, const VexaTexCombineAnalysis &R,
                                           VexaIndexEraseList &Erase)
{
    struct ListRule {
        VexaTexCallList List;
        uint64_t Below;
        uint64_t Limit;
    };
    // The list with the tighter limit goes first, so that its entries get the low indices before
    // the list with the wider limit uses them up.
    for (const ListRule &Step : {ListRule{VexaTexCallList::Second, 4, 3}, ListRule{VexaTexCallList::First, 8, 7}})
        for (CallInst *Tex : vexa_tex_combine_call_list(R, Step.List)) {
            uint32_t Offset;
            CallInst *Index = indexCallBehind(Tex, 4, intrinsic::drovane_get_imagesampler_index,
                                              intrinsic::drovane_get_image_index, Offset);
            VexaIndexEntry *E = Index ? G.entry(symbolOf(Index)) : nullptr;
            // The index call was found in operand 4, so operand 3 exists. It is where constraints
            // looks for the sampler index, which becomes a constant only through the sampler
            // placement and the fold that follows it.
            const auto *Lane = E ? dyn_cast<ConstantInt>(Tex->getArgOperand(3)) : nullptr;
            if (!Lane || Lane->getValue().uge(Step.Below))
                continue;
            uint32_t S = G.firstFit(E->SlotCount);
            // The symbol's index plus the offset added in the code must stay within the limit. For
            // the Second list, offset 1 with first fit 2 gives 3 and passes; with first fit 3 it
            // gives 4 and the entry waits for placement. The 64-bit sum cannot wrap.
            if (S != VexaNoIndex && uint64_t(Offset) + S <= Step.Limit)
                assign(*E, G, Erase, S);
        }
}

std::vector<VexaIndexGroup *> VexaIndexAllocation::groupsOf(std::initializer_list<uint32_t> Intrinsics)
{
    std::vector<VexaIndexGroup *> Found;
    for (auto &Keyed : Groups)
        if (std::find(Intrinsics.begin(), Intrinsics.end(), Keyed.first.first) != Intrinsics.end())
            Found.push_back(&Keyed.second);
    return Found;
}

bool VexaIndexAllocation::writeIndices()
{
    bool Wrote = false;
    for (auto &Keyed : Groups)
        for (const auto &Placed : Keyed.second.Indices) {
            // Reserved indices pass through here too and are written back unchanged; an entry
            // whose group was full gets -1.
            vexa_symbol_node_get_symbol(Placed.first->Symbol)->address = Placed.second;
            Wrote = true;
        }
    return Wrote;
}

bool VexaIndexAllocation::addTextureSizesSymbol(Module &M, const VexaModuleMetadata &Record)
{
    static const char Name[] = "gl_vexa_TextureSizesFragment";
    LLVMContext &Context = M.getContext();
    // The type records are allocated before the symbol is begun, so running out here leaves the
    // module without a partial one. The array starts with a single 16-byte element, because no
    // index is known yet that could give its length.
    auto *Array = static_cast<cmpbe_chunk_TPAR *>(allocateRecord(Context, sizeof(cmpbe_chunk_TPAR)));
    auto *Element = static_cast<cmpbe_chunk_TPGE *>(allocateRecord(Context, sizeof(cmpbe_chunk_TPGE)));
    if (!Array || !Element)
        return false;
    Element->scalar_type = 1;
    Element->vector_size = 4;
    Element->scalar_size = 2;
    Element->precision = 1;
    Element->stride = 16;
    Element->aux_qualifier = 8;
    Element->component = 0;
    Array->array_size = 1;
    Array->element_type.tpge = Element;
    VexaTypeDesc Type{};
    Type.tpar = Array;

    VexaSymbolBuilder B(M);
    if (!B)
        return false;
    B.setName(Name, sizeof Name - 1);
    B.setAddressSpace(SpaceUniforms);
    B.setAddress(Record.momd && Record.momd->gfx_hal ? 0x30000u : VexaNoIndex);
    B.setSize(16);
    B.setAlignment(16);
    B.setSemantics(4);
    B.setType(&Type);
    return true;
}

bool VexaIndexAllocation::pinPositionAttribute(Module &M)
{
    // The position write's input (operand 2 of 1658, else operand 1 of
    // 1659) read as attribute index + k means that attribute sits at 1 - k.
    struct Source {
        intrinsic::ID Intrinsic;
        unsigned Operand;
    };
    for (const Source &From : {Source{intrinsic::drovane_viewport_transform, 2},
                               Source{intrinsic::drovane_viewport_transform_position, 1}}) {
        Function *F = M.getFunction(intrinsic::getName(From.Intrinsic));
        if (!F || F->use_empty())
            continue;
        // Only the first user in the list is looked at, and the first source that leads to a known
        // attribute entry decides.
        CallInst *Call = callOf(*F->user_begin(), F);
        if (!Call || Call->arg_size() <= From.Operand)
            continue;
        uint32_t Offset;
        CallInst *Index = vexa_match_intrinsic_with_offset(Call->getArgOperand(From.Operand),
                                                           intrinsic::drovane_get_attribute_index, Offset);
        MDNode *Symbol = symbolOf(Index);
        if (!Symbol || !SymbolEntries.count(Symbol))
            continue;
        // Offset 0 pins the attribute at 1 and offset 1 at 0, so that index plus offset is 1.
        // Writing it as the address makes the reservation loop in runOnModule treat it as an
        // explicit index, so this has to run before that loop.
        vexa_symbol_node_get_symbol(Symbol)->address = 1u - Offset;
        return true;
    }
    return false;
}

bool VexaIndexAllocation::writeResourceMasks(Module &M, const std::map<Function *, SmallVector<MDNode *, 8>> &Resources)
{
    const VexaIndexIntrinsic &Attributes = recordOf(intrinsic::drovane_get_attribute_index);
    VexaIndexGroup &Table0 = group(Attributes, 0);
    bool Wrote = false;
    for (Function &F : M) {
        if (F.isDeclaration())
            continue;
        // A defined function without a listed attribute is given mask 0. Bit n stands for a table
        // 0 index that is n modulo 32, so index 33 sets bit 1; symbols of table 1 are left out.
        uint32_t Mask = 0;
        auto Listed = Resources.find(&F);
        if (Listed != Resources.end())
            for (MDNode *Symbol : Listed->second) {
                if (tableIndex(Symbol, Attributes) == 1)
                    continue;
                VexaIndexEntry *E = Table0.entry(Symbol);
                auto Placed = E ? Table0.Indices.find(E) : Table0.Indices.end();
                if (Placed != Table0.Indices.end())
                    Mask |= 1u << (Placed->second % 32);
            }
        VexaFunctionMetadata *FR = DrovaneFunctionMetadataRef(F).getOrCreateRecord();
        if (FR && !FR->fnmd)
            FR->fnmd = static_cast<cmpbe_chunk_FNMD *>(allocateRecord(M.getContext(), sizeof(cmpbe_chunk_FNMD)));
        if (!FR || !FR->fnmd)
            continue;
        FR->fnmd->attrib_mask = Mask;
        Wrote = true;
    }
    return Wrote;
}

bool VexaIndexAllocation::sizeTextureSizes(Module &M)
{
    VexaIndexGroup &G = group(recordOf(intrinsic::drovane_get_imagesampler_index), 3);
    MDNode *Sizes = vexa_find_texture_sizes_symbol(M);
    VexaSymbol *S = Sizes ? vexa_symbol_node_get_symbol(Sizes) : nullptr;
    if (!S)
        return false;
    // The length is the highest end among placed entries: one slot at 0 and two slots at 2 give 4
    // elements, or 64 bytes, with index 1 counted though unused. The addresses are read from the
    // symbols, so writeIndices must have run.
    uint64_t Count = 0;
    for (const auto &E : G.Entries) {
        uint32_t Address = vexa_symbol_node_get_symbol(E->Symbol)->address;
        // An unplaced sampler holds no slot of the array.
        if (Address != VexaNoIndex)
            Count = std::max<uint64_t>(Count, uint64_t(Address) + E->SlotCount);
    }
    if (Count == 0)
        Count = 1;
    const uint32_t Bytes = static_cast<uint32_t>(Count * 16);
    if (S->symd)
        S->symd->size = Bytes;
    if (S->type.tpar)
        S->type.tpar->array_size = static_cast<uint32_t>(Count);
    Constant *Size = ConstantInt::get(Type::getInt32Ty(M.getContext()), Bytes);
    // These calls carry the byte size as operand 1, so they are updated along with the symbol.
    for (CallInst *Call : callsNaming(Sizes))
        if (calledIntrinsic(Call) == intrinsic::drovane_get_uniform_buffer_offset && Call->arg_size() > 1 &&
            Call->getArgOperand(1)->getType() == Size->getType())
            Call->setArgOperand(1, Size);
    return true;
}

bool VexaIndexAllocation::runOnModule(Module &M)
{
    releaseMemory();
    FoldWorklist.clear();
    View = vexa_pass_feature_view(*this);
    const VexaFeatureView &Features = View ? *View : NoFeatures;
    const DataLayout &DL = M.getDataLayout();
    auto &Libraries = getAnalysis<TargetLibraryInfoWrapperPass>();
    VexaModuleMetadata *Record = vexa_module_record(M);
    ComputeOrVertex = Record && (Record->ccom || (Record->cver && !Record->cfra));
    uint32_t Language = 0;
    const bool StageGate =
        Record && (Record->cble || (vexa_module_stage_language(Record, Language) &&
                                    (Language == 1 || Language == 2 || Language == 4 || Language == 8)));
    bool Changed = false;

    SymbolEntries.clear();
    SmallVector<MDNode *, 32> Entries;
    if (NamedMDNode *Symbols = M.getNamedMetadata("symbols"))
        for (MDNode *Entry : Symbols->operands())
            if (vexa_symbol_node_get_symbol(Entry)) {
                Entries.push_back(Entry);
                SymbolEntries.insert(Entry);
            }

    // The symbols that index calls name.
    DenseSet<MDNode *> Referenced;
    for (Function &F : M)
        if (isIndexIntrinsic(intrinsic::lookupIntrinsicID(F.getName())))
            for (User *U : F.users())
                if (MDNode *Symbol = symbolOf(callOf(U, &F)))
                    Referenced.insert(Symbol);

    // A resource nothing asks the index of has none.
    for (MDNode *Entry : Entries) {
        VexaSymbol *S = vexa_symbol_node_get_symbol(Entry);
        uint32_t Space = S->symd ? S->symd->addressspace : 0;
        if (Space >= SpaceInputs && Space <= SpaceImageSamplers && !Referenced.count(Entry) &&
            S->address != VexaNoIndex) {
            S->address = VexaNoIndex;
            Changed = true;
        }
    }

    if (Features.hw_issue_gx01_8343 && StageGate && !Record->ccom && Record->cfra && !vexa_find_texture_sizes_symbol(M))
        Changed |= addTextureSizesSymbol(M, *Record);

    Function *Samplers = intrinsic::getDeclaration(&M, intrinsic::drovane_get_sampler_index);
    Function *Images = intrinsic::getDeclaration(&M, intrinsic::drovane_get_image_index);
    Function *ImageSamplers = intrinsic::getDeclaration(&M, intrinsic::drovane_get_imagesampler_index);
    // Asked once, before any call is replaced: later steps erase calls, and these flags must go on
    // saying that the module used the intrinsic. The attribute intrinsic has no such flag and is
    // asked afresh in Used.
    const bool SamplersUsed = Samplers && !Samplers->use_empty();
    const bool ImagesUsed = Images && !Images->use_empty();
    const bool ImageSamplersUsed = ImageSamplers && !ImageSamplers->use_empty();
    auto Used = [&](uint32_t Intrinsic) {
        switch (Intrinsic) {
        case intrinsic::drovane_get_sampler_index:
            return SamplersUsed;
        case intrinsic::drovane_get_image_index:
            return ImagesUsed;
        case intrinsic::drovane_get_imagesampler_index:
            return ImageSamplersUsed;
        default: {
            Function *F = M.getFunction(intrinsic::getName(Intrinsic));
            return F && !F->use_empty();
        }
        }
    };

    const VexaTexCombineAnalysis &Combining = getAnalysis<VexaTexCombineAnalysis>();

    // One group per intrinsic and table, one entry per symbol of a group.
    for (const VexaIndexIntrinsic *R : RecordTable) {
        Function *Declaration = intrinsic::getDeclaration(&M, R->Intrinsic);
        if (!Declaration)
            continue;
        for (User *U : Declaration->users()) {
            MDNode *Symbol = symbolOf(callOf(U, Declaration));
            if (!Symbol || !SymbolEntries.count(Symbol))
                continue;
            VexaIndexGroup &G = group(*R, tableIndex(Symbol, *R));
            if (G.entry(Symbol))
                continue;
            G.Entries.push_back(std::make_unique<VexaIndexEntry>());
            VexaIndexEntry &E = *G.Entries.back();
            E.Number = G.NextNumber++;
            E.Symbol = Symbol;
            E.SlotCount =
                vexa_symbol_slot_count({vexa_symbol_node_get_allocator(Symbol), vexa_symbol_node_get_symbol(Symbol)});
            G.BySymbol[Symbol] = &E;
        }
    }

    // The attribute resources of each function, for a vertex piece's mask.
    std::map<Function *, SmallVector<MDNode *, 8>> FunctionResources;
    bool HasVertexPiece = false;
    for (Function &F : M) {
        const VexaFunctionMetadata *FR = F.isDeclaration() ? nullptr : getFunctionMD(F).getRecord();
        HasVertexPiece |= FR && FR->fnmd && FR->fnmd->is_vertex_piece;
    }
    // Gathered now because the calls are erased once their index is known, and with them the link
    // from function to attribute.
    Function *Attributes = M.getFunction(intrinsic::getName(intrinsic::drovane_get_attribute_index));
    if (HasVertexPiece && Attributes)
        for (User *U : Attributes->users())
            if (MDNode *Symbol = symbolOf(callOf(U, Attributes)))
                FunctionResources[cast<CallInst>(U)->getFunction()].push_back(Symbol);

    Changed |= pinPositionAttribute(M);

    // Explicit indices are kept: they are reserved first.
    for (MDNode *Entry : Entries) {
        VexaSymbol *S = vexa_symbol_node_get_symbol(Entry);
        uint32_t Space = S->symd ? S->symd->addressspace : 0;
        // The choice below sends any space it does not name to the attributes, so uniform and
        // global symbols have to be left out first.
        if (S->address == VexaNoIndex || Space == SpaceUniforms || Space == SpaceGlobal)
            continue;
        const VexaIndexIntrinsic &R = recordOf(Space == SpaceImages          ? intrinsic::drovane_get_image_index
                                               : Space == SpaceImageSamplers ? intrinsic::drovane_get_imagesampler_index
                                                                             : intrinsic::drovane_get_attribute_index);
        if (callsNaming(Entry).empty())
            continue;
        VexaIndexGroup &G = group(R, tableIndex(Entry, R));
        VexaIndexEntry *E = G.entry(Entry);
        if (!E || G.hasIndex(E))
            continue;
        uint32_t Index = S->address;
        // Recorded directly instead of through assign, which would refuse an index that overlaps
        // an earlier one; an explicit index is kept even then. cutRanges takes away whatever part
        // is still free, takeRange only a range that is free as a whole.
        G.Indices[E] = Index;
        uint64_t End = uint64_t(Index) + E->SlotCount;
        if (R.CutOnReserve)
            cutRanges(G.Free, Index, End);
        else
            takeRange(G.Free, Index, End);
        VexaIndexEraseList Erase;
        replaceCalls(*E, Erase, Index);
        eraseCalls(Erase, FoldWorklist);
        Changed = true;
    }

    auto NoneUsed = [&] {
        for (const VexaIndexIntrinsic *R : RecordTable) {
            Function *F = M.getFunction(intrinsic::getName(R->Intrinsic));
            if (F && !F->use_empty())
                return false;
        }
        return true;
    };
    // No index call is left, so nothing remains to be placed; only folding and writing back are
    // due.
    if (NoneUsed()) {
        Changed |= fold(DL, Libraries);
        Changed |= writeIndices();
        if (HasVertexPiece)
            Changed |= writeResourceMasks(M, FunctionResources);
        return Changed;
    }

    Changed |= fold(DL, Libraries);

    if (ImageSamplersUsed || SamplersUsed) {
        // All sampler groups get their wishes before pairing runs over the sets, and pairing
        // finishes before the first placement, which relies on Partner and the adjusted
        // priorities.
        auto SamplerGroups =
            groupsOf({intrinsic::drovane_get_sampler_index, intrinsic::drovane_get_imagesampler_index});
        for (VexaIndexGroup *G : SamplerGroups)
            constraints(*G, Combining);
        pairing();
        for (VexaIndexGroup *G : SamplerGroups)
            if (Used(G->Record->Intrinsic))
                Changed |= placement(*G);
    }

    if (ImageSamplersUsed || ImagesUsed) {
        // A placed sampler can stand in a texture call as constant plus offset; folding turns
        // operand 3 into the plain constant that imageConstraints asks for.
        Changed |= fold(DL, Libraries);
        VexaIndexEraseList Erase;
        // The number of groups only decides whether earlyPlacement runs at all: a second pass
        // finds each entry indexed or its first fit still at 4 or more, since free ranges only
        // shrink.
        if (!Features.Byte28 && StageGate)
            for (size_t N = groupsOf({intrinsic::drovane_get_imagesampler_index}).size(); N > 0; N--)
                earlyPlacement(Combining, Erase);
        if (!ImageSamplersUsed)
            for (VexaIndexGroup *G : groupsOf({intrinsic::drovane_get_image_index}))
                imageConstraints(*G, Combining, Erase);
        Changed |= !Erase.empty();
        eraseCalls(Erase, FoldWorklist);
    }

    // Groups already placed above come through with every entry indexed and change nothing;
    // entries still open, attributes among them, get their index here.
    for (auto &Keyed : Groups)
        if (Used(Keyed.first.first))
            Changed |= placement(Keyed.second);

    Changed |= writeIndices();
    if (!Features.Byte96)
        Changed |= sizeTextureSizes(M);
    // Collapses the arithmetic on indices placed since the previous fold.
    Changed |= fold(DL, Libraries);
    PairingSets.clear();
    return Changed;
}

ModulePass *createVexaIndexAllocationPass()
{
    return new VexaIndexAllocation();
}

namespace {

RegisterPass<VexaIndexAllocation> VexaIndexAllocationRegistration("VexaIndexAllocation", "", false, false);

} // namespace

} // namespace vexa
