/*
 * Scans the function once, reloading half varyings as it meets them but only collecting the other
 * half operations, which promoteHalfRegions then handles together. TTI is set before the scan
 * because the pass object itself is handed to that promotion. A replaced load is left in its block
 * without uses, and the function counts as changed if either step changed it.
 */
#include "compiler/backend/passes/prepare/vexa_passes_promote_precision.h"

#include "compiler/backend/passes/prepare/vexa_passes_half_promotion.h"
#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_precision_queries.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/InitializePasses.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

namespace vexa {

namespace vi = intrinsic;

namespace {

bool isHalfOrHalfVector(const Type *T)
{
    return T->getScalarType()->isHalfTy();
}

bool isVaryingLoad(const Instruction &I)
{
    // A range test that relies on the order of the intrinsic enumeration: an id placed between
    // these two bounds is taken for a varying load.
    vi::ID Id = vexa_intrinsic_id(&I);
    return Id >= vi::drovane_ld_var && Id <= vi::drovane_ld_var_center_auto;
}

} // namespace

char VexaPromotePrecision::ID = 0;

VexaPromotePrecision::VexaPromotePrecision() : FunctionPass(ID)
{
    // Registers the analysis that getAnalysisUsage requires; repeated calls have no effect.
    initializeTargetTransformInfoWrapperPassPass(*PassRegistry::getPassRegistry());
}

StringRef VexaPromotePrecision::getPassName() const
{
    return "Vexa Promote Precision";
}

void VexaPromotePrecision::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<TargetTransformInfoWrapperPass>();
    AU.setPreservesCFG();
}

bool VexaPromotePrecision::reloadVarying(CallInst *V)
{
    IRBuilder<> Builder(V);
    HalfUseFlags Flags;
    analyseHalfUses(V, Flags);
    uint64_t Packed;
    // Without its packed constant the load cannot be rebuilt.
    if (V->arg_size() < 2 || !vexa_constant_low64(V->getArgOperand(0), Packed))
        return false;
    // The constant packs two 16-bit fields: 0x00020001 gives A = 1 and B = 2.
    const uint32_t A = uint32_t(Packed & 0xFFFFu);
    const uint32_t B = uint32_t(Packed >> 16 & 0xFFFFu);
    // A non-float use rules the reload out. Otherwise one full-precision use is enough; without
    // one, no use may be half-capable and both fields must be zero.
    if (Flags.NonFloatUse || !(Flags.FullPrecisionUse || (!Flags.HalfCapableUse && A == 0 && B == 0)))
        return false;
    Type *FloatTy = Builder.getFloatTy();
    Type *NewTy = FloatTy;
    if (auto *Vector = dyn_cast<VectorType>(V->getType()))
        NewTy = VectorType::get(FloatTy, Vector->getElementCount());
    Module &M = *V->getModule();
    const unsigned Args = V->arg_size();
    CallInst *Reload = nullptr;
    if (A != 0) {
        // The centre loads have no sample operand to take over.
        if (Args < 3)
            return false;
        Reload =
            vexa_emit_intrinsic_1520(Builder, M, NewTy, A, B, V->getArgOperand(Args - 2), V->getArgOperand(Args - 1));
    } else {
        // With A zero only the last argument is carried over, whereas the other form takes the
        // last two.
        Reload = vexa_emit_intrinsic_1523(Builder, M, NewTy, B, V->getArgOperand(Args - 1));
    }
    if (Reload == nullptr)
        return false;
    // Truncating back to the old type lets the existing users stay as they are.
    Value *Truncated = Builder.CreateFPTrunc(Reload, V->getType());
    V->replaceAllUsesWith(Truncated);
    return true;
}

bool VexaPromotePrecision::runOnFunction(Function &F)
{
    TTI = &getAnalysis<TargetTransformInfoWrapperPass>().getTTI(F);
    SmallVector<Instruction *, 8> Candidates;
    bool Reloaded = false;
    for (BasicBlock &BB : F)
        for (Instruction &I : BB) {
            Type *Ty = I.getType();
            if (isVaryingLoad(I) && isHalfOrHalfVector(Ty)) {
                // The reload and its truncation go in front of I, so this loop does not meet them
                // and the truncation does not become a candidate.
                Reloaded |= reloadVarying(cast<CallInst>(&I));
                continue;
            }
            if (Ty->isVectorTy())
                continue;
            // A truncation whose source is free is not collected by the first test.
            if ((isHalfTruncation(&I) && !hasFreeSingleUseSource(&I)) ||
                (Ty->isHalfTy() && vexa_can_promote_precision(&I)))
                Candidates.push_back(&I);
        }
    bool Promoted = promoteHalfRegions(*this, F, Candidates);
    return Promoted || Reloaded;
}

FunctionPass *createVexaPromotePrecisionPass()
{
    return new VexaPromotePrecision();
}

namespace {

RegisterPass<VexaPromotePrecision> VexaPromotePrecisionRegistration("VexaPromotePrecision", "", false, false);

} // namespace

} // namespace vexa
