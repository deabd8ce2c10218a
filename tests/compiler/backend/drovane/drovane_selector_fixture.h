#ifndef TESTS_DROVANE_SELECTOR_FIXTURE_H
#define TESTS_DROVANE_SELECTOR_FIXTURE_H

// A Drovane instruction selector over the DAG fixture's function, with the
// selector's own DAG initialised, and small value makers.

#include "compiler/backend/drovane/isel/vexa_drovane_isel.h"
#include "drovane_dag_fixture.h"

#include <llvm/CodeGen/MachineRegisterInfo.h>

#include <memory>

struct DrovaneSelectorOnDag {
    DrovaneDagFunction Fn;
    std::unique_ptr<llvm::DrovaneDAGToDAGISel> Sel;
    llvm::SelectionDAG *DAG = nullptr;
    llvm::SDLoc DL;

    DrovaneSelectorOnDag()
    {
        if (!Fn.TM)
            return;
        Sel = std::make_unique<llvm::DrovaneDAGToDAGISel>(*Fn.TM);
        Sel->MF = Fn.MF.get();
        // What runOnMachineFunction would set: the matcher reads both.
        Sel->TII = Fn.MF->getSubtarget().getInstrInfo();
        Sel->TLI = Fn.MF->getSubtarget().getTargetLowering();
        DAG = Sel->CurDAG;
        DAG->init(*Fn.MF, *Fn.ORE, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    ~DrovaneSelectorOnDag()
    {
        if (DAG)
            DAG->clear();
    }

    // A register value of type VT.
    llvm::SDValue value(llvm::EVT VT)
    {
        llvm::Register R = Fn.MF->getRegInfo().createVirtualRegister(&llvm::Drovane::GPRegsRegClass);
        return DAG->getCopyFromReg(DAG->getEntryNode(), DL, R, VT);
    }
};

#endif
