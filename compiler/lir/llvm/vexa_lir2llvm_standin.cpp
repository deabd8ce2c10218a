// What the default back end's writer of "//!"-declared shaders (a test and
// debugging tool, vexa_ccomp_standin_stage.h) reads of a compile's LLVM
// module: the declarations and the shader kind.

#include "compiler/lir/llvm/vexa_lir2llvm.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Metadata.h>

#include <string.h>

#include "compiler/interface/support/vexa_ccomp_standin_stage.h"
#include "compiler/lir/vexa_lir.h"

namespace {

// Language code of SPIR-V modules in the stage sub-records.
constexpr uint32_t lirp_language_spirv = 7;

} // namespace

void lir2llvm_standin_describe_stage(lir_context *context, llvm::Module &module, cmpbe_chunk_CMMN *stage)
{
    const char *program = cmpbep_standin_program(context->module);
    if (stage != nullptr)
        stage->vela.lang =
            context->backend == LIR_BACKEND_SPIRV ? lirp_language_spirv : cmpbep_standin_language(program);
    llvm::LLVMContext &llvm_context = module.getContext();
    llvm::Metadata *declarations[] = {
        llvm::MDString::get(llvm_context, llvm::StringRef(program, strlen(program))),
        llvm::ConstantAsMetadata::get(
            llvm::ConstantInt::get(llvm::Type::getInt32Ty(llvm_context), context->target->kind)),
    };
    module.getOrInsertNamedMetadata(CMPBEP_STANDIN_PROGRAM_MD)
        ->addOperand(llvm::MDTuple::get(llvm_context, declarations));
}
