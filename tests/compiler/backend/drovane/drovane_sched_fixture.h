#ifndef TESTS_DROVANE_SCHED_FIXTURE_H
#define TESTS_DROVANE_SCHED_FIXTURE_H

// A Drovane machine function of one block for the machine-code tests, made
// by machine(): instructions in the standard operand layout (definitions, a source and
// its modifier per source, the trailing operand), bare ones, or appended
// with BuildMI on virtual registers made by class.

#include "compiler/backend/drovane/isa/vexa_drovane_instr_info.h"
#include "compiler/backend/drovane/isa/vexa_drovane_isa.h"
#include "compiler/backend/drovane/isa/vexa_drovane_register_info.h"
#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "compiler/llvm-changes/support/vexa_llx_record_arena.h"
#include "drovane_machine.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstrBuilder.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/MachineRegisterInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/Module.h>

#include <gtest/gtest.h>

#include <memory>

struct DrovaneMachineFunction {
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

    ~DrovaneMachineFunction() { drop(); }

    void drop()
    {
        if (MF)
            vexa_mi_state_release(*MF);
        MF.reset();
        MMI.reset();
        TM.reset();
    }

    // The machine function of a new IR function; its kind follows from the
    // name and the module record present. Features are added to the GPU's.
    llvm::MachineFunction &machine(const char *Name = "g", const char *Features = "")
    {
        drop();
        TM = drovane_test_machine("drovane---vbs2", "Gx02.r0p3", Features);
        EXPECT_NE(TM, nullptr);
        llvm::Function *F = llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(Ctx), false),
                                                   llvm::Function::ExternalLinkage, Name, M.get());
        MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
        MF = std::make_unique<llvm::MachineFunction>(*F, *TM, *TM->getSubtargetImpl(*F), 0, *MMI);
        TII = MF->getSubtarget().getInstrInfo();
        TRI = static_cast<const llvm::DrovaneRegisterInfo *>(MF->getSubtarget().getRegisterInfo());
        MRI = &MF->getRegInfo();
        MBB = MF->CreateMachineBasicBlock();
        MF->push_back(MBB);
        U = TRI->getNumRegUnits();
        return *MF;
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

    const llvm::MCInstrDesc &desc(unsigned n) const
    {
        return MF->getSubtarget().getInstrInfo()->get(drovane_opcode(n));
    }

    // Instruction n with R0 for each definition, the sources each with an
    // empty modifier list, and an empty trailing list.
    llvm::MachineInstr *inst(unsigned n, std::initializer_list<llvm::MachineOperand> Sources = {})
    {
        const llvm::MCInstrDesc &D = desc(n);
        llvm::MachineInstrBuilder B = llvm::BuildMI(*MBB, MBB->end(), llvm::DebugLoc(), D);
        for (unsigned K = 0; K < D.getNumDefs(); ++K)
            B.addReg(llvm::Drovane::R0, llvm::RegState::Define);
        for (const llvm::MachineOperand &S : Sources) {
            B.add(S);
            B.addImm(0);
        }
        B.addImm(0);
        return B;
    }
    // Instruction n in the shape of its row: R0 for each definition, First
    // as its first source and Rest as every further one, each with an empty
    // modifier list, and an empty trailing list.
    llvm::MachineInstr *rowInst(unsigned n, unsigned First, unsigned Rest)
    {
        const llvm::MCInstrDesc &D = desc(n);
        llvm::MachineInstrBuilder B = llvm::BuildMI(*MBB, MBB->end(), llvm::DebugLoc(), D);
        for (unsigned K = 0; K < D.getNumDefs(); ++K)
            B.addReg(llvm::Drovane::R0, llvm::RegState::Define);
        for (unsigned K = 0; K < (D.getNumOperands() - D.getNumDefs() - 1) / 2; ++K) {
            B.addReg(K == 0 ? First : Rest);
            B.addImm(0);
        }
        B.addImm(0);
        return B;
    }
    // A bare instruction n with the given immediates only.
    llvm::MachineInstr *bare(unsigned n, std::initializer_list<int64_t> Imms = {})
    {
        llvm::MachineInstrBuilder B = llvm::BuildMI(*MBB, MBB->end(), llvm::DebugLoc(), desc(n));
        for (int64_t V : Imms)
            B.addImm(V);
        return B;
    }
};

struct DrovaneSchedFunction : ::testing::Test, DrovaneMachineFunction {};

// The same with the function "f" made before each test.
struct DrovanePreRAFunction : DrovaneSchedFunction {
    void SetUp() override
    {
        machine("f");
        ASSERT_NE(TM, nullptr);
    }
};

#endif
