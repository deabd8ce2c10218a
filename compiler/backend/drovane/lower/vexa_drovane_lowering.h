#ifndef VEXA_DROVANE_LOWERING_H
#define VEXA_DROVANE_LOWERING_H

// The Drovane target lowering: which value types live in which register
// classes, the action of every operation the hardware does or does not do,
// the extending loads and truncating stores, the node kinds the target's
// combine sees, and the queries LLVM's DAG builder, legalizer and combiner
// ask. Everything is fixed by the constructor; the object is read-only
// afterwards.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/CodeGen/TargetLowering.h>

namespace llvm {

class DrovaneSubtarget;

// Type predicates over the MVT's own properties.
bool drovane_vt_scalar_int(MVT VT);
bool drovane_vt_int(MVT VT);
bool drovane_vt_int_vector(MVT VT);
// Integer vectors of 8- or 16-bit elements.
bool drovane_vt_small_int_vector(MVT VT);
bool drovane_vt_scalar_float(MVT VT);
bool drovane_vt_float_vector(MVT VT);
bool drovane_vt_f16_vector(MVT VT);
bool drovane_vt_scalar(MVT VT);
bool drovane_vt_vector(MVT VT);
// Fixed sizes from 65 to 128 bits.
bool drovane_vt_65_to_128_bits(MVT VT);
bool drovane_vt_any(MVT VT);

class DrovaneTargetLowering : public TargetLowering {
  public:
    DrovaneTargetLowering(const TargetMachine &TM, const DrovaneSubtarget &ST);

    const DrovaneSubtarget &getSubtarget() const { return ST; }

    // Queries (vexa_drovane_lowering_hooks.cpp).
    MVT getScalarShiftAmountTy(const DataLayout &DL, EVT VT) const override;
    bool isCheapToSpeculateCtlz() const override { return true; }
    bool enableAggressiveFMAFusion(EVT) const override { return false; }
    EVT getSetCCResultType(const DataLayout &DL, LLVMContext &Context, EVT VT) const override;
    bool getTgtMemIntrinsic(IntrinsicInfo &Info, const CallInst &I, MachineFunction &MF,
                            unsigned Intrinsic) const override;
    using TargetLowering::allowsMisalignedMemoryAccesses;
    bool allowsMisalignedMemoryAccesses(EVT VT, unsigned AddrSpace, Align Alignment, MachineMemOperand::Flags Flags,
                                        bool *Fast) const override;
    bool shouldNormalizeToSelectSequence(LLVMContext &, EVT) const override { return false; }
    bool isLegalAddressingMode(const DataLayout &DL, const AddrMode &AM, Type *Ty, unsigned AddrSpace,
                               Instruction *I = nullptr) const override;
    bool isFPExtFree(EVT, EVT) const override { return true; }
    bool isFNegFree(EVT) const override { return true; }
    bool isFAbsFree(EVT) const override { return true; }
    using TargetLowering::isFMAFasterThanFMulAndFAdd;
    bool isFMAFasterThanFMulAndFAdd(const MachineFunction &, EVT) const override { return true; }
    bool isTypeDesirableForOp(unsigned Opc, EVT VT) const override;
    bool CanLowerReturn(CallingConv::ID CallConv, MachineFunction &MF, bool IsVarArg,
                        const SmallVectorImpl<ISD::OutputArg> &Outs, LLVMContext &Context) const override;

    // Three-element vectors are held element by element in calls, whatever
    // register class the vector type has.
    MVT getRegisterTypeForCallingConv(LLVMContext &Context, CallingConv::ID CC, EVT VT) const override;
    unsigned getNumRegistersForCallingConv(LLVMContext &Context, CallingConv::ID CC, EVT VT) const override;
    unsigned getVectorTypeBreakdownForCallingConv(LLVMContext &Context, CallingConv::ID CC, EVT VT, EVT &IntermediateVT,
                                                  unsigned &NumIntermediates, MVT &RegisterVT) const override;

    // Operation hooks (vexa_drovane_lowering_hooks.cpp).
    void LowerOperationWrapper(SDNode *N, SmallVectorImpl<SDValue> &Results, SelectionDAG &DAG) const override;
    void ReplaceNodeResults(SDNode *N, SmallVectorImpl<SDValue> &Results, SelectionDAG &DAG) const override;
    void AdjustInstrPostInstrSelection(MachineInstr &MI, SDNode *Node) const override;
    void computeKnownBitsForTargetNode(const SDValue Op, KnownBits &Known, const APInt &DemandedElts,
                                       const SelectionDAG &DAG, unsigned Depth = 0) const override;
    unsigned ComputeNumSignBitsForTargetNode(SDValue Op, const APInt &DemandedElts, const SelectionDAG &DAG,
                                             unsigned Depth = 0) const override;

