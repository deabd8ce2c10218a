#ifndef VEXA_DROVANE_TARGET_HOOK_H
#define VEXA_DROVANE_TARGET_HOOK_H

// The test seam of the Drovane target: a hook asked before every target
// machine is made.

namespace llvm {
class StringRef;
class Triple;
} // namespace llvm

// Asked before every target machine is made; false refuses it (the target
// then gives none). NULL removes it.
typedef bool (*drovane_target_machine_hook_fn)(const llvm::Triple &triple, llvm::StringRef cpu,
                                               llvm::StringRef features);
void drovane_set_target_machine_hook(drovane_target_machine_hook_fn hook);

#endif
