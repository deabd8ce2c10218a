// The compiler's built-in library link step: the trivial built-ins are
// rewritten before and after the library joins the program, fast math is
// marked on built-ins when asked for, the job-offset constant is fixed for
// the GPU, and OpenCL C 2.0 programs get their program-scope variables
// gathered into one block.

#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/PassManager.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Transforms/IPO/FunctionAttrs.h>

#include "compiler/clcc/bifl/vexa_clcc_bifl_link.h"
#include "compiler/clcc/bifl/vexa_clcc_bifl_psv.h"
#include "compiler/clcc/builtins/vexa_clcc_trivial_bifs.h"
#include "compiler/clcc/driver/vexa_clcc_compiler.h"
#include "compiler/clcc/kernel/vexa_clcc_pass_bundle.h"
#include "compiler/clcc/support/vexa_clcc_kernel_metadata.h"
#include "compiler/clcc/support/vexa_clcc_messages.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"
#include "compiler/interface/support/vexa_ccomp_hwfeat.h"

namespace clcc {

namespace {

// "ComputeJobOffset": the GPU adds the job's offset to the global id
// itself, so the library's global-id built-in must not.
const uint32_t clccp_feature_compute_job_offset = 7;

} // namespace

uint32_t compiler::link_bifl(llvm::Module *library)
{
    if (module == nullptr) {
        file_error(config->diagnostics, "invalid source module.");
        return CLCC_STATUS_INVALID_MODULE;
    }
    // The bitcode container keeps the program as it was before anything
    // of the library joined it.
    if (config->container_bitcode) {
        aux_text.clear();
        llvm::raw_string_ostream out(aux_text);
        llvm::WriteBitcodeToFile(*module, out, false, nullptr, false);
        out.flush();
    }
    if (config->create_library)
        return CLCC_STATUS_SUCCESS;
    uint32_t status = read_kernel_attributes();
    if (status != CLCC_STATUS_SUCCESS)
        return status;
    if (library == nullptr)
        return CLCC_STATUS_SUCCESS;

    (void)bifl_link_expanded(*module, *library, config);
    if (config->cl_version == 200 || config->cpp_version != 0) {
        pass_manager_bundle bundle(nullptr);
        bundle.register_analyses();
        llvm::ModulePassManager passes;
        passes.addPass(HandleProgramScopeVariablesPass());
        passes.run(*module, bundle.module_analyses);
    }
    return CLCC_STATUS_SUCCESS;
}

uint32_t bifl_link_expanded(llvm::Module &program, llvm::Module &library, target_config *config)
{
    pass_manager_bundle bundle(nullptr);
    bundle.register_analyses();
    llvm::ModulePassManager passes;
    passes.addPass(llvm::createModuleToPostOrderCGSCCPassAdaptor(llvm::PostOrderFunctionAttrsPass()));
    passes.addPass(clcc_rewrite_trivial_bifs_pass(config, true));
    passes.addPass(llvm::InvalidateAllAnalysesPass());
    passes.run(program, bundle.module_analyses);

    const uint32_t status = bifl_link(program, library);
    if (config->fast_relaxed_math)
        mark_bifs_fast_math(program);
    llvm::GlobalVariable *needs_offset = program.getGlobalVariable("__bifl_needs_offset");
    if (needs_offset != nullptr && needs_offset->getValueType()->isIntegerTy(32)) {
        const bool offset_by_gpu = hwfeat_has_feature(config->features, clccp_feature_compute_job_offset) != 0;
        needs_offset->setInitializer(llvm::ConstantInt::get(needs_offset->getValueType(), offset_by_gpu ? 0 : 1));
    }
    // Again over what the library brought.
    passes.run(program, bundle.module_analyses);
    return status;
}

} // namespace clcc
