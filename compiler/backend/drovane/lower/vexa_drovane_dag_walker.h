#ifndef VEXA_DROVANE_DAG_WALKER_H
#define VEXA_DROVANE_DAG_WALKER_H

// The base of the selector's rewriting walks over the selection DAG: every
// node reachable from the root is visited once, after its operands
// (bottom-up) or before them (top-down); the subclass's visit hook runs on
// each, its finish hook at the end, and the DAG's dead nodes go when the
// subclass reports a change.

#include <llvm/ADT/DenseSet.h>
#include <llvm/ADT/PointerIntPair.h>
#include <llvm/ADT/SmallVector.h>

#include <cstdint>

namespace llvm {
class SDNode;
class SelectionDAG;
} // namespace llvm

class DrovaneDAGWalker {
  public:
    // A top-down flag of 0 walks bottom-up, any other value top-down.
    DrovaneDAGWalker(llvm::SelectionDAG &dag, uint32_t topDown);
    virtual ~DrovaneDAGWalker();

    // Answers whether the hook rewrote the node.
    virtual bool visit(llvm::SDNode *node) = 0;
    virtual void finish();

    void run();

    bool changed() const { return Changed; }

  protected:
    llvm::SelectionDAG &DAG;
    uint32_t TopDown;
    llvm::DenseSet<llvm::SDNode *> Visited;
    // The tag marks a node whose operands are on the list already.
    llvm::SmallVector<llvm::PointerIntPair<llvm::SDNode *, 1, bool>, 32> Worklist;
    bool Changed = false;

  private:
    void walkBottomUp();
    void walkTopDown();
    void pushOperands(llvm::SDNode *node);
};

#endif
