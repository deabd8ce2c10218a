#ifndef VEXA_DROVANE_GLOBAL_CONST_PROP_H
#define VEXA_DROVANE_GLOBAL_CONST_PROP_H

// "DrovaneGlobalConstProp": before register allocation, constants that
// reach their readers through virtual registers written by moves go back
// into the reading instructions (as immediates, floating-point immediates,
// uniform names or globals) wherever the instruction can read them so
// within its one FAU source; a reader that cannot take one more may get a
// new uniform slot holding its two constants ("drovane-c2f-prop"). A move
// whose last reader lies in another block moves into that block. Which of
// two competing constants goes first is decided function-wide by a
// conflict graph.

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallVector.h>

#include <cstdint>

namespace llvm {
class MachineFunctionPass;
} // namespace llvm

// The registers of the symbolic and numeric constants one instruction reads
// together, joined by an edge; ranking takes the node of the highest degree
// (the later one of equal degrees) first.
class DrovaneConstConflictGraph {
  public:
    void clear();
    void addEdge(unsigned RegA, unsigned RegB);
    // Ranks from -1 (as unsigned) downwards, in the order the nodes are
    // taken; a register left out has rank 0. Consumes the degrees.
    void rank(llvm::DenseMap<unsigned, uint32_t> &Ranks);

    unsigned nodeCount() const { return Nodes.size(); }
    unsigned edgeCount() const { return Edges.size(); }
    // The degree of a register's node; 0 when it has none.
    unsigned degree(unsigned Reg) const;

  private:
    struct Node {
        unsigned Reg;
        unsigned Degree;
    };
    struct Edge {
        unsigned A;
        unsigned B;
        bool Active;
    };
    unsigned nodeFor(unsigned Reg, bool &Existed);

    llvm::SmallVector<Node, 16> Nodes;
    llvm::DenseMap<unsigned, unsigned> NodeIndex;
    llvm::SmallVector<Edge, 32> Edges;
};

llvm::MachineFunctionPass *createDrovaneGlobalConstProp();
const void *drovane_global_const_prop_id();

#endif
