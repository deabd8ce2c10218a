// Which instructions the precision-promotion pass may compute at a higher
// precision than their type, and which operands it may give them at a
// higher precision: every operand of those, and every operand but the
// addend of the multiply-adds.

#include "compiler/backend/drovane/target/vexa_drovane_tti.h"
#include "compiler/backend/drovane/target/vexa_drovane_tti_costs.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"
#include "compiler/backend/passes/support/vexa_passes_precision_queries.h"

#include <llvm/IR/Instruction.h>
#include <llvm/IR/IntrinsicInst.h>

using namespace llvm;

namespace {

const DrovaneIntrinsicSpan PromotableIntrinsics[] = {{1426, 1426}, {1429, 1429}, {1435, 1435}, {1459, 1459}};
const DrovaneIntrinsicSpan MultiplyAddIntrinsics[] = {{1430, 1433}};
constexpr unsigned AddendOperand = 2;

bool promotableAsAWhole(const Value &V)
{
    if (const auto *I = dyn_cast<Instruction>(&V)) {
        switch (I->getOpcode()) {
        case Instruction::FAdd:
        case Instruction::FSub:
        case Instruction::FMul:
            return true;
        default:
            break;
        }
    }
    if (const auto *Call = dyn_cast<IntrinsicInst>(&V)) {
        switch (Call->getIntrinsicID()) {
        case Intrinsic::ceil:
        case Intrinsic::floor:
        case Intrinsic::nearbyint:
        case Intrinsic::rint:
        case Intrinsic::round:
        case Intrinsic::trunc:
            return true;
        default:
            break;
        }
    }
    return drovane_intrinsic_in(vexa::vexa_intrinsic_id(&V), PromotableIntrinsics);
}

bool isMultiplyAdd(const Value &V)
{
    const auto *Call = dyn_cast<IntrinsicInst>(&V);
    if (Call != nullptr && Call->getIntrinsicID() == Intrinsic::fma)
        return true;
    return drovane_intrinsic_in(vexa::vexa_intrinsic_id(&V), MultiplyAddIntrinsics);
}

const vexa::VexaPrecisionQueries DrovanePrecisionQueries = {canPromotePrecision, canPromoteOperandPrecision};

} // namespace

bool llvm::canPromotePrecision(const Value *V)
{
    return V != nullptr && promotableAsAWhole(*V);
}

bool llvm::canPromoteOperandPrecision(const Value *V, unsigned OpIdx)
{
    if (V == nullptr)
        return false;
    return promotableAsAWhole(*V) || (isMultiplyAdd(*V) && OpIdx != AddendOperand);
}

const vexa::VexaPrecisionQueries *llvm::drovane_precision_queries()
{
    return &DrovanePrecisionQueries;
}
