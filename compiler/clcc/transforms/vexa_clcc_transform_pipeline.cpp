// The kernel transformation pipeline on a kernel's private program copy,
// the clean-up after it and the library relink it may need.

#include "compiler/clcc/transforms/vexa_clcc_transform_pipeline.h"

#include <llvm/Analysis/BasicAliasAnalysis.h>
#include <llvm/Analysis/TypeBasedAliasAnalysis.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/Scalar.h>
#include <llvm/Transforms/Scalar/GVN.h>
#include <llvm/Transforms/Utils/SimplifyCFGOptions.h>
#include <llvm/Transforms/Utils/UnifyFunctionExitNodes.h>

#include "compiler/clcc/analysis/vexa_clcc_kernel_stats.h"
#include "compiler/clcc/analysis/vexa_clcc_thread_dependence.h"
#include "compiler/clcc/analysis/vexa_clcc_uniform_variables.h"
#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"
#include "compiler/clcc/builtins/vexa_clcc_module_utils.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_pass_bundle.h"
#include "compiler/clcc/support/vexa_clcc_helpers.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/clcc/transforms/vexa_clcc_eliminate_loads.h"
#include "compiler/clcc/transforms/vexa_clcc_interchange.h"
#include "compiler/clcc/transforms/vexa_clcc_kernel_legality.h"
#include "compiler/clcc/transforms/vexa_clcc_kernel_unroller.h"
#include "compiler/clcc/transforms/vexa_clcc_kernel_vectorizer.h"
#include "compiler/clcc/transforms/vexa_clcc_trunc_reorder.h"

namespace clcc {

namespace {

// What the copies of an unrolled kernel leave behind: repeated address and
// id computations, loads one copy's store makes redundant (the copies'
// alias tags tell which cannot alias), and truncated additions.
void clccp_clean_up(llvm::Module &module)
{
    llvm::legacy::PassManager passes;
    passes.add(llvm::createCFGSimplificationPass(llvm::SimplifyCFGOptions()
                                                     .bonusInstThreshold(1)
                                                     .forwardSwitchCondToPhi(false)
                                                     .convertSwitchToLookupTable(false)
                                                     .needCanonicalLoops(true)
                                                     .sinkCommonInsts(false),
                                                 nullptr));
    passes.add(new reorder_trunc());
    passes.add(llvm::createReassociatePass());
    passes.add(llvm::createEarlyCSEPass(false));
    passes.add(llvm::createTypeBasedAAWrapperPass());
    passes.add(llvm::createBasicAAWrapperPass());
    passes.add(llvm::createGVNPass(false));
    passes.add(new eliminate_loads_legacy());
    passes.run(module);
}

bool clccp_any_enabled(const kernel_transformation_options &options)
{
    return options.dim_interchange || options.unroller.enabled || options.vectorizer.enabled;
}

} // namespace

std::string unroll_variant_suffix(uint32_t dimension, uint32_t factor, bool strided)
{
    return ".uf_" + std::to_string(factor) + ".ud_" + std::to_string(dimension) + ".us_" + (strided ? "1" : "0");
}

std::string vectorize_variant_suffix(uint32_t dimension, uint32_t width)
{
    return ".vf_" + std::to_string(width) + ".vd_" + std::to_string(dimension);
}

void register_transform_pass_names(llvm::PassBuilder &builder)
{
    builder.registerPipelineParsingCallback(parse_module_pass);
}

void run_kernel_transformations(llvm::Module &module, const target_config &options, bool print)
{
    const kernel_transformation_options &transforms = options.kernel_transforms;
    {
        pass_manager_bundle bundle(nullptr);
        bundle.register_analyses();
        llvm::ModulePassManager passes;
        // The legality is taken before anything changes; the variant-making
        // passes need exactly one return block per function.
        passes.addPass(llvm::RequireAnalysisPass<kernel_transformation_analysis_pass, llvm::Module>());
        llvm::FunctionPassManager exits;
        exits.addPass(llvm::UnifyFunctionExitNodesPass());
        passes.addPass(llvm::createModuleToFunctionPassAdaptor(std::move(exits)));
        // The unroller then sees the vectorised variant.
        if (transforms.vectorizer.enabled)
            passes.addPass(kernel_vectorizer_pass(&transforms.vectorizer));
        if (transforms.unroller.enabled)
            passes.addPass(kernel_unroller_pass(&transforms.unroller));
        passes.run(module, bundle.module_analyses);
    }
    // The dump goes to standard error, apart from any output the build
    // itself writes.
    if (print)
        print_module(module, llvm::errs());
    clccp_clean_up(module);
}

uint32_t transform_kernel_module(llvm::Module &module, compiler &owner, llvm::Module *library)
{
    uint32_t status = CLCC_STATUS_SUCCESS;
    target_config &options = *owner.config;
    if (clccp_any_enabled(options.kernel_transforms)) {
        run_kernel_transformations(module, options, options.emits(EMIT_TRANSFORMS));
        // The clones' records (with their work-group size multiples) join
        // the owner's registry.
        llvm::Module *own = owner.module;
        owner.module = &module;
        status = owner.read_kernel_attributes();
        owner.module = own;
        // Without a library (a configuration that has none) there is
        // nothing to link, as in the program's own link.
        if (status == CLCC_STATUS_SUCCESS && library != nullptr) {
            for (llvm::Function &function : module) {
                if (!is_in_named_metadata(module, &function, "relink_bifl"))
                    continue;
                status = bifl_link_expanded(module, *library, owner.config);
                if (status != CLCC_STATUS_SUCCESS)
                    file_error(options.diagnostics, "Linker failed");
                break;
            }
        }
    }
    erase_named_metadata(module, "relink_bifl");
    return status;
}

} // namespace clcc
