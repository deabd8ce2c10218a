#ifndef VEXA_PASSES_SINK_EPILOGUE_H
#define VEXA_PASSES_SINK_EPILOGUE_H

// VexaSinkEpilogue ("Vexa Sink Epilogue"): the vertex position writes
// (llvm.drovane.1658, and 1659 of the position shader) move to the end of
// their own blocks, right before the terminator, after all other work of
// the block: the calls of 1658 first, then those of 1659, each in the use
// order of its declaration. Registered as "vexa-sink-epilogue".

#include <llvm/Pass.h>

namespace vexa {

class VexaSinkEpilogue : public llvm::ModulePass {
  public:
    static char ID;
    VexaSinkEpilogue();

    llvm::StringRef getPassName() const override;
    // True when a declaration of either intrinsic has uses, whether or not
    // a call moved.
    bool runOnModule(llvm::Module &M) override;
};

llvm::ModulePass *createVexaSinkEpiloguePass();

} // namespace vexa

#endif
