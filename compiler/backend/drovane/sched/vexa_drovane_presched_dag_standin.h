#ifndef VEXA_DROVANE_PRESCHED_DAG_STANDIN_H
#define VEXA_DROVANE_PRESCHED_DAG_STANDIN_H

// Stand-in of the pre-RA scheduling DAG: all that the scheduling graph's
// holder and the scheduler walker ask of it is its machine function, which
// LLVM's instruction DAG base carries. It schedules nothing.

#include <llvm/CodeGen/ScheduleDAGInstrs.h>

namespace llvm {

class DrovanePreRASchedDAG : public ScheduleDAGInstrs {
  public:
    explicit DrovanePreRASchedDAG(MachineFunction &MF) : ScheduleDAGInstrs(MF, nullptr) {}
    void schedule() override {}
};

} // namespace llvm

#endif
