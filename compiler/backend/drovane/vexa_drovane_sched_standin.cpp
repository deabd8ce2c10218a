// Stand-in dependency-slot query until the clause-view work brings the real
// one: no instruction waits on a dependency slot.

#include "compiler/backend/drovane/vexa_drovane_machine_function_info.h"

using namespace llvm;

bool DrovaneMachineFunctionInfo::getDepSlotMask(const MachineInstr &, uint32_t &Mask, unsigned) const
{
    Mask = 0;
    return false;
}
