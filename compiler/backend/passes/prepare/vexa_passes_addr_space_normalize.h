#ifndef VEXA_PASSES_ADDR_SPACE_NORMALIZE_H
#define VEXA_PASSES_ADDR_SPACE_NORMALIZE_H

// VexaAddrSpaceNormalize: gives every cmpxchg and atomicrmw a pointer in
// address space 1, the global address space, so that instruction selection
// sees atomics on one address space only. Registered as
// "VexaAddrSpaceNormalize".

#include <llvm/Pass.h>

namespace vexa {

class VexaAddrSpaceNormalize : public llvm::FunctionPass {
  public:
    static char ID;
    VexaAddrSpaceNormalize();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when at least one atomic's pointer was replaced.
    bool runOnFunction(llvm::Function &F) override;
};

llvm::FunctionPass *createVexaAddrSpaceNormalizePass();

} // namespace vexa

#endif
