// The function pass of Drovane constant folding and the binary32 power's
// renaming and restoring.

#include "compiler/llvm-changes/ir/vexa_llx_fold_pass.h"

#include "compiler/llvm-changes/ir/vexa_llx_fold.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstIterator.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/Module.h>
#include <llvm/Passes/PassBuilder.h>

using namespace llvm;

namespace {

SmallVector<CallInst *, 16> directCalls(Function &F)
{
    SmallVector<CallInst *, 16> Calls;
    for (Instruction &I : instructions(F))
        if (auto *CI = dyn_cast<CallInst>(&I))
            if (CI->getCalledFunction())
                Calls.push_back(CI);
    return Calls;
}

// Call's callee, a float llvm.pow, becomes the function of the same type
// named for the power; a function of that name with another type leaves the
// call as it is.
bool renamePow(CallInst &Call)
{
    Function *Pow = Call.getCalledFunction();
    Module &M = *Pow->getParent();
    std::string Name = vexa_drovane_pow_name(Pow->getReturnType());
    Function *Renamed = M.getFunction(Name);
    if (!Renamed) {
        Renamed = Function::Create(Pow->getFunctionType(), GlobalValue::ExternalLinkage, Name, M);
        // Pure, as the intrinsic is, so that the calls still move, merge and
        // die like the intrinsic's.
        Renamed->setAttributes(Pow->getAttributes());
    } else if (Renamed->getFunctionType() != Pow->getFunctionType()) {
        return false;
    }
    Call.setCalledFunction(Renamed);
    return true;
}

PreservedAnalyses changedOrNot(bool Changed)
{
    if (!Changed)
        return PreservedAnalyses::all();
    PreservedAnalyses PA;
    PA.preserveSet<CFGAnalyses>();
    return PA;
}

} // namespace

namespace vexa {

PreservedAnalyses DrovaneFoldPass::run(Function &F, FunctionAnalysisManager &)
{
    // The module's features do not change while the pass runs.
    bool Table2 = F.getParent() && vexa_drovane_table2(*F.getParent());
    bool Changed = false;
    for (CallInst *Call : directCalls(F)) {
        if (Constant *C = vexa_drovane_fold_call(*Call, Table2)) {
            // Every folded callee is pure: the call goes with its value.
            Call->replaceAllUsesWith(C);
            Call->eraseFromParent();
            Changed = true;
            continue;
        }
        Function *Callee = Call->getCalledFunction();
        if (Callee->getIntrinsicID() == Intrinsic::pow && vexa_drovane_is_float_pow(*Callee))
            Changed |= renamePow(*Call);
    }
    return changedOrNot(Changed);
}

PreservedAnalyses DrovanePowRestorePass::run(Function &F, FunctionAnalysisManager &)
{
    bool Changed = false;
    for (CallInst *Call : directCalls(F)) {
        Function *Callee = Call->getCalledFunction();
        if (Callee->isIntrinsic() || !vexa_drovane_is_float_pow(*Callee))
            continue;
        Call->setCalledFunction(Intrinsic::getDeclaration(F.getParent(), Intrinsic::pow, {Call->getType()}));
        Changed = true;
    }
    return changedOrNot(Changed);
}

} // namespace vexa

void vexa_register_drovane_fold(PassBuilder &PB)
{
    PB.registerPipelineStartEPCallback([](ModulePassManager &MPM, OptimizationLevel) {
        MPM.addPass(createModuleToFunctionPassAdaptor(vexa::DrovaneFoldPass()));
    });
    PB.registerPeepholeEPCallback(
        [](FunctionPassManager &FPM, OptimizationLevel) { FPM.addPass(vexa::DrovaneFoldPass()); });
    PB.registerPipelineParsingCallback(
        [](StringRef Name, FunctionPassManager &FPM, ArrayRef<PassBuilder::PipelineElement>) {
            if (Name == "drovane-fold") {
                FPM.addPass(vexa::DrovaneFoldPass());
                return true;
            }
            if (Name == "drovane-pow-restore") {
                FPM.addPass(vexa::DrovanePowRestorePass());
                return true;
            }
            return false;
        });
}
