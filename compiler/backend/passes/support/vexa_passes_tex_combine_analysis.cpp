/*
 * Scans a module for texture calls that can be merged and records them in three public results,
 * leaving the IR as it is. In a defined function, the operands of the discard calls are walked
 * first, so that RootMap is complete for that function before any two of its calls are compared by
 * root. The texture calls are then visited in program order: one that may start a group gathers
 * partners from the users of its first coordinate, and if it finds none it is tried as a fused
 * pair. ModuleSet lives for the whole run and keeps a call out of a second group.
 */
#include "compiler/backend/passes/support/vexa_passes_tex_combine_analysis.h"

#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassInfo.h>
#include <llvm/PassRegistry.h>

#include <mutex>
#include <utility>

using namespace llvm;

namespace vexa {

namespace {

using VisitedSet = SmallPtrSet<const Value *, 16>;

// A call of 1646 or 1647 whose descriptor is a constant integer; any other
// descriptor lies outside what the emitter makes and is never recorded.
CallInst *textureCall(Value *V)
{
    intrinsic::ID Id = vexa_intrinsic_id(V);
    if (Id != intrinsic::drovane_tex && Id != intrinsic::drovane_tex_conv)
        return nullptr;
    auto *Call = cast<CallInst>(V);
    uint64_t Descriptor;
    // The argument count is tested first because operand 2, the descriptor, exists only from three
    // arguments on.
    if (Call->arg_size() < 3 || !vexa_constant_low64(Call->getArgOperand(2), Descriptor))
        return nullptr;
    return Call;
}

// Meant for calls that textureCall has accepted: operand 2 is then known to be constant, and the
// initial 0 is never what comes back.
uint64_t descriptorOf(const CallInst *Call)
{
    uint64_t Descriptor = 0;
    vexa_constant_low64(Call->getArgOperand(2), Descriptor);
    return Descriptor;
}

// Every five-argument texture call below Root's operands maps to Root. The
// walk keeps an explicit stack (operands in order, depth first) so that a
// long operand chain cannot exhaust the compile thread's stack.
void collectRoots(CallInst *Root, DenseMap<CallInst *, CallInst *> &RootMap)
{
    VisitedSet Visited;
    SmallVector<std::pair<Instruction *, unsigned>, 16> Stack;
    auto enter = [&](Instruction *I) {
        // Besides saving work, this ends the walk on operand cycles, which phi nodes of a loop
        // create.
        if (!Visited.insert(I).second)
            return;
        if (CallInst *Tex = textureCall(I))
            if (Tex->arg_size() == 5)
                RootMap[Tex] = Root;
        // A texture call is entered like any other instruction, so texture calls that feed its
        // coordinates are found too. If two discards reach the same call, the one walked later
        // stays as its root.
        Stack.push_back({I, 0});
    };
    enter(Root);
    while (!Stack.empty()) {
        Instruction *I = Stack.back().first;
        unsigned Next = Stack.back().second;
        if (Next == I->getNumOperands()) {
            Stack.pop_back();
            continue;
        }
        // The position must be stored before enter runs: enter pushes onto Stack, after which
        // back() is another entry and a reference to the old one may dangle.
        Stack.back().second = Next + 1;
        if (auto *Op = dyn_cast<Instruction>(I->getOperand(Next)))
            enter(Op);
    }
}

// The descriptor and indices of a call that may start a group; bit 33
// marks a call that may only join one.
bool mayStartGroup(CallInst *Tex)
{
    // The shift binds tighter than the mask, so this tests bit 33 alone: a descriptor of
    // 0x200000000 gives 1 and is refused.
    return vexa_texture_call_is_simple_fetch(Tex) && (descriptorOf(Tex) >> 33 & 1) == 0 &&
           vexa_lane_value_matches(Tex, 7, 7, false);
}

// Two calls that no discard reaches count as having the same root; a call with a root never
// matches one without.
bool sameRoot(const DenseMap<CallInst *, CallInst *> &RootMap, CallInst *A, CallInst *B)
{
    auto EntryA = RootMap.find(A), EntryB = RootMap.find(B);
    bool HasA = EntryA != RootMap.end(), HasB = EntryB != RootMap.end();
    if (HasA != HasB)
        return false;
    return !HasA || EntryA->second == EntryB->second;
}

} // namespace

char VexaTexCombineAnalysis::ID = 0;

VexaTexCombineAnalysis::VexaTexCombineAnalysis() : ModulePass(ID)
{
    // Constructing the pass registers it together with the analyses it requires; repeated
    // construction costs nothing more, as the registration runs once.
    initializeVexaTexCombineAnalysisPass(*PassRegistry::getPassRegistry());
}

void VexaTexCombineAnalysis::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetPassConfig>();
    AU.addRequired<TargetTransformInfoWrapperPass>();
    AU.setPreservesAll();
}

