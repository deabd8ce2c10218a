#ifndef TESTS_DROVANE_FIXTURE_H
#define TESTS_DROVANE_FIXTURE_H

// A machine function to hand the generated tables where LLVM wants one
// (allocation orders, pressure limits, machine instructions built from
// Drovane descriptors with immediate operands). No Drovane target machine
// exists yet, so the function is hosted by the native target's; only the
// IR function's attributes and the instruction records are ours.

#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineInstr.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/IR/DebugLoc.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/Host.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <memory>
#include <string>

struct DrovaneHostFunction {
    llvm::LLVMContext Ctx;
    std::unique_ptr<llvm::Module> M;
    std::unique_ptr<llvm::LLVMTargetMachine> TM;
    std::unique_ptr<llvm::MachineModuleInfo> MMI;
    std::unique_ptr<llvm::MachineFunction> MF;
    // The block built instructions go into (their side-table entries live
    // with the function's blocks).
    llvm::MachineBasicBlock *MBB = nullptr;

    // The IR function carries `features` as its "target-features".
    explicit DrovaneHostFunction(const std::string &features = "")
    {
        llvm::InitializeNativeTarget();
        std::string Triple = llvm::sys::getProcessTriple();
        std::string Error;
        const llvm::Target *T = llvm::TargetRegistry::lookupTarget(Triple, Error);
        if (T == nullptr)
            return;
        TM.reset(static_cast<llvm::LLVMTargetMachine *>(
            T->createTargetMachine(Triple, "", "", llvm::TargetOptions(), llvm::None)));
        M = std::make_unique<llvm::Module>("drovane", Ctx);
        auto *Ty = llvm::FunctionType::get(llvm::Type::getVoidTy(Ctx), false);
        llvm::Function *F = llvm::Function::Create(Ty, llvm::Function::ExternalLinkage, "f", M.get());
        llvm::Function *Host = llvm::Function::Create(Ty, llvm::Function::ExternalLinkage, "host", M.get());
        if (!features.empty())
            F->addFnAttr("target-features", features);
        MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
        MF = std::make_unique<llvm::MachineFunction>(*F, *TM, *TM->getSubtargetImpl(*Host), 0, *MMI);
        MBB = MF->CreateMachineBasicBlock();
        MF->push_back(MBB);
    }

    ~DrovaneHostFunction()
    {
        if (MF)
            vexa_mi_state_release(*MF);
        MF.reset();
        MMI.reset();
        TM.reset();
    }

    bool ok() const { return MF != nullptr; }

    // An instruction of the descriptor with `imms` immediate operands.
    llvm::MachineInstr *build(const llvm::MCInstrDesc &desc, std::initializer_list<int64_t> imms)
    {
        llvm::MachineInstr *MI = MF->CreateMachineInstr(desc, llvm::DebugLoc(), true);
        for (int64_t V : imms)
            MI->addOperand(*MF, llvm::MachineOperand::CreateImm(V));
        MBB->push_back(MI);
        return MI;
    }
};

#endif
