#ifndef VEXA_PASSES_OPTIMIZE_NODE_H
#define VEXA_PASSES_OPTIMIZE_NODE_H

// VexaOptimizeNode: block-local clean-up of shader and kernel IR. Each block
// first has its constant chains reassociated (((x + 1) + 2) becomes x + 3;
// only with relaxed precision), then every instruction is run through the
// node rules (vexa_passes_node_rules.h) from a worklist, a rule's new
// instruction being simplified next. Registered as "VexaOptimizeNode".
//
// Relaxed precision holds for a module whose record has a blend part, or
// whose first stage part's language is not one of the OpenCL-style ones (3,
// 5); without a record it is off.

#include <llvm/Pass.h>

namespace llvm {
class BasicBlock;
class Instruction;
class LoopInfo;
class Module;
class Value;
} // namespace llvm

namespace vexa {

struct VexaFeatureView;

class VexaOptimizeNode : public llvm::FunctionPass {
  public:
    static char ID;
    VexaOptimizeNode();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    bool runOnFunction(llvm::Function &F) override;

    // True when BB changed.
    bool runOnBasicBlock(llvm::BasicBlock &BB);
    // The replacement of an instruction that is not an intrinsic call, or I.
    llvm::Value *simplifyInstruction(llvm::Instruction *I);

    llvm::Module *CurrentModule = nullptr;
    const VexaFeatureView *TargetFlags = nullptr;
    llvm::LoopInfo *Loops = nullptr;
    bool RelaxedPrecision = false;
};

llvm::FunctionPass *createVexaOptimizeNodePass();

// Whether a module's record asks for relaxed precision (see above).
bool vexa_node_relaxed_precision(const llvm::Module &M);

} // namespace vexa

#endif
