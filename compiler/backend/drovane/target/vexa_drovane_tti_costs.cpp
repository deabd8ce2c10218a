// The Drovane arithmetic, vector-element, intrinsic and user costs and the
// memcpy residual types. Each answer is the same for every cost kind: the
// GPU's costs are not told apart by throughput, latency or size.

#include "compiler/backend/drovane/target/vexa_drovane_tti_costs.h"
#include "compiler/backend/drovane/target/vexa_drovane_tti.h"
#include "compiler/backend/passes/support/vexa_passes_ir_match.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instruction.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/Support/MathExtras.h>

#include <algorithm>
#include <cstdint>

using namespace llvm;

namespace {

using DrovaneBasicTTI = BasicTTIImplBase<DrovaneTTIImpl>;

DrovaneBasicTTI &basic(DrovaneTTIImpl &Impl)
{
    return Impl;
}

constexpr unsigned ExpensiveCost = TargetTransformInfo::TCC_Expensive;

// LLVM's generic costs differ by cost kind (a library call, a compare, a
// phi); one kind is asked of them so that every kind gets the same answer.
// Intrinsics as their throughput; other users as LLVM's user cost counts
// them, which leaves phi nodes free.
constexpr TargetTransformInfo::TargetCostKind GenericIntrinsicKind = TargetTransformInfo::TCK_RecipThroughput;
constexpr TargetTransformInfo::TargetCostKind GenericUserKind = TargetTransformInfo::TCK_SizeAndLatency;

// Intrinsics of this cost per result element, like llvm.pow.
const DrovaneIntrinsicSpan ExpensiveIntrinsics[] = {
    {1382, 1383}, {1385, 1390}, {1396, 1396}, {1398, 1398}, {1402, 1407}, {1414, 1418}, {1420, 1425}, {1427, 1428},
    {1484, 1494}, {1546, 1546}, {1548, 1553}, {1556, 1556}, {1558, 1560}, {1563, 1563}, {1565, 1566}, {1603, 1603},
    {1605, 1605}, {1616, 1617}, {1621, 1622}, {1625, 1629}, {1637, 1639}, {1645, 1648}, {1661, 1661}};

// Intrinsics that cost nothing as users when they cost at most one basic
// operation.
const DrovaneIntrinsicSpan FreeUserIntrinsics[] = {{1409, 1409}, {1436, 1451}, {1479, 1479},
                                                   {1519, 1519}, {1580, 1580}, {1615, 1615}};

// The width each element of a packed result takes at least; 0 for an
// intrinsic whose result is not packed.
unsigned packedElementBits(vexa::intrinsic::ID Id)
{
    switch (Id) {
    case 1379:
    case 1380:
    case 1381:
    case 1482:
    case 1483:
        return 8;
    case 1502:
        return 16;
    default:
        return 0;
    }
}

// LLVM knows the Drovane intrinsics as not_intrinsic, so only the call the
// attributes carry tells which one they are about; without a call they are
// about none.
vexa::intrinsic::ID drovaneIntrinsicOf(const IntrinsicCostAttributes &ICA)
{
    if (ICA.getID() != Intrinsic::not_intrinsic)
        return vexa::intrinsic::not_intrinsic;
    return vexa::vexa_intrinsic_id(ICA.getInst());
}

InstructionCost perResultElement(Type *RetTy, InstructionCost Each)
{
    if (isa<ScalableVectorType>(RetTy))
        return InstructionCost::getInvalid();
    if (auto *VT = dyn_cast<FixedVectorType>(RetTy))
        return Each * VT->getNumElements();
    return Each;
}

// The 32-bit words a result fills when each element takes at least
// MinBits.
InstructionCost packedResultCost(Type *RetTy, unsigned MinBits)
{
    if (isa<ScalableVectorType>(RetTy))
        return InstructionCost::getInvalid();
    auto *VT = dyn_cast<FixedVectorType>(RetTy);
    if (VT == nullptr || VT->getNumElements() <= 1)
        return 1;
    const uint64_t Bits = std::max<uint64_t>(VT->getScalarSizeInBits(), MinBits);
    return static_cast<InstructionCost::CostType>((VT->getNumElements() * Bits + 31) / 32);
}

InstructionCost arithmeticCost(const DrovaneTTIImpl &Impl, unsigned Opcode, Type *Ty)
{
    // The opcode table of the lowering knows arithmetic only; any other
    // opcode has no cost to give.
    if (!Instruction::isBinaryOp(Opcode) && Opcode != Instruction::FNeg)
        return InstructionCost::getInvalid();
    const DrovaneTargetLowering *TLI = Impl.getTLI();
    const unsigned ISD = static_cast<unsigned>(TLI->InstructionOpcodeToISD(Opcode));
    const std::pair<InstructionCost, MVT> LT = TLI->getTypeLegalizationCost(Impl.getDataLayout(), Ty);
    const unsigned OpCost = Ty->getScalarType()->isFloatingPointTy() ? 2 : 1;

    InstructionCost Cost;
    if (TLI->isOperationLegalOrPromote(ISD, LT.second)) {
        // Split parts cost twice: each also needs its share of the
        // splitting and joining.
        Cost = LT.first * OpCost;
        if (LT.first > 1)
            Cost *= 2;
    } else if (!TLI->isOperationExpand(ISD, LT.second)) {
        // Custom lowering: about two instructions per part.
        Cost = LT.first * (2 * OpCost);
    } else if (!Ty->isVectorTy()) {
        Cost = OpCost;
    } else {
        auto *VT = dyn_cast<FixedVectorType>(Ty);
        if (VT == nullptr)
            return InstructionCost::getInvalid();
        // Element by element, without the cost of taking the vector apart.
        Cost = arithmeticCost(Impl, Opcode, VT->getElementType()) * VT->getNumElements();
    }
    // 64-bit elements take two 32-bit operations.
    if (Ty->getScalarSizeInBits() == 64)
        Cost *= 2;
    return Cost;
}

} // namespace

