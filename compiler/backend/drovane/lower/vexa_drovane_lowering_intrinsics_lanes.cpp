// The intrinsics that read other lanes: screen-space derivatives within a
// quad (x across lane bit 0, y across lane bit 1) and the lane permutes.

#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_intrinsics.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_support.h"
#include "compiler/backend/drovane/lower/vexa_drovane_subtarget.h"
#include "compiler/llvm-changes/ir/vexa_llx_intrinsics.h"

#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;
namespace vi = vexa::intrinsic;

namespace {

// Lane-mode codes (modifier values).
enum : unsigned {
    CodeAccumulate = 6,
    CodeShift = 148,
    CodeSubgroup2 = 157,
    CodeSubgroup4 = 158,
    CodeSubgroup8 = 159,
    CodeXor = 184,
    CodeZero = 188,
};

// The second code of a lane permute, by bits 6-9 of its mode.
constexpr unsigned PermuteCodes[16] = {CodeZero, 165, 94, 169, 152, 151, 173, 172, 178, 177, 76, 168, 98, 96, 171, 170};

// The third code, by bits 0-2 of the mode (0: none).
constexpr unsigned PermuteLastCodes[8] = {0,         CodeXor,   CodeAccumulate, CodeShift,
                                          CodeShift, CodeShift, CodeShift,      CodeShift};

// Nodes 337 and 338: a cross-lane read with a chain, without and with
// explicit lane-mode codes.
constexpr unsigned ChainedLaneRead = DrovaneISD::node(337);
constexpr unsigned ChainedLaneReadCodes = DrovaneISD::node(338);

// The operand of a derivative read at other lanes: as f32 for the lane
// read, the values read back in the operand's own type.
struct DerivOperand {
    SelectionDAG &DAG;
    const DrovaneSubtarget &ST;
    SDLoc DL;
    EVT VT;
    SDValue X;
    SDValue X32;

    DerivOperand(SelectionDAG &D, const DrovaneSubtarget &S, SDNode *N)
        : DAG(D), ST(S), DL(N), VT(N->getValueType(0)), X(N->getOperand(1)),
          X32(drovane_reinterpret(D, DL, MVT::f32, X))
    {
    }

    SDValue at(SDValue Lane, unsigned C1 = 0, unsigned C2 = 0, unsigned C3 = 0) const
    {
        return drovane_reinterpret(DAG, DL, VT, drovane_dag_lane_read(DAG, DL, X32, Lane, ST, C1, C2, C3));
    }
    SDValue at(unsigned Lane, unsigned C1 = 0, unsigned C2 = 0, unsigned C3 = 0) const
    {
        return at(DAG.getConstant(Lane, DL, MVT::i32), C1, C2, C3);
    }
    SDValue minus(SDValue A, SDValue B) const { return DAG.getNode(ISD::FSUB, DL, VT, A, B); }
};

// A derivative is taken by reading lanes of one 32-bit register: a wider
// value has no such form and stays for the selector.
bool pDerivLowered(const SDNode *N, const DrovaneSubtarget &ST)
{
    return !ST.isa_implements_instruction_delta && N->getNumOperands() == 2 &&
           N->getOperand(1).getValueType() == N->getValueType(0) && N->getValueType(0).getSizeInBits() <= 32;
}

// Whether bit 1 of the lane number is set, as the condition of a select
// of type VT (a vector condition for a vector VT).
SDValue pLaneBit1(const DrovaneTargetLowering &TL, SelectionDAG &DAG, const SDLoc &DL, EVT VT)
{
    SDValue Bit = DAG.getNode(ISD::AND, DL, MVT::i32, TL.lowerUniformRead("lane_id", MVT::i32, 1, DL, DAG),
                              DAG.getConstant(2, DL, MVT::i32));
    EVT CondVT = TL.getSetCCResultType(DAG.getDataLayout(), *DAG.getContext(), VT);
    if (!VT.isVector())
        return DAG.getSetCC(DL, CondVT, Bit, DAG.getConstant(0, DL, MVT::i32), ISD::SETNE);
    EVT Elt = CondVT.getVectorElementType();
    SDValue Lanes = DAG.getSplatBuildVector(CondVT, DL, DAG.getZExtOrTrunc(Bit, DL, Elt));
    return DAG.getSetCC(DL, CondVT, Lanes, DAG.getConstant(0, DL, CondVT), ISD::SETNE);
}

} // namespace

