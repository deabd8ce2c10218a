// Stand-in for the Drovane target machine's object emission: the target's
// own emission passes with its VBS2 streamer in place of the ELF one that
// addPassesToEmitFile would make.

#include "compiler/clcc/kernel/vexa_clcc_kernel_emit_standin.h"

#include <llvm/CodeGen/AsmPrinter.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/CodeGen/TargetPassConfig.h>
#include <llvm/MC/TargetRegistry.h>

#include <memory>

#include "compiler/backend/drovane/mc/vexa_drovane_vbs2_streamer.h"
#include "compiler/backend/drovane/vexa_drovane_target_machine.h"
#include "compiler/llvm-changes/vexa_llx_triple.h"

namespace clcc {

// Adds the code generation passes that end in an object file written to `out`. Other architectures
// go straight to addPassesToEmitFile; Drovane gets instruction selection, machine passes and a
// printer over its own streamer, in that order. A step that fails returns true at once, and the
// passes added before it stay in `passes`.
bool add_object_emission_passes(llvm::TargetMachine &machine, llvm::legacy::PassManagerBase &passes,
                                llvm::raw_pwrite_stream &out)
{
    if (!vexa::triple::isDrovaneArch(vexa::triple::getArch(machine.getTargetTriple())))
        return machine.addPassesToEmitFile(passes, out, nullptr, llvm::CGFT_ObjectFile, true);
    auto &drovane = static_cast<llvm::DrovaneTargetMachine &>(machine);
    auto *module_info = new llvm::MachineModuleInfoWrapperPass(&drovane);
    llvm::TargetPassConfig *configuration = drovane.createPassConfig(passes);
    configuration->setDisableVerify(true);
    // The pass manager owns both passes once they are added, and the selection and machine passes
    // that follow look them up.
    passes.add(configuration);
    passes.add(module_info);
    if (configuration->addISelPasses())
        return true;
    configuration->addMachinePasses();
    configuration->setInitialized();
    // The streamer takes the MCContext of the module info pass, so that it works on the same
    // symbols as the machine code.
    std::unique_ptr<llvm::MCStreamer> streamer =
        drovane_create_vbs2_streamer(drovane, module_info->getMMI().getContext(), out);
    if (streamer == nullptr)
        return true;
    llvm::AsmPrinter *printer = drovane.getTarget().createAsmPrinter(drovane, std::move(streamer));
    if (printer == nullptr)
        return true;
    passes.add(printer);
    drovane.addPostEmissionPasses(passes);
    passes.add(llvm::createFreeMachineFunctionPass());
    return false;
}

} // namespace clcc
