/*
 * Answers cost and legality questions about Drovane, with fixed values here and the larger
 * calculations passed to the vexa_tti_ functions, which receive the model itself. LLVM reaches the
 * model through TargetTransformInfo; the Vexa IR passes reach it through DrovaneTTIQueries, whose
 * functions build a temporary model for each question. Either way the model takes its subtarget,
 * lowering and shader kind from the machine at construction.
 */
#include "compiler/backend/drovane/target/vexa_drovane_tti.h"
#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/passes/support/vexa_passes_tti_queries.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>

using namespace llvm;

// F must belong to a module, because its data layout is read through getParent(). TLI is read from
// ST, so ST has to stay declared before it. ShaderKind is a copy, and a later change on the
// machine does not reach this model.
DrovaneTTIImpl::DrovaneTTIImpl(const DrovaneTargetMachine *TM, const Function &F)
    : BaseT(TM, F.getParent()->getDataLayout()), ST(TM->getSubtargetImpl(F)), TLI(ST->getTargetLowering()),
      ShaderKind(TM->getShaderKind())
{
}

// The base class finds these methods by static dispatch, not through virtual functions. A
// signature that drifts from LLVM's would hide nothing useful and could leave the base's answer in
// use without a compile error.
InstructionCost DrovaneTTIImpl::getUserCost(const User *U, ArrayRef<const Value *> Operands,
                                            TTI::TargetCostKind CostKind)
{
    return vexa_tti_user_cost(*this, U, Operands, CostKind);
}

bool DrovaneTTIImpl::isSourceOfDivergence(const Value *V)
{
    return vexa_tti_is_source_of_divergence(*this, V);
}

unsigned DrovaneTTIImpl::getNumberOfRegisters(unsigned) const
{
    return 1;
}

// A 128-bit vector register holds four 32-bit lanes. The same 16 bytes recur in the memcpy type
// and the load/store width below, so keep the three in step.
TypeSize DrovaneTTIImpl::getRegisterBitWidth(TargetTransformInfo::RegisterKind K) const
{
    switch (K) {
    case TargetTransformInfo::RGK_Scalar:
        return TypeSize::getFixed(32);
    case TargetTransformInfo::RGK_FixedWidthVector:
        return TypeSize::getFixed(128);
    case TargetTransformInfo::RGK_ScalableVector:
        break;
    }
    // No scalable vector registers.
    return TypeSize::getScalable(0);
}

InstructionCost DrovaneTTIImpl::getArithmeticInstrCost(unsigned Opcode, Type *Ty, TTI::TargetCostKind CostKind,
                                                       TTI::OperandValueKind Opd1Info, TTI::OperandValueKind Opd2Info,
                                                       TTI::OperandValueProperties Opd1PropInfo,
                                                       TTI::OperandValueProperties Opd2PropInfo,
                                                       ArrayRef<const Value *> Args, const Instruction *CxtI)
{
    return vexa_tti_arithmetic_cost(*this, Opcode, Ty, CostKind, Opd1Info, Opd2Info, Opd1PropInfo, Opd2PropInfo, Args,
                                    CxtI);
}

// The lane index is dropped, so inserting or extracting costs the same at every position.
InstructionCost DrovaneTTIImpl::getVectorInstrCost(unsigned Opcode, Type *Val, unsigned)
{
    return vexa_tti_scalar_type_cost(*this, Opcode, Val);
}

InstructionCost DrovaneTTIImpl::getIntrinsicInstrCost(const IntrinsicCostAttributes &ICA, TTI::TargetCostKind CostKind)
{
    if (ICA.isTypeBasedOnly())
        return vexa_tti_intrinsic_cost_types(*this, ICA, CostKind);
    return vexa_tti_intrinsic_cost_args(*this, ICA, CostKind);
}

// The main loop moves 16 bytes a step. A 40-byte copy takes two steps and leaves 8 bytes for
// getMemcpyLoopResidualLoweringType.
Type *DrovaneTTIImpl::getMemcpyLoopLoweringType(LLVMContext &Context, Value *, unsigned, unsigned, unsigned,
                                                unsigned) const
{
    return FixedVectorType::get(Type::getInt8Ty(Context), 16);
}

// LLVM emits a load and a store for each type appended to OpsOut, so for a copy of known length
// their sizes must add up to RemainingBytes.
void DrovaneTTIImpl::getMemcpyLoopResidualLoweringType(SmallVectorImpl<Type *> &OpsOut, LLVMContext &Context,
                                                       unsigned RemainingBytes, unsigned SrcAddrSpace,
                                                       unsigned DestAddrSpace, unsigned SrcAlign,
                                                       unsigned DestAlign) const
{
    vexa_tti_memcpy_residual_types(*this, OpsOut, Context, RemainingBytes, SrcAddrSpace, DestAddrSpace, SrcAlign,
                                   DestAlign);
}

