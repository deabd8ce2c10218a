#ifndef VEXA_PASSES_OPTIMIZE_RP_H
#define VEXA_PASSES_OPTIMIZE_RP_H

// VexaOptimizeRP: shortens live ranges by sinking memory reads (loads and
// calls that may read memory) into the nearest common dominator of their
// uses when that block lies at least two steps down and no memory write can
// lie between the two positions. A read that also feeds PHI nodes of one
// block along the edge from its own block moves onto that edge, in a block
// split into it; a copy serves the uses further down. Registered as
// "VexaOptimizeRP".
//
// Settled cases: a read with a use in a block unreachable from the entry,
// one in such a block itself, and one whose edge to the PHI block is not
// critical (no block could be split into it) stay.

#include <llvm/ADT/DenseMap.h>
#include <llvm/Pass.h>

namespace llvm {
class BasicBlock;
} // namespace llvm

namespace vexa {

class VexaOptimizeRP : public llvm::FunctionPass {
  public:
    static char ID;
    VexaOptimizeRP();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when at least one read was selected for sinking.
    bool runOnFunction(llvm::Function &F) override;

    // Whether each block examined holds an instruction that may write
    // memory; filled while candidates are chosen, emptied at each run.
    llvm::SmallDenseMap<llvm::BasicBlock *, bool, 4> BlockWritesMemory;
};

llvm::FunctionPass *createVexaOptimizeRPPass();

} // namespace vexa

#endif
