#ifndef VEXA_PASSES_TEXTURE_SKIP_H
#define VEXA_PASSES_TEXTURE_SKIP_H

// VexaTextureSkip: in a fragment-shader function (function kind 2), sets
// the skip flag (bit 28) of the descriptor of every texture call (1646,
// 1647, 1654, 1655; operation field not 4) whose result reaches nothing but
// the accepting target operations, directly or through computation without
// side effects. Moves and removes nothing. Registered as "VexaTextureSkip".

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/Pass.h>

namespace llvm {
class Instruction;
class PHINode;
} // namespace llvm

namespace vexa {

// What one run's walks have settled: a verdict per instruction (true when
// everything downstream is acceptable) and the phis entered.
struct VexaTextureSkipWalk {
    llvm::DenseMap<const llvm::Instruction *, bool> Verdicts;
    llvm::SmallVector<const llvm::PHINode *, 8> VisitedPhis;
};

class VexaTextureSkip : public llvm::FunctionPass {
  public:
    static char ID;
    VexaTextureSkip();
    ~VexaTextureSkip() override;

    // True when at least one texture call passed the walk, its flag set
    // before or not.
    bool runOnFunction(llvm::Function &F) override;
};

// A call of 1390, 1396, 1397, 1414, 1623, 1648, 1662 or 1663.
bool isAcceptedTextureConsumer(const llvm::Instruction &I);

// The instruction may read or write memory, is a terminator, or is a
// convergent call of an intrinsic.
bool hasBlockingEffect(const llvm::Instruction &I);

// Whether everything downstream of V is an accepted consumer or passes its
// value on without a blocking effect. A phi reached again while its walk is
// open counts as acceptable; when that phi's walk then fails, the verdicts
// recorded meanwhile are dropped, so that none rests on the failed
// assumption. Walks with an explicit stack, in use-list order.
bool feedsOnlyAcceptedConsumers(const llvm::Instruction *V, VexaTextureSkipWalk &Walk);

llvm::FunctionPass *createVexaTextureSkipPass();

} // namespace vexa

#endif
