#ifndef VEXA_DROVANE_SUBREG_FORWARD_H
#define VEXA_DROVANE_SUBREG_FORWARD_H

// A walk before selection that follows 32-bit register words through the
// sub-register nodes (extract 289, insert 290, width change 291), byte
// lane nodes and small BUILD_VECTORs, and lets a reader take a word from
// where it was first defined instead of through the chain of nodes.

#include "compiler/backend/drovane/lower/vexa_drovane_dag_walker.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/CodeGen/SelectionDAG.h>

#include <cstdint>

namespace llvm {
class TargetLowering;
} // namespace llvm

class DrovaneSubregForwardWalker : public DrovaneDAGWalker {
  public:
    // One register word of a value: which word of which source it is, and
    // which byte of that source word each of its bytes holds (255 none).
    struct Word {
        int Index = -1;
        llvm::SDValue Source;
        uint32_t Bytes = 0xFFFFFFFF;
    };
    struct Record {
        unsigned Count = 0;
        Word Words[4];
    };

    DrovaneSubregForwardWalker(llvm::SelectionDAG &dag, uint32_t topDown, const llvm::TargetLowering &lowering);
    ~DrovaneSubregForwardWalker() override;

    bool visit(llvm::SDNode *node) override;

    // The record of a value, null when it has none.
    const Record *recordOf(llvm::SDValue value) const;

  private:
    // Forgets a cached index constant when LLVM deletes it.
    class ConstantGuard final : public llvm::SelectionDAG::DAGUpdateListener {
      public:
        ConstantGuard(llvm::SelectionDAG &dag, llvm::SDNode *(&cache)[4]) : DAGUpdateListener(dag), Cache(cache) {}
        void NodeDeleted(llvm::SDNode *node, llvm::SDNode *) override;

      private:
        llvm::SDNode *(&Cache)[4];
    };

    // The number of words of the type's register class, 0 when unmodelled.
    unsigned wordsOf(llvm::EVT type) const;
    unsigned classOf(llvm::EVT type) const;
    // The value's record, seeded from the value itself when it has none.
    const Record *seeded(llvm::SDValue value);
    llvm::SDValue indexConstant(unsigned word);
    bool rewrite(llvm::SDNode *node);
    bool rewriteExtract(llvm::SDNode *node);

    llvm::SmallDenseMap<llvm::SDValue, Record, 256> Records;
    const llvm::TargetLowering &Lowering;
    llvm::SDNode *Indices[4] = {};
    ConstantGuard Guard;
};

#endif
