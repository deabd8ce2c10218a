// Stand-in for the LLVM IR emission of a module's content until the
// emitters land: into the module that lir2llvm made (name, triple, debug
// information, features), the module record with the shader's stage
// sub-record and language, an empty entry function "main" and the module's
// declarations, from which the stand-in back-end pipeline writes the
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

template <typename T> T *cmpbepp_stage_record(llvm::LLVMContext &context, uint32_t language)
{
    auto *stage = static_cast<T *>(vexa::allocateRecord(context, sizeof(T)));
    if (stage != nullptr)
        stage->cmmn.vela.lang = language;
    return stage;
}

// The module record with the sub-record of the shader's stage; NULL when
// the arena ran out.
vexa::VexaModuleMetadata *cmpbepp_module_record(llvm::LLVMContext &context, uint32_t kind, uint32_t language)
{
    auto *record =
        static_cast<vexa::VexaModuleMetadata *>(vexa::allocateRecord(context, sizeof(vexa::VexaModuleMetadata)));
    if (record == nullptr)
        return nullptr;
    record->version = VBS2_FORMAT_VERSION;
    bool made = true;
    switch (kind) {
    case LIR_SHADER_VERTEX:
        made = (record->cver = cmpbepp_stage_record<cmpbe_chunk_CVER>(context, language)) != nullptr;
        break;
    case LIR_SHADER_FRAGMENT:
        made = (record->cfra = cmpbepp_stage_record<cmpbe_chunk_CFRA>(context, language)) != nullptr;
        break;
    case LIR_SHADER_COMPUTE:
        made = (record->ccom = cmpbepp_stage_record<cmpbe_chunk_CCOM>(context, language)) != nullptr;
        break;
    case LIR_SHADER_TESS_CONTROL:
        made = (record->ctsc = cmpbepp_stage_record<cmpbe_chunk_CTSC>(context, language)) != nullptr;
        break;
    case LIR_SHADER_TESS_EVALUATION:
        made = (record->ctse = cmpbepp_stage_record<cmpbe_chunk_CTSE>(context, language)) != nullptr;
        break;
    case LIR_SHADER_GEOMETRY:
        made = (record->cgeo = cmpbepp_stage_record<cmpbe_chunk_CGEO>(context, language)) != nullptr;
        break;
    default:
        made =
            (record->cble = static_cast<cmpbe_chunk_CBLE *>(vexa::allocateRecord(context, sizeof(cmpbe_chunk_CBLE)))) !=
            nullptr;
        break;
    }
    return made ? record : nullptr;
}

bool cmpbepp_build(lir_context *context, llvm::LLVMContext &llvm_context, llvm::Module &module)
{
    llvm::Function *main = llvm::Function::Create(llvm::FunctionType::get(llvm::Type::getVoidTy(llvm_context), false),
                                                  llvm::GlobalValue::ExternalLinkage, "main", module);
    llvm::ReturnInst::Create(llvm_context, llvm::BasicBlock::Create(llvm_context, "entry", main));

    const char *program = cmpbep_standin_program(context->module);
    uint32_t kind = context->target->kind;
    uint32_t language =
        context->backend == LIR_BACKEND_SPIRV ? cmpbepp_language_spirv : cmpbep_standin_language(program);
    vexa::VexaModuleMetadata *record = cmpbepp_module_record(llvm_context, kind, language);
    vexa::VexaModuleMD node =
        record != nullptr ? vexa::VexaModuleMD::create(llvm_context, record) : vexa::VexaModuleMD();
    if (!node)
        return false;
    vexa::setModuleMD(module, node);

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

int cmpbep_standin_translate_declarations(lir_context *context, const lir_run_request *request, llvm::Module &module)
{
    cmpbep_standin_run_hook_fn hook = cmpbepp_run_hook.load();
    if (hook != nullptr && !hook(context, request))
        return 0;
    return cmpbepp_build(context, module.getContext(), module) ? 1 : 0;
}