    // The operation lowering's dispatch (vexa_drovane_lowering_operations.cpp)
    // and the combine dispatch (vexa_drovane_lowering_dag_combine.cpp).
    SDValue LowerOperation(SDValue Op, SelectionDAG &DAG) const override;
    SDValue PerformDAGCombine(SDNode *N, DAGCombinerInfo &DCI) const override;
    // The incoming arguments (vexa_drovane_lowering_arguments.cpp), the
    // calls and returns (vexa_drovane_lowering_calls.cpp).
    SDValue LowerFormalArguments(SDValue Chain, CallingConv::ID CallConv, bool IsVarArg,
                                 const SmallVectorImpl<ISD::InputArg> &Ins, const SDLoc &DL, SelectionDAG &DAG,
                                 SmallVectorImpl<SDValue> &InVals) const override;
    SDValue LowerCall(CallLoweringInfo &CLI, SmallVectorImpl<SDValue> &InVals) const override;
    SDValue LowerReturn(SDValue Chain, CallingConv::ID CallConv, bool IsVarArg,
                        const SmallVectorImpl<ISD::OutputArg> &Outs, const SmallVectorImpl<SDValue> &OutVals,
                        const SDLoc &DL, SelectionDAG &DAG) const override;
    // The custom inserter (vexa_drovane_custom_inserter*.cpp).
    MachineBasicBlock *EmitInstrWithCustomInserter(MachineInstr &MI, MachineBasicBlock *MBB) const override;
    // A vector operation done one register piece at a time, the pieces put
    // into the wide result; an empty value for a scalar.
    virtual SDValue lowerPerPiece(SDValue Op, SelectionDAG &DAG) const;
    // The target intrinsics by number (vexa_drovane_lowering_intrinsics*.cpp):
    // a replacement, or an empty value that leaves the call to the selector.
    SDValue lowerIntrinsicWOChain(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerIntrinsicWithChain(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    // Node 288 of type VT over the uniform Name and Part (0 the whole 64-bit
    // slot, 1 its low word, 2 its high word). Name must outlive the DAG.
    SDValue lowerUniformRead(const char *Name, EVT VT, unsigned Part, const SDLoc &DL, SelectionDAG &DAG) const;
    // The low word, the high word or the whole of uniform slot Slot, by its
    // (possibly decorated) register name; empty past the uniform registers.
    SDValue lowerUniformLow(unsigned Slot, EVT VT, const SDLoc &DL, SelectionDAG &DAG) const;
    SDValue lowerUniformHigh(unsigned Slot, EVT VT, const SDLoc &DL, SelectionDAG &DAG) const;
    SDValue lowerUniformPair(unsigned Slot, EVT VT, const SDLoc &DL, SelectionDAG &DAG) const;
    // The results of a call out of the registers RetCC_Drovane gives them
    // (vexa_drovane_lowering_returns.cpp), each copy glued to the previous
    // one and the first to Glue when there is one; returns the chain.
    SDValue LowerCallResult(SDValue Chain, SDValue Glue, CallingConv::ID CallConv, bool IsVarArg,
                            const SmallVectorImpl<ISD::InputArg> &Ins, const SDLoc &DL, SelectionDAG &DAG,
                            SmallVectorImpl<SDValue> &InVals) const;

    // Value routines the lowerings share (vexa_drovane_lowering_routines.cpp).
    // V as type VT: V itself, else node 291.
    static SDValue reinterpretAs(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue V);
    // V packed as VT: node 304 for a vector VT, else V reinterpreted.
    static SDValue lanePack(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue V);
    // A node of N's kind and flags with type VT over Ops; a shift's amount
    // goes to the shift-amount type of VT.
    SDValue rebuildWithType(SDNode *N, EVT VT, ArrayRef<SDValue> Ops, SelectionDAG &DAG) const;
    // The low (Selector 1) or else the high word of the uniform N's first
    // operand names, as ResultVT.
    SDValue lowerUniformWordConstant(SDNode *N, uint64_t Selector, EVT ResultVT, SelectionDAG &DAG) const;

    // Lowerings of generic operations (vexa_drovane_lowering_generic*.cpp):
    // the replacement of result ResNo of N, or an empty value to leave N to
    // LLVM.
    SDValue lowerSelect(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerFAbs(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerCtpop(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerAtomicFence(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerIntToFloat(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerFloatToInt(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerBitreverse(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerAddrSpaceCast(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerSetCC(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerVSelect(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerScalarToVector(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerExtractVectorElt(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerBitcast(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerTruncate(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerAnd(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerExtLoad(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerAtomicLoadSub(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerMulHi(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    // The high half of N's product, from products of H-bit halves.
    SDValue expandMulHiByHalves(SDNode *N, unsigned H, SelectionDAG &DAG) const;
    // N done element by element and gathered into a vector again.
    SDValue unrollVectorOp(SDNode *N, SelectionDAG &DAG) const;

    // The target's combines (vexa_drovane_lowering_combines.cpp): N's
    // replacement, or an empty value to keep it.
    SDValue combineSignExtendInReg(SDNode *N, SelectionDAG &DAG) const;
    SDValue combineTruncate(SDNode *N, SelectionDAG &DAG) const;
    SDValue combineAndLane(SDNode *N, SelectionDAG &DAG) const;
    SDValue combineShiftLane(SDNode *N, SelectionDAG &DAG) const;
    SDValue combineLogic64(SDNode *N, SelectionDAG &DAG) const;
    SDValue combineHalfToFloat(SDNode *N, SelectionDAG &DAG) const;
    // The combines at the two levels the target combines in
    // (vexa_drovane_lowering_dag_combine.cpp), and the folding of piece
    // extractions (node 289).
    SDValue combineBeforeTypes(SDNode *N, SelectionDAG &DAG) const;
    SDValue combineAfterLegalisation(SDNode *N, SelectionDAG &DAG) const;
    SDValue combinePieceExtraction(SDNode *N, SelectionDAG &DAG) const;
    // Lane nodes 304-306: true with the replacement in Out.
    bool combineLaneNodes(SDNode *N, SelectionDAG &DAG, SDValue &Out) const;

  protected:
    // Untyped register tuples are represented by GP256Regs at no cost.
    std::pair<const TargetRegisterClass *, uint8_t> findRepresentativeClass(const TargetRegisterInfo *TRI,
                                                                            MVT VT) const override;

  private:
    // Sets Action for every type of Types that Pred accepts, except vector
    // types of exactly three elements.
    template <typename Pred> void setActionsWhere(unsigned Op, ArrayRef<MVT> Types, LegalizeAction Action, Pred P)
    {
        for (MVT VT : Types)
            if (P(VT) && !(VT.isVector() && VT.getVectorNumElements() == 3))
                setOperationAction(Op, VT, Action);
    }
    void setActionsWhere(unsigned Op, ArrayRef<MVT> Types, LegalizeAction Action)
    {
        setActionsWhere(Op, Types, Action, drovane_vt_any);
    }
    void setRegisterClasses();
    void setOperationActions();
    void setMemoryActions();
    void setFeatureActions();
    void setThreeHalvesActions();

    // The operation lowering's own routines, each (node, DAG) -> the
    // replacement, the node itself, or an empty value to leave it to LLVM.
    SDValue lowerSubtraction(SDValue Op, SelectionDAG &DAG) const;
    SDValue lowerBuildVector(SDValue Op, SelectionDAG &DAG) const;
    SDValue lowerInsertVectorElt(SDValue Op, SelectionDAG &DAG) const;
    SDValue lowerConcatVectors(SDValue Op, SelectionDAG &DAG) const;
    SDValue lowerExtractSubvector(SDValue Op, SelectionDAG &DAG) const;
    SDValue lowerDynamicStackAlloc(SDValue Op, SelectionDAG &DAG) const;

    // The intrinsic lowerings, each (call, result number, DAG).
    SDValue lowerUniformAtOffset(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerUniformVector(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerDerivCoarse(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerDerivFine(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerLanePermute(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerLanePermuteChained(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerAbsDiff(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerHalvingAdd(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerBitfieldExtract(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerBitfieldInsert(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerConvertIntrinsic(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerIntToFloatIntrinsic(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerTextureOp(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    // The chained intrinsics over special registers and uniform words
    // (vexa_drovane_lowering_system_regs.cpp).
    SDValue lowerUniformMemory(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerBlendTileWrite(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerForwardedCall(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerStorePosition(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;
    SDValue lowerViewportTransform(SDNode *N, unsigned ResNo, SelectionDAG &DAG) const;

    const DrovaneSubtarget &ST;
};

} // namespace llvm

#endif
