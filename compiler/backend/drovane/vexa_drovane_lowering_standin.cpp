// The selection share's operations of the target lowering, until they
// land: the dispatch to the generic lowerings, the target combines, the
// variable-argument nodes and the intrinsics (LLVM takes the other nodes;
// scalar SUB, FSUB and the scalar AND, SETCC, SELECT and TRUNCATE no
// lowering rewrites stay for the patterns, a compare narrower than a word
// widened to one first), wide vector operations unrolled, entry-point
// arguments read from their uniform words, return values in the return
// convention's registers and node 317.

#include "compiler/backend/drovane/vexa_drovane_calling_conv.h"
#include "compiler/backend/drovane/vexa_drovane_dag_combines.h"
#include "compiler/backend/drovane/vexa_drovane_dag_utils.h"
#include "compiler/backend/drovane/vexa_drovane_isa.h"
#include "compiler/backend/drovane/vexa_drovane_isd.h"
#include "compiler/backend/drovane/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/vexa_drovane_machine_function_info.h"
#include "compiler/backend/drovane/vexa_drovane_subtarget.h"
#include "compiler/backend/drovane/vexa_drovane_varargs.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/Support/ErrorHandling.h>

using namespace llvm;

namespace {

// A scalar integer compare of fewer than 32 bits, as a word compare of
// both sides widened the way the condition reads them: the compare
// patterns are the word's, and a narrow compare left to them fails
// selection. SETCC stays Custom at the narrow type, so LLVM does not narrow
// the word compare again after legalisation.
SDValue pWidenNarrowSetCC(SDValue Op, SelectionDAG &DAG)
{
    SDLoc DL(Op);
    EVT NarrowVT = Op.getOperand(0).getValueType();
    ISD::CondCode CC = cast<CondCodeSDNode>(Op.getOperand(2))->get();
    bool Signed = ISD::isSignedIntSetCC(CC);
    auto Widen = [&](SDValue V) {
        SDValue Wide = DAG.getNode(ISD::ANY_EXTEND, DL, MVT::i32, V);
        return Signed ? DAG.getNode(ISD::SIGN_EXTEND_INREG, DL, MVT::i32, Wide, DAG.getValueType(NarrowVT))
                      : DAG.getZeroExtendInReg(Wide, DL, NarrowVT);
    };
    SDValue Compare = DAG.getSetCC(DL, MVT::i32, Widen(Op.getOperand(0)), Widen(Op.getOperand(1)), CC);
    return DAG.getZExtOrTrunc(Compare, DL, Op.getValueType());
}

bool pNarrowScalarIntSetCC(SDValue Op)
{
    EVT VT = Op.getOperand(0).getValueType();
    return !Op.getValueType().isVector() && VT.isScalarInteger() && VT.getSizeInBits() < 32;
}

// The node as it is, for the patterns, where no lowering applies: LLVM's
// expansion of a subtraction is folded back into one by the combiner, which
// would then expand it again without end, and a compare or select expands
// into the other without end.
SDValue pKeptForPatterns(SDValue Op)
{
    return Op.getValueType().isVector() ? SDValue() : Op;
}

// A combine of the shared helpers, run only at its level.
SDValue pHelperCombine(bool AtLevel, bool (*Combine)(SelectionDAG &, SDNode *, SDValue &), SDNode *N, SelectionDAG &DAG)
{
    SDValue Out;
    return AtLevel && Combine(DAG, N, Out) ? Out : SDValue();
}

} // namespace

