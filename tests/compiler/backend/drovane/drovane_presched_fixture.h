#ifndef TESTS_DROVANE_PRESCHED_FIXTURE_H
#define TESTS_DROVANE_PRESCHED_FIXTURE_H

// The pre-RA scheduling DAG over the function "f" of the machine-code
// fixture, with a scoped option setter.

#include "compiler/backend/drovane/sched/vexa_drovane_presched_dag.h"
#include "compiler/backend/passes/support/vexa_passes_options.h"
#include "drovane_sched_fixture.h"

#include <memory>

// Sets a boolean option for the scope.
class DrovaneOptionScope {
  public:
    DrovaneOptionScope(vexa::VexaOptionRef<bool> &Option, bool Value) : Option(Option), Saved(Option.get())
    {
        Option.set(Value);
    }
    ~DrovaneOptionScope() { Option.set(Saved); }

  private:
    vexa::VexaOptionRef<bool> &Option;
    bool Saved;
};

struct DrovanePreSchedFunction : DrovanePreRAFunction {
    llvm::MachineSchedContext Context;
    std::unique_ptr<llvm::ScheduleDAGInstrs> Owner;

    llvm::MachineBasicBlock *block()
    {
        llvm::MachineBasicBlock *B = MF->CreateMachineBasicBlock();
        MF->push_back(B);
        return B;
    }
    // A new DAG on the current function; the previous one goes.
    llvm::DrovanePreRASchedDAG &dag()
    {
        Context.MF = MF.get();
        Owner.reset(createDrovanePreRASchedDAG(&Context));
        return *static_cast<llvm::DrovanePreRASchedDAG *>(Owner.get());
    }
    llvm::MachineInstr *def(llvm::MachineBasicBlock *B, llvm::Register Dst)
    {
        return llvm::BuildMI(*B, B->end(), llvm::DebugLoc(), TII->get(llvm::TargetOpcode::IMPLICIT_DEF), Dst);
    }
};

#endif
