// Stand-in for the LLVM IR emission until the IR passes land: the LLVM
// module of a compile has the shape the back end reads (the Drovane
// triple, the module record with the shader's stage sub-record and
// language, an empty entry function "main") and carries the module's
// declarations, from which the stand-in back-end pipeline writes the
// binary.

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

#include <new>
#include <string.h>

namespace {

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
    module.setTargetTriple("drovane---vbs2");
    module.addModuleFlag(llvm::Module::Warning, "Debug Info Version", 3);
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

int cmpbep_standin_lir2llvm(lir_context *context)
{
    cmpbep_standin_release_llvm(context);
    std::unique_ptr<vexa::RecordArenaBinding> binding = vexa::RecordArenaBinding::lend(context->pool);
    if (!binding)
        return 0;
    // The records live in the compile's pool, which outlives the LLVM
    // context.
    auto *llvm_context = new (std::nothrow) vexa::VexaContext(std::move(binding));
    if (llvm_context == nullptr)
        return 0;
    const char *name = context->backend == LIR_BACKEND_SPIRV ? "SPIR-V shader" : "GLES shader";
    auto *module = new (std::nothrow) llvm::Module(name, *llvm_context);
    context->codegen[0] = module;
    context->codegen[1] = llvm_context;
    if (module == nullptr || !cmpbepp_build(context, *llvm_context, *module)) {
        cmpbep_standin_release_llvm(context);
        return 0;
    }
    return 1;
}

void cmpbep_standin_release_llvm(lir_context *context)
{
    // The module first: it lives in the context.
    delete static_cast<llvm::Module *>(context->codegen[0]);
    delete static_cast<vexa::VexaContext *>(context->codegen[1]);
    context->codegen[0] = nullptr;
    context->codegen[1] = nullptr;
}
