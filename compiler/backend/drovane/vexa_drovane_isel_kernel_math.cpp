// Hand selection of the kernel math intrinsics whose pseudos the matcher
// cannot take: the arc-sine, arc-cosine and two-input arc-tangent pseudos
// carry the memory flag of their rows, which a pattern without memory must
// not claim, and isnan is a compare of the value with itself.

#include "compiler/backend/drovane/vexa_drovane_isa.h"
#include "compiler/backend/drovane/vexa_drovane_isel.h"
#include "compiler/backend/drovane/vexa_drovane_isel_predicates.h"
#include "compiler/backend/drovane/vexa_drovane_target_machine.h"

using namespace llvm;

bool DrovaneDAGToDAGISel::selectKernelMathIntrinsic(SDNode *N)
{
    const unsigned Number = drovane_intrinsic_number(static_cast<unsigned>(N->getConstantOperandVal(0)));
    const EVT VT = N->getValueType(0);
    SDLoc DL(N);
    SDValue Z64 = sharedZero();
    auto operandIs = [&](unsigned I, MVT T) { return N->getNumOperands() > I && N->getOperand(I).getValueType() == T; };
    unsigned Opcode = 0;
    SDValue A, B;
    switch (Number) {
    case 1382: // acos
    case 1385: // asin
        if (VT != MVT::f32 || N->getNumOperands() != 2 || !operandIs(1, MVT::f32))
            return false;
        Opcode = Number == 1382 ? Drovane::DRV0175 : Drovane::DRV0174;
        A = N->getOperand(1);
        B = CurDAG->getTargetConstant(0, DL, MVT::i32);
        break;
    case 1388: // atan2 (y, x)
        if (VT != MVT::f32 || N->getNumOperands() != 3 || !operandIs(1, MVT::f32) || !operandIs(2, MVT::f32))
            return false;
        Opcode = Drovane::DRV0176;
        A = N->getOperand(1);
        B = N->getOperand(2);
        break;
    case 1503: { // isnan: only a NaN is unequal to itself
        if ((VT != MVT::i32 && VT != MVT::i16) || N->getNumOperands() != 2)
            return false;
        A = N->getOperand(1);
        if (A.getValueType() == MVT::f16)
            A = SDValue(CurDAG->getMachineNode(Drovane::DRV0464, DL, MVT::f32, A, Z64, Z64), 0);
        else if (A.getValueType() != MVT::f32)
            return false;
        SDValue List = drovane_list_constant(*CurDAG, {drovane_condition_modifier(ISD::SETUNE)});
        SDValue Ops[] = {A, Z64, A, Z64, List};
        ReplaceNode(N, CurDAG->getMachineNode(Drovane::DRV0718, DL, VT, Ops));
        return true;
    }
    default:
        return false;
    }
    SDValue Ops[] = {A, Z64, B, Z64, Z64};
    ReplaceNode(N, CurDAG->getMachineNode(Opcode, DL, VT, Ops));
    return true;
}
