#ifndef VEXA_DROVANE_INTRINSIC_LOWERING_H
#define VEXA_DROVANE_INTRINSIC_LOWERING_H

// Target intrinsic calls (INTRINSIC_WO_CHAIN nodes) that the target
// lowering turns into other nodes: the sine and cosine halves that share
// one node, and the saturating float-to-integer conversions. Every node is
// built at the location and IR order of the node being lowered.

#include <llvm/CodeGen/SelectionDAGNodes.h>

namespace llvm {
class SelectionDAG;
} // namespace llvm

// A call of "llvm.drovane.1402", 1403, 1625 or 1626 on an f32 X. When X
// also feeds the other half of the pair (its call, or the pair node
// already), an element of the pair node on X: SIN_COS_FAST for 1402 and
// 1625, SIN_COS_GLES for 1403 and 1626, the cosines (1402, 1403) taking
// element 1 and the sines element 0. Otherwise N itself: a lone half stays
// a call, and so does a half on another type, the pair node being f32 only.
llvm::SDValue drovane_lower_paired_intrinsic(llvm::SDNode *N, llvm::SelectionDAG &DAG);

// X (floating point, scalar or vector) clamped to the range of the integer
// type VT, in X's type: FMINIMUM with the largest value, and when Signed
// first FMAXIMUM with the smallest; an unsigned clamp has no lower bound.
// The bounds are rounded toward zero into half precision for f16 elements,
// double precision for f64 elements and single precision otherwise.
llvm::SDValue drovane_clamp_to_int_range(llvm::SelectionDAG &DAG, const llvm::SDLoc &DL, llvm::EVT VT, llvm::SDValue X,
                                         bool Signed);

// Saturating conversion Number of X to VT, as its non-saturating partner
// (Number - 1) at the integer width W, the wider of X's and VT's element
// widths, truncated to VT (element by element for a vector). The partner
// carries the signedness, so Signed is not read.
llvm::SDValue drovane_emit_int_conversion(llvm::SelectionDAG &DAG, const llvm::SDLoc &DL, unsigned Number, llvm::EVT VT,
                                          llvm::SDValue X, bool Signed);

// A call of a saturating conversion ("llvm.drovane." odd 1437 to 1451;
// signed up to 1443): clamped first unless the source elements are 16 bits
// and the result's at least 16, or the source's 32 and the result's at
// least 32, then converted. An empty value for any other node.
llvm::SDValue drovane_lower_saturating_conversion(llvm::SDNode *N, llvm::SelectionDAG &DAG);

// A call of expm1, sinh, tanh, logb, ilogb, half_recip, half_rsqrt or
// half_sqrt ("llvm.drovane." 1425, 1628, 1645, 1554, 1502, 1492-1494) of an
// f32 or f16, or of fptrunc_down, _tz or _up (1452, 1455, 1456) of an f32
// to a half, or of a vector of them element by element, in nodes that have
// patterns or expansions. An empty value for another type.
llvm::SDValue drovane_lower_kernel_math(llvm::SDNode *N, llvm::SelectionDAG &DAG);

#endif
