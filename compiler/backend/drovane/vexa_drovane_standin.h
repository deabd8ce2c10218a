#ifndef VEXA_DROVANE_STANDIN_H
#define VEXA_DROVANE_STANDIN_H

// What the stand-in target offers tests.

namespace llvm {
class StringRef;
class Triple;
} // namespace llvm

// Asked before every target machine is made; false refuses it (the target
// then gives none). NULL removes it.
typedef bool (*drovane_standin_target_machine_hook_fn)(const llvm::Triple &triple, llvm::StringRef cpu,
                                                       llvm::StringRef features);
void drovane_standin_set_target_machine_hook(drovane_standin_target_machine_hook_fn hook);

#endif
