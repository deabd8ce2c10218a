#ifndef VEXA_DROVANE_REGISTER_SLICES_H
#define VEXA_DROVANE_REGISTER_SLICES_H

// Values wider than a 32-bit register are handled as a row of pieces, each
// a whole register (two 16-bit or up to four 8-bit elements, or one 32-bit
// element) or a register pair (one 64-bit element): piece i sits at the
// i-th word (or pair) sub-register. These build and take apart such rows;
// the vector lowerings, the per-piece lowering and the combines share them.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/SelectionDAGNodes.h>

namespace llvm {
class SelectionDAG;
} // namespace llvm

// The sub-register index of piece I: the I-th word for pieces of up to 32
// bits (eight of them), else the I-th pair (four); 0 past the last.
unsigned drovane_piece_subreg(bool WidePiece, unsigned I);

// A three-element vector of 16-bit elements: two pieces, the second
// holding element 2 alone.
bool drovane_is_three_halves(llvm::EVT VT);

// A vector wider than one register: one that goes as a row of pieces.
bool drovane_is_wide_vector(llvm::EVT VT);

// The piece type of VT: the k-element vector of its element type, k the
// elements per piece, or the element type itself when k is 1.
llvm::EVT drovane_piece_type(llvm::LLVMContext &Ctx, llvm::EVT VT);

// Piece I of V as PieceVT: node 289 of a value wider than 32 bits, V
// itself when it has the piece type, else node 291 of it.
llvm::SDValue drovane_get_piece(llvm::SelectionDAG &DAG, const llvm::SDLoc &DL, llvm::EVT PieceVT, llvm::SDValue V,
                                unsigned I);

// Whole with Piece put in as piece I (node 290).
llvm::SDValue drovane_set_piece(llvm::SelectionDAG &DAG, const llvm::SDLoc &DL, llvm::SDValue Whole,
                                llvm::SDValue Piece, unsigned I);

// The pieces of V into List (cleared first unless Append): V alone when it
// is one piece; a three-element 16-bit vector gives two pieces, the second
// holding element 2.
void drovane_split_pieces(llvm::SelectionDAG &DAG, const llvm::SDLoc &DL, llvm::SmallVectorImpl<llvm::SDValue> &List,
                          llvm::SDValue V, bool Append = false);

// The N-element vector of the pieces' element type made of Pieces in
// order; a single piece as it is.
llvm::SDValue drovane_join_pieces(llvm::SelectionDAG &DAG, const llvm::SDLoc &DL, llvm::ArrayRef<llvm::SDValue> Pieces,
                                  unsigned N);

#endif
