// Stand-in of the kernel variant build until the variant compile (kernel
// interface lowering, code generation, variant records) exists: no code can
// be made for a kernel yet, so its build fails as a kernel build does.

#include "compiler/clcc/kernel/vexa_clcc_kernel.h"
#include "compiler/clcc/vexa_clcc_compiler.h"

namespace clcc {

uint32_t kernel::build_variants(llvm::Module *library)
{
    (void)library;
    return CLCC_STATUS_INVALID_PROGRAM_EXECUTABLE;
}

} // namespace clcc
