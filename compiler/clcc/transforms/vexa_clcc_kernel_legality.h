#ifndef VEXA_CLCC_KERNEL_LEGALITY_H
#define VEXA_CLCC_KERNEL_LEGALITY_H

// Which functions the kernel transformations (unroller, vectorizer,
// dimension interchange) must leave alone, and in which dimensions each
// function asks for work-item ids or sizes. One walk of the call graph,
// callees first, shared by both pass manager forms; the module is never
// changed.

#include <llvm/Analysis/CallGraph.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Pass.h>

#include <set>

namespace llvm {
class PassRegistry;
} // namespace llvm

namespace clcc {

constexpr unsigned kernel_transformation_dimensions = 3;

struct kernel_transformation_legality {
    llvm::CallGraph *call_graph = nullptr; // not owned
    std::set<const llvm::Function *> blocked;
    // Entry d: functions that query an id or size with the constant
    // dimension d.
    std::set<const llvm::Function *> dimension_users[kernel_transformation_dimensions];

    bool is_blocked(const llvm::Function *function) const;
    // `dimension` is below kernel_transformation_dimensions.
    bool uses_dimension(const llvm::Function *function, unsigned dimension) const;

    // New pass manager: the result goes with the call graph it points at.
    bool invalidate(llvm::Module &module, const llvm::PreservedAnalyses &preserved,
                    llvm::ModuleAnalysisManager::Invalidator &invalidator);
};

// Fills `result`, whose call graph is set and whose sets are empty, from
// the module's functions and that graph.
void compute_kernel_transformation_legality(kernel_transformation_legality &result, llvm::Module &module);

class kernel_transformation_analysis_pass : public llvm::AnalysisInfoMixin<kernel_transformation_analysis_pass> {
  public:
    using Result = kernel_transformation_legality;
    Result run(llvm::Module &module, llvm::ModuleAnalysisManager &manager);

  private:
    friend llvm::AnalysisInfoMixin<kernel_transformation_analysis_pass>;
    static llvm::AnalysisKey Key;
};

class kernel_transformation_analysis_legacy : public llvm::ModulePass {
  public:
    static char ID;
    kernel_transformation_analysis_legacy();

    void getAnalysisUsage(llvm::AnalysisUsage &usage) const override;
    bool runOnModule(llvm::Module &module) override;
    llvm::StringRef getPassName() const override;

    const kernel_transformation_legality &legality() const { return legality_; }

  private:
    kernel_transformation_legality legality_;
};

// Registers "kernel_transformation_analysis" and the call graph, once per
// process.
void initializekernel_transformation_analysis_legacyPass(llvm::PassRegistry &registry);

} // namespace clcc

#endif
