#ifndef VEXA_BENCH_AMDGCN_H
#define VEXA_BENCH_AMDGCN_H

// LLVM 14's own GPU target as a benchmark baseline: a gfx900 machine at
// -O2, the one llc-14 -march=amdgcn -O2 makes, in this process.

#include <llvm/ADT/Optional.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <cstdio>
#include <memory>
#include <string>

extern "C" void LLVMInitializeAMDGPUTargetInfo();
extern "C" void LLVMInitializeAMDGPUTargetMC();
extern "C" void LLVMInitializeAMDGPUTarget();
extern "C" void LLVMInitializeAMDGPUAsmPrinter();

namespace vexa_bench {

// Registers the target and makes the machine; null, with the reason on
// stderr, when LLVM was built without it.
inline std::unique_ptr<llvm::TargetMachine> amdgcn_machine()
{
    LLVMInitializeAMDGPUTargetInfo();
    LLVMInitializeAMDGPUTargetMC();
    LLVMInitializeAMDGPUTarget();
    LLVMInitializeAMDGPUAsmPrinter();
    std::string Error;
    const llvm::Target *T = llvm::TargetRegistry::lookupTarget("amdgcn-amd-amdhsa", Error);
    if (T == nullptr) {
        std::fprintf(stderr, "no amdgcn target: %s\n", Error.c_str());
        return nullptr;
    }
    std::unique_ptr<llvm::TargetMachine> TM(T->createTargetMachine(
        "amdgcn-amd-amdhsa", "gfx900", "", llvm::TargetOptions(), llvm::None, llvm::None, llvm::CodeGenOpt::Default));
    if (!TM)
        std::fprintf(stderr, "no gfx900 machine\n");
    return TM;
}

} // namespace vexa_bench

#endif
