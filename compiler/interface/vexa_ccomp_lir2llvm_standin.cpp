// Stand-in for the LLVM IR emission of a module's content until the
// emitters land: into the module that lir2llvm made (name, triple, debug
// information, features, the module record), an empty entry function
// "main" when the LIR module has none to translate, and the module's
// declarations, with their language in the stage
// record unless the module metadata gave one, from which the stand-in back-end pipeline writes the
// binary. Tests may hold or fail these translations.

#include "compiler/interface/vexa_ccomp_standin_stage.h"
#include "compiler/lir/vexa_lir.h"
#include "compiler/llvm-changes/vexa_llx_metadata.h"
#include "compiler/llvm-changes/vexa_llx_record_arena.h"

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Module.h>

#include <atomic>
#include <string.h>

namespace {

std::atomic<cmpbep_standin_run_hook_fn> cmpbepp_run_hook{nullptr};

// Language code of SPIR-V modules in the stage sub-records.
const uint32_t cmpbepp_language_spirv = 7;

bool cmpbepp_has_main(const lir_module *module)
{
    for (const lir_function_entry *e = module->functions; e != nullptr; e = e->next)
        if (strcmp(e->function->name, "main") == 0)
            return true;
    return false;
}

bool cmpbepp_build(lir_context *context, llvm::LLVMContext &llvm_context, llvm::Module &module, cmpbe_chunk_CMMN *stage)
{
    // lir2llvm translates a LIR "main"; a module without one still gets
    // the entry the back end is given.
    if (!cmpbepp_has_main(context->module)) {
        llvm::Function *main =
            llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(llvm_context), false),
                                   llvm::GlobalValue::ExternalLinkage, "main", module);
        llvm::ReturnInst::Create(llvm_context, llvm::BasicBlock::Create(llvm_context, "entry", main));
    }

    const char *program = cmpbep_standin_program(context->module);
    uint32_t kind = context->target->kind;
    uint32_t language =
        context->backend == LIR_BACKEND_SPIRV ? cmpbepp_language_spirv : cmpbep_standin_language(program);
    if (stage != nullptr)
        stage->vela.lang = language;

    llvm::Metadata *declarations[] = {
        llvm::MDString::get(llvm_context, llvm::StringRef(program, strlen(program))),
        llvm::ConstantAsMetadata::get(llvm::ConstantInt::get(llvm::Type::getInt32Ty(llvm_context), kind)),
    };
    module.getOrInsertNamedMetadata(CMPBEP_STANDIN_PROGRAM_MD)
        ->addOperand(llvm::MDTuple::get(llvm_context, declarations));
    return true;
}

} // namespace

void cmpbep_standin_set_run_hook(cmpbep_standin_run_hook_fn hook)
{
    cmpbepp_run_hook.store(hook);
}

int cmpbep_standin_translate_declarations(lir_context *context, const lir_run_request *request, llvm::Module &module,
                                          cmpbe_chunk_CMMN *stage)
{
    cmpbep_standin_run_hook_fn hook = cmpbepp_run_hook.load();
    if (hook != nullptr && !hook(context, request))
        return 0;
    return cmpbepp_build(context, module.getContext(), module, stage) ? 1 : 0;
}
