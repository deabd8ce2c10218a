#ifndef TESTS_LLX_MACHINE_H
#define TESTS_LLX_MACHINE_H

// Machine functions of the host's target, built from MIR text, for the
// machine-level changes (they apply to every target).

#include <llvm/CodeGen/MIRParser/MIRParser.h>
#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineModuleInfo.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/Host.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>
#include <llvm/Target/TargetOptions.h>

#include <memory>
#include <string>

// One function `f` of a single block that only returns.
inline const char *const kLlxVoidFunctionMir = R"(
--- |
  define void @f() { ret void }
...
---
name: f
tracksRegLiveness: true
body: |
  bb.0:
    RET 0
...
)";

// An x86-64 target machine, or null when the LLVM libraries lack the target.
inline std::unique_ptr<llvm::LLVMTargetMachine> llxX86TargetMachine()
{
    LLVMInitializeX86TargetInfo();
    LLVMInitializeX86Target();
    LLVMInitializeX86TargetMC();
    std::string Error;
    const llvm::Target *T = llvm::TargetRegistry::lookupTarget("x86_64-unknown-linux-gnu", Error);
    if (T == nullptr)
        return nullptr;
    return std::unique_ptr<llvm::LLVMTargetMachine>(static_cast<llvm::LLVMTargetMachine *>(
        T->createTargetMachine("x86_64-unknown-linux-gnu", "x86-64", "", llvm::TargetOptions(), llvm::None)));
}

// Reads a MIR file: its IR module into M, its machine functions into MMI.
// False when either part does not parse; M may then hold the module still,
// to be released after MMI, whose functions refer to it.
inline bool llxParseMir(llvm::LLVMContext &Ctx, llvm::LLVMTargetMachine &TM, const std::string &mir,
                        llvm::MachineModuleInfo &MMI, std::unique_ptr<llvm::Module> &M)
{
    std::unique_ptr<llvm::MIRParser> P = llvm::createMIRParser(llvm::MemoryBuffer::getMemBufferCopy(mir), Ctx);
    if (!P)
        return false;
    M = P->parseIRModule();
    if (!M)
        return false;
    M->setDataLayout(TM.createDataLayout());
    return !P->parseMachineFunctions(*M, MMI);
}

struct LlxMachineModule {
    llvm::LLVMContext Ctx;
    std::unique_ptr<llvm::LLVMTargetMachine> TM;
    std::unique_ptr<llvm::Module> M;
    std::unique_ptr<llvm::MachineModuleInfo> MMI;

    // `mir` is a whole MIR file (IR module and machine functions) for the
    // x86-64 target.
    explicit LlxMachineModule(const std::string &mir)
    {
        TM = llxX86TargetMachine();
        if (!TM)
            return;
        MMI = std::make_unique<llvm::MachineModuleInfo>(TM.get());
        if (!llxParseMir(Ctx, *TM, mir, *MMI, M)) {
            MMI.reset();
            M.reset();
        }
    }

    ~LlxMachineModule()
    {
        MMI.reset();
        M.reset();
        TM.reset();
    }

    bool ok() const { return MMI != nullptr; }

    llvm::MachineFunction &function(const char *name) { return *MMI->getMachineFunction(*M->getFunction(name)); }
};

#endif