SDValue DrovaneTargetLowering::LowerOperation(SDValue Op, SelectionDAG &DAG) const
{
    switch (Op.getOpcode()) {
    case ISD::INTRINSIC_WO_CHAIN:
        return lowerIntrinsicWOChain(Op.getNode(), Op.getResNo(), DAG);
    case ISD::INTRINSIC_W_CHAIN:
    case ISD::INTRINSIC_VOID:
        return lowerIntrinsicWithChain(Op.getNode(), Op.getResNo(), DAG);
    case ISD::VASTART:
        return drovane_lower_vastart(Op.getNode(), DAG, *this);
    case ISD::VAARG:
        return drovane_lower_vaarg(Op.getNode(), DAG, *this);
    case ISD::VACOPY:
        return drovane_lower_vacopy(Op.getNode(), DAG, *this);
    case ISD::VAEND:
        return drovane_lower_vaend(Op.getNode());
    case ISD::ADD:
    case ISD::MUL:
    case ISD::SADDSAT:
    case ISD::UADDSAT:
    case ISD::FADD:
    case ISD::FMUL:
    case ISD::FMA:
    case ISD::OR:
    case ISD::XOR:
    case ISD::SHL:
    case ISD::SRA:
    case ISD::SRL:
    case ISD::SIGN_EXTEND_INREG:
    case ISD::FP_ROUND:
    case ISD::FCEIL:
    case ISD::FTRUNC:
    case ISD::FRINT:
    case ISD::FNEARBYINT:
    case ISD::FROUND:
    case ISD::FFLOOR:
        return splitWideVectorOp(Op.getNode(), Op.getResNo(), DAG);
    case ISD::SELECT:
        if (SDValue R = lowerSelect(Op.getNode(), Op.getResNo(), DAG))
            return R;
        return pKeptForPatterns(Op);
    case ISD::SETCC:
        if (SDValue R = lowerSetCC(Op.getNode(), Op.getResNo(), DAG))
            return R;
        if (pNarrowScalarIntSetCC(Op))
            return pWidenNarrowSetCC(Op, DAG);
        return pKeptForPatterns(Op);
    case ISD::TRUNCATE:
        if (SDValue R = lowerTruncate(Op.getNode(), Op.getResNo(), DAG))
            return R;
        return pKeptForPatterns(Op);
    case ISD::AND:
        // The selector has no zero extension from 8 or 16 bits yet, so only
        // the 64-bit mask of the low word is rewritten; word masks stay.
        if (Op.getValueType() == MVT::i64)
            if (SDValue R = lowerAnd(Op.getNode(), Op.getResNo(), DAG))
                return R;
        return pKeptForPatterns(Op);
    case ISD::SUB:
    case ISD::FSUB:
        return pKeptForPatterns(Op);
    case ISD::FABS:
        return lowerFAbs(Op.getNode(), Op.getResNo(), DAG);
    case ISD::CTPOP:
        return lowerCtpop(Op.getNode(), Op.getResNo(), DAG);
    case ISD::ATOMIC_FENCE:
        return lowerAtomicFence(Op.getNode(), Op.getResNo(), DAG);
    case ISD::BITREVERSE:
        return lowerBitreverse(Op.getNode(), Op.getResNo(), DAG);
    case ISD::ADDRSPACECAST:
        return lowerAddrSpaceCast(Op.getNode(), Op.getResNo(), DAG);
    case ISD::VSELECT:
        return lowerVSelect(Op.getNode(), Op.getResNo(), DAG);
    case ISD::SCALAR_TO_VECTOR:
        return lowerScalarToVector(Op.getNode(), Op.getResNo(), DAG);
    case ISD::EXTRACT_VECTOR_ELT:
        return lowerExtractVectorElt(Op.getNode(), Op.getResNo(), DAG);
    case ISD::BITCAST:
        return lowerBitcast(Op.getNode(), Op.getResNo(), DAG);
    case ISD::LOAD:
        return lowerExtLoad(Op.getNode(), Op.getResNo(), DAG);
    case ISD::ATOMIC_LOAD_SUB:
        return lowerAtomicLoadSub(Op.getNode(), Op.getResNo(), DAG);
    case ISD::MULHU:
    case ISD::MULHS:
        return lowerMulHi(Op.getNode(), Op.getResNo(), DAG);
    default:
        return SDValue();
    }
}

SDValue DrovaneTargetLowering::splitWideVectorOp(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    if (!N->getValueType(0).isVector())
        return SDValue();
    return DAG.UnrollVectorOp(N);
}

SDValue DrovaneTargetLowering::PerformDAGCombine(SDNode *N, DAGCombinerInfo &DCI) const
{
    SelectionDAG &DAG = DCI.DAG;
    // The boolean combines work on the types as the program has them; the
    // lane, clamp and rounding ones on the legal nodes.
    const bool Early = DCI.isBeforeLegalize();
    const bool Late = DCI.isAfterLegalizeDAG();
    switch (N->getOpcode()) {
    case ISD::AND:
        if (SDValue R = combineAndLane(N, DAG))
            return R;
        if (SDValue R = combineLogic64(N, DAG))
            return R;
        return pHelperCombine(Early, drovane_combine_bool_logic, N, DAG);
    case ISD::OR:
    case ISD::XOR:
        if (SDValue R = combineLogic64(N, DAG))
            return R;
        return pHelperCombine(Early, drovane_combine_bool_logic, N, DAG);
    case ISD::SRA:
    case ISD::SRL:
        return combineShiftLane(N, DAG);
    case ISD::TRUNCATE:
        return combineTruncate(N, DAG);
    case ISD::SIGN_EXTEND_INREG:
        return combineSignExtendInReg(N, DAG);
    case ISD::FP_EXTEND:
        return combineHalfToFloat(N, DAG);
    case DrovaneISD::LANE_0:
    case DrovaneISD::LANES:
    case DrovaneISD::HALF_1: {
        SDValue R;
        return combineLaneNodes(N, DAG, R) ? R : SDValue();
    }
    case ISD::EXTRACT_VECTOR_ELT:
        return pHelperCombine(Early, drovane_combine_bool_extract, N, DAG);
    case ISD::VECTOR_SHUFFLE:
        return pHelperCombine(Early, drovane_combine_splat_shuffle, N, DAG);
    case ISD::SELECT:
        return pHelperCombine(Early, drovane_combine_select, N, DAG);
    case ISD::SETCC:
        return pHelperCombine(Early, drovane_combine_bool_setcc, N, DAG);
    case ISD::SINT_TO_FP:
    case ISD::UINT_TO_FP:
        return pHelperCombine(Early, drovane_combine_bool_to_fp, N, DAG);
    case ISD::BRCOND:
        return pHelperCombine(Early, drovane_combine_brcond, N, DAG);
    case ISD::BUILD_VECTOR:
        return Late ? drovane_combine_build_vector(N, 0, DAG) : SDValue();
    case ISD::FP_ROUND:
        return pHelperCombine(Late, drovane_combine_fp_round_pair, N, DAG);
    case ISD::FMINNUM:
    case ISD::FMAXNUM:
        return pHelperCombine(Late, drovane_combine_min_max_clamp, N, DAG);
    case DrovaneISD::CLAMP_0_INF:
    case DrovaneISD::CLAMP_M1_1:
    case DrovaneISD::CLAMP_0_1:
        return pHelperCombine(Late, drovane_combine_clamp_of_reinterpret, N, DAG);
    default:
        return SDValue();
    }
}

