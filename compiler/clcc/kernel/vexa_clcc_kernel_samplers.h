#ifndef VEXA_CLCC_KERNEL_SAMPLERS_H
#define VEXA_CLCC_KERNEL_SAMPLERS_H

// Samplers written as constants in the source: each call of
// "__translate_sampler_initializer" in a per-kernel module becomes a
// sampler symbol "__sampler<n>" holding the constant bits, read through the
// same handle operation as a sampler parameter.

#include <stdint.h>

#include "compiler/clcc/kernel/vexa_clcc_kernel_interface.h"

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace clcc {

constexpr const char sampler_initializer_name[] = "__translate_sampler_initializer";

// Rewrites the calls in F, in block and instruction order; `counter` (one
// for the whole module) numbers the symbols and advances once per
// rewritten call. The symbol describes the sampler type the source module
// declares. 0, or 2 when a symbol cannot be made or a call has no constant
// bits or another type than the handle (that call stays).
uint32_t lower_sampler_initializers(llvm::Function &F, llvm::Module &source_module, interface_allocator &allocator,
                                    uint32_t &counter);

} // namespace clcc

#endif
