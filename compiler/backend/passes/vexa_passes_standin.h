#ifndef VEXA_PASSES_STANDIN_H
#define VEXA_PASSES_STANDIN_H

// What the stand-ins of this module offer tests.

#include <stdint.h>

namespace llvm {
class CallInst;
} // namespace llvm

namespace vexa {

// The answer of vexa_texture_descriptor_test; NULL removes it (the test
// then accepts no descriptor).
typedef uint32_t (*vexa_texture_descriptor_test_hook_fn)(llvm::CallInst *Call);
void vexa_standin_set_texture_descriptor_test_hook(vexa_texture_descriptor_test_hook_fn Hook);

} // namespace vexa

#endif
