#include "compiler/backend/drovane/lower/vexa_drovane_lowering_routines.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_dag_utils.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fau.h"

#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;

SDValue DrovaneTargetLowering::reinterpretAs(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue V)
{
    return drovane_reinterpret(DAG, DL, VT, V);
}

SDValue DrovaneTargetLowering::lanePack(SelectionDAG &DAG, const SDLoc &DL, EVT VT, SDValue V)
{
    // A vector form repeats the low lane into both halves even when V
    // already has the type.
    if (VT.isVector())
        return DAG.getNode(DrovaneISD::LANE_0, DL, VT, V);
    return reinterpretAs(DAG, DL, VT, V);
}

SDValue DrovaneTargetLowering::rebuildWithType(SDNode *N, EVT VT, ArrayRef<SDValue> Ops, SelectionDAG &DAG) const
{
    SDLoc DL(N);
    const unsigned Opc = N->getOpcode();
    if ((Opc == ISD::SHL || Opc == ISD::SRA || Opc == ISD::SRL) && Ops.size() == 2) {
        EVT AmountVT = getShiftAmountTy(VT, DAG.getDataLayout());
        SDValue Amount = Ops[1].getValueType() == AmountVT ? Ops[1] : DAG.getZExtOrTrunc(Ops[1], DL, AmountVT);
        return DAG.getNode(Opc, DL, VT, Ops[0], Amount, N->getFlags());
    }
    return DAG.getNode(Opc, DL, VT, Ops, N->getFlags());
}

SDValue DrovaneTargetLowering::lowerUniformWordConstant(SDNode *N, uint64_t Selector, EVT ResultVT,
                                                        SelectionDAG &DAG) const
{
    SDLoc DL(N);
    // Part 1 is the slot's low word, part 2 its high word.
    const unsigned Part = Selector == 1 ? 1 : 2;
    SDValue Word = DAG.getNode(DrovaneISD::UNIFORM_READ, DL, MVT::i32, N->getOperand(0),
                               DAG.getTargetConstant(Part, DL, MVT::i32));
    return reinterpretAs(DAG, DL, ResultVT, Word);
}

unsigned drovane_lanes_per_word(EVT VT)
{
    if (!VT.isVector())
        return 1;
    const unsigned Bits = VT.getScalarSizeInBits();
    const unsigned Count = VT.getVectorMinNumElements();
    if (Bits == 16)
        return 2;
    if (Bits != 8 || !VT.getVectorElementType().isInteger())
        return 1;
    return Count == 2 ? 2 : Count == 3 ? 3 : 4;
}

int drovane_blend_descriptor_index(const char *name)
{
    if (name == nullptr)
        return -1;
    for (unsigned I = 0; I != 8; ++I) {
        const DrovaneFauSpecial *S = drovane_fau_special_by_code(8 + I);
        if (S != nullptr && S->Name == name)
            return int(I);
    }
    return -1;
}

bool drovane_texture_word_selects_variant(uint32_t word, bool flag)
{
    auto Bit = [word](unsigned B) { return ((word >> B) & 1u) != 0; };
    const unsigned C = (word >> 12) & 7u;
    const bool BothHigh = Bit(20) && Bit(22);
    if (Bit(11))
        return C == 7 ? BothHigh : C == 5;
    switch ((word >> 2) & 3u) {
    case 3:
        return C == 7 ? BothHigh : C == 5;
    case 1:
        return flag;
    default:
        return false;
    }
}
