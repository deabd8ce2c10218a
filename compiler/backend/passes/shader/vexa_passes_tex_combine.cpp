/*
 * Rewrites texture calls from the groups and fused pairs that VexaTexCombineAnalysis recorded.
 * Groups come first, their eligible members merged two by two into dual calls; then the texture
 * call of each fused pair is replaced by one combined call. Both paths check constant operands and
 * emit the new call before they touch the old ones, so a refused pair keeps its calls. Replaced
 * calls are erased, which leaves the analysis holding pointers that must not be followed
 * afterwards.
 */
#include "compiler/backend/passes/shader/vexa_passes_tex_combine.h"

#include "compiler/backend/passes/support/vexa_passes_emit.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_tex_combine_analysis.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/PassRegistry.h>

using namespace llvm;

namespace vexa {

namespace {

constexpr uint64_t SkipFlag = uint64_t(1) << 28;

bool constantAtMost(const Value *V, uint64_t Limit, uint64_t &Out)
{
    return vexa_constant_low64(V, Out) && Out <= Limit;
}

uint64_t descriptorOf(const CallInst *Call)
{
    uint64_t Descriptor = 0;
    vexa_constant_low64(Call->getArgOperand(2), Descriptor);
    return Descriptor;
}

// F the earlier member of the group, S the later one.
void combinePair(Module &M, CallInst *F, CallInst *S)
{
    const uint64_t DescF = descriptorOf(F), DescS = descriptorOf(S);
    // The low 12 bits come from F alone, while the skip flag survives only if both members carry
    // it: 0x10000123 with 0x123 gives 0x123.
    const uint64_t Pair = (DescF & 0xFFF) | (DescF & DescS & SkipFlag);
    const intrinsic::ID Id = vexa_intrinsic_id(F) == intrinsic::drovane_tex_conv ? intrinsic::drovane_dual_tex_frag
                                                                                 : intrinsic::drovane_dual_tex_no_frag;
    Function *Declaration = intrinsic::getDeclaration(&M, Id, {S->getType(), F->getType()});

    // Group order need not be block order. The new call goes where the earlier of the two stands,
    // so that it dominates the uses of both results.
    Instruction *First = nullptr;
    for (Instruction &I : *F->getParent())
        if (&I == F || &I == S) {
            First = &I;
            break;
        }
    // The builder takes First's debug location.
    IRBuilder<> B(First);
    // Operands 0 and 1 are taken from F only, so the members of a group must agree on them.
    CallInst *Call = vexa_emit_fitting_call(
        B, Declaration,
        {F->getArgOperand(0), F->getArgOperand(1), B.getInt32(vexa_texture_pair_control(S, F)), B.getInt64(Pair)}, "");
    // A declaration the members' types do not fit leaves them alone.
    if (Call == nullptr)
        return;
    Value *Second = B.CreateExtractValue(Call, 0);
    Value *FirstResult = B.CreateExtractValue(Call, 1);
    // Uses move over before the erasure, since an instruction must have none left when it is
    // deleted. Element 0 belongs to S and element 1 to F, matching the type order given to the
    // declaration.
    S->replaceAllUsesWith(Second);
    F->replaceAllUsesWith(FirstResult);
    F->eraseFromParent();
    S->eraseFromParent();
}

// Members whose operands 3 and 4 are not constants of at most 3 drop out before pairing, so the
// calls around them can still pair up. Of five members left, 0 pairs with 1 and 2 with 3, and the
// last stays as it is.
void combineGroup(Module &M, ArrayRef<CallInst *> Group)
{
    SmallVector<CallInst *, 4> Members;
    for (CallInst *Call : Group) {
        uint64_t First, Second;
        if (constantAtMost(Call->getArgOperand(3), 3, First) && constantAtMost(Call->getArgOperand(4), 3, Second))
            Members.push_back(Call);
    }
    for (size_t I = 0; I + 1 < Members.size(); I += 2)
        combinePair(M, Members[I], Members[I + 1]);
}

// Needs a constant of at most 7 as the source's last operand, and equal constants of at most 3 in
// the texture call's operands 3 and 4. Only the texture call is erased; the source call stays.
void fuse(Module &M, const FusedPair &Record)
{
    CallInst *Source = Record.SourceCall, *Tex = Record.TexCall;
    uint64_t Sample, First, Second, Kind;
    if (Source == nullptr || Tex == nullptr || Source->arg_size() == 0 ||
        !constantAtMost(Source->getArgOperand(Source->arg_size() - 1), 7, Sample))
        return;
    if (!constantAtMost(Tex->getArgOperand(3), 3, First) || !vexa_constant_low64(Tex->getArgOperand(4), Second) ||
        Second != First)
        return;
    // Only the low 16 bits count, so 0x30002 qualifies; an operand that is no constant does not.
    const bool Kind2 = vexa_constant_low64(Source->getArgOperand(0), Kind) && (Kind & 0xFFFF) == 2;
    IRBuilder<> B(Tex);
    CallInst *Fused = vexa_emit_texture_pair_call(B, M, Tex->getType(), uint32_t(First), uint32_t(Sample),
                                                  B.getInt64(descriptorOf(Tex) & 0xFFFFFFFFu), Kind2, "");
    if (Fused == nullptr)
        return;
    Tex->replaceAllUsesWith(Fused);
    Tex->eraseFromParent();
}

} // namespace

char VexaTexCombine::ID = 0;

VexaTexCombine::VexaTexCombine() : ModulePass(ID)
{
    // The analysis must be in the registry before a pass manager looks it up.
    initializeVexaTexCombineAnalysisPass(*PassRegistry::getPassRegistry());
}

void VexaTexCombine::getAnalysisUsage(AnalysisUsage &AU) const
{
    AU.addRequired<VexaTexCombineAnalysis>();
    // Calls are replaced inside their blocks, and no branch or block changes.
    AU.setPreservesCFG();
}

bool VexaTexCombine::runOnModule(Module &M)
{
    const VexaTexCombineAnalysis &Found = getAnalysis<VexaTexCombineAnalysis>();
    for (const auto &Group : Found.Groups)
        combineGroup(M, Group);
    for (const FusedPair &Record : Found.FusedPairs)
        fuse(M, Record);
    return true;
}

ModulePass *createVexaTexCombinePass()
{
    return new VexaTexCombine();
}

namespace {

RegisterPass<VexaTexCombine> VexaTexCombineRegistration("VexaTexCombine", "", false, false);

} // namespace

} // namespace vexa
