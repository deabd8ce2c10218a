#ifndef VEXA_PASSES_STORE_LOAD_FORWARDING_H
#define VEXA_PASSES_STORE_LOAD_FORWARDING_H

// VexaStoreLoadForwarding ("Vexa Store Load Forwarding"): a store of a
// loaded value back through a pointer that must alias the load's goes when
// the memory dependences show that every path from the load to the store
// leaves the location untouched: memory already holds that value. The
// option "vexa-sl-opt" (default true) is read at the start of every run;
// false makes the pass a no-op. Registered as "VexaStoreLoadForwarding".

#include <llvm/Pass.h>

namespace vexa {

class VexaStoreLoadForwarding : public llvm::FunctionPass {
  public:
    static char ID;
    VexaStoreLoadForwarding();

    llvm::StringRef getPassName() const override;
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // False when the option is off; otherwise true, a store deleted or not.
    bool runOnFunction(llvm::Function &F) override;
};

llvm::FunctionPass *createVexaStoreLoadForwardingPass();

} // namespace vexa

#endif