unsigned DrovaneTTIImpl::getLoadStoreVecRegBitWidth(unsigned) const
{
    return 128;
}

// Up to 16 bytes this accepts 1, 2, 3, 4, 6, 8, 12 and 16: three 32-bit values (12) pass, five
// 16-bit values (10) do not. Larger sizes fall to the default and are accepted, so the 16-byte
// limit comes from getLoadStoreVecRegBitWidth, not from here.
bool llvm::drovane_vectorizable_chain_size(unsigned ChainSizeInBytes)
{
    switch (ChainSizeInBytes) {
    case 5:
    case 7:
    case 9:
    case 10:
    case 11:
    case 13:
    case 14:
    case 15:
        return false;
    default:
        return true;
    }
}

bool DrovaneTTIImpl::isLegalToVectorizeLoadChain(unsigned ChainSizeInBytes, Align, unsigned) const
{
    return drovane_vectorizable_chain_size(ChainSizeInBytes);
}

bool DrovaneTTIImpl::isLegalToVectorizeStoreChain(unsigned ChainSizeInBytes, Align, unsigned) const
{
    return drovane_vectorizable_chain_size(ChainSizeInBytes);
}

bool DrovaneTTIImpl::scalarizerInstructionQuery(const Instruction &I)
{
    return vexa_tti_scalarizer_instruction_query(*this, I);
}

bool DrovaneTTIImpl::scalarizerOperandQuery(const Instruction &I, unsigned OpIdx)
{
    return vexa_tti_scalarizer_operand_query(*this, I, OpIdx);
}

namespace {

// The feature view that carries this table is a Drovane machine's only,
// so the downcasts are safe.
DrovaneTTIImpl modelOf(const TargetMachine &TM, const Function &F)
{
    // Built afresh for each query, so the answer reflects the machine's current shader kind.
    return DrovaneTTIImpl(static_cast<const DrovaneTargetMachine *>(&TM), F);
}

bool supportsTexCombine(const TargetMachine &TM, const Function &F)
{
    return modelOf(TM, F).supportsTexCombine();
}

bool flagQuery2(const TargetMachine &TM, const Function &F)
{
    return modelOf(TM, F).flagQuery2();
}

bool flagQuery3(const TargetMachine &TM, const Function &F)
{
    return modelOf(TM, F).flagQuery3();
}

bool scalarizerTypeQuery(const TargetMachine &TM, const Function &F, Type *Ty)
{
    return modelOf(TM, F).scalarizerTypeQuery(Ty);
}

bool scalarizerInstructionQuery(const TargetMachine &TM, const Instruction &I)
{
    // The function is taken from the instruction, which must therefore already be inserted in one.
    return modelOf(TM, *I.getFunction()).scalarizerInstructionQuery(I);
}

bool scalarizerOperandQuery(const TargetMachine &TM, const Instruction &I, unsigned OpIdx)
{
    return modelOf(TM, *I.getFunction()).scalarizerOperandQuery(I, OpIdx);
}

// Filled by position, so the order must follow VexaTTIQueries. The first three functions have the
// same signature, and swapping them would still compile.
const vexa::VexaTTIQueries DrovaneTTIQueries = {
    supportsTexCombine,    flagQuery2, flagQuery3, scalarizerTypeQuery, scalarizerInstructionQuery,
    scalarizerOperandQuery};

} // namespace

// Prices the element type and not the vector, so splitting the vector itself never enters the
// result. With an element cost of 2, four lanes give 8 and a scalar gives 2.
InstructionCost llvm::vexa_tti_per_lane_legalization_cost(const DrovaneTTIImpl &Impl, Type *Ty)
{
    auto *VT = dyn_cast<FixedVectorType>(Ty);
    Type *Lane = VT != nullptr ? VT->getElementType() : Ty;
    const unsigned Lanes = VT != nullptr ? VT->getNumElements() : 1;
    return Impl.getTLI()->getTypeLegalizationCost(Impl.getDataLayout(), Lane).first * Lanes;
}

// Points to a constant with static lifetime, so machines can share it and nobody frees it.
const vexa::VexaTTIQueries *llvm::drovane_tti_queries()
{
    return &DrovaneTTIQueries;
}
