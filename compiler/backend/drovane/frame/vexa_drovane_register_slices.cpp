#include "compiler/backend/drovane/isa/vexa_drovane_register_slices.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"
#include "compiler/backend/drovane/lower/vexa_drovane_lowering_routines.h"

#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;

namespace {

const unsigned WordIndex[8] = {Drovane::subreg_0, Drovane::subreg_1, Drovane::subreg_2, Drovane::subreg_3,
                               Drovane::subreg_4, Drovane::subreg_5, Drovane::subreg_6, Drovane::subreg_7};
const unsigned PairIndex[4] = {Drovane::subreg_0_subreg_1, Drovane::subreg_2_subreg_3, Drovane::subreg_4_subreg_5,
                               Drovane::subreg_6_subreg_7};

} // namespace

bool drovane_is_three_halves(EVT VT)
{
    return VT.isVector() && VT.getVectorNumElements() == 3 && VT.getScalarSizeInBits() == 16;
}

// Strictly more than one word: two 16-bit elements are not wide, three are.
bool drovane_is_wide_vector(EVT VT)
{
    return VT.isVector() && VT.getSizeInBits() > 32;
}

unsigned drovane_piece_subreg(bool WidePiece, unsigned I)
{
    if (WidePiece)
        return I < 4 ? PairIndex[I] : 0;
    return I < 8 ? WordIndex[I] : 0;
}

EVT drovane_piece_type(LLVMContext &Ctx, EVT VT)
{
    if (!VT.isVector())
        return VT;
    const unsigned K = drovane_lanes_per_word(VT);
    // One lane per word gives the plain element type, not a one-element vector.
    return K == 1 ? VT.getVectorElementType() : EVT::getVectorVT(Ctx, VT.getVectorElementType(), K);
}

SDValue drovane_get_piece(SelectionDAG &DAG, const SDLoc &DL, EVT PieceVT, SDValue V, unsigned I)
{
    if (V.getValueSizeInBits() > 32)
        return DAG.getNode(DrovaneISD::EXTRACT_SUBREG, DL, PieceVT, V,
                           DAG.getTargetConstant(drovane_piece_subreg(PieceVT.getSizeInBits() > 32, I), DL, MVT::i32));
    if (V.getValueType() == PieceVT)
        return V;
    return DAG.getNode(DrovaneISD::REINTERPRET, DL, PieceVT, V);
}

SDValue drovane_set_piece(SelectionDAG &DAG, const SDLoc &DL, SDValue Whole, SDValue Piece, unsigned I)
{
    const unsigned Index = drovane_piece_subreg(Piece.getValueSizeInBits() > 32, I);
    return DAG.getNode(DrovaneISD::INSERT_SUBREG32, DL, Whole.getValueType(), Whole, Piece,
                       DAG.getTargetConstant(Index, DL, MVT::i32));
}

void drovane_split_pieces(SelectionDAG &DAG, const SDLoc &DL, SmallVectorImpl<SDValue> &List, SDValue V, bool Append)
{
    if (!Append)
        List.clear();
    const EVT VT = V.getValueType();
    const unsigned K = drovane_lanes_per_word(VT);
    const unsigned Count = VT.isVector() ? VT.getVectorNumElements() / K : 1;
    // With two lanes per word, 3 / 2 rounds down to 1; without the second test a three-element
    // vector would come back whole.
    if (Count <= 1 && !drovane_is_three_halves(VT)) {
        List.push_back(V);
        return;
    }
    const EVT PieceVT = drovane_piece_type(*DAG.getContext(), VT);
    // The second piece of a three-element 16-bit vector holds element 2.
    const unsigned Pieces = drovane_is_three_halves(VT) ? 2 : Count;
    for (unsigned I = 0; I != Pieces; ++I)
        List.push_back(drovane_get_piece(DAG, DL, PieceVT, V, I));
}

// N is the element count of the result, which the pieces cannot tell: two pieces of two halves may
// stand for three elements or four. Pieces must not be empty. A single piece is returned unchanged
// and N is then unused.
SDValue drovane_join_pieces(SelectionDAG &DAG, const SDLoc &DL, ArrayRef<SDValue> Pieces, unsigned N)
{
    if (Pieces.size() == 1)
        return Pieces[0];
    const EVT VT = EVT::getVectorVT(*DAG.getContext(), Pieces[0].getValueType().getScalarType(), N);
    SDValue Whole = DAG.getUNDEF(VT);
    for (unsigned I = 0, E = Pieces.size(); I != E; ++I)
        Whole = drovane_set_piece(DAG, DL, Whole, Pieces[I], I);
    return Whole;
}
