#ifndef VEXA_DROVANE_DAG_COMBINES_H
#define VEXA_DROVANE_DAG_COMBINES_H

// The Drovane selection-DAG combines the lowering's combine dispatch calls.
// Booleans are computed as integer masks of the width of the compared
// values and truncated to i1 only at the end; lanes, clamps and packed
// half-precision conversions become the target's own nodes. Each combine
// either writes N's replacement to Out and answers true, or answers false
// and leaves N alone. New nodes take N's debug location and order.

#include <llvm/CodeGen/SelectionDAGNodes.h>

#include <cstdint>
#include <utility>

namespace llvm {
class SelectionDAG;
} // namespace llvm

// 2 when every element of V is 0 or -1, 1 when every element is 0 or 1,
// else 0.
unsigned drovane_classify_bool(llvm::SelectionDAG &DAG, llvm::SDValue V);

// N (i1) joins lanes 0 and 1 of one two-lane compare of 16-bit elements:
// Cond is an i32 that is true exactly when both lanes are.
bool drovane_match_two_lane_all(llvm::SelectionDAG &DAG, llvm::SDNode *N, llvm::SDValue &Cond);

bool drovane_combine_bool_logic(llvm::SelectionDAG &DAG, llvm::SDNode *N, llvm::SDValue &Out);
bool drovane_combine_bool_extract(llvm::SelectionDAG &DAG, llvm::SDNode *N, llvm::SDValue &Out);
bool drovane_combine_bool_setcc(llvm::SelectionDAG &DAG, llvm::SDNode *N, llvm::SDValue &Out);
bool drovane_combine_brcond(llvm::SelectionDAG &DAG, llvm::SDNode *N, llvm::SDValue &Out);
bool drovane_combine_select(llvm::SelectionDAG &DAG, llvm::SDNode *N, llvm::SDValue &Out);
bool drovane_combine_bool_to_fp(llvm::SelectionDAG &DAG, llvm::SDNode *N, llvm::SDValue &Out);
bool drovane_combine_splat_shuffle(llvm::SelectionDAG &DAG, llvm::SDNode *N, llvm::SDValue &Out);
bool drovane_combine_fp_round_pair(llvm::SelectionDAG &DAG, llvm::SDNode *N, llvm::SDValue &Out);
bool drovane_combine_clamp_of_reinterpret(llvm::SelectionDAG &DAG, llvm::SDNode *N, llvm::SDValue &Out);
bool drovane_combine_min_max_clamp(llvm::SelectionDAG &DAG, llvm::SDNode *N, llvm::SDValue &Out);

// The replacement of result ResNo of a BUILD_VECTOR after legalisation, or
// an empty value.
llvm::SDValue drovane_combine_build_vector(llvm::SDNode *N, unsigned ResNo, llvm::SelectionDAG &DAG);
// A v4i8 build of lanes 0 to 3 (or UNDEF) of one value narrower than 32
// bits: that value reinterpreted.
bool drovane_match_lane_build(llvm::SelectionDAG &DAG, llvm::SDNode *N, unsigned ResNo, llvm::SDValue &Out);

// The constant operands of a BUILD_VECTOR packed little-endian into 64
// bits (UNDEF counts as 0); false when an operand is not constant.
std::pair<uint64_t, bool> drovane_pack_constant_build_vector(const llvm::SDNode *N);

#endif
