#include "compiler/backend/passes/shader/vexa_passes_texture_skip.h"

#include "compiler/backend/passes/support/vexa_passes_drovane_stage.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>

#include <algorithm>

using namespace llvm;

namespace vexa {

namespace {

constexpr uint64_t SkipFlag = 0x10000000;
constexpr uint64_t FragmentKind = 2;

// One instruction whose uses are being walked.
struct WalkFrame {
    const Instruction *V;
    Value::const_use_iterator Next, End;
    // For a phi: the verdicts recorded true and the phis entered before
    // its walk, kept should the walk fail.
    bool IsPhi;
    size_t TrueMark;
    size_t PhiMark;
};

bool isTextureCall(const Instruction &I)
{
    switch (vexa_intrinsic_id(&I)) {
    case intrinsic::drovane_tex:
    case intrinsic::drovane_tex_conv:
    case intrinsic::drovane_var_tex:
    case intrinsic::drovane_var_tex_conv:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isAcceptedTextureConsumer(const Instruction &I)
{
    switch (vexa_intrinsic_id(&I)) {
    case intrinsic::drovane_atest:
    case intrinsic::drovane_blend:
    case intrinsic::drovane_blend_opaque:
    case intrinsic::drovane_discard:
    case intrinsic::drovane_s_emit:
    case intrinsic::drovane_ublend:
    case intrinsic::drovane_z_emit:
    case intrinsic::drovane_zs_emit:
        return true;
    default:
        return false;
    }
}

bool hasBlockingEffect(const Instruction &I)
{
    if (I.mayReadFromMemory() || I.mayWriteToMemory() || I.isTerminator())
        return true;
    const auto *Call = dyn_cast<CallInst>(&I);
    const Function *Callee = Call ? dyn_cast<Function>(Call->getCalledOperand()) : nullptr;
    // hasFnAttr looks at the call's attributes and at the callee's.
    return Callee != nullptr && Callee->isIntrinsic() && Call->hasFnAttr(Attribute::Convergent);
}

bool feedsOnlyAcceptedConsumers(const Instruction *Start, VexaTextureSkipWalk &Walk)
{
    // Verdicts recorded true while some phi's walk was open, in order.
    SmallVector<const Instruction *, 16> Trues;
    SmallVector<WalkFrame, 16> Stack;

    // Whether V must be walked (pushed); else Known holds its answer.
    auto enter = [&](const Instruction *V, bool &Known) {
        auto Found = Walk.Verdicts.find(V);
        if (Found != Walk.Verdicts.end()) {
            Known = Found->second;
            return false;
        }
        const auto *Phi = dyn_cast<PHINode>(V);
        if (Phi != nullptr) {
            if (std::find(Walk.VisitedPhis.begin(), Walk.VisitedPhis.end(), Phi) != Walk.VisitedPhis.end()) {
                Known = true;
                return false;
            }
            Walk.VisitedPhis.push_back(Phi);
        }
        Stack.push_back({V, V->use_begin(), V->use_end(), Phi != nullptr, Trues.size(), Walk.VisitedPhis.size()});
        return true;
    };

    bool Result = true;
    if (!enter(Start, Result))
        return Result;
    while (true) {
        WalkFrame &Top = Stack.back();
        // Walk the uses of Top until one needs a walk of its own.
        bool Descended = false;
        bool Verdict = true;
        while (Top.Next != Top.End) {
            const User *U = Top.Next->getUser();
            const auto *I = dyn_cast<Instruction>(U);
            if (I == nullptr) {
                Verdict = false;
                break;
            }
            if (isAcceptedTextureConsumer(*I)) {
                ++Top.Next;
                continue;
            }
            if (hasBlockingEffect(*I)) {
                Verdict = false;
                break;
            }
            bool Known = true;
            if (enter(I, Known)) {
                Descended = true;
                break;
            }
            if (!Known) {
                Walk.Verdicts[I] = false;
                Verdict = false;
                break;
            }
            ++Top.Next;
        }
        if (Descended)
            continue;

        // Top is settled; hand its verdict to the frame below.
        while (true) {
            WalkFrame Done = Stack.pop_back_val();
            if (Verdict) {
                Walk.Verdicts[Done.V] = true;
                Trues.push_back(Done.V);
            } else if (Done.IsPhi) {
                // Drop what was judged on the assumption that this phi
                // passes.
                for (size_t K = Done.TrueMark; K < Trues.size(); ++K)
                    Walk.Verdicts.erase(Trues[K]);
                Trues.resize(Done.TrueMark);
                Walk.VisitedPhis.resize(Done.PhiMark);
            }
            if (Stack.empty())
                return Verdict;
            WalkFrame &Below = Stack.back();
            if (!Verdict) {
                Walk.Verdicts[Done.V] = false;
                continue;
            }
            ++Below.Next;
            break;
        }
    }
}

char VexaTextureSkip::ID = 0;

VexaTextureSkip::VexaTextureSkip() : FunctionPass(ID) {}

VexaTextureSkip::~VexaTextureSkip() = default;

bool VexaTextureSkip::runOnFunction(Function &F)
{
    // Kind 2 holds exactly when the module record has a fragment stage and
    // no compute stage, no OpenCL language leads it, and the function
    // record overrides nothing.
    if (drovane_function_kind(F) != FragmentKind)
        return false;

    SmallVector<CallInst *, 16> Candidates;
    for (BasicBlock &BB : F)
        for (Instruction &I : BB) {
            uint64_t Descriptor;
            // A descriptor that is no constant lies outside what the
            // emitter makes: such a call is never examined.
            if (isTextureCall(I) && cast<CallInst>(I).arg_size() > 2 &&
                vexa_constant_low64(cast<CallInst>(I).getArgOperand(2), Descriptor) && (Descriptor >> 12 & 7) != 4)
                Candidates.push_back(cast<CallInst>(&I));
        }

    VexaTextureSkipWalk Walk;
    bool Changed = false;
    for (CallInst *Tex : Candidates) {
        if (!feedsOnlyAcceptedConsumers(Tex, Walk))
            continue;
        Changed = true;
        auto *Old = cast<ConstantInt>(Tex->getArgOperand(2));
        if ((Old->getValue().getLoBits(64).getZExtValue() & SkipFlag) != 0)
            continue;
        // The new constant keeps the old one's type, so that a descriptor
        // wider than 64 bits still fits the call.
        APInt Value = Old->getValue();
        Value.setBit(28);
        Tex->replaceUsesOfWith(Old, ConstantInt::get(Old->getType(), Value));
    }
    return Changed;
}

FunctionPass *createVexaTextureSkipPass()
{
    return new VexaTextureSkip();
}

namespace {

RegisterPass<VexaTextureSkip> VexaTextureSkipRegistration("VexaTextureSkip", "", false, false);

} // namespace

} // namespace vexa
