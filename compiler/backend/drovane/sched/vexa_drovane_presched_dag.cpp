// The pre-RA scheduling DAG object: construction, the region hooks and the
// scheduler the cluster pass gets.

#include "compiler/backend/drovane/sched/vexa_drovane_presched_dag.h"

#include <llvm/CodeGen/MachineFunction.h>

using namespace llvm;

namespace {

// LLVM's generic strategy. Its set-up is the first point after LLVM 14's
// region pressure set-up where a scheduler is called, so the DAG's
// threshold test runs there.
class DrovanePreRAGenericScheduler final : public GenericScheduler {
  public:
    using GenericScheduler::GenericScheduler;

    void initialize(ScheduleDAGMI *Dag) override
    {
        GenericScheduler::initialize(Dag);
        if (auto *D = dynamic_cast<DrovanePreRASchedDAG *>(Dag))
            D->checkRegionPressure();
    }
};

} // namespace

DrovanePreRASchedDAG::DrovanePreRASchedDAG(MachineSchedContext *C, std::unique_ptr<MachineSchedStrategy> S)
    : ScheduleDAGMILive(C, std::move(S)), liveIns(*C->MF), liveQuery(*C->MF, liveIns),
      blockPressure(C->MF->getNumBlockIDs(), 0)
{
}

DrovanePreRASchedDAG::~DrovanePreRASchedDAG() = default;

bool DrovanePreRASchedDAG::shouldScheduleRegions() const
{
    // The cluster pass's question is const; the answer is computed once on
    // this (non-const) object.
    return const_cast<DrovanePreRASchedDAG *>(this)->gateOpen();
}

bool DrovanePreRASchedDAG::gateOpen()
{
    if (Gate == GateUnasked)
        Gate = shouldScheduleFunction() ? GateOpen : GateShut;
    return Gate == GateOpen;
}

void DrovanePreRASchedDAG::enterRegion(MachineBasicBlock *bb, MachineBasicBlock::iterator begin,
                                       MachineBasicBlock::iterator end, unsigned regioninstrs)
{
    if (gateOpen() && RegClassInfo != nullptr)
        RegMode.enterRegion(MF, *RegClassInfo);
    ScheduleDAGMILive::enterRegion(bb, begin, end, regioninstrs);
}

ScheduleDAGInstrs *createDrovanePreRASchedDAG(MachineSchedContext *C)
{
    auto *DAG = new DrovanePreRASchedDAG(C, std::make_unique<DrovanePreRAGenericScheduler>(C));
    DAG->addMutation(createCopyConstrainDAGMutation(DAG->TII, DAG->TRI));
    DAG->addMutation(createLoadClusterDAGMutation(DAG->TII, DAG->TRI));
    DAG->addMutation(createStoreClusterDAGMutation(DAG->TII, DAG->TRI));
    return DAG;
}
