#ifndef VEXA_PASSES_VECTOR_TRANSFORM_H
#define VEXA_PASSES_VECTOR_TRANSFORM_H

// VexaVectorTransform: six- and twelve-element vectors of i8, i16 and half
// leave loads, stores and the offset reads 1518 and 1519: each becomes the
// same access of three elements two or four times as wide, with bitcasts
// on either side, so the bits in memory and the value the function sees
// stay the same. Registered as "VexaVectorTransform".

#include <llvm/Pass.h>

namespace llvm {
class BasicBlock;
class Type;
} // namespace llvm

namespace vexa {

class VexaVectorTransform : public llvm::FunctionPass {
  public:
    static char ID;
    VexaVectorTransform();

    // Keeps the CFG; requires nothing.
    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when any block was rewritten.
    bool runOnFunction(llvm::Function &F) override;

    // Rewrites the block's loads, then its 1518/1519 calls, then its
    // stores; true when it held any.
    bool transformBlock(llvm::BasicBlock &BB);
    // The element type of the three-element replacement of T (<6 x i16>
    // and <12 x i8>: i32; <6 x i8>: i16; <6 x half>: float); false, with
    // Element untouched, for any other type.
    static bool getVec3ElementType(llvm::Type *T, llvm::Type *&Element);
};

llvm::FunctionPass *createVexaVectorTransformPass();

} // namespace vexa

#endif
