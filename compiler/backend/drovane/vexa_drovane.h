#ifndef VEXA_DROVANE_H
#define VEXA_DROVANE_H

// The Drovane target as LLVM's target registry knows it: the registration
// entry points the compiler's one-time LLVM set-up calls, and the target
// records they fill.
//
// The LLVM we link knows neither Drovane nor Sylmark: it reads their
// triples as of an unknown architecture. So the targets are registered
// under the architecture names ("drovane", "drovane32", "sylmark",
// "sylmark32") with an architecture match that never succeeds, and are
// looked up by those names (the architecture of a triple is read with
// vexa::triple). A match on LLVM's unknown architecture would claim every
// triple LLVM cannot read.

#include <cstdint>

namespace llvm {
class Target;
class TargetMachine;
} // namespace llvm

extern "C" {
// Each may be called any number of times; a repeated call registers the
// same again.
void LLVMInitializeDrovaneTargetInfo(void);
void LLVMInitializeDrovaneTarget(void);
void LLVMInitializeDrovaneTargetMC(void);
void LLVMInitializeDrovaneAsmPrinter(void);
}

// Registers the four above once per process, whichever thread comes first;
// the others wait for it. The compilers' set-ups register through this:
// LLVM's registry is not guarded against two registrations at once.
void vexa_drovane_register_targets();

// Process-wide target records, empty until the target information is
// registered.
llvm::Target &getTheDrovaneTarget();
llvm::Target &getTheDrovane32Target();
llvm::Target &getTheSylmarkTarget();
llvm::Target &getTheSylmark32Target();

// The kind of shader (1 to 15) a machine of the Drovane targets compiles;
// the compiler sets it when it makes the machine. Machines of other targets
// are left alone and read 0.
void drovane_set_shader_kind(llvm::TargetMachine *machine, uint32_t kind);
uint32_t drovane_get_shader_kind(const llvm::TargetMachine *machine);

#endif
