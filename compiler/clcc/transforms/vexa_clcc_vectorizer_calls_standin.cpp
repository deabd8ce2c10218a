// Stand-in for the kernel vectorizer's widening of calls: every call the
// widening reaches is replicated, one call per lane, which is correct for
// every callee but makes no vector built-in calls.

#include "compiler/clcc/transforms/vexa_clcc_kernel_vectorizer.h"

namespace clcc {

void kernel_vectorizer_pass::widen_call(llvm::CallInst *instruction)
{
    replicate(instruction);
}

} // namespace clcc
