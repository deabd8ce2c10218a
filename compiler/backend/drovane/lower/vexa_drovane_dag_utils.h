#ifndef VEXA_DROVANE_DAG_UTILS_H
#define VEXA_DROVANE_DAG_UTILS_H

// Small selection-DAG routines of the Drovane combines: the target nodes
// they build or look through, reinterpretation, the widening of boolean
// producers, the bits of constant nodes and the order of a clamp and a
// bound.

#include "compiler/backend/drovane/isa/vexa_drovane_isd.h"

#include <llvm/CodeGen/SelectionDAGNodes.h>
#include <llvm/Support/MachineValueType.h>

#include <cstdint>

namespace llvm {
class LLVMContext;
class SelectionDAG;
} // namespace llvm

namespace DrovaneISD {

// The lane and clamp kinds the combines and the known-bits answers read.
enum : unsigned {
    LANE_1 = node(301),
    LANE_2 = node(302),
    LANE_3 = node(303),
    LANE_0 = node(304),
    LANES = node(305),
    HALF_1 = node(306),
    CLAMP_0_INF = node(309),
    CLAMP_M1_1 = node(310),
    CLAMP_0_1 = node(311),
    BIT_0_SPREAD = node(312),
};

} // namespace DrovaneISD

// V as type T: V itself when it has the type, else node 291 of it.
llvm::SDValue drovane_reinterpret(llvm::SelectionDAG &DAG, const llvm::SDLoc &DL, llvm::EVT T, llvm::SDValue V);

// A type of VT's shape (scalar, or VT's element count) with elements Elt.
llvm::EVT drovane_same_shape(llvm::LLVMContext &Ctx, llvm::EVT VT, llvm::MVT Elt);

// V with every TRUNCATE stripped.
llvm::SDValue drovane_strip_truncates(llvm::SDValue V);

// Whether result R of N can be rebuilt in a wider type, and that type
// (written in every case; MVT::Other when none).
bool drovane_bool_rebuild_type(const llvm::SDNode *N, unsigned R, llvm::MVT &Out);

// N rebuilt in type T as drovane_bool_rebuild_type chose it.
llvm::SDValue drovane_rebuild_bool(llvm::SelectionDAG &DAG, llvm::SDNode *N, unsigned R, llvm::MVT T);

// The bits of a constant node (through node 291), cut to W bits; false and
// Out unchanged for any other node.
bool drovane_constant_bits(const llvm::SDNode *N, uint64_t &Out, unsigned W);

struct DrovaneClampContext {
    llvm::SelectionDAG &DAG;
    llvm::SDLoc DL;
    llvm::EVT VT;
    llvm::SDNodeFlags Flags;
    // The clamp goes outermost whatever the type.
    bool ClampOutermost = false;
};

// A clamp CL and a min/max OP with bound B over X: OP(CL(X), B) for
// half-precision types unless the context forces the clamp outermost,
// else CL(OP(X, B)).
llvm::SDValue drovane_order_clamp_and_bound(const DrovaneClampContext &C, unsigned OP, unsigned CL, llvm::SDValue X,
                                            llvm::SDValue B);

#endif
