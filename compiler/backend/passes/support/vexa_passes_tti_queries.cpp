/*
 * Answers cost-model questions by fetching the target's function table through its feature view
 * and forwarding the call to the matching entry. The wrappers are stateless and look the table up
 * again on each call; the null test comes first, so a missing table yields the fixed default
 * without touching an entry.
 */
#include "compiler/backend/passes/support/vexa_passes_tti_queries.h"
#include "compiler/backend/passes/support/vexa_passes_feature_view.h"

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instruction.h>

using namespace llvm;

namespace vexa {

namespace {

// LLVM's getFunction() does not allow for an instruction outside a block.
bool inFunction(const Instruction &I)
{
    // The block is tested before its parent, because a block can itself be detached from any
    // function.
    return I.getParent() != nullptr && I.getParent()->getParent() != nullptr;
}

} // namespace

const VexaTTIQueries *vexa_tti_queries(const TargetMachine &TM)
{
    const VexaFeatureView *View = vexa_feature_view(TM);
    return View != nullptr ? View->TTIQueries : nullptr;
}

bool vexa_tti_supports_tex_combine(const TargetMachine &TM, const Function &F)
{
    const VexaTTIQueries *Q = vexa_tti_queries(TM);
    return Q != nullptr && Q->SupportsTexCombine(TM, F);
}

bool vexa_tti_flag_query2(const TargetMachine &TM, const Function &F)
{
    const VexaTTIQueries *Q = vexa_tti_queries(TM);
    return Q != nullptr && Q->FlagQuery2(TM, F);
}

bool vexa_tti_flag_query3(const TargetMachine &TM, const Function &F)
{
    const VexaTTIQueries *Q = vexa_tti_queries(TM);
    // The default here is true, hence the inverted test: a missing table answers at once, and a
    // present one decides by itself.
    return Q == nullptr || Q->FlagQuery3(TM, F);
}

bool vexa_tti_scalarizer_type_query(const TargetMachine &TM, const Function &F, Type *Ty)
{
    const VexaTTIQueries *Q = vexa_tti_queries(TM);
    return Q != nullptr && Q->ScalarizerTypeQuery(TM, F, Ty);
}

bool vexa_tti_scalarizer_instruction(const TargetMachine &TM, const Instruction &I)
{
    // An instruction outside a function has no cost model to ask.
    const VexaTTIQueries *Q = vexa_tti_queries(TM);
    return Q != nullptr && inFunction(I) && Q->ScalarizerInstructionQuery(TM, I);
}

bool vexa_tti_scalarizer_operand(const TargetMachine &TM, const Instruction &I, unsigned OpIdx)
{
    const VexaTTIQueries *Q = vexa_tti_queries(TM);
    // OpIdx is handed on unchecked, so the caller must keep it within I's operands.
    return Q != nullptr && inFunction(I) && Q->ScalarizerOperandQuery(TM, I, OpIdx);
}

} // namespace vexa
