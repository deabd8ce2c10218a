#ifndef VEXA_CLCC_KERNEL_IMAGES_H
#define VEXA_CLCC_KERNEL_IMAGES_H

// Image handling of a per-kernel module: the library's image-to-index
// overloads become converters of the 32-bit handles the entry function
// passes, and the image read and write built-ins become target operations
// on those handles.

namespace llvm {
class Function;
} // namespace llvm

namespace clcc {

class compiler;

// Defines "__gpu_convert_image_to_index_r" (read) or "_w" in the module of
// any_function.
void define_image_index_converter(llvm::Function &any_function, bool read);

// Defines both converters, then rewires the module's overloads to them.
void convert_image_index_calls(llvm::Function &kernel, llvm::Function &source_kernel);

// Rewrites the image built-in calls of F.
void lower_image_builtins(llvm::Function &F, compiler &compiler);

} // namespace clcc

#endif
