#ifndef VEXA_CLCC_TRANSFORM_PIPELINE_H
#define VEXA_CLCC_TRANSFORM_PIPELINE_H

// The kernel transformations on a kernel's private copy of the program:
// the pipeline of the variant-making passes, the clean-up after it, the
// refresh of the kernel attributes the clones add, and the second library
// link their new calls need. The passes talk through two named metadata
// lists of the copy: "transform" (the functions to transform, then the
// variants to compile) and "relink_bifl" (functions whose new calls need
// library bodies).

#include <stdint.h>

#include <string>

namespace llvm {
class Module;
class PassBuilder;
} // namespace llvm

namespace clcc {

class compiler;
class target_config;

// ".uf_<factor>.ud_<dimension>.us_<1 strided, else 0>".
std::string unroll_variant_suffix(uint32_t dimension, uint32_t factor, bool strided);
// ".vf_<width>.vd_<dimension>".
std::string vectorize_variant_suffix(uint32_t dimension, uint32_t width);

// Runs the transformations the owner's options enable, rebuilds the
// owner's kernel attribute records from the module (its own module is put
// back afterwards) and links `library` into the module once when a
// function is listed in "relink_bifl"; that list is gone afterwards in
// every case. 0; the attribute read's 59, or the link's status with
// "Linker failed" in the build log.
uint32_t transform_kernel_module(llvm::Module &module, compiler &owner, llvm::Module *library);

// The compiler's module pass names in a pipeline text (`parse_module_pass`):
// among them "interchange", a module pass that is not requested, so it
// changes nothing.
void register_transform_pass_names(llvm::PassBuilder &builder);

// The legality analysis, one return block per function, the enabled
// variant-making passes, the module printed on standard error when `print`
// is set, then the clean-up passes.
void run_kernel_transformations(llvm::Module &module, const target_config &options, bool print);

} // namespace clcc

#endif