void VexaTexCombineAnalysis::visitTextureCall(CallInst *Tex, SmallPtrSetImpl<const Value *> &ModuleSet)
{
    if (!mayStartGroup(Tex) || ModuleSet.count(Tex))
        return;
    SmallVector<CallInst *, 4> Group;
    // A call that uses the coordinate in two operands appears twice in this list. The ModuleSet
    // test drops the second appearance, because the first one has already inserted it.
    for (Use &U : Tex->getArgOperand(0)->uses()) {
        CallInst *Partner = textureCall(U.getUser());
        if (Partner == nullptr || Partner == Tex || ModuleSet.count(Partner) || !sameRoot(RootMap, Tex, Partner) ||
            Partner->getParent() != Tex->getParent() || vexa_texel_offsets_small(Partner) == 0 ||
            !vexa_texture_calls_compatible(Partner, Tex))
            continue;
        Group.push_back(Partner);
        ModuleSet.insert(Partner);
    }
    if (!Group.empty()) {
        // The starting call goes in last, after its partners in use-list order, so a group has at
        // least two calls and its order is not program order.
        Group.push_back(Tex);
        ModuleSet.insert(Tex);
        Groups.push_back(std::move(Group));
        return;
    }
    VexaPairedSampleMatch Match;
    if (vexa_match_paired_sample_extracts(Tex, KindMask, Match)) {
        FusedPair Pair;
        Pair.IndexValue = Match.Value;
        Pair.SourceCall = Match.Matched;
        Pair.TexCall = Match.Examined;
        FusedPairs.push_back(Pair);
    }
}

bool VexaTexCombineAnalysis::runOnModule(Module &M)
{
    // LLVM 14's TargetTransformInfo has no texture-combining query: a
    // target with a feature view (the Drovane one) combines, others not.
    const VexaFeatureView *View = vexa_pass_feature_view(*this);
    const bool Combines = View != nullptr;
    // 5 has bits 0 and 2 set and so admits kinds 0 and 2; 1 admits kind 0 alone.
    KindMask = View != nullptr && View->isa_implements_sample_location_message_preloads ? 5 : 1;
    VisitedSet ModuleSet;
    for (Function &F : M) {
        if (F.isDeclaration())
            continue;
        for (BasicBlock &BB : F)
            for (Instruction &I : BB)
                if (vexa_intrinsic_id(&I) == intrinsic::drovane_discard)
                    collectRoots(cast<CallInst>(&I), RootMap);
        // Roots are collected for any target, while groups and fused pairs need a feature view.
        if (!Combines)
            continue;
        for (BasicBlock &BB : F)
            for (Instruction &I : BB)
                if (CallInst *Tex = textureCall(&I))
                    visitTextureCall(Tex, ModuleSet);
    }
    return true;
}

void VexaTexCombineAnalysis::releaseMemory()
{
    // KindMask needs no reset here, since runOnModule sets it anew before it is read.
    RootMap.clear();
    Groups.clear();
    FusedPairs.clear();
}

ArrayRef<CallInst *> vexa_tex_combine_call_list(const VexaTexCombineAnalysis &, VexaTexCallList)
{
    return None;
}

MDNode *vexa_fused_pair_symbol(const Module &M, const FusedPair &Pair)
{
    // A pair sampling at a constant address names no resource: its 0 is
    // not the first entry's position.
    Value *Address = vexa_paired_sample_address(Pair.SourceCall);
    if (Address == nullptr || isa<Constant>(Address))
        return nullptr;
    const NamedMDNode *Symbols = M.getNamedMetadata("symbols");
    // With three entries, a position of 3 or more gives null. The test also guarantees that the
    // cast to unsigned below loses no bits.
    if (Symbols == nullptr || Pair.IndexValue >= Symbols->getNumOperands())
        return nullptr;
    return Symbols->getOperand(static_cast<unsigned>(Pair.IndexValue));
}

void initializeVexaTexCombineAnalysisPass(PassRegistry &Registry)
{
    static std::once_flag Once;
    // The required analyses are registered before the pass itself. The final true hands the
    // allocated PassInfo to the registry, which then frees it; the false and true inside it mean
    // not CFG-only, and an analysis.
    std::call_once(Once, [&Registry] {
        initializeTargetPassConfigPass(Registry);
        initializeTargetTransformInfoWrapperPassPass(Registry);
        Registry.registerPass(
            *new PassInfo("VexaTexCombineAnalysis Pass", "VexaTexCombineAnalysis", &VexaTexCombineAnalysis::ID,
                          PassInfo::NormalCtor_t(callDefaultCtor<VexaTexCombineAnalysis>), false, true),
            true);
    });
}

ModulePass *createVexaTexCombineAnalysisPass()
{
    return new VexaTexCombineAnalysis();
}

} // namespace vexa
