// Until the aggressive breaker comes: it breaks nothing, so the list
// scheduler works on the region's dependences as they are.

#include "compiler/backend/drovane/sched/vexa_drovane_anti_dep_breaker.h"

using namespace llvm;

DrovaneAggressiveAntiDepBreaker::DrovaneAggressiveAntiDepBreaker(MachineFunction &, const RegisterClassInfo &,
                                                                 const std::vector<const TargetRegisterClass *> &)
{
}

DrovaneAggressiveAntiDepBreaker::~DrovaneAggressiveAntiDepBreaker() = default;

void DrovaneAggressiveAntiDepBreaker::StartBlock(MachineBasicBlock *) {}

unsigned DrovaneAggressiveAntiDepBreaker::BreakAntiDependencies(const std::vector<SUnit> &, MachineBasicBlock::iterator,
                                                                MachineBasicBlock::iterator, unsigned, DbgValueVector &)
{
    return 0;
}

void DrovaneAggressiveAntiDepBreaker::Observe(MachineInstr &, unsigned, unsigned) {}

void DrovaneAggressiveAntiDepBreaker::FinishBlock() {}
