#ifndef PASSES_TREES_H
#define PASSES_TREES_H

// Runs one pass with the dominator and post-dominator trees computed before
// it, and reads the trees the pass manager keeps after it: whether they
// still match the function, for a pass that says it preserves them.

#include "tests/compiler/backend/passes/passes_runner.h"

#include <llvm/Pass.h>

#include <string>

struct PassesTrees {
    bool Changed = false;
    bool DominatorsVerify = false;
    bool PostDominatorsVerify = false;
    // Names of the blocks the dominator tree holds no node for.
    std::string Unreachable;
};

// P is consumed; TM may be null (no target, no TargetPassConfig).
PassesTrees runWithTrees(llvm::Module &M, llvm::Pass *P, PassesTestTargetMachine *TM);

#endif
