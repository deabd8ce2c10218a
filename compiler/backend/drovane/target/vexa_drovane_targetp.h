#ifndef VEXA_DROVANE_TARGETP_H
#define VEXA_DROVANE_TARGETP_H

// Shared by the target's registration files.

namespace llvm {
class StringRef;
class Triple;
} // namespace llvm

// Registers the Sylmark targets' minimal machines.
void drovane_register_sylmark_target_machines();

// The test seam of vexa_drovane_target_hook.h: false when the hook refuses.
bool drovane_target_machine_allowed(const llvm::Triple &TT, llvm::StringRef CPU, llvm::StringRef FS);

#endif
