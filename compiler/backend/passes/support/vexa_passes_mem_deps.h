#ifndef VEXA_PASSES_MEM_DEPS_H
#define VEXA_PASSES_MEM_DEPS_H

// VexaMemDeps: alias-analysis metadata on the memory operations of a
// shader module, so that later passes and the scheduler may reorder tile,
// blend, attribute, image and ordinary accesses that cannot touch the same
// memory. Tile loads and stores, blends and attribute loads get TBAA tags
// in three trees ("TBAA Tiles", "TBAA Blend", "TBAA Attributes"); every
// access joins one of ten groups, and fixed pairs of groups are declared
// independent through scopes of the "Vexa Dependency Domain"; image
// accesses get the image scopes first (vexa_passes_image_alias.h) when
// "vexa-image-alias-analysis" is on. Nothing but metadata changes.
// Registered as "VexaMemDeps".

#include <llvm/Pass.h>

namespace vexa {

struct VexaFeatureView;

class VexaMemDeps : public llvm::ModulePass {
  public:
    static char ID;
    VexaMemDeps();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True in every case.
    bool runOnModule(llvm::Module &M) override;

    // The view of the module's subtarget; null reads as every flag clear.
    const VexaFeatureView *View = nullptr;
};

llvm::ModulePass *createVexaMemDepsPass();

} // namespace vexa

#endif
