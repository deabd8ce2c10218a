#ifndef VEXA_LLX_FOLD_PASS_H
#define VEXA_LLX_FOLD_PASS_H

// The function pass that puts the Drovane folds of vexa_llx_fold.h in place,
// and the other half of the binary32 power's protection from the host's
// library: LLVM folds a constant llvm.pow on float wherever it meets one
// (EarlyCSE, SCCP, instruction combining), so the pass renames every such
// call that it cannot fold yet to a function LLVM does not know
// (vexa_drovane_pow_name), and folds the renamed calls once their operands
// have become constants. DrovanePowRestorePass gives them their llvm.pow
// back for instruction selection, when no IR folding is left to run.

#include <llvm/IR/PassManager.h>

namespace llvm {
class PassBuilder;
} // namespace llvm

namespace vexa {

class DrovaneFoldPass : public llvm::PassInfoMixin<DrovaneFoldPass> {
  public:
    llvm::PreservedAnalyses run(llvm::Function &F, llvm::FunctionAnalysisManager &AM);
};

class DrovanePowRestorePass : public llvm::PassInfoMixin<DrovanePowRestorePass> {
  public:
    llvm::PreservedAnalyses run(llvm::Function &F, llvm::FunctionAnalysisManager &AM);
};

} // namespace vexa

// The places of the fold pass in PB's default pipelines: at the pipeline's
// start, before LLVM folds anything, and after each instruction combining
// (so also after the value numbering and constant propagation that precede
// the later ones). A pipeline built without the module start (a function
// simplification pipeline run on its own) adds DrovaneFoldPass in front
// itself. Textual pipelines name the passes "drovane-fold" and
// "drovane-pow-restore".
void vexa_register_drovane_fold(llvm::PassBuilder &PB);

#endif
