// Stand-in of the image index conversion and the image built-in lowering
// until they exist: the calls are left as they are.

#include "compiler/clcc/kernel/vexa_clcc_kernel_images.h"

namespace clcc {

void define_image_index_converter(llvm::Function &any_function, bool read)
{
    (void)any_function;
    (void)read;
}

void convert_image_index_calls(llvm::Function &kernel, llvm::Function &source_kernel)
{
    (void)kernel;
    (void)source_kernel;
}

void lower_image_builtins(llvm::Function &F, compiler &compiler)
{
    (void)F;
    (void)compiler;
}

} // namespace clcc
