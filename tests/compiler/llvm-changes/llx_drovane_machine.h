#ifndef TESTS_LLX_DROVANE_MACHINE_H
#define TESTS_LLX_DROVANE_MACHINE_H

// The Drovane target machine under any of the own triples: its registers
// and instructions stay Drovane's, only the architecture that the
// code-generator adaptations read changes.

#include "tests/compiler/backend/drovane/drovane_machine.h"

#include <llvm/ADT/Triple.h>

#include <memory>
#include <string>

inline std::unique_ptr<llvm::LLVMTargetMachine> llx_drovane_machine_for(const char *triple)
{
    drovane_test_register_targets();
    std::string Error;
    llvm::Triple TT(triple);
    const llvm::Target *T = llvm::TargetRegistry::lookupTarget("drovane", TT, Error);
    if (T == nullptr)
        return nullptr;
    return std::unique_ptr<llvm::LLVMTargetMachine>(static_cast<llvm::LLVMTargetMachine *>(
        T->createTargetMachine(triple, "Gx02.r0p3", "", llvm::TargetOptions(), llvm::None)));
}

#endif
