/*
 * Sets up what a selection DAG needs, from target machine to an initialised DAG over an empty void
 * function, and takes it down in dependency order. If no target machine can be made, construction
 * stops early and the later pointers stay null, so users check TM first.
 */
#ifndef TESTS_DROVANE_DAG_FIXTURE_H
#define TESTS_DROVANE_DAG_FIXTURE_H

// A Drovane target machine, one function of a module, its machine function
// and a selection DAG over it.

#include "compiler/llvm-changes/codegen/vexa_llx_mi_state.h"
#include "drovane_machine.h"

#include <llvm/Analysis/OptimizationRemarkEmitter.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/SelectionDAG.h>
#include <llvm/IR/Module.h>

#include <memory>

struct DrovaneDagFunction {
    // Declared first and so destroyed last, after the machine function and DAG that refer to it.
    std::unique_ptr<llvm::DrovaneTargetMachine> TM;
    llvm::LLVMContext Ctx;
    llvm::Module M{"dag", Ctx};
    llvm::Function *F = nullptr;
    std::unique_ptr<llvm::MachineModuleInfo> MMI;
    std::unique_ptr<llvm::MachineFunction> MF;
    std::unique_ptr<llvm::OptimizationRemarkEmitter> ORE;
    std::unique_ptr<llvm::SelectionDAG> DAG;
    llvm::SDLoc DL;

    explicit DrovaneDagFunction(const char *Features = "", const char *Triple = "drovane---vbs2")
    {
        TM = drovane_test_machine(Triple, "Gx02.r0p3", Features);
        if (!TM)
            return;
        M.setDataLayout(TM->createDataLayout());
        F = llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(Ctx), false),
                                   llvm::Function::ExternalLinkage, "f", &M);
        MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
        MF = std::make_unique<llvm::MachineFunction>(*F, *TM, *TM->getSubtargetImpl(*F), 0, *MMI);
        ORE = std::make_unique<llvm::OptimizationRemarkEmitter>(F);
        DAG = std::make_unique<llvm::SelectionDAG>(*TM, llvm::CodeGenOpt::Default);
        DAG->init(*MF, *ORE, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    ~DrovaneDagFunction()
    {
        // The DAG goes before the machine function's side state is released. MF itself is still
        // alive here, and is null when construction stopped early.
        DAG.reset();
        if (MF)
            vexa_mi_state_release(*MF);
    }
};

#endif
