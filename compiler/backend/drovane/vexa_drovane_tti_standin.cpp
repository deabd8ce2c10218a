// The Drovane cost functions until they are written: each gives LLVM's
// basic model's answer, evaluated against the Drovane target lowering (and
// asking the Drovane hooks wherever LLVM's basic model asks a hook). The
// scalariser's queries answer as a target without them does: false.

#include "compiler/backend/drovane/vexa_drovane_tti.h"

using namespace llvm;

namespace {

using DrovaneBasicTTI = BasicTTIImplBase<DrovaneTTIImpl>;

// Upcasts to the CRTP base so that the calls below pick LLVM's own implementation. Called on
// DrovaneTTIImpl itself, a method of the same name declared there would win, and one that forwards
// to these functions would recurse without end.
DrovaneBasicTTI &basic(DrovaneTTIImpl &Impl)
{
    return Impl;
}

} // namespace

InstructionCost llvm::vexa_tti_user_cost(DrovaneTTIImpl &Impl, const User *U, ArrayRef<const Value *> Operands,
                                         TTI::TargetCostKind CostKind)
{
    return basic(Impl).getUserCost(U, Operands, CostKind);
}

bool llvm::vexa_tti_is_source_of_divergence(DrovaneTTIImpl &Impl, const Value *V)
{
    // LLVM's basic model answers false for any value, so nothing is reported as divergent from
    // here.
    return basic(Impl).isSourceOfDivergence(V);
}

InstructionCost llvm::vexa_tti_arithmetic_cost(DrovaneTTIImpl &Impl, unsigned Opcode, Type *Ty,
                                               TTI::TargetCostKind CostKind, TTI::OperandValueKind Opd1Info,
                                               TTI::OperandValueKind Opd2Info, TTI::OperandValueProperties Opd1PropInfo,
                                               TTI::OperandValueProperties Opd2PropInfo, ArrayRef<const Value *> Args,
                                               const Instruction *CxtI)
{
    return basic(Impl).getArithmeticInstrCost(Opcode, Ty, CostKind, Opd1Info, Opd2Info, Opd1PropInfo, Opd2PropInfo,
                                              Args, CxtI);
}

InstructionCost llvm::vexa_tti_scalar_type_cost(DrovaneTTIImpl &Impl, unsigned Opcode, Type *Val)
{
    // The basic model charges the legalisation of Val's scalar type and does not look at the
    // element index, so 0 serves for any lane.
    return basic(Impl).getVectorInstrCost(Opcode, Val, 0);
}

InstructionCost llvm::vexa_tti_intrinsic_cost_types(DrovaneTTIImpl &Impl, const IntrinsicCostAttributes &ICA,
                                                    TTI::TargetCostKind CostKind)
{
    // The same call serves both intrinsic entry points: the basic model itself checks whether ICA
    // carries argument values or only types.
    return basic(Impl).getIntrinsicInstrCost(ICA, CostKind);
}

InstructionCost llvm::vexa_tti_intrinsic_cost_args(DrovaneTTIImpl &Impl, const IntrinsicCostAttributes &ICA,
                                                   TTI::TargetCostKind CostKind)
{
    return basic(Impl).getIntrinsicInstrCost(ICA, CostKind);
}

void llvm::vexa_tti_memcpy_residual_types(const DrovaneTTIImpl &Impl, SmallVectorImpl<Type *> &OpsOut,
                                          LLVMContext &Context, unsigned RemainingBytes, unsigned SrcAddrSpace,
                                          unsigned DestAddrSpace, unsigned SrcAlign, unsigned DestAlign)
{
    // basic() takes a mutable reference, so the const Impl is cast here directly. The basic model
    // appends one i8 per remaining byte: 3 bytes left give three i8 entries in OpsOut.
    static_cast<const DrovaneBasicTTI &>(Impl).getMemcpyLoopResidualLoweringType(
        OpsOut, Context, RemainingBytes, SrcAddrSpace, DestAddrSpace, SrcAlign, DestAlign);
}

bool llvm::vexa_tti_scalarizer_instruction_query(DrovaneTTIImpl &, const Instruction &)
{
    return false;
}

bool llvm::vexa_tti_scalarizer_operand_query(DrovaneTTIImpl &, const Instruction &, unsigned)
{
    return false;
}
