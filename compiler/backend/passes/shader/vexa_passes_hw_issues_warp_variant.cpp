/*
 * Finds intrinsic calls with divergent operands that must be the same across a warp, and replaces
 * them with forms that meet this. The scan matches each call against a table of intrinsics and the
 * operand positions to check, and queues at most one Fixup per call. After the whole function has
 * been scanned, the queued handlers run in order. One handler expands cross-lane reads into
 * selects; the other passes the call to the shared per-lane helpers.
 */
#include "compiler/backend/passes/shader/vexa_passes_hw_issues_warp_variant.h"

#include "compiler/backend/passes/support/vexa_passes_feature_view.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/vector/vexa_passes_per_lane.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/LegacyDivergenceAnalysis.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

namespace vexa {

namespace {

namespace vi = intrinsic;

// A deferred rewrite of one call.
struct Fixup {
    // Both handlers share this signature so that the queue can hold either; the lane handler
    // ignores A and B.
    void (*Apply)(CallInst *Call, const VexaFeatureView *View, int A, int B);
    CallInst *Call;
    const VexaFeatureView *View;
    // A and B are operand positions, not values: an earlier rewrite in the queue may have replaced
    // the operand by the time this one runs.
    int A;
    int B; // -1: one operand
};

VexaWarpWidthFlags vexaHWIssuesWarpVariantpWidth(const VexaFeatureView *View)
{
    VexaWarpWidthFlags Flags;
    if (View != nullptr) {
        Flags.Lanes4 = View->arch_warpwidth4 != 0;
        Flags.Lanes8 = View->arch_warpwidth8 != 0;
    }
    return Flags;
}

// Operand values made warp-uniform: one run per distinct value, read from
// the other lanes with the cross-lane permute, or one run per lane where
// that instruction is missing.
void vexaHWIssuesWarpVariantpUniform(CallInst *Call, const VexaFeatureView *View, int A, int B)
{
    VexaWarpWidthFlags Flags = vexaHWIssuesWarpVariantpWidth(View);
    // The per-value form needs both the family flag and the permute instruction. The fallback
    // takes no operand positions, since it repeats the whole call for each lane.
    if (View != nullptr && View->family_drovane != 0 && View->isa_implements_instruction_clper != 0)
        vexa_waterfall_per_lane(Call, Flags, static_cast<unsigned>(A), B);
    else
        vexa_serialize_per_lane(Call, Flags, false);
}

// A cross-lane read of a divergent lane: one read per constant lane, the
// lane-0 read for a lane outside the warp.
void vexaHWIssuesWarpVariantpLanes(CallInst *Call, const VexaFeatureView *View, int, int)
{
    uint32_t Width = vexa_warp_lane_count(vexaHWIssuesWarpVariantpWidth(View));
    auto *LaneType = dyn_cast<IntegerType>(Call->getArgOperand(1)->getType());
    // A lane operand that is not a plain integer leaves the call as it was.
    if (LaneType == nullptr)
        return;
    IRBuilder<> Builder(Call);
    Value *Lane = Call->getArgOperand(1);
    auto Read = [&](uint32_t I) {
        Value *Args[] = {Call->getArgOperand(0), ConstantInt::get(LaneType, I), Call->getArgOperand(2)};
        return Builder.CreateCall(Call->getFunctionType(), Call->getCalledOperand(), Args);
    };
    // With Width 4 and Lane 2, Result starts as read 0, stays so at 1, becomes read 2 at 2 and is
    // kept at 3. Lane 9 matches nothing and keeps read 0.
    Value *Result = Read(0);
    for (uint32_t I = 1; I < Width; ++I) {
        Value *Lanes = Read(I);
        Value *Equal = Builder.CreateICmpEQ(ConstantInt::get(LaneType, I), Lane);
        Result = Builder.CreateSelect(Equal, Lanes, Result);
    }
    // The uses must move to Result before the call can be erased.
    Call->replaceAllUsesWith(Result);
    Call->eraseFromParent();
}

bool vexaHWIssuesWarpVariantpDivergent(LegacyDivergenceAnalysis &Divergence, CallInst &Call, unsigned Operand)
{
    // The bounds check comes first, so a call with fewer arguments counts as not divergent there.
    return Operand < Call.arg_size() && Divergence.isDivergent(Call.getArgOperand(Operand));
}

// The fix-up the call needs, if any.
bool vexaHWIssuesWarpVariantpScan(LegacyDivergenceAnalysis &Divergence, CallInst &Call, const VexaFeatureView *View,
                                  Fixup &Out)
{
    const Function *Callee = Call.getCalledFunction();
    if (Callee == nullptr || !Callee->isIntrinsic())
        return false;
    auto Divergent = [&](unsigned Operand) { return vexaHWIssuesWarpVariantpDivergent(Divergence, Call, Operand); };
    // Returns true so that the cases below can chain it after a divergence test with &&.
    auto Uniform = [&](int A, int B) {
        Out = {vexaHWIssuesWarpVariantpUniform, &Call, View, A, B};
        return true;
    };
    // Names just the operands that diverge: for Pair(0, 2) with only operand 2 divergent, the
    // fix-up gets A = 2 and B = -1.
    auto Pair = [&](unsigned A, unsigned B) {
        bool First = Divergent(A), Second = Divergent(B);
        if (First && Second)
            return Uniform(static_cast<int>(A), static_cast<int>(B));
        if (First)
            return Uniform(static_cast<int>(A), -1);
        if (Second)
            return Uniform(static_cast<int>(B), -1);
        return false;
    };

    // The id is looked up by the callee's name because the case labels come from this project's
    // own intrinsic numbering.
    vi::ID Id = vi::lookupIntrinsicID(Callee->getName());
    switch (Id) {
    case vi::drovane_clper:
        // The three arguments are rebuilt per lane.
        if (Call.arg_size() != 3 || !Divergent(1))
            return false;
        Out = {vexaHWIssuesWarpVariantpLanes, &Call, View, 1, -1};
        return true;
    case vi::drovane_ld_attr:
    case vi::drovane_ld_attr_auto:
    case vi::drovane_ld_attr_tex:
    case vi::drovane_ld_uattr:
    case vi::drovane_ld_uattr_tex:
    case vi::drovane_ld_var:
    case vi::drovane_ld_var_auto:
    case vi::drovane_ld_var_buffer:
        return Divergent(2) && Uniform(2, -1);
    case vi::drovane_ld_var_center:
    case vi::drovane_ld_var_center_auto:
    case vi::drovane_ld_var_flat:
    case vi::drovane_ld_var_flat_auto:
    case vi::drovane_ld_var_uflat:
        return Divergent(1) && Uniform(1, -1);
    case vi::drovane_ld_uniform:
        return Pair(0, 2);
    case vi::drovane_tex:
    case vi::drovane_tex_conv:
        return Pair(3, 4);
    // The range test below relies on the order of the enumerators: an intrinsic numbered between
    // the two ends joins the group and has its operand 2 checked.
    default:
        // The attribute address computations, lea_attr_f16 to lea_buffer.
        if (Id >= vi::drovane_lea_attr_f16 && Id <= vi::drovane_lea_buffer)
            return Divergent(2) && Uniform(2, -1);
        return false;
    }
}

} // namespace

char VexaHWIssuesWarpVariant::ID = 0;

VexaHWIssuesWarpVariant::VexaHWIssuesWarpVariant() : FunctionPass(ID)
{
    initializeLegacyDivergenceAnalysisPass(*PassRegistry::getPassRegistry());
    initializeTargetPassConfigPass(*PassRegistry::getPassRegistry());
}

StringRef VexaHWIssuesWarpVariant::getPassName() const
{
    return "VexaHWIssuesWarpVariantPass";
}

// Nothing is declared preserved, because the rewrites erase calls and can change the control flow.
void VexaHWIssuesWarpVariant::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<LegacyDivergenceAnalysis>();
    AU.addRequired<TargetPassConfig>();
}

