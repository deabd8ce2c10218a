// The Sylmark targets' machine: it knows its triple, CPU, features and data
// layout and nothing else; there is no Sylmark code generator.

#include "compiler/backend/drovane/target/vexa_drovane_targetp.h"
#include "compiler/backend/drovane/vexa_drovane.h"
#include "compiler/llvm-changes/support/vexa_llx_triple.h"

#include <llvm/ADT/Optional.h>
#include <llvm/ADT/Triple.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/CodeGen.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

using namespace llvm;

namespace {

// The two layouts differ only in p:32:32; without it LLVM's default of 64-bit pointers applies.
// Both match the strings of drovane_data_layout and have to change together with them if the
// targets are to stay alike.
const char SylmarkLayout64[] = "e-m:e-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";
const char SylmarkLayout32[] = "e-m:e-p:32:32-i8:8-i16:16-i32:32-i64:64-i128:128-n8:16:32:64-p8:32:32";

// Deriving from TargetMachine and not LLVMTargetMachine keeps the base class's answers, among them
// an addPassesToEmitFile that reports failure.
class SylmarkTargetMachine : public TargetMachine {
  public:
    SylmarkTargetMachine(const Target &T, const Triple &TT, StringRef CPU, StringRef FS, const TargetOptions &Options)
        : TargetMachine(T, vexa::triple::isArch32Bit(TT) ? SylmarkLayout32 : SylmarkLayout64, TT, CPU, FS, Options)
    {
    }
};

// Serves both Sylmark records; the triple, not the record, picks the layout. A null result means
// that the hook refused the machine.
TargetMachine *createSylmarkTargetMachine(const Target &T, const Triple &TT, StringRef CPU, StringRef FS,
                                          const TargetOptions &Options, Optional<Reloc::Model>,
                                          Optional<CodeModel::Model>, CodeGenOpt::Level, bool)
{
    if (!drovane_target_machine_allowed(TT, CPU, FS))
        return nullptr;
    return new SylmarkTargetMachine(T, TT, CPU, FS, Options);
}

} // namespace

// Stores the constructor in each record, so the records need not be listed in LLVM's registry yet.
void drovane_register_sylmark_target_machines()
{
    TargetRegistry::RegisterTargetMachine(getTheSylmarkTarget(), createSylmarkTargetMachine);
    TargetRegistry::RegisterTargetMachine(getTheSylmark32Target(), createSylmarkTargetMachine);
}
