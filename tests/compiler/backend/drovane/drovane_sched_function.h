#ifndef TESTS_DROVANE_SCHED_FUNCTION_H
#define TESTS_DROVANE_SCHED_FUNCTION_H

// One Drovane machine function with one block, for the pre-RA scheduler's
// liveness and graph tests: virtual registers are made by class and
// instructions appended with BuildMI.

#include "compiler/backend/drovane/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/vexa_drovane_register_info.h"
#include "compiler/llvm-changes/vexa_llx_mi_state.h"
#include "compiler/llvm-changes/vexa_llx_record_arena.h"
#include "drovane_machine.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>

struct DrovaneSchedFunction : ::testing::Test {
    vexa::VexaContext Ctx;
    std::unique_ptr<llvm::Module> M = std::make_unique<llvm::Module>("sched", Ctx);
    std::unique_ptr<llvm::DrovaneTargetMachine> TM;
    std::unique_ptr<llvm::MachineModuleInfo> MMI;
    std::unique_ptr<llvm::MachineFunction> MF;
    const llvm::TargetInstrInfo *TII = nullptr;
    const llvm::DrovaneRegisterInfo *TRI = nullptr;
    llvm::MachineRegisterInfo *MRI = nullptr;
    llvm::MachineBasicBlock *MBB = nullptr;
    // The target's register units: the first virtual-register bit.
    unsigned U = 0;

    void SetUp() override
    {
        TM = drovane_test_machine();
        ASSERT_NE(TM, nullptr);
        llvm::Function *Fn = llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(Ctx), false),
                                                    llvm::Function::ExternalLinkage, "f", M.get());
        MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
        MF = std::make_unique<llvm::MachineFunction>(*Fn, *TM, *TM->getSubtargetImpl(*Fn), 0, *MMI);
        TII = MF->getSubtarget().getInstrInfo();
        TRI = static_cast<const llvm::DrovaneRegisterInfo *>(MF->getSubtarget().getRegisterInfo());
        MRI = &MF->getRegInfo();
        MBB = MF->CreateMachineBasicBlock();
        MF->push_back(MBB);
        U = TRI->getNumRegUnits();
    }

    void TearDown() override
    {
        if (MF)
            vexa_mi_state_release(*MF);
        MF.reset();
        MMI.reset();
        TM.reset();
    }

    llvm::Register vreg(const llvm::TargetRegisterClass &RC) { return MRI->createVirtualRegister(&RC); }

    llvm::MachineInstrBuilder append(unsigned Opcode) { return llvm::BuildMI(MBB, llvm::DebugLoc(), TII->get(Opcode)); }

    // The sub-register index whose lane mask is `Mask`; 0 when none is.
    unsigned subRegWithMask(uint64_t Mask) const
    {
        for (unsigned I = 1; I < TRI->getNumSubRegIndices(); ++I)
            if (TRI->getSubRegIndexLaneMask(I).getAsInteger() == Mask)
                return I;
        return 0;
    }
};

#endif