bool VexaHWIssuesWarpVariant::runOnFunction(Function &F)
{
    View = vexa_pass_feature_view(*this);
    // Consulted during the scan alone, while the function is still in the state the analysis
    // describes.
    LegacyDivergenceAnalysis &Divergence = getAnalysis<LegacyDivergenceAnalysis>();
    // Queued first, applied after: the rewrites add blocks and erase the
    // calls the walk would still visit.
    SmallVector<Fixup, 8> Fixups;
    for (BasicBlock &Block : F)
        for (Instruction &I : Block)
            if (auto *Call = dyn_cast<CallInst>(&I)) {
                // Filled in only when the scan returns true, so it must not be read otherwise.
                Fixup Found;
                if (vexaHWIssuesWarpVariantpScan(Divergence, *Call, View, Found))
                    Fixups.push_back(Found);
            }
    for (const Fixup &Queued : Fixups)
        Queued.Apply(Queued.Call, Queued.View, Queued.A, Queued.B);
    return !Fixups.empty();
}

FunctionPass *createVexaHWIssuesWarpVariantPass()
{
    return new VexaHWIssuesWarpVariant();
}

namespace {

// The pipelines find the pass by its argument in LLVM's registry.
RegisterPass<VexaHWIssuesWarpVariant> VexaHWIssuesWarpVariantRegistration("VexaHWIssuesWarpVariant", "", false, false);

} // namespace

} // namespace vexa
