#ifndef VEXA_DROVANE_TEXEL_FETCH_YUV_H
#define VEXA_DROVANE_TEXEL_FETCH_YUV_H

// On GPUs with the external-sampler fetch erratum ("hw_issue_gx01_8343"),
// every integer-coordinate texel fetch from an external (YUV) texture
// becomes a filtered sample at the texel's centre, in coordinates scaled by
// the texture's size, on the unit above the highest used one. Registered
// as DrovaneTexelFetchYUV.

#include <llvm/Pass.h>

#include <stdint.h>

namespace llvm {
class CallInst;
class Module;
class DrovaneFeatureFlags;
} // namespace llvm

class DrovaneTexelFetchYUV : public llvm::ModulePass {
  public:
    static char ID;
    DrovaneTexelFetchYUV();

    bool runOnModule(llvm::Module &M) override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;

    // One six-argument 1646/1647 call; true when it was replaced. Features
    // must be set (runOnModule sets them).
    bool rewriteFetch(llvm::CallInst *Call);

    const llvm::DrovaneFeatureFlags *Features = nullptr;
};

llvm::ModulePass *createDrovaneTexelFetchYUVPass();
const void *drovane_texel_fetch_yuv_id();

// The largest unit (address + slots - 1) of the samplers (space 107) of
// "symbols"; 0 without any.
uint32_t drovane_yuv_highest_texture_unit(const llvm::Module &M);
// Whether the first image or sampler (space 106 or 107) of "symbols" whose
// units hold Unit may read YUV; false when none does.
bool drovane_yuv_texture_needs_conversion(const llvm::Module &M, uint32_t Unit);

#endif
