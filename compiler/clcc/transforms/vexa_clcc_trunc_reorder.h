#ifndef VEXA_CLCC_TRUNC_REORDER_H
#define VEXA_CLCC_TRUNC_REORDER_H

// Truncations moved in front of additions, so that the addition runs in
// the narrow type: trunc(add x, y) becomes add(trunc x, trunc y). Exact
// for integers and integer vectors, since truncation commutes with
// wrapping addition. A legacy pass that works block by block.

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Function.h>
#include <llvm/Pass.h>

namespace llvm {
class PassRegistry;
} // namespace llvm

namespace clcc {

class reorder_trunc : public llvm::FunctionPass {
  public:
    static char ID;
    reorder_trunc();

    void getAnalysisUsage(llvm::AnalysisUsage &usage) const override;
    bool runOnFunction(llvm::Function &function) override;
    llvm::StringRef getPassName() const override;

    // Whether a truncation of the block was rewritten. The old truncation
    // and addition stay for dead-code elimination.
    bool runOnBasicBlock(llvm::BasicBlock &block);
};

// Registers "truncreorder", once per process.
void initializereorder_truncPass(llvm::PassRegistry &registry);

} // namespace clcc

#endif
