#ifndef VEXA_CLCC_KERNEL_TRANSFORM_STANDIN_H
#define VEXA_CLCC_KERNEL_TRANSFORM_STANDIN_H

// Stand-ins for the kernel transformations the variant build runs on its
// private copy of the program: the dimension interchange only prepares the
// copy, and the transformation pipeline makes no variant.

#include <stdint.h>

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace clcc {

class compiler;

// Strips the copy down to the kernel and lists the kernel in "transform":
// 0. No interchange is made.
uint32_t apply_dimension_interchange(llvm::Module &module, llvm::Function &kernel, compiler &owner);

// The hook's status, 0 without a hook: no transformation runs and nothing
// is relinked.
uint32_t transform_kernel_module(llvm::Module &module, compiler &owner, llvm::Module *library);

// Lets tests stand for the transformations (adding variants to
// "transform", failing); null removes it.
using transform_standin_hook = uint32_t (*)(llvm::Module &module, compiler &owner);
void set_transform_standin_hook(transform_standin_hook hook);

} // namespace clcc

#endif
