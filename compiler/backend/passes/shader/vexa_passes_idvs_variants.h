#ifndef VEXA_PASSES_IDVS_VARIANTS_H
#define VEXA_PASSES_IDVS_VARIANTS_H

// VexaIDVSVariants: builds the position shader (the built-in outputs only)
// and the attribute shader (the user outputs only) that a vertex shader
// function's record requests, as clones or in place, each stripped of what
// its outputs do not need; the position shader's position write becomes a
// position store (1659 or 1641). Every function's variant selects (1656,
// 1657) are resolved with its variant flags. Registered as
// "VexaIDVSVariants".

#include <llvm/Pass.h>

#include <stdint.h>

namespace vexa {

struct VexaFeatureView;

// Variant flags of a function record's fsha.variant and request words.
enum : uint32_t {
    VexaVariantAttributeShader = 0x1,
    VexaVariantPositionShader = 0x100,
    VexaVariantPerFragmentShader = 0x800,
};

class VexaIDVSVariants : public llvm::ModulePass {
  public:
    static char ID;
    VexaIDVSVariants();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when a variant was built or a variant select resolved.
    bool runOnModule(llvm::Module &M) override;

    // What the function being visited requests.
    bool WantPosition = false;
    bool WantAttribute = false;
    bool WantComplete = false;
    // The view of the module's subtarget; null reads as every flag clear.
    const VexaFeatureView *View = nullptr;
};

llvm::ModulePass *createVexaIDVSVariantsPass();

// Replaces the uses of F's variant selects with the operand its variant
// flags Mask pick: 1657 its operand 0 when Mask and its constant share a
// bit, 1656 when every bit of the constant is in Mask; otherwise operand 1
// when the constant holds no bit but 0x100 and 0x1; else the call keeps
// its uses. The calls stay in place. True when a use was replaced.
bool vexa_resolve_variant_selects(llvm::Function &F, uint32_t Mask);

} // namespace vexa

#endif
