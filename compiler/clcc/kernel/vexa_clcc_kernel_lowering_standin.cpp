// Stand-ins for the inline sampler lowering, the device-side enqueue kernel
// names and the configuration's target name, until they are built.

#include "compiler/clcc/kernel/vexa_clcc_kernel_lowering_standin.h"

#include "compiler/clcc/vexa_clcc_target_config.h"
#include "compiler/interface/vexa_ccomp_hwfeat.h"

namespace clcc {

// Picks the target triple of a configuration; the sampler function and the pass here change
// nothing. The triple needs an address width of 32 or 64 bits and one of two family features, with
// Drovane tested before Sylmark: a Sylmark configuration with 32-bit addresses gives "sylmark32".
// Any other width, or neither family, gives an empty triple, which callers have to expect.
void lower_sampler_initializers(llvm::Function &function, llvm::Module &source, interface_allocator &allocator,
                                uint32_t &counter)
{
    (void)function;
    (void)source;
    (void)allocator;
    (void)counter;
}

llvm::PreservedAnalyses DSENameInserterPass::run(llvm::Module &module, llvm::ModuleAnalysisManager &analyses)
{
    (void)module;
    (void)analyses;
    return llvm::PreservedAnalyses::all();
}

llvm::Triple target_triple_for_config(const target_config &config)
{
    const bool drovane = hwfeat_has_feature(config.features, HWFEAT_FAMILY_DROVANE) != 0;
    const bool sylmark = hwfeat_has_feature(config.features, HWFEAT_FAMILY_SYLMARK) != 0;
    if (config.address_bits != 32 && config.address_bits != 64)
        return llvm::Triple();
    const bool narrow = config.address_bits == 32;
    if (drovane)
        return llvm::Triple(narrow ? "drovane32" : "drovane");
    if (sylmark)
        return llvm::Triple(narrow ? "sylmark32" : "sylmark");
    return llvm::Triple();
}

} // namespace clcc
