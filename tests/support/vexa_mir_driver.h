#ifndef TESTS_SUPPORT_VEXA_MIR_DRIVER_H
#define TESTS_SUPPORT_VEXA_MIR_DRIVER_H

// A MIR test driver for the back end's machine passes: a whole MIR file (IR
// module and machine functions) in, registered passes run by name in order
// up to a stop point, each followed by LLVM's machine verifier, MIR out.
// Output no GPU here can run is checked structurally, so a verifier failure
// is counted and reported, never fatal.
//
// IR without machine functions needs an instruction selector, which the
// target does not have yet: such input is refused.

#include <llvm/ADT/ArrayRef.h>

#include <functional>
#include <memory>
#include <string>

namespace llvm {
namespace legacy {
class PassManager;
} // namespace legacy
class LLVMContext;
class LLVMTargetMachine;
class MachineFunction;
class Module;
} // namespace llvm

struct VexaMirRun {
    // Parsing, pass lookup and the run all went through.
    bool Ran = false;
    // Machine functions the verifier found faulty, over all checks (the
    // input's included).
    unsigned VerifyFailures = 0;
    // The machine functions as MIR after the last pass run.
    std::string Mir;
    // Parser diagnostics, unknown pass names and the verifier's findings.
    std::string Errors;
};

// Runs `Passes` (PassRegistry argument names) over `Mir`; with a non-empty
// `StopAfter` the passes after that one are not run.
VexaMirRun vexa_mir_run(llvm::LLVMTargetMachine &TM, const std::string &Mir, llvm::ArrayRef<const char *> Passes,
                        const char *StopAfter = "");

// What a test adds to a run: Prepare sees the parsed module (machine
// functions included) before any pass; Step, when given, runs on every
// machine function after the passes, verified like them.
struct VexaMirHooks {
    std::function<void(llvm::Module &)> Prepare;
    std::function<void(llvm::MachineFunction &)> Step;
    // Sees the IR module before its machine functions are parsed, for the
    // records a target's per-function information takes when it is made.
    std::function<void(llvm::Module &)> PrepareIR;
    // Takes the module and the pass manager after the run instead of
    // destroying them. LLVM 14's legacy pass timers are keyed by the pass
    // object's address, so a pass made at a freed pass's address would add
    // its time to that pass's timer: a caller reading the timers over many
    // runs keeps every run's passes alive.
    std::function<void(std::unique_ptr<llvm::Module>, std::unique_ptr<llvm::legacy::PassManager>)> Keep;
};

// The same in the caller's context (one that carries records, for passes
// that read or write them), with the hooks.
VexaMirRun vexa_mir_run(llvm::LLVMContext &Ctx, llvm::LLVMTargetMachine &TM, const std::string &Mir,
                        llvm::ArrayRef<const char *> Passes, const VexaMirHooks &Hooks);

#endif
