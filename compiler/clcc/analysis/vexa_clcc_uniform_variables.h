#ifndef VEXA_CLCC_UNIFORM_VARIABLES_H
#define VEXA_CLCC_UNIFORM_VARIABLES_H

// Per work-item dimension, the instructions whose values may differ between
// the work-items of a work-group (thread-dependent values) and the blocks
// they may not all reach together (thread-dependent blocks), for the
// functions listed in the named metadata "kernel" or "transform".
// Work-items meet again at a divergent branch's immediate post-dominator
// and at every block that may call barrier.

#include "compiler/clcc/analysis/vexa_clcc_thread_dependence.h"

#include <llvm/ADT/BitVector.h>
#include <llvm/Analysis/PostDominators.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Instruction.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Pass.h>

#include <stdint.h>

#include <map>
#include <set>
#include <vector>

namespace llvm {
class PassRegistry;
} // namespace llvm

namespace clcc {

class UniformVariableState {
  public:
    UniformVariableState() = default;
    UniformVariableState(const UniformVariableState &) = default;
    UniformVariableState &operator=(const UniformVariableState &) = default;
    virtual ~UniformVariableState();

    // The post-dominator tree of a function with a body; null where the
    // state is only a copy of results.
    virtual llvm::PostDominatorTree *post_dominator_tree(llvm::Function &function) = 0;

    // Every listed function, dimensions 0, 1 and 2 in order, from empty
    // sets: a repeated computation keeps nothing of an earlier one, whose
    // entries may name instructions that are gone.
    void compute(llvm::Module &module, const ThreadDependentState &thread_dependence);

    const ThreadDependentState *thread_dependence = nullptr; // not owned
    std::set<llvm::Instruction *> values[thread_dimension_count];
    std::set<llvm::BasicBlock *> blocks[thread_dimension_count];
    std::set<llvm::BasicBlock *> barrier_blocks;
    // Of the function being computed.
    uint32_t edge_count = 0;
    std::set<llvm::BasicBlock *> divergent_branches;
    std::map<llvm::BasicBlock *, llvm::BitVector> controlling_edges;
    std::map<llvm::BasicBlock *, std::map<llvm::BasicBlock *, uint32_t>> edge_indices;
    std::vector<llvm::BasicBlock *> edge_owners;
    llvm::FunctionAnalysisManager *function_analyses = nullptr; // new pass manager only

  private:
    void compute_function(llvm::Function &function, unsigned dimension);
    llvm::BitVector block_controlling_edges(llvm::BasicBlock *block, llvm::PostDominatorTree *tree);
    bool is_uniform(llvm::Instruction &instruction, unsigned dimension) const;
    void register_edges(llvm::BasicBlock *branch);
    uint32_t edge_index(llvm::BasicBlock *from, llvm::BasicBlock *to) const;
};

class UniformVariableAnalysisPass : public llvm::AnalysisInfoMixin<UniformVariableAnalysisPass>,
                                    public UniformVariableState {
  public:
    // A copy of the computed state; it answers no post-dominator tree.
    class Result : public UniformVariableState {
      public:
        explicit Result(const UniformVariableState &state) : UniformVariableState(state) {}
        llvm::PostDominatorTree *post_dominator_tree(llvm::Function &function) override;
        // The result points at the thread-dependence masks, so it goes
        // with them.
        bool invalidate(llvm::Module &module, const llvm::PreservedAnalyses &preserved,
                        llvm::ModuleAnalysisManager::Invalidator &invalidator);
    };

    Result run(llvm::Module &module, llvm::ModuleAnalysisManager &manager);
    llvm::PostDominatorTree *post_dominator_tree(llvm::Function &function) override;

  private:
    friend llvm::AnalysisInfoMixin<UniformVariableAnalysisPass>;
    static llvm::AnalysisKey Key;
};

class UniformVariableAnalysisLegacyPass : public llvm::ModulePass, public UniformVariableState {
  public:
    static char ID;
    UniformVariableAnalysisLegacyPass();

    void getAnalysisUsage(llvm::AnalysisUsage &usage) const override;
    bool runOnModule(llvm::Module &module) override;
    llvm::PostDominatorTree *post_dominator_tree(llvm::Function &function) override;
};

// Registers "uniform-variable-analysis" with the thread-dependence
// analysis and the post-dominator tree, once per process.
void initializeUniformVariableAnalysisLegacyPass(llvm::PassRegistry &registry);

} // namespace clcc

#endif