InstructionCost llvm::vexa_tti_arithmetic_cost(DrovaneTTIImpl &Impl, unsigned Opcode, Type *Ty, TTI::TargetCostKind,
                                               TTI::OperandValueKind, TTI::OperandValueKind,
                                               TTI::OperandValueProperties, TTI::OperandValueProperties,
                                               ArrayRef<const Value *>, const Instruction *)
{
    return arithmeticCost(Impl, Opcode, Ty);
}

InstructionCost llvm::vexa_tti_scalar_type_cost(DrovaneTTIImpl &Impl, unsigned Opcode, Type *Val)
{
    // An element is read straight from its register.
    if (Opcode == Instruction::ExtractElement)
        return 0;
    return Impl.getTLI()->getTypeLegalizationCost(Impl.getDataLayout(), Val->getScalarType()).first;
}

InstructionCost llvm::vexa_tti_intrinsic_cost_types(DrovaneTTIImpl &Impl, const IntrinsicCostAttributes &ICA,
                                                    TTI::TargetCostKind)
{
    const vexa::intrinsic::ID Drovane = drovaneIntrinsicOf(ICA);
    if (ICA.getID() == Intrinsic::pow || drovane_intrinsic_in(Drovane, ExpensiveIntrinsics))
        return perResultElement(ICA.getReturnType(), ExpensiveCost);
    if (const unsigned MinBits = packedElementBits(Drovane))
        return packedResultCost(ICA.getReturnType(), MinBits);
    // LLVM's generic costing, which asks this model's hooks back.
    return basic(Impl).getIntrinsicInstrCost(ICA, GenericIntrinsicKind);
}

InstructionCost llvm::vexa_tti_intrinsic_cost_args(DrovaneTTIImpl &Impl, const IntrinsicCostAttributes &ICA,
                                                   TTI::TargetCostKind CostKind)
{
    SmallVector<Type *, 8> Types;
    for (const Value *Arg : ICA.getArgs())
        Types.push_back(Arg->getType());
    const IntrinsicCostAttributes ByTypes(ICA.getID(), ICA.getReturnType(), Types, ICA.getFlags(), ICA.getInst(),
                                          ICA.getScalarizationCost());
    return vexa_tti_intrinsic_cost_types(Impl, ByTypes, CostKind);
}

InstructionCost llvm::vexa_tti_user_cost(DrovaneTTIImpl &Impl, const User *U, ArrayRef<const Value *> Operands,
                                         TTI::TargetCostKind CostKind)
{
    if (const auto *Call = dyn_cast<IntrinsicInst>(U)) {
        SmallVector<Type *, 8> Types;
        for (const Value *Arg : Call->args())
            Types.push_back(Arg->getType());
        FastMathFlags FMF;
        if (Call->getType()->isFPOrFPVectorTy())
            FMF = Call->getFastMathFlags();
        // No scalarisation cost passed: the generic code works the overhead
        // out itself.
        const IntrinsicCostAttributes ICA(Call->getIntrinsicID(), Call->getType(), Types, FMF, Call);
        const InstructionCost Cost = vexa_tti_intrinsic_cost_types(Impl, ICA, CostKind);
        // A call that cannot be costed stays so rather than passing as
        // merely expensive.
        if (!Cost.isValid())
            return Cost;
        if (Cost > 1)
            return ExpensiveCost;
        if (drovane_intrinsic_in(vexa::vexa_intrinsic_id(Call), FreeUserIntrinsics))
            return TargetTransformInfo::TCC_Free;
    }
    return basic(Impl).getUserCost(U, Operands, GenericUserKind);
}

void llvm::vexa_tti_memcpy_residual_types(const DrovaneTTIImpl &, SmallVectorImpl<Type *> &OpsOut, LLVMContext &Context,
                                          unsigned RemainingBytes, unsigned, unsigned, unsigned, unsigned)
{
    // The widest byte vector the hardware moves at once that still fits,
    // whatever the alignments.
    Type *I8 = Type::getInt8Ty(Context);
    while (RemainingBytes > 0) {
        const unsigned Bytes = std::min(16u, static_cast<unsigned>(PowerOf2Floor(RemainingBytes)));
        OpsOut.push_back(Bytes == 1 ? I8 : FixedVectorType::get(I8, Bytes));
        RemainingBytes -= Bytes;
    }
}

// The scalariser's two queries keep the answer of a target without them
// until their rules are written.
bool llvm::vexa_tti_scalarizer_instruction_query(DrovaneTTIImpl &, const Instruction &)
{
    return false;
}

bool llvm::vexa_tti_scalarizer_operand_query(DrovaneTTIImpl &, const Instruction &, unsigned)
{
    return false;
}

bool llvm::drovane_intrinsic_in(vexa::intrinsic::ID Id, ArrayRef<DrovaneIntrinsicSpan> Spans)
{
    return any_of(Spans, [Id](const DrovaneIntrinsicSpan &S) { return Id >= S.First && Id <= S.Last; });
}
