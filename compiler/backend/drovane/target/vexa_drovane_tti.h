#ifndef VEXA_DROVANE_TTI_H
#define VEXA_DROVANE_TTI_H

// The Drovane cost and legality model: LLVM's basic model evaluated against
// the Drovane target lowering, with the answers of its own below. The
// target machine makes one per function (getTargetTransformInfo); LLVM's
// TargetTransformInfo model holds it by value.
//
// The six queries LLVM's TTI lacks are members here too; the Vexa IR passes
// reach them through the table drovane_tti_queries() gives the target
// machine's feature view, since no downcast reaches an implementation
// inside LLVM's model.

#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"

#include <llvm/Analysis/TargetTransformInfo.h>
#include <llvm/CodeGen/BasicTTIImpl.h>

#include <cstdint>

namespace vexa {
struct VexaPrecisionQueries;
struct VexaTTIQueries;
} // namespace vexa

namespace llvm {

class DrovaneTargetMachine;

class DrovaneTTIImpl final : public BasicTTIImplBase<DrovaneTTIImpl> {
    using BaseT = BasicTTIImplBase<DrovaneTTIImpl>;

  public:
    // The base's own alias is private.
    using TTI = TargetTransformInfo;

    // No flat address space.
    static constexpr unsigned NoFlatAddressSpace = ~0u;
    // The flat address space of shader kind 15.
    static constexpr unsigned FlatAddressSpace = 4;
    static constexpr uint32_t FlatShaderKind = 15;

    DrovaneTTIImpl(const DrovaneTargetMachine *TM, const Function &F);

    // What LLVM's basic model asks of its target.
    const DrovaneSubtarget *getST() const { return ST; }
    const DrovaneTargetLowering *getTLI() const { return TLI; }
    uint32_t getShaderKind() const { return ShaderKind; }

    InstructionCost getUserCost(const User *U, ArrayRef<const Value *> Operands, TTI::TargetCostKind CostKind);
    bool hasBranchDivergence() { return true; }
    bool isSourceOfDivergence(const Value *V);
    unsigned getFlatAddressSpace() { return ShaderKind == FlatShaderKind ? FlatAddressSpace : NoFlatAddressSpace; }

    // One register of each kind, so the vectorisers see a single 128-bit
    // vector register.
    unsigned getNumberOfRegisters(unsigned ClassID) const;
    TypeSize getRegisterBitWidth(TargetTransformInfo::RegisterKind K) const;
    unsigned getMinVectorRegisterBitWidth() const { return 8; }

    InstructionCost getArithmeticInstrCost(unsigned Opcode, Type *Ty, TTI::TargetCostKind CostKind,
                                           TTI::OperandValueKind Opd1Info = TTI::OK_AnyValue,
                                           TTI::OperandValueKind Opd2Info = TTI::OK_AnyValue,
                                           TTI::OperandValueProperties Opd1PropInfo = TTI::OP_None,
                                           TTI::OperandValueProperties Opd2PropInfo = TTI::OP_None,
                                           ArrayRef<const Value *> Args = ArrayRef<const Value *>(),
                                           const Instruction *CxtI = nullptr);
    InstructionCost getVectorInstrCost(unsigned Opcode, Type *Val, unsigned Index);
    // By the argument types when the attributes carry no argument values,
    // else by the values.
    InstructionCost getIntrinsicInstrCost(const IntrinsicCostAttributes &ICA, TTI::TargetCostKind CostKind);

    Type *getMemcpyLoopLoweringType(LLVMContext &Context, Value *Length, unsigned SrcAddrSpace, unsigned DestAddrSpace,
                                    unsigned SrcAlign, unsigned DestAlign) const;
    void getMemcpyLoopResidualLoweringType(SmallVectorImpl<Type *> &OpsOut, LLVMContext &Context,
                                           unsigned RemainingBytes, unsigned SrcAddrSpace, unsigned DestAddrSpace,
                                           unsigned SrcAlign, unsigned DestAlign) const;

