#ifndef VEXA_PASSES_VECT_ELEM_CONST_PROP_H
#define VEXA_PASSES_VECT_ELEM_CONST_PROP_H

// VexaVectElemConstProp: an extract of a narrow element (below 32 bits:
// i1 to i31, half, pointers) at a constant position is replaced by the
// element's value found directly: a constant when the element is known, or
// a scalar rebuilt from the elements of the operands of the lane-wise
// computation (binary operators, comparisons, inserts, shuffles, lane-wise
// intrinsics) that produced the vector, placed right before it. At most
// five levels are followed. The replaced extracts stay without users for a
// later dead-code pass. Registered as "VexaVectElemConstProp".

#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/Pass.h>

namespace llvm {
class CallInst;
class Module;
class Value;
} // namespace llvm

namespace vexa {

class VexaVectElemConstProp : public llvm::FunctionPass {
  public:
    static char ID;
    VexaVectElemConstProp();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when at least one extract was replaced.
    bool runOnFunction(llvm::Function &F) override;

    // Element Index of V (Depth levels already followed): a constant, a
    // value already substituted in this block, or a new scalar instruction;
    // null when not found. Scalar V stands for every element.
    llvm::Value *findElementValue(llvm::Value *V, unsigned Index, unsigned Depth);

  private:
    llvm::Value *rebuildLaneWiseCall(llvm::CallInst &Call, unsigned Index, unsigned Depth);

    // Where scalar intrinsic declarations are made.
    llvm::Module *CurrentModule = nullptr;
    // The values substituted for extracts in the current block.
    llvm::SmallPtrSet<llvm::Value *, 8> ProducedValues;
};

llvm::FunctionPass *createVexaVectElemConstPropPass();

} // namespace vexa

#endif
