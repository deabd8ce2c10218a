#ifndef VEXA_PASSES_TEX_COMBINE_ANALYSIS_H
#define VEXA_PASSES_TEX_COMBINE_ANALYSIS_H

// VexaTexCombineAnalysis ("VexaTexCombineAnalysis Pass"): the texture calls
// that the texture-combining pass may merge, found without changing the IR.
// Its results hold plain pointers into the module; the pass that reads them
// must keep every recorded call in the module. The results grow over a run
// and are emptied only by releaseMemory.

#include <llvm/ADT/ArrayRef.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Pass.h>

#include <stdint.h>

namespace llvm {
class CallInst;
class MDNode;
class Module;
class PassRegistry;
class Value;
} // namespace llvm

namespace vexa {

// A texture call whose two coordinates come from one coordinate-source call.
struct FusedPair {
    // The resource behind the coordinate source: operand 0 of its
    // attribute-index call (1460), read as an integer constant; 0 for a
    // constant source. No pair is made when that operand is no constant.
    uint64_t IndexValue = 0;
    llvm::CallInst *SourceCall = nullptr;
    llvm::CallInst *TexCall = nullptr;
};

class VexaTexCombineAnalysis : public llvm::ModulePass {
  public:
    static char ID;
    VexaTexCombineAnalysis();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    bool runOnModule(llvm::Module &M) override;
    void releaseMemory() override;

    // The root call (a conditional discard) that reaches each texture call.
    llvm::DenseMap<llvm::CallInst *, llvm::CallInst *> RootMap;
    // Texture calls of one block to be merged into one operation.
    llvm::SmallVector<llvm::SmallVector<llvm::CallInst *, 4>, 10> Groups;
    llvm::SmallVector<FusedPair, 10> FusedPairs;
    // Bit k admits coordinate sources of kind k: 1, or 5 with the
    // sample-location preloads.
    uint32_t KindMask = 1;

  private:
    // Starts a group at Tex from the users of its first coordinate, or
    // else records Tex as a fused pair. ModuleSet holds the calls already
    // grouped.
    void visitTextureCall(llvm::CallInst *Tex, llvm::SmallPtrSetImpl<const llvm::Value *> &ModuleSet);
};

// The two lists of texture calls whose sampler indices the index allocation
// favours (First: raised priority; Second: raised priority, preferring an
// index below 4). Nothing fills them yet, so both are empty.
enum class VexaTexCallList { First, Second };
llvm::ArrayRef<llvm::CallInst *> vexa_tex_combine_call_list(const VexaTexCombineAnalysis &Analysis,
                                                            VexaTexCallList Which);

// The "symbols" entry of a fused pair's resource, the one at the position
// its integer gives; null for a pair sampling at a constant address or a
// position past the list.
llvm::MDNode *vexa_fused_pair_symbol(const llvm::Module &M, const FusedPair &Pair);

void initializeVexaTexCombineAnalysisPass(llvm::PassRegistry &Registry);
llvm::ModulePass *createVexaTexCombineAnalysisPass();

} // namespace vexa

#endif
