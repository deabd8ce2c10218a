// Stand-in for the passes that expand the default list's operations: a
// function that reaches one that is no depth and stencil emission becomes
// a function of its signature whose body returns undefined results at
// once, with its function record, so that the stand-in back end still
// finds the entry point it writes the binary for.

#include "compiler/lir/vexa_lir2llvm.h"

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>

#include "compiler/lir/vexa_lir.h"

bool lir2llvm_standin_untranslated_function(Lir2LlvmTranslator &translator, const lir_function *function)
{
    llvm::Function *fn = translator.declareFunction(function);
    if (fn == nullptr)
        return false;
    llvm::LLVMContext &context = *translator.context;
    llvm::BasicBlock *entry = llvm::BasicBlock::Create(context, "entry", fn);
    llvm::Type *result = fn->getReturnType();
    if (result->isVoidTy())
        llvm::ReturnInst::Create(context, entry);
    else
        llvm::ReturnInst::Create(context, llvm::UndefValue::get(result), entry);
    return translator.writeFunctionRecord(*fn, function);
}
