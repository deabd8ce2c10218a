#ifndef VEXA_BACKEND_ALIAS_H
#define VEXA_BACKEND_ALIAS_H

// The Drovane memory intrinsics' alias analysis (DrovaneAA) in the legacy
// "aa": LLVM's hook for outside analyses, an immutable pass whose callback
// every run of "aa" calls, adds DrovaneAA's answers to the chain.

namespace llvm {
class ImmutablePass;
} // namespace llvm

namespace vexa {

llvm::ImmutablePass *createDrovaneAAWrapperPass();

} // namespace vexa

#endif