SDValue DrovaneTargetLowering::lowerDerivCoarse(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    if (!pDerivLowered(N, ST))
        return SDValue();
    const unsigned A = drovane_called_intrinsic(N) == vi::drovane_delta_y_coarse ? 2 : 1;
    DerivOperand X(DAG, ST, N);
    return X.minus(X.at(A, CodeSubgroup4, CodeZero), X.at(0, CodeSubgroup4, CodeZero));
}

SDValue DrovaneTargetLowering::lowerDerivFine(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    if (!pDerivLowered(N, ST))
        return SDValue();
    const bool Y = drovane_called_intrinsic(N) == vi::drovane_delta_y_fine;
    const unsigned A = Y ? 2 : 1;
    DerivOperand X(DAG, ST, N);
    const SDLoc &DL = X.DL;
    if (!ST.isa_implements_instructions_warp_lane_mask) {
        // The two lanes of this lane's pair: its number with the bit set
        // and with it clear.
        SDValue Lane = lowerUniformRead("lane_id", MVT::i32, 1, DL, DAG);
        SDValue Hi = DAG.getNode(ISD::OR, DL, MVT::i32, Lane, DAG.getConstant(A, DL, MVT::i32));
        SDValue Lo = DAG.getNode(ISD::AND, DL, MVT::i32, Lane, DAG.getConstant(~A, DL, MVT::i32));
        return X.minus(X.at(Hi), X.at(Lo));
    }
    if (!Y)
        return X.minus(X.at(1, CodeSubgroup2, CodeZero), X.at(0, CodeSubgroup2, CodeZero));
    // The lane across bit 1 minus this one, negated in the lanes that have
    // the bit set, so that every lane of the pair gets the same difference.
    SDValue D = X.minus(X.at(2, CodeSubgroup8, CodeZero, CodeXor), X.X);
    SDValue M = DAG.getNode(ISD::FNEG, DL, X.VT, D);
    return DAG.getSelect(DL, X.VT, pLaneBit1(*this, DAG, DL, X.VT), M, D);
}

SDValue DrovaneTargetLowering::lowerLanePermute(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    const auto *Mode = N->getNumOperands() == 4 ? dyn_cast<ConstantSDNode>(N->getOperand(3)) : nullptr;
    if (Mode == nullptr)
        return SDValue();
    const uint64_t M = Mode->getZExtValue();
    const uint64_t Group = (M >> 3) & 7;
    const unsigned First = Group == 0 ? CodeSubgroup2 : Group == 1 ? CodeSubgroup4 : CodeSubgroup8;
    return drovane_dag_lane_read(DAG, SDLoc(N), N->getOperand(1), N->getOperand(2), ST, First,
                                 PermuteCodes[(M >> 6) & 15], PermuteLastCodes[M & 7]);
}

SDValue DrovaneTargetLowering::lowerLanePermuteChained(SDNode *N, unsigned, SelectionDAG &DAG) const
{
    // Chain, intrinsic number, the operands, the mode last.
    const unsigned NumOps = N->getNumOperands();
    const auto *Mode = NumOps > 2 ? dyn_cast<ConstantSDNode>(N->getOperand(NumOps - 1)) : nullptr;
    if (Mode == nullptr)
        return SDValue();
    SDLoc DL(N);
    const uint64_t M = Mode->getZExtValue();
    SmallVector<SDValue, 6> Ops{N->getOperand(0)};
    Ops.append(N->op_begin() + 2, N->op_end());
    Ops.push_back(DAG.getConstant((M >> 2) & 1, DL, MVT::i32));
    if (!ST.isa_implements_instructions_warp_lane_mask)
        return DAG.getNode(ChainedLaneRead, DL, N->getVTList(), Ops);
    const uint64_t Group = M & 3;
    const unsigned Code = Group == 0 ? CodeSubgroup2 : Group == 1 ? CodeSubgroup4 : CodeSubgroup8;
    Ops.push_back(DAG.getConstant(drovane_pack_lane_codes(Code), DL, MVT::i64));
    return DAG.getNode(ChainedLaneReadCodes, DL, N->getVTList(), Ops);
}
