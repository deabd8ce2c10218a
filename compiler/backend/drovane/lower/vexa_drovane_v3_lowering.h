#ifndef VEXA_DROVANE_V3_LOWERING_H
#define VEXA_DROVANE_V3_LOWERING_H

// A walk before selection that re-expresses the vector values of a set of
// intrinsics and target memory nodes in three-element types (a three-lane
// 32-bit value fills a 96-bit register tuple), merges neighbouring accesses
// into one three-element access, packs the trailing operands of texture
// nodes 324-327 into one vector, and narrows a four-lane return whose last
// lane is undefined.

#include "compiler/backend/drovane/lower/vexa_drovane_dag_walker.h"

#include <llvm/ADT/DenseSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/SelectionDAGNodes.h>

namespace llvm {
class MemSDNode;
} // namespace llvm

// The three-element type for a value's element type; v3f64 for i1, i128
// and f64 elements. There is no v3i8: i8 elements keep v4i8, the same
// 32-bit register.
llvm::EVT drovane_v3_type_for(llvm::EVT type);

class DrovaneV3LoweringWalker : public DrovaneDAGWalker {
  public:
    struct Replacement {
        llvm::SDNode *From;
        unsigned FromResult;
        llvm::SDNode *To;
        unsigned ToResult;
    };

    DrovaneV3LoweringWalker(llvm::SelectionDAG &dag, uint32_t topDown) : DrovaneDAGWalker(dag, topDown) {}
    ~DrovaneV3LoweringWalker() override;

    bool visit(llvm::SDNode *node) override;
    void finish() override;

    llvm::SDValue toV3(llvm::SDValue value, llvm::EVT type);
    llvm::SDValue fromV3(llvm::SDValue value, llvm::EVT type);

  private:
    bool reissueIntrinsic(llvm::SDNode *node);
    bool reissueVoidIntrinsic(llvm::SDNode *node);
    bool lowerPairIntrinsic(llvm::SDNode *node);
    // The result whose words start at word First of a pair node's value.
    llvm::SDValue pairResult(llvm::SDValue value, unsigned first, llvm::EVT type);
    bool reissueLoad(llvm::SDNode *node, unsigned kind);
    bool reissueStore(llvm::SDNode *node, unsigned kind, unsigned converted);
    bool packOperands(llvm::SDNode *node, unsigned count);
    // The partner access and the merged type; null when there is none.
    llvm::MemSDNode *findMergePartner(llvm::MemSDNode *node, llvm::EVT *type);
    void mergeLoads(llvm::MemSDNode *first, llvm::MemSDNode *second, llvm::EVT type);
    void mergeStores(llvm::MemSDNode *first, llvm::MemSDNode *second, llvm::EVT type);
    void narrowReturn();
    // Word W of a value (kind 289), reinterpreted to the type when needed.
    llvm::SDValue lane(llvm::SDValue value, unsigned index, llvm::EVT type);
    void replace(llvm::SDValue from, llvm::SDValue to);

    llvm::SmallVector<Replacement, 4> Deferred;
    llvm::DenseSet<llvm::SDNode *> Handled;
};

#endif
