#ifndef VEXA_CLCC_RECURSION_H
#define VEXA_CLCC_RECURSION_H

// The recursion check of a compiled module: every direct call of an
// eligible function is inlined into its caller, and every direct recursion
// met on the way is reported.

#include <stdint.h>

namespace llvm {
class Module;
}

namespace clcc {

class diagnostic_collector;

// 0 when no recursion was met, 3 after one error per recursion ("recursion
// in f", "recursion detected between f and g"). The module keeps the
// inlining done either way. The caller holds the clcc mutex.
uint32_t check_recursion(llvm::Module &module, diagnostic_collector &diagnostics);

} // namespace clcc

#endif
