#ifndef VEXA_CLCC_KERNEL_TRANSFORM_STANDIN_H
#define VEXA_CLCC_KERNEL_TRANSFORM_STANDIN_H

// Stand-in for the dimension interchange the variant build runs on its
// private copy of the program: it only prepares the copy.

#include <stdint.h>

namespace llvm {
class Function;
class Module;
} // namespace llvm

namespace clcc {

class compiler;

// Strips the copy down to the kernel and lists the kernel in "transform",
// then calls the test hook: the hook's status, 0 without one. No
// interchange is made.
uint32_t apply_dimension_interchange(llvm::Module &module, llvm::Function &kernel, compiler &owner);

// Lets tests stand for what the interchange makes of the copy (clones
// listed in "transform", a failure); null removes it.
using transform_standin_hook = uint32_t (*)(llvm::Module &module, compiler &owner);
void set_transform_standin_hook(transform_standin_hook hook);

} // namespace clcc

#endif
