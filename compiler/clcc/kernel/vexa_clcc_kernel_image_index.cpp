// The library's image-to-index overloads, one per image type and access,
// redirected to two converters of the 32-bit handles the entry function
// passes: the index is the handle's low 16 bits.

#include <llvm/IR/Constants.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Module.h>

#include <string>

#include "compiler/clcc/kernel/vexa_clcc_kernel_images.h"

namespace clcc {

namespace {

const char *const clccp_image_parts[] = {
    "14ocl_image1d",       "20ocl_image1d_array", "21ocl_image1d_buffer", "14ocl_image2d",
    "20ocl_image2d_array", "14ocl_image3d",       "20ocl_image2d_depth",  "26ocl_image2d_array_depth",
};

const char *const clccp_accesses[] = {"ro", "wo", "rw"};

const char clccp_overload_prefix[] = "_Z28__gpu_convert_image_to_index";

} // namespace

llvm::Function *define_image_index_converter(llvm::Function &any_function, bool read)
{
    llvm::Module &module = *any_function.getParent();
    llvm::LLVMContext &context = module.getContext();
    llvm::Type *i16 = llvm::Type::getInt16Ty(context);
    llvm::FunctionType *type = llvm::FunctionType::get(i16, {llvm::Type::getInt32Ty(context)}, false);
    const char *name = read ? image_index_converter_read : image_index_converter_write;
    // A function of that name and another type cannot serve as the
    // converter; one that already has a body is the converter already.
    auto *converter = llvm::dyn_cast<llvm::Function>(module.getOrInsertFunction(name, type).getCallee());
    if (converter == nullptr || converter->getFunctionType() != type)
        return nullptr;
    if (!converter->isDeclaration())
        return converter;
    converter->addFnAttr(llvm::Attribute::AlwaysInline);
    llvm::IRBuilder<> builder(llvm::BasicBlock::Create(context, "entry", converter));
    llvm::Value *handle = converter->getArg(0);
    builder.CreateRet(handle->getType() == i16 ? handle : builder.CreateTrunc(handle, i16));
    return converter;
}

void convert_image_index_calls(llvm::Function &kernel, llvm::Function &source_kernel)
{
    (void)source_kernel;
    llvm::Function *converters[2] = {define_image_index_converter(kernel, true),
                                     define_image_index_converter(kernel, false)};
    llvm::Module &module = *kernel.getParent();
    for (const char *part : clccp_image_parts)
        for (const char *access : clccp_accesses) {
            llvm::Function *overload = module.getFunction(std::string(clccp_overload_prefix) + part + "_" + access);
            llvm::Function *converter = converters[access[0] == 'r' && access[1] == 'o' ? 0 : 1];
            if (overload == nullptr || converter == nullptr || overload == converter)
                continue;
            // An overload declared with another signature keeps its calls,
            // through the converter cast to its type.
            llvm::Constant *replacement = converter;
            if (converter->getType() != overload->getType()) {
                if (converter->getType()->getPointerAddressSpace() != overload->getType()->getPointerAddressSpace())
                    continue;
                replacement = llvm::ConstantExpr::getBitCast(converter, overload->getType());
            }
            overload->replaceAllUsesWith(replacement);
        }
}

} // namespace clcc