SDValue DrovaneTargetLowering::LowerFormalArguments(SDValue Chain, CallingConv::ID CallConv, bool IsVarArg,
                                                    const SmallVectorImpl<ISD::InputArg> &Ins, const SDLoc &DL,
                                                    SelectionDAG &DAG, SmallVectorImpl<SDValue> &InVals) const
{
    SmallVector<CCValAssign, 16> Locs;
    DrovaneCCState State(CallConv, IsVarArg, DAG.getMachineFunction(), Locs, *DAG.getContext());
    State.NextWord = 26;
    State.WordLimit = 256;
    for (unsigned I = 0, E = Ins.size(); I != E; ++I) {
        MVT VT = Ins[I].VT;
        // An argument that does not fit reads as undefined.
        if (CC_Drovane_EntryPoint(I, VT, VT, CCValAssign::Full, Ins[I].Flags, State)) {
            InVals.push_back(DAG.getUNDEF(VT));
            continue;
        }
        const CCValAssign &Loc = Locs.back();
        SDValue Word = DAG.getNode(DrovaneISD::UNIFORM_READ, DL, Loc.getLocVT(),
                                   DAG.getTargetConstant(Loc.getLocReg(), DL, MVT::i32));
        if (Loc.getLocVT() != VT)
            Word = Loc.getLocInfo() == CCValAssign::FPExt ? DAG.getFPExtendOrRound(Word, DL, VT)
                                                          : DAG.getNode(ISD::TRUNCATE, DL, VT, Word);
        InVals.push_back(Word);
    }
    if (IsVarArg) {
        DrovaneMachineFunctionInfo &Info = drovane_function_info(DAG.getMachineFunction());
        Info.VarArgsFlag = 1;
        drovane_record_varargs_offset(Info.VarArgsOffset, State);
    }
    return Chain;
}

SDValue DrovaneTargetLowering::LowerCall(CallLoweringInfo &, SmallVectorImpl<SDValue> &) const
{
    report_fatal_error("Drovane function calls are not lowered yet", false);
}

SDValue DrovaneTargetLowering::LowerReturn(SDValue Chain, CallingConv::ID CallConv, bool IsVarArg,
                                           const SmallVectorImpl<ISD::OutputArg> &Outs,
                                           const SmallVectorImpl<SDValue> &OutVals, const SDLoc &DL,
                                           SelectionDAG &DAG) const
{
    SmallVector<CCValAssign, 16> Locs;
    CCState State(CallConv, IsVarArg, DAG.getMachineFunction(), Locs, *DAG.getContext());
    // CanLowerReturn has let through only what the convention places.
    State.AnalyzeReturn(Outs, RetCC_Drovane);
    SDValue Glue;
    SmallVector<SDValue, 8> Ops{Chain};
    for (unsigned I = 0, E = Locs.size(); I != E; ++I) {
        Chain = DAG.getCopyToReg(Chain, DL, Locs[I].getLocReg(), OutVals[I], Glue);
        Glue = Chain.getValue(1);
        Ops.push_back(DAG.getRegister(Locs[I].getLocReg(), Locs[I].getLocVT()));
    }
    Ops[0] = Chain;
    if (Glue.getNode() != nullptr)
        Ops.push_back(Glue);
    return DAG.getNode(DrovaneISD::RETURN, DL, MVT::Other, Ops);
}
