// Stand-in of the kernel lowering's assembler until the machine-code layer
// can assemble for a GPU revision: every text fails as out of memory does,
// so no caller takes an empty result for assembled code.

#include "compiler/clcc/vexa_clcc_compiler.h"

namespace clcc {

uint32_t assemble_for_gpu_revision(const compiler_create_record &, void *, void *, void *, const char *, size_t)
{
    return CLCC_STATUS_OUT_OF_HOST_MEMORY;
}

} // namespace clcc
