#ifndef VEXA_PASSES_ALPHA_INFO_H
#define VEXA_PASSES_ALPHA_INFO_H

// VexaAlphaInfo: where the alpha of each colour output (render targets 0
// to 7) of a fragment shader comes from (a constant 0 or 1, a texture
// component, a uniform component, their product, or render target 0's
// colour), written as the fragment part's alpha_info. A colour output to
// render target 8 or more has no entry and is passed over. The pass
// changes no IR.

#include <llvm/ADT/SmallVector.h>
#include <llvm/Pass.h>

#include <stdint.h>

namespace llvm {
class Value;
} // namespace llvm

namespace vexa {

// The scalar that element Element of V comes from, through fptrunc and
// fpext, extracts and inserts at constant positions and shuffles; Element
// becomes its element. Null when a shuffle takes an undefined lane.
llvm::Value *vexa_trace_vector_element(llvm::Value *V, uint32_t &Element);

class VexaAlphaInfo : public llvm::ModulePass {
  public:
    static char ID;
    VexaAlphaInfo();

    bool doInitialization(llvm::Module &M) override;
    // True in every case.
    bool runOnModule(llvm::Module &M) override;
    bool doFinalization(llvm::Module &M) override;

    struct Entry {
        uint32_t Kind = 0;
        const uint8_t *UniformName = nullptr;
        const uint8_t *SamplerName = nullptr;
        llvm::Value *Colour = nullptr;
        uint32_t UniformComponent = 0;
        uint32_t SamplerComponent = 0;
    };

  private:
    uint32_t classify(Entry &Target, llvm::Value *V, uint32_t Element) const;

    llvm::SmallVector<Entry, 8> Entries;
};

llvm::ModulePass *createVexaAlphaInfoPass();

} // namespace vexa

#endif