    unsigned getLoadStoreVecRegBitWidth(unsigned AddrSpace) const;
    bool isLegalToVectorizeLoadChain(unsigned ChainSizeInBytes, Align Alignment, unsigned AddrSpace) const;
    bool isLegalToVectorizeStoreChain(unsigned ChainSizeInBytes, Align Alignment, unsigned AddrSpace) const;

    // The queries LLVM's TTI lacks, in their order.
    bool supportsTexCombine() const { return true; }
    bool flagQuery2() const { return true; }
    bool flagQuery3() const { return false; }
    bool scalarizerTypeQuery(Type *) const { return false; }
    bool scalarizerInstructionQuery(const Instruction &I);
    bool scalarizerOperandQuery(const Instruction &I, unsigned OpIdx);

  private:
    const DrovaneSubtarget *ST;
    const DrovaneTargetLowering *TLI;
    uint32_t ShaderKind;
};

// A chain of this many bytes is one the GPU loads or stores whole.
bool drovane_vectorizable_chain_size(unsigned ChainSizeInBytes);

// The table through which the Vexa IR passes ask a Drovane machine the
// queries above; the target machine's feature view points to it.
const vexa::VexaTTIQueries *drovane_tti_queries();

// The Drovane cost functions the model's own answers come from. Each takes
// the model it answers for; the model's hooks of the same task are the
// arguments' origin.
InstructionCost vexa_tti_user_cost(DrovaneTTIImpl &Impl, const User *U, ArrayRef<const Value *> Operands,
                                   TTI::TargetCostKind CostKind);
bool vexa_tti_is_source_of_divergence(DrovaneTTIImpl &Impl, const Value *V);
InstructionCost vexa_tti_arithmetic_cost(DrovaneTTIImpl &Impl, unsigned Opcode, Type *Ty, TTI::TargetCostKind CostKind,
                                         TTI::OperandValueKind Opd1Info, TTI::OperandValueKind Opd2Info,
                                         TTI::OperandValueProperties Opd1PropInfo,
                                         TTI::OperandValueProperties Opd2PropInfo, ArrayRef<const Value *> Args,
                                         const Instruction *CxtI);
InstructionCost vexa_tti_scalar_type_cost(DrovaneTTIImpl &Impl, unsigned Opcode, Type *Val);
// The attributes carry the intrinsic, return type, argument types (and
// values), fast-math flags and scalarisation cost.
InstructionCost vexa_tti_intrinsic_cost_types(DrovaneTTIImpl &Impl, const IntrinsicCostAttributes &ICA,
                                              TTI::TargetCostKind CostKind);
InstructionCost vexa_tti_intrinsic_cost_args(DrovaneTTIImpl &Impl, const IntrinsicCostAttributes &ICA,
                                             TTI::TargetCostKind CostKind);
void vexa_tti_memcpy_residual_types(const DrovaneTTIImpl &Impl, SmallVectorImpl<Type *> &OpsOut, LLVMContext &Context,
                                    unsigned RemainingBytes, unsigned SrcAddrSpace, unsigned DestAddrSpace,
                                    unsigned SrcAlign, unsigned DestAlign);
// The cost of legalising a vector type lane by lane: its lane count times
// LLVM's type-legalisation cost of its element type (1, doubled at each
// expansion or split until legal); a scalar type counts as one lane.
InstructionCost vexa_tti_per_lane_legalization_cost(const DrovaneTTIImpl &Impl, Type *Ty);
bool vexa_tti_scalarizer_instruction_query(DrovaneTTIImpl &Impl, const Instruction &I);
bool vexa_tti_scalarizer_operand_query(DrovaneTTIImpl &Impl, const Instruction &I, unsigned OpIdx);

// The precision-promotion pass's two questions, which LLVM 14's TTI cannot
// carry: whether V may be computed at a higher precision than its type, and
// whether its operand OpIdx may be given at one. False for null. The
// Drovane target sets drovane_precision_queries() as the answers of
// compiler/backend/passes' vexa_passes_precision_queries.h when it
// registers.
bool canPromotePrecision(const Value *V);
bool canPromoteOperandPrecision(const Value *V, unsigned OpIdx);
const vexa::VexaPrecisionQueries *drovane_precision_queries();

} // namespace llvm

#endif
