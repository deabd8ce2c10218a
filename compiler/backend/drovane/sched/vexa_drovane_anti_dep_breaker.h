#ifndef VEXA_DROVANE_ANTI_DEP_BREAKER_H
#define VEXA_DROVANE_ANTI_DEP_BREAKER_H

// The anti-dependence breaker of the post-allocation scheduler: renames
// registers so that a region's instructions depend on each other less
// before the list scheduler orders them.

#include <llvm/CodeGen/AntiDepBreaker.h>

#include <vector>

namespace llvm {
class MachineFunction;
class RegisterClassInfo;
} // namespace llvm

class DrovaneAggressiveAntiDepBreaker : public llvm::AntiDepBreaker {
  public:
    DrovaneAggressiveAntiDepBreaker(llvm::MachineFunction &mf, const llvm::RegisterClassInfo &rci,
                                    const std::vector<const llvm::TargetRegisterClass *> &criticalPathRCs);
    ~DrovaneAggressiveAntiDepBreaker() override;

    void StartBlock(llvm::MachineBasicBlock *bb) override;
    // The number of anti-dependences broken.
    unsigned BreakAntiDependencies(const std::vector<llvm::SUnit> &sunits, llvm::MachineBasicBlock::iterator begin,
                                   llvm::MachineBasicBlock::iterator end, unsigned insertPosIndex,
                                   DbgValueVector &dbgValues) override;
    void Observe(llvm::MachineInstr &mi, unsigned count, unsigned insertPosIndex) override;
    void FinishBlock() override;
};

#endif
