#ifndef PASSES_RUNNER_H
#define PASSES_RUNNER_H

// A legacy pass manager runner for the pass tests: passes named by their
// registered arguments, run one after the other over a module parsed from
// IR text, with type-based and scoped no-alias alias analysis available and
// the module verified after each pass; optionally under a test target
// machine whose feature view and divergence information a test sets. And
// LLVM's interpreter, to compare what a function computes before and after.

#include "compiler/backend/passes/support/vexa_passes_feature_view.h"

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ExecutionEngine/GenericValue.h>
#include <llvm/IR/Module.h>
#include <llvm/Target/TargetMachine.h>

#include <functional>
#include <memory>
#include <string>

// A target machine of no real target: its TargetPassConfig is LLVM's own,
// its feature view the one a test fills (from "+flag" entries of the
// feature string at construction), its TTI LLVM's defaults except for the
// divergence queries.
class PassesTestTargetMachine : public llvm::LLVMTargetMachine {
  public:
    // Provided false: the view provider does not answer for this machine.
    explicit PassesTestTargetMachine(llvm::StringRef Features = "", bool Provided = true);

    llvm::TargetTransformInfo getTargetTransformInfo(const llvm::Function &F) override;

    vexa::VexaFeatureView View = {};
    bool Provided;
    bool BranchDivergence = false;
    std::function<bool(const llvm::Value *)> SourceOfDivergence;
};

struct PassesRun {
    bool Changed = false;
    // False when a pass argument is unknown or a pass left IR that does not
    // verify (with a test failure for each).
    bool Ok = true;
};

// Each pass in a pass manager of its own, verified after it.
PassesRun runPasses(llvm::Module &M, llvm::ArrayRef<const char *> Arguments, PassesTestTargetMachine *TM = nullptr);

// The pass reports no change and the module prints as before.
void expectUnchanged(const std::string &IR, const char *Argument);

// The result of calling Function of M with Args in LLVM's interpreter; M is
// consumed.
llvm::GenericValue interpret(std::unique_ptr<llvm::Module> M, llvm::StringRef Function,
                             llvm::ArrayRef<llvm::GenericValue> Args = {});

#endif
