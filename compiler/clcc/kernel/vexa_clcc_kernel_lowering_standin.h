#ifndef VEXA_CLCC_KERNEL_LOWERING_STANDIN_H
#define VEXA_CLCC_KERNEL_LOWERING_STANDIN_H

// Stand-ins for the per-kernel lowering steps the variant compile calls but
// that are not here yet: the inline sampler lowering, the device-side
// enqueue kernel names and the target name of a configuration.

#include <llvm/ADT/Triple.h>
#include <llvm/IR/PassManager.h>

#include <stdint.h>

#include "compiler/clcc/kernel/vexa_clcc_kernel_interface.h"

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace clcc {

class target_config;

// Rewrites the "__translate_sampler_initializer" calls of `function`; the
// counter numbers the samplers of the whole per-kernel module. The
// stand-in rewrites none, so such calls fail the compile as foreign
// declarations.
void lower_sampler_initializers(llvm::Function &function, llvm::Module &source, interface_allocator &allocator,
                                uint32_t &counter);

// Resolves "__clcc_dse_kernel_name" calls to the names they ask for; the
// stand-in leaves them.
class DSENameInserterPass : public llvm::PassInfoMixin<DSENameInserterPass> {
  public:
    llvm::PreservedAnalyses run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses);
};

// "drovane" or "sylmark" (with "32" for 32-bit addresses) by the family
// features, the empty triple for neither.
llvm::Triple target_triple_for_config(const target_config &config);

} // namespace clcc

#endif
