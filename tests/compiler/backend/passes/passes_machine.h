#ifndef PASSES_MACHINE_H
#define PASSES_MACHINE_H

// x86-64 machine functions read from MIR text into the module information
// of a legacy pass manager, so that machine passes run on them with the
// analyses they require.

#include "tests/compiler/llvm-changes/llx_machine.h"

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/TargetInstrInfo.h>
#include <llvm/CodeGen/TargetSubtargetInfo.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct PassesMachine {
    llvm::LLVMContext Ctx;
    std::unique_ptr<llvm::LLVMTargetMachine> TM;
    std::unique_ptr<llvm::Module> M;
    // Owned by PM once added; the machine functions live as long as PM.
    llvm::MachineModuleInfoWrapperPass *MMIWP = nullptr;
    std::unique_ptr<llvm::legacy::PassManager> PM;
    bool Added = false;

    // `mir`: a whole MIR file (IR module and machine functions).
    explicit PassesMachine(const std::string &mir)
    {
        TM = llxX86TargetMachine();
        if (!TM) {
            ADD_FAILURE() << "LLVM lacks the x86-64 target";
            return;
        }
        PM = std::make_unique<llvm::legacy::PassManager>();
        MMIWP = new llvm::MachineModuleInfoWrapperPass(TM.get());
        if (!llxParseMir(Ctx, *TM, mir, MMIWP->getMMI(), M)) {
            delete MMIWP;
            MMIWP = nullptr;
            M.reset();
        }
    }

    ~PassesMachine()
    {
        if (!Added)
            delete MMIWP;
        PM.reset();
        M.reset();
        TM.reset();
    }

    bool ok() const { return MMIWP != nullptr; }

    llvm::MachineFunction &function(const char *name)
    {
        return *MMIWP->getMMI().getMachineFunction(*M->getFunction(name));
    }

    // Runs the passes, in order, over every function of the module; true
    // when one of them reported a change.
    bool run(std::initializer_list<llvm::Pass *> Passes)
    {
        if (!Added) {
            PM->add(MMIWP);
            Added = true;
        }
        for (llvm::Pass *P : Passes)
            PM->add(P);
        return PM->run(*M);
    }
};

// The MachineVerifier's verdict, with its messages on failure.
inline ::testing::AssertionResult passesVerified(llvm::MachineFunction &MF)
{
    std::string Text;
    llvm::raw_string_ostream OS(Text);
    // The verifier's own messages go to errs(); the function's text comes
    // with the failure.
    if (MF.verify(nullptr, "passes test", false))
        return ::testing::AssertionSuccess();
    MF.print(OS);
    return ::testing::AssertionFailure() << OS.str();
}

// Block numbers as they were before a pass renumbers and moves them.
struct PassesBlockNames {
    std::map<const llvm::MachineBasicBlock *, int> Number;

    explicit PassesBlockNames(llvm::MachineFunction &MF)
    {
        for (llvm::MachineBasicBlock &B : MF)
            Number[&B] = B.getNumber();
    }

    std::vector<int> layout(llvm::MachineFunction &MF) const
    {
        std::vector<int> L;
        for (llvm::MachineBasicBlock &B : MF)
            L.push_back(Number.at(&B));
        return L;
    }
};

// What the target's branch analysis reads at the end of a block.
struct PassesBranch {
    bool Ok = false;
    llvm::MachineBasicBlock *True = nullptr;
    llvm::MachineBasicBlock *False = nullptr;
    llvm::SmallVector<llvm::MachineOperand, 4> Cond;
};

inline PassesBranch passesBranch(llvm::MachineBasicBlock &B)
{
    PassesBranch R;
    const llvm::TargetInstrInfo &TII = *B.getParent()->getSubtarget().getInstrInfo();
    R.Ok = !TII.analyzeBranch(B, R.True, R.False, R.Cond, false);
    return R;
}

#endif
