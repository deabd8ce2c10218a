// Stand-in of the built-in library loader until the library is built: no
// library image is loaded, so index 1 answers the module a test may have
// placed in its slot, and every other index none.

#include "compiler/clcc/vexa_clcc_registry.h"

namespace clcc {

llvm::Module *get_bifl_module(shared_context &context, uint32_t index)
{
    return index == 1 ? context.library_modules[0] : nullptr;
}

} // namespace clcc
