// The places of the project's passes in LLVM's pipelines.

#include "compiler/llvm-changes/ir/vexa_llx_passes.h"

#include <llvm/Passes/PassBuilder.h>

using namespace llvm;

void vexa_register_drovane_passes(PassBuilder &PB)
{
    // The optimisation level is ignored in both pipeline callbacks, so each pass is added wherever
    // PassBuilder reaches these points.
    PB.registerPeepholeEPCallback(
        [](FunctionPassManager &FPM, OptimizationLevel) { FPM.addPass(vexa::DrovaneCombinePass()); });
    PB.registerOptimizerLastEPCallback(
        [](ModulePassManager &MPM, OptimizationLevel) { MPM.addPass(vexa::DrovaneSwitchTablePass()); });
    // A textual name is parsed for the kind of pass manager it appears in, so the function passes
    // are matched here and the switch table pass, which works on a whole module, in the second
    // callback.
    PB.registerPipelineParsingCallback(
        [](StringRef Name, FunctionPassManager &FPM, ArrayRef<PassBuilder::PipelineElement>) {
            if (Name == "drovane-combine") {
                FPM.addPass(vexa::DrovaneCombinePass());
                return true;
            }
            if (Name == "drovane-sroa") {
                FPM.addPass(vexa::DrovaneSROAPass());
                return true;
            }
            if (Name == "drovane-inexpensive-combine") {
                FPM.addPass(vexa::DrovaneCombinePass(false));
                return true;
            }
            // False leaves the name to PassBuilder's other callbacks. Answering true without
            // adding a pass would silently accept a name that runs nothing.
            return false;
        });
    PB.registerPipelineParsingCallback(
        [](StringRef Name, ModulePassManager &MPM, ArrayRef<PassBuilder::PipelineElement>) {
            if (Name == "drovane-switch-tables") {
                MPM.addPass(vexa::DrovaneSwitchTablePass());
                return true;
            }
            return false;
        });
}
