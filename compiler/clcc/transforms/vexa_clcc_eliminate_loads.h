#ifndef VEXA_CLCC_ELIMINATE_LOADS_H
#define VEXA_CLCC_ELIMINATE_LOADS_H

// Within each basic block: a load that reads what an earlier load of the
// block read, and an image read (a read_image built-in) that repeats an
// earlier one on the same image, constant sampler and coordinates, give
// way to the earlier value; the block is then simplified. Only loads,
// stores and calls are looked at: fences, atomic operations and
// volatility do not stop a match, nor does anything between two image
// reads. Both pass manager forms share the state and the core.

#include <llvm/ADT/SmallVector.h>
#include <llvm/Analysis/AliasAnalysis.h>
#include <llvm/Analysis/ScalarEvolution.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/IR/Value.h>
#include <llvm/Pass.h>

#include <set>

namespace llvm {
class PassRegistry;
} // namespace llvm

namespace clcc {

struct eliminate_loads_state {
    // The module's functions whose base name begins with "read_image".
    std::set<const llvm::Function *> read_image_functions;
    llvm::AAResults *alias_analysis = nullptr;         // not owned
    llvm::ScalarEvolution *scalar_evolution = nullptr; // not owned
};

void collect_read_image_functions(eliminate_loads_state &state, llvm::Module &module);
// Needs the state's read-image set and both analyses of `function`.
bool eliminate_redundant_loads(eliminate_loads_state &state, llvm::Function &function);
// The first `count` lanes of a vector built by a chain of insertelement,
// the insertion nearest to `value` winning; true when every one of them
// was found.
bool collect_vector_lanes(llvm::Value *value, unsigned count, llvm::SmallVectorImpl<llvm::Value *> &lanes);

class EliminateLoadsPass : public llvm::PassInfoMixin<EliminateLoadsPass> {
  public:
    llvm::PreservedAnalyses run(llvm::Function &function, llvm::FunctionAnalysisManager &manager);

  private:
    eliminate_loads_state state_;
};

class eliminate_loads_legacy : public llvm::FunctionPass {
  public:
    static char ID;
    eliminate_loads_legacy();

    llvm::StringRef getPassName() const override;
    bool doInitialization(llvm::Module &module) override;
    bool doFinalization(llvm::Module &module) override;
    void getAnalysisUsage(llvm::AnalysisUsage &usage) const override;
    bool runOnFunction(llvm::Function &function) override;

  private:
    eliminate_loads_state state_;
};

// Registers "eliminate_loads" with alias analysis and scalar evolution,
// once per process.
void initializeeliminate_loads_legacyPass(llvm::PassRegistry &registry);

} // namespace clcc

#endif
