#ifndef TESTS_DROVANE_MACHINE_H
#define TESTS_DROVANE_MACHINE_H

// Drovane target machines made through the registry, as the compiler makes
// them.

#include "compiler/backend/drovane/lower/vexa_drovane_target_machine.h"
#include "compiler/backend/drovane/vexa_drovane.h"

#include <llvm/ADT/Optional.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Target/TargetOptions.h>

#include <memory>
#include <string>

inline void drovane_test_register_targets()
{
    LLVMInitializeDrovaneTargetInfo();
    LLVMInitializeDrovaneTarget();
    LLVMInitializeDrovaneTargetMC();
    LLVMInitializeDrovaneAsmPrinter();
}

// A machine of the target registered as Name, for Triple; null when there
// is no such target.
inline std::unique_ptr<llvm::TargetMachine> drovane_test_named_machine(const char *name, const char *triple,
                                                                       const char *cpu)
{
    drovane_test_register_targets();
    std::string Error;
    llvm::Triple TT(triple);
    const llvm::Target *T = llvm::TargetRegistry::lookupTarget(name, TT, Error);
    if (T == nullptr)
        return nullptr;
    return std::unique_ptr<llvm::TargetMachine>(
        T->createTargetMachine(triple, cpu, "", llvm::TargetOptions(), llvm::None));
}

inline std::unique_ptr<llvm::DrovaneTargetMachine>
drovane_test_machine(const char *triple = "drovane---vbs2", const char *cpu = "Gx02.r0p3", const char *features = "",
                     llvm::CodeGenOpt::Level level = llvm::CodeGenOpt::Default,
                     llvm::Optional<llvm::Reloc::Model> reloc = llvm::None,
                     llvm::Optional<llvm::CodeModel::Model> model = llvm::None)
{
    drovane_test_register_targets();
    llvm::Triple TT(triple);
    std::string Error;
    std::string Arch = TT.getArchName().str();
    const llvm::Target *T = llvm::TargetRegistry::lookupTarget(Arch, TT, Error);
    if (T == nullptr)
        return nullptr;
    return std::unique_ptr<llvm::DrovaneTargetMachine>(static_cast<llvm::DrovaneTargetMachine *>(
        T->createTargetMachine(triple, cpu, features, llvm::TargetOptions(), reloc, model, level)));
}

#endif
