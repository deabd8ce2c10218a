#ifndef VEXA_PASSES_LEGALIZE_V3_H
#define VEXA_PASSES_LEGALIZE_V3_H

// VexaLegalizeV3: the last IR pass before instruction selection takes the
// three-element vectors of 8-, 16- and 32-bit elements out of loads, stores
// and the calls of a fixed set of intrinsics. A load or store becomes a
// two-element access and a scalar one at the third element (so no byte
// past it is touched); a call is redeclared on four-element vectors, its
// arguments widened with an undefined fourth element and its result
// narrowed back. Registered as "VexaLegalizeV3".

#include <llvm/ADT/SmallVector.h>
#include <llvm/Pass.h>

#include <utility>

namespace llvm {
class CallInst;
class Constant;
class DataLayout;
class Function;
class Instruction;
class LoadInst;
class Module;
class StoreInst;
class Type;
} // namespace llvm

namespace vexa {

class VexaLegalizeV3 : public llvm::FunctionPass {
  public:
    static char ID;
    VexaLegalizeV3();

    void getAnalysisUsage(llvm::AnalysisUsage &AU) const override;
    // True when anything was rewritten.
    bool runOnFunction(llvm::Function &F) override;

    // The four-element type of a three-element vector of i8, i16, half,
    // i32 or float; NULL for every other type.
    static llvm::Type *widenedType(llvm::Type *Ty);

  private:
    using CallPair = std::pair<llvm::CallInst *, llvm::Function *>;

    void reset(llvm::Function &F);
    void collect(llvm::Instruction &I);
    void redeclare(llvm::CallInst *Call, llvm::Function *Declaration, bool Recast);
    void splitLoad(llvm::LoadInst *Load);
    void splitStore(llvm::StoreInst *Store);

    const llvm::DataLayout *DL = nullptr;
    llvm::Module *M = nullptr;
    llvm::Constant *NarrowMask = nullptr;
    llvm::Constant *WidenMask = nullptr;
    llvm::SmallVector<CallPair, 10> RedeclaredCalls;
    llvm::SmallVector<CallPair, 10> RecastCalls;
    llvm::SmallVector<llvm::LoadInst *, 10> SplitLoads;
    llvm::SmallVector<llvm::StoreInst *, 10> SplitStores;
};

llvm::FunctionPass *createVexaLegalizeV3Pass();

} // namespace vexa

#endif
