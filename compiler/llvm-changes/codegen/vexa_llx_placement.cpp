#include "compiler/llvm-changes/codegen/vexa_llx_placement.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/Pass.h>
#include <llvm/Target/TargetMachine.h>

#include <memory>

using namespace llvm;

namespace {

// The machine whose setting is held and the setting to give back.
struct GuardState {
    TargetMachine *TM = nullptr;
    bool Saved = false;
    bool Held = false;

    void restore()
    {
        if (Held)
            TM->setRequiresStructuredCFG(Saved);
        Held = false;
    }
};

class SSAPlacementGuard : public MachineFunctionPass {
  public:
    // One identity each, so that a manager never takes one for the other.
    static char BeginID, EndID;

    SSAPlacementGuard(std::shared_ptr<GuardState> State, bool Begin)
        : MachineFunctionPass(Begin ? BeginID : EndID), State(std::move(State)), Begin(Begin)
    {
    }

    StringRef getPassName() const override
    {
        return Begin ? "Structured CFG for SSA placement" : "End of structured CFG for SSA placement";
    }

    void getAnalysisUsage(AnalysisUsage &AU) const override
    {
        AU.addRequired<TargetPassConfig>();
        AU.setPreservesAll();
        MachineFunctionPass::getAnalysisUsage(AU);
    }

    // A run that stopped between the guards, or whose pipeline ends before
    // the second (a stop-after option), still gives the setting back: at
    // its end, and at the start of the next run at the latest.
    bool doInitialization(Module &M) override
    {
        State->restore();
        return MachineFunctionPass::doInitialization(M);
    }
    bool doFinalization(Module &) override
    {
        State->restore();
        return false;
    }

    bool runOnMachineFunction(MachineFunction &MF) override
    {
        if (!Begin) {
            State->restore();
            return false;
        }
        TargetMachine &TM = getAnalysis<TargetPassConfig>().getTM<TargetMachine>();
        // Held still means the second guard has not run since: the value
        // saved then is the machine's own.
        if (!State->Held) {
            State->TM = &TM;
            State->Saved = TM.requiresStructuredCFG();
            State->Held = true;
        }
        TM.setRequiresStructuredCFG(State->Saved || MF.getRegInfo().isSSA());
        return false;
    }

  private:
    std::shared_ptr<GuardState> State;
    bool Begin;
};

char SSAPlacementGuard::BeginID = 0;
char SSAPlacementGuard::EndID = 0;

} // namespace

namespace vexa {

std::pair<MachineFunctionPass *, MachineFunctionPass *> vexa_create_ssa_placement_guards()
{
    auto State = std::make_shared<GuardState>();
    return {new SSAPlacementGuard(State, true), new SSAPlacementGuard(State, false)};
}

} // namespace vexa
