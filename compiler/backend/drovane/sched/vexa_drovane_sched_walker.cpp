#include "compiler/backend/drovane/sched/vexa_drovane_sched_walker.h"
#include "compiler/backend/drovane/sched/vexa_drovane_presched_dag.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>

namespace llvm {

DrovaneSchedWalker::DrovaneSchedWalker(DrovaneSchedGraphHolder &Holder)
    : holder(&Holder), regs(&Holder.dag->MF.getRegInfo()), regInfo(Holder.dag->MF.getSubtarget().getRegisterInfo()),
      live(*regs)
{
}

DrovaneSchedWalker::~DrovaneSchedWalker() = default;

void DrovaneSchedWalker::reset()
{
    ready.clear();
    positions.clear();
    critPath.clear();
    pushedSet.clear();
    DrovaneGraphWalker::reset();
}

void DrovaneSchedWalker::onDone(DrovaneGraphNode &N)
{
    if (positions.size() <= N.id)
        positions.resize(N.id + 1, 0);
    positions[N.id] = uint32_t(order.size());
}

bool DrovaneSchedWalker::decrementUses(Register VirtReg)
{
    auto It = remainingUses.find(drovaneVirtRegIndex(VirtReg));
    if (It == remainingUses.end())
        return false;
    if (--It->second > 0)
        return false;
    remainingUses.erase(It);
    return true;
}

int32_t DrovaneSchedWalker::getUses(Register VirtReg) const
{
    auto It = remainingUses.find(drovaneVirtRegIndex(VirtReg));
    return It == remainingUses.end() ? 0 : It->second;
}

} // namespace llvm
