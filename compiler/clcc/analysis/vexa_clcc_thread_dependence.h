#ifndef VEXA_CLCC_THREAD_DEPENDENCE_H
#define VEXA_CLCC_THREAD_DEPENDENCE_H

// Which functions read the work-item's position or make a legacy atomic
// operation, directly or through their callees: one dimension mask per
// function, bit d for work-item dimension d (0 to 2). Computed over the
// call graph's strongly connected components, callees first, in both pass
// manager forms.

#include <llvm/Analysis/CallGraph.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Pass.h>

#include <stdint.h>

#include <map>

namespace llvm {
class PassRegistry;
} // namespace llvm

namespace clcc {

constexpr unsigned thread_dimension_count = 3;

struct ThreadDependentState {
    llvm::CallGraph *call_graph = nullptr; // not owned
    // Functions absent from the map have mask 0.
    std::map<const llvm::Function *, uint32_t> masks;

    // Starts from an empty map each time, so a repeated computation names
    // no function of an earlier one.
    void compute(llvm::CallGraph &graph);
    uint32_t mask(const llvm::Function *function) const;
    // A call of `callee` depends on dimension d through the callee's mask,
    // or as a work-item position or legacy atomic query that asks for d.
    bool call_depends_on(const llvm::Function &callee, const llvm::CallInst &call, unsigned dimension) const;

    // New pass manager: the masks go with the call graph they were taken on.
    bool invalidate(llvm::Module &module, const llvm::PreservedAnalyses &preserved,
                    llvm::ModuleAnalysisManager::Invalidator &invalidator);
};

class ContainsThreadDependentPass : public llvm::AnalysisInfoMixin<ContainsThreadDependentPass> {
  public:
    using Result = ThreadDependentState;
    Result run(llvm::Module &module, llvm::ModuleAnalysisManager &manager);

  private:
    friend llvm::AnalysisInfoMixin<ContainsThreadDependentPass>;
    static llvm::AnalysisKey Key;
    ThreadDependentState state_;
};

class ContainsThreadDependentLegacyPass : public llvm::ModulePass {
  public:
    static char ID;
    ContainsThreadDependentLegacyPass();

    void getAnalysisUsage(llvm::AnalysisUsage &usage) const override;
    bool runOnModule(llvm::Module &module) override;
    llvm::StringRef getPassName() const override;

    const ThreadDependentState &state() const { return state_; }

  private:
    ThreadDependentState state_;
};

// Registers "analyze-thread-dependent" and the call graph, once per
// process.
void initializeContainsThreadDependentLegacyPass(llvm::PassRegistry &registry);

} // namespace clcc

#endif
