#include "compiler/backend/drovane/lower/vexa_drovane_dag_walker.h"

#include <llvm/CodeGen/SelectionDAG.h>

using namespace llvm;

namespace {

// Nulls the worklist entries of a node the visit hook deletes, so that the
// walk never reaches it.
class WorklistGuard : public SelectionDAG::DAGUpdateListener {
  public:
    WorklistGuard(SelectionDAG &DAG, SmallVectorImpl<PointerIntPair<SDNode *, 1, bool>> &List)
        : SelectionDAG::DAGUpdateListener(DAG), List(List)
    {
    }

    void NodeDeleted(SDNode *N, SDNode *) override
    {
        for (PointerIntPair<SDNode *, 1, bool> &E : List)
            if (E.getPointer() == N)
                E = PointerIntPair<SDNode *, 1, bool>();
    }

  private:
    SmallVectorImpl<PointerIntPair<SDNode *, 1, bool>> &List;
};

} // namespace

DrovaneDAGWalker::DrovaneDAGWalker(SelectionDAG &dag, uint32_t topDown) : DAG(dag), TopDown(topDown)
{
    Visited.reserve(DAG.allnodes_size());
}

DrovaneDAGWalker::~DrovaneDAGWalker() = default;

void DrovaneDAGWalker::finish() {}

void DrovaneDAGWalker::run()
{
    Visited.clear();
    Worklist.clear();
    if (TopDown != 0)
        walkTopDown();
    else
        walkBottomUp();
    finish();
    if (Changed)
        DAG.RemoveDeadNodes();
}

void DrovaneDAGWalker::pushOperands(SDNode *N)
{
    // From the last operand to the first, so that the first comes off the
    // list first.
    for (unsigned I = N->getNumOperands(); I-- > 0;) {
        SDNode *Op = N->getOperand(I).getNode();
        if (Op != nullptr && Visited.insert(Op).second)
            Worklist.push_back(PointerIntPair<SDNode *, 1, bool>(Op, false));
    }
}

void DrovaneDAGWalker::walkBottomUp()
{
    SDNode *Root = DAG.getRoot().getNode();
    if (Root == nullptr)
        return;
    WorklistGuard Guard(DAG, Worklist);
    Worklist.push_back(PointerIntPair<SDNode *, 1, bool>(Root, false));
    while (!Worklist.empty()) {
        PointerIntPair<SDNode *, 1, bool> E = Worklist.back();
        SDNode *N = E.getPointer();
        if (N == nullptr) {
            Worklist.pop_back();
        } else if (!E.getInt()) {
            // A node counts as visited once its operands are pushed, not
            // when it is pushed: a node pushed by one user may be reached
            // again below another, and must then come after that
            // operand's own operands, so every operand is visited before
            // its users.
            if (!Visited.insert(N).second) {
                Worklist.pop_back();
                continue;
            }
            Worklist.back().setInt(true);
            for (unsigned I = N->getNumOperands(); I-- > 0;) {
                SDNode *Op = N->getOperand(I).getNode();
                if (Op != nullptr && !Visited.count(Op))
                    Worklist.push_back(PointerIntPair<SDNode *, 1, bool>(Op, false));
            }
        } else {
            Worklist.pop_back();
            visit(N);
        }
    }
}

void DrovaneDAGWalker::walkTopDown()
{
    SDNode *Root = DAG.getRoot().getNode();
    if (Root == nullptr)
        return;
    Visited.insert(Root);
    Worklist.push_back(PointerIntPair<SDNode *, 1, bool>(Root, false));
    while (!Worklist.empty()) {
        SDNode *N = Worklist.pop_back_val().getPointer();
        visit(N);
        pushOperands(N);
    }
}
