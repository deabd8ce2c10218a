// Stand-in for the Drovane target until its target description, MC layer
// and code emission land: the four targets are registered by name with a
// minimal target machine that knows its triple, CPU, features and data
// layout and nothing else. It has no MC layer and no assembly printer, so
// those two registrations register nothing; the stand-in back-end pipeline
// (compiler/backend) writes the shader binary itself.

#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/backend/drovane/vexa_drovane_standin.h"
#include "compiler/llvm-changes/vexa_llx_triple.h"

#include <llvm/ADT/Optional.h>
#include <llvm/ADT/Triple.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/CodeGen.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <atomic>

using namespace llvm;

namespace {

std::atomic<drovane_standin_target_machine_hook_fn> DrovaneTargetMachineHook{nullptr};

// Little-endian, ELF mangling, integers aligned to their widths, address
// space 8 with 32-bit pointers; the 32-bit architectures have 32-bit
// pointers in address space 0 too.
const char DrovaneLayout64[] = "e-m:e-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";
const char DrovaneLayout32[] = "e-m:e-p:32:32-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";

class DrovaneStandinTargetMachine : public TargetMachine {
  public:
    DrovaneStandinTargetMachine(const Target &T, const Triple &TT, StringRef CPU, StringRef FS,
                                const TargetOptions &Options)
        : TargetMachine(T, vexa::triple::isArch32Bit(TT) ? DrovaneLayout32 : DrovaneLayout64, TT, CPU, FS, Options)
    {
    }
};

TargetMachine *createDrovaneStandinTargetMachine(const Target &T, const Triple &TT, StringRef CPU, StringRef FS,
                                                 const TargetOptions &Options, Optional<Reloc::Model>,
                                                 Optional<CodeModel::Model>, CodeGenOpt::Level, bool)
{
    drovane_standin_target_machine_hook_fn Hook = DrovaneTargetMachineHook.load();
    if (Hook != nullptr && !Hook(TT, CPU, FS))
        return nullptr;
    return new DrovaneStandinTargetMachine(T, TT, CPU, FS, Options);
}

// LLVM reads our triples as of its unknown architecture; matching that
// would take every triple it cannot read. The targets are found by name.
bool neverMatchesArch(Triple::ArchType)
{
    return false;
}

struct DrovaneTargetRow {
    Target &(*Get)();
    const char *Name;
    const char *Description;
};

const DrovaneTargetRow DrovaneTargets[] = {
    {getTheDrovaneTarget, "drovane", "Drovane"},
    {getTheDrovane32Target, "drovane32", "Drovane 32-bit"},
    {getTheSylmarkTarget, "sylmark", "Sylmark"},
    {getTheSylmark32Target, "sylmark32", "Sylmark 32-bit"},
};

} // namespace

void drovane_standin_set_target_machine_hook(drovane_standin_target_machine_hook_fn hook)
{
    DrovaneTargetMachineHook.store(hook);
}

Target &getTheDrovaneTarget()
{
    static Target TheTarget;
    return TheTarget;
}

Target &getTheDrovane32Target()
{
    static Target TheTarget;
    return TheTarget;
}

Target &getTheSylmarkTarget()
{
    static Target TheTarget;
    return TheTarget;
}

Target &getTheSylmark32Target()
{
    static Target TheTarget;
    return TheTarget;
}

extern "C" void LLVMInitializeDrovaneTargetInfo(void)
{
    // The registry ignores a target registered before.
    for (const DrovaneTargetRow &Row : DrovaneTargets)
        TargetRegistry::RegisterTarget(Row.Get(), Row.Name, Row.Description, Row.Description, neverMatchesArch, false);
}

extern "C" void LLVMInitializeDrovaneTarget(void)
{
    for (const DrovaneTargetRow &Row : DrovaneTargets)
        TargetRegistry::RegisterTargetMachine(Row.Get(), createDrovaneStandinTargetMachine);
}

extern "C" void LLVMInitializeDrovaneTargetMC(void) {}

extern "C" void LLVMInitializeDrovaneAsmPrinter(void) {}
